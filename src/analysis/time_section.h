#pragma once
// The accumulation of a time-section analysis: every pixel of every frame of a range is
// classified and counted into the ChartData record, and the chromaticities met are
// marked in the two 5000 x 5000 occupancy maps (one bit per cell, chart_data.h). The
// analysis worker calls, under the frame lock, resetTimeSection once, then
// accumulateTimeSectionFrame for each frame it has converted, then finishTimeSection.
// No thread, window or lock of its own.
//
// Decided here where the rules leave it open:
// - A level trunc(Y + 0.5) outside 0..9999 (and NaN) is dropped, never counted in the
//   first or last entry. A map cell whose coordinate times 5000 is at or above 5000,
//   below 0 or NaN is dropped, never written outside the map.
// - An empty range (start after end once clamped) converts nothing: the worker calls
//   resetTimeSection and finishTimeSection only, so the charts show zero counts and the
//   reset extremes, and no statistics record is used.
// - A frame that cannot be read ends the range there: the results of the frames
//   accumulated before it stay, the information text is that of the last frame read,
//   and the worker finishes as after the last frame.
// - A count that would pass the 32-bit range stays at its largest value.

#include <cstdint>
#include <memory>

#include "analysis/chart_data.h"

namespace korvane {

// The range of Start Analysis once corrected: a negative start is raised to 0 and an
// end past the last frame lowered to frameCount - 1. Empty when end < start. The window
// refuses an end before the start on the values as typed, before this correction.
struct TimeSectionRange {
  int start = 0;
  int end = -1;
  int frameCount() const { return end < start ? 0 : end - start + 1; }
  bool empty() const { return end < start; }
};
TimeSectionRange clampTimeSectionRange(int start, int end, int frameCount);

// The progress bar runs from 0 to kTimeSectionProgressEnd.
inline constexpr int kTimeSectionProgressEnd = 999;
// The progress bar's position once `done` of the range's `count` frames are analysed:
// proportional, done * 999 / count rounded down, so that the last frame reaches the
// bar's end (999) whatever the length; 0 for an empty range.
int timeSectionProgress(std::int64_t done, std::int64_t count);

// Owner of the two occupancy maps, allocated zero-filled at the first analysis and kept
// until the window closes.
class AnalysisMaps {
 public:
  // Allocates the maps when they do not exist yet and points the record at them.
  void attach(ChartData& data);
  bool allocated() const { return m_xyMap != nullptr; }

 private:
  using MapPointer = std::unique_ptr<std::uint8_t, void (*)(std::uint8_t*)>;
  MapPointer m_xyMap{nullptr, nullptr};
  MapPointer m_upvpMap{nullptr, nullptr};
};

// Class and level counts to 0, m_maxLuminance to 0 and m_minLuminance to 10000. The
// maps keep their marks (End Analysis clears them).
void resetTimeSection(ChartData& data);

// One frame: for every row and column of the XYZ planes (cut to the Y u'v' planes when
// those are smaller), with Yn, u, v the Y u'v' samples at the same position:
// - Yn moves the extremes (a NaN moves neither);
// - x = X / s, y = Y / s with s = (Y + X) + Z, all single precision; when x >= 0 and
//   y >= 0, m_xyMap cell (trunc(x * 5000), trunc(y * 5000)) is marked; likewise m_upvpMap
//   for u >= 0 and v >= 0;
// - only when Yn >= 0, u >= 0 and v >= 0: the level and luminance class of the XYZ Y,
//   the u' class of u and the v' class of v, by the rules of region_statistics.h.
// Row-parallel; the results equal the one-thread scan, extremes included (the first of
// equal values met in scan order is kept, so a -0 never replaces a 0 met before it).
// Planes are row-major with their own row length (width). Maps not attached are skipped.
void accumulateTimeSectionFrame(ChartData& data, const float* const xyz[3], int xyzWidth, int xyzHeight,
                                const float* const yupvp[3], int yupvpWidth, int yupvpHeight);

// The accumulation has finished: the charts show its results from now on.
void finishTimeSection(ChartData& data);

// End Analysis: both flags cleared and the maps emptied where they exist; the next
// frame shown brings back per-frame counts.
void endTimeSection(ChartData& data);

}  // namespace korvane
