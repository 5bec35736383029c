#pragma once
// The histogram charts.
//  - drawLuminanceHistogram: the side histogram of the 2D diagrams, lower left corner at
//    (x0, y0): luminance upwards, linear from 0 to the axis top h over `height`; for each
//    whole cd/m2 level from the region's minimum up to and including the level the
//    maximum is counted at (trunc(max + 0.5)) a line whose length is
//    log10(count + 1) / 10 (one decade per 0.1 of width). h is the smallest of 100..1000
//    in steps of 100 and 1000..10000 in steps of 1000 not below the maximum (10000 above
//    9000). Extremes come from m_maxLuminance / m_minLuminance once an analysis is done,
//    else from a scan of the region (Y of the XYZ planes; an empty region leaves 0 and
//    10000). Levels outside 0..9999 have no count and draw nothing, so the level walk ends
//    at 10000 and starts at the first level at or above 0 even when an extreme is
//    infinite.
//  - drawHistograms: chart mode 1, the range-mask pass and three bar charts of the share
//    of pixels per luminance, u' and v' class. A class total of 0 gives NaN bars, which
//    draw nothing.

#include "analysis/chart_data.h"
#include "charts/drawing_backend.h"

namespace korvane {

// Axis top of the side histogram for the highest luminance max.
float histogramAxisTop(float max);

void drawLuminanceHistogram(DrawingBackend& gl, ChartData& data, float x0, float y0, float width, float height);
void drawHistograms(DrawingBackend& gl, ChartData& data);

}  // namespace korvane
