/*
 * Turns constant-luminance frames into R'G'B' using the source curve in both directions. The
 * constructor derives the four chroma factors from the curve once, and transform() then recovers
 * blue and red from luma and chroma, and green from what remains of the linear luminance.
 */
#include "convert/constant_luminance.h"

#include <cmath>
#include <cstdint>

#include "convert/sample_loops.h"

namespace korvane {

namespace {

double coded(const TransferFunction& curve, double light) { return curve.fromLinearValue(static_cast<float>(light)); }

double limited(double v, double top) {
  if (!(v > 0.0)) return 0.0;  // NaN too
  if (!(v < top)) return top;
  return v;
}

}  // namespace

// Sixteen steps from 1/16 to 1 go to light and back; the negated test makes a NaN fail too.
bool ColorTransformConstantLuminance::curveFits(const TransferFunction& curve) {
  for (int i = 1; i <= 16; ++i) {
    const float v = static_cast<float>(i) / 16.0f;
    if (!(std::fabs(curve.fromLinearValue(curve.toLinearValue(v)) - v) < 1e-4f)) return false;
  }
  return true;
}

// Members are initialised in declaration order, so m_peak is ready for the factors. They use the
// parameter because m_curve, declared last, is not yet bound.
ColorTransformConstantLuminance::ColorTransformConstantLuminance(const TransferFunction& curve)
    : m_peak(curve.toLinearValue(1.0f)),
      m_nb(2.0 * coded(curve, (1.0 - kB) * m_peak)),
      m_pb(2.0 * (1.0 - coded(curve, kB * m_peak))),
      m_nr(2.0 * coded(curve, (1.0 - kR) * m_peak)),
      m_pr(2.0 * (1.0 - coded(curve, kR * m_peak))),
      m_curve(curve) {}

void ColorTransformConstantLuminance::transform(Frame& out, const Frame& inp) const {
  out.m_frameIndex = inp.m_frameIndex;
  out.m_holdsFrame = 1;
  const std::int32_t n = inp.m_planeSamples[0];
  if (!inp.m_holdsFloat || !out.m_holdsFloat || !inp.m_floatData || !out.m_floatData) return;
  for (int c = 0; c < 3; ++c) {
    if (inp.m_planeSamples[c] != n || out.m_planeSamples[c] != n) return;
  }
  const float* const sy = inp.m_floatPlane[0];
  const float* const sb = inp.m_floatPlane[1];
  const float* const sr = inp.m_floatPlane[2];
  float* const dr = out.m_floatPlane[0];
  float* const dg = out.m_floatPlane[1];
  float* const db = out.m_floatPlane[2];
  forSampleChunks(n, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      const double y = limited(sy[i], 1.0);
      const double cb = sb[i], cr = sr[i];
      const auto b = static_cast<float>(limited(y + cb * (cb <= 0.0 ? m_nb : m_pb), 1.0));
      const auto r = static_cast<float>(limited(y + cr * (cr <= 0.0 ? m_nr : m_pr), 1.0));
      const double light = m_curve.toLinearValue(static_cast<float>(y));
      // The limited, float-rounded r and b are used, so green matches the stored values. With zero
      // chroma r = b = y, g equals light, and the pixel stays grey.
      const double g = (light - kR * m_curve.toLinearValue(r) - kB * m_curve.toLinearValue(b)) / kG;
      dr[i] = r;
      dg[i] = static_cast<float>(limited(coded(m_curve, limited(g, m_peak)), 1.0));
      db[i] = b;
    }
  });
}

}  // namespace korvane
