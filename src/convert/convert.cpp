/*
 * Converts frames between integer codes and floating point, between bit depths, and to other
 * picture sizes. The two directions between codes and floats share one scheme: a parameter record
 * is worked out per plane from the integer frame's depth, range and colour space, and the inline
 * scalar functions of the header apply it to each sample. Depth changes work on the whole sample
 * buffer at once, whereas the two resizing converters go plane by plane and row by row and accept
 * only floating-point frames. Each converter tests storage and buffers before its loops, and
 * createConverter chooses one from the frame descriptors.
 */
#include "convert/convert.h"

#include <cmath>
#include <cstdio>

#include "core/display_fit.h"
#include "convert/sample_loops.h"
#include "core/fatal_error.h"

namespace korvane {

namespace {

// These offsets are in units of the scaled value, not in codes, so they hold at every depth: at n
// bits both 16 and 219 are multiplied by 2^(n-8) and the factor cancels.
constexpr double kStandardLumaOffset = 0.0730593607305936;    // 16 / 219
constexpr double kStandardChromaOffset = 0.5714285714285714;  // 128 / 224

void markWritten(Frame& out, const Frame& inp) {
  out.m_frameIndex = inp.m_frameIndex;
  out.m_holdsFrame = 1;
}

// Each plane is compared with its own counterpart, so subsampled chroma is accepted as long as
// both frames have it alike.
bool planeCountsEqual(const Frame& out, const Frame& inp) {
  for (int c = 0; c < 3; ++c) {
    if (out.m_planeSamples[c] != inp.m_planeSamples[c]) return false;
  }
  return true;
}

template <class T>
void codesToFloat(const T* src, float* dst, std::int64_t count, const FixedToFloatPlane& p) {
  // Pointers and parameters are copied into the loop's own locals: stores through a byte
  // pointer may alias anything else, and would force them to be reloaded every sample.
  forSampleChunks(count, [src, dst, p](std::int64_t begin, std::int64_t end) {
    const FixedToFloatPlane q = p;
    for (std::int64_t i = begin; i < end; ++i) dst[i] = fixedToFloatValue(src[i], q);
  });
}

template <class T>
void floatToCodes(const float* src, T* dst, std::int64_t count, const FloatToFixedPlane& p) {
  forSampleChunks(count, [src, dst, p](std::int64_t begin, std::int64_t end) {
    const FloatToFixedPlane q = p;
    for (std::int64_t i = begin; i < end; ++i) dst[i] = static_cast<T>(floatToFixedValue(src[i], q));
  });
}

// Here m is the source depth and n the destination depth. From 10 to 8 bits, down is 2 and
// rounding is 2: code 513 gives 515 >> 2 = 128, and 514 gives 516 >> 2 = 129, so halves go up.
// From 8 to 10 bits, 255 becomes 1020, not 1023, because widening is a plain shift.
template <class S, class D>
void changeDepth(const S* src, D* dst, std::int64_t count, int m, int n) {
  const int highest = n >= 1 && n <= 16 ? (1 << n) - 1 : 65535;
  const int up = n > m ? n - m : 0;
  const int down = m > n ? m - n : 0;
  const int rounding = down > 0 ? 1 << (down - 1) : 0;
  forSampleChunks(count, [src, dst, highest, up, down, rounding](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      int code = src[i];
      if (up > 0) {
        code <<= up;
      } else if (down > 0) {
        code = (code + rounding) >> down;
        // Only narrowing needs this limit, as the rounding term can carry the highest codes past n
        // bits. A code within m bits that is shifted left by n - m still fits in n bits.
        if (code > highest) code = highest;
      }
      dst[i] = static_cast<D>(code);
    }
  });
}

// Settles the destination's sample type by the buffer it has; the caller has already settled the
// source's, so together they cover the four combinations of bytes and words.
template <class S>
void changeDepthTo(const S* src, Frame& out, std::int64_t count, int m) {
  if (out.m_data) {
    changeDepth(src, out.m_data, count, m, out.m_depth);
  } else {
    changeDepth(src, out.m_ui16Data, count, m, out.m_depth);
  }
}

}  // namespace

// ------------------------------------------------------------------ plane parameters

FixedToFloatPlane fixedToFloatPlane(int frameDepth, int planeDepth, SampleRange range, bool chroma) {
  // frameDepth only decides which rules apply, while planeDepth sets the scale. The factor s
  // carries 8-bit code positions over to n bits: at 10 bits it is 4, so black at 16 becomes 64.
  const int n = planeDepth;
  const double s = std::ldexp(1.0, n - 8);
  const double full = std::ldexp(1.0, n) - 1.0;
  const double half = std::ldexp(1.0, n - 1);
  FixedToFloatPlane p;
  p.low = chroma ? -0.5f : 0.0f;
  p.high = chroma ? 0.5f : 1.0f;

  auto standard = [&] {
    // At 10 bits luma is scaled by 1 / 876: code 64 gives 0 and 940 gives 1. Chroma is scaled by 1
    // / 896: code 512 gives 0 and 960 gives 0.5.
    p.scale = chroma ? 1.0 / (224.0 * s) : 1.0 / (219.0 * s);
    p.offset = chroma ? kStandardChromaOffset : kStandardLumaOffset;
  };
  // Full-range chroma codes sit on 2^(n-1) (BT.2100: D = (2^n - 1) C + 2^(n-1)), the
  // code the float-to-integer direction writes for 0: code 512 of 10 bits is chroma 0.
  auto fullRange = [&] {
    p.scale = 1.0 / full;
    p.offset = chroma ? half / full : 0.0;
  };

  // At a frame depth of 8 only full range is told apart; every other range value, the SDI ones
  // included, uses the standard scaling.
  if (frameDepth == 8) {
    if (range == SR_FULL) {
      fullRange();
    } else {
      standard();
    }
    return p;
  }
  switch (range) {
    case SR_FULL:
      fullRange();
      break;
    case SR_RESTRICTED:
      // At 10 bits the span is 1024 - 8 = 1016 codes, so luma code 4 gives 0 and 1020 gives 1. The
      // offset is multiplied by the scale because fixedToFloatValue subtracts it after scaling.
      p.scale = 1.0 / (std::ldexp(1.0, n) - std::ldexp(1.0, n - 7));
      p.offset = (chroma ? half : s) * p.scale;
      break;
    case SR_SDI_SCALED:
      // The constants are the SDI spans at 12 bits, 253 * 16 = 4048 and 253.75 * 16 = 4060,
      // whatever planeDepth is, because the value is read from the word shifted right by 4. The
      // offset stays in codes here, being subtracted before the scaling: word 256 gives 16 and so
      // 0.
      p.sdiScaled = true;
      p.scale = chroma ? 1.0 / 4048.0 : 1.0 / 4060.0;
      p.offset = chroma ? 2048.0 : 16.0;
      break;
    case SR_SDI:
      p.scale = chroma ? 1.0 / (253.0 * s) : 1.0 / (253.75 * s);
      p.offset = (chroma ? half : s) * p.scale;
      break;
    case SR_STANDARD:
    case SR_UNKNOWN:
    default:
      standard();
      break;
  }
  return p;
}

FixedToFloatPlane fixedToFloatPlane(const Frame& source, int component) {
  return fixedToFloatPlane(source.m_depth, source.m_planeDepth[component], source.m_range,
                           isChromaPlane(source.m_space, component));
}

// The inverse of fixedToFloatPlane for the same range. Offsets are in codes throughout, since
// floatToFixedValue scales first and adds afterwards: at 10 bits standard range, luma 0.5 gives
// 438 + 64 = 502 and chroma -0.5 gives 512 - 448 = 64.
FloatToFixedPlane floatToFixedPlane(int frameDepth, int planeDepth, SampleRange range, bool chroma, int highCode) {
  const int n = planeDepth;
  const double s = std::ldexp(1.0, n - 8);
  const double full = std::ldexp(1.0, n) - 1.0;
  const double half = std::ldexp(1.0, n - 1);
  FloatToFixedPlane p;
  p.high = highCode;

  auto standard = [&] {
    p.scale = chroma ? 224.0 * s : 219.0 * s;
    p.offset = chroma ? 128.0 * s : 16.0 * s;
  };
  auto fullRange = [&] {
    // At 10 bits chroma 0.5 comes to 511.5 + 512 = 1023.5 and rounds to 1024, so the top of the
    // chroma range relies on highCode to stay within the depth.
    p.scale = full;
    p.offset = chroma ? half : 0.0;
  };
  auto sdi = [&] {
    p.scale = chroma ? 253.0 * s : 253.75 * s;
    p.offset = chroma ? half : s;
  };

  if (frameDepth == 8) {
    if (range == SR_FULL) {
      fullRange();
    } else {
      standard();
    }
    return p;
  }
  switch (range) {
    case SR_FULL:
      fullRange();
      break;
    case SR_RESTRICTED:
      p.scale = std::ldexp(1.0, n) - std::ldexp(1.0, n - 7);
      p.offset = chroma ? half : s;
      break;
    case SR_SDI_SCALED:
      sdi();
      // The code is formed at planeDepth and then moved to the top of a 16-bit word. At 10 bits
      // luma 1 is 1015 + 4 = 1019, shifted by 6 to 65216; reading it back, 65216 >> 4 = 4076 and
      // (4076 - 16) / 4060 = 1. The limit is applied before the shift, so highCode counts in
      // unshifted codes.
      p.shift = n < 16 ? 16 - n : 0;
      break;
    case SR_SDI:
      sdi();
      break;
    case SR_STANDARD:
    case SR_UNKNOWN:
    default:
      standard();
      break;
  }
  return p;
}

FloatToFixedPlane floatToFixedPlane(const Frame& destination, int component) {
  return floatToFixedPlane(destination.m_depth, destination.m_planeDepth[component], destination.m_range,
                           isChromaPlane(destination.m_space, component), destination.m_highCode[component]);
}

// -------------------------------------------------------------------------- converters

void ConvertNull::convert(Frame& out, const Frame& inp) const { out.copyFrom(inp); }

void ConvFixedToFloat::convert(Frame& out, const Frame& inp) const {
  markWritten(out, inp);
  if (inp.m_holdsFloat || !out.m_holdsFloat || !out.m_floatData || !planeCountsEqual(out, inp)) return;
  if (!inp.m_data && !inp.m_ui16Data) return;
  for (int c = 0; c < 3; ++c) {
    // The parameters are taken anew for each component because chroma planes have another offset
    // and, in most ranges, another scale, and planes may differ in depth.
    const FixedToFloatPlane p = fixedToFloatPlane(inp, c);
    if (inp.m_data) {
      codesToFloat(inp.m_dataPlane[c], out.m_floatPlane[c], inp.m_planeSamples[c], p);
    } else {
      codesToFloat(inp.m_ui16Plane[c], out.m_floatPlane[c], inp.m_planeSamples[c], p);
    }
  }
}

void ConvFloatToFixed::convert(Frame& out, const Frame& inp) const {
  markWritten(out, inp);
  if (!inp.m_holdsFloat || out.m_holdsFloat || !inp.m_floatData || !planeCountsEqual(out, inp)) return;
  if (!out.m_data && !out.m_ui16Data) return;
  for (int c = 0; c < 3; ++c) {
    // The parameters come from the destination, the frame that holds the codes, just as
    // ConvFixedToFloat takes them from its source.
    const FloatToFixedPlane p = floatToFixedPlane(out, c);
    if (out.m_data) {
      floatToCodes(inp.m_floatPlane[c], out.m_dataPlane[c], inp.m_planeSamples[c], p);
    } else {
      floatToCodes(inp.m_floatPlane[c], out.m_ui16Plane[c], inp.m_planeSamples[c], p);
    }
  }
}

void ConvertBitDepth::convert(Frame& out, const Frame& inp) const {
  markWritten(out, inp);
  // The samples are converted in one run from the start of the buffer, without regard to planes,
  // so the totals must agree and the frame-wide m_depth applies to all of them.
  if (inp.m_holdsFloat || out.m_holdsFloat || out.m_sampleTotal != inp.m_sampleTotal) return;
  if ((!inp.m_data && !inp.m_ui16Data) || (!out.m_data && !out.m_ui16Data)) return;
  if (inp.m_data) {
    changeDepthTo(inp.m_data, out, inp.m_sampleTotal, inp.m_depth);
  } else {
    changeDepthTo(inp.m_ui16Data, out, inp.m_sampleTotal, inp.m_depth);
  }
}

void ConvertDown::convert(Frame& out, const Frame& inp) const {
  markWritten(out, inp);
  if (!inp.m_holdsFloat || !out.m_holdsFloat || !inp.m_floatData || !out.m_floatData) return;
  for (int c = 0; c < 3; ++c) {
    const int dstWidth = out.m_planeWidth[c];
    const int dstHeight = out.m_planeHeight[c];
    const int srcWidth = inp.m_planeWidth[c];
    const int srcHeight = inp.m_planeHeight[c];
    // An empty plane on either side (4:0:0 chroma) has nothing to take or to fill.
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) continue;
    // Truncated quotients keep the reads inside the source: the last column taken is (dstWidth -
    // 1) * xstep, which is below srcWidth, and the same holds for the rows.
    const std::int64_t xstep = srcWidth / dstWidth;
    const std::int64_t ystep = srcHeight / dstHeight;
    const float* const src = inp.m_floatPlane[c];
    float* const dst = out.m_floatPlane[c];
    parallelRows(dstHeight, [&](std::int64_t y) {
      const float* const srcRow = src + y * ystep * srcWidth;
      float* const dstRow = dst + y * dstWidth;
      for (std::int64_t x = 0; x < dstWidth; ++x) dstRow[x] = srcRow[x * xstep];
    });
  }
}

void ConvertFit::convert(Frame& out, const Frame& inp) const {
  markWritten(out, inp);
  if (!inp.m_holdsFloat || !out.m_holdsFloat || !inp.m_floatData || !out.m_floatData) return;
  for (int c = 0; c < 3; ++c) {
    const int srcWidth = inp.m_planeWidth[c];
    const int srcHeight = inp.m_planeHeight[c];
    const DisplayFit fit = fitPicture(srcWidth, srcHeight, out.m_planeWidth[c], out.m_planeHeight[c]);
    // This must come before the quotient and remainder below, which divide by fit.width.
    if (fit.width <= 0 || fit.height <= 0) continue;
    const float* const src = inp.m_floatPlane[c];
    float* const dst = out.m_floatPlane[c];
    const std::int64_t dstWidth = fit.destinationWidth;
    // Column x' = (x - left) * W / width, stepped by its quotient and remainder.
    const std::int64_t quotient = srcWidth / fit.width;
    const std::int64_t remainder = srcWidth % fit.width;
    // Every sample of a destination row is written: a row above or below the picture is filled
    // whole, the others get left bar, picture and right bar. Zero is also the neutral chroma
    // value, so the bars have no colour in a YUV frame.
    parallelRows(fit.destinationHeight, [&](std::int64_t y) {
      float* const dstRow = dst + y * dstWidth;
      if (y < fit.top || y >= fit.top + fit.height) {
        for (std::int64_t x = 0; x < dstWidth; ++x) dstRow[x] = 0.0f;
        return;
      }
      const float* const srcRow = src + static_cast<std::int64_t>(fit.sourceRow(static_cast<int>(y))) * srcWidth;
      for (std::int64_t x = 0; x < fit.left; ++x) dstRow[x] = 0.0f;
      // Keeps column = floor((x - left) * W / width) without a division per sample. With W = 5 and
      // width = 3 the quotient is 1 and the remainder 2, and the columns read are 0, 1 and 3. When
      // enlarging from 2 to 4 the quotient is 0 and they are 0, 0, 1, 1. Since carry and remainder
      // are both below the width, one subtraction is enough.
      std::int64_t column = 0, carry = 0;
      for (std::int64_t x = fit.left; x < fit.left + fit.width; ++x) {
        dstRow[x] = srcRow[column];
        column += quotient;
        carry += remainder;
        if (carry >= fit.width) {
          carry -= fit.width;
          ++column;
        }
      }
      for (std::int64_t x = fit.left + fit.width; x < dstWidth; ++x) dstRow[x] = 0.0f;
    });
  }
}

// ----------------------------------------------------------------------------- factory

Convert* createConverter(const FrameDescriptor& source, const FrameDescriptor& destination) {
  // The size test precedes the tests of sample kind. ConvertFit is not among the choices here, so
  // code that wants the picture fitted with bars has to construct it directly.
  if (source.m_totalSamples > destination.m_totalSamples) return new ConvertDown();
  const bool sourceFloat = source.m_floatSamples;
  const bool destinationFloat = destination.m_floatSamples;
  if (sourceFloat && destinationFloat) return new ConvertNull();
  if (!sourceFloat && destinationFloat) return new ConvFixedToFloat();
  if (!sourceFloat && !destinationFloat) return new ConvertBitDepth();
  if (sourceFloat && !destinationFloat) return new ConvFloatToFixed();
  std::fprintf(stderr, "Unsupported Conversion %d %d (%d %d %d %d)\n", source.m_chromaFormat,
               destination.m_chromaFormat, source.m_width[0], source.m_height[0], destination.m_width[0],
               destination.m_height[0]);
  std::fflush(stderr);
  throw FatalError(1);
}

}  // namespace korvane
