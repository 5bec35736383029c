#pragma once
// Chromaticities as the standards publish them (ITU-R BT.709, ITU-R BT.2020, SMPTE
// RP 431-2 and EG 432-1 for DCI-P3, CIE D65), written out here so that tests check the
// code's own tables against them instead of against themselves.

namespace korvane::testing {

struct Chromaticity {
  double x;
  double y;
};

// Red, green, blue.
inline constexpr Chromaticity kPublishedBt709[3] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
inline constexpr Chromaticity kPublishedP3[3] = {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}};
inline constexpr Chromaticity kPublishedBt2020[3] = {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}};
inline constexpr Chromaticity kPublishedD65 = {0.3127, 0.3290};
// The white of DCI-P3 cinema projection, and the ACES D60.
inline constexpr Chromaticity kPublishedDciWhite = {0.314, 0.351};
inline constexpr Chromaticity kPublishedD60 = {0.32168, 0.33767};

// CIE 1976 u', v' of a CIE 1931 x, y.
inline double uPrime(Chromaticity c) { return 4.0 * c.x / (-2.0 * c.x + 12.0 * c.y + 3.0); }
inline double vPrime(Chromaticity c) { return 9.0 * c.y / (-2.0 * c.x + 12.0 * c.y + 3.0); }

}  // namespace korvane::testing
