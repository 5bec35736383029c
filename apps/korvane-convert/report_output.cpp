#include "report_output.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/fatal_error.h"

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
  const QcReportFormat format = qcReportFormatOf(path);
  if (format == QcReportFormat::None) {
    refuse("--report needs a file name ending in .json or .csv, not \"" + path + "\"");
  }
  const float nits = level != given.end() ? levelOption(level->second) : 1000.0f;
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) refuse("cannot write " + path);
  return std::unique_ptr<ReportOutput>(new ReportOutput(path, format, nits, file));
}

ReportOutput::ReportOutput(std::string path, QcReportFormat format, float level, std::FILE* file)
    : m_path(std::move(path)), m_format(format), m_level(level), m_file(file) {}

ReportOutput::~ReportOutput() {
  if (m_file != nullptr) std::fclose(m_file);
}

void ReportOutput::start(HDRConvert& driver, const SequenceSettings& settings) {
  const int width = settings.m_sourceFormat.m_width[0];
  const int height = settings.m_sourceFormat.m_height[0];
  m_report = std::make_unique<QcReport>(width, height, m_level, settings.m_numberOfFrames);
  if (!driver.measureInto(m_report.get())) {
    refuse("--report needs a source whose three components have the full picture size (4:4:4)");
  }
  m_driver = &driver;
  const Hdr10Metadata* declared = driver.declaredMetadata();
  if (declared != nullptr && declared->m_hasMastering) {
    const double* p = declared->m_masteringPrimaries;
    const Vec2 triangle[3] = {{static_cast<float>(p[0]), static_cast<float>(p[1])},
                              {static_cast<float>(p[2]), static_cast<float>(p[3])},
                              {static_cast<float>(p[4]), static_cast<float>(p[5])}};
    m_masteringGamut = std::make_unique<QcGamutCount>(triangle);
    m_report->countGamut(m_masteringGamut.get());
  }
}

bool ReportOutput::finish(const SequenceSettings& settings, int requested) {
  if (settings.m_numberOfFrames < requested) {
    m_report->endAtMissingFrame(settings.m_numberOfFrames);
    std::fprintf(stderr, "korvane-convert: the report %s ends before picture %d, which could not be read\n",
                 m_path.c_str(), settings.m_numberOfFrames);
    std::fflush(stderr);
  }
  const Hdr10Metadata none;
  const Hdr10Metadata* found = m_driver != nullptr ? m_driver->declaredMetadata() : nullptr;
  const Hdr10Metadata& declared = found != nullptr ? *found : none;
  const QcSummary summary = m_report->summary();
  const std::vector<QcVerdict> verdicts = judgeDeclaration(declared, summary, m_masteringGamut.get());
  m_metadataFails = anyVerdictFails(verdicts);
  const std::string source = settings.m_inputFile.m_name;
  const std::string text =
      m_format == QcReportFormat::Json
          ? withDeclaredJson(formatQcReportJson(*m_report, source), declared, verdicts, summary.m_lightLevel9999)
          : withDeclaredCsv(formatQcReportCsv(*m_report, source), declared, verdicts, summary.m_lightLevel9999);
  const bool written = std::fwrite(text.data(), 1, text.size(), m_file) == text.size() && std::fflush(m_file) == 0;
  for (const QcVerdict& v : verdicts) {
    std::printf("Verdict %s: %s (measured %.6g, declared %.6g)\n", v.check, outcomeName(v.outcome), v.measured,
                v.declared);
  }
  std::fflush(stdout);
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  if (!written || !closed) {
    std::fprintf(stderr, "korvane-convert: cannot write %s\n", m_path.c_str());
    std::fflush(stderr);
    return false;
  }
  return true;
}

}  // namespace korvane
