#pragma once
// The PQ curve's coded-to-linear direction over runs of samples, in vector registers.
// The result of every sample is bit for bit TransferFunctionPQ::toLinearValue's: the
// per-sample formula there is the reference, and this is a faster way to the same floats.
//
// How: for codes v in [2^-24, 1] both powers are formed as exp2(k log2 z) with
// polynomials in double precision (relative error about 1e-15, far below a float step).
// The float nearest the linear value is taken where the value and its error bound round
// to one float. Where they do not (about three codes in 10^4, and the codes just above
// black, where the subtraction of c1 magnifies the error), and for negative, NaN and
// above-1 codes, the sample goes through toLinearValue itself. Codes in [0, 2^-24) all
// give toLinearValue(0): their first power is at most 2^-0.304 = 0.81, well below
// c1 = 0.836, so the curve is zero there. The tests sweep every float of [2^-24, 1] and
// show the two ways agree on each one.

#include <cstdint>

namespace korvane {

class TransferFunctionPQ;

// dst[i] = pq.toLinearValue(src[i]) for i in [0, n), on the calling thread; dst may be src.
void pqToLinearRun(const TransferFunctionPQ& pq, const float* src, float* dst, std::int64_t n);

}  // namespace korvane
