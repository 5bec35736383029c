/*
 * Applies per-sample transfer curves to whole frames or single planes, and builds the curve object
 * for a requested kind. A frame call wraps its scalar formula into a run through perSample, checks
 * that the two frames match in applyFrameRuns or applyComponentRuns, and lets mapRuns spread the
 * samples over the threads. PQ to linear hands in a vector run instead of a wrapped formula.
 * Integer pairs leave this path and follow the IntegerRule their class passes. The curve constants
 * are set in the constructors and only read by the const methods here, so the threads share them
 * without locking.
 */
#include "convert/transfer_function.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "convert/pq_linear_rows.h"
#include "convert/sample_loops.h"
#include "core/fatal_error.h"

namespace korvane {

namespace {

// What a class does with two integer frames.
enum class IntegerRule {
  kNothing,          // never touched
  kCopyWhenMatched,  // copyFrom / copyComponentFrom when m_sampleTotal and m_depth agree
  kSampleCopy,       // sample by sample, without warnings, when counts and m_depth agree
};

// Must hold before c subscripts the per-plane arrays; the component calls treat a bad index as
// nothing to do.
bool validComponent(int c) { return c >= 0 && c <= 2; }

// The flag picks one pointer pair, and the other pair is ignored. memmove keeps the copy defined
// when both frames share storage. count is in samples and must not be negative: 1000 samples move
// 1000 bytes when bytes is set and 2000 otherwise.
void copyIntegerSamples(std::uint8_t* dstBytes, std::uint16_t* dstWords, const std::uint8_t* srcBytes,
                        const std::uint16_t* srcWords, std::int64_t count, bool bytes) {
  const auto n = static_cast<std::size_t>(count);
  if (bytes) {
    if (dstBytes && srcBytes) std::memmove(dstBytes, srcBytes, n);
  } else if (dstWords && srcWords) {
    std::memmove(dstWords, srcWords, n * sizeof(std::uint16_t));
  }
}

// The size test comes before the switch, so a mismatched pair returns silently and does not reach
// copyFrom from here.
void integerFrame(Frame& out, const Frame& inp, IntegerRule rule) {
  if (out.m_sampleTotal != inp.m_sampleTotal || out.m_depth != inp.m_depth) return;
  switch (rule) {
    case IntegerRule::kNothing:
      return;
    case IntegerRule::kCopyWhenMatched:
      out.copyFrom(inp);
      return;
    case IntegerRule::kSampleCopy:
      copyIntegerSamples(out.m_data, out.m_ui16Data, inp.m_data, inp.m_ui16Data, inp.m_sampleTotal, out.m_depth == 8);
      return;
  }
}

// The test sits inside each case because the copying rules compare different counts: the frame
// total for copyComponentFrom, this plane alone for the sample copy. With equal depths, equal
// planes and different totals, kSampleCopy still copies while kCopyWhenMatched does nothing. The
// caller has already checked c.
void integerComponent(Frame& out, const Frame& inp, int c, IntegerRule rule) {
  switch (rule) {
    case IntegerRule::kNothing:
      return;
    case IntegerRule::kCopyWhenMatched:
      if (out.m_sampleTotal == inp.m_sampleTotal && out.m_depth == inp.m_depth) out.copyComponentFrom(inp, c);
      return;
    case IntegerRule::kSampleCopy:
      if (out.m_planeSamples[c] == inp.m_planeSamples[c] && out.m_depth == inp.m_depth) {
        copyIntegerSamples(out.m_dataPlane[c], out.m_ui16Plane[c], inp.m_dataPlane[c], inp.m_ui16Plane[c],
                           inp.m_planeSamples[c], out.m_depth == 8);
      }
      return;
  }
}

// A run of samples through the per-sample formula f.
template <class F>
auto perSample(F&& f) {
  // f is captured by value, so the run does not depend on the temporary lambda it was made from.
  // The run is a const callable shared by all threads, so f must be callable as const and keep no
  // changing state.
  return [f](float* dst, const float* src, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) dst[i] = f(src[i]);
  };
}

// The index and the flag are written before any test, so they change even when the samples are
// then left alone.
template <class Run>
void applyFrameRuns(Frame& out, const Frame& inp, IntegerRule rule, const Run& run) {
  out.m_frameIndex = inp.m_frameIndex;
  out.m_holdsFrame = 1;
  if (inp.m_holdsFloat && out.m_holdsFloat) {
    // The run writes as many samples as the source holds; equal totals keep it inside the
    // destination.
    if (inp.m_sampleTotal == out.m_sampleTotal && inp.m_floatData && out.m_floatData) {
      mapRuns(out.m_floatData, inp.m_floatData, inp.m_sampleTotal, run);
    }
  } else if (!inp.m_holdsFloat && !out.m_holdsFloat) {
    integerFrame(out, inp, rule);
  }
}

// Works like applyFrameRuns on one plane, but leaves m_frameIndex and m_holdsFrame as they are.
template <class Run>
void applyComponentRuns(Frame& out, const Frame& inp, int c, IntegerRule rule, const Run& run) {
  if (!validComponent(c)) return;
  if (inp.m_holdsFloat && out.m_holdsFloat) {
    if (inp.m_planeSamples[c] == out.m_planeSamples[c] && inp.m_floatPlane[c] && out.m_floatPlane[c]) {
      mapRuns(out.m_floatPlane[c], inp.m_floatPlane[c], inp.m_planeSamples[c], run);
    }
  } else if (!inp.m_holdsFloat && !out.m_holdsFloat) {
    integerComponent(out, inp, c, rule);
  }
}

template <class F>
void applyFrame(Frame& out, const Frame& inp, IntegerRule rule, F&& f) {
  applyFrameRuns(out, inp, rule, perSample(std::forward<F>(f)));
}

template <class F>
void applyComponent(Frame& out, const Frame& inp, int c, IntegerRule rule, F&& f) {
  applyComponentRuns(out, inp, c, rule, perSample(std::forward<F>(f)));
}

// PQ curve without clamping or scale, shared with the stretched PQ.
double pqFromLinear(double y) {
  // At y = 0 the result is c1^m2, about 7.3e-7, so black does not code to exactly 0. At y = 1
  // numerator and denominator are both 19.6875 and the code is 1. A negative y gives NaN, as pow
  // has a fractional exponent.
  const double p = std::pow(y, kPqM1);
  return std::pow((kPqC1 + kPqC2 * p) / (1.0 + kPqC3 * p), kPqM2);
}

// At v = 1, n and the denominator are both 0.1640625, which gives 1. The denominator falls as v
// grows and reaches zero near v = 1.99, so the curve has finite results only below that.
double pqToLinear(double v) {
  const double x = std::pow(v, kPqInvM2);
  double n = x - kPqC1;
  // Codes near black have a root below c1; without this step pow would take a negative base and
  // return NaN instead of 0.
  if (n < 0.0) n = 0.0;  // a NaN stays NaN
  return std::pow(n / (kPqC2 - kPqC3 * x), kPqInvM1);
}

}  // namespace

// ---------------------------------------------------------------------------------- Null

void TransferFunctionNull::toLinear(Frame& out, const Frame& inp) const {
  // Index and flag are set as in the other classes' frame calls. No size or format test is made
  // here; a mismatch is left to copyFrom.
  out.m_frameIndex = inp.m_frameIndex;
  out.m_holdsFrame = 1;
  out.copyFrom(inp);
}

void TransferFunctionNull::fromLinear(Frame& out, const Frame& inp) const { toLinear(out, inp); }

// Moves floating-point planes only, while the whole-frame form hands both kinds of frame to
// copyFrom.
void TransferFunctionNull::toLinearComponent(Frame& out, const Frame& inp, int c) const {
  // Equal totals alone would let a plane of the source run past the destination's plane
  // when the two are laid out differently, so the plane counts must agree as well.
  if (!validComponent(c) || !inp.m_holdsFloat || !out.m_holdsFloat) return;
  if (inp.m_sampleTotal != out.m_sampleTotal || inp.m_planeSamples[c] != out.m_planeSamples[c]) return;
  if (inp.m_floatPlane[c] && out.m_floatPlane[c]) {
    // The count is in samples, and 4 is the size of a float in bytes. memmove also allows both
    // frames to share the plane.
    std::memmove(out.m_floatPlane[c], inp.m_floatPlane[c], static_cast<std::size_t>(inp.m_planeSamples[c]) * 4);
  }
}

void TransferFunctionNull::fromLinearComponent(Frame& out, const Frame& inp, int c) const {
  toLinearComponent(out, inp, c);
}

// ------------------------------------------------------------------------------------ PQ

TransferFunctionPQ::TransferFunctionPQ(float scale) : m_scale(scale) {}

// The inner cast is part of the result: the linear value is rounded to float, scaled in double and
// rounded again. Dropping it could change the last bit. pqToLinearRun promises the same floats, so
// the two must change together.
float TransferFunctionPQ::toLinearValue(float v) const {
  const double l = pqToLinear(v);
  if (m_scale != 1.0) return static_cast<float>(static_cast<double>(static_cast<float>(l)) * m_scale);
  return static_cast<float>(l);
}

float TransferFunctionPQ::fromLinearValue(float v) const {
  double y = v;
  // With scale 100, 50 becomes 0.5 and 250 is limited to 1. At scale 1 the value enters the curve
  // as it is, and a negative one comes out as NaN.
  if (m_scale != 1.0) {
    y = y / m_scale;
    if (!(y < 1.0)) y = 1.0;  // a NaN codes as the peak
    if (y < 0.0) y = 0.0;
  }
  return static_cast<float>(pqFromLinear(y));
}

// The frame loops take the vector form of toLinearValue, which gives its very floats.
void TransferFunctionPQ::toLinear(Frame& out, const Frame& inp) const {
  // mapRuns passes the destination first and pqToLinearRun takes the source first, so the lambda
  // swaps them.
  applyFrameRuns(out, inp, IntegerRule::kCopyWhenMatched,
                 [this](float* dst, const float* src, std::int64_t n) { pqToLinearRun(*this, src, dst, n); });
}
void TransferFunctionPQ::fromLinear(Frame& out, const Frame& inp) const {
  applyFrame(out, inp, IntegerRule::kCopyWhenMatched, [this](float v) { return fromLinearValue(v); });
}
void TransferFunctionPQ::toLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponentRuns(out, inp, c, IntegerRule::kCopyWhenMatched,
                     [this](float* dst, const float* src, std::int64_t n) { pqToLinearRun(*this, src, dst, n); });
}
void TransferFunctionPQ::fromLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponent(out, inp, c, IntegerRule::kCopyWhenMatched, [this](float v) { return fromLinearValue(v); });
}

// ------------------------------------------------------------------------------------ PH

float TransferFunctionPH::toLinearValue(float v) const {
  // For v = 0.5, 25^0.5 is 5, (5 - 1) / 24 is 1/6, and 1/6 to the power 2.4 is about 0.0136. A
  // negative v makes the base of the outer pow negative and gives NaN.
  return static_cast<float>(std::pow((std::pow(m_base, static_cast<double>(v)) - 1.0) / (m_base - 1.0), m_gamma));
}

// Undoes toLinearValue step by step: 0.0136 goes back to 1/6, then 1 + 24 / 6 = 5, and ln 5 / ln
// 25 = 0.5.
float TransferFunctionPH::fromLinearValue(float v) const {
  return static_cast<float>(std::log(1.0 + (m_base - 1.0) * std::pow(static_cast<double>(v), 1.0 / m_gamma)) /
                            std::log(m_base));
}

// With kNothing an integer pair still gets its index and flag set, but its samples stay untouched.
void TransferFunctionPH::toLinear(Frame& out, const Frame& inp) const {
  applyFrame(out, inp, IntegerRule::kNothing, [this](float v) { return toLinearValue(v); });
}
void TransferFunctionPH::fromLinear(Frame& out, const Frame& inp) const {
  applyFrame(out, inp, IntegerRule::kNothing, [this](float v) { return fromLinearValue(v); });
}
void TransferFunctionPH::toLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponent(out, inp, c, IntegerRule::kNothing, [this](float v) { return toLinearValue(v); });
}
void TransferFunctionPH::fromLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponent(out, inp, c, IntegerRule::kNothing, [this](float v) { return fromLinearValue(v); });
}

// ------------------------------------------------------------------------------------ HG

TransferFunctionHG::TransferFunctionHG(float systemGamma)
    : m_kneeValue(std::sqrt(m_knee)),
      m_slope(m_kneeValue * 0.5),
      m_offset((1.0 - std::log(m_kneeValue)) * m_kneeValue),
      m_gamma(systemGamma) {}

// The branches meet at k, about 0.3734: there (x - c) / a equals 2 ln k, so both give k^(2 gamma).
// Changing the knee, slope or offset alone would open a step. With gamma 1, a code of 1.0 gives
// about 4, so linear values are not confined to [0, 1]. A NaN fails the comparison and passes
// through exp as NaN.
float TransferFunctionHG::toLinearValue(float v) const {
  const double x = v;
  if (x <= m_kneeValue) return static_cast<float>(std::pow(x, 2.0 * m_gamma));
  return static_cast<float>(std::exp((x - m_offset) * m_gamma / m_slope));
}

float TransferFunctionHG::fromLinearValue(float v) const {
  const double l = v;
  // The test uses the knee r in linear light, not its square root k. Linear 0.04 codes to 0.2 and
  // linear 4 to about 1. As gamma is not applied here, the round trip returns the input only when
  // gamma is 1.
  if (l <= m_knee) return static_cast<float>(std::pow(l, 0.5));
  return static_cast<float>(m_slope * std::log(l) + m_offset);
}

void TransferFunctionHG::toLinear(Frame& out, const Frame& inp) const {
  applyFrame(out, inp, IntegerRule::kCopyWhenMatched, [this](float v) { return toLinearValue(v); });
}
void TransferFunctionHG::fromLinear(Frame& out, const Frame& inp) const {
  applyFrame(out, inp, IntegerRule::kCopyWhenMatched, [this](float v) { return fromLinearValue(v); });
}
void TransferFunctionHG::toLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponent(out, inp, c, IntegerRule::kCopyWhenMatched, [this](float v) { return toLinearValue(v); });
}
void TransferFunctionHG::fromLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponent(out, inp, c, IntegerRule::kCopyWhenMatched, [this](float v) { return fromLinearValue(v); });
}

// ----------------------------------------------------------------------------------- APQ

TransferFunctionAPQ::TransferFunctionAPQ(float scale, float minBrightness, float maxBrightness) : m_scale(scale) {
  // The order of these steps matters, as each reads earlier results: linear limits, their codes,
  // those codes decoded again, then the spans. A limit of 1000 cd/m2 becomes 0.1.
  m_minLinear = static_cast<double>(minBrightness) / 10000.0;
  m_maxLinear = static_cast<double>(maxBrightness) / 10000.0;
  m_minCoded = static_cast<float>(pqFromLinear(m_minLinear));
  m_maxCoded = static_cast<float>(pqFromLinear(m_maxLinear));
  // Decoding the rounded codes gives limits slightly off the given ones. toLinearValue subtracts
  // these, so that with differing limits a code of 0 lands on exactly 0.
  m_minLinearCoded = static_cast<float>(pqToLinear(m_minCoded));
  m_maxLinearCoded = static_cast<float>(pqToLinear(m_maxCoded));
  m_codedSpan = m_maxCoded - m_minCoded;
  m_linearSpan = m_maxLinear - m_minLinear;
  m_codedLinearSpan = m_maxLinearCoded - m_minLinearCoded;
}

float TransferFunctionAPQ::toLinearValue(float v) const {
  // The code is first stretched into [m_minCoded, m_maxCoded], then decoded and rounded to float
  // just as the stored limits were. Without the same rounding the ends would miss 0 and the scale
  // slightly.
  const double l = static_cast<float>(pqToLinear(static_cast<double>(v) * m_codedSpan + m_minCoded));
  if (m_scale != 1.0) return static_cast<float>((l - m_minLinearCoded) * m_scale / m_codedLinearSpan);
  return static_cast<float>((l - m_minLinearCoded) / m_codedLinearSpan);
}

float TransferFunctionAPQ::fromLinearValue(float v) const {
  // An input equal to the scale reaches m_maxLinear, and 0 reaches m_minLinear. With limits 0 and
  // 1000 and scale 1, 0.5 becomes 0.05. Nothing limits the input, so one that makes y negative
  // ends as NaN.
  const double y = m_scale != 1.0 ? static_cast<double>(v) * (m_linearSpan / m_scale) + m_minLinear
                                  : static_cast<double>(v) * m_linearSpan + m_minLinear;
  // Rounded to float like m_minCoded, so an input of 0 cancels to exactly 0.
  const double e = static_cast<float>(pqFromLinear(y));
  return static_cast<float>((e - m_minCoded) / m_codedSpan);
}

void TransferFunctionAPQ::toLinear(Frame& out, const Frame& inp) const {
  applyFrame(out, inp, IntegerRule::kCopyWhenMatched, [this](float v) { return toLinearValue(v); });
}
void TransferFunctionAPQ::fromLinear(Frame& out, const Frame& inp) const {
  applyFrame(out, inp, IntegerRule::kCopyWhenMatched, [this](float v) { return fromLinearValue(v); });
}
void TransferFunctionAPQ::toLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponent(out, inp, c, IntegerRule::kCopyWhenMatched, [this](float v) { return toLinearValue(v); });
}
void TransferFunctionAPQ::fromLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponent(out, inp, c, IntegerRule::kCopyWhenMatched, [this](float v) { return fromLinearValue(v); });
}

// --------------------------------------------------------------------------------- Power

TransferFunctionPower::TransferFunctionPower(float whiteLevel, float systemGamma)
    : m_whiteLevel(whiteLevel), m_gamma(systemGamma), m_inverseGamma(1.0 / m_gamma) {
  // With white level 100 and gamma 2, white is 10, black is 0, the gain is 10^2 = 100 and the
  // offset is 0. A code of 0.5 then gives 100 * 0.25 = 25.
  const double white = std::pow(m_whiteLevel, m_inverseGamma);
  const double black = std::pow(m_blackLevel, m_inverseGamma);
  m_gain = std::pow(white - black, m_gamma);
  m_blackOffset = black / (white - black);
}

float TransferFunctionPower::toLinearValue(float v) const {
  double t = static_cast<double>(v) + m_blackOffset;
  // A negative base with a gamma such as 2.4 would give NaN, so codes below the offset point
  // become 0.
  if (t < 0.0) t = 0.0;  // a NaN stays NaN
  return static_cast<float>(m_gain * std::pow(t, m_gamma));
}

// Reverses the gain, the power and the offset in that order: 25 / 100 has the root 0.5 for gamma
// 2. The input is not limited, so a negative one gives NaN for a gamma such as 2.4.
float TransferFunctionPower::fromLinearValue(float v) const {
  return static_cast<float>(std::pow(static_cast<double>(v) / m_gain, m_inverseGamma) - m_blackOffset);
}

void TransferFunctionPower::toLinear(Frame& out, const Frame& inp) const {
  applyFrame(out, inp, IntegerRule::kCopyWhenMatched, [this](float v) { return toLinearValue(v); });
}
void TransferFunctionPower::fromLinear(Frame& out, const Frame& inp) const {
  applyFrame(out, inp, IntegerRule::kCopyWhenMatched, [this](float v) { return fromLinearValue(v); });
}
void TransferFunctionPower::toLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponent(out, inp, c, IntegerRule::kCopyWhenMatched, [this](float v) { return toLinearValue(v); });
}
void TransferFunctionPower::fromLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponent(out, inp, c, IntegerRule::kCopyWhenMatched, [this](float v) { return fromLinearValue(v); });
}

// ----------------------------------------------------------------------------- Normalize

void TransferFunctionNormalize::toLinear(Frame& out, const Frame& inp) const {
  // The formulas are the inline ones of the class and stay in single precision; integer data moves
  // by memmove, not through copyFrom.
  applyFrame(out, inp, IntegerRule::kSampleCopy, [this](float v) { return toLinearValue(v); });
}
void TransferFunctionNormalize::fromLinear(Frame& out, const Frame& inp) const {
  applyFrame(out, inp, IntegerRule::kSampleCopy, [this](float v) { return fromLinearValue(v); });
}
void TransferFunctionNormalize::toLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponent(out, inp, c, IntegerRule::kSampleCopy, [this](float v) { return toLinearValue(v); });
}
void TransferFunctionNormalize::fromLinearComponent(Frame& out, const Frame& inp, int c) const {
  applyComponent(out, inp, c, IntegerRule::kSampleCopy, [this](float v) { return fromLinearValue(v); });
}

// ------------------------------------------------------------------------------- Factory

TransferFunction* createTransferFunction(TransferKind kind, bool useScale, float scale, float systemGamma,
                                         float minBrightness, float maxBrightness) {
  // useScale matters to the two PQ kinds only. With useScale false and scale 100, PQ runs at 1
  // while Power and Normalize still take 100.
  const float pqScale = useScale ? scale : 1.0f;
  switch (kind) {
    case TF_NULL:
      return new TransferFunctionNull();
    case TF_PQ:
      return new TransferFunctionPQ(pqScale);
    case TF_PH:
      return new TransferFunctionPH();
    case TF_HG:
      return new TransferFunctionHG(systemGamma);
    case TF_APQ:
      return new TransferFunctionAPQ(pqScale, minBrightness, maxBrightness);
    case TF_POWER:
      return new TransferFunctionPower(scale, systemGamma);
    case TF_NORMALIZE:
      return new TransferFunctionNormalize(scale);
    // The message is flushed before the throw, and no curve object has been allocated on this
    // path.
    default:
      std::fprintf(stderr, "\nUnsupported Transfer Function %d\n", kind);
      std::fflush(stderr);
      throw FatalError(1);
  }
}

}  // namespace korvane
