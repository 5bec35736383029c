#pragma once
// Chroma upsampling of a floating-point 4:2:0 or 4:2:2 frame to 4:4:4 (4:0:0 gets chroma
// 0, grey): luma is copied,
// each chroma plane is doubled vertically (4:2:0) and horizontally, each direction by
// the chroma samples' siting:
//   co-sited   chroma sample k at luma sample 2k: luma 2k takes it unchanged, luma 2k+1
//              lies half way to the next one;
//   midway     chroma sample k half way between luma 2k and 2k+1: luma 2k lies a quarter
//              before it, luma 2k+1 a quarter after it.
// BT.2020 / BT.2100 site chroma co-sited both ways (the top-left luma sample, "type 2");
// MPEG-2 / BT.709 video sites it co-sited horizontally and midway vertically ("type 0").
// Filters (the ChromaUpsampleFilter key):
//   0  linear: half way (1, 1) / 2, a quarter off (1, 3) / 4;
//   1  the 4-tap filters of the HDR conversion practice (ITU-T H-Sup.15, ISO/IEC TR
//      23008-14): half way (-4, 36, 36, -4) / 64, a quarter off (-2, 16, 54, -4) / 64.
// Samples beyond the plane's edge repeat the edge sample. Double precision, rounded to
// float once per direction; no clipping (the filters may overshoot by a little). Each
// row depends on the source only, so any thread count gives the same samples.

#include <cstdint>
#include <vector>

#include "convert/convert.h"
#include "core/frame.h"

namespace korvane {

inline constexpr int kChromaUpsampleLinear = 0;
inline constexpr int kChromaUpsampleFourTap = 1;

struct ChromaSiting {
  bool horizontalCosited = true;
  bool verticalCosited = true;
};

class ConvertChromaUp final : public Convert {
 public:
  // Sized for frames with the source's plane sizes; the filter is 0 or 1 (others as 1).
  ConvertChromaUp(const Frame& source, int filter, ChromaSiting siting);

  // out (4:4:4, floating point, plane 0 of the source's size) <- inp (4:2:0, 4:2:2 or
  // 4:0:0, floating point). Frames of other sizes or kinds are left unwritten.
  void convert(Frame& out, const Frame& inp) const override;

  // Row y of chroma plane c (1 or 2) of the 4:4:4 picture from `inp` (a frame convert()
  // takes) into out (the luma width), `line` scratch of the chroma width; the samples
  // convert() gives that row. On the calling thread.
  void upsampleRow(const Frame& inp, int c, std::int64_t y, float* line, float* out) const;

  int filter() const { return m_filter; }
  ChromaSiting siting() const { return m_siting; }

 private:
  int m_filter;
  ChromaSiting m_siting;
  // Chroma after the vertical pass: the source's chroma width by the luma height.
  mutable std::vector<float> m_columns;
};

}  // namespace korvane
