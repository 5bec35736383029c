#include "charts/chart_drawing.h"

#include "charts/chromaticity_diagrams.h"
#include "charts/histogram_charts.h"

namespace korvane {

Rgb chromaticityColour(double x, double y) {
  const double z = 1.0 - x - y;
  return {static_cast<float>(2.0 * (3.2404542 * x - 1.5371385 * y - 0.4985314 * z)),
          static_cast<float>(2.0 * (-0.969266 * x + 1.8760108 * y + 0.041556 * z)),
          static_cast<float>(2.0 * (0.0556434 * x - 0.2040259 * y + 1.0572252 * z))};
}

void drawChartMode(DrawingBackend& gl, ChartData& data) {
  if (data.m_analysisRunning && !data.m_analysisDone) return;
  switch (data.m_chartMode) {
    case 0:
      drawCie1931(gl, data);
      break;
    case 1:
      drawHistograms(gl, data);
      break;
    case 2:
      drawCie1976(gl, data);
      break;
    case 3:
      drawCie1976In3D(gl, data);
      break;
    default:
      break;
  }
}

}  // namespace korvane
