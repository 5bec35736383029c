#pragma once
// Per-frame counts over the region of interest: 12 luminance classes, 7 u' and 7 v'
// classes, and the pixel count per whole cd/m2 level. Row-parallel; counts are summed
// per thread and then added, so they equal the one-thread counts.

#include "analysis/chart_data.h"

namespace korvane {

// Luminance class of Y (0..11), or -1 when Y is below 0, at or above 10000, or NaN.
int luminanceClass(float y);
// u' or v' class (0..6) of a chromaticity, or -1 at or above 0.7, below 0, or NaN.
int chromaticityClass(float value);
// Level index trunc(Y + 0.5) formed in single precision, or -1 outside 0..9999.
int luminanceLevel(float y);

// Recomputes m_lumaBins, m_uBins and m_vBins for the ROI; does nothing while
// m_analysisDone is set.
void updateRegionStatistics(ChartData& data);
// Recomputes m_nitCount for the ROI. Levels outside 0..9999 (and NaN) are dropped.
void updateNitCount(ChartData& data);

}  // namespace korvane
