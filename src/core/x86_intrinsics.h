#pragma once
// The x86 vector intrinsics, on x86 compilers of the GCC family (KORVANE_X86_INTRINSICS
// is then defined). The AVX-512 headers leave some operands undefined on purpose, which
// GCC 12 takes for uninitialised once they are inlined.

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop
#define KORVANE_X86_INTRINSICS 1
#endif
