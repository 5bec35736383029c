#pragma once
// A kernel marked KORVANE_VECTOR_CLONES is called as VectorClones<kernel>::run(...): it
// is compiled for the baseline processor and for AVX2, and runs as the one the processor
// has (core/cpu_variant.h). AVX2 brings no fused multiply-add, so both give the same
// single-precision results; only the width of the vectors differs. AVX-512 makes these
// kernels no faster, so processors with it run the AVX2 build.

#include "core/cpu_variant.h"

#define KORVANE_VECTOR_CLONES [[gnu::always_inline]] inline

namespace korvane {

template <auto& Kernel>
using VectorClones = CpuClones<Kernel, CpuVariant::kAvx2>;

}  // namespace korvane
