#pragma once
// Transfer functions: coded (non-linear) sample values to linear light and back.
//
// Every frame operation takes the destination first. The whole-frame operations copy
// m_frameIndex into the destination and set its m_holdsFrame. The formulas run only
// when both frames are floating-point frames with the same sample count (m_sampleTotal,
// or m_planeSamples of the component); two integer frames are at most copied, by the
// rule of each class; any other pairing writes nothing. Arithmetic is double precision,
// each result stored as a float; no NaN or infinity is caught.
//
// toLinearValue() and fromLinearValue() are the per-sample formulas themselves: the
// frame loops give exactly their results (they call them, or, for PQ to linear, its
// vector form of pq_linear_rows.h), so a table built from them (one entry per integer
// code, say) gives bit-identical results to running the frame operations.

#include "core/formats.h"
#include "core/frame.h"

namespace korvane {

// PQ constants, shared by the PQ and the stretched-PQ curves. Linear 1.0 stands for
// 10000 cd/m2.
inline constexpr double kPqM1 = 0.1593017578125;  // 2610 / 16384
inline constexpr double kPqM2 = 78.84375;
inline constexpr double kPqC1 = 0.8359375;
inline constexpr double kPqC2 = 18.8515625;
inline constexpr double kPqC3 = 18.6875;
inline constexpr double kPqInvM1 = 6.277394636015326;
inline constexpr double kPqInvM2 = 0.012683313515655966;

class TransferFunction {
 public:
  virtual ~TransferFunction() = default;
  // Coded to linear, samples of one component plane (0, 1 or 2).
  virtual void toLinearComponent(Frame& out, const Frame& inp, int component) const = 0;
  // Coded to linear, every sample of the frame (planes 0 to 2 as one array).
  virtual void toLinear(Frame& out, const Frame& inp) const = 0;
  // Linear to coded, one component plane.
  virtual void fromLinearComponent(Frame& out, const Frame& inp, int component) const = 0;
  // Linear to coded, every sample of the frame.
  virtual void fromLinear(Frame& out, const Frame& inp) const = 0;

  // The per-sample formulas of the floating-point path.
  virtual float toLinearValue(float v) const = 0;
  virtual float fromLinearValue(float v) const = 0;

 protected:
  TransferFunction() = default;
};

// Copy stage: the whole-frame operations are Frame::copyFrom (with its warnings);
// the component operations copy one floating-point plane unchanged.
class TransferFunctionNull final : public TransferFunction {
 public:
  void toLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void toLinear(Frame& out, const Frame& inp) const override;
  void fromLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void fromLinear(Frame& out, const Frame& inp) const override;
  float toLinearValue(float v) const override { return v; }
  float fromLinearValue(float v) const override { return v; }
};

// SMPTE ST 2084. To linear: L = (max(V^(1/m2) - c1, 0) / (c2 - c3 V^(1/m2)))^(1/m1),
// times s (after rounding L to float) when s != 1. From linear, s != 1: y = L / s
// limited to [0, 1] (NaN codes as 1.0); s == 1: no limit, the normalisation stage in
// front has done it. V = ((c1 + c2 y^m1) / (1 + c3 y^m1))^m2.
class TransferFunctionPQ final : public TransferFunction {
 public:
  explicit TransferFunctionPQ(float scale);
  void toLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void toLinear(Frame& out, const Frame& inp) const override;
  void fromLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void fromLinear(Frame& out, const Frame& inp) const override;
  float toLinearValue(float v) const override;
  float fromLinearValue(float v) const override;

  const double m_m1 = kPqM1, m_m2 = kPqM2, m_c1 = kPqC1, m_c2 = kPqC2, m_c3 = kPqC3;
  const double m_scale;
};

// Photo-electric curve with base b = 25 and exponent g = 2.4:
// L = ((b^V - 1) / (b - 1))^g, V = ln(1 + (b - 1) L^(1/g)) / ln b. Integer frames are
// never copied.
class TransferFunctionPH final : public TransferFunction {
 public:
  void toLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void toLinear(Frame& out, const Frame& inp) const override;
  void fromLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void fromLinear(Frame& out, const Frame& inp) const override;
  float toLinearValue(float v) const override;
  float fromLinearValue(float v) const override;

  const double m_base = 25.0;
  const double m_gamma = 2.4;
};

// Hybrid gamma: square root up to the knee r, logarithm above it (continuous value and
// slope at r). From linear ignores the system gamma; to linear is the inverse curve
// raised to the power gamma: V^(2 gamma) up to k = sqrt(r), else exp((V - c) gamma / a).
class TransferFunctionHG final : public TransferFunction {
 public:
  explicit TransferFunctionHG(float systemGamma);
  void toLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void toLinear(Frame& out, const Frame& inp) const override;
  void fromLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void fromLinear(Frame& out, const Frame& inp) const override;
  float toLinearValue(float v) const override;
  float fromLinearValue(float v) const override;

  const double m_knee = 0.139401137752;  // r
  const double m_kneeValue;              // k = sqrt(r)
  const double m_slope;                  // a = k / 2
  const double m_offset;                 // c = (1 - ln k) k
  const double m_gamma;
};

// PQ stretched between two brightness limits (cd/m2): coded [0, 1] maps onto linear
// [0, s] between the limits. Equal limits make every result infinite or NaN.
class TransferFunctionAPQ final : public TransferFunction {
 public:
  TransferFunctionAPQ(float scale, float minBrightness, float maxBrightness);
  void toLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void toLinear(Frame& out, const Frame& inp) const override;
  void fromLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void fromLinear(Frame& out, const Frame& inp) const override;
  float toLinearValue(float v) const override;
  float fromLinearValue(float v) const override;

  const double m_m1 = kPqM1, m_m2 = kPqM2, m_c1 = kPqC1, m_c2 = kPqC2, m_c3 = kPqC3;
  const double m_scale;
  double m_minLinear, m_maxLinear;                      // Lmin, Lmax (1.0 = 10000 cd/m2)
  double m_minCoded, m_maxCoded;                        // Vmin, Vmax, rounded to float
  double m_minLinearCoded, m_maxLinearCoded;            // Lmin', Lmax': PQ^-1 of Vmin, Vmax, rounded
  double m_codedSpan, m_linearSpan, m_codedLinearSpan;  // dV, dL, dL'
};

// Gamma law with white level Lw (the scale) and black level 0:
// L = G max(V + B, 0)^gamma, V = (L / G)^(1/gamma) - B, with G = Lw and B = 0 as
// computed from the general formulas.
class TransferFunctionPower final : public TransferFunction {
 public:
  TransferFunctionPower(float whiteLevel, float systemGamma);
  void toLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void toLinear(Frame& out, const Frame& inp) const override;
  void fromLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void fromLinear(Frame& out, const Frame& inp) const override;
  float toLinearValue(float v) const override;
  float fromLinearValue(float v) const override;

  const double m_whiteLevel;
  const double m_blackLevel = 0.0;
  double m_gain;
  double m_blackOffset;
  const double m_gamma;
  const double m_inverseGamma;
};

// Scaling into [0, 1]: to linear v * s (no limit); from linear q = v / s in single
// precision, limited to [0, 1] (NaN passes). Integer frames of equal count and depth
// are copied sample by sample, without warnings.
class TransferFunctionNormalize final : public TransferFunction {
 public:
  explicit TransferFunctionNormalize(float scale) : m_scale(scale) {}
  void toLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void toLinear(Frame& out, const Frame& inp) const override;
  void fromLinearComponent(Frame& out, const Frame& inp, int component) const override;
  void fromLinear(Frame& out, const Frame& inp) const override;
  float toLinearValue(float v) const override { return v * m_scale; }
  float fromLinearValue(float v) const override {
    const float q = v / m_scale;
    if (q < 0.0f) return 0.0f;
    if (q > 1.0f) return 1.0f;
    return q;
  }

  const float m_scale;
};

// New transfer function of the given kind, owned by the caller:
//   0 Null; 1 PQ (s = scale when useScale, else 1); 2 PH; 3 HG (gamma); 4 APQ (s as PQ,
//   brightness limits); 6 Power (Lw = scale always, gamma); 8 Normalize (s = scale).
// Any other kind prints "\nUnsupported Transfer Function %d\n" on stderr and throws
// FatalError(1).
TransferFunction* createTransferFunction(TransferKind kind, bool useScale, float scale, float systemGamma,
                                         float minBrightness, float maxBrightness);

}  // namespace korvane
