#pragma once
// Sample converters: one frame into another of a different storage kind, bit depth or
// size. convert() takes the destination first and, except ConvertNull (whose frame copy
// does it), copies m_frameIndex and sets m_holdsFrame. Converters hold no data: every
// parameter comes from the two frames. Frames whose storage kinds or plane sample
// counts do not fit the converter are left unwritten.
//
// Value conventions of floating-point frames: the luma plane of a YUV frame (colour
// space 0) and every plane of any other colour space lie nominally in [0, 1]; the
// chroma planes (1, 2) of a YUV frame in [-0.5, 0.5].
//
// The per-plane parameter records and the scalar functions below are exactly what the
// frame loops run, so a table built from them per code is bit-identical to converting.

#include <cmath>
#include <cstdint>

#include "core/formats.h"
#include "core/frame.h"

namespace korvane {

// True for the chroma planes (1 and 2) of a YUV frame.
inline bool isChromaPlane(ColorSpace space, int component) {
  return space == CS_YUV && (component == 1 || component == 2);
}

// Integer code to float: v = c a - d (double, rounded to float), or for SDI Scaled
// v = ((c >> 4) - d) a reading the top 12 bits of the word; then if v is not above
// `low` it becomes `low`, and if `high` is not above v it becomes `high`.
struct FixedToFloatPlane {
  double scale = 1.0;   // a
  double offset = 0.0;  // d (the code offset for SDI Scaled)
  float low = 0.0f;     // 0, or -0.5 for YUV chroma
  float high = 1.0f;    // 1, or 0.5 for YUV chroma
  bool sdiScaled = false;
};

// Parameters of one source plane: frameDepth is the frame's m_depth (8 selects the byte
// table), planeDepth its m_planeDepth of the component, range and chroma from the
// frame's sample range and isChromaPlane().
FixedToFloatPlane fixedToFloatPlane(int frameDepth, int planeDepth, SampleRange range, bool chroma);
FixedToFloatPlane fixedToFloatPlane(const Frame& source, int component);

inline float fixedToFloatValue(int code, const FixedToFloatPlane& p) {
  float v;
  if (p.sdiScaled) {
    v = static_cast<float>((static_cast<double>(code >> 4) - p.offset) * p.scale);
  } else {
    v = static_cast<float>(static_cast<double>(code) * p.scale - p.offset);
  }
  if (!(v > p.low)) v = p.low;
  if (!(p.high > v)) v = p.high;
  return v;
}

// Float to integer code: t = v a + b (double, rounded to float); r = floor(|t| + 0.5)
// with the sign of t; r not above 0 becomes 0, then r not below `high` becomes `high`
// (so NaN gives 0); the code is r shifted left by `shift` (SDI Scaled only).
struct FloatToFixedPlane {
  double scale = 1.0;   // a
  double offset = 0.0;  // b
  int high = 255;       // the destination's m_highCode of the component
  int shift = 0;
};

// Parameters of one destination plane, as for fixedToFloatPlane; highCode is the
// destination's m_highCode of the component.
FloatToFixedPlane floatToFixedPlane(int frameDepth, int planeDepth, SampleRange range, bool chroma, int highCode);
FloatToFixedPlane floatToFixedPlane(const Frame& destination, int component);

inline int floatToFixedValue(float v, const FloatToFixedPlane& p) {
  const float t = static_cast<float>(static_cast<double>(v) * p.scale + p.offset);
  // The rounding above in a form without branches, giving the same code for every t:
  // a negative t rounds to a value not above 0 and so ends at 0 either way; for t >= 0,
  // t + 0.5 is exact in double and floor() of it is its truncation. Limiting before
  // truncating changes nothing because `high` is whole. NaN fails x > 0 and gives 0.
  double x = static_cast<double>(t) + 0.5;
  x = x > 0.0 ? x : 0.0;
  x = x < p.high ? x : static_cast<double>(p.high);
  return static_cast<int>(x) << p.shift;
}

class Convert {
 public:
  virtual ~Convert() = default;
  virtual void convert(Frame& out, const Frame& inp) const = 0;

 protected:
  Convert() = default;
};

// Floating-point copy: Frame::copyFrom with its checks and warnings.
class ConvertNull final : public Convert {
 public:
  void convert(Frame& out, const Frame& inp) const override;
};

// Integer codes to floating point by the source's range, colour space and depths.
class ConvFixedToFloat final : public Convert {
 public:
  void convert(Frame& out, const Frame& inp) const override;
};

// Floating point to integer codes by the destination's range, colour space and depths;
// the codes are clipped to [0, m_highCode].
class ConvFloatToFixed final : public Convert {
 public:
  void convert(Frame& out, const Frame& inp) const override;
};

// Integer to integer depth m to n over all m_sampleTotal samples: equal depths copy,
// widening shifts left by n - m, narrowing adds 2^(m-n-1), shifts right by m - n and
// clips to 2^n - 1 (so 1023 at 10 bits becomes 255 at 8). Storage follows each frame's
// buffer (bytes at depth 8, words otherwise), which also covers depths below 8.
class ConvertBitDepth final : public Convert {
 public:
  void convert(Frame& out, const Frame& inp) const override;
};

// Floating point to a smaller floating-point frame, per plane: destination (x, y) takes
// source (x * xstep, y * ystep) with the steps the integer quotients of the sizes; no
// filtering, no centring (1920 x 1080 to 960 x 540 keeps every second sample of every
// second line; 1280 x 720 to 960 x 540 keeps the top-left corner).
class ConvertDown final : public Convert {
 public:
  void convert(Frame& out, const Frame& inp) const override;
};

// The display sampling: the whole source into the destination with its aspect ratio
// kept (core/display_fit.h), per plane; the bars outside the picture's rectangle are 0. For a
// source a whole number of times the destination's size it gives ConvertDown's samples.
// Any two floating-point frames with planes fit, larger or smaller than the destination.
class ConvertFit final : public Convert {
 public:
  void convert(Frame& out, const Frame& inp) const override;
};

// First matching rule: more source samples than destination samples: ConvertDown; both
// floating point: ConvertNull; integer to float: ConvFixedToFloat; both integer:
// ConvertBitDepth; float to integer: ConvFloatToFixed. Owned by the caller. The last
// rule ("Unsupported Conversion ..." on stderr, FatalError(1)) guards a sample kind that
// is neither; with a bool flag it cannot be reached.
Convert* createConverter(const FrameDescriptor& source, const FrameDescriptor& destination);

}  // namespace korvane
