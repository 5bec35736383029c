#pragma once
// DPX files put together at test time: the generic header a writer fills, one RGB
// image element and its lines in any of the layouts the format allows, so that a test
// can write every depth and packing, either byte order, and break one field at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace korvane::fixtures {

struct DpxVariation {
  int bits = 10;
  int packing = 1;  // 0 packed, 1 method A, 2 method B
  bool bigEndian = true;
  std::uint32_t linePadding = 0;  // bytes after every line, written as 0xEE
  int descriptor = 50;
  int transfer = 2;
  int colorimetric = 14;
  std::uint32_t offset = 2048;  // of the image data, in the file header and the element
  int elements = 1;
};

// Where the header keeps the fields a test may break (bytes from the start).
struct DpxField {
  static constexpr std::size_t kImageOffset = 4;
  static constexpr std::size_t kOrientation = 768;
  static constexpr std::size_t kElements = 770;
  static constexpr std::size_t kWidth = 772;
  static constexpr std::size_t kHeight = 776;
  static constexpr std::size_t kSign = 780;
  static constexpr std::size_t kDescriptor = 800;
  static constexpr std::size_t kBits = 803;
  static constexpr std::size_t kPacking = 804;
  static constexpr std::size_t kEncoding = 806;
  static constexpr std::size_t kDataOffset = 808;
  static constexpr std::size_t kLinePadding = 812;
};

// `samples` holds width * height * 3 codes, R G B interleaved, row after row.
std::vector<std::uint8_t> dpxBytes(int width, int height, const std::vector<std::uint16_t>& samples,
                                   const DpxVariation& variation = {});
void writeDpx(const std::string& path, int width, int height, const std::vector<std::uint16_t>& samples,
              const DpxVariation& variation = {});

// Writes v at `at` in the file's byte order, as 1, 2 or 4 bytes.
void patchDpx(std::vector<std::uint8_t>& bytes, std::size_t at, int size, std::uint32_t v);

}  // namespace korvane::fixtures
