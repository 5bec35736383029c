#include "analysis/qc_report.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/gamut_masks.h"
#include "analysis/qc_declared.h"
#include "analysis/vector_clones.h"
#include "core/parallel.h"
#include "core/x86_intrinsics.h"

namespace korvane {

namespace {

constexpr float kFiniteLimit = std::numeric_limits<float>::max();

using F8 = float __attribute__((vector_size(32)));
using I8 = std::int32_t __attribute__((vector_size(32)));
using D4 = double __attribute__((vector_size(32)));

constexpr std::int64_t kLanes = 8;
constexpr float kRound = 8388608.0f;
constexpr float kAbove = static_cast<float>(kQcTopLevel + 1);
constexpr float kSink = static_cast<float>(kQcTopLevel + 2);
// The u'v' density grid: cells per unit of u' and v', the last column and row, and the
// sink cell of pixels without chromaticity.
constexpr float kChromaScale = static_cast<float>(kQcChromaSide) / kQcChromaSpan;
constexpr float kChromaTop = static_cast<float>(kQcChromaSide - 1);
constexpr std::int32_t kChromaSink = kQcChromaCells;

// The density cell of a pixel, the rule the vector blocks follow lane for lane: with
// d = (X + 15 Y) + 3 Z and k = kChromaScale / d, column floor(4 X k) and row
// floor(9 Y k), each limited to the grid (NaN to 0); the sink where X, Y or Z is not
// finite or d is not positive.
inline std::int32_t chromaCell(float X, float Y, float Z) {
  const float d = (X + 15.0f * Y) + 3.0f * Z;
  const bool ok =
      (std::fabs(X) <= kFiniteLimit) & (std::fabs(Y) <= kFiniteLimit) & (std::fabs(Z) <= kFiniteLimit) & (d > 0.0f);
  const float k = kChromaScale / d;
  float u = (4.0f * X) * k;
  float v = (9.0f * Y) * k;
  u = u > 0.0f ? (u < kChromaTop ? u : kChromaTop) : 0.0f;
  v = v > 0.0f ? (v < kChromaTop ? v : kChromaTop) : 0.0f;
  return ok ? static_cast<std::int32_t>(v) * kQcChromaSide + static_cast<std::int32_t>(u) : kChromaSink;
}

// insideGamut on eight pixels, lane for lane: the same products, differences and
// comparisons in the same order, so every lane answers as the scalar rule does (NaN
// fails every comparison in both). Adds 1 to `inside` where the pixel is inside.
[[gnu::always_inline]] inline void countInside(const Vec2 (&t)[3], const F8& px, const F8& py, I8& inside) {
  const Vec2 a = t[0];
  const Vec2 b = t[1];
  const Vec2 c = t[2];
  const F8 d1 = (c.x - px) * (b.y - py) - (b.x - px) * (c.y - py);
  const F8 d2 = (a.y - py) * (b.x - px) - (a.x - px) * (b.y - py);
  const F8 d3 = (a.x - px) * (c.y - py) - (a.y - py) * (c.x - px);
  const I8 positive = (d1 > 0.0f) & (d2 > 0.0f) & (d3 > 0.0f);
  const I8 negative = (d1 < 0.0f) & (d2 < 0.0f) & (d3 < 0.0f);
  const I8 z1 = d1 == 0.0f;
  const I8 z2 = d2 == 0.0f;
  const I8 z3 = d3 == 0.0f;
  const I8 twoZeros = (z1 & (z2 | z3)) | (z2 & z3);
  inside -= positive | negative | twoZeros;
}

// The light level of a valid pixel (never below +0) as its histogram bin: bin k holds
// the levels in (k - 1, k], bin 0 holds 0, levels above kQcTopLevel share the next bin.
// The ceiling comes from adding and taking away 2^23, exact rounding to the nearest
// whole number below 2^23.
inline float levelBin(float v) {
  const float nearest = (v + kRound) - kRound;
  const float bin = nearest < v ? nearest + 1.0f : nearest;
  return bin < kAbove ? bin : kAbove;
}

#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
#define KORVANE_QC_WIDE 1

// The same pass in blocks of sixteen pixels on processors with AVX-512, whose
// comparisons give bit masks that count without vector accumulators. Every step is the
// one of the eight-pixel pass: max and min instructions return their first operand
// exactly where the ternaries above do, comparisons are ordered and quiet like the
// scalar ones, and lane k of the row sum still takes the columns 8i + k in order.
[[gnu::target("avx512f")]] inline int countInside16(const Vec2 (&t)[3], __m512 px, __m512 py) {
  const __m512 zero = _mm512_setzero_ps();
  const __m512 ax = _mm512_sub_ps(_mm512_set1_ps(t[0].x), px);
  const __m512 ay = _mm512_sub_ps(_mm512_set1_ps(t[0].y), py);
  const __m512 bx = _mm512_sub_ps(_mm512_set1_ps(t[1].x), px);
  const __m512 by = _mm512_sub_ps(_mm512_set1_ps(t[1].y), py);
  const __m512 cx = _mm512_sub_ps(_mm512_set1_ps(t[2].x), px);
  const __m512 cy = _mm512_sub_ps(_mm512_set1_ps(t[2].y), py);
  const __m512 d1 = _mm512_sub_ps(_mm512_mul_ps(cx, by), _mm512_mul_ps(bx, cy));
  const __m512 d2 = _mm512_sub_ps(_mm512_mul_ps(ay, bx), _mm512_mul_ps(ax, by));
  const __m512 d3 = _mm512_sub_ps(_mm512_mul_ps(ax, cy), _mm512_mul_ps(ay, cx));
  const unsigned positive = _mm512_cmp_ps_mask(d1, zero, _CMP_GT_OQ) & _mm512_cmp_ps_mask(d2, zero, _CMP_GT_OQ) &
                            _mm512_cmp_ps_mask(d3, zero, _CMP_GT_OQ);
  const unsigned negative = _mm512_cmp_ps_mask(d1, zero, _CMP_LT_OQ) & _mm512_cmp_ps_mask(d2, zero, _CMP_LT_OQ) &
                            _mm512_cmp_ps_mask(d3, zero, _CMP_LT_OQ);
  const unsigned z1 = _mm512_cmp_ps_mask(d1, zero, _CMP_EQ_OQ);
  const unsigned z2 = _mm512_cmp_ps_mask(d2, zero, _CMP_EQ_OQ);
  const unsigned z3 = _mm512_cmp_ps_mask(d3, zero, _CMP_EQ_OQ);
  return __builtin_popcount(positive | negative | (z1 & (z2 | z3)) | (z2 & z3));
}

// The three products of insideGamut are affine in the point: d_k = k0 + kx px + ky py.
// Written over X, Y and s, with px = X / s and py = Y / s, they need no division:
// s d_k = k0 s + kx X + ky Y. Coefficients are oriented so that the inside is where all
// three are positive.
struct EdgeForms {
  float k0[3];
  float kx[3];
  float ky[3];
};

constexpr EdgeForms edgeForms(const Vec2 (&t)[3]) {
  const double ax = t[0].x, ay = t[0].y, bx = t[1].x, by = t[1].y, cx = t[2].x, cy = t[2].y;
  const double k0[3] = {cx * by - bx * cy, ay * bx - ax * by, ax * cy - ay * cx};
  const double kx[3] = {cy - by, by - ay, ay - cy};
  const double ky[3] = {bx - cx, ax - bx, cx - ax};
  // The three products add up to twice the signed area, whatever the point.
  const double orientation = k0[0] + k0[1] + k0[2] > 0.0 ? 1.0 : -1.0;
  EdgeForms f{};
  for (int k = 0; k < 3; ++k) {
    f.k0[k] = static_cast<float>(orientation * k0[k]);
    f.kx[k] = static_cast<float>(orientation * kx[k]);
    f.ky[k] = static_cast<float>(orientation * ky[k]);
  }
  return f;
}

constexpr EdgeForms kBt709Forms = edgeForms(kBt709Xy);
constexpr EdgeForms kP3Forms = edgeForms(kP3Xy);

// Where X, Y, Z >= 0 and s lies in [2^-64, 2^64], px and py lie in [0, 1] and every
// vertex coordinate too, so insideGamut's single-precision d_k is within about 20 units
// of 2^-24 of s d_k / s as computed here (rounding of the differences, products and
// division there; of the coefficients and fused products here). A pixel whose three
// forms all exceed s 2^-14 is inside by insideGamut; one with a form below -s 2^-14 is
// outside (that d_k is negative, and with the other two summing to more than twice the
// area, one of them is positive: neither all negative nor two zeros). Every other pixel
// is undecided and goes through insideGamut's own arithmetic.
constexpr float kDecisiveMargin = 0x1p-14f;
constexpr float kFormLow = 0x1p-64f;
constexpr float kFormHigh = 0x1p64f;

[[gnu::target("avx512f")]] inline void decideInside16(const EdgeForms& f, __m512 X, __m512 Y, __m512 s,
                                                      __m512 margin, __mmask16& inside, __mmask16& outside) {
  __m512 e[3];
  for (int k = 0; k < 3; ++k) {
    e[k] = _mm512_fmadd_ps(_mm512_set1_ps(f.kx[k]), X,
                           _mm512_fmadd_ps(_mm512_set1_ps(f.ky[k]), Y, _mm512_mul_ps(_mm512_set1_ps(f.k0[k]), s)));
  }
  const __m512 least = _mm512_min_ps(_mm512_min_ps(e[0], e[1]), e[2]);
  inside = _mm512_cmp_ps_mask(least, margin, _CMP_GT_OQ);
  outside = _mm512_cmp_ps_mask(least, _mm512_sub_ps(_mm512_setzero_ps(), margin), _CMP_LT_OQ);
}

// Returns the first column it did not measure, a multiple of 16, and adds to the row's
// counts, eight sum lanes and maximum.
[[gnu::target("avx512f")]] std::int64_t wideBlocks(const float* const* p, std::int64_t width, float level,
                                                   std::int32_t* bins, std::int32_t* cells, std::int64_t (&counts)[4],
                                                   double (&lanes)[8], float& maxRgb) {
  const __m512 zero = _mm512_setzero_ps();
  const __m512 chromaScale = _mm512_set1_ps(kChromaScale);
  const __m512 chromaTop = _mm512_set1_ps(kChromaTop);
  const __m512i chromaSink = _mm512_set1_epi32(kChromaSink);
  const __m512i side = _mm512_set1_epi32(kQcChromaSide);
  const __m512 above = _mm512_set1_ps(kAbove);
  const __m512 sink = _mm512_set1_ps(kSink);
  const __m512 limit = _mm512_set1_ps(level);
  const __m512 decisive = _mm512_set1_ps(kDecisiveMargin);
  const __m512i magnitude = _mm512_set1_epi32(0x7FFFFFFF);
  const __m512i infinity = _mm512_set1_epi32(0x7F800000);
  const __m512i signBit = _mm512_set1_epi32(static_cast<int>(0x80000000u));
  const __m512i formLow = _mm512_set1_epi32(static_cast<int>(std::bit_cast<std::uint32_t>(kFormLow)));
  const __m512i formSpan =
      _mm512_set1_epi32(static_cast<int>(std::bit_cast<std::uint32_t>(kFormHigh) - std::bit_cast<std::uint32_t>(kFormLow)));
  __m512 maxLanes = zero;
  __m512d sum = _mm512_setzero_pd();
  std::int64_t valid = 0, overLevel = 0, in709 = 0, inP3 = 0;
  const std::int64_t whole = width - width % 16;
  for (std::int64_t c = 0; c < whole; c += 16) {
    const __m512 r0 = _mm512_loadu_ps(p[0] + c);
    const __m512 g0 = _mm512_loadu_ps(p[1] + c);
    const __m512 b0 = _mm512_loadu_ps(p[2] + c);
    const __m512 X = _mm512_loadu_ps(p[3] + c);
    const __m512 Y = _mm512_loadu_ps(p[4] + c);
    const __m512 Z = _mm512_loadu_ps(p[5] + c);
    // Finite: a magnitude pattern below infinity's. The light level of a valid pixel by
    // signed integer maxima of the patterns: they order floats at or above +0 as their
    // values and put every negative one (and -0) below +0, so max(R, G, B, +0) comes out
    // as the comparisons above give it.
    const __m512i r = _mm512_castps_si512(r0), g = _mm512_castps_si512(g0), b = _mm512_castps_si512(b0);
    __mmask16 ok = _mm512_cmplt_epu32_mask(_mm512_and_si512(r, magnitude), infinity);
    ok = _mm512_mask_cmplt_epu32_mask(ok, _mm512_and_si512(g, magnitude), infinity);
    ok = _mm512_mask_cmplt_epu32_mask(ok, _mm512_and_si512(b, magnitude), infinity);
    const __m512i m = _mm512_max_epi32(_mm512_max_epi32(r, g), _mm512_max_epi32(b, _mm512_setzero_si512()));
    const __m512 v = _mm512_castsi512_ps(_mm512_maskz_mov_epi32(ok, m));
    valid += __builtin_popcount(ok);
    overLevel += __builtin_popcount(ok & _mm512_cmp_ps_mask(Y, limit, _CMP_GT_OQ));
    maxLanes = _mm512_castsi512_ps(_mm512_max_epi32(_mm512_castps_si512(v), _mm512_castps_si512(maxLanes)));
    sum = _mm512_add_pd(sum, _mm512_cvtps_pd(_mm512_castps512_ps256(v)));
    sum = _mm512_add_pd(sum, _mm512_cvtps_pd(_mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1))));

    // levelBin in two steps: limited to the shared top bin (the sink for invalid
    // pixels), then converted rounding up, the ceiling of every value below 2^23.
    const __m512 limited = _mm512_mask_min_ps(sink, ok, v, above);
    _mm512_storeu_si512(bins + c, _mm512_cvt_roundps_epi32(limited, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC));

    // chromaCell: max and min return their second operand for NaN, so NaN goes to 0 as
    // there; the conversion truncates.
    const __m512 d = _mm512_add_ps(_mm512_add_ps(X, _mm512_mul_ps(_mm512_set1_ps(15.0f), Y)),
                                   _mm512_mul_ps(_mm512_set1_ps(3.0f), Z));
    __mmask16 coloured = _mm512_cmp_ps_mask(d, zero, _CMP_GT_OQ);
    coloured = _mm512_mask_cmplt_epu32_mask(coloured, _mm512_and_si512(_mm512_castps_si512(X), magnitude), infinity);
    coloured = _mm512_mask_cmplt_epu32_mask(coloured, _mm512_and_si512(_mm512_castps_si512(Y), magnitude), infinity);
    coloured = _mm512_mask_cmplt_epu32_mask(coloured, _mm512_and_si512(_mm512_castps_si512(Z), magnitude), infinity);
    const __m512 k = _mm512_div_ps(chromaScale, d);
    const __m512 u = _mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(4.0f), X), k);
    const __m512 w = _mm512_mul_ps(_mm512_mul_ps(_mm512_set1_ps(9.0f), Y), k);
    const __m512i column = _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(u, zero), chromaTop));
    const __m512i row = _mm512_cvttps_epi32(_mm512_min_ps(_mm512_max_ps(w, zero), chromaTop));
    const __m512i cell = _mm512_add_epi32(_mm512_mullo_epi32(row, side), column);
    _mm512_storeu_si512(cells + c, _mm512_mask_blend_epi32(coloured, chromaSink, cell));

    const __m512 s = _mm512_add_ps(_mm512_add_ps(Y, X), Z);
    // No sign bit among X, Y, Z (-0 goes the long way) and s in [2^-64, 2^64], by patterns.
    const __m512i signs = _mm512_ternarylogic_epi32(_mm512_castps_si512(X), _mm512_castps_si512(Y),
                                                    _mm512_castps_si512(Z), 0xFE);
    const __mmask16 bounded = _mm512_mask_cmple_epu32_mask(
        _mm512_testn_epi32_mask(signs, signBit), _mm512_sub_epi32(_mm512_castps_si512(s), formLow), formSpan);
    const __m512 margin = _mm512_mul_ps(s, decisive);
    __mmask16 inside709, outside709, insideP3, outsideP3;
    decideInside16(kBt709Forms, X, Y, s, margin, inside709, outside709);
    decideInside16(kP3Forms, X, Y, s, margin, insideP3, outsideP3);
    if ((bounded & (inside709 | outside709) & (insideP3 | outsideP3)) == 0xFFFF) {
      in709 += __builtin_popcount(inside709);
      inP3 += __builtin_popcount(insideP3);
    } else {
      const __m512 x = _mm512_div_ps(X, s);
      const __m512 y = _mm512_div_ps(Y, s);
      in709 += countInside16(kBt709Xy, x, y);
      inP3 += countInside16(kP3Xy, x, y);
    }
  }
  double s8[8];
  _mm512_storeu_pd(s8, sum);
  for (int k = 0; k < 8; ++k) lanes[k] += s8[k];
  float m16[16];
  _mm512_storeu_ps(m16, maxLanes);
  for (float v : m16) maxRgb = v > maxRgb ? v : maxRgb;
  counts[0] += valid;
  counts[1] += overLevel;
  counts[2] += in709;
  counts[3] += inP3;
  return whole;
}

#endif

// Counts a row of bins into four parts of the histogram by column, so that neighbours
// of the same level do not wait on each other's count.
template <class Count>
[[gnu::noinline]] void scatterBins(const std::int32_t* bins, std::int64_t width, Count* histogram, std::size_t stride) {
  Count* const part[4] = {histogram, histogram + stride, histogram + 2 * stride, histogram + 3 * stride};
  std::int64_t c = 0;
  for (; c + 4 <= width; c += 4) {
    ++part[0][bins[c]];
    ++part[1][bins[c + 1]];
    ++part[2][bins[c + 2]];
    ++part[3][bins[c + 3]];
  }
  for (; c < width; ++c) ++part[0][bins[c]];
}

// Sums, counts and histogram of one row, read once from the six row pointers.
// Integer counts and the maximum of values at or above +0 do not depend on the lanes.
// The row's sum of light levels runs in eight double lanes, lane k taking the columns
// 8i + k and the tail columns in order from lane 0, added pairwise at the end of the
// row: a fixed order that depends neither on the vector width nor on which thread
// measures the row. The histogram, four parts of `stride` counts, takes invalid pixels
// in the sink after the top bin.
KORVANE_VECTOR_CLONES void measureSamples(const float* const (&p)[6], std::int64_t width, float level,
                                          std::uint64_t* histogram, std::size_t stride, std::int32_t* bins,
                                          std::int32_t* cells, double& rowSum, QcCounts& n) {
  const std::int64_t whole = width - width % kLanes;
  const F8 zero = {};
  const F8 one = zero + 1.0f;
  const F8 round = zero + kRound;
  const F8 above = zero + kAbove;
  const F8 sink = zero + kSink;
  const F8 finite = zero + kFiniteLimit;
  const F8 chromaScale = zero + kChromaScale;
  const F8 chromaTop = zero + kChromaTop;
  F8 maxLanes = zero;
  float maxTail = 0.0f;
  const float* red = p[0];
  const float* green = p[1];
  const float* blue = p[2];
  const float* xs = p[3];
  const float* ys = p[4];
  const float* zs = p[5];
  I8 valid = {}, overLevel = {}, in709 = {}, inP3 = {};
  // The sixteen-pixel blocks, where the processor has them, come first; the eight-pixel
  // blocks go on from their sums.
  std::int64_t start = 0;
  std::int64_t wide[4] = {};
  double startLanes[kLanes] = {};
#ifdef KORVANE_QC_WIDE
  if (cpuVariant() == CpuVariant::kAvx512) start = wideBlocks(p, width, level, bins, cells, wide, startLanes, maxTail);
#endif
  D4 sumLow = {startLanes[0], startLanes[1], startLanes[2], startLanes[3]};
  D4 sumHigh = {startLanes[4], startLanes[5], startLanes[6], startLanes[7]};
  for (std::int64_t c = start; c < whole; c += kLanes) {
    F8 r0, g0, b0, X, Y, Z;
    std::memcpy(&r0, red + c, sizeof r0);
    std::memcpy(&g0, green + c, sizeof g0);
    std::memcpy(&b0, blue + c, sizeof b0);
    std::memcpy(&X, xs + c, sizeof X);
    std::memcpy(&Y, ys + c, sizeof Y);
    std::memcpy(&Z, zs + c, sizeof Z);
    // x - x is +0 for every finite x and NaN for NaN and infinities.
    const I8 ok = ((r0 - r0) + (g0 - g0)) + (b0 - b0) == zero;
    F8 m = r0 > g0 ? r0 : g0;
    m = b0 > m ? b0 : m;
    m = m > zero ? m : zero;
    const F8 v = ok ? m : zero;
    valid -= ok;
    overLevel -= ok & (Y > level);
    maxLanes = v > maxLanes ? v : maxLanes;
    sumLow += __builtin_convertvector(__builtin_shufflevector(v, v, 0, 1, 2, 3), D4);
    sumHigh += __builtin_convertvector(__builtin_shufflevector(v, v, 4, 5, 6, 7), D4);

    const F8 nearest = (v + round) - round;
    F8 bin = nearest < v ? nearest + one : nearest;
    bin = bin < above ? bin : above;
    bin = ok ? bin : sink;
    const I8 whole8 = __builtin_convertvector(bin, I8);
    std::memcpy(bins + c, &whole8, sizeof whole8);

    const F8 d = (X + 15.0f * Y) + 3.0f * Z;
    const F8 ax = X < 0.0f ? -X : X;
    const F8 ay = Y < 0.0f ? -Y : Y;
    const F8 az = Z < 0.0f ? -Z : Z;
    const I8 coloured = (ax <= finite) & (ay <= finite) & (az <= finite) & (d > 0.0f);
    const F8 k = chromaScale / d;
    F8 u = (4.0f * X) * k;
    F8 w = (9.0f * Y) * k;
    u = u > zero ? (u < chromaTop ? u : chromaTop) : zero;
    w = w > zero ? (w < chromaTop ? w : chromaTop) : zero;
    const I8 cell = __builtin_convertvector(w, I8) * kQcChromaSide + __builtin_convertvector(u, I8);
    const I8 kept = coloured ? cell : (I8{} + kChromaSink);
    std::memcpy(cells + c, &kept, sizeof kept);

    const F8 s = (Y + X) + Z;
    const F8 x = X / s;
    const F8 y = Y / s;
    countInside(kBt709Xy, x, y, in709);
    countInside(kP3Xy, x, y, inP3);
  }

  double lanes[kLanes];
  for (int k = 0; k < 4; ++k) {
    lanes[k] = sumLow[k];
    lanes[k + 4] = sumHigh[k];
  }
  std::int64_t rowValid = wide[0], rowAbove = wide[1], rowIn709 = wide[2], rowInP3 = wide[3];
  for (int k = 0; k < kLanes; ++k) {
    rowValid += valid[k];
    rowAbove += overLevel[k];
    rowIn709 += in709[k];
    rowInP3 += inP3[k];
  }
  for (std::int64_t c = whole; c < width; ++c) {
    const float r0 = red[c];
    const float g0 = green[c];
    const float b0 = blue[c];
    const bool ok =
        (std::fabs(r0) <= kFiniteLimit) & (std::fabs(g0) <= kFiniteLimit) & (std::fabs(b0) <= kFiniteLimit);
    float m = r0 > g0 ? r0 : g0;
    m = b0 > m ? b0 : m;
    m = m > 0.0f ? m : 0.0f;
    const float v = ok ? m : 0.0f;
    rowValid += ok;
    rowAbove += ok & (ys[c] > level);
    maxTail = v > maxTail ? v : maxTail;
    lanes[c - whole] += v;
    bins[c] = ok ? static_cast<std::int32_t>(levelBin(v)) : static_cast<std::int32_t>(kSink);
    const float s = (ys[c] + xs[c]) + zs[c];
    const float x = xs[c] / s;
    const float y = ys[c] / s;
    rowIn709 += insideGamut(kBt709Xy, x, y);
    rowInP3 += insideGamut(kP3Xy, x, y);
    cells[c] = chromaCell(xs[c], ys[c], zs[c]);
  }
  rowSum = ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
  n.valid += rowValid;
  n.invalid += width - rowValid;
  n.above += rowAbove;
  n.outside709 += width - rowIn709;
  n.outsideP3 += width - rowInP3;
  for (int k = 0; k < kLanes; ++k) maxTail = maxLanes[k] > maxTail ? maxLanes[k] : maxTail;
  n.maxRgb = maxTail > n.maxRgb ? maxTail : n.maxRgb;
  if (rowValid == width && maxTail == 0.0f) {
    histogram[0] += static_cast<std::uint64_t>(width);  // a black row (letterbox bars): every pixel in bin 0
  } else {
    scatterBins(bins, width, histogram, stride);
  }
}

}  // namespace

QcReport::QcReport(int width, int height, float level, int framesRequested, int firstFrame)
    : m_width(width > 0 ? width : 0),
      m_height(height > 0 ? height : 0),
      m_level(level),
      m_framesRequested(framesRequested),
      m_firstFrame(firstFrame),
      m_rowSums(static_cast<std::size_t>(m_height), 0.0) {
  m_frames.reserve(framesRequested > 0 ? static_cast<std::size_t>(framesRequested) : 0);
  ensureChunks(static_cast<std::size_t>(threadCount()));
}

void QcReport::ensureChunks(std::size_t chunks) {
  if (m_chunks.size() >= chunks) return;
  m_chunks.resize(chunks);
  for (Chunk& c : m_chunks) {
    c.histogram.resize(kParts * kPart, 0);
    c.bins.resize(static_cast<std::size_t>(m_width), 0);
    c.cells.resize(static_cast<std::size_t>(m_width), 0);
    c.chroma.resize(kParts * (static_cast<std::size_t>(kQcChromaCells) + 1), 0);
    c.chromaTotal.resize(static_cast<std::size_t>(kQcChromaCells), 0);
  }
}

void QcReport::beginFrame() {
  // Only a larger thread count than at construction allocates here.
  ensureChunks(static_cast<std::size_t>(threadCount()));
  for (Chunk& c : m_chunks) c.counts = QcCounts{};
  if (m_gamut != nullptr) m_gamut->beginFrame(m_chunks.size());
}

void QcReport::measureRow(int chunk, std::int64_t row, const float* const (&rgb)[3], const float* const (&xyz)[3]) {
  Chunk& k = m_chunks[static_cast<std::size_t>(chunk)];
  const float* const p[6] = {rgb[0], rgb[1], rgb[2], xyz[0], xyz[1], xyz[2]};
  VectorClones<measureSamples>::run(p, m_width, m_level, k.histogram.data(), kPart, k.bins.data(), k.cells.data(),
                                    m_rowSums[static_cast<std::size_t>(row)], k.counts);
  // Each part of the pending counts holds at most the pixels counted since they were
  // added to the totals.
  if (k.chromaPending + static_cast<std::uint64_t>(m_width) > std::numeric_limits<std::uint32_t>::max()) {
    flushChromaticity(k);
  }
  scatterBins(k.cells.data(), m_width, k.chroma.data(), static_cast<std::size_t>(kQcChromaCells) + 1);
  k.chromaPending += static_cast<std::uint64_t>(m_width);
  if (m_gamut != nullptr) m_gamut->measureRow(chunk, xyz, m_width);
}

const QcFrame& QcReport::addFrame(const QcPlanes& planes, const FrameStatistics& stats) {
  beginFrame();
  const std::int64_t width = m_width;
  parallelChunks(m_height, [&](int chunk, std::int64_t first, std::int64_t last) {
    for (std::int64_t r = first; r < last; ++r) {
      const std::int64_t at = r * width;
      const float* const rgb[3] = {planes.m_rgbPlane[0] + at, planes.m_rgbPlane[1] + at, planes.m_rgbPlane[2] + at};
      const float* const xyz[3] = {planes.m_xyzPlane[0] + at, planes.m_xyzPlane[1] + at, planes.m_xyzPlane[2] + at};
      measureRow(chunk, r, rgb, xyz);
    }
  });
  return endFrame(stats);
}

const QcFrame& QcReport::endFrame(const FrameStatistics& stats) {
  if (m_gamut != nullptr) m_gamut->endFrame();
  QcCounts total{};
  for (const Chunk& k : m_chunks) {
    total.valid += k.counts.valid;
    total.invalid += k.counts.invalid;
    total.outside709 += k.counts.outside709;
    total.outsideP3 += k.counts.outsideP3;
    total.above += k.counts.above;
    total.maxRgb = std::max(total.maxRgb, k.counts.maxRgb);
  }
  double sum = 0.0;
  for (std::int64_t r = 0; r < m_height; ++r) sum += m_rowSums[static_cast<std::size_t>(r)];

  const double pixels = static_cast<double>(m_width * m_height);
  const auto share = [pixels](std::int64_t count) { return pixels > 0.0 ? static_cast<double>(count) / pixels : 0.0; };
  QcFrame f;
  f.m_frameNumber = m_firstFrame + stats.m_frameNumber;
  f.m_maxLuminance = stats.m_maxLuminance;
  f.m_minLuminance = stats.m_minLuminance;
  f.m_avgLuminance = stats.m_avgLuminance;
  f.m_maxRgb = total.maxRgb;
  f.m_fall = total.valid > 0 ? sum / static_cast<double>(total.valid) : 0.0;
  f.m_outsideBt709 = share(total.outside709);
  f.m_outsideP3 = share(total.outsideP3);
  f.m_aboveLevel = share(total.above);
  f.m_invalid = total.invalid;
  f.m_outsideMastering = m_gamut != nullptr ? m_gamut->frameOutside() : 0;
  m_frames.push_back(f);
  return m_frames.back();
}

std::vector<std::uint64_t> QcReport::histogram() const {
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(kQcLevelBins), 0);
  for (const Chunk& k : m_chunks) {
    for (std::size_t bin = 0; bin < counts.size(); ++bin) counts[bin] += k.count(bin);
  }
  return counts;
}

void QcReport::flushChromaticity(Chunk& k) {
  for (std::size_t cell = 0; cell < kQcChromaCells; ++cell) k.chromaTotal[cell] += k.pendingChroma(cell);
  std::fill(k.chroma.begin(), k.chroma.end(), 0u);
  k.chromaPending = 0;
}

std::vector<std::uint64_t> QcReport::chromaticity() const {
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(kQcChromaCells), 0);
  for (const Chunk& k : m_chunks) {
    for (std::size_t cell = 0; cell < counts.size(); ++cell) counts[cell] += k.chromaTotal[cell] + k.pendingChroma(cell);
  }
  return counts;
}

QcSummary QcReport::summary() const {
  return summarizeQc(m_frames, histogram(), m_level, m_framesRequested, m_missingFrame);
}

QcSummary summarizeQc(const std::vector<QcFrame>& frames, const std::vector<std::uint64_t>& histogram, float level,
                      std::int32_t framesRequested, std::int32_t missingFrame) {
  QcSummary s{};
  s.m_framesRequested = framesRequested;
  s.m_framesReported = static_cast<std::int32_t>(frames.size());
  s.m_missingFrame = missingFrame;
  s.m_level = level;
  s.m_maxCll = 0.0f;
  s.m_maxCllFrame = -1;
  s.m_maxFall = 0.0;
  s.m_maxFallFrame = -1;
  s.m_framesAboveLevel = 0;
  for (const QcFrame& f : frames) {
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
  for (const std::uint64_t n : histogram) valid += n;
  s.m_lightLevel9999 = -1.0;
  if (valid > 0) {
    // At least 99.99 % at or below L: count(<= L) * 10000 >= valid * 9999, in integers.
    const std::uint64_t needed = valid * 9999;
    std::uint64_t atOrBelow = 0;
    std::size_t bin = 0;
    for (; bin < histogram.size(); ++bin) {
      atOrBelow += histogram[bin];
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
