/*
 * Writes OpenEXR and TIFF test files from samples in memory and decodes such files again through
 * the same libraries, so that a test can compare another decoder with theirs. The OpenEXR writer
 * first describes the parts as headers, then hands the pixels of each part to a tiled, deep or
 * scan-line path. The OpenEXR frame buffers hold plain pointers, so the vectors behind them have
 * to stay alive and unresized until the library has done its reading or writing. The TIFF side
 * turns doubles into sample bytes and back with one pair of helpers, which the strip and tile
 * paths share. Failures leave as std::runtime_error; the OpenEXR functions catch the library's
 * exceptions and throw them again with the function's name in front.
 */
#include "support/library_fixtures.h"

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfDeepFrameBuffer.h>
#include <OpenEXR/ImfDeepScanLineOutputPart.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputPart.h>
#include <OpenEXR/ImfMultiPartInputFile.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfTiledInputPart.h>
#include <OpenEXR/ImfTiledOutputPart.h>
#include <tiffio.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace korvane::fixtures {

namespace {

void fail(const std::string& what) { throw std::runtime_error(what); }

// Both corners of an OpenEXR box belong to it, which is why sizes below add 1: {10, 5, 13, 6} is 4
// pixels wide and 2 high.
Imath::Box2i box(const int (&w)[4]) { return Imath::Box2i(Imath::V2i(w[0], w[1]), Imath::V2i(w[2], w[3])); }

// Channel buffers of one level for a frame buffer: the given samples, or `fill`.
struct LevelBuffers {
  // The slices in `buffer` point into these vectors, so the object must live until the tiles or
  // lines are written. For a float part the inner vectors of `halves` stay empty.
  std::vector<std::vector<Imath::half>> halves;
  std::vector<std::vector<float>> floats;
  Imf::FrameBuffer buffer;

  // `window` is the window of the level being written, not necessarily the part's data window.
  // When given, `samples` must run parallel to p.channels, since both are indexed by c.
  LevelBuffers(const ExrPart& p, const Imath::Box2i& window, const std::vector<ExrChannel>* samples, float fill) {
    const std::size_t w = static_cast<std::size_t>(window.max.x - window.min.x + 1);
    const std::size_t count = w * static_cast<std::size_t>(window.max.y - window.min.y + 1);
    halves.resize(p.channels.size());
    floats.resize(p.channels.size());
    for (std::size_t c = 0; c < p.channels.size(); ++c) {
      const std::string& name = p.channels[c].name;
      // The library trusts the slice and reads a whole window through a bare pointer, so a short
      // plane has to be refused before the slice is made.
      if (samples != nullptr && (*samples)[c].samples.size() != count) fail("writeExrParts: wrong sample count of " + name);
      floats[c] = samples != nullptr ? (*samples)[c].samples : std::vector<float>(count, fill);
      // When writing, OpenEXR wants the slice type to equal the channel type in the header and
      // does not convert, so the floats are rounded to half here.
      if (p.pixel == ExrPixel::Half) {
        halves[c].assign(floats[c].begin(), floats[c].end());
        // Make takes the address of the window's first pixel and shifts the base itself, because
        // OpenEXR addresses pixels by absolute coordinates. With a window from 10, 5 and w = 4,
        // pixel 11, 6 is found at index (6 - 5) * 4 + (11 - 10) = 5.
        buffer.insert(name, Imf::Slice::Make(Imf::HALF, halves[c].data(), window, sizeof(Imath::half),
                                             sizeof(Imath::half) * w));
      } else {
        buffer.insert(name, Imf::Slice::Make(Imf::FLOAT, floats[c].data(), window, sizeof(float), sizeof(float) * w));
      }
    }
  }
};

// Writes the levels the level mode asks for, with a new set of buffers per level because the level
// windows differ in size. An 8 x 4 part has levels 8x4, 4x2, 2x1 and 1x1 as a mip map, and 4 * 3 =
// 12 of them as a rip map.
void writeTiled(Imf::MultiPartOutputFile& out, int index, const ExrPart& p) {
  Imf::TiledOutputPart part(out, index);
  const int xLevels = p.levelMode == 0 ? 1 : part.numXLevels();
  const int yLevels = p.levelMode == 0 ? 1 : part.numYLevels();
  for (int ly = 0; ly < yLevels; ++ly) {
    for (int lx = 0; lx < xLevels; ++lx) {
      // A mip map shrinks both directions together, so its levels are the pairs with lx equal to
      // ly; the other pairs exist in a rip map alone.
      if (p.levelMode == 1 && lx != ly) continue;
      const bool base = lx == 0 && ly == 0;
      // The full-size level carries the part's samples and the smaller ones a constant, so a
      // reader that picks the wrong level shows up by its values.
      LevelBuffers level(p, part.dataWindowForLevel(lx, ly), base ? &p.channels : nullptr, 7.0f);
      part.setFrameBuffer(level.buffer);
      // Tile ranges include their last index: 40 pixels in tiles of 16 make 3 tiles, numbered 0 to
      // 2.
      part.writeTiles(0, part.numXTiles(lx) - 1, 0, part.numYTiles(ly) - 1, lx, ly);
    }
  }
}

// Deep data is reached indirectly: a count per pixel says how many samples there are, and a
// pointer per pixel says where they lie. The samples go out as floats whatever p.pixel says, and
// writeExrParts declares the channels to match.
void writeDeep(Imf::MultiPartOutputFile& out, int index, const ExrPart& p) {
  Imf::DeepScanLineOutputPart part(out, index);
  const Imath::Box2i dw = box(p.dataWindow);
  const std::size_t w = static_cast<std::size_t>(dw.max.x - dw.min.x + 1);
  const std::size_t count = w * static_cast<std::size_t>(dw.max.y - dw.min.y + 1);
  std::vector<unsigned> sampleCounts(count, 1);
  std::vector<std::vector<float*>> pointers(p.channels.size(), std::vector<float*>(count));
  std::vector<std::vector<float>> values(p.channels.size());
  Imf::DeepFrameBuffer buffer;
  buffer.insertSampleCountSlice(
      Imf::Slice::Make(Imf::UINT, sampleCounts.data(), dw, sizeof(unsigned), sizeof(unsigned) * w));
  for (std::size_t c = 0; c < p.channels.size(); ++c) {
    values[c] = p.channels[c].samples;
    if (values[c].size() != count) fail("writeExrParts: wrong sample count of " + p.channels[c].name);
    // These addresses hold as long as values[c] is not resized, so the copy and its size check
    // come first.
    for (std::size_t k = 0; k < count; ++k) pointers[c][k] = &values[c][k];
    buffer.insert(p.channels[c].name, Imf::DeepSlice(Imf::FLOAT, reinterpret_cast<char*>(pointers[c].data()),
                                                     sizeof(float*), sizeof(float*) * w, sizeof(float)));
  }
  part.setFrameBuffer(buffer);
  part.writePixels(dw.max.y - dw.min.y + 1);
}

}  // namespace

// The windows' upper corners are inclusive, so a width of 4 gives xMax = 3. Callers may change the
// returned part, for instance to move its data window or to make it tiled.
ExrPart exrPart(int width, int height, std::vector<ExrChannel> channels, ExrPixel pixel, int compression) {
  ExrPart p;
  p.channels = std::move(channels);
  p.pixel = pixel;
  p.compression = compression;
  p.dataWindow[2] = p.displayWindow[2] = width - 1;
  p.dataWindow[3] = p.displayWindow[3] = height - 1;
  return p;
}

// Works in two passes, as the file object needs the headers of all parts before it takes the
// pixels of any.
void writeExrParts(const std::string& path, const std::vector<ExrPart>& parts) {
  try {
    std::vector<Imf::Header> headers;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const ExrPart& p = parts[i];
      Imf::Header h(box(p.displayWindow), box(p.dataWindow), 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                    static_cast<Imf::Compression>(p.compression));
      // Parts of a multi-part file need distinct names, so an unnamed one is called after its
      // index, "part1" for the second. A single unnamed part gets no name attribute.
      if (parts.size() > 1 || !p.name.empty()) h.setName(p.name.empty() ? "part" + std::to_string(i) : p.name);
      if (!p.view.empty()) h.setView(p.view);
      // Deep is tested before tiled, in the same order as in the writing loop below; the two must
      // agree, or a part would be opened as a type its header does not declare.
      h.setType(p.deep ? Imf::DEEPSCANLINE : p.tileSize > 0 ? Imf::TILEDIMAGE : Imf::SCANLINEIMAGE);
      if (p.tileSize > 0) {
        h.setTileDescription(Imf::TileDescription(static_cast<unsigned>(p.tileSize), static_cast<unsigned>(p.tileSize),
                                                  static_cast<Imf::LevelMode>(p.levelMode)));
      }
      // Deep parts are declared FLOAT even when Half is asked for, because writeDeep supplies
      // float samples.
      const Imf::PixelType type = p.pixel == ExrPixel::Half && !p.deep ? Imf::HALF : Imf::FLOAT;
      for (const ExrChannel& c : p.channels) h.channels().insert(c.name, Imf::Channel(type));
      // Anything but a full set of 8 values leaves the attribute out.
      if (p.chromaticities.size() == 8) {
        const auto& c = p.chromaticities;
        Imf::addChromaticities(h, Imf::Chromaticities(Imath::V2f(c[0], c[1]), Imath::V2f(c[2], c[3]),
                                                      Imath::V2f(c[4], c[5]), Imath::V2f(c[6], c[7])));
      }
      headers.push_back(h);
    }
    // The file is completed when `out` is destroyed at the end of the try block, so it can be read
    // as soon as the function returns.
    Imf::MultiPartOutputFile out(path.c_str(), headers.data(), static_cast<int>(headers.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const ExrPart& p = parts[i];
      const int index = static_cast<int>(i);
      if (p.deep) {
        writeDeep(out, index, p);
      } else if (p.tileSize > 0) {
        writeTiled(out, index, p);
      } else {
        Imf::OutputPart part(out, index);
        LevelBuffers level(p, box(p.dataWindow), &p.channels, 0.0f);
        part.setFrameBuffer(level.buffer);
        // The argument is a number of lines, not a last line: a data window from y = 5 to 6 writes
        // 2.
        part.writePixels(p.dataWindow[3] - p.dataWindow[1] + 1);
      }
    }
  } catch (const std::exception& e) {
    fail(std::string("writeExrParts: ") + e.what());
  }
}

// r decides how many pixels are filled; it must hold width * height values, and g and b as many.
void writeExrLuminanceChroma(const std::string& path, int width, int height, const std::vector<float>& r,
                             const std::vector<float>& g, const std::vector<float>& b, int compression) {
  try {
    Imf::Header h(width, height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                  static_cast<Imf::Compression>(compression));
    Imf::RgbaOutputFile file(path.c_str(), h, Imf::WRITE_YC);
    std::vector<Imf::Rgba> pixels(r.size());
    // Rgba stores halves, so the input is rounded to half before the library derives luminance and
    // chroma. WRITE_YC stores no alpha, so the 1.0 does not reach the file.
    for (std::size_t i = 0; i < r.size(); ++i) pixels[i] = Imf::Rgba(r[i], g[i], b[i], 1.0f);
    // The strides of the Rgba interface count pixels, not bytes as in Imf::Slice.
    file.setFrameBuffer(pixels.data(), 1, static_cast<std::size_t>(width));
    file.writePixels(height);
  } catch (const std::exception& e) {
    fail(std::string("writeExrLuminanceChroma: ") + e.what());
  }
}

// Returns one plane per entry of `names`, in that order, converted to float by the library
// whatever the stored type. A name the part does not have yields a plane of zeros, the slice's
// default fill value.
std::vector<std::vector<float>> readExrPartReference(const std::string& path, int index,
                                                     const std::vector<std::string>& names) {
  std::vector<std::vector<float>> planes(names.size());
  try {
    Imf::MultiPartInputFile in(path.c_str());
    const Imf::Header& h = in.header(index);
    const Imath::Box2i dw = h.dataWindow();
    const std::size_t w = static_cast<std::size_t>(dw.max.x - dw.min.x + 1);
    const std::size_t count = w * static_cast<std::size_t>(dw.max.y - dw.min.y + 1);
    Imf::FrameBuffer buffer;
    for (std::size_t c = 0; c < names.size(); ++c) {
      planes[c].assign(count, 0.0f);
      buffer.insert(names[c], Imf::Slice::Make(Imf::FLOAT, planes[c].data(), dw, sizeof(float), sizeof(float) * w));
    }
    // Tiled parts are read through the tile interface at level 0, 0, so smaller mip or rip levels
    // do not enter the result.
    if (h.hasTileDescription()) {
      Imf::TiledInputPart part(in, index);
      part.setFrameBuffer(buffer);
      part.readTiles(0, part.numXTiles(0) - 1, 0, part.numYTiles(0) - 1, 0, 0);
    } else {
      Imf::InputPart part(in, index);
      part.setFrameBuffer(buffer);
      // Lines are named by absolute y, both ends included, so the data window's own limits are
      // passed.
      part.readPixels(dw.min.y, dw.max.y);
    }
  } catch (const std::exception& e) {
    fail(std::string("readExrPartReference: ") + e.what());
  }
  return planes;
}

// Goes through the Rgba interface because it turns luminance/chroma files back into R, G and B,
// which the plain channel interface does not.
std::vector<std::vector<float>> readExrRgbaReference(const std::string& path) {
  std::vector<std::vector<float>> planes(3);
  try {
    Imf::RgbaInputFile in(path.c_str());
    const Imath::Box2i dw = in.dataWindow();
    const std::size_t w = static_cast<std::size_t>(dw.max.x - dw.min.x + 1);
    const std::size_t count = w * static_cast<std::size_t>(dw.max.y - dw.min.y + 1);
    std::vector<Imf::Rgba> pixels(count);
    // The library finds pixel x, y at base + x + y * w, so the window's origin is taken off the
    // base. For a window from 10, 5 with w = 4 the origin is 10 + 5 * 4 = 30, and the first pixel
    // lands at index 0. The value is signed because a window may start at negative coordinates.
    const std::ptrdiff_t origin = static_cast<std::ptrdiff_t>(dw.min.x) + static_cast<std::ptrdiff_t>(dw.min.y) * static_cast<std::ptrdiff_t>(w);
    in.setFrameBuffer(pixels.data() - origin, 1, w);
    in.readPixels(dw.min.y, dw.max.y);
    for (auto& p : planes) p.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
      planes[0][i] = pixels[i].r;
      planes[1][i] = pixels[i].g;
      planes[2][i] = pixels[i].b;
    }
  } catch (const std::exception& e) {
    fail(std::string("readExrRgbaReference: ") + e.what());
  }
  return planes;
}

// ---- TIFF -------------------------------------------------------------------

namespace {

// Lets unique_ptr close the file on every way out, including the exceptions thrown by fail.
// Closing also writes out what libtiff still holds.
struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// Stores one sample in the machine's byte order; libtiff swaps it when the file's order differs.
// Floating-point samples are taken as 16 or 32 bits and integers as 8 or 16, the fraction of an
// integer code being dropped.
void encodeSample(std::uint8_t* dst, double v, int bits, int format) {
  if (format == SAMPLEFORMAT_IEEEFP && bits == 16) {
    const std::uint16_t h = Imath::half(static_cast<float>(v)).bits();
    std::memcpy(dst, &h, 2);
  } else if (format == SAMPLEFORMAT_IEEEFP) {
    const float f = static_cast<float>(v);
    std::memcpy(dst, &f, 4);
  } else if (bits == 8) {
    *dst = static_cast<std::uint8_t>(v);
  } else {
    const std::uint16_t u = static_cast<std::uint16_t>(v);
    // memcpy because dst is a position in a byte buffer with no promise of alignment.
    std::memcpy(dst, &u, 2);
  }
}

// Reads what encodeSample lays down; libtiff has already brought the bytes into the machine's
// order.
double decodeSample(const std::uint8_t* src, int bits, int format) {
  if (format == SAMPLEFORMAT_IEEEFP && bits == 16) {
    std::uint16_t h;
    std::memcpy(&h, src, 2);
    Imath::half v;
    // setBits takes the pattern as it is, so 0x3C00 becomes 1.0; assigning the integer would
    // convert the number 15360 instead.
    v.setBits(h);
    return static_cast<float>(v);
  }
  if (format == SAMPLEFORMAT_IEEEFP) {
    float f;
    std::memcpy(&f, src, 4);
    return f;
  }
  if (bits == 8) return *src;
  std::uint16_t u;
  std::memcpy(&u, src, 2);
  return u;
}

}  // namespace

// The input is interleaved whatever the layout; planes, strips and tiles are picked out of it
// while writing.
void writeTiffLayout(const std::string& path, int width, int height, const std::vector<double>& samples,
                     const TiffLayout& l) {
  const int spp = l.samplesPerPixel;
  const int bytes = l.bits / 8;
  if (samples.size() != static_cast<std::size_t>(width) * height * spp) fail("writeTiffLayout: wrong sample count");
  // The second letter of the mode sets the file's byte order, b for big-endian and l for
  // little-endian.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), l.endian == Endian::Big ? "wb" : "wl"));
  if (!tif) fail("writeTiffLayout: cannot create " + path);
  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(height));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<std::uint16_t>(l.bits));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(spp));
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, static_cast<std::uint16_t>(l.sampleFormat));
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, static_cast<std::uint16_t>(l.photometric));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, static_cast<std::uint16_t>(l.planar));
  // A libtiff build may lack a codec, so the result is checked here and the message names the
  // compression code.
  if (TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<std::uint16_t>(l.compression)) != 1) {
    fail("writeTiffLayout: compression " + std::to_string(l.compression) + " is not available");
  }
  // The predictor tag belongs to the codecs that support it, so it can be set only after the
  // compression has been chosen.
  if (l.predictor != 1) TIFFSetField(t, TIFFTAG_PREDICTOR, static_cast<std::uint16_t>(l.predictor));
  // Samples beyond the colours must be declared as extra samples: RGB with 4 samples per pixel has
  // one, marked as unassociated alpha.
  const int colours = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (spp > colours) {
    std::vector<std::uint16_t> extra(static_cast<std::size_t>(spp - colours), EXTRASAMPLE_UNASSALPHA);
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<std::uint16_t>(extra.size()), extra.data());
  }
  // One loop serves both arrangements. Three chunky samples give 1 plane with a step of 3; three
  // separate ones give 3 planes with a step of 1.
  const int planes = l.planar == PLANARCONFIG_SEPARATE ? spp : 1;
  const int step = l.planar == PLANARCONFIG_SEPARATE ? 1 : spp;
  const auto sampleAt = [&](int x, int y, int s) {
    return samples[(static_cast<std::size_t>(y) * width + x) * spp + s];
  };
  if (l.tileSize > 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, static_cast<std::uint32_t>(l.tileSize));
    TIFFSetField(t, TIFFTAG_TILELENGTH, static_cast<std::uint32_t>(l.tileSize));
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(l.tileSize) * l.tileSize * step * bytes);
    for (int p = 0; p < planes; ++p) {
      for (int ty = 0; ty < height; ty += l.tileSize) {
        for (int tx = 0; tx < width; tx += l.tileSize) {
          // libtiff takes whole tiles, so the part of an edge tile outside the picture is zero
          // instead of leftovers from the tile before. With a width of 20 and tiles of 16, the
          // second tile has 4 columns of picture and 12 of zeros.
          std::fill(tile.begin(), tile.end(), 0);
          for (int y = ty; y < std::min(height, ty + l.tileSize); ++y) {
            for (int x = tx; x < std::min(width, tx + l.tileSize); ++x) {
              for (int s = 0; s < step; ++s) {
                // Positions count from the tile's corner: in a 16-pixel tile at 16, 0 of an 8-bit
                // RGB file, pixel 17, 1 starts at byte (1 * 16 + 1) * 3 = 51.
                const std::size_t at = ((static_cast<std::size_t>(y - ty) * l.tileSize + (x - tx)) * step + s) * bytes;
                encodeSample(tile.data() + at, sampleAt(x, y, planes > 1 ? p : s), l.bits, l.sampleFormat);
              }
            }
          }
          if (TIFFWriteTile(t, tile.data(), static_cast<std::uint32_t>(tx), static_cast<std::uint32_t>(ty), 0,
                            static_cast<std::uint16_t>(p)) < 0) {
            fail("writeTiffLayout: TIFFWriteTile failed");
          }
        }
      }
    }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(l.rowsPerStrip > 0 ? l.rowsPerStrip : height));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * step * bytes);
    // A plane's rows are written in order and completed before the next plane, as compressed
    // strips are built up line by line.
    for (int p = 0; p < planes; ++p) {
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          for (int s = 0; s < step; ++s) {
            encodeSample(row.data() + (static_cast<std::size_t>(x) * step + s) * bytes, sampleAt(x, y, planes > 1 ? p : s),
                         l.bits, l.sampleFormat);
          }
        }
        // libtiff may swap bytes or apply the predictor in the buffer itself, so the row is
        // encoded anew for each call.
        if (TIFFWriteScanline(t, row.data(), static_cast<std::uint32_t>(y), static_cast<std::uint16_t>(p)) < 0) {
          fail("writeTiffLayout: TIFFWriteScanline failed");
        }
      }
    }
  }
}

// Returns the samples interleaved even when the file keeps separate planes, so the result compares
// directly with the input of writeTiffLayout.
std::vector<double> readTiffLayoutReference(const std::string& path) {
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFOpen(path.c_str(), "r"));
  if (!tif) fail("readTiffLayoutReference: cannot open " + path);
  TIFF* t = tif.get();
  std::uint32_t w = 0, h = 0;
  std::uint16_t bits = 0, spp = 0, format = 1, planar = 1;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  // The Defaulted calls supply the standard's value when a file leaves the tag out.
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
  const int bytes = bits / 8;
  const int planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
  const int step = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
  std::vector<double> out(static_cast<std::size_t>(w) * h * spp);
  if (TIFFIsTiled(t)) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(t, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(t, TIFFTAG_TILELENGTH, &th);
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(TIFFTileSize(t)));
    for (int p = 0; p < planes; ++p) {
      for (std::uint32_t ty = 0; ty < h; ty += th) {
        for (std::uint32_t tx = 0; tx < w; tx += tw) {
          if (TIFFReadTile(t, tile.data(), tx, ty, 0, static_cast<std::uint16_t>(p)) < 0) fail("TIFFReadTile failed");
          // Edge tiles arrive whole; stopping at the picture's limits drops their padding.
          for (std::uint32_t y = ty; y < std::min(h, ty + th); ++y) {
            for (std::uint32_t x = tx; x < std::min(w, tx + tw); ++x) {
              for (int s = 0; s < step; ++s) {
                // The row stride is the full tile width tw, even for a tile that is cut off by the
                // picture's right edge.
                const std::size_t at = ((static_cast<std::size_t>(y - ty) * tw + (x - tx)) * step + s) * bytes;
                out[(static_cast<std::size_t>(y) * w + x) * spp + (planes > 1 ? p : s)] =
                    decodeSample(tile.data() + at, bits, format);
              }
            }
          }
        }
      }
    }
  } else {
    // For separate planes this is the length of one plane's line, which matches the step of 1.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize64(t)));
    for (int p = 0; p < planes; ++p) {
      for (std::uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, row.data(), y, static_cast<std::uint16_t>(p)) < 0) fail("TIFFReadScanline failed");
        for (std::uint32_t x = 0; x < w; ++x) {
          for (int s = 0; s < step; ++s) {
            // A separate plane fills every spp-th place, starting at p: plane 1 of 3 goes to
            // indices 1, 4, 7 and so on.
            out[(static_cast<std::size_t>(y) * w + x) * spp + (planes > 1 ? p : s)] =
                decodeSample(row.data() + (static_cast<std::size_t>(x) * step + s) * bytes, bits, format);
          }
        }
      }
    }
  }
  return out;
}

}  // namespace korvane::fixtures
