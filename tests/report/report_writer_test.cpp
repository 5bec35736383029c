/*
 * Checks the JSON and CSV forms of a report record, both as written and as read back. Apart from
 * the test of file names and one record without frames, the tests start from the two-frame record
 * of sample(), to which declareMastering() adds a declared display where it is needed. The writer
 * tests compare with literal text, while the reader tests feed the writer's own output to
 * parseReport(), whole, cut short, spliced or with one byte changed. A deliberate change of format
 * therefore needs new literals here, and also new search strings where the reader tests edit the
 * text. Nothing is shared between tests but these builders.
 */
#include "report/report_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "report/report_reader.h"
#include "support/report_text.h"

using namespace korvane;

namespace {

// Serves as frame 7's average luminance. JSON has no NaN, so the writer has to put null there, and
// an empty field in CSV.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One share goes into both the BT.709 and the P3 field. Fields without a parameter, such as the
// invalid count and the count outside the mastering display, stay 0 through the value
// initialisation.
QcFrame frame(int n, float maxY, float minY, float avgY, float maxRgb, double fall, double outside, double above) {
  QcFrame f{};
  f.m_frameNumber = n;
  f.m_maxLuminance = maxY;
  f.m_minLuminance = minY;
  f.m_avgLuminance = avgY;
  f.m_maxRgb = maxRgb;
  f.m_fall = fall;
  f.m_outsideBt709 = outside;
  f.m_outsideP3 = outside;
  f.m_aboveLevel = above;
  return f;
}

// Two frames of a run from frame 7 that set out to convert three.
ReportRecord sample(const std::string& source) {
  ReportRecord r;
  r.source = source;
  r.firstFrame = 7;
  r.settings = {{"SourceRate", "25"}, {"SourceColorPrimaries", "1"}};
  r.frames = {frame(7, 1116.2f, 0.5f, kNaN, 4000, 2000.25, 0.5, 0.5), frame(8, 2, 2, 2, 2, 2, 0, 0)};
  r.histogram = {{1, 1}, {2, 2}, {4000, 1}};
  // summarizeQc() takes one count per level bin, while the record keeps only pairs of bin and
  // count, so the pairs are spread out first. The three pairs hold 1 + 2 + 1 = 4 pixels, the
  // brightest in bin 4000, which is why the 99.99 % light level comes out as 4000.
  std::vector<std::uint64_t> dense(kQcLevelBins, 0);
  for (const auto& [bin, n] : r.histogram) dense[static_cast<std::size_t>(bin)] = n;
  // Three frames requested and frame 9 missing agree with the two rows held, 7 and 8. The level of
  // 1000 is exceeded by frame 7 alone, hence one frame above the level.
  r.summary = summarizeQc(r.frames, dense, 1000.0f, 3, 9);
  return r;
}

// A declaration of a P3 mastering display and light levels, a note of a picture's own,
// and the rows' counts outside the display.
void declareMastering(ReportRecord& r) {
  Hdr10Metadata d = fixtures::p3Declaration(4000, 400);
  // The quotes, the comma and the line break make this note a test of escaping in both forms:
  // written raw, they would end a string, a field or a line too early.
  d.m_changes = "Picture 8 declares \"MaxCLL\" 1000, MaxFALL 400 cd/m2\n";
  r.declared = d;
  // Only the first row gets a count, so the share outside the display is 3 / 20 = 0.15 unless a
  // test sets the second row too.
  r.frames[0].m_outsideMastering = 3;
  r.colouredPixels = 20;
}

}  // namespace

TEST(ReportWriter, FormatFromTheName) {
  // Case is ignored and only the last extension counts: the dot in "dir.x" does not matter,
  // "qc.json.bak" is no report, and "qcjson" has no dot to start an extension.
  struct Case {
    const char* name;
    ReportFormat format;
  } const cases[] = {
      {"qc.json", ReportFormat::Json}, {"dir.x/QC.JSON", ReportFormat::Json},
      {"qc.csv", ReportFormat::Csv},   {"qc.Csv", ReportFormat::Csv},
      {"qc.txt", ReportFormat::None},  {"qc.json.bak", ReportFormat::None},
      {"qcjson", ReportFormat::None},  {"", ReportFormat::None},
      {"qc.html", ReportFormat::Html}, {"QC.HTML", ReportFormat::Html},
  };
  for (const Case& k : cases) EXPECT_EQ(reportFormatOf(k.name), k.format) << k.name;
}

TEST(ReportWriter, JsonAndCsvTexts) {
  // Settings are held as strings but appear as bare numbers, and the float 1116.2f appears as
  // 1116.2, without the further digits a conversion to double would bring out. Shards, gaps,
  // chromaticity and declaration are unset in this record and leave no key behind.
  EXPECT_EQ(formatReportJson(sample("in \"a\"_%05d.exr")),
            "{\"source\": \"in \\\"a\\\"_%05d.exr\",\n"
            " \"first_frame\": 7,\n"
            " \"settings\": {\"SourceRate\": 25, \"SourceColorPrimaries\": 1},\n"
            " \"frames\": [\n"
            "  {\"frame\": 7, \"max_y\": 1116.2, \"min_y\": 0.5, \"avg_y\": null, \"max_rgb\": 4000, \"fall\": 2000.25, "
            "\"outside_bt709\": 0.5, \"outside_p3\": 0.5, \"above_level\": 0.5, \"invalid\": 0},\n"
            "  {\"frame\": 8, \"max_y\": 2, \"min_y\": 2, \"avg_y\": 2, \"max_rgb\": 2, \"fall\": 2, "
            "\"outside_bt709\": 0, \"outside_p3\": 0, \"above_level\": 0, \"invalid\": 0}\n"
            " ],\n"
            " \"summary\": {\"max_cll\": 4000, \"max_cll_frame\": 7, \"max_fall\": 2000.25, \"max_fall_frame\": 7, "
            "\"light_level_99_99\": 4000, \"frames_above_level\": 1, \"level\": 1000, \"frames_reported\": 2, "
            "\"frames_requested\": 3, \"missing_frame\": 9},\n"
            " \"histogram\": [[1, 1], [2, 2], [4000, 1]]}\n");

  // The comma in the source forces quotes around that field. Everything but the rows and their
  // header stands in lines starting with "# ", and "# end" closes the text, so that a reader can
  // tell a whole report from a cut one.
  EXPECT_EQ(formatReportCsv(sample("a,b.exr")),
            "frame,max_y,min_y,avg_y,max_rgb,fall,outside_bt709,outside_p3,above_level,invalid\n"
            "7,1116.2,0.5,,4000,2000.25,0.5,0.5,0.5,0\n"
            "8,2,2,2,2,2,0,0,0,0\n"
            "# source,\"a,b.exr\"\n"
            "# first_frame,7\n"
            "# key SourceRate,25\n"
            "# key SourceColorPrimaries,1\n"
            "# max_cll,4000\n"
            "# max_cll_frame,7\n"
            "# max_fall,2000.25\n"
            "# max_fall_frame,7\n"
            "# light_level_99_99,4000\n"
            "# frames_above_level,1\n"
            "# level,1000\n"
            "# frames_reported,2\n"
            "# frames_requested,3\n"
            "# missing_frame,9\n"
            "# histogram,1:1 2:2 4000:1\n"
            "# end\n");

  // With no frames there is no maximum, and null says so where 0 would read as a measured black.
  // The -1 passed as the missing frame also becomes null.
  ReportRecord empty;
  empty.source = "x";
  empty.summary = summarizeQc({}, std::vector<std::uint64_t>(kQcLevelBins, 0), 1000.0f, 1, -1);
  const std::string json = formatReportJson(empty);
  EXPECT_NE(json.find("\"frames\": [],"), std::string::npos) << json;
  EXPECT_NE(json.find("\"max_cll\": null, \"max_cll_frame\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"missing_frame\": null"), std::string::npos) << json;
}

// What the writer wrote reads back to a record that writes the same text, in both
// forms, with a merge's gaps and shards and a further section.
TEST(ReportReader, ReadsBackWhatWasWritten) {
  ReportRecord r = sample("take \"1\", a\\b_%05d.exr");
  r.shards = {"s/a.json", "s/b,c.json"};
  r.gaps = {{9, 9}, {20, 24}};
  // The first and the last valid cell are included, so an index check that is off by one at either
  // end would refuse this record.
  r.chromaticity = {{0, 3}, {4242, 1}, {kQcChromaCells - 1, 12}};
  // Both variants are copied from r after its shards, gaps and chromaticity are set, so all three
  // cases carry them.
  ReportRecord lightLevelOnly = r;
  lightLevelOnly.declared = Hdr10Metadata{};
  lightLevelOnly.declared->m_hasLightLevel = true;
  lightLevelOnly.declared->m_maxCLL = 1000;
  lightLevelOnly.declared->m_source = "picture 0";
  ReportRecord mastering = r;
  declareMastering(mastering);
  const struct {
    const char* what;
    const ReportRecord* record;
  } cases[] = {{"nothing declared", &r}, {"light levels declared", &lightLevelOnly}, {"mastering display", &mastering}};
  for (const auto& c : cases) {
    for (const bool csv : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (csv ? " as CSV" : " as JSON"));
      ReportRecord withSection = *c.record;
      // A further section holds a name and JSON text, or CSV lines. Only the part for the form
      // under test is filled.
      withSection.sections.push_back(
          {csv ? "" : "reader_notes", csv ? "" : "{\"max_cll\": 1000, \"kind\": [true, false, null, \"x\"]}",
           csv ? "# reader_note,1000\n" : ""});
      const std::string text = csv ? formatReportCsv(withSection) : formatReportJson(withSection);
      ReportRecord back;
      std::string error;
      ASSERT_TRUE(parseReport(text, csv, back, error)) << error << "\n" << text;
      // Texts are compared instead of fields: frame 7's NaN average would not equal itself.
      EXPECT_EQ(csv ? formatReportCsv(back) : formatReportJson(back), text);
      // Only a mastering display adds the rows' column.
      EXPECT_EQ(text.find(csv ? "invalid,outside_mastering\n" : "\"outside_mastering\": 3}") != std::string::npos,
                c.record == &mastering)
          << text;
      EXPECT_EQ(back.declared.has_value(), c.record != &r);
    }
  }
}

// The rows' counts outside the mastering display are written as they are, and the
// verdict on them is judged from their sum over the pixels with a chromaticity.
TEST(ReportWriter, MasteringDisplayColumnAndVerdict) {
  ReportRecord r = sample("a_%05d.exr");
  declareMastering(r);
  // The rows now sum to 3 + 1 = 4, and 4 / 20 = 0.2 is far above the limit of 1e-04, so the
  // verdict is fail.
  r.frames[1].m_outsideMastering = 1;
  const std::string csv = formatReportCsv(r);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // the text begins with this header and these two rows.
  EXPECT_EQ(csv.rfind("frame,max_y,min_y,avg_y,max_rgb,fall,outside_bt709,outside_p3,above_level,invalid,"
                      "outside_mastering\n7,1116.2,0.5,,4000,2000.25,0.5,0.5,0.5,0,3\n8,2,2,2,2,2,0,0,0,0,1\n",
                      0),
            0u)
      << csv;
  // The measured 4000 equals the declared 4000 and passes: the declared value is itself still
  // allowed.
  EXPECT_NE(csv.find("# declared_coloured_pixels,20\n# verdict,max_cll,pass,4000,4000\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("# verdict,outside_mastering,fail,0.2,1e-04\n"), std::string::npos) << csv;
  const std::string json = formatReportJson(r);
  EXPECT_NE(json.find("\"invalid\": 0, \"outside_mastering\": 3},"), std::string::npos) << json;
  EXPECT_NE(json.find("\"coloured_pixels\": 20,\n  \"verdicts\""), std::string::npos) << json;
  EXPECT_NE(json.find("{\"check\": \"outside_mastering\", \"verdict\": \"fail\", \"measured\": 0.2"),
            std::string::npos)
      << json;
}

// Rows and declaration that do not go together are refused: a mastering display
// without the rows' counts, counts without one, and a damaged declaration.
TEST(ReportReader, RefusesRowsThatDoNotFitTheDeclaration) {
  ReportRecord mastering = sample("a_%05d.exr");
  declareMastering(mastering);
  ReportRecord plain = sample("a_%05d.exr");
  for (const bool csv : {false, true}) {
    const std::string withColumn = csv ? formatReportCsv(mastering) : formatReportJson(mastering);
    std::string declarationOnly = csv ? formatReportCsv(plain) : formatReportJson(plain);
    // The declared section of the first, put into the second.
    const std::string open = csv ? "# declared_source" : " \"declared\"";
    const std::string close = csv ? "# histogram" : " \"histogram\"";
    // The section runs from its first marker up to the histogram that follows it, line break
    // included, so it can be inserted or erased at that point and leave the surrounding text well
    // formed. Both markers must keep this order in the writer's output.
    const std::size_t from = withColumn.find(open);
    const std::string section = withColumn.substr(from, withColumn.find(close) - from);
    declarationOnly.insert(declarationOnly.find(close), section);
    ReportRecord columnOnlyRecord = mastering;
    std::string columnOnly = csv ? formatReportCsv(columnOnlyRecord) : formatReportJson(columnOnlyRecord);
    const std::size_t at = columnOnly.find(open);
    columnOnly.erase(at, columnOnly.find(close) - at);
    std::string damaged = withColumn;
    // The primaries are separated by a space in CSV and by a comma and a space in JSON. Only the
    // second number is spoiled, leaving the rest of the section as written.
    const std::string primaries = csv ? "0.68 0.32" : "0.68, 0.32";
    damaged.replace(damaged.find(primaries), primaries.size(), csv ? "0.68 x" : "0.68, x");
    const struct {
      const char* what;
      const std::string& text;
      const char* message;
    } cases[] = {
        {"mastering display without counts", declarationOnly, "but the rows hold no outside_mastering"},
        {"counts without a mastering display", columnOnly, "but no mastering display is declared"},
        {"damaged primaries", damaged, "declared"},
    };
    for (const auto& c : cases) {
      ReportRecord back;
      std::string error;
      EXPECT_FALSE(parseReport(c.text, csv, back, error)) << c.what << (csv ? " CSV\n" : " JSON\n") << c.text;
      EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
  }
}

// A report cut anywhere, or with rows that are not the frames it names, is refused.
TEST(ReportReader, RefusesWhatIsNotAWholeReport) {
  for (const bool csv : {false, true}) {
    const ReportRecord r = sample("a_%05d.exr");
    const std::string text = csv ? formatReportCsv(r) : formatReportJson(r);
    // The cuts run from the empty text to the one that lacks just its final line break, and even
    // that one must be refused.
    for (std::size_t cut = 0; cut < text.size(); ++cut) {
      ReportRecord back;
      std::string error;
      EXPECT_FALSE(parseReport(text.substr(0, cut), csv, back, error)) << csv << " cut at " << cut;
    }
    std::string renumbered = text;
    // The line break in front of the 8 ties the CSV search to the start of a row. The lengths
    // replaced are 3 characters for CSV and 10 for JSON, equal to those put in.
    renumbered.replace(renumbered.find(csv ? "\n8," : "\"frame\": 8"), csv ? 3 : 10, csv ? "\n9," : "\"frame\": 9");
    ReportRecord back;
    std::string error;
    EXPECT_FALSE(parseReport(renumbered, csv, back, error));
    // Rows are counted from 0 in the message: row 1 is the second, and with first frame 7 it has
    // to be frame 7 + 1 = 8.
    EXPECT_NE(error.find("row 1 is frame 9, not 8"), std::string::npos) << error;
  }
}

// Any byte of a report changed into one of the bytes that steer the reader leaves it
// answering, whole report or refusal, within the text; also in a declared section.
TEST(ReportReader, ChangedBytesAreReadOrRefused) {
  ReportRecord plain = sample("a_%05d.exr");
  plain.shards = {"s.json"};
  ReportRecord declared = plain;
  declareMastering(declared);
  for (const ReportRecord* r : {&plain, &declared}) {
    for (const bool csv : {false, true}) {
      const std::string text = csv ? formatReportCsv(*r) : formatReportJson(*r);
      std::size_t read = 0;
      for (std::size_t at = 0; at < text.size(); ++at) {
        // Each byte is tried with all of these characters, and each try parses the whole text, so
        // the time grows with the square of the report's length. The sample should stay small.
        for (const char c : std::string("\"\\{}[],:#\n-9eu")) {
          std::string changed = text;
          changed[at] = c;
          ReportRecord back;
          std::string error;
          // The bool adds 1 for a report that was read. A refusal is just as acceptable, so single
          // outcomes are not checked.
          read += parseReport(changed, csv, back, error);
        }
      }
      EXPECT_GT(read, 0u);  // some changes keep a whole report (a digit for a digit)
    }
  }
}
