#pragma once
// The quality-control report as a file for scripts and spreadsheets.
//   JSON: {"source": NAME, "frames": [{"frame": 0, "max_y": ..., ...}, ...], "summary": {...}}
//   CSV:  a header of the frame keys, one row per frame, then the source and the summary
//         as "# key,value" lines.
// Frame keys: frame, max_y, min_y, avg_y, max_rgb, fall, outside_bt709, outside_p3,
// above_level, invalid. Summary keys: max_cll, max_cll_frame, max_fall, max_fall_frame,
// light_level_99_99, frames_above_level, level, frames_reported, frames_requested,
// missing_frame. Numbers are written in their shortest form that reads back to the
// same value; what has no value (a NaN or infinite figure, no missing frame, no frame
// for MaxCLL) is null in JSON and an empty field in CSV.

#include <cstdio>
#include <string>

#include "analysis/qc_report.h"

namespace korvane {

enum class QcReportFormat { None, Json, Csv };

// From the file name's extension, ".json" or ".csv" in either case; None for any other.
QcReportFormat qcReportFormatOf(const std::string& path);

std::string formatQcReportJson(const QcReport& report, const std::string& source);
std::string formatQcReportCsv(const QcReport& report, const std::string& source);

// Writes the report in `format` to an open file; false when the text could not be written.
bool writeQcReport(std::FILE* file, QcReportFormat format, const QcReport& report, const std::string& source);

}  // namespace korvane
