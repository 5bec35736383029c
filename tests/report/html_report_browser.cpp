// The HTML report in a real browser: korvane-convert writes the page of an OpenEXR
// fixture sequence with known light levels, headless chromium draws it (screenshot)
// and builds its document (--dump-dom), and the test looks for the plot lines and the
// level at the places the levels give, and for the summary's figures. Chromium is a
// test dependency (scripts/setup.sh): without it the test fails saying so.
// KORVANE_SCREENSHOT_DIR, when set, keeps the screenshots there.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/html_plots.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "support/video_fixtures.h"

namespace {

using korvane::testing::TempDir;

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int run(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string browser() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    if (run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0) return name;
  }
  return {};
}

// Headless chromium on `page` with a profile of its own, at most a minute.
// `what`: "--screenshot=FILE" or "--dump-dom" (into `out`).
bool inBrowser(const TempDir& dir, const std::string& page, const std::string& what, const std::string& out) {
  const std::string exe = browser();
  if (exe.empty()) {
    ADD_FAILURE() << "chromium is not installed (scripts/setup.sh installs it): the HTML report cannot be checked";
    return false;
  }
  const std::string profile = dir.file("profile-" + std::to_string(std::rand()));
  std::filesystem::create_directories(profile);
  const std::string command = "timeout 60 " + exe + " --headless --disable-gpu " +
                              (geteuid() == 0 ? "--no-sandbox " : "") +
                              "--disable-background-networking --disable-component-update --disable-sync "
                              "--no-first-run --hide-scrollbars --force-device-scale-factor=1 --user-data-dir=\"" +
                              profile + "\" --window-size=1300,2900 " + what + " \"file://" + page + "\" >\"" + out +
                              "\" 2>\"" + dir.file("browser.err") + "\"";
  const int status = run(command);
  std::filesystem::remove_all(profile);
  if (status != 0) {
    ADD_FAILURE() << "chromium ended with status " << status << ": " << readText(dir.file("browser.err"));
    return false;
  }
  return true;
}

struct Screenshot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  bool read(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
  }
  // The colour (#rrggbb) within a few levels of each channel.
  bool is(int x, int y, const char* colour) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    const unsigned long v = std::strtoul(colour + 1, nullptr, 16);
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    const int want[3] = {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255), static_cast<int>(v & 255)};
    for (int k = 0; k < 3; ++k) {
      if (std::abs(p[k] - want[k]) > 8) return false;
    }
    return true;
  }
  // The colour somewhere within `r` pixels of (x, y).
  bool near(int x, int y, const char* colour, int r = 3) const {
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        if (is(x + dx, y + dy, colour)) return true;
      }
    }
    return false;
  }
};

// The light-level plot found by its level line: the first row, from the top, with the
// most pixels of the level colour, and its leftmost and rightmost such pixels.
struct PlotPlace {
  int levelY = -1, left = 0, right = 0;
};

PlotPlace findLevelLine(const Screenshot& s) {
  PlotPlace best;
  int most = 0;
  for (int y = 0; y < s.height; ++y) {
    int count = 0, left = -1, right = -1;
    for (int x = 0; x < s.width; ++x) {
      if (s.is(x, y, korvane::kLevelColour)) {
        ++count;
        if (left < 0) left = x;
        right = x;
      }
    }
    if (count > most) {
      most = count;
      best = {y, left, right};
    }
  }
  return best;
}

// 16 x 8 pictures: half the pixels at 100 cd/m2, half at 50 (max(R,G,B) 100, FALL
// 75); in frames `bright` to `bright + 9` one pixel at 4000 cd/m2.
std::string writeSequence(const TempDir& dir, int frames, int bright, int missing = -1) {
  constexpr int w = 16, h = 8;
  for (int n = 0; n < frames; ++n) {
    if (n == missing) continue;
    std::vector<float> v(w * h);
    for (int i = 0; i < w * h; ++i) v[static_cast<std::size_t>(i)] = i % 2 ? 100.0f : 50.0f;
    if (n >= bright && n < bright + 10) v[5] = 4000.0f;
    char name[64];
    std::snprintf(name, sizeof name, "hl_%05d.exr", n);
    korvane::fixtures::writeExrRgb(dir.file(name), w, h, v, v, v, {}, korvane::fixtures::ExrPixel::Float);
  }
  return "-p SourceFile=\"" + dir.file("hl_%05d.exr") + "\" -p NumberOfFrames=" + std::to_string(frames);
}

void keep(const std::string& png, const std::string& name) {
  const char* to = std::getenv("KORVANE_SCREENSHOT_DIR");
  if (to != nullptr && *to != '\0') {
    std::filesystem::copy_file(png, std::string(to) + "/" + name, std::filesystem::copy_options::overwrite_existing);
  }
}

struct Page {
  std::string dom;
  Screenshot shot;
  PlotPlace plot;
};

// Converts, then draws and reads the page in the browser.
bool showPage(const TempDir& dir, const std::string& source, const std::string& name, Page& page) {
  const std::string html = dir.file(name + ".html");
  const int status = run("\"" KORVANE_CONVERT_EXE "\" " + source + " --report \"" + html + "\" >\"" +
                         dir.file("convert.out") + "\" 2>&1");
  if (status != 0 && status != 2) {
    ADD_FAILURE() << "korvane-convert: status " << status << ": " << readText(dir.file("convert.out"));
    return false;
  }
  const std::string png = dir.file(name + ".png");
  if (!inBrowser(dir, html, "--screenshot=\"" + png + "\"", dir.file("shot.out")) ||
      !inBrowser(dir, html, "--dump-dom", dir.file(name + ".dom"))) {
    return false;
  }
  keep(png, name + ".png");
  page.dom = readText(dir.file(name + ".dom"));
  if (!page.shot.read(png)) {
    ADD_FAILURE() << "the screenshot " << png << " cannot be read";
    return false;
  }
  page.plot = findLevelLine(page.shot);
  return page.plot.levelY >= 0;
}

// y of a light level relative to the level line at 1000 cd/m2, x of a frame's column.
int levelY(const PlotPlace& p, double nits) {
  return p.levelY + static_cast<int>(std::lround((3.0 - std::log10(nits)) * korvane::kPlotHeight /
                                                 (korvane::kLogHigh - korvane::kLogLow)));
}
int frameX(const PlotPlace& p, int frame, int frames) {
  return p.left + static_cast<int>((frame + 0.5) * (p.right - p.left + 1) / frames);
}

}  // namespace

// A highlight of 4000 cd/m2 in frames 10 to 19 of 30: the max(R,G,B) line up there and
// at 100 cd/m2 elsewhere, FALL below it, the level at 1000; one segment 10-19 with its
// timecodes; MaxCLL 4000 at frame 10.
TEST(HtmlReportBrowser, HighlightAboveTheLevel) {
  TempDir dir;
  Page page;
  ASSERT_TRUE(showPage(dir, writeSequence(dir, 30, 10), "highlight", page));
  const PlotPlace& p = page.plot;
  EXPECT_NEAR(p.right - p.left + 1, korvane::kPlotWidth, 12);
  for (int f : {2, 7, 24, 28}) {
    EXPECT_TRUE(page.shot.near(frameX(p, f, 30), levelY(p, 100), korvane::kMaxRgbColour)) << f;
    EXPECT_TRUE(page.shot.near(frameX(p, f, 30), levelY(p, 75), korvane::kFallColour)) << f;
    EXPECT_FALSE(page.shot.near(frameX(p, f, 30), levelY(p, 4000), korvane::kMaxRgbColour, 6)) << f;
  }
  for (int f : {11, 15, 18}) {
    EXPECT_TRUE(page.shot.near(frameX(p, f, 30), levelY(p, 4000), korvane::kMaxRgbColour)) << f;
    EXPECT_FALSE(page.shot.near(frameX(p, f, 30), levelY(p, 100), korvane::kMaxRgbColour, 6)) << f;
  }

  const std::string& dom = page.dom;
  EXPECT_NE(dom.find("<tr id=\"max-cll\"><th>MaxCLL</th><td class=\"num value\">4000.0 cd/m²</td><td "
                     "class=\"num\">10</td><td>00:00:00:10</td></tr>"),
            std::string::npos)
      << dom.substr(0, 4000);
  EXPECT_NE(dom.find("<tr id=\"above-level\"><th>Frames above 1000.0 cd/m²</th><td class=\"num value\">10 of 30</td>"),
            std::string::npos);
  EXPECT_NE(dom.find("<td class=\"value\" colspan=\"3\">none</td>"), std::string::npos);
  EXPECT_NE(dom.find("<tr><td>above the level</td><td class=\"num\">10</td><td class=\"num\">19</td>"
                     "<td>00:00:00:10</td><td>00:00:00:19</td><td class=\"num\">10</td>"
                     "<td class=\"num\">4000.0 cd/m²</td></tr>"),
            std::string::npos);
  EXPECT_EQ(dom.find("<tr><td>above the level</td>", dom.find("<tr><td>above the level</td>") + 1), std::string::npos)
      << "one segment only";
}

// Frame 15 of 30 cannot be read: the run ends there, the plots shade frames 15 to 29 and
// draw no line over them, the summary names them.
TEST(HtmlReportBrowser, MissingFrameShowsAsAGap) {
  TempDir dir;
  Page page;
  ASSERT_TRUE(showPage(dir, writeSequence(dir, 30, 100, 15), "missing", page));
  const PlotPlace& p = page.plot;
  for (int f : {3, 12}) {
    EXPECT_TRUE(page.shot.near(frameX(p, f, 30), levelY(p, 100), korvane::kMaxRgbColour)) << f;
    EXPECT_FALSE(page.shot.near(frameX(p, f, 30), levelY(p, 10), korvane::kGapColour, 0)) << f;
  }
  for (int f : {17, 22, 28}) {
    EXPECT_TRUE(page.shot.is(frameX(p, f, 30), levelY(p, 10), korvane::kGapColour)) << f;
    EXPECT_FALSE(page.shot.near(frameX(p, f, 30), levelY(p, 100), korvane::kMaxRgbColour, 6)) << f;
  }
  EXPECT_NE(page.dom.find("<tr id=\"missing\"><th>Frames missing</th><td class=\"value missing\" colspan=\"3\">15 to "
                          "29</td></tr>"),
            std::string::npos)
      << page.dom.substr(0, 4000);
  EXPECT_NE(page.dom.find("30 asked for, 15 reported"), std::string::npos);
}

// Two shards with frames 10 to 19 between them, merged into a page: the gap in the
// middle of the plots and in the summary.
TEST(HtmlReportBrowser, MergedPageShowsTheGapBetweenShards) {
  TempDir dir;
  const std::string source = "-p SourceFile=\"" + dir.file("hl_%05d.exr") + "\"";
  writeSequence(dir, 30, 100);
  const std::string exe = "\"" KORVANE_CONVERT_EXE "\" ";
  const std::string quiet = " >>\"" + dir.file("convert.out") + "\" 2>&1";
  ASSERT_EQ(run(exe + source + " -p NumberOfFrames=10 --report \"" + dir.file("a.json") + "\"" + quiet), 0);
  ASSERT_EQ(run(exe + source + " -p StartFrame=20 -p NumberOfFrames=10 --report \"" + dir.file("b.json") + "\"" + quiet),
            0);
  const std::string page = dir.file("merged.html");
  ASSERT_EQ(run(exe + "--merge-reports \"" + page + "\" --allow-gaps \"" + dir.file("a.json") + "\" \"" +
                dir.file("b.json") + "\"" + quiet),
            0)
      << readText(dir.file("convert.out"));
  ASSERT_TRUE(inBrowser(dir, page, "--dump-dom", dir.file("merged.dom")));
  const std::string dom = readText(dir.file("merged.dom"));
  EXPECT_NE(dom.find("<td class=\"value missing\" colspan=\"3\">10 to 19</td>"), std::string::npos) << dom.substr(0, 4000);
  EXPECT_NE(dom.find("<title>frames 10 to 19 missing</title>"), std::string::npos);
  EXPECT_NE(dom.find("Merged from</th><td>2 shard reports"), std::string::npos);
}

// A clip declaring a P3 mastering display, whose pictures 1 and 3 have half their pixels
// in BT.2020 green: the gamut plot's third line lies at 50 % over those frames and at 0 %
// over the others, and the page names the line, its column and the failed verdict.
TEST(HtmlReportBrowser, GamutPlotDrawsTheMasteringDisplay) {
  if (!korvane::fixtures::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg tool is not installed";
  TempDir dir;
  ASSERT_TRUE(korvane::fixtures::writeMasteringClip(
      dir.path(), "clip.mp4",
      "hdr10=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50):max-cll=2000,400"));
  Page page;  // MaxCLL declared apart from the level line, which places the plots
  ASSERT_TRUE(showPage(dir, "\"" + dir.file("clip.mp4") + "\"", "mastering", page));
  // The mean row of the line's colour within two columns of each frame's, below the
  // light plot.
  const auto lineY = [&](int frame) {
    const int at = frameX(page.plot, frame, 4);
    double sum = 0.0;
    int count = 0;
    for (int x = at - 2; x <= at + 2; ++x) {
      for (int y = page.plot.levelY + korvane::kPlotHeight; y < page.shot.height; ++y) {
        if (page.shot.is(x, y, korvane::kMasteringColour)) {
          sum += y;
          ++count;
        }
      }
    }
    return count > 0 ? sum / count : -1.0;
  };
  const double none = lineY(0), half = lineY(1);
  ASSERT_GT(none, 0.0);
  ASSERT_GT(half, 0.0);
  EXPECT_NEAR(none - half, korvane::kPlotHeight / 2.0, 3.0);
  EXPECT_NEAR(lineY(2), none, 2.0);
  EXPECT_NEAR(lineY(3), half, 2.0);
  const std::string& dom = page.dom;
  EXPECT_NE(dom.find("<title>share outside the mastering display</title>"), std::string::npos) << dom.substr(0, 4000);
  EXPECT_NE(dom.find(">outside mastering</text>"), std::string::npos);
  EXPECT_NE(dom.find("\t% out mastering"), std::string::npos);
  EXPECT_NE(dom.find("<tr id=\"verdict-outside_mastering\"><th>outside_mastering</th><td class=\"verdict fail\">fail"),
            std::string::npos);
}
