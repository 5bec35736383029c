#include "convert/display_code_map.h"

#include <atomic>
#include <cstring>
#include <limits>

#include "core/parallel.h"

namespace korvane {

namespace {

constexpr std::uint32_t kLowest = 0x00000000u;   // +0
constexpr std::uint32_t kHighest = 0x7F7FFFFFu;  // the largest finite float
constexpr std::uint32_t kNever = 0xFFFFFFFFu;
constexpr std::uint32_t kWindow = 128;           // patterns checked on each side of a threshold
constexpr std::uint32_t kScanStride = 1u << 14;  // coarse scan of the whole range

inline float keyValue(std::uint32_t k) { return std::bit_cast<float>(k); }

bool sameFixed(const FloatToFixedPlane& a, const FloatToFixedPlane& b) {
  return a.scale == b.scale && a.offset == b.offset && a.high == b.high && a.shift == b.shift;
}

}  // namespace

int DisplayCodeMap::chainCode(int plane, float v) const {
  if (m_normalize != nullptr) v = m_normalize->fromLinearValue(v);
  return floatToFixedValue(m_output->fromLinearValue(v), m_planes[plane].fixed);
}

float DisplayCodeMap::threshold(int plane, int k) const {
  const std::uint32_t t = m_planes[plane].limits[k];
  return t == kNever ? std::numeric_limits<float>::quiet_NaN() : keyValue(t);
}

bool DisplayCodeMap::buildPlane(Plane& p) const {
  const int plane = static_cast<int>(&p - m_planes);
  auto chain = [&](std::uint32_t key) { return chainCode(plane, keyValue(key)); };

  const int low = chain(kLowest);
  const int high = chain(kHighest);
  if (low < 0 || high > 255) return false;
  p.limits[0] = kLowest;
  for (int k = 1; k < 257; ++k) {
    if (k <= low) {
      p.limits[k] = kLowest;
      continue;
    }
    if (k > high) {
      p.limits[k] = kNever;
      continue;
    }
    // chain(lo) < k <= chain(hi); thresholds never decrease with k.
    std::uint32_t lo = p.limits[k - 1] > kLowest ? p.limits[k - 1] - 1 : kLowest;
    if (chain(lo) >= k) lo = kLowest;
    std::uint32_t hi = kHighest;
    while (hi - lo > 1) {
      const std::uint32_t mid = lo + (hi - lo) / 2;
      if (chain(mid) >= k) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    p.limits[k] = hi;
  }

  const std::size_t buckets = (std::size_t{kHighest} >> kBucketShift) + 1;
  p.bucketBase.assign(buckets, 0);
  p.steps = 0;
  int c = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    const std::uint64_t start = static_cast<std::uint64_t>(b) << kBucketShift;
    const std::uint64_t end = start + (std::uint64_t{1} << kBucketShift) - 1;
    while (c < 255 && p.limits[c + 1] <= start) ++c;
    p.bucketBase[b] = static_cast<std::uint8_t>(c);
    int inside = 0;
    while (c + inside < 255 && p.limits[c + inside + 1] <= end) ++inside;
    if (inside > p.steps) p.steps = inside;
  }

  // Proof for these stages: the neighbourhood of every threshold, where rounding could
  // break the order, and a coarse scan of the range.
  constexpr std::int64_t kChecks = 256 + static_cast<std::int64_t>((kHighest - kLowest) / kScanStride) + 1;
  std::atomic<bool> ok{true};
  parallelRows(kChecks, [&](std::int64_t i) {
    if (i < 256) {
      if (p.limits[i] == kNever) return;
      const std::uint64_t t = p.limits[i];
      const std::uint64_t first = t > kLowest + kWindow ? t - kWindow : kLowest;
      const std::uint64_t last = t + kWindow < kHighest ? t + kWindow : kHighest;
      for (std::uint64_t k = first; k <= last; ++k) {
        if (lookup(p, static_cast<std::uint32_t>(k)) != chain(static_cast<std::uint32_t>(k))) ok.store(false);
      }
    } else {
      const std::uint32_t k = kLowest + static_cast<std::uint32_t>(i - 256) * kScanStride;
      if (k <= kHighest && lookup(p, k) != chain(k)) ok.store(false);
    }
  });
  return ok.load();
}

bool DisplayCodeMap::build(const TransferFunction* normalize, const TransferFunction& output, const Frame& preview,
                           const Frame& display) {
  m_valid = false;
  m_normalize = normalize;
  m_output = &output;
  if (!preview.m_holdsFloat || display.m_holdsFloat || display.m_depth != 8 || display.m_data == nullptr) {
    return false;
  }
  for (int c = 0; c < 3; ++c) {
    if (preview.m_planeSamples[c] != display.m_planeSamples[c] || preview.m_planeWidth[c] != display.m_planeWidth[c]) {
      return false;
    }
    m_planes[c].fixed = floatToFixedPlane(display, c);
  }
  for (int c = 0; c < 3; ++c) {
    int same = -1;
    for (int e = 0; e < c; ++e) {
      if (sameFixed(m_planes[e].fixed, m_planes[c].fixed)) same = e;
    }
    if (same >= 0) {
      std::memcpy(m_planes[c].limits, m_planes[same].limits, sizeof m_planes[c].limits);
      m_planes[c].bucketBase = m_planes[same].bucketBase;
      m_planes[c].steps = m_planes[same].steps;
    } else if (!buildPlane(m_planes[c])) {
      return false;
    }
  }
  m_valid = true;
  return true;
}

void DisplayCodeMap::codeRow(int plane, const float* src, std::int64_t step, std::uint8_t* dst, std::int64_t n) const {
  // Locals, because the byte stores could otherwise alias the tables and force reloads.
  const Plane& p = m_planes[plane];
  const std::uint8_t* const base = p.bucketBase.data();
  const std::uint32_t* const limits = p.limits;
  const int steps = p.steps;
  for (std::int64_t x = 0; x < n; ++x) {
    const float v = src[x * step];
    const std::uint32_t key = std::bit_cast<std::uint32_t>(v);
    int c;
    if (key >= kDirect) {
      c = chainCode(plane, v);
    } else {
      c = base[key >> kBucketShift];
      if (steps == 1) {
        c += key >= limits[c + 1];
      } else {
        for (int j = 0; j < steps; ++j) c += key >= limits[c + 1];
      }
    }
    dst[x] = static_cast<std::uint8_t>(c);
  }
}

void DisplayCodeMap::apply(Frame& display, const Frame& preview) const {
  display.m_frameIndex = preview.m_frameIndex;
  display.m_holdsFrame = 1;
  const std::int64_t rows = preview.m_planeHeight[0];
  const std::int64_t width = preview.m_planeWidth[0];
  parallelRows(3 * rows, [&](std::int64_t r) {
    const int c = static_cast<int>(r / rows);
    const std::int64_t y = r % rows;
    codeRow(c, preview.m_floatPlane[c] + y * width, 1, display.m_dataPlane[c] + y * width, width);
  });
}

}  // namespace korvane
