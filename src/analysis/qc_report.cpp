#include "analysis/qc_report.h"

#include <algorithm>
#include <cmath>

#include "analysis/gamut_masks.h"
#include "core/parallel.h"

namespace korvane {

namespace {

// Bin k holds the levels in (k - 1, k]; 0 holds 0 (and negative light, counted as 0).
inline std::size_t levelBin(float level) {
  if (!(level <= static_cast<float>(kQcTopLevel))) return kQcTopLevel + 1;
  const int whole = static_cast<int>(level);
  return static_cast<std::size_t>(static_cast<float>(whole) < level ? whole + 1 : whole);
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
  if (m_chunkCounts.size() < chunks) m_chunkCounts.resize(chunks);
  while (m_histograms.size() < chunks) m_histograms.emplace_back(kBins, 0);
}

const QcFrame& QcReport::addFrame(const QcPlanes& planes, const FrameStatistics& stats) {
  // Only a larger thread count than at construction allocates here.
  ensureChunks(static_cast<std::size_t>(threadCount()));
  const std::int64_t width = m_width;
  const float level = m_level;
  ChunkCounts* counts = m_chunkCounts.data();
  std::vector<std::uint64_t>* histograms = m_histograms.data();
  double* rowSums = m_rowSums.data();
  const std::int64_t chunkCount = static_cast<std::int64_t>(m_chunkCounts.size());
  for (std::int64_t k = 0; k < chunkCount; ++k) counts[k] = ChunkCounts{0, 0, 0, 0, 0, 0.0f};

  parallelChunks(m_height, [&](int chunk, std::int64_t first, std::int64_t last) {
    ChunkCounts n{0, 0, 0, 0, 0, 0.0f};
    std::uint64_t* histogram = histograms[chunk].data();
    for (std::int64_t r = first; r < last; ++r) {
      const std::int64_t at = r * width;
      const float* red = planes.m_rgbPlane[0] + at;
      const float* green = planes.m_rgbPlane[1] + at;
      const float* blue = planes.m_rgbPlane[2] + at;
      const float* xs = planes.m_xyzPlane[0] + at;
      const float* ys = planes.m_xyzPlane[1] + at;
      const float* zs = planes.m_xyzPlane[2] + at;
      double rowSum = 0.0;
      for (std::int64_t c = 0; c < width; ++c) {
        const float r0 = red[c];
        const float g0 = green[c];
        const float b0 = blue[c];
        if (std::isfinite(r0) && std::isfinite(g0) && std::isfinite(b0)) {
          const float light = std::max(std::max(r0, g0), std::max(b0, 0.0f));
          ++n.valid;
          rowSum += light;
          if (light > n.maxRgb) n.maxRgb = light;
          ++histogram[levelBin(light)];
          if (ys[c] > level) ++n.above;
        } else {
          ++n.invalid;
        }
        const float s = (ys[c] + xs[c]) + zs[c];
        const Vec2 xy{xs[c] / s, ys[c] / s};
        if (!insideTriangle(kBt709Xy[0], kBt709Xy[1], kBt709Xy[2], xy)) ++n.outside709;
        if (!insideTriangle(kP3Xy[0], kP3Xy[1], kP3Xy[2], xy)) ++n.outsideP3;
      }
      rowSums[r] = rowSum;
    }
    counts[chunk] = n;
  });

  ChunkCounts total{0, 0, 0, 0, 0, 0.0f};
  for (std::int64_t k = 0; k < chunkCount; ++k) {
    total.valid += counts[k].valid;
    total.invalid += counts[k].invalid;
    total.outside709 += counts[k].outside709;
    total.outsideP3 += counts[k].outsideP3;
    total.above += counts[k].above;
    total.maxRgb = std::max(total.maxRgb, counts[k].maxRgb);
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
  for (const auto& h : m_histograms) {
    for (std::uint64_t count : h) valid += count;
  }
  s.m_lightLevel9999 = -1.0;
  if (valid > 0) {
    // At least 99.99 % at or below L: count(<= L) * 10000 >= valid * 9999, in integers.
    const std::uint64_t needed = valid * 9999;
    std::uint64_t atOrBelow = 0;
    std::size_t bin = 0;
    for (; bin < kBins; ++bin) {
      for (const auto& h : m_histograms) atOrBelow += h[bin];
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
