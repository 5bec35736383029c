#pragma once
// The SVG plots of the HTML report, each a complete <svg> element that needs neither
// scripts nor external files. Plots over time span frames [first, last] of the report
// (its first frame to the last it asked for) and place frame f in column
// floor((f - first) * kPlotWidth / span); with more frames than columns a series is
// drawn as the min/max envelope of each column, joined to its neighbour, so that no peak
// is lost. Frames the report does not hold are shaded and leave the series open.

#include <cstdint>
#include <string>
#include <vector>

#include "report/report_record.h"

namespace korvane {

// Plot area of the plots over time, in CSS pixels within their <svg>.
inline constexpr int kPlotLeft = 80;
inline constexpr int kPlotTop = 24;
inline constexpr int kPlotWidth = 1000;
inline constexpr int kPlotHeight = 300;
// Light levels on a logarithmic axis from 10^kLogLow to 10^kLogHigh cd/m2.
inline constexpr int kLogLow = -1;
inline constexpr int kLogHigh = 4;

// Series and line colours, as written in the page.
inline constexpr const char* kMaxRgbColour = "#d62728";
inline constexpr const char* kFallColour = "#1f77b4";
inline constexpr const char* kLevelColour = "#ff7f0e";
inline constexpr const char* kDeclaredColour = "#8c564b";
inline constexpr const char* kBt709Colour = "#2ca02c";
inline constexpr const char* kP3Colour = "#9467bd";
inline constexpr const char* kMasteringColour = "#17becf";
inline constexpr const char* kGapColour = "#d0d0d0";

// A labelled horizontal line across the light-level plot.
struct LevelLine {
  double nits;
  std::string label;
  const char* colour;
};

struct TimeAxis {
  std::int32_t first;  // first frame of the plot
  std::int32_t last;   // last frame of the plot
  double rate;         // frames per second, for the timecodes
};

// The frames the report asked for, first to last.
TimeAxis timeAxisOf(const ReportRecord& report, double rate);
// The y of a light level in the plot (values at or below 10^kLogLow on the bottom line).
double lightLevelY(double nits);

std::string lightLevelPlot(const ReportRecord& report, const TimeAxis& axis, const std::vector<LevelLine>& lines);
// Shares outside BT.709 and DCI-P3 per frame, 0 to 100 %, with the share above which a
// frame counts as outside in the segments; where the rows hold the count outside the
// mastering display, its share of the `pixels` of a picture too (not when pixels <= 0).
std::string gamutPlot(const ReportRecord& report, const TimeAxis& axis, double gamutShare, double pixels);
// The light-level histogram: pixels per level on a logarithmic count axis.
std::string histogramPlot(const ReportRecord& report);
// The u'v' diagram: spectral locus, BT.709, DCI-P3 and BT.2020, and the density.
std::string chromaticityPlot(const ReportRecord& report);

}  // namespace korvane
