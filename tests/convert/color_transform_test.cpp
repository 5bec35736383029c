/*
 * Tests the stages that take a frame from one colour space to another: matrix, u'v', plain copy
 * and the factory that picks among them. A test builds small zeroed frames, fills the source,
 * calls transform(destination, source) and reads the destination; since frames start at 0, the
 * tests for refused input take samples still at 0 as unwritten. The matrix stage is expected to
 * form its sums in one fixed order, so many results are compared exactly with the same sum formed
 * here. Selection is checked apart from arithmetic, through table(), entry(), clips() and the
 * address of matrix().
 */
#include "convert/color_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using namespace korvane;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Planes start at 0, and the tests for refused frames rely on it. The defaults give 4:4:4, where
// all three planes have w × h samples, so one index reaches the same pixel in each.
std::unique_ptr<Frame> frame(int w, int h, bool isFloat, ColorSpace cs, ColorPrimaries cp, ChromaFormat cf = CF_444,
                             int depth = 16) {
  auto f = std::make_unique<Frame>(w, h, isFloat, cs, cp, cf, SR_FULL, depth, TF_NULL, 1.0f);
  f->clearSamples();
  return f;
}

void setPixel(Frame& f, int i, float a, float b, float c) {
  f.m_floatPlane[0][i] = a;
  f.m_floatPlane[1][i] = b;
  f.m_floatPlane[2][i] = c;
}

// The weighted sum in the order the stage forms it.
float rowSum(const ColorMatrix& m, int j, float s0, float s1, float s2) {
  // Floating-point addition is not associative: the middle term comes first and the sum is rounded
  // to float once, at the end. Another order could differ in the last bit and fail the EXPECT_EQ
  // checks.
  return static_cast<float>((m[j][1] * s1 + m[j][0] * s0) + m[j][2] * s2);
}

void expectProductIsIdentity(const ColorMatrix& a, const ColorMatrix& b, double tolerance) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += a[i][k] * b[k][j];
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, tolerance) << "row " << i << " column " << j;
    }
  }
}

}  // namespace

TEST(ColorMatrices, OppositeMatricesAreMutualInverses) {
  const struct {
    const ColorMatrix& forward;
    const ColorMatrix& back;
    double tolerance;
  } pairs[] = {
      {kRgbToRgbMatrices[kBt709ToBt2020], kRgbToRgbMatrices[kBt2020ToBt709], 1e-9},
      {kRgbToRgbMatrices[kBt709ToP3D65], kRgbToRgbMatrices[kP3D65ToBt709], 1e-9},
      {kRgbToRgbMatrices[kP3D65ToBt2020], kRgbToRgbMatrices[kBt2020ToP3D65], 1e-9},
      {kRgbToRgbMatrices[kBt709ToP3D60], kRgbToRgbMatrices[kP3D60ToBt709], 1e-9},
      {kRgbToRgbMatrices[kP3D60ToBt2020], kRgbToRgbMatrices[kBt2020ToP3D60], 1e-9},
      {kRgbToXyzMatrices[0], kXyzToRgbMatrices[0], 2e-6},
      {kRgbToXyzMatrices[1], kXyzToRgbMatrices[1], 2e-6},
      {kRgbToXyzMatrices[2], kXyzToRgbMatrices[2], 2e-6},
  };
  for (const auto& p : pairs) {
    // Both orders are multiplied, because with rounded entries the errors of A × B and B × A are
    // not the same. The XYZ pairs hold six decimals, hence their wider tolerance.
    expectProductIsIdentity(p.forward, p.back, p.tolerance);
    expectProductIsIdentity(p.back, p.forward, p.tolerance);
  }
}

TEST(ColorTransformGeneric, RgbWhiteGivesD65InXyz) {
  for (ColorPrimaries primaries : {CP_709, CP_2020, CP_P3D65}) {
    SCOPED_TRACE(primaries);
    // The source primaries choose the matrix; the destination's BT.2020 has no influence on it.
    ColorTransformGeneric toXyz(CS_RGB, primaries, CS_XYZ, CP_2020);
    auto src = frame(2, 1, true, CS_RGB, primaries);
    auto dst = frame(2, 1, true, CS_XYZ, CP_2020);
    setPixel(*src, 0, 1.0f, 1.0f, 1.0f);
    setPixel(*src, 1, 0.3f, 17.5f, -0.02f);
    src->m_frameIndex = 9;
    toXyz.transform(*dst, *src);
    EXPECT_EQ(dst->m_frameIndex, 9);
    EXPECT_EQ(dst->m_holdsFrame, 1);
    EXPECT_NEAR(dst->m_floatPlane[0][0], 0.950456, 1e-6);
    EXPECT_NEAR(dst->m_floatPlane[1][0], 1.0, 1e-6);
    EXPECT_NEAR(dst->m_floatPlane[2][0], 1.089058, 2e-6);  // P3D65 rows sum to 1.089057
    // Out-of-range samples pass without clipping, rounded once from double.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(dst->m_floatPlane[j][1], rowSum(toXyz.matrix(), j, 0.3f, 17.5f, -0.02f));
  }
}

TEST(ColorTransformGeneric, XyzToRgbClipsIntoUnitRange) {
  ColorTransformGeneric fromXyz(CS_XYZ, CP_XYZ, CS_RGB, CP_709);
  ASSERT_TRUE(fromXyz.clips());
  // Column 1 of an RGB to XYZ matrix is the XYZ of pure green, RGB (0, 1, 0).
  const ColorMatrix& toXyz2020 = kRgbToXyzMatrices[1];
  auto src = frame(4, 1, true, CS_XYZ, CP_XYZ);
  // A saturated BT.2020 green lies outside BT.709: R and B fall below 0, G above 1.
  setPixel(*src, 0, static_cast<float>(toXyz2020[0][1]), static_cast<float>(toXyz2020[1][1]),
           static_cast<float>(toXyz2020[2][1]));
  // One NaN component reaches all three sums, as NaN times any weight is NaN, even a weight of 0.
  setPixel(*src, 1, kNaN, 0.5f, 0.5f);
  setPixel(*src, 2, 0.2f, 0.25f, 0.3f);
  setPixel(*src, 3, 0.950456f, 1.0f, 1.089058f);
  auto dst = frame(4, 1, true, CS_RGB, CP_709);
  fromXyz.transform(*dst, *src);
  EXPECT_EQ(dst->m_floatPlane[0][0], 0.0f);
  EXPECT_EQ(dst->m_floatPlane[1][0], 1.0f);
  EXPECT_EQ(dst->m_floatPlane[2][0], 0.0f);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(dst->m_floatPlane[j][1], 0.0f) << "NaN becomes 0";
  for (int j = 0; j < 3; ++j) EXPECT_EQ(dst->m_floatPlane[j][2], rowSum(fromXyz.matrix(), j, 0.2f, 0.25f, 0.3f));
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(dst->m_floatPlane[j][3], 1.0f, 2e-5);
}

TEST(ColorTransformGeneric, FramesThatDoNotFitAreLeftUnwritten) {
  ColorTransformGeneric toXyz(CS_RGB, CP_709, CS_XYZ, CP_709);
  // A refused frame keeps its zero samples but still takes over the source's frame index. The loop
  // tests m_floatData for null to tell which storage, float or 16-bit, it has to read.
  auto check = [&](Frame& dst, const Frame& src) {
    for (std::int64_t i = 0; i < dst.m_sampleTotal; ++i) {
      if (dst.m_floatData) {
        EXPECT_EQ(dst.m_floatData[i], 0.0f);
      } else {
        EXPECT_EQ(dst.m_ui16Data[i], 0);
      }
    }
    EXPECT_EQ(dst.m_frameIndex, src.m_frameIndex);
  };
  auto src420 = frame(4, 2, true, CS_RGB, CP_709, CF_420);
  auto src444 = frame(4, 2, true, CS_RGB, CP_709, CF_444);
  for (auto* s : {src420.get(), src444.get()}) {
    for (std::int64_t i = 0; i < s->m_sampleTotal; ++i) s->m_floatData[i] = 0.5f;
    s->m_frameIndex = 3;
  }
  auto dst444 = frame(4, 2, true, CS_XYZ, CP_709, CF_444);
  // A 4 x 2 frame in 4:2:0 has 8 luma samples but 2 in each chroma plane, too few to feed eight
  // sums.
  toXyz.transform(*dst444, *src420);
  check(*dst444, *src420);
  // Same luma size but 4:2:0 destination: its chroma planes are too small to take the sums.
  auto dst420 = frame(4, 2, true, CS_XYZ, CP_709, CF_420);
  toXyz.transform(*dst420, *src444);
  check(*dst420, *src444);
  // Floating point into integer, and integer frames of different depths.
  auto ints = frame(4, 2, false, CS_XYZ, CP_709, CF_444, 10);
  toXyz.transform(*ints, *src444);
  check(*ints, *src444);
  auto ints12 = frame(4, 2, false, CS_RGB, CP_709, CF_444, 12);
  for (int i = 0; i < 24; ++i) ints12->m_ui16Data[i] = 1000;
  // ints already carries index 3 from src444, and must now take the index of ints12.
  toXyz.transform(*ints, *ints12);
  check(*ints, *ints12);
}

TEST(ColorTransformGeneric, IntegerCodesRoundAndClipToDestinationCodes) {
  // clips() is false for this pair, as the selection table further down shows; codes are limited
  // all the same, because they must fit the destination's depth.
  ColorTransformGeneric toBt709(CS_RGB, CP_2020, CS_RGB, CP_709);
  const ColorMatrix& m = toBt709.matrix();
  auto src = frame(3, 1, false, CS_RGB, CP_2020, CF_444, 10);
  auto dst = frame(3, 1, false, CS_RGB, CP_709, CF_444, 10);
  const int codes[3][3] = {{0, 1023, 0}, {500, 400, 300}, {1023, 1023, 1023}};
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) src->m_ui16Plane[c][i] = static_cast<std::uint16_t>(codes[i][c]);
  }
  toBt709.transform(*dst, *src);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Adding 0.5 before the cast rounds to nearest, and clipping comes between the two, so the
      // cast sees no negative value. White sums to about 1023, reaches 1023.5 with the 0.5, and is
      // held at 1023.
      double v = (m[j][1] * codes[i][1] + m[j][0] * codes[i][0]) + m[j][2] * codes[i][2] + 0.5;
      v = std::fmin(std::fmax(v, 0.0), 1023.0);
      EXPECT_EQ(dst->m_ui16Plane[j][i], static_cast<int>(v)) << i << "," << j;
    }
  }
  EXPECT_EQ(dst->m_ui16Plane[0][0], 0);     // negative red clipped
  EXPECT_EQ(dst->m_ui16Plane[1][0], 1023);  // green above the top code clipped

  // 8-bit frames use byte storage and the same rule.
  auto src8 = frame(1, 1, false, CS_RGB, CP_2020, CF_444, 8);
  auto dst8 = frame(1, 1, false, CS_RGB, CP_709, CF_444, 8);
  for (int c = 0; c < 3; ++c) src8->m_dataPlane[c][0] = static_cast<std::uint8_t>(codes[1][c] / 4);
  toBt709.transform(*dst8, *src8);
  // codes[1] / 4 gives (125, 100, 75), written here in the stage's order G, R, B. The sum lies
  // inside 0 to 255, so no clip is needed.
  const double g = (m[1][1] * 100 + m[1][0] * 125) + m[1][2] * 75 + 0.5;
  EXPECT_EQ(dst8->m_dataPlane[1][0], static_cast<int>(g));
}

TEST(ColorTransformGeneric, ConstantLuminanceSelectionWritesNothing) {
  ColorTransformGeneric cl(CS_YCBCR_CL, CP_2020, CS_RGB, CP_2020);
  EXPECT_EQ(cl.table(), ColorTransformGeneric::kConstantLuminanceTable);
  EXPECT_TRUE(cl.clips());
  auto src = frame(2, 1, true, CS_YCBCR_CL, CP_2020);
  auto dst = frame(2, 1, true, CS_RGB, CP_2020);
  setPixel(*src, 0, 0.5f, 0.1f, 0.1f);
  src->m_frameIndex = 4;
  cl.transform(*dst, *src);
  EXPECT_EQ(dst->m_frameIndex, 4);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dst->m_floatData[i], 0.0f);
}

TEST(ColorTransformGeneric, ConstructorSelectsMatrixAndClip) {
  using G = ColorTransformGeneric;
  // The rules behind the rows: going to XYZ the source primaries choose the entry, coming from XYZ
  // the destination's do, and YUV to RGB needs the same primaries on both sides. Pairs without a
  // matrix, such as P3D60 to XYZ or P3D65 to P3D60, fall back to the identity. Clipping goes with
  // a matrix from XYZ or YUV; RGB to RGB, RGB to XYZ and the identity leave it off.
  const struct {
    ColorSpace fromSpace;
    ColorPrimaries fromPrimaries;
    ColorSpace toSpace;
    ColorPrimaries toPrimaries;
    G::MatrixTable table;
    int entry;
    bool clip;
  } cases[] = {
      {CS_RGB, CP_709, CS_XYZ, CP_P3D60, G::kRgbToXyzTable, 0, false},
      {CS_RGB, CP_2020, CS_XYZ, CP_2020, G::kRgbToXyzTable, 1, false},
      {CS_RGB, CP_P3D65, CS_XYZ, CP_709, G::kRgbToXyzTable, 2, false},
      {CS_RGB, CP_P3D60, CS_XYZ, CP_709, G::kIdentityTable, 0, false},
      {CS_RGB, CP_709, CS_RGB, CP_2020, G::kRgbToRgbTable, kBt709ToBt2020, false},
      {CS_RGB, CP_709, CS_RGB, CP_P3D65, G::kRgbToRgbTable, kBt709ToP3D65, false},
      {CS_RGB, CP_709, CS_RGB, CP_P3D60, G::kRgbToRgbTable, kBt709ToP3D60, false},
      {CS_RGB, CP_P3D65, CS_RGB, CP_2020, G::kRgbToRgbTable, kP3D65ToBt2020, false},
      {CS_RGB, CP_P3D65, CS_RGB, CP_709, G::kRgbToRgbTable, kP3D65ToBt709, false},
      {CS_RGB, CP_P3D60, CS_RGB, CP_2020, G::kRgbToRgbTable, kP3D60ToBt2020, false},
      {CS_RGB, CP_P3D60, CS_RGB, CP_709, G::kRgbToRgbTable, kP3D60ToBt709, false},
      {CS_RGB, CP_2020, CS_RGB, CP_709, G::kRgbToRgbTable, kBt2020ToBt709, false},
      {CS_RGB, CP_2020, CS_RGB, CP_P3D65, G::kRgbToRgbTable, kBt2020ToP3D65, false},
      {CS_RGB, CP_2020, CS_RGB, CP_P3D60, G::kRgbToRgbTable, kBt2020ToP3D60, false},
      {CS_RGB, CP_P3D65, CS_RGB, CP_P3D60, G::kIdentityTable, 0, false},
      {CS_RGB, CP_709, CS_RGB, CP_709, G::kIdentityTable, 0, false},
      {CS_XYZ, CP_2020, CS_RGB, CP_709, G::kXyzToRgbTable, 0, true},
      {CS_XYZ, CP_UNKNOWN, CS_RGB, CP_2020, G::kXyzToRgbTable, 1, true},
      {CS_XYZ, CP_709, CS_RGB, CP_P3D65, G::kXyzToRgbTable, 2, true},
      {CS_XYZ, CP_709, CS_RGB, CP_P3D60, G::kIdentityTable, 0, false},
      {CS_YUV, CP_709, CS_RGB, CP_709, G::kYuvToRgbTable, CP_709, true},
      {CS_YUV, CP_2020, CS_RGB, CP_2020, G::kYuvToRgbTable, CP_2020, true},
      {CS_YUV, CP_P3D65, CS_RGB, CP_P3D65, G::kYuvToRgbTable, CP_P3D65, true},
      {CS_YUV, CP_P3D60, CS_RGB, CP_P3D60, G::kYuvToRgbTable, CP_P3D60, true},
      {CS_YUV, CP_709, CS_RGB, CP_2020, G::kIdentityTable, 0, false},
      {CS_YCBCR_CL, CP_709, CS_RGB, CP_709, G::kIdentityTable, 0, false},
      {CS_YDZDX, CP_2020, CS_XYZ, CP_2020, G::kIdentityTable, 0, false},
  };
  // Indexed by G::MatrixTable, so the order must follow that enum. The identity is a single matrix
  // and is given by its address; its entry is 0.
  const ColorMatrix* tables[] = {&kIdentityMatrix, kRgbToXyzMatrices, kXyzToRgbMatrices, kRgbToRgbMatrices,
                                 kYuvToRgbMatrices};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fromSpace << "/" << c.fromPrimaries << " -> " << c.toSpace << "/"
                                    << c.toPrimaries);
    G g(c.fromSpace, c.fromPrimaries, c.toSpace, c.toPrimaries);
    EXPECT_EQ(g.table(), c.table);
    EXPECT_EQ(g.entry(), c.entry);
    EXPECT_EQ(g.clips(), c.clip);
    // Compares addresses, not values: matrix() has to refer to the table entry itself rather than
    // to a copy.
    EXPECT_EQ(&g.matrix(), tables[c.table] + c.entry);
  }
}

TEST(ColorTransformXYZ2YUpVp, ChromaticityOfWhiteBlackAndBright) {
  ColorTransformXYZ2YUpVp uv;
  auto xyz = frame(4, 1, true, CS_XYZ, CP_2020);
  // Black makes the divisor 0: its reciprocal is infinite, and 0 times infinity is NaN. Limiting
  // to [0, 1] keeps that NaN, unlike the matrix stage's clip, which turns NaN into 0.
  setPixel(*xyz, 0, 0.0f, 0.0f, 0.0f);
  setPixel(*xyz, 1, 0.950456f, 1.0f, 1.089058f);
  setPixel(*xyz, 2, 0.950456f * 4000.0f, 4000.0f, 1.089058f * 4000.0f);
  // The divisor is -1 + 15 × 0.1 = 0.5, so u' = -4 / 0.5 = -8 becomes 0 and v' = 0.9 / 0.5 = 1.8
  // becomes 1.
  setPixel(*xyz, 3, -1.0f, 0.1f, 0.0f);  // u' below 0 is limited, v' above 1 too
  auto out = frame(4, 1, true, CS_YUPVP, CP_2020);
  uv.transform(*out, *xyz);
  EXPECT_EQ(out->m_floatPlane[0][0], 0.0f);
  EXPECT_TRUE(std::isnan(out->m_floatPlane[1][0]));
  EXPECT_TRUE(std::isnan(out->m_floatPlane[2][0]));
  EXPECT_NEAR(out->m_floatPlane[1][1], 0.1978, 1e-4);
  EXPECT_NEAR(out->m_floatPlane[2][1], 0.4683, 1e-4);
  EXPECT_EQ(out->m_floatPlane[0][2], 4000.0f);
  EXPECT_NEAR(out->m_floatPlane[1][2], 0.1978, 1e-4);
  EXPECT_EQ(out->m_floatPlane[1][3], 0.0f);
  EXPECT_EQ(out->m_floatPlane[2][3], 1.0f);
  // Single precision, in the stated order.
  const float x = 0.950456f, y = 1.0f, z = 1.089058f;
  // The stage multiplies by a reciprocal; dividing 4x and 9y directly rounds once less and could
  // differ in the last bit from the values compared exactly below.
  const float r = 1.0f / ((y * 15.0f + x) + z * 3.0f);
  EXPECT_EQ(out->m_floatPlane[1][1], (x * 4.0f) * r);
  EXPECT_EQ(out->m_floatPlane[2][1], (y * 9.0f) * r);

  // And back: Y passes, X and Z are limited to [0, 1].
  auto back = frame(4, 1, true, CS_XYZ, CP_2020);
  // The same object works both ways, and the colour spaces of the two frames decide the direction.
  uv.transform(*back, *out);
  EXPECT_NEAR(back->m_floatPlane[0][1], 0.950456, 1e-5);
  EXPECT_EQ(back->m_floatPlane[1][1], 1.0f);
  EXPECT_EQ(back->m_floatPlane[2][1], 1.0f);  // 1.089 limited
  EXPECT_EQ(back->m_floatPlane[1][2], 4000.0f);
  // X would be about 3802 (0.950456 × 4000), so bright colours do not survive the way back.
  EXPECT_EQ(back->m_floatPlane[0][2], 1.0f);

  // Any other pair of colour spaces, or a subsampled frame, is left alone.
  auto rgb = frame(4, 1, true, CS_RGB, CP_2020);
  uv.transform(*rgb, *xyz);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(rgb->m_floatData[i], 0.0f);
  auto xyz420 = frame(4, 2, true, CS_XYZ, CP_2020, CF_420);
  auto out420 = frame(4, 2, true, CS_YUPVP, CP_2020, CF_444);
  for (int i = 0; i < 12; ++i) xyz420->m_floatData[i] = 0.5f;
  uv.transform(*out420, *xyz420);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(out420->m_floatData[i], 0.0f);
}

TEST(ColorTransformFactory, PicksCopyUVOrMatrix) {
  std::unique_ptr<ColorTransform> same(createColorTransform(CS_RGB, CP_2020, CS_RGB, CP_2020));
  EXPECT_NE(dynamic_cast<ColorTransformNull*>(same.get()), nullptr);
  // XYZ to u'v' does not depend on RGB primaries, so the differing ones here must not lead to a
  // matrix stage.
  std::unique_ptr<ColorTransform> forward(createColorTransform(CS_XYZ, CP_2020, CS_YUPVP, CP_709));
  EXPECT_NE(dynamic_cast<ColorTransformXYZ2YUpVp*>(forward.get()), nullptr);
  std::unique_ptr<ColorTransform> backward(createColorTransform(CS_YUPVP, CP_709, CS_XYZ, CP_709));
  EXPECT_NE(dynamic_cast<ColorTransformXYZ2YUpVp*>(backward.get()), nullptr);
  std::unique_ptr<ColorTransform> matrix(createColorTransform(CS_RGB, CP_709, CS_XYZ, CP_P3D65));
  auto* generic = dynamic_cast<ColorTransformGeneric*>(matrix.get());
  ASSERT_NE(generic, nullptr);
  EXPECT_EQ(&generic->matrix(), &kRgbToXyzMatrices[0]);
  // Same space, other primaries: a matrix, not a copy.
  std::unique_ptr<ColorTransform> primaries(createColorTransform(CS_RGB, CP_709, CS_RGB, CP_2020));
  EXPECT_NE(dynamic_cast<ColorTransformGeneric*>(primaries.get()), nullptr);
}

TEST(ColorTransformNull, CopiesWithFrameWarnings) {
  ColorTransformNull copy;
  auto src = frame(2, 1, true, CS_RGB, CP_709);
  setPixel(*src, 1, 2.0f, 3.0f, 4.0f);
  src->m_frameIndex = 6;
  auto dst = frame(2, 1, true, CS_RGB, CP_709);
  copy.transform(*dst, *src);
  EXPECT_EQ(dst->m_floatPlane[2][1], 4.0f);
  EXPECT_EQ(dst->m_frameIndex, 6);
  auto ints = frame(2, 1, false, CS_RGB, CP_709, CF_444, 10);
  // Capture has to start before the copy that warns, and GetCapturedStderr ends it; the text is
  // matched whole, with the space before the newline.
  testing::internal::CaptureStderr();
  copy.transform(*ints, *src);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: trying to copy frames of different type. \n");
}

TEST(ColorMatrices, NormalisedPrimaryMatrixGivesTheTablesAndTheAcesMatrices) {
  // The tables hold six decimals; the ACES matrices are those of the ACES documents.
  constexpr ColorMatrix kAp0 = {{0.9525523959, 0.0, 0.0000936786},
                                {0.3439664498, 0.7281660966, -0.0721325464},
                                {0.0, 0.0, 1.0088251844}};
  constexpr ColorMatrix kAp1 = {{0.6624541811, 0.1340042065, 0.1561876870},
                                {0.2722287168, 0.6740817658, 0.0536895174},
                                {-0.0055746495, 0.0040607335, 1.0103391003}};
  const struct {
    const Chromaticities& xy;
    const ColorMatrix& expected;
    double tolerance;
  } cases[] = {
      {kBt709Chromaticities, kRgbToXyzMatrices[0], 6e-7},
      {kBt2020Chromaticities, kRgbToXyzMatrices[1], 6e-7},
      {kP3D65Chromaticities, kRgbToXyzMatrices[2], 6e-7},
      {kAcesAp0Chromaticities, kAp0, 1e-10},
      {kAcesAp1Chromaticities, kAp1, 1e-10},
  };
  // The tolerances follow the printed digits: half a unit in the sixth decimal is 5e-7, in the
  // tenth 5e-11.
  for (const auto& c : cases) {
    ColorMatrix m;
    ASSERT_TRUE(normalisedPrimaryMatrix(c.xy, m));
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(m[r][k], c.expected[r][k], c.tolerance) << r << " " << k;
    }
  }
  // Values that form no primaries leave the matrix alone.
  const Chromaticities broken[] = {
      {0.64, 0.0, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329},     // a y of 0
      {0.2, 0.2, 0.3, 0.3, 0.4, 0.4, 0.3127, 0.329},        // on one line
      {0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, kNaN},     // not finite
  };
  // Each primary's XYZ for Y = 1 divides by its y, and scaling to the white needs an inverse that
  // primaries on one line do not have.
  for (const auto& xy : broken) {
    // A marker value: a function that wrote its matrix before rejecting the input would overwrite
    // the 7.
    ColorMatrix m = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    EXPECT_FALSE(normalisedPrimaryMatrix(xy, m));
    EXPECT_EQ(m[1][1], 7.0);
  }
}

TEST(ColorTransformGeneric, AcesPrimariesGoToXyzWithoutAdaptation) {
  ColorMatrix ap0, ap1;
  ASSERT_TRUE(normalisedPrimaryMatrix(kAcesAp0Chromaticities, ap0));
  ASSERT_TRUE(normalisedPrimaryMatrix(kAcesAp1Chromaticities, ap1));
  for (const auto& [primaries, m] : {std::pair{CP_AP0, &ap0}, std::pair{CP_AP1, &ap1}}) {
    ColorTransformGeneric toXyz(CS_RGB, primaries, CS_XYZ, primaries);
    EXPECT_EQ(toXyz.table(), ColorTransformGeneric::kComputedTable);
    EXPECT_FALSE(toXyz.clips());
    // Bit-for-bit equality: the constructor's matrix must be what normalisedPrimaryMatrix gives
    // for the same primaries.
    EXPECT_EQ(std::memcmp(toXyz.matrix(), *m, sizeof ap0), 0);
    // Their white is the ACES white (x 0.32168, y 0.33767), not D65.
    auto src = frame(1, 1, true, CS_RGB, primaries);
    auto dst = frame(1, 1, true, CS_XYZ, primaries);
    setPixel(*src, 0, 1.0f, 1.0f, 1.0f);
    toXyz.transform(*dst, *src);
    const double sum = double(dst->m_floatPlane[0][0]) + dst->m_floatPlane[1][0] + dst->m_floatPlane[2][0];
    EXPECT_NEAR(dst->m_floatPlane[0][0] / sum, 0.32168, 1e-6);
    EXPECT_NEAR(dst->m_floatPlane[1][0] / sum, 0.33767, 1e-6);
    EXPECT_FLOAT_EQ(dst->m_floatPlane[1][0], 1.0f);

    ColorTransformGeneric to709(CS_RGB, primaries, CS_RGB, CP_709);
    ColorMatrix expected;
    // The right-hand matrix acts first: ACES RGB to XYZ, then XYZ to BT.709. No adaptation stands
    // between them, so ACES white does not become equal R, G and B.
    multiplyMatrices(kXyzToRgbMatrices[0], *m, expected);
    EXPECT_EQ(std::memcmp(to709.matrix(), expected, sizeof expected), 0);
    EXPECT_FALSE(to709.clips());
    ColorTransformGeneric back(CS_XYZ, CP_XYZ, CS_RGB, primaries);
    EXPECT_TRUE(back.clips());
    // Both matrices are computed in double rather than printed to six decimals, which allows 1e-12
    // here against 2e-6 for the tabled XYZ pairs.
    expectProductIsIdentity(back.matrix(), *m, 1e-12);
  }
}
