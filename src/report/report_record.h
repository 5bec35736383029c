#pragma once
// A quality-control report as a record: what a run over frames [first, first +
// frames requested) measured, and what a merge needs to join reports of neighbouring
// ranges into the report of the whole, exactly as one run over the whole writes it:
// the source, the keys that change the figures, the per-frame rows, the summary and the
// light-level histogram of every valid pixel. The HDR10 metadata the source declares
// travels as a record too, so that its verdicts are judged again from the summary of a
// merge; further sections travel as the text they were written as.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/qc_declared.h"
#include "analysis/qc_report.h"
#include "core/command_line.h"
#include "core/hdr10_metadata.h"

namespace korvane {

// A section beyond those above, as written: the JSON value, or the CSV "# ..." lines
// (each with its line end). A reader fills the form it read.
struct ReportSection {
  std::string name;
  std::string json;
  std::string csv;
};

// Frames first to last, both included.
struct FrameRange {
  std::int32_t first;
  std::int32_t last;
};

struct ReportRecord {
  std::string source;  // the SourceFile pattern
  std::int32_t firstFrame = 0;
  std::vector<KeyValue> settings;  // the keys that change the figures (reportSettings)
  std::vector<QcFrame> frames;     // numbered firstFrame, firstFrame + 1, ...
  QcSummary summary{};
  // Non-empty bins of the light-level histogram: (bin, pixels), bins rising.
  std::vector<std::pair<std::int32_t, std::uint64_t>> histogram;
  // Non-empty cells of the u'v' density (kQcChromaCells), the same way.
  std::vector<std::pair<std::int32_t, std::uint64_t>> chromaticity;
  // What the source declares (none for a source type without HDR10 metadata). With a
  // mastering display, every row holds its pixels outside the display's primaries
  // (QcFrame::m_outsideMastering) and colouredPixels the run's pixels with a
  // chromaticity, the base of the share outside.
  std::optional<Hdr10Metadata> declared;
  std::int64_t colouredPixels = 0;
  std::vector<ReportSection> sections;
  // Written by a merge only: the shard reports it joined and the frames none of them held.
  std::vector<std::string> shards;
  std::vector<FrameRange> gaps;
};

// The keys of a run that change the report's figures: every key but the names of the
// source and output files and the frame range.
std::vector<KeyValue> reportSettings(const SequenceSettings& settings);

// The record of a measured run.
ReportRecord reportRecordOf(const QcReport& report, const std::string& source, std::int32_t firstFrame,
                            std::vector<KeyValue> settings);

// Whether the rows hold the count outside the mastering display.
bool hasMasteringColumn(const ReportRecord& report);

// The verdicts on report.declared (none without it), judged from the summary and the
// rows' counts outside the mastering display, as the run judged them.
std::vector<QcVerdict> declaredVerdicts(const ReportRecord& report);

}  // namespace korvane
