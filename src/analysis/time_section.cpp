#include "analysis/time_section.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "analysis/region_statistics.h"
#include "core/parallel.h"

namespace korvane {

namespace {

inline int lumaSlot(float y) {
  const int k = luminanceClass(y);
  return k < 0 ? kClassCount : k;
}
inline int chromaSlot(float v) {
  const int k = chromaticityClass(v);
  return k < 0 ? kClassCount : k;
}
inline int levelSlot(float y) {
  const int n = luminanceLevel(y);
  return n < 0 ? kLevelCount : n;
}

// Map cell of a coordinate pair already known to be >= 0, or -1 when one of them
// reaches the edge of the map. The products are single precision.
inline std::int32_t mapCell(float a, float b) {
  const float column = a * static_cast<float>(kMapSize);
  const float row = b * static_cast<float>(kMapSize);
  if (!(column < static_cast<float>(kMapSize) && row < static_cast<float>(kMapSize))) return -1;
  return static_cast<std::int32_t>(column) + static_cast<std::int32_t>(row) * kMapSize;
}

// Several threads may mark the same cell; the value is always 1, and reading first
// keeps a cell that is already marked from being written (and its cache line from
// bouncing between cores).
inline void mark(std::uint8_t* map, std::int32_t cell) {
  std::atomic_ref<std::uint8_t> c(map[cell]);
  if (c.load(std::memory_order_relaxed) == 0) c.store(1, std::memory_order_relaxed);
}

}  // namespace

TimeSectionRange clampTimeSectionRange(int start, int end, int frameCount) {
  TimeSectionRange r{start, end};
  if (r.start < 0) r.start = 0;
  if (r.end > frameCount - 1) r.end = frameCount - 1;
  return r;
}

int timeSectionStep(int start, int end) {
  const std::int64_t count = static_cast<std::int64_t>(end) - start + 1;
  return count <= 0 ? 0 : static_cast<int>(1000 / count);
}

void AnalysisMaps::attach(ChartData& data) {
  if (m_xyMap == nullptr) {
    m_xyMap = std::make_unique<std::uint8_t[]>(kMapCells);
    m_upvpMap = std::make_unique<std::uint8_t[]>(kMapCells);
  }
  data.m_xyMap = m_xyMap.get();
  data.m_upvpMap = m_upvpMap.get();
  ++data.m_generation;
}

void resetTimeSection(ChartData& data) {
  std::memset(data.m_lumaBins, 0, sizeof data.m_lumaBins);
  std::memset(data.m_uBins, 0, sizeof data.m_uBins);
  std::memset(data.m_vBins, 0, sizeof data.m_vBins);
  std::memset(data.m_nitCount, 0, sizeof data.m_nitCount);
  data.m_maxLuminance = 0.0f;
  data.m_minLuminance = 10000.0f;
  ++data.m_generation;
}

void accumulateTimeSectionFrame(ChartData& data, const float* const xyz[3], int xyzWidth, int xyzHeight,
                                const float* const yupvp[3], int yupvpWidth, int yupvpHeight) {
  ++data.m_generation;
  const std::int64_t rows = xyzHeight < yupvpHeight ? xyzHeight : yupvpHeight;
  const std::int64_t columns = xyzWidth < yupvpWidth ? xyzWidth : yupvpWidth;
  if (rows <= 0 || columns <= 0) return;
  for (int i = 0; i < 3; ++i)
    if (xyz[i] == nullptr || yupvp[i] == nullptr) return;

  std::uint8_t* xyMap = data.m_xyMap;
  std::uint8_t* upvpMap = data.m_upvpMap;
  const float startMax = data.m_maxLuminance;
  const float startMin = data.m_minLuminance;
  float bestMax = startMax;
  float bestMin = startMin;
  int maxChunk = -1;  // the chunk whose value is kept; -1: the value before this frame
  int minChunk = -1;
  std::mutex merge;

  parallelChunks(rows, [&](int chunk, std::int64_t first, std::int64_t last) {
    if (first == last) return;
    std::int32_t levels[kLevelCount + 1];
    std::memset(levels, 0, sizeof levels);
    std::int32_t luma[kClassCount + 1] = {};
    std::int32_t uBins[kClassCount + 1] = {};
    std::int32_t vBins[kClassCount + 1] = {};
    float mx = startMax;
    float mn = startMin;
    for (std::int64_t r = first; r < last; ++r) {
      const float* xs = xyz[0] + r * xyzWidth;
      const float* ys = xyz[1] + r * xyzWidth;
      const float* zs = xyz[2] + r * xyzWidth;
      const float* yn = yupvp[0] + r * yupvpWidth;
      const float* us = yupvp[1] + r * yupvpWidth;
      const float* vs = yupvp[2] + r * yupvpWidth;
      for (std::int64_t c = 0; c < columns; ++c) {
        const float big = ys[c];
        const float s = (big + xs[c]) + zs[c];
        const float x = xs[c] / s;
        const float y = big / s;
        const float lum = yn[c];
        const float u = us[c];
        const float v = vs[c];
        if (lum > mx) mx = lum;
        if (lum < mn) mn = lum;
        if (xyMap != nullptr && x >= 0.0f && y >= 0.0f) {
          const std::int32_t cell = mapCell(x, y);
          if (cell >= 0) mark(xyMap, cell);
        }
        if (u >= 0.0f && v >= 0.0f) {
          if (upvpMap != nullptr) {
            const std::int32_t cell = mapCell(u, v);
            if (cell >= 0) mark(upvpMap, cell);
          }
          if (lum >= 0.0f) {
            ++levels[levelSlot(big)];
            ++luma[lumaSlot(big)];
            ++uBins[chromaSlot(u)];
            ++vBins[chromaSlot(v)];
          }
        }
      }
    }
    const std::lock_guard<std::mutex> lock(merge);
    for (int k = 0; k < kClassCount; ++k) {
      addCount(data.m_lumaBins[k], luma[k]);
      addCount(data.m_uBins[k], uBins[k]);
      addCount(data.m_vBins[k], vBins[k]);
    }
    for (int n = 0; n < kLevelCount; ++n) addCount(data.m_nitCount[n], levels[n]);
    // Equal values (a 0 and a -0) keep the one of the earlier chunk, as the scan would.
    if (mx > bestMax || (mx == bestMax && chunk < maxChunk)) {
      bestMax = mx;
      maxChunk = chunk;
    }
    if (mn < bestMin || (mn == bestMin && chunk < minChunk)) {
      bestMin = mn;
      minChunk = chunk;
    }
  });
  data.m_maxLuminance = bestMax;
  data.m_minLuminance = bestMin;
}

void finishTimeSection(ChartData& data) {
  data.m_analysisDone = 1;
  ++data.m_generation;
}

void endTimeSection(ChartData& data) {
  if (data.m_xyMap != nullptr) std::memset(data.m_xyMap, 0, kMapCells);
  if (data.m_upvpMap != nullptr) std::memset(data.m_upvpMap, 0, kMapCells);
  data.m_analysisRunning = 0;
  data.m_analysisDone = 0;
  ++data.m_generation;
}

}  // namespace korvane
