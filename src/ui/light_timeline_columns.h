#pragma once
// What the light-level timeline shows, column by column, without any drawing: the
// figures of each frame (from the QC report's per-frame pass), the frames a pixel
// column stands for, their reduction to one column and the PQ-spaced height scale.
//
// A strip of `columns` pixels over `count` frames gives column c the frames
// first = c * count / columns up to last = max(first, (c + 1) * count / columns - 1):
// with fewer frames than columns a frame spans several columns, with more each column
// takes the largest figures of its frames, so that no peak is lost.

#include <cstdint>
#include <span>
#include <string>

namespace korvane {

struct TimelineFrame {
  bool scanned = false;
  float maxRgb = 0.0f;  // largest max(R, G, B) of the picture, cd/m2
  double fall = 0.0;    // frame average of max(R, G, B), cd/m2
  double outside709 = 0.0;  // shares of the picture's pixels outside the triangles, 0 to 1
  double outsideP3 = 0.0;
};

struct TimelineColumn {
  int firstFrame = 0;
  int lastFrame = -1;    // below firstFrame: the column has no frame (an empty sequence)
  int scannedFrames = 0;  // of its frames; 0: the column is drawn empty
  int peakFrame = -1;    // the first of its frames with the largest max(R, G, B)
  float maxRgb = 0.0f;   // the largest figures of its scanned frames
  double fall = 0.0;
  double outside709 = 0.0;
  double outsideP3 = 0.0;
};

// Frame shown at pixel column x (clamped to the strip) of a strip `columns` wide; -1
// when there is no frame or no column.
int timelineFrameAt(int x, int columns, int count);

// Column `column` of a strip `columns` wide over `frames`.
TimelineColumn reduceTimelineColumn(std::span<const TimelineFrame> frames, int column, int columns);

// Height of a light level on the strip, 0 (no light) to 1 (10000 cd/m2): the SMPTE ST
// 2084 code of the level, so that the scale is spaced as the eye sees levels. Levels
// outside 0 to 10000 (and NaN) are held at the ends.
double pqHeight(double nits);

// The figures of a column for its tooltip.
std::string timelineColumnText(const TimelineColumn& column);

}  // namespace korvane
