// The HDR10 verdicts of a video deliverable in the main window: the line under the
// playback row, filled by the light-level timeline's scan, against korvane-convert's
// report of the same clip.
#include "ui/light_timeline_verdicts.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "playback_fixture.h"
#include "support/temp_dir.h"
#include "support/video_fixtures.h"
#include "ui/control_ids.h"
#include "ui/light_timeline.h"
#include "ui_test_app.h"

using namespace korvane;
namespace fx = korvane::fixtures;
using korvane::testing::waitFor;

namespace {

using State = TimelineVerdicts::State;

// Every state of the line, judged ones with a failed, a passed and an unknown check.
TEST(LightTimelineVerdicts, LineNamesEachCheckWithItsOutcomeAndBothFigures) {
  // A NaN figure stands for one that is not known; the line shows it as an en dash, as in
  // "4014.72/–" for the peak check below.
  const double none = std::nan("");
  // The figures exercise the formatting: outside_mastering holds fractions that are shown as
  // percentages, so 0.0001 becomes 0.01%, and a_later_check has no label of its own, so its raw
  // name and plain numbers appear.
  const std::vector<QcVerdict> judged = {{"max_cll", QcOutcome::Fail, 4014.72f, 1000},
                                         {"outside_mastering", QcOutcome::Pass, 0.0, 0.0001},
                                         {"peak_vs_mastering", QcOutcome::Unknown, 4014.72f, none},
                                         {"a_later_check", QcOutcome::Pass, 2.5, 3.0}};
  // An empty shown list means that both the line and its tooltip have to be empty, as for
  // State::None.
  const struct {
    TimelineVerdicts verdicts;
    std::vector<const char*> shown;  // in this order
  } cases[] = {
      {{State::None, 3, 0, {}}, {}},
      {{State::Measuring, 600, 0, {}}, {"HDR10: being measured over the 600 frames"}},
      {{State::Stopped, 600, 12, {}}, {"HDR10: not judged, the scan of the sequence was stopped"}},
      {{State::EndedEarly, 600, 12, {}}, {"HDR10: not judged, the scan ended after 12 of 600 frames"}},
      {{State::Judged, 3, 3, judged},
       {"HDR10: MaxCLL <b><font color=\"#d01818\">fail</font></b> 4014.72/1000",
        "Mastering gamut <font color=\"#108a10\">pass</font> 0%/0.01%",
        "Mastering peak <font color=\"#808080\">unknown</font> 4014.72/\u2013", "a_later_check", "2.5/3"}},
  };
  for (const auto& c : cases) {
    const std::string line = verdictLineText(c.verdicts).toStdString();
    SCOPED_TRACE(line);
    EXPECT_EQ(line.empty(), c.shown.empty());
    std::size_t at = 0;
    for (const char* part : c.shown) {
      // Each search starts where the previous part was found, so parts in the wrong order fail.
      // The assertion has to stop the test here, because npos would otherwise become the next
      // starting position.
      at = line.find(part, at);
      ASSERT_NE(at, std::string::npos) << part;
    }
    const QString tip = verdictLineToolTip(c.verdicts);
    EXPECT_EQ(tip.isEmpty(), c.shown.empty());
    if (c.verdicts.state == State::Judged) {
      for (const QcVerdict& v : judged) EXPECT_TRUE(tip.contains(QString::fromStdString(verdictText(v))));
    }
  }
}

// The status is the raw result of std::system, so only a comparison with 0 is meaningful; out
// holds standard output and standard error together.
struct ConvertRun {
  int status;
  std::string out;
};

// Runs in dir, so arguments can name clips relative to it. Input comes from /dev/null so that the
// tool cannot wait for a terminal, and each run in the same directory overwrites convert.out.
ConvertRun runConvert(const std::string& dir, const std::string& arguments) {
  const std::string out = dir + "/convert.out";
  const std::string command = "cd '" + dir + "' && '" + KORVANE_CONVERT_EXE + "' " + arguments + " > '" + out +
                              "' 2>&1 < /dev/null";
  const int status = std::system(command.c_str());
  std::ifstream in(out);
  std::ostringstream text;
  text << in.rdbuf();
  return {status, text.str()};
}

// Six 64 x 48 PQ pictures whose codes climb to 940 (10000 cd/m2) with colours beyond
// DCI-P3, so that a declaration of a P3 mastering display and MaxCLL 1000 fails.
class TimelineVerdictsWindow : public korvane::testing::ViewerTest {
 protected:
  // Replaces the base SetUp without calling it, so no window exists until a test calls openWith. A
  // skip here also skips the test body.
  void SetUp() override {
    if (!fx::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
    fx::writeWords(m_dir.file("in.yuv"), fx::rawPictures(64, 48, 1, 1, kFrames, 64, 940));
    // The single quote opened before log-level stays open at the end of this string and is closed
    // by the first character of colours. Whatever is put between the two joins the x265
    // parameters, and its parentheses stay hidden from the shell.
    const std::string make = "-f rawvideo -pix_fmt yuv420p10le -s 64x48 -i in.yuv -c:v libx265 -x265-params "
                             "'log-level=error";
    const std::string colours = "' -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc ";
    // Chromaticities count in steps of 0.00002 and luminances in 0.0001 cd/m2: G(13250,34500) is
    // 0.265, 0.690 and L(10000000,50) is 1000 down to 0.005 cd/m2. The last pair declares MaxCLL
    // 1000 and MaxFALL 400.
    ASSERT_TRUE(fx::ffmpeg(m_dir.path(), make + ":hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
                                                "WP(15635,16450)L(10000000,50):max-cll=1000,400" +
                                                colours + "declared.mp4"));
    // Same pictures and colour tags without the HDR10 declarations, so a difference between the
    // clips' verdicts comes from the metadata alone.
    ASSERT_TRUE(fx::ffmpeg(m_dir.path(), make + colours + "plain.mp4"));
  }

  std::string clip(const char* name) const { return m_dir.file(name); }
  LightTimeline* strip() const { return window->lightTimeline(); }
  QLabel* line() const { return window->findChild<QLabel*>(QStringLiteral("hdr10Verdicts")); }
  // Also true when no scan was ever started, so the tests check the verdict state after it.
  bool scanDone() {
    return waitFor([&] { return !strip()->scanRunning(); }, 20000);
  }

  static constexpr int kFrames = 6;
  korvane::testing::TempDir m_dir;
};

TEST_F(TimelineVerdictsWindow, DeclaredClipIsJudgedAsTheReportJudgesItAndTheLineFitsEveryLayout) {
  openWith({"SourceFile=" + clip("declared.mp4")});
  ASSERT_TRUE(scanDone());
  ASSERT_EQ(strip()->verdicts().state, State::Judged);
  ASSERT_TRUE(line()->isVisible());

  // korvane-convert prints the verdicts of its report; the viewer's are the same.
  const ConvertRun report = runConvert(m_dir.path(), "declared.mp4 --report r.json");
  ASSERT_EQ(report.status, 0) << report.out;
  std::vector<std::string> printed;
  // The 8 skipped characters are "Verdict ". If the last line has no newline, end is npos: substr
  // takes the rest and the next find ends the loop.
  for (std::size_t at = report.out.find("Verdict "); at != std::string::npos; at = report.out.find("Verdict ", at)) {
    const std::size_t end = report.out.find('\n', at);
    printed.push_back(report.out.substr(at + 8, end - at - 8));
    at = end;
  }
  ASSERT_EQ(printed.size(), 5u) << report.out;
  std::vector<std::string> shown;
  for (const QcVerdict& v : strip()->verdicts().verdicts) shown.push_back(verdictText(v));
  EXPECT_EQ(shown, printed);
  EXPECT_EQ(printed[0].rfind("max_cll: fail (measured ", 0), 0u) << printed[0];
  const QcVerdict& maxCll = strip()->verdicts().verdicts[0];
  char figures[64];
  // Six significant digits, as the line itself prints them: a float 4014.72 widened to double
  // still reads 4014.72.
  std::snprintf(figures, sizeof figures, "%.6g/%.6g", maxCll.measured, maxCll.declared);
  EXPECT_TRUE(line()->text().contains(QStringLiteral("MaxCLL <b><font color=\"#d01818\">fail</font></b> ") +
                                      QString::fromLatin1(figures)))
      << line()->text().toStdString();
  for (const std::string& v : printed) EXPECT_TRUE(line()->toolTip().contains(QString::fromStdString(v))) << v;
  // KORVANE_TIMELINE_PICTURES, when set, keeps a picture of the window with its line.
  if (const char* dir = std::getenv("KORVANE_TIMELINE_PICTURES"); dir != nullptr) {
    window->grab().save(QString::fromLocal8Bit(dir) + "/verdicts.png");
  }

  // The whole line is readable at every layout: not clipped, not over the box below.
  for (const QSize size : {QSize(1920, 1080), QSize(1365, 768), QSize(1280, 720), QSize(3840, 2160),
                           QSize(960, 540)}) {
    SCOPED_TRACE(size.width());
    // Laying out directly tests sizes larger than the screen without resizing the window. The
    // label already holds its judged text, so sizeHint measures the real line.
    window->layoutControls(size.width(), size.height());
    const QSize needed = line()->sizeHint();
    EXPECT_LE(needed.width(), line()->width());
    EXPECT_LE(needed.height(), line()->height());
    EXPECT_LE(line()->geometry().bottom(), at(IDC_GROUP_INFO)->geometry().top());
    EXPECT_GE(line()->geometry().top(), at(IDC_PREV)->geometry().bottom());
  }
}

TEST_F(TimelineVerdictsWindow, VerdictsAreBeingMeasuredUntilTheScanEndsAndGoWithTheirSequence) {
  openWith({"SourceFile=" + clip("declared.mp4")});
  ASSERT_TRUE(scanDone());
  // Scanned again, held before its first frame: the verdicts are being measured.
  std::atomic<bool> hold{true};
  SequenceSettings given{};
  const char* argv[] = {"korvane", "-p", nullptr};
  const std::string key = "SourceFile=" + clip("declared.mp4");
  argv[2] = key.c_str();
  parseCommandLine(3, argv, given, "korvane");
  // The frame range comes from the sequence already opened, so the new scan covers the same frames
  // as the first.
  given.m_numberOfFrames = settings.m_numberOfFrames;
  given.m_lastFrame = settings.m_lastFrame;
  // The scan holds back while the callback returns true. It captures the local hold by reference,
  // so the scan has to be over before the test returns.
  strip()->startScan(given, [&] { return hold.load(); });
  // None is tolerated for a while after the start, but a leftover Judged would end the wait and
  // fail the next check.
  ASSERT_TRUE(waitFor([&] { return strip()->verdicts().state != State::None; }));
  EXPECT_EQ(strip()->verdicts().state, State::Measuring);
  EXPECT_TRUE(line()->isVisible());
  EXPECT_TRUE(line()->text().contains(QStringLiteral("being measured"))) << line()->text().toStdString();
  hold = false;
  ASSERT_TRUE(scanDone());
  EXPECT_EQ(strip()->verdicts().state, State::Judged);

  // A clip that declares nothing replaces them with no line at all.
  ASSERT_TRUE(window->openSequenceFile(QString::fromStdString(clip("plain.mp4"))));
  // Checked before the new scan is waited for: the old verdicts must disappear on opening, not
  // when the next scan ends.
  EXPECT_FALSE(line()->isVisible());
  ASSERT_TRUE(scanDone());
  EXPECT_EQ(strip()->verdicts().state, State::None);
  EXPECT_FALSE(line()->isVisible());
  EXPECT_TRUE(line()->text().isEmpty());

  // Closed while being measured: not judged, and nothing of the stopped scan arrives.
  ASSERT_TRUE(window->openSequenceFile(QString::fromStdString(clip("declared.mp4"))));
  // Set before the scan starts; otherwise six small frames could be finished before the window
  // closes.
  hold = true;
  strip()->startScan(given, [&] { return hold.load(); });
  ASSERT_TRUE(waitFor([&] { return strip()->verdicts().state == State::Measuring; }));
  // The callback still returns true here, so closing has to end a scan that is holding back rather
  // than wait for its release.
  window->close();
  hold = false;
  EXPECT_FALSE(strip()->scanRunning());
  EXPECT_EQ(strip()->verdicts().state, State::Stopped);
  // Runs the event loop, so that an update still queued by the stopped scan would be delivered and
  // change the state.
  QTest::qWait(100);
  EXPECT_EQ(strip()->verdicts().state, State::Stopped);
  EXPECT_TRUE(line()->text().contains(QStringLiteral("not judged"))) << line()->text().toStdString();
}

}  // namespace
