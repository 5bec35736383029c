#pragma once
// The 3x3 matrices of the colour transforms. Each row holds the coefficients that
// multiply source components 0, 1, 2 to give one destination component; rows are in
// destination-component order. Opposite matrices are mutual inverses to within the
// printed digits.

namespace korvane {

using ColorMatrix = double[3][3];

// RGB to CIE XYZ: BT.709, BT.2020, P3D65.
inline constexpr int kRgbToXyzEntries = 3;
extern const ColorMatrix kRgbToXyzMatrices[kRgbToXyzEntries];

// CIE XYZ to RGB: BT.709, BT.2020, P3D65.
inline constexpr int kXyzToRgbEntries = 3;
extern const ColorMatrix kXyzToRgbMatrices[kXyzToRgbEntries];

// RGB to RGB between primaries, in this order of entries.
enum RgbToRgbEntry {
  kBt709ToBt2020,
  kBt2020ToBt709,
  kBt709ToP3D65,
  kP3D65ToBt709,
  kP3D65ToBt2020,
  kBt2020ToP3D65,
  kBt709ToP3D60,
  kP3D60ToBt709,
  kP3D60ToBt2020,
  kBt2020ToP3D60,
  kRgbToRgbEntries
};
extern const ColorMatrix kRgbToRgbMatrices[kRgbToRgbEntries];

// YCbCr (chroma centred on 0) to RGB of the same primaries, indexed by the primaries
// value: BT.709, BT.2020, P3D60, P3D65.
inline constexpr int kYuvToRgbEntries = 4;
extern const ColorMatrix kYuvToRgbMatrices[kYuvToRgbEntries];

extern const ColorMatrix kIdentityMatrix;

// xy of red, green, blue and the white point of the named primaries: the ACES ones
// (with the ACES white), BT.709, BT.2020 and P3D65 (D65), P3D60 (the ACES white).
using Chromaticities = double[8];
extern const Chromaticities kAcesAp0Chromaticities;
extern const Chromaticities kAcesAp1Chromaticities;
extern const Chromaticities kBt709Chromaticities;
extern const Chromaticities kBt2020Chromaticities;
extern const Chromaticities kP3D65Chromaticities;
extern const Chromaticities kP3D60Chromaticities;

// RGB to CIE XYZ from the chromaticities of the primaries and the white point, the
// white having Y = 1: the normalised primary matrix (SMPTE RP 177) in double
// precision. False, leaving m alone, when the values form no such matrix (a y of 0,
// primaries on one line, values that are not finite).
bool normalisedPrimaryMatrix(const Chromaticities& xy, ColorMatrix& m);
// False, leaving inverse alone, when m is singular (to within rounding).
bool invertMatrix(const ColorMatrix& m, ColorMatrix& inverse);
// ab = a b (b applied first).
void multiplyMatrices(const ColorMatrix& a, const ColorMatrix& b, ColorMatrix& ab);

}  // namespace korvane
