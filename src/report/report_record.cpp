/*
 * Builds the plain record of a finished run and judges the declared metadata from such a record.
 * reportRecordOf copies the figures out of a QcReport; the declared metadata, coloured pixel
 * count, sections, shards and gaps stay at their defaults. declaredVerdicts works from the record
 * alone, so it needs the rows, summary and colouredPixels already in place.
 */
#include "report/report_record.h"

#include <cstring>

namespace korvane {

std::vector<KeyValue> reportSettings(const SequenceSettings& settings) {
  std::vector<KeyValue> keys;
  for (KeyValue& k : keyValues(settings)) {
    if (k.key != "SourceFile" && k.key != "OutputFile" && k.key != "StartFrame" && k.key != "NumberOfFrames") {
      keys.push_back(std::move(k));
    }
  }
  return keys;
}

ReportRecord reportRecordOf(const QcReport& report, const std::string& source, std::int32_t firstFrame,
                            std::vector<KeyValue> settings) {
  ReportRecord r;
  r.source = source;
  r.firstFrame = firstFrame;
  r.settings = std::move(settings);
  r.frames = report.frames();
  r.summary = report.summary();
  const std::vector<std::uint64_t> counts = report.histogram();
  for (std::size_t bin = 0; bin < counts.size(); ++bin) {
    // The index is stored with its count, so dropping zeros loses nothing: counts 0, 5, 0, 2
    // become (1, 5), (3, 2).
    if (counts[bin] != 0) r.histogram.emplace_back(static_cast<std::int32_t>(bin), counts[bin]);
  }
  const std::vector<std::uint64_t> cells = report.chromaticity();
  for (std::size_t cell = 0; cell < cells.size(); ++cell) {
    if (cells[cell] != 0) r.chromaticity.emplace_back(static_cast<std::int32_t>(cell), cells[cell]);
  }
  return r;
}

bool hasMasteringColumn(const ReportRecord& report) { return report.declared && report.declared->m_hasMastering; }

std::vector<QcVerdict> declaredVerdicts(const ReportRecord& report) {
  if (!report.declared) return {};
  if (!hasMasteringColumn(report)) return judgeDeclaration(*report.declared, report.summary, nullptr);
  // 64 bits wide, as pixel counts summed over a long run can pass the 32-bit range.
  std::int64_t outside = 0;
  for (const QcFrame& f : report.frames) outside += f.m_outsideMastering;
  Vec2 triangle[3];
  masteringTriangle(*report.declared, triangle);
  const QcGamutCount gamut(triangle, outside, report.colouredPixels);
  return judgeDeclaration(*report.declared, report.summary, &gamut);
}

}  // namespace korvane
