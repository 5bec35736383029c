// PQ to linear light over a 1920 x 1080 R'G'B' picture (the frame operation, in its
// vector form) beside the per-sample formula toLinearValue over the same samples on the
// same threads, timed back to back. x_formula is the frame operation's time over the
// formula's; the argument is the thread count. Goal: at most 0.25.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "convert/sample_loops.h"
#include "convert/transfer_function.h"
#include "core/frame.h"
#include "core/parallel.h"

using namespace korvane;

namespace {

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_PqToLinearFrame(benchmark::State& state) {
  const int saved = threadCount();
  setThreadCount(static_cast<int>(state.range(0)));
  Frame coded(1920, 1080, true, CS_RGB, CP_2020, CF_444, SR_STANDARD, 10, TF_PQ, 1.0f);
  Frame linear(1920, 1080, true, CS_RGB, CP_2020, CF_444, SR_STANDARD, 10, TF_PQ, 1.0f);
  coded.clearSamples();
  linear.clearSamples();
  // Codes spread over [0, 1] the way a picture's are, black included.
  for (std::int64_t i = 0; i < coded.m_sampleTotal; ++i) {
    coded.m_floatData[i] = static_cast<float>((static_cast<std::uint64_t>(i) * 2654435761u) % 1000003) / 1000003.0f;
    if (i % 97 == 0) coded.m_floatData[i] = 0.0f;
  }
  const TransferFunctionPQ pq(10000.0f);
  double frameTime = 0.0, formulaTime = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    pq.toLinear(linear, coded);
    const auto t1 = std::chrono::steady_clock::now();
    float* const out = linear.m_floatData;
    const float* const in = coded.m_floatData;
    forSampleChunks(coded.m_sampleTotal, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t i = begin; i < end; ++i) out[i] = pq.toLinearValue(in[i]);
    });
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(linear.m_floatData[12345]);
    frameTime += seconds(t1 - t0);
    formulaTime += seconds(t2 - t1);
    state.SetIterationTime(seconds(t1 - t0));
  }
  setThreadCount(saved);
  state.counters["x_formula"] = frameTime / formulaTime;
  coded.releaseBuffers();
  linear.releaseBuffers();
}

}  // namespace

BENCHMARK(BM_PqToLinearFrame)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
