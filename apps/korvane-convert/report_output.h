#pragma once
// The quality-control report of korvane-convert (--report FILE, --level NITS): the
// driver measures every converted picture from its linear source and XYZ rows, and the
// report is written when the run ends. A picture that cannot be read ends the report with the
// pictures before it; the summary names it and a line on stderr says so.

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/qc_declared.h"
#include "analysis/qc_report.h"
#include "analysis/qc_report_writer.h"
#include "convert/hdr_convert.h"
#include "core/command_line.h"
#include "core/settings.h"

namespace korvane {

class ReportOutput {
 public:
  // Null when --report is not given. Refuses (message on stderr, FatalError 1) a name
  // that does not end in .json or .csv, a --level that is not a number of 0 or more,
  // --level without --report, and a file that cannot be created; the file is created
  // here, before anything is converted.
  static std::unique_ptr<ReportOutput> fromOptions(const std::map<std::string, std::string>& given);

  ~ReportOutput();
  ReportOutput(const ReportOutput&) = delete;
  ReportOutput& operator=(const ReportOutput&) = delete;

  // After the driver's init: takes the picture size and the frame count to expect and
  // has every later convertFrame measure its picture into the report. Refuses
  // (FatalError 1) a source whose linear picture has no three full-size planes.
  void start(HDRConvert& driver, const SequenceSettings& settings);
  // Writes the report with its declared section and prints the verdicts on stdout;
  // `requested` is the frame count before the run. False (with a message) when the file
  // could not be written.
  bool finish(const SequenceSettings& settings, int requested);
  // After finish: whether a verdict on the declared metadata failed.
  bool metadataFails() const { return m_metadataFails; }

 private:
  ReportOutput(std::string path, QcReportFormat format, float level, std::FILE* file);

  std::string m_path;
  QcReportFormat m_format;
  float m_level;
  std::FILE* m_file;
  std::unique_ptr<QcReport> m_report;
  const HDRConvert* m_driver = nullptr;
  std::unique_ptr<QcGamutCount> m_masteringGamut;  // only when a mastering display is declared
  bool m_metadataFails = false;
};

}  // namespace korvane
