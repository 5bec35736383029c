/*
 * Runs the integer-to-float conversion and the transfer function once per possible code, then
 * converts frames by look-up alone. The size is set last in build, so valid() stays false until
 * the tables are complete, and apply accepts only frames with the sample storage that build saw.
 */
#include "convert/code_table.h"

#include "convert/convert.h"
#include "core/parallel.h"

namespace korvane {

void CodeTable::reset() {
  // Swapping with an empty temporary gives the memory back, where clear() would keep the capacity.
  for (auto& v : m_values) std::vector<float>().swap(v);
  m_size = 0;
}

void CodeTable::build(const Frame& input, const TransferFunction& sourceTransfer) {
  reset();
  if (input.m_holdsFloat) return;
  m_bytes = input.m_depth == 8;
  // Words get the full 65536 entries even at a depth of 10 bits, so a stray high code still
  // indexes inside the table and apply needs no range check.
  const int size = m_bytes ? 256 : 65536;
  FixedToFloatPlane planes[3];
  for (int c = 0; c < 3; ++c) {
    planes[c] = fixedToFloatPlane(input, c);
    // Planes with the same integer-to-float parameters share one table, which keeps the
    // look-ups of all three in cache together.
    m_table[c] = c;
    // If planes 1 and 2 agree but plane 0 differs, m_table becomes {0, 1, 1} and m_values[2] stays
    // empty.
    for (int e = 0; e < c; ++e) {
      const FixedToFloatPlane& a = planes[e];
      const FixedToFloatPlane& b = planes[c];
      if (a.scale == b.scale && a.offset == b.offset && a.low == b.low && a.high == b.high &&
          a.sdiScaled == b.sdiScaled) {
        m_table[c] = m_table[e];
        break;
      }
    }
    if (m_table[c] != c) continue;
    const FixedToFloatPlane& p = planes[c];
    std::vector<float>& values = m_values[c];
    values.resize(static_cast<std::size_t>(size));
    // A block is 256 codes: one block for bytes, 256 for words. Block 3 fills entries 768 to 1023,
    // so blocks do not overlap.
    parallelRows(size / 256, [&](std::int64_t block) {
      for (int code = static_cast<int>(block) * 256; code < static_cast<int>(block + 1) * 256; ++code) {
        values[static_cast<std::size_t>(code)] = sourceTransfer.toLinearValue(fixedToFloatValue(code, p));
      }
    });
  }
  m_size = size;
}

void CodeTable::apply(Frame& linear, const Frame& input) const {
  linear.m_frameIndex = input.m_frameIndex;
  linear.m_holdsFrame = 1;
  if (!valid() || !linear.m_holdsFloat || input.m_holdsFloat || (input.m_depth == 8) != m_bytes) return;
  for (int c = 0; c < 3; ++c) {
    if (linear.m_planeSamples[c] != input.m_planeSamples[c] || linear.m_planeWidth[c] != input.m_planeWidth[c]) return;
  }
  // Rows of every plane as one list, so that 4:2:0 and 4:2:2 planes split too.
  const std::int64_t rows[3] = {input.m_planeHeight[0], input.m_planeHeight[1], input.m_planeHeight[2]};
  parallelRows(rows[0] + rows[1] + rows[2], [&](std::int64_t r) {
    // Turns the list row into a plane and a row within it. With 1080, 540 and 540 rows, r = 1700
    // becomes 620, then 80, in plane 2.
    int c = 0;
    while (c < 2 && r >= rows[c]) r -= rows[c++];
    const std::int64_t width = input.m_planeWidth[c];
    const float* table = values(c);
    float* dst = linear.m_floatPlane[c] + r * width;
    if (m_bytes) {
      const std::uint8_t* src = input.m_dataPlane[c] + r * width;
      for (std::int64_t x = 0; x < width; ++x) dst[x] = table[src[x]];
    } else {
      const std::uint16_t* src = input.m_ui16Plane[c] + r * width;
      for (std::int64_t x = 0; x < width; ++x) dst[x] = table[src[x]];
    }
  });
}

}  // namespace korvane
