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
};

// Max, min (from 0 and 10000) and mean of plane 1 (Y) of the XYZ source frame over
// rows x width samples; sets m_frameNumber = frameIndex. Row-parallel, same result as
// one thread.
void computeLuminanceStatistics(FrameStatistics& stats, const Frame& xyzFrame, int rows, int width, int frameIndex);

std::string formatInfoText(const FrameStatistics& stats);

}  // namespace korvane
