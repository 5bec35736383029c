#pragma once
// Per-frame counts over the region of interest: 12 luminance classes, 7 u' and 7 v'
// classes, and the pixel count per whole cd/m2 level. Row-parallel; counts are summed
// per thread and then added, so they equal the one-thread counts. Both updates bump
// m_generation.

#include <bit>
#include <cstdint>
#include <cstring>

#include "analysis/chart_data.h"

namespace korvane {

// Recomputes m_lumaBins, m_uBins and m_vBins for the ROI; does nothing while
// m_analysisDone is set. Values outside their class ranges (and NaN) count nowhere.
void updateRegionStatistics(ChartData& data);
// Recomputes m_nitCount for the ROI. Levels outside 0..9999 (and NaN) are dropped.
void updateNitCount(ChartData& data);

// ---- The class rules, shared with the time-section accumulation ----

// Lower bounds of the luminance classes; class k holds kLumaClassFrom[k] <= Y < the next
// bound (10000 for the last one).
inline constexpr float kLumaClassFrom[kClassCount] = {0, 10, 50, 100, 200, 400, 600, 800, 1000, 2000, 3000, 4000};
inline constexpr float kLumaClassLimit = 10000.0f;

// The smallest float whose double value is at or above c (c > 0). For every float f,
// f >= floatAtOrAbove(c) exactly when double(f) >= c, so the chromaticity classes can
// be decided in single precision with the results of the double comparisons.
constexpr float floatAtOrAbove(double c) {
  const float f = static_cast<float>(c);
  return static_cast<double>(f) >= c ? f : std::bit_cast<float>(std::bit_cast<std::uint32_t>(f) + 1u);
}
// Class k of u' or v' starts at the double constant k / 10; 0.7 ends class 6.
inline constexpr float kChromaClassFrom[7] = {0.0f,
                                              floatAtOrAbove(0.1),
                                              floatAtOrAbove(0.2),
                                              floatAtOrAbove(0.3),
                                              floatAtOrAbove(0.4),
                                              floatAtOrAbove(0.5),
                                              floatAtOrAbove(0.6)};
inline constexpr float kChromaClassLimit = floatAtOrAbove(0.7);

// Luminance class of Y (0..11), or -1 when Y is below 0, at or above 10000, or NaN.
// Single-precision comparisons against the bounds.
inline int luminanceClass(float y) {
  // The classes tile [0, 10000), so the class holding Y is the number of upper bounds
  // at or below Y. Written out so that loops over pixels vectorise.
  const int k = (y >= kLumaClassFrom[1]) + (y >= kLumaClassFrom[2]) + (y >= kLumaClassFrom[3]) +
                (y >= kLumaClassFrom[4]) + (y >= kLumaClassFrom[5]) + (y >= kLumaClassFrom[6]) +
                (y >= kLumaClassFrom[7]) + (y >= kLumaClassFrom[8]) + (y >= kLumaClassFrom[9]) +
                (y >= kLumaClassFrom[10]) + (y >= kLumaClassFrom[11]);
  return (y >= 0.0f) & (y < kLumaClassLimit) ? k : -1;
}

// u' or v' class (0..6) of a chromaticity, or -1 at or above 0.7, below 0, or NaN: the
// value widened to double and compared with the double constants 0.1 ... 0.7, so a
// float 0.7 (just below the decimal) still falls in class 6.
inline int chromaticityClass(float value) {
  const int k = (value >= kChromaClassFrom[1]) + (value >= kChromaClassFrom[2]) + (value >= kChromaClassFrom[3]) +
                (value >= kChromaClassFrom[4]) + (value >= kChromaClassFrom[5]) + (value >= kChromaClassFrom[6]);
  return (value >= 0.0f) & (value < kChromaClassLimit) ? k : -1;
}

// Level index trunc(Y + 0.5), the sum formed in single precision (half up for Y >= 0,
// Y in (-1.5, 0.5) gives 0), or -1 when the level falls outside 0..9999 or Y is NaN.
inline int luminanceLevel(float y) {
  const float s = y + 0.5f;
  const bool inTable = (s > -1.0f) & (s < static_cast<float>(kLevelCount));
  return inTable ? static_cast<int>(inTable ? s : 0.0f) : -1;
}

// The three classes of a pixel in one index, (luminance * 13 + u') * 13 + v', each
// class 0..11 or 12 for "no class", so one count per pixel serves all three tables.
inline constexpr int kClassSlots = kClassCount + 1;
inline constexpr int kJointSlots = kClassSlots * kClassSlots * kClassSlots;
inline int classSlot(int k) { return k < 0 ? kClassCount : k; }
inline int jointSlot(float y, float u, float v) {
  return (classSlot(luminanceClass(y)) * kClassSlots + classSlot(chromaticityClass(u))) * kClassSlots +
         classSlot(chromaticityClass(v));
}
// Level index with kLevelCount for "no level".
inline int levelSlot(float y) {
  const int n = luminanceLevel(y);
  return n < 0 ? kLevelCount : n;
}

// Per-thread counts of slot indices. Counts alternate between two tables so that a run
// of equal slots does not wait on its own previous increment.
template <int N>
struct SlotCounts {
  std::int32_t table[2][N];
  SlotCounts() { std::memset(table, 0, sizeof table); }
  void add(const std::int32_t* indices, std::int64_t n) {
    std::int64_t i = 0;
    for (; i + 1 < n; i += 2) {
      ++table[0][indices[i]];
      ++table[1][indices[i + 1]];
    }
    if (i < n) ++table[0][indices[i]];
  }
  std::int32_t operator[](int k) const { return table[0][k] + table[1][k]; }
};

// Adds joint counts to the three class tables.
void addJointCounts(ChartData& data, const std::int32_t (&joint)[kJointSlots]);

// The ROI of the record, cut to the frame: columns [x0, x1), rows [y0, y1). Empty when
// the record has no ROI.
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
