// Every matrix of the colour-matrix table against its derivation from the published
// primaries, white points and luma coefficients, to the digits the table prints. The
// derivations run in long double; only what the table itself was built from is rounded
// (the six-decimal RGB to XYZ matrices, the four-place chroma coefficients).

#include "convert/color_matrices.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/formats.h"
#include "support/published_chromaticities.h"

using namespace korvane;
using namespace korvane::testing;

namespace {

struct Matrix {
  long double m[3][3];
};

Matrix fromTable(const ColorMatrix& t) {
  Matrix r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = t[i][j];
  }
  return r;
}

Matrix product(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    }
  }
  return r;
}

Matrix inverse(const Matrix& a) {
  const auto& m = a.m;
  const long double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                          m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                          m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Cofactor of (j, i), from the rows and columns after j and i in cyclic order.
      const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
      r.m[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
    }
  }
  return r;
}

Matrix rounded(const Matrix& a, int decimals) {
  const long double scale = std::pow(10.0L, decimals);
  Matrix r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.m[i][j] = std::round(a.m[i][j] * scale) / scale;
  }
  return r;
}

// The normalised primary matrix: the columns are the primaries' XYZ for Y = 1, scaled so
// that RGB (1, 1, 1) gives the white's XYZ for Y = 1.
Matrix rgbToXyz(const Chromaticity (&p)[3], Chromaticity white) {
  Matrix primaries{};
  for (int c = 0; c < 3; ++c) {
    primaries.m[0][c] = static_cast<long double>(p[c].x) / p[c].y;
    primaries.m[1][c] = 1.0L;
    primaries.m[2][c] = (1.0L - p[c].x - p[c].y) / p[c].y;
  }
  const long double w[3] = {static_cast<long double>(white.x) / white.y, 1.0L, (1.0L - white.x - white.y) / white.y};
  const Matrix inv = inverse(primaries);
  Matrix r{};
  for (int c = 0; c < 3; ++c) {
    const long double s = inv.m[c][0] * w[0] + inv.m[c][1] * w[1] + inv.m[c][2] * w[2];
    for (int i = 0; i < 3; ++i) r.m[i][c] = primaries.m[i][c] * s;
  }
  return r;
}

// Y'CbCr to R'G'B' as the inverse of the forward matrix: luma row (Kr, Kg, Kb), then the
// Cb and Cr rows of luma coefficients kr, kb, Cb = (B' - Y') / (2 (1 - kb)) and
// Cr = (R' - Y') / (2 (1 - kr)), rounded to `chromaDecimals` places when given.
Matrix yuvToRgb(const long double (&luma)[3], long double kr, long double kb, int chromaDecimals = -1) {
  const long double kg = 1.0L - kr - kb;
  Matrix forward{{{luma[0], luma[1], luma[2]},
                  {-kr / (2 * (1 - kb)), -kg / (2 * (1 - kb)), 0.5L},
                  {0.5L, -kg / (2 * (1 - kr)), -kb / (2 * (1 - kr))}}};
  if (chromaDecimals >= 0) {
    const Matrix r = rounded(forward, chromaDecimals);
    for (int i = 1; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) forward.m[i][j] = r.m[i][j];
    }
  }
  return inverse(forward);
}

// Kr, Kb from the primaries and white: the Y row of the normalised primary matrix.
void lumaOf(const Matrix& npm, long double (&luma)[3]) {
  for (int j = 0; j < 3; ++j) luma[j] = npm.m[1][j];
}

void expectMatrix(const char* name, const ColorMatrix& table, const Matrix& derived, long double tolerance) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_LE(std::fabs(table[i][j] - derived.m[i][j]), tolerance)
          << name << " row " << i << " column " << j << ": table " << table[i][j] << ", derived "
          << static_cast<double>(derived.m[i][j]);
    }
  }
}

// Half a unit in the last of `decimals` places, and what double arithmetic adds to the
// fifteen-place ones.
long double digits(int decimals) { return 0.5L * std::pow(10.0L, -decimals) * (1.0L + 1e-6L) + 1e-15L; }

const Matrix kNpm709 = rgbToXyz(kPublishedBt709, kPublishedD65);
const Matrix kNpm2020 = rgbToXyz(kPublishedBt2020, kPublishedD65);
const Matrix kNpmP3D65 = rgbToXyz(kPublishedP3, kPublishedD65);

}  // namespace

// To six places; XYZ to BT.2020 row 1 prints 0.015768 for 0.0157685458, so these allow
// one unit in the last place.
TEST(ColorMatrices, RgbToXyzAndBackFromPrimariesAndD65) {
  constexpr long double kLastPlace = 1e-6L;
  expectMatrix("BT.709 to XYZ", kRgbToXyzMatrices[0], kNpm709, kLastPlace);
  expectMatrix("BT.2020 to XYZ", kRgbToXyzMatrices[1], kNpm2020, kLastPlace);
  expectMatrix("P3D65 to XYZ", kRgbToXyzMatrices[2], kNpmP3D65, kLastPlace);
  expectMatrix("XYZ to BT.709", kXyzToRgbMatrices[0], inverse(kNpm709), kLastPlace);
  expectMatrix("XYZ to BT.2020", kXyzToRgbMatrices[1], inverse(kNpm2020), kLastPlace);
  expectMatrix("XYZ to P3D65", kXyzToRgbMatrices[2], inverse(kNpmP3D65), kLastPlace);
}

// Between primaries the table multiplies the six-place matrices above (to twelve
// places), and prints each opposite matrix as the inverse of that product (to
// fifteen). P3D60 takes DCI-P3 with the DCI white, its XYZ to RGB matrix to ten places.
TEST(ColorMatrices, RgbToRgbFromTheSixPlaceXyzMatrices) {
  const Matrix to709 = fromTable(kRgbToXyzMatrices[0]), from709 = fromTable(kXyzToRgbMatrices[0]);
  const Matrix to2020 = fromTable(kRgbToXyzMatrices[1]), from2020 = fromTable(kXyzToRgbMatrices[1]);
  const Matrix toP3 = fromTable(kRgbToXyzMatrices[2]);
  const Matrix fromP3Dci = rounded(inverse(rgbToXyz(kPublishedP3, kPublishedDciWhite)), 10);
  const struct {
    const char* name;
    RgbToRgbEntry entry;
    RgbToRgbEntry opposite;
    Matrix derived;
    int decimals;
  } cases[] = {
      {"BT.709 to BT.2020", kBt709ToBt2020, kBt2020ToBt709, product(from2020, to709), 12},
      {"P3D65 to BT.709", kP3D65ToBt709, kBt709ToP3D65, product(from709, toP3), 12},
      {"P3D65 to BT.2020", kP3D65ToBt2020, kBt2020ToP3D65, product(from2020, toP3), 12},
      {"BT.709 to P3D60", kBt709ToP3D60, kP3D60ToBt709, product(fromP3Dci, to709), 15},
      {"BT.2020 to P3D60", kBt2020ToP3D60, kP3D60ToBt2020, product(fromP3Dci, to2020), 15},
  };
  for (const auto& c : cases) {
    expectMatrix(c.name, kRgbToRgbMatrices[c.entry], c.derived, digits(c.decimals));
    // The fifteen-place inverses of the printed products: the last place or two differ
    // with the order of the arithmetic.
    expectMatrix(c.name, kRgbToRgbMatrices[c.opposite], inverse(rounded(c.derived, c.decimals)), 3e-14L);
  }
}

// BT.709 with the chroma scale factors of its earlier editions, 0.5389 and 0.6350 (the
// reciprocals of 2 (1 - Kb) and 2 (1 - Kr) to four places); BT.2020 exactly from Kr, Kb.
// The P3 matrices take the luma of their own primaries and white with the chroma rows of
// DCI-P3's (DCI white) luma to four places: P3D65 from the six-decimal luma, P3D60 from
// the luma of the D60 white to ten places.
TEST(ColorMatrices, YCbCrToRgbFromLumaCoefficients) {
  const long double kr709 = 0.2126L, kb709 = 0.0722L, kg709 = 1.0L - kr709 - kb709;
  const long double cb = 1.0L / 0.5389L, cr = 1.0L / 0.6350L;
  const Matrix derived709{{{1.0L, 0.0L, cr}, {1.0L, -kb709 / kg709 * cb, -kr709 / kg709 * cr}, {1.0L, cb, 0.0L}}};
  expectMatrix("BT.709 YCbCr", kYuvToRgbMatrices[CP_709], derived709, digits(5));

  const long double luma2020[3] = {0.2627L, 1.0L - 0.2627L - 0.0593L, 0.0593L};
  expectMatrix("BT.2020 YCbCr", kYuvToRgbMatrices[CP_2020], yuvToRgb(luma2020, 0.2627L, 0.0593L), digits(5));

  long double dci[3];
  lumaOf(rgbToXyz(kPublishedP3, kPublishedDciWhite), dci);
  long double lumaP3D65[3];
  lumaOf(rounded(kNpmP3D65, 6), lumaP3D65);
  Matrix p3d65 = yuvToRgb(lumaP3D65, dci[0], dci[2], 4);
  // Y' alone is white: the six-decimal luma sums to 1.000001, the table's column to 1.
  for (auto& row : p3d65.m) row[0] = 1.0L;
  expectMatrix("P3D65 YCbCr", kYuvToRgbMatrices[CP_P3D65], p3d65, digits(6));
  long double lumaP3D60[3];
  lumaOf(rounded(rgbToXyz(kPublishedP3, kPublishedD60), 10), lumaP3D60);
  expectMatrix("P3D60 YCbCr", kYuvToRgbMatrices[CP_P3D60], yuvToRgb(lumaP3D60, dci[0], dci[2], 4), digits(15));
}

TEST(ColorMatrices, IdentityIsTheIdentity) {
  const Matrix identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  expectMatrix("identity", kIdentityMatrix, identity, 0.0L);
}

// The D65 white the matrices carry, in x, y and u', v' from the published x, y.
TEST(ColorMatrices, RgbWhiteIsD65) {
  const double u = uPrime(kPublishedD65);
  const double v = vPrime(kPublishedD65);
  EXPECT_NEAR(u, 0.1978, 5e-5);
  EXPECT_NEAR(v, 0.4683, 5e-5);
  for (int e = 0; e < kRgbToXyzEntries; ++e) {
    double xyz[3];
    for (int i = 0; i < 3; ++i) {
      xyz[i] = kRgbToXyzMatrices[e][i][0] + kRgbToXyzMatrices[e][i][1] + kRgbToXyzMatrices[e][i][2];
    }
    const double s = xyz[0] + xyz[1] + xyz[2];
    EXPECT_NEAR(xyz[0] / s, kPublishedD65.x, 5e-6) << "entry " << e;
    EXPECT_NEAR(xyz[1] / s, kPublishedD65.y, 5e-6) << "entry " << e;
    const double d = xyz[0] + 15.0 * xyz[1] + 3.0 * xyz[2];
    EXPECT_NEAR(4.0 * xyz[0] / d, u, 5e-6) << "entry " << e;
    EXPECT_NEAR(9.0 * xyz[1] / d, v, 5e-6) << "entry " << e;
  }
}
