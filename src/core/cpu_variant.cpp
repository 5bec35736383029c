/*
 * Finds the widest kernel variant this processor runs and keeps it in g_cpuVariant, which
 * detectCpuVariant fills on first use and chooseCpuVariant overwrites.
 */
#include "core/cpu_variant.h"

namespace korvane {

const char* cpuVariantName(CpuVariant v) {
  switch (v) {
    case CpuVariant::kBaseline:
      return "baseline";
    case CpuVariant::kAvx2:
      return "avx2";
    case CpuVariant::kAvx512:
      return "avx512";
  }
  return "?";
}

bool cpuHas(CpuVariant v) {
#ifdef KORVANE_CPU_CLONES
  // The checks include the system's saving of the wide registers.
  __builtin_cpu_init();
  switch (v) {
    case CpuVariant::kBaseline:
      return true;
    case CpuVariant::kAvx2:
      return __builtin_cpu_supports("avx2");
    case CpuVariant::kAvx512:
      // AVX2 is required too, because kernels limited to AVX2 run their avx2 clone when this
      // variant is in use.
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f");
  }
  return false;
#else
  return v == CpuVariant::kBaseline;
#endif
}

namespace detail {

CpuVariant detectCpuVariant() {
  CpuVariant widest = CpuVariant::kBaseline;
  // The list goes from narrowest to widest, so the last supported entry wins.
  for (CpuVariant v : kCpuVariants) {
    if (cpuHas(v)) widest = v;
  }
  // Threads that race here all find the same variant.
  std::int8_t unset = -1;
  // Succeeds only while the value is still -1, so a variant chosen meanwhile stays and is
  // returned.
  g_cpuVariant.compare_exchange_strong(unset, static_cast<std::int8_t>(widest), std::memory_order_relaxed);
  return static_cast<CpuVariant>(g_cpuVariant.load(std::memory_order_relaxed));
}

}  // namespace detail

bool chooseCpuVariant(CpuVariant v) {
  if (!cpuHas(v)) return false;
  detail::g_cpuVariant.store(static_cast<std::int8_t>(v), std::memory_order_relaxed);
  return true;
}

}  // namespace korvane
