/*
 * Counts the pixels of the region of interest into the bins of ChartData: classes of Y, U and V in
 * one update, levels of Y in the other. Both updates clear their bins, clip the region to the
 * frame and share its rows among chunks. Each chunk turns blocks of pixels into slot numbers,
 * counts them in a table of its own and adds that table to the shared bins under a mutex.
 */
#include "analysis/region_statistics.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "analysis/vector_clones.h"
#include "core/parallel.h"

namespace korvane {

namespace {

// Pixels are classified a block at a time in a loop that vectorises, then counted.
constexpr std::int64_t kBlock = 512;

// One slot stands for a pixel's three classes together, so each pixel is counted once and
// addJointCounts separates the planes afterwards.
KORVANE_VECTOR_CLONES void jointSlots(const float* ys, const float* us, const float* vs, std::int64_t n,
                                      std::int32_t* indices) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) indices[i] = jointSlot(ys[i], us[i], vs[i]);
}

KORVANE_VECTOR_CLONES void levelSlots(const float* ys, std::int64_t n, std::int32_t* indices) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) indices[i] = levelSlot(ys[i]);
}

}  // namespace

RegionBounds regionBounds(const ChartData& data) {
  RegionBounds b;
  if (data.m_roiStart == nullptr || data.m_roiEnd == nullptr) return b;
  // The main window keeps the ROI inside the frame; cutting it here keeps a stale one
  // from reading outside the planes.
  b.x0 = std::max(data.m_roiStart[0], 0);
  b.y0 = std::max(data.m_roiStart[1], 0);
  // The ends are exclusive. A region wholly right of the frame gets x1 below x0 (start 2000, width
  // 1920), so callers test empty() before looping.
  b.x1 = std::min(data.m_roiEnd[0], data.m_frameWidth);
  b.y1 = std::min(data.m_roiEnd[1], data.m_frameHeight);
  return b;
}

void addJointCounts(ChartData& data, const std::int32_t (&joint)[kJointSlots]) {
  std::int64_t luma[kClassSlots] = {};
  std::int64_t u[kClassSlots] = {};
  std::int64_t v[kClassSlots] = {};
  for (int s = 0; s < kJointSlots; ++s) {
    // The slot is (luma * K + u) * K + v with K = kClassSlots; if K were 10, slot 273 would count
    // for luma 2, u 7 and v 3.
    luma[s / (kClassSlots * kClassSlots)] += joint[s];
    u[s / kClassSlots % kClassSlots] += joint[s];
    v[s % kClassSlots] += joint[s];
  }
  for (int k = 0; k < kClassCount; ++k) {
    addCount(data.m_lumaBins[k], luma[k]);
    addCount(data.m_uBins[k], u[k]);
    addCount(data.m_vBins[k], v[k]);
  }
}

void updateRegionStatistics(ChartData& data) {
  // The flag is only read here; while it is set, bins and generation stay as they are.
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
    if (first == last) return;
    SlotCounts<kJointSlots> counts;
    std::int32_t indices[kBlock];
    for (std::int64_t r = roi.y0 + first; r < roi.y0 + last; ++r) {
      for (std::int64_t x = roi.x0; x < roi.x1; x += kBlock) {
        // The last block of a row may be shorter: 1300 pixels go as 512, 512 and 276.
        const std::int64_t n = std::min(kBlock, roi.x1 - x);
        const float* ys = yPlane + r * width + x;
        const float* us = uPlane + r * width + x;
        const float* vs = vPlane + r * width + x;
        VectorClones<jointSlots>::run(ys, us, vs, n, indices);
        counts.add(indices, n);
      }
    }
    std::int32_t joint[kJointSlots];
    // Copied out before the lock is taken, so that other chunks wait only for the adding.
    for (int s = 0; s < kJointSlots; ++s) joint[s] = counts[s];
    const std::lock_guard<std::mutex> lock(merge);
    addJointCounts(data, joint);
  });
}

// Unlike updateRegionStatistics, this recounts on every call, whatever m_analysisDone says, and
// needs only the first plane.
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
    SlotCounts<kLevelCount + 1> counts;
    std::int32_t indices[kBlock];
    for (std::int64_t r = roi.y0 + first; r < roi.y0 + last; ++r) {
      for (std::int64_t x = roi.x0; x < roi.x1; x += kBlock) {
        const std::int64_t n = std::min(kBlock, roi.x1 - x);
        const float* ys = yPlane + r * width + x;
        VectorClones<levelSlots>::run(ys, n, indices);
        counts.add(indices, n);
      }
    }
    const std::lock_guard<std::mutex> lock(merge);
    // The table's extra slot, number kLevelCount, is left out of the bins.
    for (int k = 0; k < kLevelCount; ++k) addCount(data.m_nitCount[k], counts[k]);
  });
}

}  // namespace korvane
