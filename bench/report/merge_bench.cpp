// Merging 1,000 shard reports of 200 frames each (JSON and CSV), as a farm's merge job
// does: every shard read from disk, checked, joined and the merged report formatted.
// The reference is reading the same files' bytes alone, one after the other; the
// counter merge_ms is the whole merge (the goal is well under 1000 ms) with the shards
// read on the stages' threads (the argument), x_read the merge as a multiple of the
// reference.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "report/report_merge.h"
#include "report/report_reader.h"
#include "report/report_writer.h"
#include "support/temp_dir.h"

using namespace korvane;

namespace {

constexpr int kShards = 1000;
constexpr int kFramesPerShard = 200;

// Shard s of a sequence whose light rises and falls, with some 3,000 levels in use.
ReportRecord shardRecord(int s) {
  ReportRecord r;
  r.source = "/farm/show/reel1/plate_%06d.exr";
  r.firstFrame = s * kFramesPerShard;
  r.settings = {{"SourceRate", "24"}, {"SourceColorPrimaries", "1"}, {"NormalizationScale", "10000"}};
  std::vector<std::uint64_t> dense(kQcLevelBins, 0);
  for (int i = 0; i < kFramesPerShard; ++i) {
    const int n = r.firstFrame + i;
    QcFrame f{};
    f.m_frameNumber = n;
    f.m_maxLuminance = 100.0f + static_cast<float>(n % 3977) * 0.731f;
    f.m_minLuminance = 0.0005f * static_cast<float>(n % 7);
    f.m_avgLuminance = 12.25f + static_cast<float>(n % 101) * 0.113f;
    f.m_maxRgb = f.m_maxLuminance * 1.0371f;
    f.m_fall = f.m_avgLuminance * 1.0913;
    f.m_outsideBt709 = static_cast<double>(n % 1000) / 2073600.0;
    f.m_outsideP3 = f.m_outsideBt709 / 3.0;
    f.m_aboveLevel = n % 50 == 0 ? 1.0 / 2073600.0 : 0.0;
    r.frames.push_back(f);
    for (int k = 0; k < 60; ++k) dense[static_cast<std::size_t>((n * 7 + k * 53) % 3100)] += 34560 + k;
  }
  r.summary = summarizeQc(r.frames, dense, 1000.0f, kFramesPerShard, -1);
  for (std::size_t bin = 0; bin < dense.size(); ++bin) {
    if (dense[bin] != 0) r.histogram.emplace_back(static_cast<std::int32_t>(bin), dense[bin]);
  }
  return r;
}

struct Shards {
  explicit Shards(const char* ext) {
    for (int s = 0; s < kShards; ++s) {
      const std::string name = dir.file("shard_" + std::to_string(s) + ext);
      const ReportRecord r = shardRecord(s);
      std::ofstream(name, std::ios::binary) << formatReport(r, reportFormatOf(name));
      names.push_back(name);
    }
  }
  korvane::testing::TempDir dir;
  std::vector<std::string> names;
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void merge(benchmark::State& state, const char* ext) {
  const Shards shards(ext);
  const int saved = threadCount();
  setThreadCount(static_cast<int>(state.range(0)));
  double mergeTime = 0.0, readTime = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::size_t bytes = 0;
    for (const std::string& name : shards.names) {
      std::ifstream in(name, std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      bytes += text.str().size();
    }
    benchmark::DoNotOptimize(bytes);
    const auto t1 = std::chrono::steady_clock::now();
    std::vector<ReportRecord> read;
    std::string error;
    if (readReports(shards.names, read, error) < shards.names.size()) state.SkipWithError(error.c_str());
    std::vector<ShardReport> records(shards.names.size());
    for (std::size_t i = 0; i < records.size(); ++i) records[i] = {shards.names[i], std::move(read[i])};
    ReportRecord merged;
    if (!mergeReports(std::move(records), false, merged, error)) state.SkipWithError(error.c_str());
    const std::string text = formatReport(merged, reportFormatOf(shards.names[0]));
    benchmark::DoNotOptimize(text.data());
    const auto t2 = std::chrono::steady_clock::now();
    readTime += seconds(t1 - t0);
    mergeTime += seconds(t2 - t1);
    state.SetIterationTime(seconds(t2 - t1));
  }
  setThreadCount(saved);
  state.counters["merge_ms"] = 1000.0 * mergeTime / static_cast<double>(state.iterations());
  state.counters["x_read"] = mergeTime / readTime;
}

void BM_MergeJson(benchmark::State& state) { merge(state, ".json"); }
void BM_MergeCsv(benchmark::State& state) { merge(state, ".csv"); }

BENCHMARK(BM_MergeJson)->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeCsv)->Arg(1)->Arg(4)->Arg(8)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
