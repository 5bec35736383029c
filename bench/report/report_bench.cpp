// The quality-control report beside the conversion it measures, on a 1920 x 1080
// picture. The counter x_added is what converting for the report and measuring it adds
// to the conversion alone, as a share of the conversion alone (the goal is at most
// 0.25); x_pass is the share of the report's own pass. The argument is the number of
// threads of both.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/qc_report.h"
#include "convert/hdr_convert.h"
#include "core/command_line.h"
#include "core/parallel.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Graded BT.2020 light in cd/m2: hue around the frame, saturation across it, luminance
// from black to 4000 down it, so that the gamut and level tests see every outcome.
struct Sequences {
  Sequences() {
    const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
    std::vector<float> rgb[3];
    for (auto& p : rgb) p.resize(n);
    std::vector<std::uint16_t> codes(n * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const double hue = 6.283185307179586 * x / kWidth;
        const double sat = 0.2 + 0.8 * ((y * 7 + x) % 97) / 96.0;
        const double lum = 4000.0 * std::pow(static_cast<double>(y) / (kHeight - 1), 3.0);
        const double v[3] = {lum * (1.0 + sat * std::cos(hue)) / 2, lum * (1.0 + sat * std::cos(hue - 2.094)) / 2,
                             lum * (1.0 + sat * std::cos(hue + 2.094)) / 2};
        const std::size_t i = static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x);
        for (int c = 0; c < 3; ++c) {
          rgb[c][i] = static_cast<float>(v[c]);
          const double p = std::pow(std::min(v[c] / 10000.0, 1.0), 0.1593017578125);
          const double e = std::pow((0.8359375 + 18.8515625 * p) / (1.0 + 18.6875 * p), 78.84375);
          codes[i * 3 + static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(std::lround(e * 65535.0));
        }
      }
    }
    exrPattern = dir.path() + "/bench_%05d.exr";
    tiffPattern = dir.path() + "/bench_%05d.tif";
    fixtures::writeExrRgb(dir.path() + "/bench_00000.exr", kWidth, kHeight, rgb[0], rgb[1], rgb[2], {},
                          fixtures::ExrPixel::Half);
    fixtures::writeTiff(dir.path() + "/bench_00000.tif", kWidth, kHeight, 16, fixtures::Endian::Little, 16, codes);
  }
  testing::TempDir dir;
  std::string exrPattern, tiffPattern;
};

Sequences& sequences() {
  static Sequences s;
  return s;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Driver {
  Driver(const std::string& pattern, const std::vector<std::string>& keys) {
    writeStartupValues(settings);
    applyKey(settings, "SourceFile", pattern);
    applyKey(settings, "OutputFile", "unused.yuv");
    applyKey(settings, "NumberOfFrames", "1");
    for (std::size_t i = 0; i + 1 < keys.size(); i += 2) applyKey(settings, keys[i], keys[i + 1]);
    deriveSettings(settings);
    driver.reset(createHDRConvert(settings));
    driver->init(settings);
  }
  ~Driver() { driver->release(); }
  SequenceSettings settings;
  std::unique_ptr<HDRConvert> driver;
};

// Two drivers of the same picture: one converts alone, the other converts for the
// report, which makes it keep the linear source frame, and then the report measures
// it. Both are timed in every iteration, so the ratio sees the same machine.
void reportBeside(benchmark::State& state, const std::string& pattern, const std::vector<std::string>& keys) {
  const auto alone = std::make_unique<Driver>(pattern, keys);
  const auto reported = std::make_unique<Driver>(pattern, keys);
  const int saved = threadCount();
  setThreadCount(static_cast<int>(state.range(0)));
  const Frame& linear = *reported->driver->getLinearFrame();
  const Frame& xyz = *reported->driver->getXYZFrame();
  const QcPlanes planes{{linear.m_floatPlane[0], linear.m_floatPlane[1], linear.m_floatPlane[2]},
                        {xyz.m_floatPlane[0], xyz.m_floatPlane[1], xyz.m_floatPlane[2]}};
  QcReport report(kWidth, kHeight, 1000.0f, 0);
  double aloneTime = 0.0, convertTime = 0.0, reportTime = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(alone->driver->convertFrame(alone->settings, 0));
    const auto t1 = std::chrono::steady_clock::now();
    const FrameStatistics* stats = reported->driver->convertFrame(reported->settings, 0);
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(report.addFrame(planes, *stats).m_fall);
    const auto t3 = std::chrono::steady_clock::now();
    aloneTime += seconds(t1 - t0);
    convertTime += seconds(t2 - t1);
    reportTime += seconds(t3 - t2);
    state.SetIterationTime(seconds(t3 - t1));
  }
  setThreadCount(saved);
  // What the report adds to the conversion alone: its pass and the linear frame it keeps.
  state.counters["x_added"] = (convertTime + reportTime - aloneTime) / aloneTime;
  state.counters["x_pass"] = reportTime / aloneTime;
  state.counters["convert_ms"] = 1000.0 * aloneTime / static_cast<double>(state.iterations());
}

void BM_ReportExr(benchmark::State& state) { reportBeside(state, sequences().exrPattern, {}); }

void BM_ReportTiffPq(benchmark::State& state) {
  reportBeside(state, sequences().tiffPattern,
               {"SourceSampleRange", "1", "SourceTransferFunction", "1", "SourceBitDepthCmp0", "16"});
}

}  // namespace

BENCHMARK(BM_ReportExr)->Arg(1)->Arg(2)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReportTiffPq)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

BENCHMARK_MAIN();
