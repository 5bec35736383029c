// The quality-control report beside the conversion it measures, on a 1920 x 1080
// picture, over a run of kFrames pictures as korvane-convert --report makes one (the
// report knows the frame count). The counter x_added is what measuring the report adds
// to the conversion alone, as a share of the conversion alone (the goal is at most
// 0.25). The argument is the number of threads of both. BM_HtmlPage: the run with its
// report, then the HTML page of that report; x_html is what writing the page adds to
// the run (the goal is below 0.01).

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
#include "report/html_report.h"
#include "report/report_record.h"
#include "bench_scene.h"

using namespace korvane;

namespace {

using namespace korvane::bench;


constexpr int kFrames = 100;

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

// Two drivers of the same picture: one converts alone, the other converts and measures
// every picture into the report, as korvane-convert --report does. Both are timed in
// every iteration, so the ratio sees the same machine.
void reportBeside(benchmark::State& state, const std::string& pattern, const std::vector<std::string>& keys) {
  const auto alone = std::make_unique<Driver>(pattern, keys);
  const auto reported = std::make_unique<Driver>(pattern, keys);
  const int saved = threadCount();
  setThreadCount(static_cast<int>(state.range(0)));
  QcReport report(kWidth, kHeight, 1000.0f, kFrames);
  if (!reported->driver->measureInto(&report)) state.SkipWithError("the report does not fit the driver");
  double aloneTime = 0.0, reportedTime = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(alone->driver->convertFrame(alone->settings, 0));
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reported->driver->convertFrame(reported->settings, 0));
    const auto t2 = std::chrono::steady_clock::now();
    aloneTime += seconds(t1 - t0);
    reportedTime += seconds(t2 - t1);
    state.SetIterationTime(seconds(t2 - t1));
  }
  reported->driver->measureInto(nullptr);
  setThreadCount(saved);
  state.counters["x_added"] = (reportedTime - aloneTime) / aloneTime;
  state.counters["convert_ms"] = 1000.0 * aloneTime / static_cast<double>(state.iterations());
}

void BM_ReportExr(benchmark::State& state) { reportBeside(state, sequences().exrPattern, {}); }

void BM_ReportTiffPq(benchmark::State& state) {
  reportBeside(state, sequences().tiffPattern,
               {"SourceSampleRange", "1", "SourceTransferFunction", "1", "SourceBitDepthCmp0", "16"});
}

void BM_HtmlPage(benchmark::State& state) {
  const auto run = std::make_unique<Driver>(sequences().exrPattern, std::vector<std::string>{});
  const int saved = threadCount();
  setThreadCount(static_cast<int>(state.range(0)));
  double runTime = 0.0, pageTime = 0.0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    QcReport report(kWidth, kHeight, 1000.0f, kFrames);
    run->driver->measureInto(&report);
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(run->driver->convertFrame(run->settings, 0));
    const ReportRecord record = reportRecordOf(report, "bench_%05d.exr", 0, {{"SourceRate", "25"}});
    const auto t1 = std::chrono::steady_clock::now();
    const std::string page = formatReportHtml(record, HtmlPage{});
    const auto t2 = std::chrono::steady_clock::now();
    run->driver->measureInto(nullptr);
    bytes = page.size();
    runTime += seconds(t1 - t0);
    pageTime += seconds(t2 - t1);
    state.SetIterationTime(seconds(t2 - t0));
  }
  setThreadCount(saved);
  state.counters["x_html"] = pageTime / runTime;
  state.counters["page_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_HtmlPage)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReportExr)->Arg(1)->Arg(2)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kFrames);
BENCHMARK(BM_ReportTiffPq)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kFrames);

BENCHMARK_MAIN();
