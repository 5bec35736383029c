/*
 * Builds shard reports of one made-up sequence and checks what mergeReports makes of them: a
 * record, or a refusal with a message. A frame's figures depend on its number alone, so one shard
 * built over a whole range is the expected result for the shards that split it. Refusals come from
 * altering one figure or moving a range; the last test lets gaps through and checks how they are
 * counted.
 */
#include "report/report_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/report_writer.h"

using namespace korvane;

namespace {

// The report of frames [first, first + count) of one sequence, of which the first
// `held` were read; frame n has one pixel at level n + 1 and its maximum there.
ShardReport shard(const std::string& name, int first, int count, int held = -1) {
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
    r.frames.push_back(f);
    dense[static_cast<std::size_t>(n + 1)] += 1;
    // A frame counts as 100 pixels, 99 of them in bin 0. Shards share that bin, so a merge has to
    // add it up: 9900 + 9900 + 4950 gives the 24750 of the 250-frame run.
    dense[0] += 99;
  }
  // A shard cut short names the first frame it lacks: 60 of 100 held from frame 0 gives 60. A full
  // one passes -1.
  r.summary = summarizeQc(r.frames, dense, 1000.0f, count, held < count ? first + held : -1);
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
TEST(ReportMerge, ShardsMakeTheWholeRun) {
  const ShardReport whole = shard("whole", 10, 250);
  ReportRecord merged;
  std::string error;
  ASSERT_TRUE(mergeReports({shard("c", 210, 50), shard("a", 10, 100), shard("b", 110, 100)}, false, merged, error))
      << error;
  EXPECT_EQ(merged.shards, (std::vector<std::string>{"a", "b", "c"}));
  // The run made in one go names no shards, so the list has to go before the texts can match.
  merged.shards.clear();
  EXPECT_EQ(formatReportJson(merged), formatReportJson(whole.record));
  EXPECT_EQ(formatReportCsv(merged), formatReportCsv(whole.record));
}

TEST(ReportMerge, Refusals) {
  // The altered shards start at 100, right after a's last frame, so neither a gap nor an overlap
  // can cause their refusal.
  ShardReport otherRate = shard("b", 100, 100);
  otherRate.record.settings[0].value = "50";
  ShardReport otherLevel = shard("b", 100, 100);
  otherLevel.record.summary.m_level = 500.0f;
  ShardReport otherSource = shard("b", 100, 100);
  otherSource.record.source = "other_%05d.exr";
  ShardReport otherSection = shard("b", 100, 100);
  otherSection.record.sections.push_back({"declared", "{}", ""});
  // In the case of the picture not read, a asked for 100 frames and held 60, so 60 to 99 is a gap
  // although the ranges asked for adjoin.
  struct Case {
    const char* what;
    std::vector<ShardReport> shards;
    std::string message;
  } cases[] = {
      {"keys", {shard("a", 0, 100), otherRate}, "a and b differ in SourceRate (25, 50)"},
      {"level", {shard("a", 0, 100), otherLevel}, "a and b differ in the level"},
      {"source", {shard("a", 0, 100), otherSource}, "a and b differ in the source (seq_%05d.exr, other_%05d.exr)"},
      {"section", {shard("a", 0, 100), otherSection}, "a and b differ in their further sections"},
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
