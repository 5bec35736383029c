#pragma once
// What the chart view draws for the current ChartData, and the pieces the charts share.
// All positions are model-space coordinates of the chart view's scene; nothing here
// changes the matrices. The drawing also runs the mask pass of its mode (gamut_masks.h),
// so the preview overlays follow every redraw.

#include <cstdint>
#include <cstdio>
#include <string>

#include "analysis/chart_data.h"
#include "charts/drawing_backend.h"

namespace korvane {

struct Rgb {
  float r;
  float g;
  float b;
};

// The point colour of a chromaticity: 2 x the linear sRGB of (x, y, 1 - x - y), in double
// precision and rounded to single per channel. Not clamped: the OpenGL layer clamps.
inline Rgb chromaticityColour(double x, double y) {
  const double z = 1.0 - x - y;
  return {static_cast<float>(2.0 * (3.2404542 * x - 1.5371385 * y - 0.4985314 * z)),
          static_cast<float>(2.0 * (-0.969266 * x + 1.8760108 * y + 0.041556 * z)),
          static_cast<float>(2.0 * (0.0556434 * x - 0.2040259 * y + 1.0572252 * z))};
}

// The region of interest as first column and row and its size; empty (0 x 0) when its
// start is not before its end, or when the owner has not pointed ChartData at it.
struct Region {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t columns = 0;
  std::int64_t rows = 0;
};

inline Region regionOf(const ChartData& data) {
  Region r;
  if (data.m_roiStart == nullptr || data.m_roiEnd == nullptr) return r;
  r.x0 = data.m_roiStart[0];
  r.y0 = data.m_roiStart[1];
  if (data.m_roiEnd[0] <= r.x0 || data.m_roiEnd[1] <= r.y0) return r;
  r.columns = data.m_roiEnd[0] - r.x0;
  r.rows = data.m_roiEnd[1] - r.y0;
  return r;
}

// drawChart of the chart view: nothing while an analysis runs and is not done; else by
// m_chartMode 0 drawCie1931, 1 drawHistograms, 2 drawCie1976, 3 drawCie1976In3D, and
// nothing for any other mode.
void drawChartMode(DrawingBackend& gl, ChartData& data);

namespace chart_text {

// A label in a zero-filled buffer, so it can be drawn with the fixed character count of
// its series: the bytes past the text are zeros and draw nothing.
struct Label {
  char m_text[32] = {};
};

template <class... Args>
Label format(const char* pattern, Args... args) {
  Label label;
  std::snprintf(label.m_text, sizeof label.m_text, pattern, args...);
  return label;
}

// White text, the colour of every chart label.
inline void text2D(DrawingBackend& gl, const Label& label, int length, double x, double y, int size,
                   int weight = kFontNormal) {
  gl.drawText2D(label.m_text, length, static_cast<float>(x), static_cast<float>(y), 1.0f, 1.0f, 1.0f, size, weight);
}
inline void text3D(DrawingBackend& gl, const Label& label, int length, double x, double y, double z, int size,
                   int weight = kFontNormal) {
  gl.drawText3D(label.m_text, length, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), 1.0f, 1.0f,
                1.0f, size, weight);
}
inline void text2D(DrawingBackend& gl, const char* text, double x, double y, int size, int weight = kFontNormal) {
  text2D(gl, format("%s", text), static_cast<int>(std::char_traits<char>::length(text)), x, y, size, weight);
}
inline void text3D(DrawingBackend& gl, const char* text, double x, double y, double z, int size,
                   int weight = kFontNormal) {
  text3D(gl, format("%s", text), static_cast<int>(std::char_traits<char>::length(text)), x, y, z, size, weight);
}

}  // namespace chart_text

// Shorthands for vertices given in double: the value is rounded to single precision
// once, at the call, as the OpenGL float entry points do.
inline void vertex(DrawingBackend& gl, double x, double y) {
  gl.vertex2f(static_cast<float>(x), static_cast<float>(y));
}
inline void vertex(DrawingBackend& gl, double x, double y, double z) {
  gl.vertex3f(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// Calls body(value) for value = 0.1, 0.2, ... accumulated in single precision, for the
// `count` steps of a chart series (accumulated values such as 0.70000005 included).
template <class Body>
void tenthSteps(int count, Body&& body) {
  float value = 0.1f;
  for (int i = 0; i < count; ++i, value += 0.1f) body(value);
}

}  // namespace korvane
