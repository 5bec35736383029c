/*
 * Checks the transfer functions at three levels: the scalar formulas in both directions, the frame
 * and component loops built on them, and the factory that picks a class by kind. Scalar results
 * are held against closed-form values, end points and round trips. The frame tests then use those
 * scalars as their reference, and pre-filled marker values reveal samples that were written or
 * left alone. Expected failures, such as NaN results, mismatched frames and unsupported kinds, are
 * pinned as firmly as ordinary values.
 */
#include "convert/transfer_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/fatal_error.h"

using namespace korvane;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// At linear 0 the PQ fraction reduces to its first constant, leaving 0.8359375 raised to 78.84375,
// about 7.31e-7. Black therefore does not code as exactly 0.
const float kPqBlack = static_cast<float>(std::pow(0.8359375, 78.84375));  // PQ code of linear 0

// Relative tolerance for values computed in another order than the stage's; exact
// expectations use EXPECT_EQ.
void expectClose(float actual, double expected, double relative = 1e-6) {
  // NaN and infinity need their own branches, because a difference involving them is NaN or
  // infinite and EXPECT_NEAR could not succeed.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else if (std::isinf(expected)) {
    EXPECT_EQ(actual, expected);
  } else {
    // The tolerance grows with the expected value: 1000 at 1e-5 allows 0.01. The added 1e-12 keeps
    // it above zero when 0 is expected.
    EXPECT_NEAR(actual, expected, std::fabs(expected) * relative + 1e-12) << "expected " << expected;
  }
}

// One float plane (4:0:0) holding `values`.
std::unique_ptr<Frame> floatFrame(const std::vector<float>& values) {
  // One row as wide as the list and no chroma, so sample i of the frame is values[i].
  auto f = std::make_unique<Frame>(static_cast<int>(values.size()), 1, true, CS_RGB, CP_709, CF_400, SR_STANDARD, 16,
                                   TF_NULL, 1.0f);
  for (std::size_t i = 0; i < values.size(); ++i) f->m_floatData[i] = values[i];
  return f;
}

// The samples are cleared, so tests can take 0 as the mark of a sample that was not written.
std::unique_ptr<Frame> frame444(int w, int h, bool isFloat, int depth) {
  auto f = std::make_unique<Frame>(w, h, isFloat, CS_RGB, CP_709, CF_444, SR_STANDARD, depth, TF_NULL, 1.0f);
  f->clearSamples();
  return f;
}

// Takes ownership of the object the factory returns. The defaults let a test name just the
// arguments its kind depends on.
std::unique_ptr<TransferFunction> make(TransferKind kind, bool useScale, float scale, float gamma = 1.0f,
                                       float minBrightness = 0.0f, float maxBrightness = 10000.0f) {
  return std::unique_ptr<TransferFunction>(
      createTransferFunction(kind, useScale, scale, gamma, minBrightness, maxBrightness));
}

struct ValueCase {
  const char* what;
  float input;
  double expected;
};

}  // namespace

// With a scale of 10000 the input is in nits and is limited to the range 0 to 10000 before coding.
// 100 nits is 0.01 of the peak and codes to about 0.508; NaN lands on the peak, not on black.
TEST(TransferFunctionPQ, CodesLinearLightWithScale) {
  const TransferFunctionPQ pq(10000.0f);
  const ValueCase cases[] = {
      {"peak", 10000.0f, 1.0},          {"above peak", 25000.0f, 1.0},    {"infinity", INFINITY, 1.0},
      {"NaN codes as peak", kNaN, 1.0}, {"zero", 0.0f, kPqBlack},         {"negative", -3.0f, kPqBlack},
      {"100 nits", 100.0f, 0.508078},   {"1000 nits", 1000.0f, 0.751827},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectClose(pq.fromLinearValue(c.input), c.expected, 1e-5);
  }
  EXPECT_EQ(pq.fromLinearValue(10000.0f), 1.0f);
  EXPECT_EQ(pq.fromLinearValue(0.0f), kPqBlack);
  // Checks the constant itself against a written figure, since the comparisons above would also
  // hold if test and class shared a wrong value.
  EXPECT_NEAR(kPqBlack, 7.31e-7, 0.01e-7);
}

// A scale of 1 switches off the limits as well as the scaling, so inputs outside 0 to 1 reach the
// bare formula.
TEST(TransferFunctionPQ, UnitScaleNeitherClampsNorScales) {
  const TransferFunctionPQ pq(1.0f);
  EXPECT_GT(pq.fromLinearValue(2.0f), 1.0f);
  // A negative base raised to a fractional power is NaN.
  EXPECT_TRUE(std::isnan(pq.fromLinearValue(-0.5f)));
  EXPECT_EQ(pq.fromLinearValue(1.0f), 1.0f);

  // The denominator of the inverse reaches zero at a code of about 1.99. At 1.5 the result has
  // already climbed to about 314; at 2.5 the denominator is negative, and the power of a negative
  // ratio is NaN.
  const ValueCase toLinear[] = {
      {"black", 0.0f, 0.0},
      {"peak", 1.0f, 1.0},
      {"above peak", 1.5f, 314.0},
      {"past the pole", 2.5f, std::numeric_limits<double>::quiet_NaN()},
  };
  for (const auto& c : toLinear) {
    SCOPED_TRACE(c.what);
    // The looser limit at 1.5 allows for a reference written with three digits on a very steep
    // part of the curve.
    expectClose(pq.toLinearValue(c.input), c.expected, c.input == 1.5f ? 5e-3 : 1e-6);
  }
  // Inverse pair: the round trip lands within float rounding.
  for (float l : {1e-4f, 0.01f, 0.2f, 0.9f}) expectClose(pq.toLinearValue(pq.fromLinearValue(l)), l, 2e-5);
}

TEST(TransferFunctionPQ, ScaledLinearIsRoundedBeforeScaling) {
  const TransferFunctionPQ pq(10000.0f);
  EXPECT_EQ(pq.toLinearValue(1.0f), 10000.0f);
  EXPECT_EQ(pq.toLinearValue(0.0f), 0.0f);
  const TransferFunctionPQ unit(1.0f);
  for (float v : {0.1f, 0.5f, 0.75f}) {
    // The unit result is already a float when it is widened and multiplied. Scaling the unrounded
    // double instead could differ in the last bit, which EXPECT_EQ would catch.
    EXPECT_EQ(pq.toLinearValue(v), static_cast<float>(static_cast<double>(unit.toLinearValue(v)) * 10000.0));
  }
}

TEST(TransferFunctionHG, KneeAndGammaValues) {
  // k is the square root of r, a is k / 2 and c is k - a * ln(r). With these the square-root and
  // logarithmic parts meet at r in value and in slope.
  const double r = 0.139401137752;
  const double k = 0.3733646177023206, a = 0.1866823088511603, c = 0.7412033679198796;
  const TransferFunctionHG hg1(1.0f);
  EXPECT_DOUBLE_EQ(hg1.m_kneeValue, k);
  EXPECT_DOUBLE_EQ(hg1.m_slope, a);
  EXPECT_DOUBLE_EQ(hg1.m_offset, c);
  EXPECT_NEAR(a * std::log(r) + c, k, 1e-15);  // continuous at the knee

  // The knee itself is expected to follow the square root exactly; the next line checks that this
  // equals k.
  EXPECT_EQ(hg1.fromLinearValue(static_cast<float>(r)), static_cast<float>(std::sqrt(static_cast<float>(r))));
  expectClose(hg1.fromLinearValue(static_cast<float>(r)), k);
  EXPECT_EQ(hg1.fromLinearValue(0.0f), 0.0f);
  expectClose(hg1.fromLinearValue(0.5f), a * std::log(0.5) + c);
  // 0.25 lies below the coded knee of about 0.373, so it is simply squared. 0.5 lies above it and
  // takes the exponential: exp((0.5 - 0.7412) / 0.18668) is about 0.2747.
  EXPECT_EQ(hg1.toLinearValue(0.25f), 0.0625f);
  expectClose(hg1.toLinearValue(0.5f), std::exp((0.5 - c) / a));
  expectClose(hg1.toLinearValue(0.5f), 0.2747, 1e-3);

  const TransferFunctionHG hg12(1.2f);
  // The system gamma is applied on top of the square, so the exponents multiply: 0.25 to the power
  // 2.4 is about 0.0359.
  expectClose(hg12.toLinearValue(0.25f), std::pow(0.25, 2.0 * static_cast<double>(1.2f)));
  // The system gamma plays no part in the linear-to-coded direction.
  EXPECT_EQ(hg12.fromLinearValue(0.7f), hg1.fromLinearValue(0.7f));
}

// With limits 0 and 10000 the only departure from PQ is the offset that moves black from about
// 7.31e-7 to code 0.
TEST(TransferFunctionAPQ, FullRangeIsPqWithBlackOffset) {
  const TransferFunctionAPQ apq(1.0f, 0.0f, 10000.0f);
  EXPECT_EQ(apq.m_minCoded, static_cast<double>(kPqBlack));
  EXPECT_EQ(apq.m_maxCoded, 1.0);
  EXPECT_EQ(apq.m_minLinearCoded, 0.0);
  EXPECT_EQ(apq.m_maxLinearCoded, 1.0);

  const TransferFunctionPQ pq(1.0f);
  for (float v : {0.0f, 0.25f, 0.5f, 1.0f}) {
    // Maps 0 to 1 onto kPqBlack to 1, the range plain PQ uses: 0 becomes kPqBlack, 0.5 becomes
    // about 0.5 + 3.7e-7 and 1 stays 1.
    const float shifted = static_cast<float>(v * (1.0 - kPqBlack) + kPqBlack);
    expectClose(apq.toLinearValue(v), pq.toLinearValue(shifted), 1e-5);
  }
  EXPECT_EQ(apq.toLinearValue(1.0f), 1.0f);
  EXPECT_EQ(apq.fromLinearValue(0.0f), 0.0f);
  EXPECT_EQ(apq.fromLinearValue(1.0f), 1.0f);
}

// The limits 0.05 and 1000 are spread over the codes 0 to 1. Code 0 gives linear 0, not 0.05, and
// code 1 gives the scale.
TEST(TransferFunctionAPQ, StretchesCodedRangeBetweenLimits) {
  const TransferFunctionAPQ apq(1000.0f, 0.05f, 1000.0f);
  EXPECT_EQ(apq.toLinearValue(0.0f), 0.0f);
  expectClose(apq.toLinearValue(1.0f), 1000.0, 1e-5);
  EXPECT_EQ(apq.fromLinearValue(0.0f), 0.0f);
  expectClose(apq.fromLinearValue(1000.0f), 1.0, 1e-5);
  for (float v : {0.1f, 0.5f, 0.9f}) expectClose(apq.fromLinearValue(apq.toLinearValue(v)), v, 1e-4);

  // Equal limits leave a range of zero width, so both directions are expected to end in NaN or
  // infinity.
  const TransferFunctionAPQ flat(1.0f, 100.0f, 100.0f);
  for (float v : {0.0f, 0.5f, 1.0f}) {
    const float l = flat.toLinearValue(v);
    const float e = flat.fromLinearValue(v);
    EXPECT_TRUE(std::isnan(l) || std::isinf(l)) << l;
    EXPECT_TRUE(std::isnan(e) || std::isinf(e)) << e;
  }
}

// The white level is what code 1 stands for: 0.5 gives 100 * 0.5^2.4, about 18.9, and 25 goes back
// as 0.25^(1 / 2.4), about 0.561. Negative codes become 0.
TEST(TransferFunctionPower, GammaLawWithWhiteLevel) {
  const TransferFunctionPower power(100.0f, 2.4f);
  const double gamma = static_cast<double>(2.4f);
  EXPECT_NEAR(power.m_gain, 100.0, 1e-12);
  EXPECT_EQ(power.m_blackOffset, 0.0);
  EXPECT_EQ(power.toLinearValue(1.0f), 100.0f);
  expectClose(power.toLinearValue(0.5f), 100.0 * std::pow(0.5, gamma));
  EXPECT_EQ(power.toLinearValue(-0.25f), 0.0f);
  EXPECT_EQ(power.fromLinearValue(100.0f), 1.0f);
  expectClose(power.fromLinearValue(25.0f), std::pow(0.25, 1.0 / gamma));
  EXPECT_TRUE(std::isnan(power.fromLinearValue(-1.0f)));  // no clamping on the way back
}

TEST(TransferFunctionNormalize, ScalesAndClampsIntoUnitRange) {
  const TransferFunctionNormalize norm(10000.0f);
  EXPECT_EQ(norm.fromLinearValue(5000.0f), 0.5f);
  EXPECT_EQ(norm.fromLinearValue(-3.0f), 0.0f);
  EXPECT_EQ(norm.fromLinearValue(20000.0f), 1.0f);
  // NaN passes through the clamp here, whereas scaled PQ turns it into the peak code.
  EXPECT_TRUE(std::isnan(norm.fromLinearValue(kNaN)));
  EXPECT_EQ(norm.toLinearValue(0.5f), 5000.0f);
  EXPECT_EQ(norm.toLinearValue(3.0f), 30000.0f);  // no clamp on the way in
}

TEST(TransferFunctionPH, EndPointsAndInverse) {
  const TransferFunctionPH ph;
  EXPECT_EQ(ph.toLinearValue(0.0f), 0.0f);
  EXPECT_EQ(ph.toLinearValue(1.0f), 1.0f);
  EXPECT_EQ(ph.fromLinearValue(0.0f), 0.0f);
  expectClose(ph.fromLinearValue(1.0f), 1.0);
  // The constants come from a base of 25: its power 0.5 is 5, and 25 - 1 is 24. So 0.5 gives (4 /
  // 24)^2.4, about 0.0136.
  expectClose(ph.toLinearValue(0.5f), std::pow((5.0 - 1.0) / 24.0, 2.4));
  for (float l : {0.001f, 0.1f, 0.6f}) expectClose(ph.toLinearValue(ph.fromLinearValue(l)), l, 1e-5);
}

// The frame loops run the scalar formulas on every sample of every plane and carry the
// frame number; the component operations touch one plane only.
TEST(TransferFunctionFrames, FrameLoopsRunTheScalarFormulas) {
  // The last two values lie outside 0 to 1, where a formula may yield NaN; the comparisons below
  // therefore accept NaN on both sides.
  const std::vector<float> coded = {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f, 1.2f, -0.1f};
  std::unique_ptr<TransferFunction> all[] = {
      make(TF_PQ, true, 10000.0f),         make(TF_PH, false, 1.0f),
      make(TF_HG, false, 1.0f, 1.2f),      make(TF_APQ, true, 4000.0f, 1.0f, 0.01f, 4000.0f),
      make(TF_POWER, false, 100.0f, 2.4f), make(TF_NORMALIZE, false, 100.0f),
      make(TF_NULL, false, 1.0f),
  };
  for (const auto& tf : all) {
    auto src = floatFrame(coded);
    // Filled with -7 so that a sample the loop skips keeps a value that gives it away.
    auto lin = floatFrame(std::vector<float>(coded.size(), -7.0f));
    auto back = floatFrame(std::vector<float>(coded.size(), -7.0f));
    src->m_frameIndex = 42;
    // The destination comes first. The second call reads what the first wrote, so the frame number
    // must pass from src through lin to back.
    tf->toLinear(*lin, *src);
    tf->fromLinear(*back, *lin);
    EXPECT_EQ(lin->m_frameIndex, 42);
    EXPECT_EQ(lin->m_holdsFrame, 1);
    EXPECT_EQ(back->m_frameIndex, 42);
    for (std::size_t i = 0; i < coded.size(); ++i) {
      const float l = tf->toLinearValue(coded[i]);
      // Coded from l, not from coded[i], because the frame loop also works on the linear result.
      const float b = tf->fromLinearValue(l);
      EXPECT_TRUE(lin->m_floatData[i] == l || (std::isnan(l) && std::isnan(lin->m_floatData[i])));
      EXPECT_TRUE(back->m_floatData[i] == b || (std::isnan(b) && std::isnan(back->m_floatData[i])));
    }
  }

  // Component operation on plane 1 of a 4:4:4 frame: planes 0 and 2 keep their values.
  const TransferFunctionNormalize norm(10.0f);
  auto src = frame444(2, 2, true, 16);
  auto dst = frame444(2, 2, true, 16);
  for (int i = 0; i < 12; ++i) src->m_floatData[i] = static_cast<float>(i);
  for (int i = 0; i < 12; ++i) dst->m_floatData[i] = -1.0f;
  norm.toLinearComponent(*dst, *src, 1);
  // A 2x2 frame has 4 samples per plane, so plane 1 covers indices 4 to 7: sample 5 becomes 50,
  // and those around it keep -1.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dst->m_floatData[i], (i >= 4 && i < 8) ? i * 10.0f : -1.0f) << i;
  norm.fromLinearComponent(*dst, *src, 3);  // no such plane: nothing
  EXPECT_EQ(dst->m_floatData[0], -1.0f);
}

TEST(TransferFunctionFrames, MismatchedFramesAreLeftUnwritten) {
  const TransferFunctionPQ pq(10000.0f);
  auto src = floatFrame({0.5f, 0.5f, 0.5f});
  // Two samples against three: the whole call must be dropped, not cut down to the shorter length.
  auto smaller = floatFrame({9.0f, 9.0f});
  pq.toLinear(*smaller, *src);
  EXPECT_EQ(smaller->m_floatData[0], 9.0f);
  EXPECT_EQ(smaller->m_floatData[1], 9.0f);

  // A float source and an integer destination, either way round.
  auto ints = frame444(1, 1, false, 10);
  ints->m_ui16Data[0] = 77;
  auto floats = frame444(1, 1, true, 10);
  floats->m_floatData[0] = 3.0f;
  pq.fromLinear(*ints, *floats);
  EXPECT_EQ(ints->m_ui16Data[0], 77);
  pq.toLinear(*floats, *ints);
  EXPECT_EQ(floats->m_floatData[0], 3.0f);

  // Plane counts differ although the totals agree (4:4:4 against a 4:2:0 frame with
  // twice the luma): the copy stage's component copy must not run past the plane.
  Frame wide(4, 4, true, CS_RGB, CP_709, CF_420, SR_STANDARD, 16, TF_NULL, 1.0f);    // 16 + 4 + 4
  // Both frames total 24 samples, so comparing totals is not enough. Plane 2 of the 4:2:0 frame
  // starts at 20 and holds 4; copying the 8 samples of the other frame would end 4 past the
  // buffer.
  Frame square(2, 4, true, CS_RGB, CP_709, CF_444, SR_STANDARD, 16, TF_NULL, 1.0f);  // 8 + 8 + 8
  ASSERT_EQ(wide.m_sampleTotal, square.m_sampleTotal);
  wide.clearSamples();
  for (int i = 0; i < 24; ++i) square.m_floatData[i] = 5.0f;
  const TransferFunctionNull copy;
  copy.toLinearComponent(wide, square, 2);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(wide.m_floatData[i], 0.0f) << i;
}

// For integer samples no curve is computed; the classes differ in whether they copy, refuse or
// warn.
TEST(TransferFunctionFrames, IntegerFramesFollowEachClassRule) {
  auto src = frame444(2, 1, false, 10);
  // Two samples per plane: 100 and 101, then 102 and 103, then 104 and 105.
  for (int i = 0; i < 6; ++i) src->m_ui16Data[i] = static_cast<std::uint16_t>(100 + i);
  src->m_frameIndex = 5;

  // PH never copies integer samples.
  {
    auto dst = frame444(2, 1, false, 10);
    TransferFunctionPH().toLinear(*dst, *src);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dst->m_ui16Data[i], 0);
  }
  // PQ, HG, APQ and Power copy frames of equal total and depth, and only those.
  std::unique_ptr<TransferFunction> copying[] = {make(TF_PQ, true, 10000.0f), make(TF_HG, false, 1.0f, 1.0f),
                                                 make(TF_APQ, false, 1.0f), make(TF_POWER, false, 100.0f, 2.4f)};
  for (const auto& tf : copying) {
    auto dst = frame444(2, 1, false, 10);
    tf->fromLinear(*dst, *src);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dst->m_ui16Data[i], 100 + i);
    // Same size but 12 bits against 10: the copy is refused and the cleared samples stay 0.
    auto deeper = frame444(2, 1, false, 12);
    tf->toLinear(*deeper, *src);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(deeper->m_ui16Data[i], 0);
    auto plane = frame444(2, 1, false, 10);
    tf->toLinearComponent(*plane, *src, 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(plane->m_ui16Data[i], i >= 4 ? 100 + i : 0);
  }
  // Normalize copies the samples quietly.
  {
    auto dst = frame444(2, 1, false, 10);
    // Standard error is captured to prove that nothing is printed, in contrast to the copy stage
    // below.
    testing::internal::CaptureStderr();
    TransferFunctionNormalize(100.0f).fromLinear(*dst, *src);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dst->m_ui16Data[i], 100 + i);
    EXPECT_EQ(dst->m_frameIndex, 5);
  }
  // The copy stage is Frame::copyFrom, warnings included.
  {
    auto deeper = frame444(2, 1, false, 12);
    testing::internal::CaptureStderr();
    TransferFunctionNull().toLinear(*deeper, *src);
    // The destination's depth is printed first, then the source's.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: trying to copy frames of different bitdepth (12 10). \n");
    auto same = frame444(2, 1, false, 10);
    TransferFunctionNull().fromLinear(*same, *src);
    EXPECT_EQ(same->m_ui16Data[5], 105);
  }
}

// PQ and APQ fall back to a scale of 1 when useScale is false. Power and Normalize take the scale
// argument even then, as white level and as divisor.
TEST(TransferFunctionFactory, BuildsEachKindWithItsArguments) {
  auto pqScaled = make(TF_PQ, true, 4000.0f);
  auto pqUnit = make(TF_PQ, false, 4000.0f);
  // A cast to a reference throws if the factory built another class, so a wrong type fails the
  // test before any field is read.
  EXPECT_EQ(dynamic_cast<TransferFunctionPQ&>(*pqScaled).m_scale, 4000.0);
  EXPECT_EQ(dynamic_cast<TransferFunctionPQ&>(*pqUnit).m_scale, 1.0);
  auto apqUnit = make(TF_APQ, false, 4000.0f, 1.0f, 0.5f, 2000.0f);
  EXPECT_EQ(dynamic_cast<TransferFunctionAPQ&>(*apqUnit).m_scale, 1.0);
  // The limit is stored as a fraction of 10000: 2000 becomes 0.2.
  EXPECT_EQ(dynamic_cast<TransferFunctionAPQ&>(*apqUnit).m_maxLinear, static_cast<double>(2000.0f) / 10000.0);
  auto power = make(TF_POWER, false, 300.0f, 2.2f);
  EXPECT_EQ(dynamic_cast<TransferFunctionPower&>(*power).m_whiteLevel, 300.0);
  EXPECT_EQ(dynamic_cast<TransferFunctionPower&>(*power).m_gamma, static_cast<double>(2.2f));
  auto hg = make(TF_HG, true, 300.0f, 1.2f);
  EXPECT_EQ(dynamic_cast<TransferFunctionHG&>(*hg).m_gamma, static_cast<double>(1.2f));
  auto norm = make(TF_NORMALIZE, false, 10000.0f);
  EXPECT_EQ(dynamic_cast<TransferFunctionNormalize&>(*norm).m_scale, 10000.0f);
  // The temporary object lives until the comparison ends, and the pointer is tested for null
  // without being kept.
  EXPECT_NE(dynamic_cast<TransferFunctionNull*>(make(TF_NULL, true, 1.0f).get()), nullptr);
  EXPECT_NE(dynamic_cast<TransferFunctionPH*>(make(TF_PH, true, 1.0f).get()), nullptr);
}

// An unsupported kind must print its number and throw FatalError with status 1, not return null.
TEST(TransferFunctionFactory, UnsupportedKindsEndTheRun) {
  for (int kind : {5, 7, 9, -1}) {
    testing::internal::CaptureStderr();
    try {
      make(kind, true, 1.0f);
      // Reached when nothing was thrown. The capture is closed after the handler, so it ends on
      // this path too.
      ADD_FAILURE() << "kind " << kind << " was accepted";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nUnsupported Transfer Function " + std::to_string(kind) + "\n");
  }
}
