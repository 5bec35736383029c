#pragma once
// The chromaticity diagrams of chart modes 0, 2 and 3: axes, grid, labels, the spectral
// locus, one point per pixel of the region of interest (or per set cell of the analysis
// map once an analysis is done), the mask pass of the mode, and the BT.709, DCI-P3 and
// BT.2020 triangles each drawn only when its flag is set.
//   mode 0 (x, y) at (x + 0.45, y - 0.05), side histogram at (-0.5, -0.05)
//   mode 2 (u', v') at (u' + 0.55, v' - 0.05), side histogram at (-0.5, -0.05)
//   mode 3 (u', v', Y) at (u', log10(Y + 1) / 5, v' - 0.5), the floor is y = 0
// Points are white where m_markOutside709 / m_markOutsideP3 is set and the point lies
// outside that triangle of its own diagram; in mode 3 also where m_rangeOverlay is set
// and Y lies within [m_rangeMin, m_rangeMax]. Points are built row-parallel, in row order.
// The region of interest must lie within the frame (the owner keeps it there).

#include "analysis/chart_data.h"
#include "analysis/gamut_masks.h"
#include "charts/drawing_backend.h"

namespace korvane {

inline constexpr Vec2 kBt2020Xy[3] = {{0.708f, 0.292f}, {0.17f, 0.797f}, {0.131f, 0.046f}};
inline constexpr Vec2 kBt2020Upvp[3] = {{0.557f, 0.517f}, {0.056f, 0.587f}, {0.159f, 0.126f}};

void drawCie1931(DrawingBackend& gl, ChartData& data);
void drawCie1976(DrawingBackend& gl, ChartData& data);
void drawCie1976In3D(DrawingBackend& gl, ChartData& data);

}  // namespace korvane
