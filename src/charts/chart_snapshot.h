#pragma once
// What a chart shows of ChartData, as it was at the last redraw, so that a timer tick can
// tell whether anything changed without drawing: m_generation (bumped by every writer),
// and besides it every field the charts read (counts, extremes, sizes, plane and map
// addresses, mode, region, flags, range), so that a writer who forgets the bump of a
// field still gets a redraw. Plane and map contents are covered by m_generation only.

#include <cstdint>

#include "analysis/chart_data.h"

namespace korvane {

class ChartDataSnapshot {
 public:
  void take(const ChartData& data);
  bool matches(const ChartData& data) const;
  void invalidate() { m_valid = false; }

 private:
  static void readRegion(const ChartData& data, std::int32_t (&region)[4]);
  bool m_valid = false;
  ChartData m_data;
  std::int32_t m_region[4] = {};
};

}  // namespace korvane
