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

}  // namespace korvane
