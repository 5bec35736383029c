/*
 * Dispatches on the chart mode, after a gate that sends nothing to the backend while an analysis
 * is still accumulating, so half-summed counts do not reach the screen.
 */
#include "charts/chart_drawing.h"

#include "charts/chromaticity_diagrams.h"
#include "charts/histogram_charts.h"

namespace korvane {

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
