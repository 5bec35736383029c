/*
 * Supplies fixed colour matrices and chromaticities, with the arithmetic to invert, chain and
 * derive such matrices. A matrix is stored by rows and multiplies a column vector, so element
 * [r][c] is the share of input c in output r. Deriving a matrix from chromaticities goes through
 * the inversion, and both report failure by returning false with the output untouched, so callers
 * must test the result before using it.
 */
#include "convert/color_matrices.h"

#include <cmath>
#include <cstring>

namespace korvane {

// The columns are the XYZ of red, green and blue, so a row's sum is that component of white: for
// BT.709 0.950456, 1.0 and 1.089058.
const ColorMatrix kRgbToXyzMatrices[kRgbToXyzEntries] = {
    // BT.709
    {{0.412391, 0.357584, 0.180481}, {0.212639, 0.715169, 0.072192}, {0.019331, 0.119195, 0.950532}},
    // BT.2020
    {{0.636958, 0.144617, 0.168881}, {0.2627, 0.677998, 0.059302}, {0.0, 0.028073, 1.060985}},
    // P3D65
    {{0.486571, 0.265668, 0.198217}, {0.228975, 0.691739, 0.079287}, {0.0, 0.045113, 1.043944}},
};

// Inverses of the matrices above, in the same order. Both sets are rounded to about six decimals,
// so a round trip returns the input only to about that precision.
const ColorMatrix kXyzToRgbMatrices[kXyzToRgbEntries] = {
    // BT.709
    {{3.24097, -1.537383, -0.498611}, {-0.969244, 1.875968, 0.041555}, {0.05563, -0.203977, 1.056972}},
    // BT.2020
    {{1.716651, -0.355671, -0.253366}, {-0.666684, 1.616481, 0.015768}, {0.01764, -0.042771, 0.942103}},
    // P3D65
    {{2.493497, -0.931384, -0.402711}, {-0.829489, 1.762664, 0.023625}, {0.035846, -0.076172, 0.956885}},
};

// Entries come in pairs, a conversion followed by its inverse, so a new one should keep that
// order. Between BT.709, BT.2020 and P3D65 each row sums to 1 within rounding, which keeps greys
// grey because the three share one white.
const ColorMatrix kRgbToRgbMatrices[kRgbToRgbEntries] = {
    // BT.709 to BT.2020
    {{0.627404078626, 0.329282097415, 0.043313797587},
     {0.069097233123, 0.919541035593, 0.011361189924},
     {0.016391587664, 0.088013255546, 0.895595009604}},
    // BT.2020 to BT.709
    {{1.66049025489014, -0.587638564717282, -0.072851975229213},
     {-0.12455024862185, 1.132898753013895, -0.008347895599309},
     {-0.018151059958635, -0.100578696221493, 1.11872986591354}},
    // BT.709 to P3D65
    {{0.822462153657398, 0.177537532355145, 7.68358644e-07},
     {0.033193617909869, 0.966804868483336, -2.57149122e-07},
     {0.017082707432523, 0.072397832913504, 0.910519870270803}},
    // P3D65 to BT.709
    {{1.224939741445, -0.22493959912, -1.097215e-06},
     {-0.042056249524, 1.042057784075, 3.29788e-07},
     {-0.019637688845, -0.078636557327, 1.098273664879}},
    // P3D65 to BT.2020
    {{0.753832826496, 0.198597635641, 0.047569409186},
     {0.045744636411, 0.941777687331, 0.012478735611},
     {-0.001210377285, 0.01760110739, 0.983608137835}},
    // BT.2020 to P3D65
    {{1.34357894101277, -0.282180098355451, -0.061398440347996},
     {-0.065298577056771, 1.075787625819622, -0.010490208679671},
     {0.002821819575533, -0.01959784305429, 1.016777195655686}},
    // BT.709 to P3D60
    {{0.898952033670153, 0.1940478550094, 9.64735234e-07},
     {0.031820589914418, 0.926804052445161, -7.04588889e-07},
     {0.019654377250385, 0.08329600805436, 1.047585145827092}},
    // P3D60 to BT.709
    {{1.120712328737458, -0.234646928643142, -1.189898782e-06},
     {-0.038478187476584, 1.08703295290462, 7.66555928e-07},
     {-0.017966867475328, -0.082030245165852, 0.954576306774709}},
    // P3D60 to BT.2020
    {{0.689691223849297, 0.20716909523648, 0.041345659123841},
     {0.041851838607333, 0.982426319652515, 0.010845834163914},
     {-0.001107373497014, 0.018361151170161, 0.854913989638303}},
    // BT.2020 to P3D60
    {{1.468532141150479, -0.308422395067619, -0.067108892668074},
     {-0.062596024581556, 1.031275913884886, -0.010055951532639},
     {0.003246582318521, -0.02254841068553, 1.169837359498846}},
};

// The columns take luma, blue difference and red difference. The first column is all ones, so zero
// chroma gives R = G = B = luma; chroma must therefore be centred on 0. The scale expects it to
// span -0.5 to 0.5: 1.5748 is 2 * (1 - 0.2126) for BT.709 red.
const ColorMatrix kYuvToRgbMatrices[kYuvToRgbEntries] = {
    // BT.709
    {{1.0, 0.0, 1.5748}, {1.0, -0.18733, -0.46813}, {1.0, 1.85563, 0.0}},
    // BT.2020
    {{1.0, 0.0, 1.4746}, {1.0, -0.16455, -0.57135}, {1.0, 1.8814, 0.0}},
    // P3D60
    {{1.0, -0.013722787591424, 1.521665752391929},
     {1.0, -0.191612993429976, -0.518359543921745},
     {1.0, 1.848412302883698, -0.059353852251168}},
    // P3D65
    {{1.0, -0.024589, 1.536518}, {1.0, -0.20248, -0.503507}, {1.0, 1.837546, -0.044502}},
};

const ColorMatrix kIdentityMatrix = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};

// The order is x, y of red, green, blue and then white, which normalisedPrimaryMatrix reads by
// position.
const Chromaticities kAcesAp0Chromaticities = {0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.077, 0.32168, 0.33767};
const Chromaticities kAcesAp1Chromaticities = {0.713, 0.293, 0.165, 0.83, 0.128, 0.044, 0.32168, 0.33767};
const Chromaticities kBt709Chromaticities = {0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329};
const Chromaticities kBt2020Chromaticities = {0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329};
const Chromaticities kP3D65Chromaticities = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
const Chromaticities kP3D60Chromaticities = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.32168, 0.33767};

// The first row's cofactors serve twice, for the determinant and as the first column of the
// adjugate. All of m is read before the inverse is written, so both may be the same matrix.
bool invertMatrix(const ColorMatrix& m, ColorMatrix& inverse) {
  const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
  // Singular to within rounding: three points on one line, say, give a det of 1e-17.
  double scale = 0.0;
  for (const auto& row : m) {
    for (double v : row) scale = std::fmax(scale, std::fabs(v));
  }
  // A determinant grows with the cube of the entries (doubling them multiplies it by 8), hence the
  // cubed scale. An all-zero matrix fails as 0 <= 0, and a NaN entry, which fmax would skip, is
  // caught through det.
  if (!std::isfinite(det) || std::fabs(det) <= 1e-12 * scale * scale * scale) return false;
  const ColorMatrix adjugate = {
      {c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
      {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
      {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]},
  };
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) inverse[r][c] = adjugate[r][c] / det;
  }
  return true;
}

// Applying ab to a vector applies b first, then a. The product is built aside so that ab may be
// the same matrix as a or b.
void multiplyMatrices(const ColorMatrix& a, const ColorMatrix& b, ColorMatrix& ab) {
  ColorMatrix product;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) product[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
  }
  std::memcpy(ab, product, sizeof product);
}

// Finds how strongly each primary must count so that RGB (1, 1, 1) gives the white point at Y = 1,
// then scales the primaries' columns by those factors.
bool normalisedPrimaryMatrix(const Chromaticities& xy, ColorMatrix& m) {
  for (double v : xy) {
    if (!std::isfinite(v)) return false;
  }
  // Only zero is refused: a negative y is legitimate, as in the blue of ACES AP0 at -0.077.
  if (xy[1] == 0.0 || xy[3] == 0.0 || xy[5] == 0.0 || xy[7] == 0.0) return false;
  // Columns: the primaries' XYZ up to a factor each (x, y, 1 - x - y).
  const ColorMatrix p = {{xy[0], xy[2], xy[4]}, {xy[1], xy[3], xy[5]},
                         {1.0 - xy[0] - xy[1], 1.0 - xy[2] - xy[3], 1.0 - xy[4] - xy[5]}};
  ColorMatrix inverse;
  if (!invertMatrix(p, inverse)) return false;
  // White's XYZ at Y = 1: for (0.3127, 0.329) this is about 0.9505, 1 and 1.0891.
  const double white[3] = {xy[6] / xy[7], 1.0, (1.0 - xy[6] - xy[7]) / xy[7]};
  double factor[3];
  for (int r = 0; r < 3; ++r) factor[r] = inverse[r][0] * white[0] + inverse[r][1] * white[1] + inverse[r][2] * white[2];
  // Filled aside, so m keeps its old values if a product overflows part way.
  ColorMatrix result;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      result[r][c] = p[r][c] * factor[c];
      if (!std::isfinite(result[r][c])) return false;
    }
  }
  std::memcpy(m, result, sizeof result);
  return true;
}

}  // namespace korvane
