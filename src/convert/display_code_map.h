#pragma once
// The display branch decided by thresholds. From a linear preview sample to its 8-bit
// display code the chain (optional normalisation, output transfer function, float to
// 8-bit code) is a non-decreasing function of the sample, so per plane it is fixed by
// the 255 smallest samples that reach codes 1..255. The thresholds are found with the
// stages' own per-sample functions; a bucket table on the sample's top bits then gives
// the code in a compare or two. Samples outside +0 .. the largest float (negatives, -0,
// infinities, NaN) take the per-sample chain itself.
//
// build() proves the shortcut for the stages at hand: around every threshold and on a
// coarse scan of all floats the looked-up code must equal the chain's. When any differs
// the map stays invalid and the driver runs the stages.

#include <bit>
#include <cstdint>
#include <vector>

#include "convert/convert.h"
#include "convert/transfer_function.h"
#include "core/frame.h"

namespace korvane {

class DisplayCodeMap {
 public:
  // normalize may be null (single transfer step). preview and display are the frames
  // the map will be applied to: floating point, and 8-bit bytes of the same plane sizes.
  bool build(const TransferFunction* normalize, const TransferFunction& output, const Frame& preview,
             const Frame& display);
  void reset() { m_valid = false; }
  bool valid() const { return m_valid; }

  // display <- preview, as normalize (if any), output transfer and the display
  // converter would write it; row-parallel.
  void apply(Frame& display, const Frame& preview) const;
  // dst[x] = code(plane, src[x * step]) for x < n.
  void codeRow(int plane, const float* src, std::int64_t step, std::uint8_t* dst, std::int64_t n) const;

  // The chain itself and its table form, for one plane.
  int chainCode(int plane, float v) const;
  int code(int plane, float v) const {
    const std::uint32_t key = std::bit_cast<std::uint32_t>(v);
    return key >= kDirect ? chainCode(plane, v) : lookup(m_planes[plane], key);
  }
  // The smallest non-negative sample whose code is at least k (1..255); NaN when none does.
  float threshold(int plane, int k) const;

 private:
  // Patterns from +0 to the largest finite float are in value order; the rest go direct.
  static constexpr std::uint32_t kDirect = 0x7F800000u;
  static constexpr int kBucketShift = 15;
  struct Plane {
    FloatToFixedPlane fixed;
    std::uint32_t limits[257];             // [k]: smallest pattern whose code is >= k; 0xFFFFFFFF when none
    std::vector<std::uint8_t> bucketBase;  // code at the first pattern of each bucket
    int steps;                             // most thresholds inside one bucket
  };
  static int lookup(const Plane& p, std::uint32_t key) {
    int c = p.bucketBase[key >> kBucketShift];
    for (int j = 0; j < p.steps; ++j) c += key >= p.limits[c + 1];
    return c;
  }
  bool buildPlane(Plane& p) const;

  const TransferFunction* m_normalize = nullptr;
  const TransferFunction* m_output = nullptr;
  Plane m_planes[3];
  bool m_valid = false;
};

}  // namespace korvane
