#pragma once
// The quality-control report as a file for scripts and spreadsheets.
//   JSON: {"source": NAME, "first_frame": N, "settings": {KEY: VALUE, ...},
//          "frames": [{"frame": N, "max_y": ..., ...}, ...], "summary": {...},
//          further sections, "histogram": [[BIN, PIXELS], ...]}
//         and, from a merge, "shards": [NAME, ...] before the closing brace.
//   CSV:  a header of the frame keys, one row per frame, then "# key,value" lines: the
//         source, first_frame, one "# key KEY,VALUE" per setting, the summary, further
//         sections, "# histogram,BIN:PIXELS BIN:PIXELS ...", from a merge one
//         "# shard,NAME" per shard, and "# end" as the last line.
// Frame keys: frame, max_y, min_y, avg_y, max_rgb, fall, outside_bt709, outside_p3,
// above_level, invalid, and outside_mastering (pixels) where a mastering display is
// declared. The declared metadata, with its verdicts judged from the summary and the
// rows (qc_declared.h), comes first of the further sections as "declared". Summary keys: max_cll, max_cll_frame, max_fall, max_fall_frame,
// light_level_99_99, frames_above_level, level, frames_reported, frames_requested,
// missing_frame, and from a merge with frames missing "gaps" ([[FIRST, LAST], ...];
// in CSV FIRST-LAST FIRST-LAST ...). Numbers are written in their shortest form that
// reads back to the same value, so a report read and written again is the same text;
// what has no value (a NaN or infinite figure, no missing frame, no frame for MaxCLL)
// is null in JSON and an empty field in CSV. The histogram holds the non-empty bins of
// kQcLevelBins (bin k: light levels in (k - 1, k]); after it "chromaticity", the
// non-empty cells of the u'v' density (kQcChromaCells) in the same form, when any pixel
// had a chromaticity. HTML: the page of html_report.h. A further section is written in
// the form it holds for the format (report_record.h); one without is left out.

#include <cstddef>
#include <string>

#include "report/report_record.h"

namespace korvane {

enum class ReportFormat { None, Json, Csv, Html };

// The frame keys in the order they are written; the last only where a mastering
// display is declared (hasMasteringColumn).
inline constexpr const char* kReportFrameKeys[] = {"frame",         "max_y",      "min_y",      "avg_y",
                                                   "max_rgb",       "fall",       "outside_bt709", "outside_p3",
                                                   "above_level",   "invalid",    "outside_mastering"};
inline constexpr std::size_t kReportFrameKeyCount = sizeof kReportFrameKeys / sizeof kReportFrameKeys[0];
// The frame keys a report's rows hold.
std::size_t frameKeyCount(const ReportRecord& report);

// From the file name's extension, ".json", ".csv" or ".html" in either case; None for any other.
ReportFormat reportFormatOf(const std::string& path);

std::string formatReportJson(const ReportRecord& report);
std::string formatReportCsv(const ReportRecord& report);
// The text in `format`; empty for None. An HTML page is the one for `path` (htmlPageFor).
std::string formatReport(const ReportRecord& report, ReportFormat format, const std::string& path = {});

}  // namespace korvane
