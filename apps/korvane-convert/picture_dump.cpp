/*
 * Writes one picture to disk either as three raw float planes or as an interleaved 8-bit PNG. Both
 * functions test the frame's sample type before opening the file, so an unsuitable frame leaves an
 * existing file alone. Failures go through refuse, whose false result the callers return directly,
 * while File closes the handle on each path.
 */
#include "picture_dump.h"

#include <png.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace korvane::dump {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool refuse(const std::string& path) {
  std::fprintf(stderr, "korvane-convert: cannot write %s\n", path.c_str());
  std::fflush(stderr);
  return false;
}

}  // namespace

bool writePlanes(const std::string& path, const Frame& frame) {
  if (!frame.m_holdsFloat || frame.m_floatData == nullptr) return refuse(path);
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return refuse(path);
  // The sample count of plane 0 is used for all three planes, so they must be of equal size.
  const auto count = static_cast<std::size_t>(frame.m_planeSamples[0]);
  std::vector<std::uint32_t> row;
  for (int c = 0; c < 3; ++c) {
    const float* plane = frame.m_floatPlane[c];
    if constexpr (std::endian::native == std::endian::little) {
      if (std::fwrite(plane, sizeof(float), count, f.get()) != count) return refuse(path);
    } else {
      row.resize(count);
      std::memcpy(row.data(), plane, count * sizeof(float));
      // Reverses the four bytes: 1.0f is 0x3F800000 and becomes 0x0000803F, which a big-endian
      // host stores as 00 00 80 3F, the little-endian form of 1.0f.
      for (auto& w : row) w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
      if (std::fwrite(row.data(), sizeof(float), count, f.get()) != count) return refuse(path);
    }
  }
  // The closer drops the result of fclose, so buffered data that cannot be written has to show up
  // here.
  if (std::fflush(f.get()) != 0) return refuse(path);
  return true;
}

bool writeDisplayPng(const std::string& path, const Frame& display) {
  if (display.m_holdsFloat || display.m_depth != 8 || display.m_data == nullptr) return refuse(path);
  const int width = display.m_planeWidth[0];
  const int height = display.m_planeHeight[0];
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return refuse(path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    // Reached when either structure could not be created; libpng accepts a null png here.
    png_destroy_write_struct(&png, nullptr);
    return refuse(path);
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  // libpng reports errors by long jump; nothing with a destructor is created after this.
  if (setjmp(png_jmpbuf(png))) {
    // Entered by a jump out of one of the png_ calls below. The return then destroys row and
    // closes the file as usual.
    png_destroy_write_struct(&png, &info);
    return refuse(path);
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    // Rows follow each other without padding: at width 1920, row 2 starts at sample 3840.
    const std::size_t base = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x) {
      // Gathers the three planes into RGB triples; pixel 5 fills bytes 15, 16 and 17.
      for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x) * 3 + c] = display.m_dataPlane[c][base + x];
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fflush(f.get()) != 0) return refuse(path);
  return true;
}

}  // namespace korvane::dump
