#pragma once
// The quality-control report of korvane-convert (--report FILE, --level NITS): the
// driver measures every converted picture from its linear source and XYZ rows, and the
// report is written when the run ends, atomically (a run killed before leaves no
// report). A picture that cannot be read ends the report with the pictures before it;
// the summary names it and a line on stderr says so. Frames are numbered by their file
// number (StartFrame on), and the report carries what a merge of the reports of
// neighbouring ranges needs (report/report_record.h).

#include <map>
#include <memory>
#include <string>

#include "analysis/qc_declared.h"
#include "analysis/qc_report.h"
#include "convert/hdr_convert.h"
#include "core/settings.h"
#include "report/atomic_file.h"
#include "report/report_writer.h"

namespace korvane {

class ReportOutput {
 public:
  // Null when --report is not given. Refuses (message on stderr, FatalError 1) a name
  // that does not end in .json, .csv or .html, a --level that is not a number of 0 or more,
  // --level without --report, and a folder where the report cannot be written; the
  // temporary file is created here, before anything is converted.
  static std::unique_ptr<ReportOutput> fromOptions(const std::map<std::string, std::string>& given);

  // After the driver's init: takes the picture size, the frame count to expect and the
  // keys of the run, and has every later convertFrame measure its picture into the
  // report. Refuses (FatalError 1) a source whose linear picture has no three full-size
  // planes.
  void start(HDRConvert& driver, const SequenceSettings& settings);
  // Writes the report, for input that can declare HDR10 metadata with its declared
  // section, whose verdicts are also printed on stdout;
  // `requested` is the frame count before the run. False (with a message) when the file
  // could not be written.
  bool finish(const SequenceSettings& settings, int requested);
  // After finish: whether a verdict on the declared metadata failed.
  bool metadataFails() const { return m_metadataFails; }

 private:
  ReportOutput(ReportFormat format, float level) : m_format(format), m_level(level) {}

  ReportFormat m_format;
  float m_level;
  AtomicFile m_file;
  std::unique_ptr<QcReport> m_report;
  std::vector<KeyValue> m_settings;
  const HDRConvert* m_driver = nullptr;
  std::unique_ptr<QcGamutCount> m_masteringGamut;  // only when a mastering display is declared
  bool m_metadataFails = false;
};

}  // namespace korvane
