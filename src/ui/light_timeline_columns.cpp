/*
 * Maps pixel columns to frames and reduces the frames of a column to the figures that are drawn
 * and shown as text. The functions keep no state between calls apart from one PQ curve, and clicks
 * and columns share the same integer division, so a click goes to the first frame of the column
 * under it.
 */
#include "ui/light_timeline_columns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "convert/transfer_function.h"

namespace korvane {

namespace {

constexpr double kPqPeak = 10000.0;

}  // namespace

int timelineFrameAt(int x, int columns, int count) {
  if (columns <= 0 || count <= 0) return -1;
  // 64 bits keep the product below from overflowing on long sequences.
  const std::int64_t c = std::clamp(x, 0, columns - 1);
  return static_cast<int>(c * count / columns);
}

TimelineColumn reduceTimelineColumn(std::span<const TimelineFrame> frames, int column, int columns) {
  TimelineColumn out;
  const std::int64_t count = static_cast<std::int64_t>(frames.size());
  if (columns <= 0 || count == 0 || column < 0 || column >= columns) return out;
  out.firstFrame = static_cast<int>(column * count / columns);
  // With 250 frames on 100 columns, column 3 takes frames 7 to 9. With 4 frames on 10 columns,
  // column 5 starts at 2 and the division ends at 1, so max() makes it frame 2 alone.
  out.lastFrame = std::max(out.firstFrame, static_cast<int>((column + 1) * count / columns - 1));
  for (int n = out.firstFrame; n <= out.lastFrame; ++n) {
    const TimelineFrame& f = frames[static_cast<std::size_t>(n)];
    if (!f.scanned) continue;
    // The first scanned frame is taken even at level 0, so a black column still gets a peakFrame;
    // the strict comparison keeps the earliest of equal peaks.
    if (out.scannedFrames == 0 || f.maxRgb > out.maxRgb) {
      out.maxRgb = f.maxRgb;
      out.peakFrame = n;
    }
    out.fall = std::max(out.fall, f.fall);
    out.outside709 = std::max(out.outside709, f.outside709);
    out.outsideP3 = std::max(out.outsideP3, f.outsideP3);
    ++out.scannedFrames;
  }
  return out;
}

double pqHeight(double nits) {
  static const TransferFunctionPQ pq(1.0f);
  // NaN is sorted out first because clamp would pass it through.
  const double y = std::isnan(nits) ? 0.0 : std::clamp(nits / kPqPeak, 0.0, 1.0);
  return pq.fromLinearValue(static_cast<float>(y));
}

std::string timelineColumnText(const TimelineColumn& c) {
  char range[64];
  if (c.lastFrame > c.firstFrame) {
    std::snprintf(range, sizeof range, "Frames %d to %d", c.firstFrame, c.lastFrame);
  } else {
    std::snprintf(range, sizeof range, "Frame %d", c.firstFrame);
  }
  // A default TimelineColumn, with lastFrame -1, ends here.
  if (c.lastFrame < c.firstFrame) return "No frames";
  if (c.scannedFrames == 0) return std::string(range) + ": not scanned yet";
  const int frames = c.lastFrame - c.firstFrame + 1;
  char text[320];
  std::snprintf(text, sizeof text,
                "%s%s\nmax(R,G,B): %.1f cd/m2%s\nFALL: %.1f cd/m2\noutside BT.709: %.2f %%\noutside DCI-P3: %.2f %%",
                range, c.scannedFrames < frames ? " (partly scanned)" : "", static_cast<double>(c.maxRgb),
                frames > 1 ? (" (frame " + std::to_string(c.peakFrame) + ")").c_str() : "", c.fall,
                100.0 * c.outside709, 100.0 * c.outsideP3);
  return text;
}

}  // namespace korvane
