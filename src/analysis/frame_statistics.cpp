#include "analysis/frame_statistics.h"

#include <cstdio>
#include <cstring>

#include "core/parallel.h"

namespace korvane {

FrameStatistics::FrameStatistics(const SequenceSettings& settings, const FrameDescriptor& sourceFormat) {
  const std::size_t n = strnlen(settings.m_inputFile.m_name, sizeof m_sourceName - 1);
  std::memset(m_sourceName, 0, sizeof m_sourceName);
  std::memcpy(m_sourceName, settings.m_inputFile.m_name, n);
  m_sourceWidth = sourceFormat.m_width[0];
  m_sourceHeight = sourceFormat.m_height[0];
  m_sourceSpace = sourceFormat.m_colorSpace;
  m_sourcePrimaries = sourceFormat.m_colorPrimaries;
  m_frameCount = settings.m_numberOfFrames;
  m_frameNumber = 0;
  m_maxLuminance = 0.0f;
  m_minLuminance = 10000.0f;
  m_avgLuminance = 0.0f;
}

void computeLuminanceStatistics(FrameStatistics& stats, const Frame& xyzFrame, int rows, int width, int frameIndex) {
  // Fixed block boundaries (independent of the team size) keep the double sum the
  // same for every thread count. Strict comparisons keep the first extreme met in
  // scan order, so combining block results in order equals the plain scan, down to
  // the sign of a zero.
  constexpr int kBlocks = 256;
  double sums[kBlocks];
  float maxima[kBlocks];
  float minima[kBlocks];
  const float* y = xyzFrame.m_floatPlane[1];
  const std::int64_t w = width > 0 ? width : 0;
  const std::int64_t h = rows > 0 ? rows : 0;
  parallelRows(kBlocks, [&](std::int64_t b) {
    float mx = 0.0f;
    float mn = 10000.0f;
    double sum = 0.0;
    const std::int64_t first = h * b / kBlocks;
    const std::int64_t last = h * (b + 1) / kBlocks;
    if (y != nullptr) {
      for (const float* p = y + first * w; p < y + last * w; ++p) {
        const float v = *p;
        if (v > mx) mx = v;
        if (v < mn) mn = v;
        sum += v;
      }
    }
    sums[b] = sum;
    maxima[b] = mx;
    minima[b] = mn;
  });
  float mx = 0.0f;
  float mn = 10000.0f;
  double sum = 0.0;
  for (int b = 0; b < kBlocks; ++b) {
    if (maxima[b] > mx) mx = maxima[b];
    if (minima[b] < mn) mn = minima[b];
    sum += sums[b];
  }
  stats.m_frameNumber = frameIndex;
  stats.m_maxLuminance = mx;
  stats.m_minLuminance = mn;
  stats.m_avgLuminance = static_cast<float>(sum / static_cast<double>(h * w));
}

std::string formatInfoText(const FrameStatistics& stats) {
  char name[sizeof stats.m_sourceName + 1];
  std::memcpy(name, stats.m_sourceName, sizeof stats.m_sourceName);
  name[sizeof stats.m_sourceName] = '\0';

  char line[128];
  std::string text;
  text += "[Sequence Info]\r\n";
  text += "Input File Name: \r\n";
  text += name;
  text += "\r\n";
  text += "Color Space: ";
  text += colorSpaceName(stats.m_sourceSpace);
  text += "\r\n";
  text += "Color Primaries: ";
  text += colorPrimariesName(stats.m_sourcePrimaries);
  text += "\r\n";
  std::snprintf(line, sizeof line, "Frame size: %dx%d\r\n", stats.m_sourceWidth, stats.m_sourceHeight);
  text += line;
  std::snprintf(line, sizeof line, "Number of Frames: %d\r\n", stats.m_frameCount);
  text += line;
  text += "\r\n";
  text += "[Frame Info]\r\n";
  std::snprintf(line, sizeof line, "Frame number: %d\r\n", stats.m_frameNumber);
  text += line;
  std::snprintf(line, sizeof line, "Max(Y): %.3f\r\n", static_cast<double>(stats.m_maxLuminance));
  text += line;
  std::snprintf(line, sizeof line, "Min(Y): %.3f\r\n", static_cast<double>(stats.m_minLuminance));
  text += line;
  std::snprintf(line, sizeof line, "Avg(Y): %.3f\r\n", static_cast<double>(stats.m_avgLuminance));
  text += line;
  return text;
}

}  // namespace korvane
