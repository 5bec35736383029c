#pragma once
// The spectral locus: the CIE 1931 2-degree colour-matching functions at 1 nm from 360 to
// 830 nm (data/cie1931_2deg_1nm.csv, turned into a table at build time), and the locus
// points in x y and u' v', all in single precision. The charts draw the 471 points as
// one closed loop, so 830 nm joins 360 nm with the purple line.

#include "analysis/gamut_masks.h"

namespace korvane {

struct SpectralSample {
  float m_wavelength;  // nm
  float m_xBar;
  float m_yBar;
  float m_zBar;
};

inline constexpr int kSpectralSampleCount = 471;
extern const SpectralSample kSpectralLocus[kSpectralSampleCount];

// x = xbar / s, y = ybar / s with s = (ybar + xbar) + zbar.
Vec2 locusXy(const SpectralSample& sample);
// u' = 4x / d, v' = 9y / d with d = 12y - 2x + 3, from the x y point.
Vec2 locusUpVp(const SpectralSample& sample);

}  // namespace korvane
