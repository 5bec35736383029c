#pragma once
// Per-frame counts over the region of interest: 12 luminance classes, 7 u' and 7 v'
// classes, and the pixel count per whole cd/m2 level. Row-parallel; counts are summed
// per thread and then added, so they equal the one-thread counts. Both updates bump
// m_generation.

#include <cstdint>

#include "analysis/chart_data.h"

namespace korvane {

// Lower bounds of the luminance classes; class k holds kLumaClassFrom[k] <= Y < the next
// bound (10000 for the last one).
inline constexpr float kLumaClassFrom[kClassCount] = {0, 10, 50, 100, 200, 400, 600, 800, 1000, 2000, 3000, 4000};
inline constexpr float kLumaClassLimit = 10000.0f;

// Luminance class of Y (0..11), or -1 when Y is below 0, at or above 10000, or NaN.
// Single-precision comparisons against the bounds.
inline int luminanceClass(float y) {
  if (!(y >= 0.0f && y < kLumaClassLimit)) return -1;
  // The classes tile [0, 10000), so the first class whose range holds Y is the number
  // of upper bounds at or below Y.
  int k = 0;
  for (int i = 1; i < kClassCount; ++i) k += y >= kLumaClassFrom[i] ? 1 : 0;
  return k;
}

// u' or v' class (0..6) of a chromaticity, or -1 at or above 0.7, below 0, or NaN. The
// value is widened and compared with the double constants 0.1 ... 0.7, so a float 0.7
// (just below the decimal) still falls in class 6.
inline int chromaticityClass(float value) {
  const double d = value;
  if (!(d >= 0.0 && d < 0.7)) return -1;
  return (d >= 0.1 ? 1 : 0) + (d >= 0.2 ? 1 : 0) + (d >= 0.3 ? 1 : 0) + (d >= 0.4 ? 1 : 0) + (d >= 0.5 ? 1 : 0) +
         (d >= 0.6 ? 1 : 0);
}

// Level index trunc(Y + 0.5), the sum formed in single precision (half up for Y >= 0,
// Y in (-1.5, 0.5) gives 0), or -1 when the level falls outside 0..9999 or Y is NaN.
inline int luminanceLevel(float y) {
  const float s = y + 0.5f;
  if (!(s > -1.0f && s < static_cast<float>(kLevelCount))) return -1;
  return static_cast<int>(s);
}

// Recomputes m_lumaBins, m_uBins and m_vBins for the ROI; does nothing while
// m_analysisDone is set. Values outside their class ranges (and NaN) count nowhere.
void updateRegionStatistics(ChartData& data);
// Recomputes m_nitCount for the ROI. Levels outside 0..9999 (and NaN) are dropped.
void updateNitCount(ChartData& data);

// The ROI of the record, cut to the frame: columns [x0, x1), rows [y0, y1). Empty when
// the record has no ROI or no planes.
struct RegionBounds {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};
RegionBounds regionBounds(const ChartData& data);

// Adds a per-thread partial into a record count; a total that would pass the 32-bit
// range stays at its largest value (a long time section can count that many pixels).
inline void addCount(std::int32_t& total, std::int64_t partial) {
  const std::int64_t sum = static_cast<std::int64_t>(total) + partial;
  total = sum > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(sum);
}

}  // namespace korvane
