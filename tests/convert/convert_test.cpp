/*
 * Checks the sample converters by filling source frames with known values, converting them, and
 * comparing the destination with tabulated numbers, a scalar reference or a second conversion. The
 * helpers build zeroed frames and hide whether integer codes sit in 8-bit or 16-bit storage, so
 * one table can cover every depth. Frame conversions are also held to the scalar functions
 * floatToFixedValue and fixedToFloatValue, which keeps the two routes bit-identical. The last test
 * chains the stages, each reading the frame the previous one wrote, under a process-wide thread
 * count that it must restore.
 */
#include "convert/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert/color_transform.h"
#include "convert/transfer_function.h"
#include "core/fatal_error.h"
#include "core/display_fit.h"
#include "core/parallel.h"

using namespace korvane;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The samples are cleared at once because several tests take a remaining 0 as proof that a
// converter did not write there. Primaries and transfer function are fixed here, so tests vary
// only size, storage, colour space, range, depth and chroma format.
std::unique_ptr<Frame> frame(int w, int h, bool isFloat, ColorSpace cs, SampleRange range, int depth,
                             ChromaFormat cf = CF_444) {
  auto f = std::make_unique<Frame>(w, h, isFloat, cs, CP_2020, cf, range, depth, TF_NULL, 1.0f);
  f->clearSamples();
  return f;
}

// For integer frames only: a non-null m_data selects the 8-bit planes, otherwise the 16-bit planes
// are read.
int code(const Frame& f, int c, int i) { return f.m_data ? f.m_dataPlane[c][i] : f.m_ui16Plane[c][i]; }

// Picks the storage the same way as code(). The cast drops high bits silently, so v must fit the
// frame's storage.
void setCode(Frame& f, int c, int i, int v) {
  if (f.m_data) {
    f.m_dataPlane[c][i] = static_cast<std::uint8_t>(v);
  } else {
    f.m_ui16Plane[c][i] = static_cast<std::uint16_t>(v);
  }
}

const char* rangeName(SampleRange r) { return sampleRangeName(r); }

}  // namespace

TEST(ConvFloatToFixed, CodesOfEachRange) {
  const struct {
    int depth;
    SampleRange range;
    ColorSpace space;
    int plane;
    float value;
    // The expected code is the final stored one, after rounding, clipping and any shift. At 10
    // bits STANDARD luma spans 876 codes, so 1.0 gives 64 + 876 = 940; chroma spans 896 around
    // 512, so 0.5 gives 512 + 448 = 960. Full-range chroma at -0.5 gives 512 - 511.5 = 0.5, which
    // rounds to 1 and not 0.
    int expected;
  } cases[] = {
      {10, SR_STANDARD, CS_YUV, 0, 1.0f, 940},
      {10, SR_STANDARD, CS_YUV, 0, 0.0f, 64},
      {10, SR_STANDARD, CS_YUV, 1, 0.5f, 960},
      {10, SR_STANDARD, CS_YUV, 2, -0.5f, 64},
      {10, SR_STANDARD, CS_YUV, 1, 0.0f, 512},
      {10, SR_STANDARD, CS_RGB, 1, 1.0f, 940},  // non-YUV planes use the luma formula
      {10, SR_FULL, CS_YUV, 0, 1.0f, 1023},
      {10, SR_FULL, CS_YUV, 1, 0.0f, 512},
      {10, SR_FULL, CS_YUV, 1, 0.5f, 1023},  // 1023.5 rounds to 1024, clipped
      {10, SR_FULL, CS_YUV, 2, -0.5f, 1},
      {10, SR_RESTRICTED, CS_YUV, 0, 1.0f, 1020},
      {10, SR_RESTRICTED, CS_YUV, 0, 0.0f, 4},
      {10, SR_RESTRICTED, CS_YUV, 1, 0.5f, 1020},
      {10, SR_RESTRICTED, CS_YUV, 2, -0.5f, 4},
      {10, SR_SDI, CS_YUV, 0, 1.0f, 1019},
      {10, SR_SDI, CS_YUV, 0, 0.0f, 4},
      {10, SR_SDI, CS_YUV, 1, 0.5f, 1018},
      {10, SR_SDI, CS_YUV, 2, -0.5f, 6},
      {10, SR_SDI_SCALED, CS_YUV, 0, 1.0f, 1019 << 6},
      {10, SR_SDI_SCALED, CS_YUV, 0, 0.0f, 4 << 6},
      {10, SR_SDI_SCALED, CS_YUV, 1, 0.5f, 1018 << 6},
      {10, SR_SDI_SCALED, CS_YUV, 2, -0.5f, 6 << 6},
      {10, SR_STANDARD, CS_YUV, 0, 2.0f, 1023},
      {10, SR_STANDARD, CS_YUV, 0, -1.0f, 0},
      {10, SR_STANDARD, CS_YUV, 0, kNaN, 0},
      {8, SR_RESTRICTED, CS_YUV, 0, 1.0f, 235},  // 8-bit: only FULL differs from STANDARD
      {8, SR_SDI, CS_YUV, 0, 1.0f, 235},
      {8, SR_SDI_SCALED, CS_YUV, 0, 1.0f, 235},
      {8, SR_SDI_SCALED, CS_YUV, 1, -0.5f, 16},
      {8, SR_FULL, CS_RGB, 0, 0.5f, 128},  // 127.5 rounds up
      {8, SR_FULL, CS_RGB, 0, -0.001f, 0},
      {8, SR_FULL, CS_RGB, 0, -7.0f, 0},
      {8, SR_FULL, CS_RGB, 0, 1.001f, 255},
      {8, SR_FULL, CS_RGB, 0, INFINITY, 255},
      {8, SR_FULL, CS_RGB, 0, kNaN, 0},
      {12, SR_STANDARD, CS_YUV, 0, 1.0f, 3760},
      {16, SR_FULL, CS_RGB, 2, 1.0f, 65535},
  };
  const ConvFloatToFixed toFixed;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " bits " << rangeName(c.range) << " plane " << c.plane << " value "
                                    << c.value);
    // Source and destination share space, range and depth, so only the change from float to
    // integer storage is under test.
    auto src = frame(1, 1, true, c.space, c.range, c.depth);
    auto dst = frame(1, 1, false, c.space, c.range, c.depth);
    src->m_floatPlane[c.plane][0] = c.value;
    // A recognisable index, to show that the conversion carries frame metadata across along with
    // the samples.
    src->m_frameIndex = 11;
    toFixed.convert(*dst, *src);
    EXPECT_EQ(code(*dst, c.plane, 0), c.expected);
    EXPECT_EQ(dst->m_frameIndex, 11);
    EXPECT_EQ(dst->m_holdsFrame, 1);
    // The scalar the driver may tabulate gives the same code.
    EXPECT_EQ(floatToFixedValue(c.value, floatToFixedPlane(*dst, c.plane)), c.expected);
  }
}

// The rounding steps exactly as the converter is meant to take them, one by one.
int literalRounding(float v, const FloatToFixedPlane& p) {
  // The product and sum are taken in double and then narrowed to float before rounding. That
  // narrowing can move a value onto a halfway point, so leaving it out would give other codes for
  // some inputs.
  const float t = static_cast<float>(static_cast<double>(v) * p.scale + p.offset);
  // Rounds halves away from zero: 127.5 becomes 128. The sum is in double because in float the
  // largest value below 0.5 plus 0.5 would already round up to 1.
  const double magnitude = std::floor(std::fabs(static_cast<double>(t)) + 0.5);
  double r = t < 0.0f ? -magnitude : magnitude;
  // Written as a negated comparison so that NaN, for which every ordering test is false, also
  // becomes 0.
  if (!(r > 0.0)) r = 0.0;
  // Infinity and huge values stop at the highest code here. Both clips must precede the cast,
  // since converting an out-of-range double to int is undefined.
  if (!(p.high > r)) r = p.high;
  // The shift comes last, so p.high limits the unshifted code: 1019 with a shift of 6 is stored as
  // 65216.
  return static_cast<int>(r) << p.shift;
}

// The converter rounds without branches; it must agree with the literal steps for every
// kind of float: negative, tiny, halfway, huge, infinite and NaN.
TEST(ConvFloatToFixed, RoundingAgreesWithTheLiteralStepsOverAllFloats) {
  // The four planes cover different paths through the arithmetic: luma and chroma, a shifted
  // output, and high limits from 255 up to 65535.
  const FloatToFixedPlane planes[] = {
      floatToFixedPlane(8, 8, SR_FULL, false, 255),
      floatToFixedPlane(8, 8, SR_STANDARD, true, 255),
      floatToFixedPlane(16, 10, SR_SDI_SCALED, true, 1023),
      floatToFixedPlane(16, 16, SR_STANDARD, false, 65535),
  };
  int mismatches = 0;
  for (const auto& p : planes) {
    // Steps through the bit patterns of float instead of its values, about 4.2 million per plane.
    // The stride is odd, so the low mantissa bits vary as well. The counter has 64 bits because a
    // 32-bit one would wrap and never exceed the limit. Five mismatches, counted over all planes,
    // end the sweep.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFu && mismatches < 5; bits += 1021) {
      float v;
      const auto b32 = static_cast<std::uint32_t>(bits);
      // Copying the bytes reinterprets the pattern as a float without breaking the aliasing rules.
      std::memcpy(&v, &b32, sizeof v);
      if (floatToFixedValue(v, p) != literalRounding(v, p)) {
        ADD_FAILURE() << "value " << v << " (bits " << b32 << "): " << floatToFixedValue(v, p) << " against "
                      << literalRounding(v, p);
        ++mismatches;
      }
    }
    // Every halfway point of the code range, and its float neighbours.
    for (int c = 0; c <= p.high; ++c) {
      // Inverts the scaling to find the input that lands between codes c and c + 1. For full-range
      // 8-bit luma and c = 127 this is 127.5 / 255 = 0.5. At c = p.high the point lies above the
      // last code and exercises the clip.
      const float half = static_cast<float>(((c + 0.5) - p.offset) / p.scale);
      for (float v : {half, std::nextafter(half, -INFINITY), std::nextafter(half, INFINITY)}) {
        // The counter rises only on a mismatch, and it limits the messages, not the loop.
        if (floatToFixedValue(v, p) != literalRounding(v, p) && mismatches++ < 5) ADD_FAILURE() << "value " << v;
      }
    }
  }
}

TEST(ConvFixedToFloat, ValuesOfEachRange) {
  const struct {
    int depth;
    SampleRange range;
    int plane;
    int code;
    // Values outside the nominal range are clipped to its ends. STANDARD luma code 1023 would be
    // 959 / 876, about 1.09, and reads as 1.0; chroma code 0 would be -512 / 896, about -0.57, and
    // reads as -0.5.
    double expected;
  } cases[] = {
      {10, SR_STANDARD, 0, 940, 1.0},
      {10, SR_STANDARD, 0, 64, 0.0},
      {10, SR_STANDARD, 0, 0, 0.0},  // clipped
      {10, SR_STANDARD, 0, 1023, 1.0},
      {10, SR_STANDARD, 1, 512, 0.0},
      {10, SR_STANDARD, 1, 960, 0.5},
      {10, SR_STANDARD, 2, 0, -0.5},
      {10, SR_FULL, 1, 512, 0.0},  // chroma zero, the code written for it
      {10, SR_FULL, 0, 1023, 1.0},
      {10, SR_RESTRICTED, 0, 4, 0.0},
      {10, SR_RESTRICTED, 0, 1020, 1.0},
      {10, SR_SDI, 0, 1019, 1.0},
      {10, SR_SDI, 2, 6, -0.5},
      {10, SR_SDI_SCALED, 0, 1019 << 6, 1.0},
      {10, SR_SDI_SCALED, 1, 512 << 6, 0.0},
      {16, SR_SDI_SCALED, 0, 0xFFFF, 1.0},  // reads the top 12 bits whatever the depth
      {8, SR_STANDARD, 0, 235, 1.0},
      {8, SR_SDI, 0, 16, 0.0},  // 8-bit SDI reads as STANDARD
      {8, SR_FULL, 1, 0, -0.5},
  };
  const ConvFixedToFloat toFloat;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " bits " << rangeName(c.range) << " plane " << c.plane << " code "
                                    << c.code);
    auto src = frame(1, 1, false, CS_YUV, c.range, c.depth);
    auto dst = frame(1, 1, true, CS_YUV, c.range, c.depth);
    setCode(*src, c.plane, 0, c.code);
    toFloat.convert(*dst, *src);
    // The table is compared with a small tolerance, but the next check demands equality: the frame
    // conversion and the scalar function must produce the same float.
    EXPECT_NEAR(dst->m_floatPlane[c.plane][0], c.expected, 1e-7);
    EXPECT_EQ(dst->m_floatPlane[c.plane][0], fixedToFloatValue(c.code, fixedToFloatPlane(*src, c.plane)));
  }
  // Exact at the nominal end points.
  EXPECT_EQ(fixedToFloatValue(940, fixedToFloatPlane(10, 10, SR_STANDARD, false)), 1.0f);
  EXPECT_EQ(fixedToFloatValue(64, fixedToFloatPlane(10, 10, SR_STANDARD, false)), 0.0f);
  EXPECT_EQ(fixedToFloatValue(512, fixedToFloatPlane(10, 10, SR_STANDARD, true)), 0.0f);
}

// Every code of the nominal range reads back as itself, for every depth and range, in
// luma and chroma planes (full-range chroma: itself or the next code).
TEST(ConvFixedToFloat, EveryNominalCodeSurvivesTheRoundTrip) {
  const SampleRange ranges[] = {SR_STANDARD, SR_FULL, SR_RESTRICTED, SR_SDI, SR_SDI_SCALED};
  for (int depth : {8, 10, 12, 16}) {
    for (SampleRange range : ranges) {
      if (range == SR_SDI_SCALED && depth > 12) continue;  // only 12 bits are read back
      for (bool chroma : {false, true}) {
        SCOPED_TRACE(testing::Message() << depth << " bits " << rangeName(range) << (chroma ? " chroma" : " luma"));
        const FixedToFloatPlane in = fixedToFloatPlane(depth, depth, range, chroma);
        const FloatToFixedPlane out = floatToFixedPlane(depth, depth, range, chroma, (1 << depth) - 1);
        // The ends of the nominal range come from the forward conversion itself. Codes beyond them
        // are clipped when read and could not return as themselves; for 10-bit STANDARD luma the
        // loop runs from 64 to 940.
        const int lowest = floatToFixedValue(chroma ? -0.5f : 0.0f, out);
        const int highest = floatToFixedValue(chroma ? 0.5f : 1.0f, out);
        ASSERT_LT(lowest, highest);
        int failures = 0;
        // A shifted output has zero low bits, so only multiples of 1 << shift can come back. A
        // shift of 6 means testing every 64th stored code.
        const int step = out.shift > 0 ? 1 << out.shift : 1;
        for (int c = lowest; c <= highest && failures < 5; c += step) {
          const int back = floatToFixedValue(fixedToFloatValue(c, in), out);
          // Full-range chroma reads with the zero point at 2^(n-1) - 0.5 but writes it at
          // 2^(n-1): a code may come back half a step up, rounded to the next code.
          const bool halfUp = range == SR_FULL && chroma && back == c + 1;
          if (back != c && !halfUp) {
            ADD_FAILURE() << "code " << c << " came back as " << back;
            ++failures;
          }
        }
      }
    }
  }
}

TEST(ConvertBitDepth, WidensAndNarrowsWithRounding) {
  const struct {
    // Widening multiplies by a power of two, so 8-bit 255 becomes 1020 and not 1023. Narrowing
    // adds half a step before dividing: 2 gives (2 + 2) / 4 = 1, while 1 gives 0. Near the top
    // that rounding overshoots, as 1023 gives 256, and the clip brings it back to 255.
    int from, to, input, expected;
  } cases[] = {
      {10, 8, 1023, 255},   {10, 8, 1021, 255},    {10, 8, 2, 1},      {10, 8, 1, 0},
      {10, 8, 512, 128},    {8, 10, 255, 1020},    {8, 16, 1, 256},    {10, 12, 1023, 4092},
      {12, 10, 4095, 1023}, {16, 10, 65535, 1023}, {10, 10, 777, 777}, {8, 8, 200, 200},
  };
  const ConvertBitDepth convert;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " bits, code " << c.input);
    auto src = frame(1, 1, false, CS_RGB, SR_FULL, c.from);
    auto dst = frame(1, 1, false, CS_RGB, SR_FULL, c.to);
    for (int p = 0; p < 3; ++p) setCode(*src, p, 0, c.input);
    convert.convert(*dst, *src);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(code(*dst, p, 0), c.expected);
  }
}

TEST(ConvertDown, TakesTopLeftSampleOfEachBlock) {
  const ConvertDown down;
  // Twice the size: every second sample of every second line; less than twice: the corner.
  const struct {
    // The step on each axis is the whole-number quotient of the sizes, independent of the other
    // axis. For 9 to 4 columns it is 2, so columns 0, 2, 4 and 6 are taken and the rest is
    // dropped.
    int srcW, srcH, dstW, dstH, xstep, ystep;
  } cases[] = {{8, 6, 4, 3, 2, 2}, {6, 4, 4, 3, 1, 1}, {9, 7, 4, 3, 2, 2}, {12, 3, 4, 3, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcW << "x" << c.srcH << " -> " << c.dstW << "x" << c.dstH);
    auto src = frame(c.srcW, c.srcH, true, CS_RGB, SR_FULL, 16);
    auto dst = frame(c.dstW, c.dstH, true, CS_RGB, SR_FULL, 16);
    for (int p = 0; p < 3; ++p) {
      // Each sample encodes its plane and position. No source here reaches 1000 samples per plane,
      // so a sample from the wrong place or plane cannot match by chance.
      for (int i = 0; i < c.srcW * c.srcH; ++i) src->m_floatPlane[p][i] = static_cast<float>(p * 1000 + i);
    }
    src->m_frameIndex = 2;
    down.convert(*dst, *src);
    EXPECT_EQ(dst->m_frameIndex, 2);
    for (int p = 0; p < 3; ++p) {
      for (int y = 0; y < c.dstH; ++y) {
        for (int x = 0; x < c.dstW; ++x) {
          // For 8x6 to 4x3, destination (1, 1) in plane 0 must hold 2 * 8 + 2 = 18, the source
          // sample at column 2 of row 2.
          EXPECT_EQ(dst->m_floatPlane[p][y * c.dstW + x], p * 1000 + (y * c.ystep) * c.srcW + x * c.xstep);
        }
      }
    }
  }
  // Empty chroma planes (4:0:0) on either side are skipped, not divided by.
  auto mono = frame(8, 6, true, CS_YUV, SR_FULL, 16, CF_400);
  auto small = frame(4, 3, true, CS_YUV, SR_FULL, 16, CF_400);
  // Column 2 of the first luma row, which a step of 2 brings to destination column 1.
  mono->m_floatData[2] = 7.0f;
  down.convert(*small, *mono);
  EXPECT_EQ(small->m_floatData[1], 7.0f);
  // Here the destination has chroma planes but the source has none, so luma is converted and
  // chroma keeps its cleared zeros.
  auto small444 = frame(4, 3, true, CS_YUV, SR_FULL, 16, CF_444);
  down.convert(*small444, *mono);
  EXPECT_EQ(small444->m_floatPlane[0][1], 7.0f);
  EXPECT_EQ(small444->m_floatPlane[1][1], 0.0f);
}

// The display sampling: the whole source in 960 x 540, ConvertDown's samples where the
// steps are whole, bars of 0 around a picture of another aspect ratio.
TEST(ConvertFit, WholeSourceInTheDestination) {
  const ConvertFit fit;
  // The sizes cover whole steps (1920 / 960 = 2 and 3840 / 960 = 4), a fractional reduction, an
  // enlargement, and a 10:1 picture that cannot fill the destination without bars.
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}, std::pair{1280, 720},
                             std::pair{640, 360}, std::pair{4000, 400}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    auto src = frame(w, h, true, CS_RGB, SR_FULL, 16);
    auto dst = frame(960, 540, true, CS_RGB, SR_FULL, 16);
    for (int p = 0; p < 3; ++p) {
      for (std::int64_t i = 0; i < static_cast<std::int64_t>(w) * h; ++i) {
        src->m_floatPlane[p][i] = static_cast<float>(p + 3 * i + 1);  // never 0: a bar shows
      }
    }
    // Filled with -1, which is neither a picture value nor the 0 of a bar, so a sample the
    // converter skips is noticed.
    for (int p = 0; p < 3; ++p) std::fill_n(dst->m_floatPlane[p], 960 * 540, -1.0f);
    fit.convert(*dst, *src);
    const DisplayFit where = fitPicture(w, h, 960, 540);
    if (where.wholeSteps()) {
      auto down = frame(960, 540, true, CS_RGB, SR_FULL, 16);
      ConvertDown().convert(*down, *src);
      // One comparison covers all three planes, relying on their lying one after another in
      // m_floatData.
      EXPECT_EQ(std::memcmp(down->m_floatData, dst->m_floatData, sizeof(float) * 960 * 540 * 3), 0);
    }
    int wrong = 0;
    for (int p = 0; p < 3 && wrong < 5; ++p) {
      for (int y = 0; y < 540; ++y) {
        for (int x = 0; x < 960; ++x) {
          // The source position is looked up only inside the picture; in the bars the expected
          // value is 0. The row offset is computed in 64 bits.
          const float expected = where.inside(x, y) ? src->m_floatPlane[p][where.sourceColumn(x) +
                                                                          static_cast<std::int64_t>(where.sourceRow(y)) * w]
                                                    : 0.0f;
          if (dst->m_floatPlane[p][x + 960 * y] != expected && ++wrong <= 5) {
            ADD_FAILURE() << "plane " << p << " (" << x << ", " << y << ")";
          }
        }
      }
    }
  }
}

TEST(SampleConverters, FramesThatDoNotFitAreLeftUnwritten) {
  // Integer source whose planes differ from the destination's: nothing is written.
  auto src = frame(4, 2, false, CS_YUV, SR_FULL, 10, CF_420);
  auto dst = frame(4, 2, true, CS_YUV, SR_FULL, 10, CF_444);
  // Full-scale codes, so that even a partial write would leave something other than 0 in the
  // destination.
  for (std::int64_t i = 0; i < src->m_sampleTotal; ++i) src->m_ui16Data[i] = 1023;
  ConvFixedToFloat().convert(*dst, *src);
  for (std::int64_t i = 0; i < dst->m_sampleTotal; ++i) EXPECT_EQ(dst->m_floatData[i], 0.0f);
  auto codes = frame(4, 2, false, CS_YUV, SR_FULL, 10, CF_420);
  ConvFloatToFixed().convert(*codes, *dst);
  for (std::int64_t i = 0; i < codes->m_planeSamples[0]; ++i) EXPECT_EQ(codes->m_ui16Data[i], 0);
  // Wrong storage kinds.
  auto floats = frame(4, 2, true, CS_YUV, SR_FULL, 10, CF_420);
  ConvFixedToFloat().convert(*floats, *floats);
  ConvertBitDepth().convert(*codes, *floats);
  EXPECT_EQ(codes->m_ui16Data[0], 0);

  // ConvertNull is Frame::copyFrom: the sizes warning on every call.
  auto a = frame(2, 2, true, CS_RGB, SR_FULL, 16);
  auto b = frame(3, 2, true, CS_RGB, SR_FULL, 16);
  // A non-zero first sample in the source makes an unwanted copy visible in the destination's
  // first sample.
  b->m_floatData[0] = 1.0f;
  // The second call shows that the warning is not limited to the first occurrence.
  for (int call = 0; call < 2; ++call) {
    testing::internal::CaptureStderr();
    ConvertNull().convert(*a, *b);
    // The numbers are total samples over three planes, 2 * 2 * 3 = 12 and 3 * 2 * 3 = 18. The
    // match is exact, including the space before the line break.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: trying to copy frames of different sizes (12 18). \n");
  }
  EXPECT_EQ(a->m_floatData[0], 0.0f);
  EXPECT_EQ(a->m_holdsFrame, 0);
}

TEST(ConverterFactory, FirstMatchingRuleDecides) {
  // Sets the sample kind, the chroma format, the size of plane 0 and the total; everything else
  // keeps its default.
  auto descriptor = [](bool isFloat, int w, int h) {
    FrameDescriptor d;
    d.m_floatSamples = isFloat;
    d.m_chromaFormat = CF_444;
    d.m_width[0] = w;
    d.m_height[0] = h;
    d.m_totalSamples = 3LL * w * h;
    return d;
  };
  const struct {
    const char* what;
    FrameDescriptor source, destination;
    // The size rule comes before the sample-kind rules: a 1920x1080 integer source for a 960x540
    // float destination yields ConvertDown, not ConvFixedToFloat. A smaller float source falls
    // through to ConvertNull.
    const char* expected;
  } cases[] = {
      {"float 1920x1080 to 960x540", descriptor(true, 1920, 1080), descriptor(true, 960, 540), "ConvertDown"},
      {"float 640x480 to 960x540", descriptor(true, 640, 480), descriptor(true, 960, 540), "ConvertNull"},
      {"float, same size", descriptor(true, 960, 540), descriptor(true, 960, 540), "ConvertNull"},
      {"integer to float", descriptor(false, 960, 540), descriptor(true, 960, 540), "ConvFixedToFloat"},
      {"integer to integer", descriptor(false, 960, 540), descriptor(false, 960, 540), "ConvertBitDepth"},
      {"float to integer", descriptor(true, 960, 540), descriptor(false, 960, 540), "ConvFloatToFixed"},
      {"larger integer to float", descriptor(false, 1920, 1080), descriptor(true, 960, 540), "ConvertDown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The factory returns a raw pointer, and the caller takes ownership of it.
    std::unique_ptr<Convert> conv(createConverter(c.source, c.destination));
    const Convert* p = conv.get();
    // A null result also ends up as "other", since dynamic_cast of a null pointer gives null, so
    // it fails the comparison without a crash.
    const std::string kind = dynamic_cast<const ConvertDown*>(p)        ? "ConvertDown"
                             : dynamic_cast<const ConvertNull*>(p)      ? "ConvertNull"
                             : dynamic_cast<const ConvFixedToFloat*>(p) ? "ConvFixedToFloat"
                             : dynamic_cast<const ConvertBitDepth*>(p)  ? "ConvertBitDepth"
                             : dynamic_cast<const ConvFloatToFixed*>(p) ? "ConvFloatToFixed"
                                                                        : "other";
    EXPECT_EQ(kind, c.expected);
  }
}

// Every stage splits its loops over the thread team; the samples must not depend on the
// split. A chain through all of them runs once on one thread and once on four.
TEST(ConversionStages, FourThreadsGiveTheOneThreadBitsExactly) {
  // 130 rows do not divide evenly among four threads, and neither do the 65 rows of the half-size
  // frames, so the team cannot get equal shares of rows.
  constexpr int kW = 256, kH = 130;
  // Owns a separate frame for the result of each stage, so two instances can be compared stage by
  // stage and the first difference points to the stage that caused it.
  struct Chain {
    std::unique_ptr<Frame> codes = frame(kW, kH, false, CS_RGB, SR_FULL, 16);
    std::unique_ptr<Frame> coded = frame(kW, kH, true, CS_RGB, SR_FULL, 16);
    std::unique_ptr<Frame> linear = frame(kW, kH, true, CS_RGB, SR_FULL, 16);
    std::unique_ptr<Frame> xyz = frame(kW, kH, true, CS_XYZ, SR_FULL, 16);
    std::unique_ptr<Frame> upvp = frame(kW, kH, true, CS_YUPVP, SR_FULL, 16);
    std::unique_ptr<Frame> working = frame(kW, kH, true, CS_RGB, SR_FULL, 16);
    std::unique_ptr<Frame> display = frame(kW / 2, kH / 2, true, CS_RGB, SR_FULL, 16);
    std::unique_ptr<Frame> displayCoded = frame(kW / 2, kH / 2, true, CS_RGB, SR_FULL, 16);
    std::unique_ptr<Frame> display8 = frame(kW / 2, kH / 2, false, CS_RGB, SR_FULL, 8);
    std::unique_ptr<Frame> codes10 = frame(kW, kH, false, CS_RGB, SR_FULL, 10);
    std::unique_ptr<Frame> hybrid = frame(kW, kH, true, CS_RGB, SR_FULL, 16);

    void run() {
      for (std::int64_t i = 0; i < codes->m_sampleTotal; ++i) {
        // A multiplicative hash spreads the codes over the 16-bit range while staying the same on
        // every run: index 0 gives 0 and index 1 gives 28403. Both chains must start from
        // identical input.
        codes->m_ui16Data[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 7);
      }
      codes->m_frameIndex = 1;
      std::unique_ptr<TransferFunction> pq(createTransferFunction(TF_PQ, true, 10000.0f, 1.0f, 0.0f, 10000.0f));
      std::unique_ptr<TransferFunction> norm(createTransferFunction(TF_NORMALIZE, true, 1000.0f, 1.0f, 0.0f, 0.0f));
      std::unique_ptr<TransferFunction> pqUnit(createTransferFunction(TF_PQ, false, 1.0f, 1.0f, 0.0f, 10000.0f));
      std::unique_ptr<TransferFunction> hg(createTransferFunction(TF_HG, false, 1.0f, 1.2f, 0.0f, 0.0f));
      // The order matters from here on, as each call reads a frame filled by an earlier one. The
      // linear frame feeds two branches, one through XYZ and one through the reduced display
      // frame.
      ConvFixedToFloat().convert(*coded, *codes);
      pq->toLinear(*linear, *coded);
      ColorTransformGeneric(CS_RGB, CP_2020, CS_XYZ, CP_2020).transform(*xyz, *linear);
      ColorTransformXYZ2YUpVp().transform(*upvp, *xyz);
      // Together with the first transform this changes primaries from 2020 to 709 by way of XYZ.
      ColorTransformGeneric(CS_XYZ, CP_2020, CS_RGB, CP_709).transform(*working, *xyz);
      ConvertDown().convert(*display, *linear);
      norm->fromLinear(*displayCoded, *display);
      // Source and destination are the same frame, so this stage also has to give stable results
      // in place.
      pqUnit->fromLinear(*displayCoded, *displayCoded);
      ConvFloatToFixed().convert(*display8, *displayCoded);
      ConvertBitDepth().convert(*codes10, *codes);
      // Only component 1 is written. The other two planes keep the zeros from construction, so the
      // whole frame can still be compared.
      hg->fromLinearComponent(*hybrid, *coded, 1);
    }
    // Returns borrowed pointers, valid while the Chain lives. The input codes are left out because
    // no stage changes them. The position in this list is the number a failure trace prints, from
    // 0 for coded to 9 for hybrid.
    std::vector<const Frame*> frames() const {
      return {coded.get(),   linear.get(),       xyz.get(),      upvp.get(),    working.get(),
              display.get(), displayCoded.get(), display8.get(), codes10.get(), hybrid.get()};
    }
  };

  // The thread count outlives this test, so the previous value is put back after both runs and
  // before the comparisons.
  const int saved = threadCount();
  Chain one, four;
  setThreadCount(1);
  one.run();
  setThreadCount(4);
  four.run();
  setThreadCount(saved);

  const auto a = one.frames();
  const auto b = four.frames();
  for (std::size_t f = 0; f < a.size(); ++f) {
    SCOPED_TRACE(f);
    // The sample size follows from whichever storage pointer is set: float, then 8-bit, then
    // 16-bit. The pointers below are chosen in the same order and must stay in step with it.
    const std::size_t bytes = static_cast<std::size_t>(a[f]->m_sampleTotal) * (a[f]->m_floatData ? sizeof(float)
                                                                               : a[f]->m_data    ? 1
                                                                                              : sizeof(std::uint16_t));
    const void* pa = a[f]->m_floatData ? static_cast<const void*>(a[f]->m_floatData)
                     : a[f]->m_data    ? static_cast<const void*>(a[f]->m_data)
                                       : static_cast<const void*>(a[f]->m_ui16Data);
    const void* pb = b[f]->m_floatData ? static_cast<const void*>(b[f]->m_floatData)
                     : b[f]->m_data    ? static_cast<const void*>(b[f]->m_data)
                                       : static_cast<const void*>(b[f]->m_ui16Data);
    // Bytes are compared instead of floats, so equal NaN patterns count as equal and a zero of the
    // other sign counts as a difference.
    EXPECT_EQ(std::memcmp(pa, pb, bytes), 0);
  }
  // The chain produced real work, not a frame of zeros.
  EXPECT_NE(one.display8->m_dataPlane[1][kW / 2 + 3], 0);
  // NaN needs its own test because comparing it with 0 is false.
  EXPECT_TRUE(std::isnan(one.upvp->m_floatPlane[1][0]) || one.upvp->m_floatPlane[1][0] > 0.0f);
}
