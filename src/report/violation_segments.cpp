/*
 * Scans the frames once per limit, so segments come out grouped by kind, and turns frame numbers
 * into timecode text. The scan extends the newest segment or opens another, and relies on frames
 * arriving in ascending number order.
 */
#include "report/violation_segments.h"

#include <cmath>
#include <cstdio>

namespace korvane {

std::vector<ViolationSegment> violationSegments(const std::vector<QcFrame>& frames, double gamutShare) {
  std::vector<ViolationSegment> segments;
  for (const ViolationKind kind : {ViolationKind::AboveLevel, ViolationKind::OutsideBt709, ViolationKind::OutsideP3}) {
    bool open = false;
    for (const QcFrame& f : frames) {
      double value = 0.0;
      bool breaks = false;
      switch (kind) {
        case ViolationKind::AboveLevel:
          breaks = f.m_aboveLevel > 0.0;
          value = f.m_maxRgb;
          break;
        case ViolationKind::OutsideBt709:
          breaks = f.m_outsideBt709 > gamutShare;
          value = f.m_outsideBt709;
          break;
        case ViolationKind::OutsideP3:
          breaks = f.m_outsideP3 > gamutShare;
          value = f.m_outsideP3;
          break;
      }
      // Frames 10, 11 and 13 over a limit give 10-11 and 13-13. Testing open first keeps back()
      // off an empty vector, and keeps a new kind from extending the previous kind's last segment.
      if (open && (!breaks || f.m_frameNumber != segments.back().last + 1)) open = false;
      if (!breaks) continue;
      if (open) {
        segments.back().last = f.m_frameNumber;
        if (value > segments.back().peak) segments.back().peak = value;
      } else {
        segments.push_back({kind, f.m_frameNumber, f.m_frameNumber, value});
        open = true;
      }
    }
  }
  return segments;
}

std::string timecode(std::int64_t frame, double rate) {
  // A NaN or infinite rate counts as 1, since converting it to an integer would be undefined. At
  // 23.976 the divisor is 24, so frame 90125 gives 3755 s and 5 frames: 01:02:35:05.
  const double rounded = std::isfinite(rate) ? std::round(rate) : 1.0;
  const std::int64_t fps = rounded >= 1.0 ? static_cast<std::int64_t>(rounded) : 1;
  const std::int64_t n = frame < 0 ? 0 : frame;
  const std::int64_t seconds = n / fps;
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                static_cast<long long>(n % fps));
  return text;
}

}  // namespace korvane
