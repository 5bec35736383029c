/*
 * Copies rows of a decoded plane into a plane of another size, several rows at a time. placeWords
 * and placeBytes pick a row reader by the width of a source sample and hand it to place, which
 * gets the shared block from blockOf and calls the reader once per block row. Each row writes its
 * own stretch of the destination, so the rows need no locking and may run in any order.
 */
#include "input/buf_to_img.h"

#include <algorithm>
#include <cstring>

#include "core/parallel.h"

namespace korvane {

namespace {

struct Block {
  int width = 0;
  int height = 0;
  int dstX = 0;
  int dstY = 0;
};

// Centred where the destination is larger, top-left of the source where it is smaller.
Block blockOf(int sw, int sh, int dw, int dh) {
  Block b;
  // The outer max turns a negative size into an empty block, on which place returns before
  // touching either plane.
  b.width = std::max(0, std::min(sw, dw));
  b.height = std::max(0, std::min(sh, dh));
  // An odd difference rounds down: sw = 4 in dw = 9 starts at 2, leaving two untouched columns on
  // the left and three on the right.
  b.dstX = dw > sw ? (dw - sw) / 2 : 0;
  b.dstY = dh > sh ? (dh - sh) / 2 : 0;
  return b;
}

template <class Sample, class Read>
void place(Sample* dst, const std::uint8_t* src, int sw, int sh, int dw, int dh, int bytesPerSample, Read read) {
  const Block b = blockOf(sw, sh, dw, dh);
  if (b.width == 0 || b.height == 0) return;
  // The step is the full source width even when the block is narrower, so cropped columns are
  // skipped. Rows must lie back to back, without padding.
  const std::int64_t srcStride = static_cast<std::int64_t>(sw) * bytesPerSample;
  parallelRows(b.height, [&](std::int64_t y) {
    const std::uint8_t* s = src + y * srcStride;
    Sample* d = dst + (b.dstY + y) * static_cast<std::int64_t>(dw) + b.dstX;
    read(d, s, b.width);
  });
}

}  // namespace

void BufToImgBasic::placeWords(std::uint16_t* dst, const std::uint8_t* src, int sw, int sh, int dw, int dh,
                               int bytesPerSample, int /*depthDifference*/) {
  if (bytesPerSample <= 1) {
    place(dst, src, sw, sh, dw, dh, 1, [](std::uint16_t* d, const std::uint8_t* s, int n) {
      for (int x = 0; x < n; ++x) d[x] = s[x];
    });
  } else {
    const int b = bytesPerSample;
    place(dst, src, sw, sh, dw, dh, b, [b](std::uint16_t* d, const std::uint8_t* s, int n) {
      for (int x = 0; x < n; ++x) {
        const std::uint8_t* p = s + static_cast<std::int64_t>(x) * b;
        // Built from single bytes, so neither alignment nor the host's byte order matters: 0x34,
        // 0x12 gives 0x1234.
        d[x] = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
      }
    });
  }
}

void BufToImgBasic::placeBytes(std::uint8_t* dst, const std::uint8_t* src, int sw, int sh, int dw, int dh,
                               int bytesPerSample, int /*depthDifference*/) {
  if (bytesPerSample <= 1) {
    place(dst, src, sw, sh, dw, dh, 1,
          [](std::uint8_t* d, const std::uint8_t* s, int n) { std::memcpy(d, s, static_cast<std::size_t>(n)); });
  } else {
    // Wider samples into a byte plane keep their low byte.
    const int b = bytesPerSample;
    place(dst, src, sw, sh, dw, dh, b, [b](std::uint8_t* d, const std::uint8_t* s, int n) {
      for (int x = 0; x < n; ++x) d[x] = s[static_cast<std::int64_t>(x) * b];
    });
  }
}

}  // namespace korvane
