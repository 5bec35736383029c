#include "analysis/frame_statistics.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/vector_clones.h"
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

namespace {

using F8 = float __attribute__((vector_size(32)));
using D4 = double __attribute__((vector_size(32)));

// The whole eight-sample steps of a row. (v > m ? v : m) and (v < m ? v : m) are maxps
// and minps with the sample first, NaN and signed zeros included; lane k takes samples
// i with i % 8 == k and keeps its own double sum.
KORVANE_VECTOR_CLONES void lanesOf(const float* y, int whole, float (&mx)[8], float (&mn)[8], double (&sum)[8]) {
  const F8 zero = {};
  F8 hi = zero;
  F8 lo = zero + 10000.0f;
  D4 s0 = {}, s1 = {};
  for (int i = 0; i < whole; i += 8) {
    F8 v;
    std::memcpy(&v, y + i, sizeof v);
    hi = v > hi ? v : hi;
    lo = v < lo ? v : lo;
    s0 += __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3), D4);
    s1 += __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7), D4);
  }
  for (int k = 0; k < 4; ++k) {
    mx[k] = hi[k];
    mx[k + 4] = hi[k + 4];
    mn[k] = lo[k];
    mn[k + 4] = lo[k + 4];
    sum[k] = s0[k];
    sum[k + 4] = s1[k];
  }
}

}  // namespace

LuminanceRow luminanceRow(const float* y, int width) {
  // Lane k takes samples i with i % 8 == k (the tail continues from lane 0); each lane
  // keeps its extremes with strict comparisons and its own double sum.
  constexpr int kLanes = 8;
  float mx[kLanes], mn[kLanes];
  double sum[kLanes];
  const int whole = width > 0 ? width - width % kLanes : 0;
  VectorClones<lanesOf>::run(y, whole, mx, mn, sum);
  for (int i = whole; i < width; ++i) {
    const float v = y[i];
    const int k = i - whole;
    if (v > mx[k]) mx[k] = v;
    if (v < mn[k]) mn[k] = v;
    sum[k] += v;
  }
  LuminanceRow r{0.0f, 10000.0f, ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]))};
  // Every lane maximum is +0 or above and equal non-zero floats are the same bits, so
  // the lane order cannot matter for the maximum; for the minimum it matters only
  // between +0 and -0, where the scan keeps the first zero.
  for (int k = 0; k < kLanes; ++k) {
    if (mx[k] > r.max) r.max = mx[k];
    if (mn[k] < r.min) r.min = mn[k];
  }
  if (r.min == 0.0f) {
    for (int i = 0; i < width; ++i) {
      if (y[i] == 0.0f) {
        r.min = y[i];
        break;
      }
    }
  }
  return r;
}

void combineLuminanceRows(FrameStatistics& stats, const LuminanceRow* rows, int count, std::int64_t samples,
                          int frameIndex) {
  float mx = 0.0f;
  float mn = 10000.0f;
  double sum = 0.0;
  for (int r = 0; r < count; ++r) {
    if (rows[r].max > mx) mx = rows[r].max;
    if (rows[r].min < mn) mn = rows[r].min;
    sum += rows[r].sum;
  }
  stats.m_frameNumber = frameIndex;
  stats.m_maxLuminance = mx;
  stats.m_minLuminance = mn;
  stats.m_avgLuminance = static_cast<float>(sum / static_cast<double>(samples));
}

void computeLuminanceStatistics(FrameStatistics& stats, const Frame& xyzFrame, int rows, int width, int frameIndex) {
  const int h = rows > 0 ? rows : 0;
  const int w = width > 0 ? width : 0;
  // Grows with the largest picture seen, then is reused: nothing is allocated per picture.
  thread_local std::vector<LuminanceRow> partials;
  if (partials.size() < static_cast<std::size_t>(h)) partials.resize(static_cast<std::size_t>(h));
  LuminanceRow* rowPartials = partials.data();  // the calling thread's, shared with the team
  const float* y = xyzFrame.m_floatPlane[1];
  parallelRows(y != nullptr ? h : 0, [&](std::int64_t r) { rowPartials[r] = luminanceRow(y + r * w, w); });
  combineLuminanceRows(stats, rowPartials, y != nullptr ? h : 0, static_cast<std::int64_t>(h) * w, frameIndex);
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
  for (std::size_t at = 0; at < stats.m_fileInfo.size();) {
    std::size_t end = stats.m_fileInfo.find('\n', at);
    if (end == std::string::npos) end = stats.m_fileInfo.size();
    text.append(stats.m_fileInfo, at, end - at);
    text += "\r\n";
    at = end + 1;
  }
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
