#pragma once
// Exact widening of IEEE 754 binary16 to binary32: zeros keep their sign, subnormals
// are normalised, exponent 31 stays infinity or NaN with the mantissa in the top
// mantissa bits, every other value gets exponent + 112 and the mantissa shifted by 13.

#include <cstdint>

namespace korvane {

float halfToFloat(std::uint16_t h);

// halfToFloat of every code 0..65535, built once by halfToFloat itself.
const float* halfToFloatTable();

}  // namespace korvane
