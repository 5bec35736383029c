#include "convert/display_code_map.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/parallel.h"

namespace korvane {

namespace {

// Over +0 .. the largest finite float the bit patterns are in value order, so a key is
// the pattern itself. Everything else (the sign bit set, infinities, NaN) is a
// pattern of at least kDirect and takes the chain.
constexpr std::uint32_t kLowest = 0x00000000u;   // +0
constexpr std::uint32_t kHighest = 0x7F7FFFFFu;  // the largest finite float
constexpr std::uint32_t kDirect = 0x7F800000u;
constexpr std::uint64_t kNever = 0x100000000ull;
constexpr int kBucketShift = 15;
constexpr std::uint32_t kWindow = 128;            // keys checked on each side of a threshold
constexpr std::uint32_t kScanStride = 1u << 14;  // coarse scan of the whole range

inline std::uint32_t bitsOf(float v) { return std::bit_cast<std::uint32_t>(v); }
inline float keyValue(std::uint32_t k) { return std::bit_cast<float>(k); }

bool sameFixed(const FloatToFixedPlane& a, const FloatToFixedPlane& b) {
  return a.scale == b.scale && a.offset == b.offset && a.high == b.high && a.shift == b.shift;
}

}  // namespace

int DisplayCodeMap::chainCode(int plane, float v) const {
  if (m_normalize != nullptr) v = m_normalize->fromLinearValue(v);
  return floatToFixedValue(m_output->fromLinearValue(v), m_planes[plane].fixed);
}

int DisplayCodeMap::lookup(const Plane& p, std::uint32_t key) const {
  int c = p.bucketBase[key >> kBucketShift];
  while (c < 255 && key >= p.thresholds[c + 1]) ++c;
  return c;
}

int DisplayCodeMap::code(int plane, float v) const {
  const std::uint32_t key = bitsOf(v);
  return key >= kDirect ? chainCode(plane, v) : lookup(m_planes[plane], key);
}

float DisplayCodeMap::threshold(int plane, int k) const {
  const std::uint64_t t = m_planes[plane].thresholds[k];
  return t >= kNever ? std::numeric_limits<float>::quiet_NaN() : keyValue(static_cast<std::uint32_t>(t));
}

bool DisplayCodeMap::buildPlane(Plane& p) const {
  const int plane = static_cast<int>(&p - m_planes);
  auto chain = [&](std::uint32_t key) { return chainCode(plane, keyValue(key)); };

  const int low = chain(kLowest);
  const int high = chain(kHighest);
  if (low < 0 || high > 255) return false;
  p.thresholds[0] = 0;
  for (int k = 1; k < 256; ++k) {
    if (k <= low) {
      p.thresholds[k] = kLowest;
      continue;
    }
    if (k > high) {
      p.thresholds[k] = kNever;
      continue;
    }
    // chain(lo) < k <= chain(hi); thresholds never decrease with k.
    std::uint64_t lo = p.thresholds[k - 1] > kLowest ? p.thresholds[k - 1] - 1 : kLowest;
    if (chain(static_cast<std::uint32_t>(lo)) >= k) lo = kLowest;
    std::uint64_t hi = kHighest;
    while (hi - lo > 1) {
      const std::uint64_t mid = lo + (hi - lo) / 2;
      if (chain(static_cast<std::uint32_t>(mid)) >= k) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    p.thresholds[k] = hi;
  }

  p.bucketBase.assign((std::size_t{kHighest} >> kBucketShift) + 1, 0);
  int c = 0;
  for (std::size_t b = 0; b < p.bucketBase.size(); ++b) {
    const std::uint64_t start = static_cast<std::uint64_t>(b) << kBucketShift;
    while (c < 255 && p.thresholds[c + 1] <= start) ++c;
    p.bucketBase[b] = static_cast<std::uint8_t>(c);
  }

  // Proof for these stages: the neighbourhood of every threshold, where rounding could
  // break the order, and a coarse scan of the line.
  constexpr std::int64_t kChecks = 256 + static_cast<std::int64_t>((kHighest - kLowest) / kScanStride) + 1;
  std::atomic<bool> ok{true};
  parallelRows(kChecks, [&](std::int64_t i) {
    if (i < 256) {
      if (p.thresholds[i] >= kNever) return;
      const std::uint64_t t = p.thresholds[i];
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
    if (preview.m_planeSamples[c] != display.m_planeSamples[c] ||
        preview.m_planeWidth[c] != display.m_planeWidth[c]) {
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
      std::memcpy(m_planes[c].thresholds, m_planes[same].thresholds, sizeof m_planes[c].thresholds);
      m_planes[c].bucketBase = m_planes[same].bucketBase;
    } else if (!buildPlane(m_planes[c])) {
      return false;
    }
  }
  m_valid = true;
  return true;
}

void DisplayCodeMap::apply(Frame& display, const Frame& preview) const {
  display.m_frameIndex = preview.m_frameIndex;
  display.m_holdsFrame = 1;
  const std::int64_t rows = preview.m_planeHeight[0];
  const std::int64_t width = preview.m_planeWidth[0];
  parallelRows(3 * rows, [&](std::int64_t r) {
    const int c = static_cast<int>(r / rows);
    const std::int64_t y = r % rows;
    const float* src = preview.m_floatPlane[c] + y * width;
    std::uint8_t* dst = display.m_dataPlane[c] + y * width;
    const Plane& p = m_planes[c];
    for (std::int64_t x = 0; x < width; ++x) {
      const std::uint32_t key = bitsOf(src[x]);
      dst[x] = static_cast<std::uint8_t>(key >= kDirect ? chainCode(c, src[x]) : lookup(p, key));
    }
  });
}

}  // namespace korvane
