#pragma once
// The sequence and luminance description of one converted picture, and its
// information text ("\r\n" line ends).

#include <cstdint>
#include <string>

#include "core/formats.h"
#include "core/frame.h"
#include "core/settings.h"

namespace korvane {

struct FrameStatistics {
  // Sequence fields from the input name and the format found in the first file;
  // m_frameCount is the frame count at this moment and is not followed later.
  FrameStatistics(const SequenceSettings& settings, const FrameDescriptor& sourceFormat);

  char m_sourceName[255];
  std::int32_t m_sourceWidth;
  std::int32_t m_sourceHeight;
  ColorSpace m_sourceSpace;
  ColorPrimaries m_sourcePrimaries;
  std::int32_t m_frameCount;
  std::int32_t m_frameNumber;
  float m_maxLuminance;
  float m_minLuminance;
  float m_avgLuminance;
  // Lines (each ending in "\n") on what the input file says of itself, how the current
  // picture was read and where the source primaries came from; shown after "Number of
  // Frames". Empty: no lines.
  std::string m_fileInfo;
};

// Max (from 0), min (from 10000) and mean of plane 1 (Y) of the XYZ source frame over
// rows x width samples; NaN samples move neither extreme, and of equal extremes the
// first in scan order is kept (so the sign of a zero minimum is that of the first
// zero). Sets m_frameNumber = frameIndex. The double sum is taken per row, in eight
// interleaved lanes added pairwise, and the row sums are added in row order: the same
// figures for every thread count.
void computeLuminanceStatistics(FrameStatistics& stats, const Frame& xyzFrame, int rows, int width, int frameIndex);

// The pieces of computeLuminanceStatistics, for a conversion that has the rows of Y at
// hand anyway: the partial of one row, and the combination of all rows in order.
struct LuminanceRow {
  float max;
  float min;
  double sum;
};
LuminanceRow luminanceRow(const float* y, int width);
void combineLuminanceRows(FrameStatistics& stats, const LuminanceRow* rows, int count, std::int64_t samples,
                          int frameIndex);

// "[Sequence Info]" / "[Frame Info]" block, every line ended by "\r\n"; the lines of
// m_fileInfo close the sequence block.
std::string formatInfoText(const FrameStatistics& stats);

}  // namespace korvane
