#include "report/html_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "report/html_plots.h"
#include "report/violation_segments.h"
#include "support/report_text.h"
#include "support/temp_dir.h"

using namespace korvane;

namespace {

QcFrame frame(int n, float maxRgb, double outside709 = 0.0, double outsideP3 = 0.0, double above = 0.0) {
  QcFrame f{};
  f.m_frameNumber = n;
  f.m_maxRgb = maxRgb;
  f.m_fall = maxRgb / 4;
  f.m_outsideBt709 = outside709;
  f.m_outsideP3 = outsideP3;
  f.m_aboveLevel = above;
  return f;
}

ReportRecord record(std::vector<QcFrame> frames, int requested) {
  ReportRecord r;
  r.source = "seq_%05d.exr";
  r.firstFrame = frames.empty() ? 0 : frames.front().m_frameNumber;
  r.settings = {{"SourceRate", "25"}, {"SourceWidth", "1920"}, {"SourceHeight", "1080"}};
  r.frames = std::move(frames);
  std::vector<std::uint64_t> dense(kQcLevelBins, 0);
  dense[100] = 5;
  r.histogram = {{100, 5}};
  r.summary = summarizeQc(r.frames, dense, 1000.0f, requested, -1);
  return r;
}

// The text between `open` and the next `close` after `from`.
std::string between(const std::string& text, const std::string& open, const std::string& close,
                    std::size_t from = 0) {
  const std::size_t a = text.find(open, from);
  if (a == std::string::npos) return {};
  const std::size_t b = text.find(close, a + open.size());
  return text.substr(a + open.size(), b - a - open.size());
}

}  // namespace

TEST(HtmlReport, Timecodes) {
  struct Case {
    std::int64_t frame;
    double rate;
    const char* text;
  } const cases[] = {
      {0, 25, "00:00:00:00"},      {24, 25, "00:00:00:24"},       {25, 25, "00:00:01:00"},
      {90000, 25, "01:00:00:00"},  {47, 23.976, "00:00:01:23"},   {3599 * 50 + 49, 50, "00:59:59:49"},
      {7, 0, "00:00:07:00"},
  };
  for (const Case& k : cases) EXPECT_EQ(timecode(k.frame, k.rate), k.text) << k.frame << " at " << k.rate;
}

// Runs of frames that break a limit, by kind; a frame that does not follow its
// predecessor (one no report holds lies between) ends a run.
TEST(HtmlReport, ViolationSegments) {
  std::vector<QcFrame> frames;
  for (int n = 0; n < 12; ++n) {
    const bool bright = (n >= 2 && n <= 4) || n == 9;
    const float peak = n == 3 ? 4000.0f : 1500.0f;
    frames.push_back(frame(n, bright ? peak : 100.0f, n >= 6 ? 0.5 : 0.005, n == 11 ? 0.02 : 0.0, bright ? 0.1 : 0.0));
  }
  frames.erase(frames.begin() + 8);  // frame 8 missing: the BT.709 run is split around it
  const std::vector<ViolationSegment> s = violationSegments(frames, 0.01);
  struct Want {
    ViolationKind kind;
    int first, last;
    double peak;
  } const want[] = {
      {ViolationKind::AboveLevel, 2, 4, 4000.0},  {ViolationKind::AboveLevel, 9, 9, 1500.0},
      {ViolationKind::OutsideBt709, 6, 7, 0.5},    {ViolationKind::OutsideBt709, 9, 11, 0.5},
      {ViolationKind::OutsideP3, 11, 11, 0.02},
  };
  ASSERT_EQ(s.size(), sizeof want / sizeof want[0]);
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(s[i].kind, want[i].kind) << i;
    EXPECT_EQ(s[i].first, want[i].first) << i;
    EXPECT_EQ(s[i].last, want[i].last) << i;
    EXPECT_EQ(s[i].peak, want[i].peak) << i;
  }
}

// More frames than columns: the envelope of each column keeps a one-frame peak.
TEST(HtmlReport, EnvelopeKeepsEveryPeak) {
  std::vector<QcFrame> frames;
  for (int n = 0; n < 5000; ++n) frames.push_back(frame(n, n == 2345 ? 4000.0f : 10.0f));
  const ReportRecord r = record(frames, 5000);
  const std::string plot = lightLevelPlot(r, timeAxisOf(r, 25), {});
  const std::string d = between(plot, "class=\"series\" d=\"", "\"");
  ASSERT_FALSE(d.empty());
  double top = 1e9;
  int columns = 0;
  for (std::size_t at = 0; at < d.size(); ++at) {
    if (d[at] == 'M') {
      ++columns;
      const std::size_t space = d.find(' ', at);
      top = std::min(top, std::strtod(d.c_str() + space + 1, nullptr));
    }
  }
  EXPECT_EQ(columns, kPlotWidth);
  EXPECT_NEAR(top, lightLevelY(4000.0), 0.05);
}

// A declared section's verdicts in colour; a page with nothing but its own text and
// a link to the JSON when given.
TEST(HtmlReport, DeclaredVerdictsAndSelfContainedPage) {
  ReportRecord r = record({frame(0, 100), frame(1, 2000, 0, 0, 0.5)}, 2);
  // MaxCLL 2000 and MaxFALL 500 measured: one verdict fails, one passes, the mastering
  // display's are unknown.
  r.declared = Hdr10Metadata{};
  r.declared->m_hasLightLevel = true;
  r.declared->m_maxCLL = 1000;
  r.declared->m_maxFALL = 600;
  HtmlPage page;
  page.date = "2026-01-02 03:04:05 UTC";
  page.jsonLink = "qc.json";
  const std::string html = formatReportHtml(r, page);
  EXPECT_NE(html.find("<td class=\"verdict fail\">fail</td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"verdict pass\">pass</td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"verdict unknown\">unknown</td>"), std::string::npos);
  EXPECT_NE(html.find("declared MaxCLL 1000"), std::string::npos);
  EXPECT_NE(html.find("href=\"qc.json\""), std::string::npos);
  EXPECT_NE(html.find("2026-01-02 03:04:05 UTC"), std::string::npos);
  for (const char* outside : {"<img", "<link", " src=", "url(", "@import", "http://", "https://"}) {
    std::string rest = html;
    // The SVG namespace is a name, not something fetched.
    for (std::size_t at; (at = rest.find("xmlns=\"http://www.w3.org/2000/svg\"")) != std::string::npos;) rest.erase(at, 34);
    EXPECT_EQ(rest.find(outside), std::string::npos) << outside;
  }
  const std::string plain = formatReportHtml(r, HtmlPage{});
  EXPECT_EQ(plain.find("json-link"), std::string::npos);
}

// Where a mastering display is declared, the gamut plot draws the rows' counts outside
// it as shares of the picture's pixels, a third labelled line, and the table shows them;
// without one the plot keeps its two lines.
TEST(HtmlReport, GamutPlotShowsTheMasteringDisplay) {
  ReportRecord r = record({frame(0, 100, 0.5, 0.5), frame(1, 100, 0.5, 0.5), frame(2, 100), frame(3, 100)}, 4);
  const std::string plain = gamutPlot(r, timeAxisOf(r, 25), 0.01, 1920.0 * 1080.0);
  EXPECT_EQ(plain.find("mastering"), std::string::npos) << plain;
  r.declared = Hdr10Metadata{};
  r.declared->m_hasMastering = true;
  const double p3[8] = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
  std::copy(p3, p3 + 8, r.declared->m_masteringPrimaries);
  const std::int64_t pixels = 1920 * 1080;
  const std::int64_t outside[4] = {0, pixels / 2, pixels / 4, 0};
  for (int n = 0; n < 4; ++n) r.frames[static_cast<std::size_t>(n)].m_outsideMastering = outside[n];
  r.colouredPixels = 4 * pixels;
  const std::string plot = gamutPlot(r, timeAxisOf(r, 25), 0.01, static_cast<double>(pixels));
  // Frame f at x = 80 + (f + 0.5) * 250; a share s at y = 324 - 300 s.
  EXPECT_NE(plot.find("d=\"M205 324L455 174L705 249L955 324\" fill=\"none\" stroke=\"" + std::string(kMasteringColour)),
            std::string::npos)
      << plot;
  EXPECT_NE(plot.find("<title>share outside the mastering display</title>"), std::string::npos);
  EXPECT_NE(plot.find(">outside mastering</text>"), std::string::npos);
  const std::string page = formatReportHtml(r, HtmlPage{});
  EXPECT_NE(page.find("% above\tinvalid\t% out mastering</pre>"), std::string::npos);
  EXPECT_NE(page.find("\n1\t100\t25\t50\t50\t0\t0\t50\n"), std::string::npos);
  EXPECT_NE(page.find("<th>Pixels with a chromaticity</th><td>8294400</td>"), std::string::npos);
}

// 200,000 frames with figures of full length: the page, table included, stays under
// 10 MB, also with the column a declared mastering display adds.
TEST(HtmlReport, TwoHundredThousandFramesUnderTenMegabytes) {
  std::vector<QcFrame> frames;
  frames.reserve(200000);
  for (int n = 0; n < 200000; ++n) {
    QcFrame f = frame(n, 1234.5678f + static_cast<float>(n % 977) * 3.3333f, (n % 1013) / 1013.0, (n % 509) / 509.3,
                      (n % 7) / 7.0);
    f.m_fall = 123.456789 + n % 101;
    f.m_maxLuminance = 987.654f + static_cast<float>(n % 89);
    f.m_invalid = n % 11 == 0 ? 1234 : 0;
    frames.push_back(f);
  }
  ReportRecord r = record(std::move(frames), 200000);
  for (int c = 0; c < kQcChromaCells; ++c) r.chromaticity.emplace_back(c, 1 + static_cast<std::uint64_t>(c) * 7919);
  for (int b = 0; b < 65536; b += 3) r.histogram.emplace_back(b, 1000 + b);
  r.histogram.erase(r.histogram.begin());
  const std::string html = formatReportHtml(r, HtmlPage{});
  EXPECT_LT(html.size(), 10u * 1000 * 1000);
  EXPECT_NE(html.find("Per-frame table (200000 frames)"), std::string::npos);
  // A declared mastering display adds a column of figures to every row.
  r.declared = fixtures::p3Declaration(4000, 400);
  r.colouredPixels = std::int64_t{200000} * 1920 * 1080;
  for (std::size_t n = 0; n < r.frames.size(); ++n) r.frames[n].m_outsideMastering = 1 + static_cast<std::int64_t>(n % 997) * 1979;
  const std::string declaredHtml = formatReportHtml(r, HtmlPage{});
  EXPECT_LT(declaredHtml.size(), 10u * 1000 * 1000);
}

// The page written to a path links the JSON report of the same name once it exists.
TEST(HtmlReport, PageForAPath) {
  korvane::testing::TempDir dir;
  const HtmlPage before = htmlPageFor(dir.file("qc.html"));
  EXPECT_EQ(before.jsonLink, "");
  // "YYYY-MM-DD HH:MM:SS UTC": '0' in the shape stands for any digit.
  const std::string shape = "0000-00-00 00:00:00 UTC";
  EXPECT_TRUE(before.date.size() == shape.size() &&
              std::equal(shape.begin(), shape.end(), before.date.begin(),
                         [](char s, char c) { return s == '0' ? c >= '0' && c <= '9' : s == c; }))
      << before.date;
  std::ofstream(dir.file("qc.json")) << "{}\n";
  EXPECT_EQ(htmlPageFor(dir.file("qc.html")).jsonLink, "qc.json");
}

// A run whose first picture was all it asked for and could not be measured: a page that
// says so, with empty plots.
TEST(HtmlReport, ReportWithoutFrames) {
  ReportRecord r = record({}, 3);
  r.firstFrame = 5;
  r.summary.m_missingFrame = 5;
  const std::string html = formatReportHtml(r, HtmlPage{});
  EXPECT_NE(html.find("<td class=\"value missing\" colspan=\"3\">5 to 7</td>"), std::string::npos);
  EXPECT_NE(html.find("<p id=\"segments\">No segments.</p>"), std::string::npos);
  EXPECT_NE(html.find("Per-frame table (0 frames)"), std::string::npos);
  EXPECT_NE(html.find("</html>"), std::string::npos);
}
