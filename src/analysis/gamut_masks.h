#pragma once
// Per-pixel masks of the full frame: outside BT.709, outside DCI-P3, and inside the
// luminance range [m_rangeMin, m_rangeMax]. The chart mode decides the coordinate
// system of the gamut test (0: CIE 1931 xy from the XYZ planes; 2 and 3: u'v').
// The masks are recomputed by every chart redraw, so writing them does not bump
// m_generation. Row-parallel; every byte depends only on its own pixel. A mask or a
// plane the record does not have yet is left alone.

#include "analysis/chart_data.h"

namespace korvane {

struct Vec2 {
  float x;
  float y;
};

// Gamut triangles, vertices red, green, blue.
inline constexpr Vec2 kBt709Xy[3] = {{0.64f, 0.33f}, {0.30f, 0.60f}, {0.15f, 0.06f}};
inline constexpr Vec2 kP3Xy[3] = {{0.68f, 0.32f}, {0.265f, 0.69f}, {0.15f, 0.06f}};
inline constexpr Vec2 kBt709Upvp[3] = {{0.451f, 0.523f}, {0.125f, 0.563f}, {0.175f, 0.158f}};
inline constexpr Vec2 kP3Upvp[3] = {{0.496f, 0.526f}, {0.099f, 0.578f}, {0.175f, 0.158f}};

// Single precision; strictly inside with either winding, or on a vertex (two zero
// products). Points on an edge, and NaN points, are outside.
bool insideTriangle(Vec2 a, Vec2 b, Vec2 c, Vec2 p);

// The same rule in branch-free form, inline so that the pixel loops of the masks and
// of the quality-control report vectorise with it.
inline bool insideGamut(const Vec2 (&t)[3], float px, float py) {
  const Vec2 a = t[0];
  const Vec2 b = t[1];
  const Vec2 c = t[2];
  const float d1 = (c.x - px) * (b.y - py) - (b.x - px) * (c.y - py);
  const float d2 = (a.y - py) * (b.x - px) - (a.x - px) * (b.y - py);
  const float d3 = (a.x - px) * (c.y - py) - (a.y - py) * (c.x - px);
  const bool positive = (d1 > 0.0f) & (d2 > 0.0f) & (d3 > 0.0f);
  const bool negative = (d1 < 0.0f) & (d2 < 0.0f) & (d3 < 0.0f);
  const int zeros = (d1 == 0.0f) + (d2 == 0.0f) + (d3 == 0.0f);
  return positive | negative | (zeros >= 2);
}

// Mode 0 and 2: both gamut masks unless m_analysisDone; mode 3: always; mode 1: none.
// Mode 0 tests x = X / s, y = Y / s with s = (Y + X) + Z (single precision) against the
// xy triangles; modes 2 and 3 test u', v' against the u'v' triangles.
void updateGamutMasks(ChartData& data, int mode);
// Every mode 0..3 recomputes the range mask (Y of the XYZ planes in mode 0, else of
// the Y u'v' planes), except modes 0 and 2 while m_analysisDone is set. Both limits
// are included, compared as floats; NaN is never inside.
void updateRangeMask(ChartData& data, int mode);

}  // namespace korvane
