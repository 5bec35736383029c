#pragma once
// The processor variants of the vector kernels. A kernel is compiled for the baseline
// processor, for AVX2 and, where its file asks for it, for AVX-512; every call runs the
// variant cpuVariant() names: the widest one this processor and system run, unless a
// test has chosen another to compare the variants with the scalar path. Every variant
// makes the same IEEE operations in the same order (no fused multiply-add), so all give
// the same bits; only the width of the vectors differs.

#include <atomic>
#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KORVANE_CPU_CLONES 1
#endif

namespace korvane {

enum class CpuVariant : std::int8_t { kBaseline = 0, kAvx2 = 1, kAvx512 = 2 };
inline constexpr CpuVariant kCpuVariants[] = {CpuVariant::kBaseline, CpuVariant::kAvx2, CpuVariant::kAvx512};

// "baseline", "avx2", "avx512".
const char* cpuVariantName(CpuVariant v);
// Whether this processor and system run the variant; the baseline always.
bool cpuHas(CpuVariant v);

namespace detail {
inline std::atomic<std::int8_t> g_cpuVariant{-1};  // -1 until first asked
CpuVariant detectCpuVariant();
}  // namespace detail

inline CpuVariant cpuVariant() {
  const std::int8_t v = detail::g_cpuVariant.load(std::memory_order_relaxed);
  return v >= 0 ? static_cast<CpuVariant>(v) : detail::detectCpuVariant();
}

// Every kernel runs variant v from now on. False, and nothing changes, when the processor
// lacks it. For tests, between runs of the kernels.
bool chooseCpuVariant(CpuVariant v);

// CpuClones<kernel>::run(arguments...) runs `kernel`, an always-inline function, as
// compiled for the variant in use, at most for Widest (for kernels that wider vectors do
// not make faster). Variants wider than the compiler's target exist only on x86.
template <auto& Kernel, CpuVariant Widest = CpuVariant::kAvx512>
struct CpuClones;

template <class R, class... A, R (&Kernel)(A...), CpuVariant Widest>
struct CpuClones<Kernel, Widest> {
  static R baseline(A... a) { return Kernel(a...); }
#ifdef KORVANE_CPU_CLONES
  [[gnu::target("avx2")]] static R avx2(A... a) { return Kernel(a...); }
  [[gnu::target("avx512f")]] static R avx512(A... a) { return Kernel(a...); }
#endif
  static R run(A... a) {
#ifdef KORVANE_CPU_CLONES
    const CpuVariant v = cpuVariant();
    if constexpr (Widest >= CpuVariant::kAvx512) {
      if (v >= CpuVariant::kAvx512) return avx512(a...);
    }
    if (v >= CpuVariant::kAvx2) return avx2(a...);
#endif
    return baseline(a...);
  }
};

}  // namespace korvane
