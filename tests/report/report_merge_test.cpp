#include "report/report_merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "report/report_writer.h"
#include "support/report_text.h"

using namespace korvane;

namespace {

// A P3 mastering display of 1000 cd/m2 and MaxCLL 150, MaxFALL 140.
Hdr10Metadata p3Declaration() { return fixtures::p3Declaration(150, 140); }

// The report of frames [first, first + count) of one sequence, of which the first
// `held` were read; frame n has one pixel at level n + 1 and its maximum there. With a
// declaration, each frame has 10^6 pixels with a chromaticity, of which frames from 210
// on have 500 outside the mastering display.
ShardReport shard(const std::string& name, int first, int count, int held = -1,
                  const std::optional<Hdr10Metadata>& declared = std::nullopt) {
  if (held < 0) held = count;
  ShardReport s;
  s.name = name;
  ReportRecord& r = s.record;
  r.source = "seq_%05d.exr";
  r.firstFrame = first;
  r.settings = {{"SourceRate", "25"}, {"SourcePrimaries", "1"}};
  std::vector<std::uint64_t> dense(kQcLevelBins, 0);
  for (int n = first; n < first + held; ++n) {
    QcFrame f{};
    f.m_frameNumber = n;
    f.m_maxRgb = static_cast<float>(n + 1);
    f.m_fall = 0.5 * n;
    f.m_aboveLevel = n % 3 == 0 ? 0.25 : 0.0;
    f.m_outsideMastering = declared && n >= 210 ? 500 : 0;
    r.frames.push_back(f);
    dense[static_cast<std::size_t>(n + 1)] += 1;
    dense[0] += 99;
  }
  r.summary = summarizeQc(r.frames, dense, 1000.0f, count, held < count ? first + held : -1);
  r.declared = declared;
  if (declared) r.colouredPixels = 1000000LL * held;
  for (std::size_t bin = 0; bin < dense.size(); ++bin) {
    if (dense[bin] != 0) r.histogram.emplace_back(static_cast<std::int32_t>(bin), dense[bin]);
  }
  // u'v' cells: every frame's own, and one all frames share, so that counts add.
  std::vector<std::uint64_t> cells(kQcChromaCells, 0);
  for (int n = first; n < first + held; ++n) {
    cells[static_cast<std::size_t>(n % kQcChromaCells)] += 2;
    cells[7] += 5;
  }
  for (std::size_t cell = 0; cell < cells.size(); ++cell) {
    if (cells[cell] != 0) r.chromaticity.emplace_back(static_cast<std::int32_t>(cell), cells[cell]);
  }
  return s;
}

}  // namespace

// Shards in any order merge into the record of one run over the whole range: the same
// text but for the shards named.
// With a declaration, the verdicts are judged again over the whole range: shard a passes
// MaxCLL and the share outside the mastering display, b fails MaxCLL, c fails the share
// (5 * 10^-4), the whole run fails MaxCLL and passes the share (exactly 10^-4).
TEST(ReportMerge, ShardsMakeTheWholeRun) {
  for (const std::optional<Hdr10Metadata>& declared : {std::optional<Hdr10Metadata>(), std::optional(p3Declaration())}) {
    SCOPED_TRACE(declared ? "declared" : "nothing declared");
    const ShardReport whole = shard("whole", 10, 250, -1, declared);
    ReportRecord merged;
    std::string error;
    ASSERT_TRUE(mergeReports({shard("c", 210, 50, -1, declared), shard("a", 10, 100, -1, declared),
                              shard("b", 110, 100, -1, declared)},
                             false, merged, error))
        << error;
    EXPECT_EQ(merged.shards, (std::vector<std::string>{"a", "b", "c"}));
    merged.shards.clear();
    EXPECT_EQ(formatReportJson(merged), formatReportJson(whole.record));
    EXPECT_EQ(formatReportCsv(merged), formatReportCsv(whole.record));
    if (!declared) continue;
    const auto verdicts = [](const ReportRecord& r) {
      std::string out;
      for (const QcVerdict& v : declaredVerdicts(r)) out += std::string(v.check) + " " + outcomeName(v.outcome) + "; ";
      return out;
    };
    EXPECT_EQ(verdicts(shard("a", 10, 100, -1, declared).record),
              "max_cll pass; max_fall pass; peak_vs_mastering pass; outside_mastering pass; max_fall_above_max_cll pass; ");
    EXPECT_EQ(verdicts(shard("c", 210, 50, -1, declared).record),
              "max_cll fail; max_fall pass; peak_vs_mastering pass; outside_mastering fail; max_fall_above_max_cll pass; ");
    EXPECT_EQ(verdicts(merged),
              "max_cll fail; max_fall pass; peak_vs_mastering pass; outside_mastering pass; max_fall_above_max_cll pass; ");
  }
}

TEST(ReportMerge, Refusals) {
  ShardReport otherRate = shard("b", 100, 100);
  otherRate.record.settings[0].value = "50";
  ShardReport otherLevel = shard("b", 100, 100);
  otherLevel.record.summary.m_level = 500.0f;
  ShardReport otherSource = shard("b", 100, 100);
  otherSource.record.source = "other_%05d.exr";
  ShardReport otherSection = shard("b", 100, 100);
  otherSection.record.sections.push_back({"reader_notes", "{}", ""});
  Hdr10Metadata otherPrimaries = p3Declaration();
  otherPrimaries.m_masteringPrimaries[0] = 0.708;
  Hdr10Metadata otherLightLevel = p3Declaration();
  otherLightLevel.m_maxFALL = 90;
  Hdr10Metadata otherChanges = p3Declaration();
  otherChanges.m_changes = "Picture 120 declares MaxCLL 200, MaxFALL 100 cd/m2\n";
  struct Case {
    const char* what;
    std::vector<ShardReport> shards;
    std::string message;
  } cases[] = {
      {"keys", {shard("a", 0, 100), otherRate}, "a and b differ in SourceRate (25, 50)"},
      {"level", {shard("a", 0, 100), otherLevel}, "a and b differ in the level"},
      {"source", {shard("a", 0, 100), otherSource}, "a and b differ in the source (seq_%05d.exr, other_%05d.exr)"},
      {"section", {shard("a", 0, 100), otherSection}, "a and b differ in their further sections"},
      {"declared and not", {shard("a", 0, 100, -1, p3Declaration()), shard("b", 100, 100)},
       "a and b differ in the declared metadata (one declares none)"},
      {"mastering display", {shard("a", 0, 100, -1, p3Declaration()), shard("b", 100, 100, -1, otherPrimaries)},
       "a and b differ in the declared mastering display (0.68 0.32"},
      {"light levels", {shard("a", 0, 100, -1, p3Declaration()), shard("b", 100, 100, -1, otherLightLevel)},
       "a and b differ in the declared MaxCLL and MaxFALL (150 140, 150 90)"},
      {"pictures' own", {shard("a", 0, 100, -1, p3Declaration()), shard("b", 100, 100, -1, otherChanges)},
       "a and b differ in the pictures' own declarations of HDR10 metadata"},
      {"overlap", {shard("a", 0, 100), shard("b", 90, 100)},
       "a (frames 0 to 99) and b (frames 90 to 189) overlap in frames 90 to 99"},
      {"gap", {shard("a", 0, 100), shard("b", 150, 100)}, "no shard holds frames 100 to 149"},
      {"picture not read", {shard("a", 0, 100, 60), shard("b", 100, 100)}, "no shard holds frames 60 to 99"},
      {"none", {}, "no shard reports"},
  };
  for (Case& c : cases) {
    ReportRecord merged;
    std::string error;
    EXPECT_FALSE(mergeReports(c.shards, false, merged, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// Allowed gaps are merged over and listed; the first missing frame is named.
TEST(ReportMerge, AllowedGapsAreListed) {
  ReportRecord merged;
  std::string error;
  // The unread 60 to 99 of a and the unheld 100 to 149 join into one gap. Requested spans 0 to
  // 269, which is 270 frames; reported is 60 + 100 + 10 = 170, and the two gaps make up the other
  // 100.
  ASSERT_TRUE(mergeReports({shard("a", 0, 100, 60), shard("b", 150, 100), shard("c", 260, 10)}, true, merged, error))
      << error;
  ASSERT_EQ(merged.gaps.size(), 2u);
  EXPECT_EQ(merged.gaps[0].first, 60);
  EXPECT_EQ(merged.gaps[0].last, 149);
  EXPECT_EQ(merged.gaps[1].first, 250);
  EXPECT_EQ(merged.gaps[1].last, 259);
  EXPECT_EQ(merged.summary.m_missingFrame, 60);
  EXPECT_EQ(merged.summary.m_framesRequested, 270);
  EXPECT_EQ(merged.summary.m_framesReported, 170);
  EXPECT_NE(formatReportJson(merged).find("\"gaps\": [[60, 149], [250, 259]]}"), std::string::npos);
}
