#pragma once
// The quality-control report as one self-contained HTML5 page for the person who signs
// a sequence off: inline CSS and SVG, no fonts, scripts or pictures from elsewhere, and
// complete with scripts off (a few lines of inline script only add hover read-outs of
// the plots). Top to bottom: the source and the run (size, frames, rate, primaries,
// transfer function, range, reader, Korvane version, date); the summary (MaxCLL and
// MaxFALL with frame and timecode, the 99.99 % level, frames above the level, invalid
// pixels, frames missing; the verdicts of a "declared" section in colour when there is
// one); the light level and the gamut shares over time (html_plots.h); the light-level
// histogram and the u'v' density of the whole range; the violation segments
// (violation_segments.h); and the per-frame table, collapsed, as aligned text (a few
// dozen bytes a frame, so 200,000 frames stay well under 10 MB). The header names
// where each value came from: the picture size from the file, primaries, transfer
// function, range and rate from the run's keys (the readers take them from there).

#include <string>

#include "report/report_record.h"

namespace korvane {

struct HtmlPage {
  std::string date;      // shown as written
  std::string jsonLink;  // the JSON report beside the page, as a relative link; empty: none
  double gamutShare = 0.01;  // a frame with more outside a gamut is in a segment
};

std::string formatReportHtml(const ReportRecord& report, const HtmlPage& page);

// The page for a report written to `path` now: the date and time in UTC, and a link to
// the JSON report of the same name (.json for .html) when that file exists.
HtmlPage htmlPageFor(const std::string& path);

}  // namespace korvane
