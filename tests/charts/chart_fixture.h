#pragma once
// A ChartData record over planes, masks and a region of interest owned by the test:
// width x height pixels, every plane zero, masks filled with a marker value the mask
// pass never writes, the region the whole frame and the chart mode 0.

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/chart_data.h"

namespace korvane::testing {

inline constexpr std::uint8_t kUntouched = 7;

struct ChartFixture {
  ChartFixture(int width, int height) : w(width), h(height), data(std::make_unique<ChartData>()) {
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (auto& p : xyz) p.assign(n, 0.0f);
    for (auto& p : yupvp) p.assign(n, 0.0f);
    for (auto& m : masks) m.assign(n, kUntouched);
    for (int i = 0; i < 3; ++i) {
      data->m_xyzPlane[i] = xyz[i].data();
      data->m_yupvpPlane[i] = yupvp[i].data();
    }
    data->m_frameWidth = width;
    data->m_frameHeight = height;
    data->m_outside709Mask = masks[0].data();
    data->m_outsideP3Mask = masks[1].data();
    data->m_rangeMask = masks[2].data();
    setRoi(0, 0, width, height);
    data->m_roiStart = roiStart;
    data->m_roiEnd = roiEnd;
  }
  ChartFixture(const ChartFixture&) = delete;
  ChartFixture& operator=(const ChartFixture&) = delete;

  std::size_t at(int column, int row) const {
    return static_cast<std::size_t>(column) + static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
  }
  void setXyz(int column, int row, float x, float y, float z) {
    const std::size_t i = at(column, row);
    xyz[0][i] = x;
    xyz[1][i] = y;
    xyz[2][i] = z;
  }
  void setYupvp(int column, int row, float luminance, float u, float v) {
    const std::size_t i = at(column, row);
    yupvp[0][i] = luminance;
    yupvp[1][i] = u;
    yupvp[2][i] = v;
  }
  // Both plane sets of a pixel from a chromaticity and a luminance (cd/m2), as the
  // conversion chain relates them.
  void setColour(int column, int row, double x, double y, float luminance) {
    const double big = luminance;
    setXyz(column, row, static_cast<float>(x / y * big), luminance, static_cast<float>((1.0 - x - y) / y * big));
    const double d = -2.0 * x + 12.0 * y + 3.0;
    setYupvp(column, row, luminance, static_cast<float>(4.0 * x / d), static_cast<float>(9.0 * y / d));
  }
  void setRoi(int x0, int y0, int x1, int y1) {
    roiStart[0] = x0;
    roiStart[1] = y0;
    roiEnd[0] = x1;
    roiEnd[1] = y1;
  }

  int w;
  int h;
  std::vector<float> xyz[3];
  std::vector<float> yupvp[3];
  std::vector<std::uint8_t> masks[3];  // outside BT.709, outside DCI-P3, in range
  std::int32_t roiStart[2] = {};
  std::int32_t roiEnd[2] = {};
  std::unique_ptr<ChartData> data;
};

}  // namespace korvane::testing
