#include "charts/histogram_charts.h"

#include <cmath>
#include <cstdint>

#include "analysis/gamut_masks.h"
#include "charts/chart_drawing.h"

namespace korvane {

namespace {

using chart_text::format;
using chart_text::text2D;

void line(DrawingBackend& gl, double x0, double y0, double x1, double y1) {
  vertex(gl, x0, y0);
  vertex(gl, x1, y1);
}

// The first level of the walk min, min + 1, ... whose truncation is at or above 0, that
// is the first above -1. Below 2^24 in magnitude every step of the walk is exact, so the
// level reached by stepping is min + n exactly; beyond that (and for -infinity) the walk
// would no longer advance, and it starts at 0. A NaN minimum walks no level at all.
float firstCountedLevel(float min) {
  if (std::isnan(min) || min > -1.0f) return min;
  if (std::isinf(min)) return 0.0f;
  const double steps = std::floor(-1.0 - static_cast<double>(min)) + 1.0;
  const float level = static_cast<float>(static_cast<double>(min) + steps);
  return (level > -1.0f && level <= 0.0f) ? level : 0.0f;
}

// Percent labels 10 to 100 at (x, E - 0.3), drawn with the series' three characters.
void percentLabels(DrawingBackend& gl, double x) {
  tenthSteps(10, [&](float e) { text2D(gl, format("%d", static_cast<int>(e * 100.0f)), 3, x, e - 0.3, 20); });
}

// Yellow bars of width 5 at x = left + 0.05 + 0.1 i, heights bins[i] / total.
void bars(DrawingBackend& gl, const std::int32_t* bins, int drawn, int counted, double left) {
  float total = 0.0f;
  for (int i = 0; i < counted; ++i) total += static_cast<float>(bins[i]);
  gl.color3f(1.0f, 1.0f, 0.0f);
  gl.lineWidth(5.0f);
  gl.begin(Primitive::Lines);
  for (int i = 0; i < drawn; ++i) {
    const double x = left + 0.05 + 0.1 * i;
    line(gl, x, -0.3, x, -0.3 + static_cast<float>(bins[i]) / total);
  }
  gl.end();
}

// Axes of a percent chart with the origin at (left, -0.3) and the class axis `span` long.
void percentAxes(DrawingBackend& gl, double left, double span) {
  gl.color3f(1.0f, 1.0f, 1.0f);
  gl.lineWidth(1.0f);
  gl.begin(Primitive::Lines);
  line(gl, left, 0.7, left, -0.3);
  line(gl, left + span, -0.3, left, -0.3);
  gl.end();
}

// Grey grid: ten horizontal lines up to 100 % and `columns` vertical class lines.
void percentGrid(DrawingBackend& gl, double left, double span, int columns) {
  gl.color3f(0.5f, 0.5f, 0.5f);
  gl.begin(Primitive::Lines);
  tenthSteps(10, [&](float e) { line(gl, left, e - 0.3, left + span, e - 0.3); });
  tenthSteps(columns, [&](float f) { line(gl, f + left, -0.3, f + left, 0.7); });
  gl.end();
}

// A chromaticity chart (u' or v'): axes, names, class labels, grid and bars.
void chromaticityChart(DrawingBackend& gl, const std::int32_t* bins, int classes, double left, const char* name) {
  const double span = 0.1 * classes;
  percentAxes(gl, left, span);
  text2D(gl, "Percent(%)", left - 0.07, 0.8, 25);
  text2D(gl, name, left + span / 2.0, -0.5, 25);
  text2D(gl, "0", left - 0.07, -0.37, 20);
  tenthSteps(classes, [&](float h) { text2D(gl, format("%f", static_cast<double>(h)), 3, h + left, -0.37, 20); });
  percentLabels(gl, left - 0.07);
  percentGrid(gl, left, span, classes);
  bars(gl, bins, classes, 7, left);
}

}  // namespace

float histogramAxisTop(float max) {
  static constexpr float kTops[] = {100.0f,  200.0f,  300.0f,  400.0f,  500.0f,  600.0f,  700.0f,
                                    800.0f,  900.0f,  1000.0f, 2000.0f, 3000.0f, 4000.0f, 5000.0f,
                                    6000.0f, 7000.0f, 8000.0f, 9000.0f, 10000.0f};
  for (float top : kTops) {
    if (top >= max) return top;
  }
  return 10000.0f;
}

void drawLuminanceHistogram(DrawingBackend& gl, ChartData& data, float x0, float y0, float width, float height) {
  float max = 0.0f;
  float min = 10000.0f;
  if (data.m_analysisDone) {
    max = data.m_maxLuminance;
    min = data.m_minLuminance;
  } else {
    // Row-parallel extremes; max and min do not depend on the order the rows are taken in.
    const Region r = regionOf(data);
    const float* luminance = data.m_xyzPlane[1];
    const std::int64_t frameWidth = data.m_frameWidth;
    float hi = max;
    float lo = min;
#pragma omp parallel for schedule(dynamic, 16) reduction(max : hi) reduction(min : lo)
    for (std::int64_t row = 0; row < r.rows; ++row) {
      const float* y = luminance + (r.y0 + row) * frameWidth + r.x0;
      for (std::int64_t c = 0; c < r.columns; ++c) {
        if (y[c] > hi) hi = y[c];
        if (y[c] < lo) lo = y[c];
      }
    }
    max = hi;
    min = lo;
  }
  const float h = histogramAxisTop(max);

  gl.color3f(0.9f, 0.8f, 0.1f);
  gl.lineWidth(0.1f);
  gl.begin(Primitive::Lines);
  // The walk reaches the level the maximum is counted at (its luminance rounded half up,
  // as the level counts round), so the brightest pixels, and a region of one luminance,
  // have their line.
  const float end = std::floor(max + 0.5f) + 1.0f;
  for (float l = firstCountedLevel(min); l < end && l < static_cast<float>(kLevelCount); l += 1.0f) {
    const std::int32_t count = data.m_nitCount[static_cast<int>(l)];
    const double y = y0 + l / h;
    line(gl, x0 + 0.001, y, x0 + std::log10(static_cast<double>(count) + 1.0) / 10.0, y);
  }
  gl.end();

  gl.color3f(0.5f, 0.5f, 0.5f);
  gl.lineWidth(1.0f);
  gl.begin(Primitive::Lines);
  for (float t = 0.0f; t < height + 0.1; t += 0.1f) line(gl, x0, y0 + t, x0 + width, y0 + t);
  for (float v = 0.0f; v < width + 0.1; v += 0.1f) line(gl, x0 + v, y0, x0 + v, y0 + height);
  gl.end();

  text2D(gl, "Count", x0 + width + 0.05, y0, 20);
  text2D(gl, "Y(Nits)", x0, y0 + height + 0.05, 20);
  text2D(gl, "0", x0 - 0.07, y0 - 0.07, 20);
  for (float d = 0.1f; d < height + 0.1; d += 0.1f) {
    text2D(gl, format("%5d", static_cast<int>(h / 10.0f * d * 10.0f)), 5, x0 - 0.09, y0 + d, 20);
  }
  for (float d = 0.1f; d < width + 0.1; d += 0.1f) {
    const int decade = static_cast<int>(d * 10.0f);
    text2D(gl, decade == 1 ? format("10") : format("10^%d", decade), 4, x0 + d, y0 - 0.07, 20);
  }
}

void drawHistograms(DrawingBackend& gl, ChartData& data) {
  updateRangeMask(data, 1);

  // Luminance: twelve classes of 0.1 each from -1.2; the class limits label the right
  // edge of each class.
  percentAxes(gl, -1.2, 1.2);
  text2D(gl, "Percent(%)", -1.27, 0.8, 25);
  text2D(gl, "Y(Nits)", -0.6, -0.5, 25);
  text2D(gl, "0", -1.27, -0.37, 20);
  static constexpr int kLimits[kClassCount] = {10, 50, 100, 200, 400, 600, 800, 1000, 2000, 3000, 4000, 10000};
  // The four- and five-digit limits are wider than a class: from 2000 on every other one
  // drops a line, so that neighbours keep apart.
  for (int i = 0; i < kClassCount; ++i) {
    const double y = (i == 8 || i == 10) ? -0.44 : -0.37;
    text2D(gl, format("%d", kLimits[i]), 5, -1.1 + 0.1 * i, y, 20);
  }
  percentLabels(gl, -1.27);
  percentGrid(gl, -1.2, 1.2, 12);
  bars(gl, data.m_lumaBins, kClassCount, kClassCount, -1.2);

  chromaticityChart(gl, data.m_uBins, 7, 0.3, "u'");
  // The v' class 0.6 to 0.7 counts in the total but has no bar: real colours stay below.
  chromaticityChart(gl, data.m_vBins, 6, 1.25, "v'");
}

}  // namespace korvane
