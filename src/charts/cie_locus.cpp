/*
 * Turns colour-matching samples into diagram points; the u' v' form is derived from the x y
 * result, so both share one normalisation.
 */
#include "charts/cie_locus.h"

namespace korvane {

Vec2 locusXy(const SpectralSample& sample) {
  const float s = (sample.m_yBar + sample.m_xBar) + sample.m_zBar;
  return {sample.m_xBar / s, sample.m_yBar / s};
}

Vec2 locusUpVp(const SpectralSample& sample) {
  const Vec2 p = locusXy(sample);
  const float d = 12.0f * p.y - 2.0f * p.x + 3.0f;
  return {4.0f * p.x / d, 9.0f * p.y / d};
}

}  // namespace korvane
