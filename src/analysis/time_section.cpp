#include "analysis/time_section.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "analysis/region_statistics.h"
#include "analysis/vector_clones.h"
#include "core/parallel.h"

namespace korvane {

namespace {

// Pixels are classified a block at a time in a loop that vectorises, then counted and
// marked.
constexpr std::int64_t kBlock = 256;

// Map cell of a coordinate pair, or -1 when one of them is below 0, NaN, or reaches the
// edge of the map. The products are single precision.
inline std::int32_t mapCell(float a, float b) {
  const float column = a * static_cast<float>(kMapSize);
  const float row = b * static_cast<float>(kMapSize);
  const bool inside =
      (a >= 0.0f) & (b >= 0.0f) & (column < static_cast<float>(kMapSize)) & (row < static_cast<float>(kMapSize));
  const std::int32_t c = static_cast<std::int32_t>(inside ? column : 0.0f);
  const std::int32_t r = static_cast<std::int32_t>(inside ? row : 0.0f);
  return inside ? c + r * kMapSize : -1;
}

// Several threads may mark cells of the same byte; the bit is only ever set, so the
// map is the same in any order. Reading first keeps a byte whose bit is already set
// from being written (and its cache line from bouncing between cores), and most marks
// of a picture meet a cell marked already.
inline void mark(std::uint8_t* map, std::int32_t cell) {
  const auto bit = static_cast<std::uint8_t>(1u << (cell & 7));
  std::atomic_ref<std::uint8_t> byte(map[cell >> 3]);
  if ((byte.load(std::memory_order_relaxed) & bit) == 0) byte.fetch_or(bit, std::memory_order_relaxed);
}

// Map cells and count slots of n pixels. The arithmetic is the same single precision
// on every processor (no fused multiply-add), so the wider vectors only change speed.
KORVANE_VECTOR_CLONES void classifyBlock(const float* xs, const float* ys, const float* zs, const float* yn,
                                         const float* us, const float* vs, std::int64_t n, std::int32_t* xyCells,
                                         std::int32_t* upvpCells, std::int32_t* jointSlots, std::int32_t* levelSlots) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) {
    const float s = (ys[i] + xs[i]) + zs[i];
    xyCells[i] = mapCell(xs[i] / s, ys[i] / s);
    upvpCells[i] = mapCell(us[i], vs[i]);
    // Counted only with Yn >= 0 and a defined u', v' (none of them NaN). Both slots are
    // formed for every pixel and then chosen, which keeps the loop free of branches.
    const bool counted = (yn[i] >= 0.0f) & (us[i] >= 0.0f) & (vs[i] >= 0.0f);
    const std::int32_t js = jointSlot(ys[i], us[i], vs[i]);
    const std::int32_t ls = levelSlot(ys[i]);
    jointSlots[i] = counted ? js : kJointSlots;
    levelSlots[i] = counted ? ls : kLevelCount;
  }
}

// The scan "if (Y > max) max = Y; if (Y < min) min = Y" over n samples, NaN moving
// neither. The block's largest and smallest values are found in a loop that vectorises;
// only the sign of a zero depends on the order of the scan, so a block whose new extreme
// is a zero is scanned again in order.
void moveExtremes(const float* y, std::int64_t n, float& mx, float& mn) {
  float blockMax = -std::numeric_limits<float>::infinity();
  float blockMin = std::numeric_limits<float>::infinity();
#pragma omp simd reduction(max : blockMax) reduction(min : blockMin)
  for (std::int64_t i = 0; i < n; ++i) {
    blockMax = y[i] > blockMax ? y[i] : blockMax;
    blockMin = y[i] < blockMin ? y[i] : blockMin;
  }
  const bool newMax = blockMax > mx;
  const bool newMin = blockMin < mn;
  if ((newMax && blockMax == 0.0f) || (newMin && blockMin == 0.0f)) {
    for (std::int64_t i = 0; i < n; ++i) {
      if (y[i] > mx) mx = y[i];
      if (y[i] < mn) mn = y[i];
    }
    return;
  }
  if (newMax) mx = blockMax;
  if (newMin) mn = blockMin;
}

void freeMap(std::uint8_t* map) { std::free(map); }

// A zeroed map on huge pages where the system offers them: the marks jump across the
// whole map, and 4 KB pages would make most of them miss the address cache.
std::uint8_t* newMap() {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  constexpr std::size_t bytes = (static_cast<std::size_t>(kMapBytes) + kHuge - 1) / kHuge * kHuge;
  void* p = std::aligned_alloc(kHuge, bytes);
  if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(p, bytes, MADV_HUGEPAGE);
#endif
  std::memset(p, 0, bytes);
  return static_cast<std::uint8_t*>(p);
}

}  // namespace

TimeSectionRange clampTimeSectionRange(int start, int end, int frameCount) {
  TimeSectionRange r{start, end};
  if (r.start < 0) r.start = 0;
  if (r.end > frameCount - 1) r.end = frameCount - 1;
  return r;
}

int timeSectionProgress(std::int64_t done, std::int64_t count) {
  if (count <= 0 || done <= 0) return 0;
  return static_cast<int>(std::min(done, count) * kTimeSectionProgressEnd / count);
}

void AnalysisMaps::attach(ChartData& data) {
  if (m_xyMap == nullptr) {
    m_xyMap = MapPointer(newMap(), freeMap);
    m_upvpMap = MapPointer(newMap(), freeMap);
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
    SlotCounts<kJointSlots + 1> joint;  // the last slot: pixels left out of the counts
    SlotCounts<kLevelCount + 1> levels;
    std::int32_t jointSlots[kBlock];
    std::int32_t levelSlots[kBlock];
    std::int32_t xyCells[kBlock];
    std::int32_t upvpCells[kBlock];
    float mx = startMax;
    float mn = startMin;
    std::uint8_t* const xyMarks = xyMap;
    std::uint8_t* const upvpMarks = upvpMap;
    for (std::int64_t r = first; r < last; ++r) {
      for (std::int64_t x = 0; x < columns; x += kBlock) {
        const std::int64_t n = std::min(kBlock, columns - x);
        const float* xs = xyz[0] + r * xyzWidth + x;
        const float* ys = xyz[1] + r * xyzWidth + x;
        const float* zs = xyz[2] + r * xyzWidth + x;
        const float* yn = yupvp[0] + r * yupvpWidth + x;
        const float* us = yupvp[1] + r * yupvpWidth + x;
        const float* vs = yupvp[2] + r * yupvpWidth + x;
        VectorClones<classifyBlock>::run(xs, ys, zs, yn, us, vs, n, xyCells, upvpCells, jointSlots, levelSlots);
        if (xyMarks != nullptr && upvpMarks != nullptr) {
          for (std::int64_t i = 0; i < n; ++i) {
            if (xyCells[i] >= 0) mark(xyMarks, xyCells[i]);
            if (upvpCells[i] >= 0) mark(upvpMarks, upvpCells[i]);
          }
        }
        moveExtremes(yn, n, mx, mn);
        joint.add(jointSlots, n);
        levels.add(levelSlots, n);
      }
    }
    std::int32_t jointTotals[kJointSlots];
    for (int k = 0; k < kJointSlots; ++k) jointTotals[k] = joint[k];
    const std::lock_guard<std::mutex> lock(merge);
    addJointCounts(data, jointTotals);
    for (int k = 0; k < kLevelCount; ++k) addCount(data.m_nitCount[k], levels[k]);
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
  if (data.m_xyMap != nullptr) std::memset(data.m_xyMap, 0, kMapBytes);
  if (data.m_upvpMap != nullptr) std::memset(data.m_upvpMap, 0, kMapBytes);
  data.m_analysisRunning = 0;
  data.m_analysisDone = 0;
  ++data.m_generation;
}

}  // namespace korvane
