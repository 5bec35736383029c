// Playback and time-section analysis of the 1920 x 1080 sample sequence in the real main
// window, each beside korvane-convert's loop (the driver's convertAll, as the console
// front end runs it) over the same frames, timed back to back in every iteration so that
// all three see the same machine. The sample's three pictures are linked round-robin
// into a 30-frame sequence so that a measurement spans more than a few frames.
//
// Counters: play_fps and analysis_fps are frames per second in the window; convert_fps
// the console loop's; x_convert_play and x_convert_analysis their ratios to convert_fps
// (goal: at least 0.8 each). Run under xvfb-run; without a display nothing is measured.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "charts/opengl_backend.h"
#include "convert/hdr_convert.h"
#include "core/command_line.h"
#include "support/temp_dir.h"
#include "ui/control_ids.h"
#include "ui/toolkit.h"
#include "ui/view_dlg.h"

using namespace korvane;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 30;
constexpr const char* kSampleName = "Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444";

struct LongSample {
  LongSample() {
    const std::filesystem::path sample =
        std::filesystem::path(KORVANE_SOURCE_DIR) / "sequences" / (std::string("S02_") + kSampleName);
    for (int n = 0; n < kFrames; ++n) {
      char from[128], to[128];
      std::snprintf(from, sizeof from, "%s_%05d.exr", kSampleName, n % 3);
      std::snprintf(to, sizeof to, "%s_%05d.exr", kSampleName, n);
      std::filesystem::create_symlink(sample / from, dir.file(to));
    }
    pattern = dir.file(std::string(kSampleName) + "_%05d.exr");
  }
  void parse(SequenceSettings& settings) const {
    const std::string source = "SourceFile=" + pattern;
    const char* argv[] = {"korvane", "-p", source.c_str()};
    parseCommandLine(3, argv, settings, "korvane");
  }
  testing::TempDir dir;
  std::string pattern;
};

// The console loop prints a progress line per picture; it goes nowhere here.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    m_saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(m_saved, STDOUT_FILENO);
    close(m_saved);
  }

 private:
  int m_saved;
};

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The window thread runs its event loop as it would on a desk: asleep between events,
// with a light timer that ends the loop once the worker has finished. Polling the loop
// in a tight cycle instead would keep busy one of the CPUs the worker's threads need.
void waitForWorker(ViewDlg& window) {
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (!window.workerRunning()) loop.quit();
  });
  check.start(2);
  loop.exec();
  QCoreApplication::processEvents();
}

void BM_PlaybackAndAnalysis(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  static const LongSample sample;
  SequenceSettings convertSettings{};
  sample.parse(convertSettings);
  std::unique_ptr<HDRConvert> driver(createHDRConvert(convertSettings));
  SequenceSettings windowSettings{};
  sample.parse(windowSettings);
  ViewDlg window(&windowSettings);
  {
    QuietStdout quiet;
    driver->init(convertSettings);
    window.initialize();
  }
  window.setPlayAsFastAsPossible(true);  // the console loop does not wait either
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    state.SkipWithError("the window was not shown");
    return;
  }

  double convertTime = 0, playTime = 0, analysisTime = 0;
  int converted = 0, played = 0, analysed = 0;
  for (auto _ : state) {
    {
      QuietStdout quiet;
      const Clock::time_point t0 = Clock::now();
      driver->convertAll(convertSettings);
      convertTime += seconds(t0);
      converted += convertSettings.m_numberOfFrames;
    }

    window.stopPlayback();  // frame 0 shown, playback continues from frame 1
    const Clock::time_point t1 = Clock::now();
    window.play();
    waitForWorker(window);
    playTime += seconds(t1);
    played += kFrames - 1;
    window.pause();

    setControlInt(window.control(IDC_START_FRAME), 0);
    setControlInt(window.control(IDC_END_FRAME), kFrames - 1);
    const Clock::time_point t2 = Clock::now();
    window.startAnalysis();
    waitForWorker(window);
    analysisTime += seconds(t2);
    analysed += kFrames;
    window.endAnalysis();
  }
  const double convertFps = converted / convertTime;
  state.counters["convert_fps"] = convertFps;
  state.counters["play_fps"] = played / playTime;
  state.counters["analysis_fps"] = analysed / analysisTime;
  state.counters["x_convert_play"] = played / playTime / convertFps;
  state.counters["x_convert_analysis"] = analysed / analysisTime / convertFps;
  window.close();
  driver->release();
}
BENCHMARK(BM_PlaybackAndAnalysis)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  setChartSurfaceFormat();
  int qtArgc = 1;
  char name[] = "bench_ui";
  char* qtArgv[] = {name, nullptr};
  QApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
