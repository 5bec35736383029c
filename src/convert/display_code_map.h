#pragma once
// The display branch decided by thresholds. From a linear preview sample to its 8-bit
// display code the chain (optional normalisation, output transfer function, float to
// 8-bit code) is a non-decreasing function of the sample, so per plane it is fixed by
// the 255 smallest samples that reach codes 1..255. The thresholds are found with the
// stages' own per-sample functions. A bucket table over the stretch of float patterns
// that holds them then gives almost every code from one load: each bucket keeps the code
// at its start and where inside it its one threshold lies, if any. Buckets holding more
// thresholds walk the thresholds; samples outside +0 .. the largest float (negatives,
// -0, infinities, NaN) take the per-sample chain itself. Rows go sixteen or eight
// samples at a time where the processor gathers (AVX-512, AVX2).
//
// build() proves the shortcut for the stages at hand: around every threshold, at both
// ends of every bucket and on a coarse scan of all floats the looked-up code must equal
// the chain's. When any differs the map stays invalid and the driver runs the stages.
// Planes with the same 8-bit code record share one table.

#include <bit>
#include <cstdint>
#include <vector>

#include "convert/convert.h"
#include "convert/transfer_function.h"
#include "core/frame.h"

namespace korvane {

class DisplayCodeMap {
 public:
  // Most buckets of one table (4 bytes each): three distinct tables stay within 192 KB,
  // room in L2 beside the conversion's streaming rows.
  static constexpr int kTableLimit = 1 << 14;

  // normalize may be null (single transfer step). preview and display are the frames
  // the map will be applied to: floating point, and 8-bit bytes of the same plane sizes.
  // tableLimit bounds the buckets of each table; a smaller one leaves more buckets with
  // several thresholds.
  bool build(const TransferFunction* normalize, const TransferFunction& output, const Frame& preview,
             const Frame& display, int tableLimit = kTableLimit);
  void reset() { m_valid = false; }
  bool valid() const { return m_valid; }

  // display <- preview, as normalize (if any), output transfer and the display
  // converter would write it; row-parallel.
  void apply(Frame& display, const Frame& preview) const;
  // dst[x] = code(plane, src[x * step]) for x < n, with the widest lanes the processor has.
  void codeRow(int plane, const float* src, std::int64_t step, std::uint8_t* dst, std::int64_t n) const {
    codeRow(widestLanes(), plane, src, step, dst, n);
  }
  // The same with at most `lanes` samples a step (1, 8 or 16; wider than the processor
  // has falls back); every width gives the same codes.
  void codeRow(int lanes, int plane, const float* src, std::int64_t step, std::uint8_t* dst, std::int64_t n) const;
  static int widestLanes();

  // The chain itself and its table form, for one plane.
  int chainCode(int plane, float v) const;
  int code(int plane, float v) const {
    const std::uint32_t key = std::bit_cast<std::uint32_t>(v);
    return key >= kDirect ? chainCode(plane, v) : lookup(m_tables[m_planes[plane].table], key);
  }
  // The smallest non-negative sample whose code is at least k (1..255); NaN when none does.
  float threshold(int plane, int k) const;

  // The shape of a plane's table: buckets, float patterns per bucket (log 2) and the
  // buckets that hold more than one threshold.
  struct TableShape {
    int buckets = 0;
    int shift = 0;
    int crowded = 0;
  };
  TableShape tableShape(int plane) const;

 private:
  // Patterns from +0 to the largest finite float are in value order; the rest go direct.
  static constexpr std::uint32_t kDirect = 0x7F800000u;
  // Entry: (offset of the bucket's one threshold from the bucket start) << 8 | code at
  // the start. Offsets stay below 2^22; kNone lies above them all, kCrowded (sign bit
  // set) marks a bucket with several thresholds, or a jump of more than one code.
  static constexpr std::uint32_t kNone = 0x7FFFFFu;
  static constexpr std::uint32_t kCrowded = 0xFFFFFFu;
  struct Table {
    std::uint32_t limits[257];           // [k]: smallest pattern whose code is >= k; 0xFFFFFFFF when none
    std::vector<std::uint32_t> entries;  // one per bucket of 2^shift patterns from `first`
    std::uint32_t first = 0;             // patterns are clamped into [first, last]
    std::uint32_t last = 0;
    std::uint32_t offsetMask = 0;        // 2^shift - 1
    int shift = 0;
    int crowded = 0;
  };
  struct Plane {
    FloatToFixedPlane fixed;
    int table = 0;  // index into m_tables
  };

  static int walk(const Table& t, int c, std::uint32_t key) {
    while (key >= t.limits[c + 1]) ++c;
    return c;
  }
  static int lookup(const Table& t, std::uint32_t key) {
    const std::uint32_t k = key < t.first ? t.first : (key > t.last ? t.last : key);
    const std::uint32_t r = k - t.first;
    const std::uint32_t e = t.entries[r >> t.shift];
    const int c = static_cast<int>(e & 0xFFu);
    if (e >> 31) return walk(t, c, key);
    return c + ((r & t.offsetMask) >= (e >> 8));
  }
  bool buildTable(int plane, Table& t, int tableLimit) const;

  const TransferFunction* m_normalize = nullptr;
  const TransferFunction* m_output = nullptr;
  Plane m_planes[3];
  Table m_tables[3];
  bool m_valid = false;
};

}  // namespace korvane
