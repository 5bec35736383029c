/*
 * Carries one report from the option text to the file on disk: fromOptions checks the options and
 * opens the output, start attaches the collecting objects to the driver, and finish turns what
 * they gathered into text and commits it. The calls must come in that order, since finish reads
 * the report and the driver pointer that start stores. The driver is not owned and must live until
 * finish returns, while this object must outlast the driver's measuring.
 */
#include "report_output.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fatal_error.h"
#include "report/report_record.h"

namespace korvane {

namespace {

[[noreturn]] void refuse(const std::string& message) {
  std::fprintf(stderr, "korvane-convert: %s\n", message.c_str());
  std::fflush(stderr);
  throw FatalError(1);
}

float levelOption(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const float level = std::strtof(text.c_str(), &end);
  // The empty test is needed because strtof turns "" into 0 with end on the terminator, which
  // would pass as a level. "inf" and "nan" parse without an error, hence the isfinite test.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(level) || level < 0.0f) {
    refuse("--level needs a light level in cd/m2, a number of 0 or more, not \"" + text + "\"");
  }
  return level;
}

}  // namespace

std::unique_ptr<ReportOutput> ReportOutput::fromOptions(const std::map<std::string, std::string>& given) {
  const auto report = given.find("--report");
  const auto level = given.find("--level");
  if (report == given.end()) {
    if (level != given.end()) refuse("--level belongs to --report, which is not given");
    return nullptr;
  }
  const std::string& path = report->second;
  const ReportFormat format = reportFormatOf(path);
  if (format == ReportFormat::None) {
    refuse("--report needs a file name ending in .json, .csv or .html, not \"" + path + "\"");
  }
  // The default is repeated in the help text of --level in main.cpp, so both have to change
  // together.
  const float nits = level != given.end() ? levelOption(level->second) : 1000.0f;
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<ReportOutput> out(new ReportOutput(format, nits));
  if (!out->m_file.open(path)) refuse("cannot write " + path + ": " + std::strerror(errno));
  return out;
}

void ReportOutput::start(HDRConvert& driver, const SequenceSettings& settings) {
  const int width = settings.m_sourceFormat.m_width[0];
  const int height = settings.m_sourceFormat.m_height[0];
  m_report = std::make_unique<QcReport>(width, height, m_level, settings.m_numberOfFrames,
                                        settings.m_inputFile.m_startFrame);
  m_settings = reportSettings(settings);
  if (!driver.measureInto(m_report.get())) {
    refuse("--report needs a source whose three components have the full picture size (4:4:4)");
  }
  m_driver = &driver;
  const Hdr10Metadata* declared = driver.declaredMetadata();
  if (declared != nullptr) {
    m_masteringGamut = masteringGamutCount(*declared);
    m_report->countGamut(m_masteringGamut.get());
  }
}

bool ReportOutput::finish(const SequenceSettings& settings, int requested) {
  // The report is closed at the gap before the record is built from it, so the record carries the
  // missing frame.
  if (settings.m_numberOfFrames < requested) {
    m_report->endAtMissingFrame(settings.m_numberOfFrames);
    std::fprintf(stderr, "korvane-convert: the report %s ends before picture %d, which could not be read\n",
                 m_file.path().c_str(), m_report->missingFrame());
    std::fflush(stderr);
  }
  ReportRecord record =
      reportRecordOf(*m_report, settings.m_inputFile.m_name, settings.m_inputFile.m_startFrame, m_settings);
  const Hdr10Metadata* declared = m_driver != nullptr ? m_driver->declaredMetadata() : nullptr;
  if (declared != nullptr) {
    record.declared = *declared;
    if (m_masteringGamut != nullptr) record.colouredPixels = m_masteringGamut->coloured();
    // The report's rows and coloured pixels give the verdicts judged here, which a merge
    // of shard reports judges again.
    const std::vector<QcVerdict> verdicts = declaredVerdicts(record);
    // A failed verdict is only remembered for metadataFails; the report is still written and the
    // return value does not change.
    m_metadataFails = anyVerdictFails(verdicts);
    for (const QcVerdict& v : verdicts) std::printf("Verdict %s\n", verdictText(v).c_str());
    std::fflush(stdout);
  }
  // The whole text is formatted in memory first, and this commit comes last, after the verdicts
  // have been printed.
  if (!m_file.commit(formatReport(record, m_format, m_file.path()))) {
    std::fprintf(stderr, "korvane-convert: cannot write %s\n", m_file.path().c_str());
    std::fflush(stderr);
    return false;
  }
  return true;
}

}  // namespace korvane
