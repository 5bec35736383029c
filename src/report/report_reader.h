#pragma once
// Reads a report as report_writer.h writes it, JSON or CSV by the file name, back into
// its record, so that writing the record again gives the same text. A file that is not
// such a report whole (cut short, damaged, rows not numbered from first_frame on, a
// count that disagrees with the rows) is refused with a message saying what is wrong.
// Sections this reader does not know are kept as written.

#include <cstddef>
#include <string>
#include <vector>

#include "report/report_record.h"

namespace korvane {

// False with `error` set (without the file name) when the file cannot be read or is not
// a whole report.
bool readReport(const std::string& path, ReportRecord& report, std::string& error);

// Reads the reports of `paths` into `reports` (same order), several at a time on the
// threads of the stages. The index of the first that could not be read, with `error`
// set, or paths.size() when all were read.
std::size_t readReports(const std::vector<std::string>& paths, std::vector<ReportRecord>& reports, std::string& error);

// The same on a text already read; `csv` chooses the form.
bool parseReport(const std::string& text, bool csv, ReportRecord& report, std::string& error);

}  // namespace korvane
