#pragma once
// A function marked KORVANE_VECTOR_CLONES is compiled for the baseline processor and for
// AVX2, and the loader picks the AVX2 one where the processor has it. AVX2 brings no
// fused multiply-add, so both give the same single-precision results; only the width
// of the vectors differs.

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && defined(__linux__)
#define KORVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KORVANE_VECTOR_CLONES
#endif
