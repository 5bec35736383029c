#include "convert/pq_linear_rows.h"

#include <bit>
#include <cstring>

#include "convert/transfer_function.h"
#include "core/cpu_variant.h"

namespace korvane {

namespace {

constexpr double kRound = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kLog2e = 1.4426950408889634;
constexpr double kLn2 = 0.6931471805599453;
constexpr float kSmallest = 0x1p-24f;  // below: the curve is zero

// ln2^i / i!, the Taylor coefficients of 2^f.
struct Exp2Coefficients {
  double c[12];
  constexpr Exp2Coefficients() : c{} {
    double term = 1.0;
    for (int i = 0; i < 12; ++i) {
      c[i] = term;
      term = term * kLn2 / (i + 1);
    }
  }
};
constexpr Exp2Coefficients kExp2;

// 2^f by its Taylor series to f^n; written out, as a loop here would keep the sample
// loop around it from vectorising.
template <int n>
[[gnu::always_inline]] inline double exp2Series(double f) {
  static_assert(n == 8 || n == 11);
  constexpr const double* c = kExp2.c;
  double p = c[n];
  if constexpr (n == 11) {
    p = p * f + c[10];
    p = p * f + c[9];
    p = p * f + c[8];
  }
  p = p * f + c[7];
  p = p * f + c[6];
  p = p * f + c[5];
  p = p * f + c[4];
  p = p * f + c[3];
  p = p * f + c[2];
  p = p * f + c[1];
  p = p * f + c[0];
  return p;
}

// log2 z for a positive normal z (anything else gives some finite number or NaN):
// z = 2^e m, m in [sqrt(1/2), sqrt(2)), and ln m = 2 atanh(s) = 2 s (1 + s^2/3 + s^4/5
// + ...), s = (m - 1) / (m + 1), |s| < 0.172, summed to s^16 (the next term is below 1e-15).
[[gnu::always_inline]] inline double log2Of(double z) {
  const auto bits = std::bit_cast<std::uint64_t>(z);
  // The biased exponent as a double without an integer conversion: 2^52 + k, less 2^52.
  double e = std::bit_cast<double>((bits >> 52) | 0x4330000000000000ULL) - (4503599627370496.0 + 1023.0);
  double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL);
  // Both sides are computed and one is chosen: an operation under a condition could
  // raise a floating-point exception, which keeps the compiler from vectorising.
  const bool high = m > kSqrt2;
  const double halved = m * 0.5;
  const double next = e + 1.0;
  m = high ? halved : m;
  e = high ? next : e;
  const double s = (m - 1.0) / (m + 1.0);
  const double s2 = s * s;
  double p = 1.0 / 17.0;
  p = p * s2 + 1.0 / 15.0;
  p = p * s2 + 1.0 / 13.0;
  p = p * s2 + 1.0 / 11.0;
  p = p * s2 + 1.0 / 9.0;
  p = p * s2 + 1.0 / 7.0;
  p = p * s2 + 1.0 / 5.0;
  p = p * s2 + 1.0 / 3.0;
  p = p * s2 + 1.0;
  return e + (2.0 * s * p) * kLog2e;
}

// 2^y for y in [-1000, 1] (below: 2^-1000; NaN stays NaN): y = k + f, k an integer,
// |f| <= 1/2, 2^f to f^11 (the next term is below 1e-14), times 2^k built in the
// exponent bits.
[[gnu::always_inline]] inline double exp2Of(double y) {
  y = y < -1000.0 ? -1000.0 : y;
  const double t = y + kRound;
  const double f = y - (t - kRound);
  const double p = exp2Series<11>(f);
  const std::int64_t k = std::bit_cast<std::int64_t>(t) - std::bit_cast<std::int64_t>(kRound);
  return p * std::bit_cast<double>(static_cast<std::uint64_t>(k + 1023) << 52);
}

// 2^y for y in [-0.31, 0], the range of the first power's exponent: about the middle,
// 2^(y + 5/32) 2^(-5/32), |y + 5/32| < 0.16, to the eighth power (the next term is below
// 1e-14), without the integer part.
constexpr double kExp2Middle = [] {
  double sum = 0.0, term = 1.0;
  for (int i = 0; i < 30; ++i) {
    sum += term;
    term = term * (-0.15625 * kLn2) / (i + 1);
  }
  return sum;
}();

[[gnu::always_inline]] inline double exp2Near(double y) { return exp2Series<8>(y + 0.15625) * kExp2Middle; }

// The curve for codes of [0, 1] with a flag where toLinearValue must decide: the
// rounding of the value is in doubt, or the code is outside [0, 1].
[[gnu::always_inline]] inline void pqKernel(const float* __restrict src, float* __restrict dst,
                                            std::uint8_t* __restrict doubt, float zero, double scale, std::int64_t n) {
#pragma omp simd
  for (std::int64_t i = 0; i < n; ++i) {
    // Every comparison on doubles (exact for floats), so that all the lane masks have
    // one width.
    const double v = src[i];
    // No selects on the way: a lane outside the domain computes nonsense (no trap is
    // enabled) and is flagged; choosing a stand-in value there would let the compiler
    // split the loop into paths and keep it from vectorising.
    const bool small = (v >= 0.0) & (v < kSmallest);
    const bool inside = (v >= kSmallest) & (v <= 1.0);
    const double x = exp2Near(kPqInvM2 * log2Of(v));
    const double num = x - kPqC1;
    const double den = kPqC2 - kPqC3 * x;
    const double l = exp2Of(kPqInvM1 * log2Of(num / den));
    // Relative error bound of l: the polynomials' own (1e-12), and x's error (8e-13 x)
    // magnified by the subtraction (1 / num), through the power 1/m1. Taken in steps of
    // num rather than divided out (num > 0.1 holds for codes above 0.0055, nearly all);
    // below num = 1e-4 (codes within 0.3% of the black end) the formula decides.
    const bool clear = num > 1e-4;
    const double bound = num > 0.1 ? 1e-12 + 8e-12 : num > 1e-2 ? 1e-12 + 8e-11 : 1e-12 + 8e-9;
    const float lo = static_cast<float>(l - l * bound);
    const float hi = static_cast<float>(l + l * bound);
    const float scaled = static_cast<float>(static_cast<double>(hi) * scale);
    const float out = scale != 1.0 ? scaled : hi;
    dst[i] = small ? zero : out;
    // The reasons for doubt counted in doubles: combining the lane masks as bools
    // would keep the loop from vectorising.
    const double reasons = (inside ? 0.0 : 1.0) + (clear ? 0.0 : 1.0) + (static_cast<double>(lo) == hi ? 0.0 : 1.0);
    doubt[i] = static_cast<std::uint8_t>(small ? 0.0 : reasons);
  }
}

}  // namespace

void pqToLinearRun(const TransferFunctionPQ& pq, const float* src, float* dst, std::int64_t n) {
  // Runs of samples through a buffer of the thread's own, so that dst may be src and a
  // doubted sample still finds its code.
  constexpr std::int64_t kRun = 512;
  float values[kRun];
  std::uint8_t doubt[kRun];
  const float zero = pq.toLinearValue(0.0f);
  for (std::int64_t begin = 0; begin < n; begin += kRun) {
    const std::int64_t count = n - begin < kRun ? n - begin : kRun;
    CpuClones<pqKernel>::run(src + begin, values, doubt, zero, pq.m_scale, count);
    for (std::int64_t i = 0; i < count; ++i) {
      if (doubt[i] != 0) values[i] = pq.toLinearValue(src[begin + i]);
    }
    std::memcpy(dst + begin, values, sizeof(float) * static_cast<std::size_t>(count));
  }
}

}  // namespace korvane
