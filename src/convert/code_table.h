#pragma once
// Integer input through per-code tables. Integer-to-float conversion followed by the
// source transfer function is a pure function of the code within each plane, so one
// table entry per code, computed with the stages' own per-sample functions, replaces
// both stages with a look-up and gives the same floats.

#include <cstdint>
#include <vector>

#include "convert/transfer_function.h"
#include "core/frame.h"

namespace korvane {

class CodeTable {
 public:
  // Entries for every code the storage of `input` can hold (256 for bytes, 65536 for
  // words) of planes 0 to 2: sourceTransfer.toLinearValue(fixedToFloatValue(code)) with
  // the integer-to-float parameters of `input`'s planes.
  void build(const Frame& input, const TransferFunction& sourceTransfer);
  void reset();
  bool valid() const { return m_size > 0; }

  // linear <- input through the tables, as the integer-to-float converter and the source
  // transfer function would write it (frame index and held flag included); row-parallel.
  // Nothing is written unless both frames have the input's plane sizes.
  void apply(Frame& linear, const Frame& input) const;

  float value(int plane, int code) const { return values(plane)[code]; }
  const float* values(int plane) const { return m_values[m_table[plane]].data(); }
  int size() const { return m_size; }

 private:
  std::vector<float> m_values[3];
  int m_table[3] = {0, 1, 2};  // the entry of m_values that serves each plane
  int m_size = 0;
  bool m_bytes = false;
};

}  // namespace korvane
