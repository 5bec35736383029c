#include "convert/display_code_map.h"

#include <algorithm>
#include <atomic>
#include <limits>

#include "core/cpu_variant.h"
#include "core/parallel.h"
#include "core/x86_intrinsics.h"

#if defined(KORVANE_X86_INTRINSICS) && defined(__x86_64__) && defined(__linux__)
#define KORVANE_CODE_MAP_GATHER 1
#endif

namespace korvane {

namespace {

constexpr std::uint32_t kLowest = 0x00000000u;   // +0
constexpr std::uint32_t kHighest = 0x7F7FFFFFu;  // the largest finite float
constexpr std::uint32_t kNever = 0xFFFFFFFFu;
constexpr std::uint32_t kWindow = 128;           // patterns checked on each side of a threshold
constexpr std::uint32_t kScanStride = 1u << 14;  // coarse scan of the whole range
constexpr int kMaxShift = 22;                    // bucket offsets must stay below kNone
constexpr int kCheckBlock = 1024;                // patterns per block of the proof

inline float keyValue(std::uint32_t k) { return std::bit_cast<float>(k); }

bool sameFixed(const FloatToFixedPlane& a, const FloatToFixedPlane& b) {
  return a.scale == b.scale && a.offset == b.offset && a.high == b.high && a.shift == b.shift;
}

// What the vector loops need of a table.
struct GatherTable {
  const std::uint32_t* entries;
  std::uint32_t first, last, offsetMask;
  int shift;
};

#ifdef KORVANE_CODE_MAP_GATHER

// Sixteen samples a step: clamp the patterns into the table's stretch, gather the bucket
// entries, add one where the offset reaches the bucket's threshold. Two blocks go side
// by side so that one's gather overlaps the other's arithmetic. Lanes whose pattern goes
// direct or whose bucket is crowded are written again by `fix`. Unsigned min and max give
// the clamp of the scalar lookup; the patterns of negative samples clamp to `last` and
// are fixed with the other direct ones. Returns the samples done.
struct Lanes16 {
  __m512i first, last, offsetMask, codeMask, direct, one, zero;
  __m128i shift;
  const std::uint32_t* entries;
};

[[gnu::target("avx512f")]] inline Lanes16 lanes16(const GatherTable& t) {
  return {_mm512_set1_epi32(static_cast<int>(t.first)),
          _mm512_set1_epi32(static_cast<int>(t.last)),
          _mm512_set1_epi32(static_cast<int>(t.offsetMask)),
          _mm512_set1_epi32(0xFF),
          _mm512_set1_epi32(static_cast<int>(0x7F800000u)),
          _mm512_set1_epi32(1),
          _mm512_setzero_si512(),
          _mm_cvtsi32_si128(t.shift),
          t.entries};
}

// Codes of src[0..15] into dst[0..15]; returns the lanes to fix.
[[gnu::target("avx512f")]] inline unsigned block16(const Lanes16& l, const float* src, std::uint8_t* dst) {
  const __m512i key = _mm512_loadu_si512(src);
  const __m512i r = _mm512_sub_epi32(_mm512_min_epu32(_mm512_max_epu32(key, l.first), l.last), l.first);
  const __m512i e = _mm512_i32gather_epi32(_mm512_srl_epi32(r, l.shift), l.entries, 4);
  const __mmask16 reached = _mm512_cmpge_epu32_mask(_mm512_and_si512(r, l.offsetMask), _mm512_srli_epi32(e, 8));
  const __m512i base = _mm512_and_si512(e, l.codeMask);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm512_cvtepi32_epi8(_mm512_mask_add_epi32(base, reached, base, l.one)));
  return _mm512_cmpge_epu32_mask(key, l.direct) | _mm512_cmplt_epi32_mask(e, l.zero);
}

template <class Fix>
[[gnu::target("avx512f")]] std::int64_t codeBlocks16(const GatherTable& t, const float* src, std::uint8_t* dst,
                                                     std::int64_t n, Fix&& fix) {
  const Lanes16 l = lanes16(t);
  std::int64_t x = 0;
  for (; x + 32 <= n; x += 32) {
    const unsigned odd = block16(l, src + x, dst + x) | block16(l, src + x + 16, dst + x + 16) << 16;
    for (unsigned m = odd; m != 0; m &= m - 1) fix(x + std::countr_zero(m));
  }
  if (x + 16 <= n) {
    for (unsigned m = block16(l, src + x, dst + x); m != 0; m &= m - 1) fix(x + std::countr_zero(m));
    x += 16;
  }
  return x;
}


// The same eight samples a step with AVX2. Offsets and threshold offsets are below 2^24,
// so signed compares order them as the unsigned ones do.
template <class Fix>
[[gnu::target("avx2")]] std::int64_t codeBlocks8(const GatherTable& t, const float* src, std::uint8_t* dst,
                                                 std::int64_t n, Fix&& fix) {
  const __m256i first = _mm256_set1_epi32(static_cast<int>(t.first));
  const __m256i last = _mm256_set1_epi32(static_cast<int>(t.last));
  const __m256i offsetMask = _mm256_set1_epi32(static_cast<int>(t.offsetMask));
  const __m256i codeMask = _mm256_set1_epi32(0xFF);
  const __m256i direct = _mm256_set1_epi32(static_cast<int>(0x7F800000u));
  const __m256i one = _mm256_set1_epi32(1);
  // The low byte of each 32-bit lane to the first four bytes of its 128-bit half, then
  // the two halves' first words side by side.
  const __m256i lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
                                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i halves = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m128i shift = _mm_cvtsi32_si128(t.shift);
  const int* const entries = reinterpret_cast<const int*>(t.entries);
  std::int64_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i key = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
    const __m256i r = _mm256_sub_epi32(_mm256_min_epu32(_mm256_max_epu32(key, first), last), first);
    const __m256i e = _mm256_i32gather_epi32(entries, _mm256_srl_epi32(r, shift), 4);
    // below: -1 where the offset has not reached the threshold, so code = base + 1 + below.
    const __m256i below = _mm256_cmpgt_epi32(_mm256_srli_epi32(e, 8), _mm256_and_si256(r, offsetMask));
    const __m256i code = _mm256_add_epi32(_mm256_add_epi32(_mm256_and_si256(e, codeMask), one), below);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(code, lowBytes), halves);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm256_castsi256_si128(bytes));
    const __m256i isDirect = _mm256_cmpeq_epi32(_mm256_max_epu32(key, direct), key);
    unsigned odd = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(isDirect, e))));
    while (odd != 0) {
      fix(x + std::countr_zero(odd));
      odd &= odd - 1;
    }
  }
  return x;
}

#endif

}  // namespace

int DisplayCodeMap::chainCode(int plane, float v) const {
  if (m_normalize != nullptr) v = m_normalize->fromLinearValue(v);
  return floatToFixedValue(m_output->fromLinearValue(v), m_planes[plane].fixed);
}

float DisplayCodeMap::threshold(int plane, int k) const {
  const std::uint32_t t = m_tables[m_planes[plane].table].limits[k];
  return t == kNever ? std::numeric_limits<float>::quiet_NaN() : keyValue(t);
}

DisplayCodeMap::TableShape DisplayCodeMap::tableShape(int plane) const {
  const Table& t = m_tables[m_planes[plane].table];
  return {static_cast<int>(t.entries.size()), t.shift, t.crowded};
}

bool DisplayCodeMap::buildTable(int plane, Table& t, int tableLimit) const {
  auto chain = [&](std::uint32_t key) { return chainCode(plane, keyValue(key)); };

  const int low = chain(kLowest);
  const int high = chain(kHighest);
  if (low < 0 || high > 255) return false;
  t.limits[0] = kLowest;
  for (int k = 1; k < 257; ++k) {
    if (k <= low) {
      t.limits[k] = kLowest;
      continue;
    }
    if (k > high) {
      t.limits[k] = kNever;
      continue;
    }
    // chain(lo) < k <= chain(hi); thresholds never decrease with k.
    std::uint32_t lo = t.limits[k - 1] > kLowest ? t.limits[k - 1] - 1 : kLowest;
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
    t.limits[k] = hi;
  }

  for (int k = 2; k <= high; ++k) {
    if (t.limits[k] < t.limits[k - 1]) return false;  // the chain is not monotonic
  }

  // The stretch from just below the first threshold above code `low` to the last one:
  // below it every pattern has code `low`, above it code `high`. The coarsest buckets
  // that keep each threshold alone make the smallest table; when even the finest within
  // tableLimit leave some crowded, those walk.
  const std::uint32_t firstLimit = high > low ? t.limits[low + 1] : kLowest + 1;
  t.last = high > low ? t.limits[high] : kLowest;
  auto startAt = [&](int shift) { return ((firstLimit - 1) >> shift) << shift; };
  auto bucketsAt = [&](int shift) {
    return t.last < startAt(shift) ? std::int64_t{1} : static_cast<std::int64_t>((t.last - startAt(shift)) >> shift) + 1;
  };
  auto crowdedAt = [&](int shift) {
    int crowded = 0;
    for (int k = low + 1; k < high; ++k) {
      const bool together = (t.limits[k] >> shift) == (t.limits[k + 1] >> shift);
      const bool counted = k > low + 1 && (t.limits[k - 1] >> shift) == (t.limits[k] >> shift);
      crowded += together && !counted;
    }
    return crowded;
  };
  t.shift = kMaxShift;
  for (int shift = kMaxShift; shift >= 0 && bucketsAt(shift) <= tableLimit; --shift) {
    t.shift = shift;
    if (crowdedAt(shift) == 0) break;
  }
  t.first = t.last < startAt(t.shift) ? t.last : startAt(t.shift);
  t.offsetMask = (1u << t.shift) - 1;

  const std::int64_t buckets = bucketsAt(t.shift);
  t.entries.assign(static_cast<std::size_t>(buckets), 0);
  t.crowded = 0;
  int c = 0;
  for (std::int64_t b = 0; b < buckets; ++b) {
    const std::uint64_t start = t.first + (static_cast<std::uint64_t>(b) << t.shift);
    const std::uint64_t end = start + t.offsetMask;
    while (c < 255 && t.limits[c + 1] <= start) ++c;
    int inside = 0;
    while (c + inside < 255 && t.limits[c + inside + 1] <= end) ++inside;
    std::uint32_t offset = kNone;
    if (inside == 1) offset = static_cast<std::uint32_t>(t.limits[c + 1] - start);
    if (inside > 1) {
      offset = kCrowded;
      ++t.crowded;
    }
    t.entries[static_cast<std::size_t>(b)] = offset << 8 | static_cast<std::uint32_t>(c);
  }

  // Proof for these stages, run through codeRow itself: the neighbourhood of every
  // threshold, where rounding could break the order; both ends of every bucket and the
  // patterns just outside the stretch; a coarse scan of the range.
  constexpr std::int64_t kScanBlocks = ((kHighest - kLowest) / kScanStride + kCheckBlock) / kCheckBlock;
  const std::int64_t bucketBlocks = (2 * buckets + 2 + kCheckBlock - 1) / kCheckBlock;
  std::atomic<bool> ok{true};
  parallelRows(256 + kScanBlocks + bucketBlocks, [&](std::int64_t i) {
    float values[kCheckBlock] = {};
    std::uint8_t codes[kCheckBlock] = {};
    int n = 0;
    auto put = [&](std::uint64_t key) {
      if (key <= kHighest) values[n++] = keyValue(static_cast<std::uint32_t>(key));
    };
    if (i < 256) {
      if (t.limits[i] == kNever) return;
      const std::uint64_t centre = t.limits[i];
      const std::uint64_t from = centre > kLowest + kWindow ? centre - kWindow : kLowest;
      for (std::uint64_t k = from; k <= centre + kWindow; ++k) put(k);
    } else if (i < 256 + kScanBlocks) {
      const std::uint64_t from = (static_cast<std::uint64_t>(i) - 256) * kCheckBlock;
      for (std::uint64_t j = from; j < from + kCheckBlock; ++j) put(kLowest + j * kScanStride);
    } else {
      const std::int64_t from = (i - 256 - kScanBlocks) * kCheckBlock;
      for (std::int64_t j = from; j < from + kCheckBlock && j < 2 * buckets + 2; ++j) {
        if (j == 2 * buckets) {
          if (t.first > kLowest) put(t.first - 1);
        } else if (j == 2 * buckets + 1) {
          put(std::uint64_t{t.last} + 1);
        } else {
          put(t.first + (static_cast<std::uint64_t>(j / 2) << t.shift) + (j % 2) * t.offsetMask);
        }
      }
    }
    codeRow(plane, values, 1, codes, n);
    for (int j = 0; j < n; ++j) {
      if (codes[j] != chainCode(plane, values[j])) ok.store(false);
    }
  });
  return ok.load();
}

bool DisplayCodeMap::build(const TransferFunction* normalize, const TransferFunction& output, const Frame& preview,
                           const Frame& display, int tableLimit) {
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
    m_planes[c].table = c;
    for (int e = 0; e < c; ++e) {
      if (sameFixed(m_planes[e].fixed, m_planes[c].fixed)) m_planes[c].table = m_planes[e].table;
    }
    if (m_planes[c].table == c) {
      if (!buildTable(c, m_tables[c], tableLimit)) return false;
    } else {
      std::vector<std::uint32_t>().swap(m_tables[c].entries);
    }
  }
  m_valid = true;
  return true;
}

int DisplayCodeMap::widestLanes() {
#ifdef KORVANE_CODE_MAP_GATHER
  switch (cpuVariant()) {
    case CpuVariant::kAvx512:
      return 16;
    case CpuVariant::kAvx2:
      return 8;
    case CpuVariant::kBaseline:
      return 1;
  }
#endif
  return 1;
}

void DisplayCodeMap::codeRow(int lanes, int plane, const float* src, std::int64_t step, std::uint8_t* dst,
                             std::int64_t n) const {
  const Table& t = m_tables[m_planes[plane].table];
  std::int64_t done = 0;
#ifdef KORVANE_CODE_MAP_GATHER
  lanes = std::min(lanes, widestLanes());
  if (step == 1 && lanes >= 8) {
    const GatherTable g{t.entries.data(), t.first, t.last, t.offsetMask, t.shift};
    auto fix = [&](std::int64_t x) { dst[x] = static_cast<std::uint8_t>(code(plane, src[x])); };
    done = lanes >= 16 ? codeBlocks16(g, src, dst, n, fix) : codeBlocks8(g, src, dst, n, fix);
  }
#else
  (void)lanes;
#endif
  for (std::int64_t x = done; x < n; ++x) {
    const float v = src[x * step];
    const std::uint32_t key = std::bit_cast<std::uint32_t>(v);
    dst[x] = static_cast<std::uint8_t>(key >= kDirect ? chainCode(plane, v) : lookup(t, key));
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
