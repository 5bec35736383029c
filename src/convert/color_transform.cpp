/*
 * Runs the colour stage on frames: a factory picks a plain copy, a 3x3 matrix or the formulas
 * between XYZ and Y u'v', and the chosen object then works on three planes sample by sample. The
 * matrix is settled in the constructor, as an entry of a constant table or as one computed into
 * the object, and transform() only reads it. The matrix and u'v' transforms mark the destination
 * first, check plane sizes and storage next, and then hand ranges of samples to their loops. A
 * combination that matches no branch keeps the identity from the member defaults.
 */
#include "convert/color_transform.h"

#include <cstdint>
#include <cstring>

#include "convert/sample_loops.h"

namespace korvane {

namespace {

void markWritten(Frame& out, const Frame& inp) {
  out.m_frameIndex = inp.m_frameIndex;
  out.m_holdsFrame = 1;
}

// Three planes of one size on both sides. The destination's chroma planes are checked
// too: a 4:2:0 destination with the source's luma size would be written past its end.
bool planesFit(const Frame& out, const Frame& inp) {
  // Only sample counts are compared, not widths and heights, because the loops treat each plane as
  // one run of samples.
  const std::int32_t n = inp.m_planeSamples[0];
  return out.m_planeSamples[0] == n && inp.m_planeSamples[1] == n && inp.m_planeSamples[2] == n &&
         out.m_planeSamples[1] == n && out.m_planeSamples[2] == n;
}

// The tests are negated on purpose: a NaN fails every comparison, so it enters the first branch
// and becomes 0. Written as v <= 0 and v >= 1, both tests would let it through.
inline float clipUnit(float v) {
  if (!(v > 0.0f)) return 0.0f;
  if (!(v < 1.0f)) return 1.0f;
  return v;
}

// The coefficients are held in locals so that the stores into the float planes, which
// the compiler cannot tell apart from the table, do not force them to be reloaded.
template <bool kClip>
void matrixRun(const ColorMatrix& m, const float* const (&s)[3], float* const (&d)[3], std::int64_t begin,
               std::int64_t end) {
  const double m00 = m[0][0], m01 = m[0][1], m02 = m[0][2];
  const double m10 = m[1][0], m11 = m[1][1], m12 = m[1][2];
  const double m20 = m[2][0], m21 = m[2][1], m22 = m[2][2];
  const float* const s0 = s[0];
  const float* const s1 = s[1];
  const float* const s2 = s[2];
  float* const d0 = d[0];
  float* const d1 = d[1];
  float* const d2 = d[2];
  // Each sample reads its source before it writes, so a frame may be its own destination.
#pragma omp simd
  for (std::int64_t i = begin; i < end; ++i) {
    const double a = s0[i], b = s1[i], c = s2[i];
    // The grouping is part of the result, since floating-point sums depend on their order. The sum
    // is rounded to float before any clip, so the limits are applied to the value that is stored.
    const float v0 = static_cast<float>((m01 * b + m00 * a) + m02 * c);
    const float v1 = static_cast<float>((m11 * b + m10 * a) + m12 * c);
    const float v2 = static_cast<float>((m21 * b + m20 * a) + m22 * c);
    if constexpr (kClip) {
      d0[i] = clipUnit(v0);
      d1[i] = clipUnit(v1);
      d2[i] = clipUnit(v2);
    } else {
      d0[i] = v0;
      d1[i] = v1;
      d2[i] = v2;
    }
  }
}

// Applies the matrix to integer codes, with T the storage type of both frames. Each Row keeps one
// destination component's coefficients beside that plane's own code limits, so luma and chroma
// planes may have different ranges.
template <class T>
void matrixIntegers(const ColorMatrix& m, T* const* dst, const T* const* src, const Frame& out, std::int64_t count) {
  struct Row {
    double m0, m1, m2, low, high;
    T* dst;
  };
  Row rows[3];
  for (int j = 0; j < 3; ++j)
    rows[j] = {m[j][0], m[j][1], m[j][2], double(out.m_lowCode[j]), double(out.m_highCode[j]), dst[j]};
  const T* const s0 = src[0];
  const T* const s1 = src[1];
  const T* const s2 = src[2];
  forSampleChunks(count, [rows, s0, s1, s2](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      // All three sources are read before the first store, so a plane may be both source and
      // destination.
      const double a = s0[i], b = s1[i], c = s2[i];
      for (const Row& r : rows) {
        // The added 0.5 makes the later truncation round to nearest: a sum of 100.6 becomes 101.1
        // and is stored as 101. With a high code of 235, a sum of 300 becomes 300.5, then 235.
        // Limiting must come before the casts, because converting a double that the integer type
        // cannot hold is undefined.
        double v = (r.m1 * b + r.m0 * a) + r.m2 * c + 0.5;
        if (v < r.low) v = r.low;
        if (v > r.high) v = r.high;
        r.dst[i] = static_cast<T>(static_cast<std::int32_t>(v));
      }
    }
  });
}

// Limits u' or v' to [0, 1]; a NaN is kept.
inline float limitChromaticity(float v) {
  // Both comparisons are false for a NaN, which therefore reaches the last return, unlike in
  // clipUnit.
  if (v < 0.0f) return 0.0f;
  if (v > 1.0f) return 1.0f;
  return v;
}

// Entry of kRgbToXyzMatrices / kXyzToRgbMatrices for primaries, or -1.
int xyzEntryOf(ColorPrimaries p) {
  // The numbers follow the entry order of both tables, BT.709, BT.2020, P3D65. P3D60 has no entry
  // there, so a caller must test for -1 before using the result as an index.
  switch (p) {
    case CP_709:
      return 0;
    case CP_2020:
      return 1;
    case CP_P3D65:
      return 2;
    default:
      return -1;
  }
}

// The RGB to XYZ matrix of the ACES primaries; false for any other value.
bool acesToXyz(ColorPrimaries p, ColorMatrix& m) {
  // The matrix is computed anew at each call. False also comes back when the computation fails,
  // and m is then left as it was.
  if (p == CP_AP0) return normalisedPrimaryMatrix(kAcesAp0Chromaticities, m);
  if (p == CP_AP1) return normalisedPrimaryMatrix(kAcesAp1Chromaticities, m);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------- Null

void ColorTransformNull::transform(Frame& out, const Frame& inp) const {
  markWritten(out, inp);
  out.copyFrom(inp);
}

// ------------------------------------------------------------------------------- Generic

ColorTransformGeneric::ColorTransformGeneric(ColorSpace sourceSpace, ColorPrimaries sourcePrimaries,
                                             ColorSpace destinationSpace, ColorPrimaries destinationPrimaries) {
  // Points at a constant table entry without copying it; those tables have static lifetime, so the
  // pointer stays good as long as the object.
  auto select = [this](MatrixTable table, const ColorMatrix* tableStart, int entry, bool clip) {
    m_table = table;
    m_entry = entry;
    m_matrix = tableStart + entry;
    m_clip = clip;
  };

  // The ACES cases must come before the general ones for the same spaces, whose tables have no
  // ACES entries and would leave the identity selected. ACES to P3D60 fails the xyzEntryOf test,
  // reaches the pair list, finds nothing there and passes through.
  ColorMatrix aces;
  if (sourceSpace == CS_RGB && destinationSpace == CS_XYZ && acesToXyz(sourcePrimaries, aces)) {
    std::memcpy(m_own, aces, sizeof aces);
    selectOwn(false);
  } else if (sourceSpace == CS_RGB && destinationSpace == CS_RGB && acesToXyz(sourcePrimaries, aces) &&
             xyzEntryOf(destinationPrimaries) >= 0) {
    // The right-hand matrix applies first: source RGB to XYZ, then XYZ to the destination RGB.
    // There is no clip, so colours outside the destination's primaries keep their negative or
    // above-1 values.
    multiplyMatrices(kXyzToRgbMatrices[xyzEntryOf(destinationPrimaries)], aces, m_own);
    selectOwn(false);
  } else if (sourceSpace == CS_XYZ && destinationSpace == CS_RGB && acesToXyz(destinationPrimaries, aces)) {
    // If the inversion fails, nothing is selected and the identity remains.
    if (invertMatrix(aces, m_own)) selectOwn(true);
  } else if (sourceSpace == CS_RGB && destinationSpace == CS_XYZ) {
    // The destination primaries do not matter for XYZ.
    if (sourcePrimaries == CP_709) select(kRgbToXyzTable, kRgbToXyzMatrices, 0, false);
    if (sourcePrimaries == CP_2020) select(kRgbToXyzTable, kRgbToXyzMatrices, 1, false);
    if (sourcePrimaries == CP_P3D65) select(kRgbToXyzTable, kRgbToXyzMatrices, 2, false);
  } else if (sourceSpace == CS_RGB && destinationSpace == CS_RGB) {
    struct Pair {
      ColorPrimaries from, to;
      RgbToRgbEntry entry;
    };
    // Each pair occurs once, so the loop needs no break. The table index comes from the named
    // entry, not from the position in this list, so the list may be reordered freely.
    static constexpr Pair kPairs[] = {
        {CP_709, CP_2020, kBt709ToBt2020},   {CP_709, CP_P3D65, kBt709ToP3D65}, {CP_709, CP_P3D60, kBt709ToP3D60},
        {CP_P3D65, CP_2020, kP3D65ToBt2020}, {CP_P3D65, CP_709, kP3D65ToBt709}, {CP_P3D60, CP_2020, kP3D60ToBt2020},
        {CP_P3D60, CP_709, kP3D60ToBt709},   {CP_2020, CP_709, kBt2020ToBt709}, {CP_2020, CP_P3D65, kBt2020ToP3D65},
        {CP_2020, CP_P3D60, kBt2020ToP3D60},
    };
    for (const Pair& p : kPairs) {
      if (p.from == sourcePrimaries && p.to == destinationPrimaries) {
        select(kRgbToRgbTable, kRgbToRgbMatrices, p.entry, false);
      }
    }
  } else if (sourceSpace == CS_XYZ && destinationSpace == CS_RGB) {
    if (destinationPrimaries == CP_709) select(kXyzToRgbTable, kXyzToRgbMatrices, 0, true);
    if (destinationPrimaries == CP_2020) select(kXyzToRgbTable, kXyzToRgbMatrices, 1, true);
    if (destinationPrimaries == CP_P3D65) select(kXyzToRgbTable, kXyzToRgbMatrices, 2, true);
  } else if (sourceSpace == CS_YUV && destinationSpace == CS_RGB && sourcePrimaries == destinationPrimaries) {
    // The enum value itself is the table index, so the range check keeps other primaries from
    // reading outside the table.
    if (sourcePrimaries >= 0 && sourcePrimaries < kYuvToRgbEntries) {
      select(kYuvToRgbTable, kYuvToRgbMatrices, sourcePrimaries, true);
    }
  } else if (sourceSpace == CS_YCBCR_CL && sourcePrimaries == CP_2020 && destinationSpace == CS_RGB &&
             destinationPrimaries == CP_2020) {
    select(kConstantLuminanceTable, &kIdentityMatrix, 0, true);
  }
}

// The matrix is copied, so the caller's may be a local that goes away, as it is in ConvertDriver.
ColorTransformGeneric::ColorTransformGeneric(const ColorMatrix& matrix, bool clip) {
  std::memcpy(m_own, matrix, sizeof m_own);
  selectOwn(clip);
}

// m_matrix now points into this very object. That is why copying is deleted: a copied pointer
// would still refer to the first object's m_own.
void ColorTransformGeneric::selectOwn(bool clip) {
  m_table = kComputedTable;
  m_entry = 0;
  m_matrix = &m_own;
  m_clip = clip;
}

void ColorTransformGeneric::rgbToConstantLuminance(Frame&, const Frame&) const {}

void ColorTransformGeneric::constantLuminanceToRgb(Frame&, const Frame&) const {}

// The clip flag is tested once per range, which keeps the branch out of the sample loop.
void ColorTransformGeneric::transformFloats(const float* const (&s)[3], float* const (&d)[3], std::int64_t begin,
                                            std::int64_t end) const {
  if (m_clip) {
    matrixRun<true>(*m_matrix, s, d, begin, end);
  } else {
    matrixRun<false>(*m_matrix, s, d, begin, end);
  }
}

void ColorTransformGeneric::transform(Frame& out, const Frame& inp) const {
  markWritten(out, inp);
  if (!planesFit(out, inp)) return;
  if (m_table == kConstantLuminanceTable && out.m_depth == inp.m_depth) {
    constantLuminanceToRgb(out, inp);
    return;
  }
  const ColorMatrix& m = *m_matrix;
  const std::int64_t count = inp.m_planeSamples[0];
  if (inp.m_holdsFloat && out.m_holdsFloat) {
    if (!inp.m_floatData || !out.m_floatData) return;
    const float* const s[3] = {inp.m_floatPlane[0], inp.m_floatPlane[1], inp.m_floatPlane[2]};
    float* const d[3] = {out.m_floatPlane[0], out.m_floatPlane[1], out.m_floatPlane[2]};
    // Any split into ranges gives the same samples, since each result depends on its own index
    // only.
    forSampleChunks(count, [&](std::int64_t begin, std::int64_t end) { transformFloats(s, d, begin, end); });
  } else if (!inp.m_holdsFloat && !out.m_holdsFloat && out.m_depth == inp.m_depth) {
    // Storage follows the buffer the frames really have: bytes at depth 8, else words.
    if (inp.m_data && out.m_data) {
      const std::uint8_t* const src[3] = {inp.m_dataPlane[0], inp.m_dataPlane[1], inp.m_dataPlane[2]};
      matrixIntegers<std::uint8_t>(m, out.m_dataPlane, src, out, count);
    } else if (inp.m_ui16Data && out.m_ui16Data) {
      const std::uint16_t* const src[3] = {inp.m_ui16Plane[0], inp.m_ui16Plane[1], inp.m_ui16Plane[2]};
      matrixIntegers<std::uint16_t>(m, out.m_ui16Plane, src, out, count);
    }
  }
}

// ------------------------------------------------------------------------------ XYZ/u'v'

void ColorTransformXYZ2YUpVp::transform(Frame& out, const Frame& inp) const {
  markWritten(out, inp);
  if (!inp.m_holdsFloat || !out.m_holdsFloat || !planesFit(out, inp)) return;
  if (!inp.m_floatData || !out.m_floatData) return;
  const std::int64_t count = inp.m_planeSamples[0];
  const float* const s0 = inp.m_floatPlane[0];
  const float* const s1 = inp.m_floatPlane[1];
  const float* const s2 = inp.m_floatPlane[2];
  float* const d0 = out.m_floatPlane[0];
  float* const d1 = out.m_floatPlane[1];
  float* const d2 = out.m_floatPlane[2];

  if (inp.m_space == CS_XYZ && out.m_space == CS_YUPVP) {
    forSampleChunks(count, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end; ++i) {
        const float x = s0[i], y = s1[i], z = s2[i];
        // For X = Y = Z = 1 the divisor is 19, giving u' = 4/19 = 0.2105 and v' = 9/19 = 0.4737.
        // For black, r is infinite and 0 times infinity is the NaN that limitChromaticity keeps.
        const float r = 1.0f / ((y * 15.0f + x) + z * 3.0f);
        // ConvertDriver can make this plane the XYZ frame's own Y plane; the store then puts back
        // the value just read.
        d0[i] = y;
        d1[i] = limitChromaticity((x * 4.0f) * r);
        d2[i] = limitChromaticity((y * 9.0f) * r);
      }
    });
  } else if (inp.m_space == CS_YUPVP && out.m_space == CS_XYZ) {
    forSampleChunks(count, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end; ++i) {
        const float y = s0[i], u = s1[i], v = s2[i];
        // Undoing the example above, Y = 1 and v' = 0.4737 give t = 0.5278, and both X and Z
        // return to 1.
        const float t = y / (v * 4.0f);
        d0[i] = limitChromaticity((u * 9.0f) * t);
        d1[i] = y;
        d2[i] = limitChromaticity((12.0f - u * 3.0f - v * 20.0f) * t);
      }
    });
  }
}

// ------------------------------------------------------------------------------- Factory

ColorTransform* createColorTransform(ColorSpace sourceSpace, ColorPrimaries sourcePrimaries,
                                     ColorSpace destinationSpace, ColorPrimaries destinationPrimaries) {
  // This test must come first, because the generic class has no branch for equal spaces other than
  // RGB. Equal spaces with different primaries go on: XYZ to XYZ ends as the generic identity.
  if (sourceSpace == destinationSpace && sourcePrimaries == destinationPrimaries) return new ColorTransformNull();
  if ((sourceSpace == CS_XYZ && destinationSpace == CS_YUPVP) ||
      (sourceSpace == CS_YUPVP && destinationSpace == CS_XYZ)) {
    return new ColorTransformXYZ2YUpVp();
  }
  return new ColorTransformGeneric(sourceSpace, sourcePrimaries, destinationSpace, destinationPrimaries);
}

}  // namespace korvane
