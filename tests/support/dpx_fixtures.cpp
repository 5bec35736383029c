/*
 * Puts DPX files together in memory, or on disk through writeDpx. dpxBytes lays down a zeroed
 * header, writes the magic number, fills the fields through patchDpx and appends the lines that
 * lineBytes packs. patchDpx takes the byte order from the file's own first byte, so the magic
 * number has to be there before any field is written, and tests can patch a finished file without
 * saying which order it has.
 */
#include "support/dpx_fixtures.h"

#include <stdexcept>

#include "support/image_fixtures.h"

namespace korvane::fixtures {

namespace {

// SDPX marks a big-endian file and XPDS a little-endian one; fewer than 4 bytes count as
// little-endian.
bool bigEndianFile(const std::vector<std::uint8_t>& bytes) { return bytes.size() >= 4 && bytes[0] == 'S'; }

// A line's samples as the bits of 32-bit words, each sample's bits at the place the
// layout gives them, then the words in the file's byte order.
std::vector<std::uint8_t> lineBytes(const std::uint16_t* s, int width, const DpxVariation& v) {
  std::vector<std::uint8_t> out;
  const int n = 3 * width;
  if (v.bits == 8) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(s[i]));
  } else if (v.bits == 16 || (v.bits == 12 && v.packing != 0)) {
    // Method A puts 12 bits at the top of the 16-bit word and method B at the bottom: code 0xABC
    // becomes 0xABC0 or 0x0ABC. Full 16-bit codes are not shifted.
    const int shift = v.bits == 12 && v.packing == 1 ? 4 : 0;
    for (int i = 0; i < n; ++i) {
      const auto w = static_cast<std::uint16_t>(s[i] << shift);
      if (v.bigEndian) {
        out.push_back(static_cast<std::uint8_t>(w >> 8));
        out.push_back(static_cast<std::uint8_t>(w));
      } else {
        out.push_back(static_cast<std::uint8_t>(w));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
      }
    }
  } else {
    std::vector<std::uint32_t> words;
    if (v.bits == 10 && v.packing != 0) {
      // Method A leaves the two low bits of the word empty, with red at bits 22 to 31; method B
      // leaves the two high bits empty, with red at 20 to 29.
      const int pad = v.packing == 1 ? 2 : 0;
      for (int x = 0; x < width; ++x) {
        words.push_back(std::uint32_t{s[3 * x]} << (20 + pad) | std::uint32_t{s[3 * x + 1]} << (10 + pad) |
                        std::uint32_t{s[3 * x + 2]} << pad);
      }
    } else {  // packed: bit k of sample i is bit i * bits + k of the line, low bits of each word first
      words.assign(static_cast<std::size_t>((n * v.bits + 31) / 32), 0);
      for (int i = 0; i < n; ++i) {
        for (int k = 0; k < v.bits; ++k) {
          // A sample may straddle two words: at 10 bits, sample 3 starts at bit 30, so its two low
          // bits end word 0 and the other eight begin word 1.
          const int bit = i * v.bits + k;
          if (s[i] >> k & 1) words[static_cast<std::size_t>(bit / 32)] |= 1u << (bit % 32);
        }
      }
    }
    for (std::uint32_t w : words) {
      for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(w >> (v.bigEndian ? 24 - 8 * b : 8 * b)));
    }
  }
  while (out.size() % 4 != 0) out.push_back(0);
  // Added after the line is filled up to a multiple of 4 bytes, and not rounded itself, so an odd
  // linePadding puts the next line off a word boundary.
  out.insert(out.end(), v.linePadding, 0xEE);
  return out;
}

}  // namespace

// The bytes from at to at + size must already exist, as nothing here grows the file.
void patchDpx(std::vector<std::uint8_t>& bytes, std::size_t at, int size, std::uint32_t v) {
  const bool big = bigEndianFile(bytes);
  for (int i = 0; i < size; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (big ? 8 * (size - 1 - i) : 8 * i));
  }
}

std::vector<std::uint8_t> dpxBytes(int width, int height, const std::vector<std::uint16_t>& samples,
                                   const DpxVariation& v) {
  if (samples.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    throw std::runtime_error("dpxBytes: the samples do not make a picture of that size");
  }
  // The offset must be at least 816, because the fields below are written in place and the last of
  // them ends there.
  std::vector<std::uint8_t> bytes(v.offset, 0);
  for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((v.bigEndian ? "SDPX" : "XPDS")[i]);
  patchDpx(bytes, DpxField::kImageOffset, 4, v.offset);
  for (int i = 0; i < 4; ++i) bytes[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>("V2.0"[i]);
  patchDpx(bytes, 24, 4, 1664);  // generic header size
  patchDpx(bytes, 28, 4, 384);   // industry header size
  patchDpx(bytes, DpxField::kOrientation, 2, 0);
  patchDpx(bytes, DpxField::kElements, 2, static_cast<std::uint32_t>(v.elements));
  patchDpx(bytes, DpxField::kWidth, 4, static_cast<std::uint32_t>(width));
  patchDpx(bytes, DpxField::kHeight, 4, static_cast<std::uint32_t>(height));
  patchDpx(bytes, DpxField::kSign, 4, 0);
  // The highest code the depth can hold: 1023 for 10 bits, 65535 for 16.
  patchDpx(bytes, 780 + 12, 4, (1u << v.bits) - 1);  // reference high code
  patchDpx(bytes, DpxField::kDescriptor, 1, static_cast<std::uint32_t>(v.descriptor));
  patchDpx(bytes, 801, 1, static_cast<std::uint32_t>(v.transfer));
  patchDpx(bytes, 802, 1, static_cast<std::uint32_t>(v.colorimetric));
  patchDpx(bytes, DpxField::kBits, 1, static_cast<std::uint32_t>(v.bits));
  patchDpx(bytes, DpxField::kPacking, 2, static_cast<std::uint32_t>(v.packing));
  patchDpx(bytes, DpxField::kEncoding, 2, 0);
  patchDpx(bytes, DpxField::kDataOffset, 4, v.offset);
  patchDpx(bytes, DpxField::kLinePadding, 4, v.linePadding);
  for (int y = 0; y < height; ++y) {
    const std::vector<std::uint8_t> line =
        lineBytes(samples.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3, width, v);
    bytes.insert(bytes.end(), line.begin(), line.end());
  }
  // Written last, when the length is known: two 10-bit pixels in one line by method A make 8
  // bytes, so 2056 with the default offset.
  patchDpx(bytes, 16, 4, static_cast<std::uint32_t>(bytes.size()));  // total file size
  return bytes;
}

void writeDpx(const std::string& path, int width, int height, const std::vector<std::uint16_t>& samples,
              const DpxVariation& variation) {
  writeBytes(path, dpxBytes(width, height, samples, variation));
}

}  // namespace korvane::fixtures
