/*
 * Widens little-endian 16-bit halves to floats, by table or with vector instructions. halfToFloat
 * defines the result bit by bit and fills the table; the vector paths hand it their leftovers and
 * every group that holds a NaN, so that all paths agree. widenHalves chooses the path from the
 * processor's features and the selected variant.
 */
#include "input/half_float.h"

#include <bit>
#include <cstring>
#include <memory>

#include "core/cpu_variant.h"
#include "core/x86_intrinsics.h"

#ifdef KORVANE_X86_INTRINSICS
#include <cpuid.h>
#define KORVANE_HAVE_F16C_PATH 1
#endif

namespace korvane {

// Rebiases the exponent from 15 to 127, hence the 112, and moves the 10-bit mantissa to the top of
// the 23-bit one. 0x3C00 has exponent 15, which becomes 127, giving 1.0.
float halfToFloat(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  std::int32_t exponent = (h >> 10) & 0x1F;
  std::uint32_t mantissa = h & 0x3FFu;
  std::uint32_t bits = 0;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {
      // A subnormal is shifted until its leading one reaches the implicit bit. Code 0x0001 takes
      // ten shifts, so the exponent falls to -9 and is stored as 103, which is 2^-24.
      exponent = 1;
      while ((mantissa & 0x400u) == 0) {
        mantissa <<= 1;
        --exponent;
      }
      mantissa &= 0x3FFu;
      bits = sign | (static_cast<std::uint32_t>(exponent + 112) << 23) | (mantissa << 13);
    }
  } else if (exponent == 31) {
    // A zero mantissa gives infinity; otherwise the NaN keeps its payload and its quiet bit as
    // they were.
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else {
    bits = sign | (static_cast<std::uint32_t>(exponent + 112) << 23) | (mantissa << 13);
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

const float* halfToFloatTable() {
  // Built on the first call; initialisation of a local static is thread-safe, so parallel callers
  // may race to it.
  static const std::unique_ptr<float[]> table = [] {
    std::unique_ptr<float[]> t(new float[65536]);
    for (std::uint32_t code = 0; code < 65536; ++code) t[code] = halfToFloat(static_cast<std::uint16_t>(code));
    return t;
  }();
  return table.get();
}

namespace {

void widenByTable(const std::uint8_t* src, float* dst, std::int64_t n) {
  const float* table = halfToFloatTable();
  for (std::int64_t i = 0; i < n; ++i) dst[i] = table[src[2 * i] | src[2 * i + 1] << 8];
}

#ifdef KORVANE_HAVE_F16C_PATH
__attribute__((target("avx,f16c"))) void widenByF16C(const std::uint8_t* src, float* dst, std::int64_t n) {
  const __m128i magnitude = _mm_set1_epi16(0x7FFF);
  const __m128i infinity = _mm_set1_epi16(0x7C00);
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
    // A NaN has a magnitude above infinity's code.
    const __m128i nan = _mm_cmpgt_epi16(_mm_and_si128(h, magnitude), infinity);
    // The conversion instruction would turn a signalling NaN into a quiet one, unlike halfToFloat,
    // so one NaN sends all eight through the table. With the sign masked off, the signed compare
    // is valid.
    if (_mm_movemask_epi8(nan) != 0) {
      widenByTable(src + 2 * i, dst + i, 8);
    } else {
      _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(h));
    }
  }
  widenByTable(src + 2 * i, dst + i, n - i);
}

// Sixteen halves a step where the processor has AVX-512.
__attribute__((target("avx512f,avx2,f16c"))) void widenBy16(const std::uint8_t* src, float* dst, std::int64_t n) {
  const __m256i magnitude = _mm256_set1_epi16(0x7FFF);
  const __m256i infinity = _mm256_set1_epi16(0x7C00);
  std::int64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
    const __m256i nan = _mm256_cmpgt_epi16(_mm256_and_si256(h, magnitude), infinity);
    if (_mm256_movemask_epi8(nan) != 0) {
      widenByTable(src + 2 * i, dst + i, 16);
    } else {
      _mm512_storeu_ps(dst + i, _mm512_cvtph_ps(h));
    }
  }
  // Up to 15 halves remain: n = 29 runs as 16 here, 8 in widenByF16C and 5 by table.
  widenByF16C(src + 2 * i, dst + i, n - i);
}

bool detectF16C() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool osSavesState = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  const bool f16c = (c & (1u << 29)) != 0;
  // This test must come before xgetbv, which faults when the system has not enabled it.
  if (!osSavesState || !avx || !f16c) return false;
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 6u) == 6u;  // the system keeps the XMM and YMM registers
}

bool hasF16C() {
  static const bool has = detectF16C();
  return has;
}
#endif

}  // namespace

void widenHalves(const std::uint8_t* src, float* dst, std::int64_t n) {
#ifdef KORVANE_HAVE_F16C_PATH
  if constexpr (std::endian::native == std::endian::little) {
    // F16C comes with AVX2; a processor with F16C but without AVX2 runs the baseline
    // variant and still uses it.
    static const bool avx2 = cpuHas(CpuVariant::kAvx2);
    const CpuVariant v = cpuVariant();
    if (hasF16C() && v == CpuVariant::kAvx512) {
      widenBy16(src, dst, n);
      return;
    }
    // With AVX2 present but a variant below it selected, neither vector path is taken and the
    // table does the work.
    if (hasF16C() && (v == CpuVariant::kAvx2 || !avx2)) {
      widenByF16C(src, dst, n);
      return;
    }
  }
#endif
  widenByTable(src, dst, n);
}

}  // namespace korvane
