#pragma once
// The spectral locus in CIE 1976 u'v', 380 to 700 nm in steps of 5 nm, for the report's
// diagram: the CIE 1931 2-degree colour-matching functions (the table the charts draw
// from, at 1 nm) reduced to the points a page-sized plot needs, each point
// x = xbar / s, y = ybar / s, s = xbar + ybar + zbar, u' = 4x / d, v' = 9y / d,
// d = 12y - 2x + 3, rounded to four decimals. The report layer keeps its own copy so
// that it needs no chart code; the purple line joins the last point to the first.

#include <cstddef>

namespace korvane {

struct LocusPoint {
  int nm;
  float u;
  float v;
};

extern const LocusPoint kSpectralLocusUv[];
extern const std::size_t kSpectralLocusUvCount;

}  // namespace korvane
