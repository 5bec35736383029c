#pragma once
// Exact widening of IEEE 754 binary16 to binary32: zeros keep their sign, subnormals
// are normalised, exponent 31 stays infinity or NaN with the mantissa in the top
// mantissa bits, every other value gets exponent + 112 and the mantissa shifted by 13.

#include <cstdint>

namespace korvane {

float halfToFloat(std::uint16_t h);

// halfToFloat of every code 0..65535, built once by halfToFloat itself.
const float* halfToFloatTable();

// dst[i] = halfToFloat of the little-endian half at src + 2 i, for i < n. Uses the
// processor's conversion where it has one, eight at a time with the AVX2 variant and
// sixteen with the AVX-512 one (core/cpu_variant.h); NaNs (which it would make quiet)
// always take the scalar way, so the result is bit for bit halfToFloat's.
void widenHalves(const std::uint8_t* src, float* dst, std::int64_t n);

}  // namespace korvane
