/*
 * Writes four test sequences to temporary directories and opens a real viewer window over one of
 * them. The first call to fixturePattern builds all four, and later calls only pick a path
 * pattern. That pattern goes into a SourceFile key, which openWith turns into command-line
 * arguments, parses into the settings and hands to a new window. The remaining methods click, read
 * or wait on that window.
 */
#include "playback_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "charts/opengl_backend.h"
#include "core/command_line.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"
#include "ui/toolkit.h"
#include "ui_test_app.h"

namespace korvane::testing {

namespace {

class Sequences {
 public:
  Sequences() {
    std::vector<std::string> frames;
    for (int frame = 0; frame < 3; ++frame) {
      std::vector<float> r(kFixtureWidth * kFixtureHeight), g(r.size()), b(r.size());
      for (int y = 0; y < kFixtureHeight; ++y) {
        for (int x = 0; x < kFixtureWidth; ++x) {
          const int i = x + y * kFixtureWidth;
          // The grey rises from left to right and by 0.1 per frame: at x = 500, frame 0 has 0.27
          // and frame 2 has 0.47.
          const float level = 0.02f + 0.5f * static_cast<float>(x) / kFixtureWidth + 0.1f * static_cast<float>(frame);
          r[i] = g[i] = b[i] = level;
          if (y < 100 && x < 300) {
            r[i] = x < 100 ? 1.0f : 0.0f;
            g[i] = x >= 100 && x < 200 ? 1.0f : 0.0f;
            b[i] = x >= 200 ? 1.0f : 0.0f;
          }
        }
      }
      frames.push_back(m_three.file(name(frame)));
      fixtures::writeExrRgb(frames.back(), kFixtureWidth, kFixtureHeight, r, g, b, {}, fixtures::ExrPixel::Half);
    }
    for (int frame = 0; frame < 24; ++frame) {
      std::filesystem::copy_file(frames[frame % 3], m_long.file(name(frame)));
    }
    {
      std::vector<float> r(kFixtureWidth * kFixtureHeight, 0.05f), g(r.size(), 0.05f), b(r.size(), 0.05f);
      // The first 200 rows, a third of the frame, are at 1000; the rest stay at 0.05.
      for (int i = 0; i < 200 * kFixtureWidth; ++i) r[i] = g[i] = b[i] = 1000.0f;
      const std::string bright = m_hundreds.file("bright.exr");
      fixtures::writeExrRgb(bright, kFixtureWidth, kFixtureHeight, r, g, b, {}, fixtures::ExrPixel::Half);
      for (int frame = 0; frame < 600; ++frame) {
        // The links lead to files in m_three and to bright.exr, whose name does not fit the
        // pattern, so it adds no frame of its own. Those targets must stay in place while the
        // links are in use.
        std::filesystem::create_symlink(frame == 377 ? bright : frames[frame % 3], m_hundreds.file(name(frame)));
      }
    }
    std::filesystem::copy_file(frames[0], m_broken.file(name(0)));
    // The file exists, so the numbering has no gap, but its content is not EXR data.
    std::ofstream(m_broken.file(name(1)), std::ios::binary) << "not a picture";
    std::filesystem::copy_file(frames[2], m_broken.file(name(2)));
  }
  std::string pattern(FixtureSequence which) const {
    const TempDir& dir = which == FixtureSequence::Three      ? m_three
                         : which == FixtureSequence::Long     ? m_long
                         : which == FixtureSequence::Hundreds ? m_hundreds
                                                              : m_broken;
    return dir.file("clip_1000x600_%05d.exr");
  }

 private:
  // Must give the names that the format in pattern() describes: frame 7 is
  // clip_1000x600_00007.exr.
  static std::string name(int frame) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "clip_1000x600_%05d.exr", frame);
    return buffer;
  }
  TempDir m_three, m_long, m_broken, m_hundreds;
};

}  // namespace

std::string fixturePattern(FixtureSequence which) {
  // Built on the first call and kept until the process exits, so later tests reuse the same files.
  static const Sequences sequences;
  return sequences.pattern(which);
}

void ViewerTest::open(FixtureSequence which) { openWith({"SourceFile=" + fixturePattern(which)}); }

void ViewerTest::openWith(const std::vector<std::string>& keys) {
  KORVANE_REQUIRE_DISPLAY();
  // The old window was given a pointer to settings, so it goes before settings is overwritten.
  window.reset();
  setChartSurfaceFormat();
  testApplication(true);
  settings = SequenceSettings{};
  std::vector<const char*> argv{"korvane"};
  for (const std::string& key : keys) {
    argv.push_back("-p");
    // Points into the strings of keys, which outlive the parse.
    argv.push_back(key.c_str());
  }
  parseCommandLine(static_cast<int>(argv.size()), argv.data(), settings, "korvane");
  window = std::make_unique<ViewDlg>(&settings);
  window->initialize();
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
}

QString ViewerTest::text(int id) const { return controlText(at(id)); }

void ViewerTest::click(int id) { QTest::mouseClick(at(id), Qt::LeftButton); }

int ViewerTest::frameShown() const {
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Frame number: (-?\\d+)")).match(text(1026));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

bool ViewerTest::workerFinished(int ms) {
  const bool ended = waitFor([&] { return !window->workerRunning(); }, ms);
  // Hand-overs are queued before the worker ends: one more round applies them.
  QCoreApplication::processEvents();
  // Decided before the extra round of events, so a timeout still returns false.
  return ended;
}

}  // namespace korvane::testing
