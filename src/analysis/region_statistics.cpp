#include "analysis/region_statistics.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/parallel.h"

namespace korvane {

namespace {

// Class index with the last slot as the bin of values that count nowhere, so the hot
// loop needs no branch.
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

}  // namespace

RegionBounds regionBounds(const ChartData& data) {
  RegionBounds b;
  if (data.m_roiStart == nullptr || data.m_roiEnd == nullptr) return b;
  // The main window keeps the ROI inside the frame; cutting it here keeps a stale one
  // from reading outside the planes.
  b.x0 = std::max(data.m_roiStart[0], 0);
  b.y0 = std::max(data.m_roiStart[1], 0);
  b.x1 = std::min(data.m_roiEnd[0], data.m_frameWidth);
  b.y1 = std::min(data.m_roiEnd[1], data.m_frameHeight);
  return b;
}

void updateRegionStatistics(ChartData& data) {
  if (data.m_analysisDone) return;
  std::memset(data.m_lumaBins, 0, sizeof data.m_lumaBins);
  std::memset(data.m_uBins, 0, sizeof data.m_uBins);
  std::memset(data.m_vBins, 0, sizeof data.m_vBins);
  ++data.m_generation;
  const RegionBounds roi = regionBounds(data);
  const float* yPlane = data.m_yupvpPlane[0];
  const float* uPlane = data.m_yupvpPlane[1];
  const float* vPlane = data.m_yupvpPlane[2];
  if (roi.empty() || yPlane == nullptr || uPlane == nullptr || vPlane == nullptr) return;
  const std::int64_t width = data.m_frameWidth;
  std::mutex merge;
  parallelChunks(roi.y1 - roi.y0, [&](int, std::int64_t first, std::int64_t last) {
    std::int32_t luma[kClassCount + 1] = {};
    std::int32_t u[kClassCount + 1] = {};
    std::int32_t v[kClassCount + 1] = {};
    for (std::int64_t r = roi.y0 + first; r < roi.y0 + last; ++r) {
      const std::int64_t row = r * width;
      for (std::int64_t i = row + roi.x0; i < row + roi.x1; ++i) {
        ++luma[lumaSlot(yPlane[i])];
        ++u[chromaSlot(uPlane[i])];
        ++v[chromaSlot(vPlane[i])];
      }
    }
    const std::lock_guard<std::mutex> lock(merge);
    for (int k = 0; k < kClassCount; ++k) {
      data.m_lumaBins[k] += luma[k];
      data.m_uBins[k] += u[k];
      data.m_vBins[k] += v[k];
    }
  });
}

void updateNitCount(ChartData& data) {
  std::memset(data.m_nitCount, 0, sizeof data.m_nitCount);
  ++data.m_generation;
  const RegionBounds roi = regionBounds(data);
  const float* yPlane = data.m_yupvpPlane[0];
  if (roi.empty() || yPlane == nullptr) return;
  const std::int64_t width = data.m_frameWidth;
  std::mutex merge;
  parallelChunks(roi.y1 - roi.y0, [&](int, std::int64_t first, std::int64_t last) {
    if (first == last) return;
    std::int32_t levels[kLevelCount + 1];
    std::memset(levels, 0, sizeof levels);
    for (std::int64_t r = roi.y0 + first; r < roi.y0 + last; ++r) {
      const std::int64_t row = r * width;
      for (std::int64_t i = row + roi.x0; i < row + roi.x1; ++i) ++levels[levelSlot(yPlane[i])];
    }
    const std::lock_guard<std::mutex> lock(merge);
    for (int n = 0; n < kLevelCount; ++n) data.m_nitCount[n] += levels[n];
  });
}

}  // namespace korvane
