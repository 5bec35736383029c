#pragma once
// Colour transforms: the three components of a frame from one colour space and set of
// primaries into another. transform() takes the destination first; every class first
// copies m_frameIndex into the destination and sets its m_holdsFrame. The matrix and
// u'v' transforms need three planes of one size in both frames (4:4:4); anything that
// does not fit is left unwritten, and no error is reported.

#include <cstdint>

#include "convert/color_matrices.h"
#include "core/formats.h"
#include "core/frame.h"

namespace korvane {

class ColorTransform {
 public:
  virtual ~ColorTransform() = default;
  virtual void transform(Frame& out, const Frame& inp) const = 0;

 protected:
  ColorTransform() = default;
};

// Frame::copyFrom, with its warnings.
class ColorTransformNull final : public ColorTransform {
 public:
  void transform(Frame& out, const Frame& inp) const override;
};

// One 3x3 matrix, chosen at construction from the two colour spaces and primaries;
// combinations without a matrix pass the samples through (identity, no clip).
//
// Floating-point frames: dst_j = (m_j1 s_1 + m_j0 s_0) + m_j2 s_2 in double precision,
// rounded to float, then with the clip flag limited to [0, 1] (not above 0, NaN too,
// gives 0; not below 1 gives 1). Integer frames of equal depth: the same sum plus 0.5,
// limited to the destination's [m_lowCode, m_highCode] and truncated; no chroma offset.
// A floating-point and an integer frame, or different depths: nothing.
class ColorTransformGeneric : public ColorTransform {
 public:
  enum MatrixTable {
    kIdentityTable,
    kRgbToXyzTable,
    kXyzToRgbTable,
    kRgbToRgbTable,
    kYuvToRgbTable,
    kConstantLuminanceTable,  // BT.2020 YCbCr_CL to BT.2020 RGB
    kComputedTable,           // formed from chromaticities (ACES primaries, a file's own)
  };

  // ACES AP0 and AP1 (CP_AP0, CP_AP1) go to XYZ and to BT.709, BT.2020 and P3D65 RGB
  // through their normalised primary matrix (no white-point adaptation: XYZ is
  // absolute), and XYZ to them through its inverse, with the clip.
  ColorTransformGeneric(ColorSpace sourceSpace, ColorPrimaries sourcePrimaries, ColorSpace destinationSpace,
                        ColorPrimaries destinationPrimaries);
  // The given matrix (kComputedTable), with or without the clip.
  ColorTransformGeneric(const ColorMatrix& matrix, bool clip);
  ColorTransformGeneric(const ColorTransformGeneric&) = delete;
  ColorTransformGeneric& operator=(const ColorTransformGeneric&) = delete;

  void transform(Frame& out, const Frame& inp) const override;
  // The floating-point formula on samples [begin, end) of three planes each way, on the
  // calling thread; the source planes are not the destination's.
  void transformFloats(const float* const (&s)[3], float* const (&d)[3], std::int64_t begin, std::int64_t end) const;
  // BT.2020 RGB to YCbCr_CL. No selection is ever made in that direction; writes nothing.
  virtual void rgbToConstantLuminance(Frame& out, const Frame& inp) const;
  // YCbCr_CL to BT.2020 RGB, run for the constant-luminance selection on frames of equal
  // depth. Writes nothing.
  virtual void constantLuminanceToRgb(Frame& out, const Frame& inp) const;

  const ColorMatrix& matrix() const { return *m_matrix; }
  bool clips() const { return m_clip; }
  MatrixTable table() const { return m_table; }
  int entry() const { return m_entry; }

 private:
  // Selects m_own as the matrix.
  void selectOwn(bool clip);

  const ColorMatrix* m_matrix = &kIdentityMatrix;  // refers to a constant table or to m_own
  ColorMatrix m_own = {};
  bool m_clip = false;
  MatrixTable m_table = kIdentityTable;
  int m_entry = 0;
};

// CIE XYZ to luminance Y with CIE 1976 u'v' (frame spaces XYZ to YUpVp), or back
// (YUpVp to XYZ); the direction comes from the frames' colour spaces. Single precision.
// Forward: Y copied unscaled; d = (15 Y + X) + 3 Z; u' = 4X / d, v' = 9Y / d, each
// limited to [0, 1] with NaN kept: black gives u' = v' = NaN. Back: t = Y / (4 v');
// X = 9 u' t, Z = (12 - 3 u' - 20 v') t, X and Z limited to [0, 1].
class ColorTransformXYZ2YUpVp final : public ColorTransform {
 public:
  void transform(Frame& out, const Frame& inp) const override;
};

// Equal spaces and primaries: ColorTransformNull; XYZ with YUpVp either way:
// ColorTransformXYZ2YUpVp; otherwise ColorTransformGeneric. Owned by the caller.
ColorTransform* createColorTransform(ColorSpace sourceSpace, ColorPrimaries sourcePrimaries,
                                     ColorSpace destinationSpace, ColorPrimaries destinationPrimaries);

}  // namespace korvane
