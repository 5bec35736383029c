#include "analysis/qc_report.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/gamut_masks.h"
#include "analysis/vector_clones.h"
#include "core/parallel.h"

namespace korvane {

namespace {

constexpr float kFiniteLimit = std::numeric_limits<float>::max();
constexpr float kInvalidLight = -1.0f;

// Per row, so 32 bits hold every count; narrow lanes keep the loop in registers.
struct RowCounts {
  std::int32_t valid;
  std::int32_t above;
  std::int32_t outside709;
  std::int32_t outsideP3;
  float maxRgb;
};

// The light counts of one row and its pixel light levels: `light` with 0 for an invalid
// pixel (for the sum), `marked` with kInvalidLight for it (for the histogram). Integer
// sums, and the maximum of values that are +0 or above, do not depend on the lanes.
KORVANE_VECTOR_CLONES RowCounts lightRow(const QcPlanes& planes, std::int64_t at, std::int64_t width, float level,
                                         float* light, float* marked) {
  const float* red = planes.m_rgbPlane[0] + at;
  const float* green = planes.m_rgbPlane[1] + at;
  const float* blue = planes.m_rgbPlane[2] + at;
  const float* ys = planes.m_xyzPlane[1] + at;
  std::int32_t valid = 0, above = 0;
  float maxRgb = 0.0f;
#pragma omp simd reduction(+ : valid, above) reduction(max : maxRgb)
  for (std::int64_t c = 0; c < width; ++c) {
    const float r0 = red[c];
    const float g0 = green[c];
    const float b0 = blue[c];
    const std::int32_t ok =
        (std::fabs(r0) <= kFiniteLimit) & (std::fabs(g0) <= kFiniteLimit) & (std::fabs(b0) <= kFiniteLimit);
    float m = r0 > g0 ? r0 : g0;
    m = b0 > m ? b0 : m;
    m = m > 0.0f ? m : 0.0f;
    const float v = ok ? m : 0.0f;
    light[c] = v;
    marked[c] = ok ? m : kInvalidLight;
    valid += ok;
    above += ok & (ys[c] > level);
    maxRgb = v > maxRgb ? v : maxRgb;
  }
  return {valid, above, 0, 0, maxRgb};
}

// The gamut counts of one row: the masks' chromaticity and test, pixel for pixel.
KORVANE_VECTOR_CLONES void gamutRow(const QcPlanes& planes, std::int64_t at, std::int64_t width, RowCounts& counts) {
  const float* xs = planes.m_xyzPlane[0] + at;
  const float* ys = planes.m_xyzPlane[1] + at;
  const float* zs = planes.m_xyzPlane[2] + at;
  std::int32_t outside709 = 0, outsideP3 = 0;
#pragma omp simd reduction(+ : outside709, outsideP3)
  for (std::int64_t c = 0; c < width; ++c) {
    const float s = (ys[c] + xs[c]) + zs[c];
    const float x = xs[c] / s;
    const float y = ys[c] / s;
    outside709 += insideGamut(kBt709Xy, x, y) ? 0 : 1;
    outsideP3 += insideGamut(kP3Xy, x, y) ? 0 : 1;
  }
  counts.outside709 = outside709;
  counts.outsideP3 = outsideP3;
}

// Bin k holds the levels in (k - 1, k], bin 0 holds 0, levels above kQcTopLevel share
// the next bin and invalid pixels go to the sink after it. The ceiling is found by
// adding and taking away 2^23 (exact rounding to the nearest whole number below 2^23)
// and the selects come last, so that the loop vectorises.
KORVANE_VECTOR_CLONES void levelBins(const float* marked, std::int64_t width, std::int32_t* bins) {
  constexpr float kRound = 8388608.0f;
  constexpr float kAbove = static_cast<float>(kQcTopLevel + 1);
  constexpr float kSink = static_cast<float>(kQcTopLevel + 2);
#pragma omp simd
  for (std::int64_t c = 0; c < width; ++c) {
    const float v = marked[c];
    const float nearest = (v + kRound) - kRound;
    const float up = nearest < v ? 1.0f : 0.0f;
    float bin = nearest + up;
    bin = bin < kAbove ? bin : kAbove;
    bin = v < 0.0f ? kSink : bin;
    bins[c] = static_cast<std::int32_t>(bin);
  }
}

// Counts a row of bins into two halves of the histogram, even and odd columns, so that
// neighbours of the same level do not wait on each other's count. A function of its
// own so that the row length stays in a register: the compiler cannot tell the 64-bit
// counts from a captured width.
void scatterRow(const std::int32_t* bins, std::int64_t width, std::uint64_t* even, std::uint64_t* odd) {
  std::int64_t c = 0;
  for (; c + 2 <= width; c += 2) {
    ++even[bins[c]];
    ++odd[bins[c + 1]];
  }
  if (c < width) ++even[bins[c]];
}

// Eight running sums in a fixed lane order, so that the row's figure does not depend on
// the vector width or on where the row lies in memory.
KORVANE_VECTOR_CLONES double sumRow(const float* light, std::int64_t width) {
  constexpr int kLanes = 8;
  double sum[kLanes] = {};
  const std::int64_t whole = width - width % kLanes;
  for (std::int64_t i = 0; i < whole; i += kLanes) {
    for (int k = 0; k < kLanes; ++k) sum[k] += light[i + k];
  }
  for (std::int64_t i = whole; i < width; ++i) sum[i - whole] += light[i];
  return ((sum[0] + sum[1]) + (sum[2] + sum[3])) + ((sum[4] + sum[5]) + (sum[6] + sum[7]));
}

}  // namespace

QcReport::QcReport(int width, int height, float level, int framesRequested)
    : m_width(width > 0 ? width : 0),
      m_height(height > 0 ? height : 0),
      m_level(level),
      m_framesRequested(framesRequested),
      m_rowSums(static_cast<std::size_t>(m_height), 0.0) {
  m_frames.reserve(framesRequested > 0 ? static_cast<std::size_t>(framesRequested) : 0);
  ensureChunks(static_cast<std::size_t>(threadCount()));
}

void QcReport::ensureChunks(std::size_t chunks) {
  if (m_chunks.size() >= chunks) return;
  m_chunks.resize(chunks);
  for (Chunk& c : m_chunks) {
    c.histogram.resize(2 * kHalf, 0);
    c.light.resize(static_cast<std::size_t>(m_width), 0.0f);
    c.marked.resize(static_cast<std::size_t>(m_width), 0.0f);
    c.bins.resize(static_cast<std::size_t>(m_width), 0);
  }
}

const QcFrame& QcReport::addFrame(const QcPlanes& planes, const FrameStatistics& stats) {
  // Only a larger thread count than at construction allocates here.
  ensureChunks(static_cast<std::size_t>(threadCount()));
  const std::int64_t width = m_width;
  const float level = m_level;
  Chunk* chunks = m_chunks.data();
  double* rowSums = m_rowSums.data();
  for (Chunk& c : m_chunks) c.counts = Counts{};

  parallelChunks(m_height, [&](int chunk, std::int64_t first, std::int64_t last) {
    Chunk& k = chunks[chunk];
    Counts n{};
    std::uint64_t* histogram = k.histogram.data();
    const std::int32_t* bins = k.bins.data();
    for (std::int64_t r = first; r < last; ++r) {
      RowCounts row = lightRow(planes, r * width, width, level, k.light.data(), k.marked.data());
      gamutRow(planes, r * width, width, row);
      levelBins(k.marked.data(), width, k.bins.data());
      scatterRow(bins, width, histogram, histogram + kHalf);
      rowSums[r] = sumRow(k.light.data(), width);
      n.valid += row.valid;
      n.invalid += width - row.valid;
      n.above += row.above;
      n.outside709 += row.outside709;
      n.outsideP3 += row.outsideP3;
      n.maxRgb = std::max(n.maxRgb, row.maxRgb);
    }
    k.counts = n;
  });

  Counts total{};
  for (const Chunk& k : m_chunks) {
    total.valid += k.counts.valid;
    total.invalid += k.counts.invalid;
    total.outside709 += k.counts.outside709;
    total.outsideP3 += k.counts.outsideP3;
    total.above += k.counts.above;
    total.maxRgb = std::max(total.maxRgb, k.counts.maxRgb);
  }
  double sum = 0.0;
  for (std::int64_t r = 0; r < m_height; ++r) sum += rowSums[r];

  const double pixels = static_cast<double>(m_width * m_height);
  const auto share = [pixels](std::int64_t count) { return pixels > 0.0 ? static_cast<double>(count) / pixels : 0.0; };
  QcFrame f;
  f.m_frameNumber = stats.m_frameNumber;
  f.m_maxLuminance = stats.m_maxLuminance;
  f.m_minLuminance = stats.m_minLuminance;
  f.m_avgLuminance = stats.m_avgLuminance;
  f.m_maxRgb = total.maxRgb;
  f.m_fall = total.valid > 0 ? sum / static_cast<double>(total.valid) : 0.0;
  f.m_outsideBt709 = share(total.outside709);
  f.m_outsideP3 = share(total.outsideP3);
  f.m_aboveLevel = share(total.above);
  f.m_invalid = total.invalid;
  m_frames.push_back(f);
  return m_frames.back();
}

QcSummary QcReport::summary() const {
  QcSummary s{};
  s.m_framesRequested = m_framesRequested;
  s.m_framesReported = static_cast<std::int32_t>(m_frames.size());
  s.m_missingFrame = m_missingFrame;
  s.m_level = m_level;
  s.m_maxCll = 0.0f;
  s.m_maxCllFrame = -1;
  s.m_maxFall = 0.0;
  s.m_maxFallFrame = -1;
  s.m_framesAboveLevel = 0;
  for (const QcFrame& f : m_frames) {
    if (s.m_maxCllFrame < 0 || f.m_maxRgb > s.m_maxCll) {
      s.m_maxCll = f.m_maxRgb;
      s.m_maxCllFrame = f.m_frameNumber;
    }
    if (s.m_maxFallFrame < 0 || f.m_fall > s.m_maxFall) {
      s.m_maxFall = f.m_fall;
      s.m_maxFallFrame = f.m_frameNumber;
    }
    if (f.m_aboveLevel > 0.0) ++s.m_framesAboveLevel;
  }

  std::uint64_t valid = 0;
  for (const Chunk& k : m_chunks) {
    for (std::size_t bin = 0; bin < kBins; ++bin) valid += k.histogram[bin] + k.histogram[kHalf + bin];
  }
  s.m_lightLevel9999 = -1.0;
  if (valid > 0) {
    // At least 99.99 % at or below L: count(<= L) * 10000 >= valid * 9999, in integers.
    const std::uint64_t needed = valid * 9999;
    std::uint64_t atOrBelow = 0;
    std::size_t bin = 0;
    for (; bin < kBins; ++bin) {
      for (const Chunk& k : m_chunks) atOrBelow += k.histogram[bin] + k.histogram[kHalf + bin];
      if (atOrBelow * 10000 >= needed) break;
    }
    // Every pixel is at or below MaxCLL, which is the tighter bound inside its own bin
    // and the only one in the shared top bin.
    const double cll = s.m_maxCll;
    s.m_lightLevel9999 = bin <= static_cast<std::size_t>(kQcTopLevel) ? std::min(static_cast<double>(bin), cll) : cll;
  }
  return s;
}

}  // namespace korvane
