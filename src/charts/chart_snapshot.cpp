/*
 * Keeps a copy of the chart inputs from the last redraw and tells whether live data still equals
 * it. take() stores the fields plus the four region coordinates, and matches() reads the live
 * coordinates through the same readRegion(), so both sides treat missing corners alike. Until the
 * first take(), or after invalidate(), nothing matches.
 */
#include "charts/chart_snapshot.h"

#include <cstring>

namespace korvane {

namespace {

// The reference to an array keeps its length, so sizeof covers every element; a pointer parameter
// would compare only a pointer's worth of bytes.
template <class T, std::size_t N>
bool same(const T (&a)[N], const T (&b)[N]) {
  return std::memcmp(a, b, sizeof a) == 0;
}

// Bitwise, so that a NaN extreme compares equal to itself.
bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

// A missing corner reads as 0, 0. That equals a real corner at the origin, so matches() also
// compares the corner pointers.
void ChartDataSnapshot::readRegion(const ChartData& data, std::int32_t (&region)[4]) {
  region[0] = data.m_roiStart != nullptr ? data.m_roiStart[0] : 0;
  region[1] = data.m_roiStart != nullptr ? data.m_roiStart[1] : 0;
  region[2] = data.m_roiEnd != nullptr ? data.m_roiEnd[0] : 0;
  region[3] = data.m_roiEnd != nullptr ? data.m_roiEnd[1] : 0;
}

void ChartDataSnapshot::take(const ChartData& data) {
  m_data = data;
  readRegion(data, m_region);
  m_valid = true;
}

bool ChartDataSnapshot::matches(const ChartData& data) const {
  if (!m_valid) return false;
  const ChartData& d = m_data;
  std::int32_t region[4];
  readRegion(data, region);
  // The region is compared by value because its corners can change in place behind unchanged
  // pointers. The stored pointers are compared here, not followed.
  return data.m_generation == d.m_generation && same(region, m_region) && same(data.m_xyzPlane, d.m_xyzPlane) &&
         same(data.m_yupvpPlane, d.m_yupvpPlane) && same(data.m_maxLuminance, d.m_maxLuminance) &&
         same(data.m_minLuminance, d.m_minLuminance) && data.m_frameWidth == d.m_frameWidth &&
         data.m_frameHeight == d.m_frameHeight && data.m_xyMap == d.m_xyMap && data.m_upvpMap == d.m_upvpMap &&
         data.m_outside709Mask == d.m_outside709Mask && data.m_outsideP3Mask == d.m_outsideP3Mask &&
         data.m_rangeMask == d.m_rangeMask && data.m_chartMode == d.m_chartMode && data.m_roiStart == d.m_roiStart &&
         data.m_roiEnd == d.m_roiEnd && data.m_analysisRunning == d.m_analysisRunning &&
         data.m_analysisDone == d.m_analysisDone && data.m_markOutside709 == d.m_markOutside709 &&
         data.m_markOutsideP3 == d.m_markOutsideP3 && data.m_show709 == d.m_show709 &&
         data.m_show2020 == d.m_show2020 && data.m_showP3 == d.m_showP3 && data.m_rangeOverlay == d.m_rangeOverlay &&
         data.m_rangeMin == d.m_rangeMin && data.m_rangeMax == d.m_rangeMax && same(data.m_lumaBins, d.m_lumaBins) &&
         same(data.m_uBins, d.m_uBins) && same(data.m_vBins, d.m_vBins) && same(data.m_nitCount, d.m_nitCount);
}

}  // namespace korvane
