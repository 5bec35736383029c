#pragma once
// BT.2020 constant-luminance Y'cC'bcC'rc (colour space YCbCr_CL) to R'G'B', BT.2020
// primaries. The luma is the coded luminance Yc' = E'(kR R + kG G + kB B); blue and red
// come from it and their own chroma, green from the luminance equation in linear light:
//   B' = Yc' + Cbc' Nb (Cbc' <= 0), Yc' + Cbc' Pb (Cbc' > 0); R' likewise with Nr, Pr;
//   G  = (Yc - kR R - kB B) / kG, with Yc, R, B the source curve's light of Yc', R', B';
//   G' = E'(G).
// kR = 0.2627, kB = 0.0593, kG = 1 - kR - kB. The four divisors are twice the extremes of
// B' - Yc' and R' - Yc' under the source curve E' with its top code at peak light P:
// Nb = 2 E'((1 - kB) P), Pb = 2 (1 - E'(kB P)), Nr = 2 E'((1 - kR) P), Pr = 2 (1 - E'(kR P));
// for the BT.2020 curve they come within 0.0004 of its 1.9404, 1.5816, 1.7184 and 0.9936.
// Input: a floating-point 4:4:4 frame with luma in [0, 1] and chroma in [-0.5, 0.5] (as
// the code converter gives for Y'CbCr); output: floating-point R'G'B', each limited to
// [0, 1] (G to [0, P] before coding). Double precision, results stored as floats;
// every sample depends on its own pixel only. Frames that do not fit are left unwritten.

#include "convert/color_transform.h"
#include "convert/transfer_function.h"

namespace korvane {

class ColorTransformConstantLuminance final : public ColorTransform {
 public:
  // Whether the curve's two directions undo each other, as the equations need (coded
  // values back within 1e-4 over [0, 1]); HLG with a system gamma other than 1 does not.
  static bool curveFits(const TransferFunction& curve);
  // `curve` is the source transfer function; it must outlive the transform.
  explicit ColorTransformConstantLuminance(const TransferFunction& curve);
  void transform(Frame& out, const Frame& inp) const override;

  static constexpr double kR = 0.2627;
  static constexpr double kB = 0.0593;
  static constexpr double kG = 1.0 - kR - kB;
  const double m_peak;  // the light of code 1
  const double m_nb, m_pb, m_nr, m_pr;

 private:
  const TransferFunction& m_curve;
};

}  // namespace korvane
