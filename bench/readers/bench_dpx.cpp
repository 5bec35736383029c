// A 10-bit DPX sequence of 1920 x 1080 (method A, big-endian: what most writers give)
// beside a memcpy of the same file's bytes, timed back to back in every iteration so
// that both see the same machine. The counter x_memcpy is our time over the copy's;
// the argument is the number of threads. Timed: the reader's read into its planes and a
// deferred read with the decode of every row (goal with 2 threads: at most 2.0), and
// the whole conversion of a picture (convertFrame of the integer driver with PQ input),
// which writes five float planes of the picture besides and so stays well above it.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/hdr_convert.h"
#include "core/command_line.h"
#include "core/parallel.h"
#include "input/input_dpx.h"
#include "input/input_test_util.h"
#include "support/dpx_fixtures.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

using namespace korvane;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 3;

struct Files {
  korvane::testing::TempDir dir;
  std::string prefix = dir.file("dpx_");
  std::vector<std::uint8_t> bytes;  // of picture 0
  Files() {
    fixtures::DpxVariation v;
    v.transfer = 17;
    for (int n = 0; n < kFrames; ++n) {
      const std::string name = korvane::testing_input::numberedName(prefix, n, ".dpx");
      fixtures::writeDpx(name, kWidth, kHeight, fixtures::tiffPattern(kWidth, kHeight, 10, n), v);
      if (n == 0) bytes = fixtures::readBytes(name);
    }
  }
};

Files& files() {
  static Files f;
  return f;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs `ours` (picture n) and the copy back to back; our time is the iteration's.
void beside(benchmark::State& state, const std::function<void(int)>& ours) {
  const std::vector<std::uint8_t>& src = files().bytes;
  std::vector<std::uint8_t> dst(src.size());
  const int saved = threadCount();
  setThreadCount(static_cast<int>(state.range(0)));
  double ourTime = 0.0, copyTime = 0.0;
  int n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    ours(n++ % kFrames);
    const auto t1 = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    const auto t2 = std::chrono::steady_clock::now();
    ourTime += seconds(t1 - t0);
    copyTime += seconds(t2 - t1);
    state.SetIterationTime(seconds(t1 - t0));
  }
  setThreadCount(saved);
  state.counters["x_memcpy"] = ourTime / copyTime;
  state.counters["memcpy_ms"] = 1000.0 * copyTime / static_cast<double>(state.iterations());
}

void BM_DpxConvertFrame(benchmark::State& state) {
  static SequenceSettings settings;
  writeStartupValues(settings);
  applyKey(settings, "SourceFile", files().prefix + "%05d.dpx");
  applyKey(settings, "OutputFile", "unused.yuv");
  applyKey(settings, "NumberOfFrames", std::to_string(kFrames));
  applyKey(settings, "SourceTransferFunction", "1");
  deriveSettings(settings);
  std::unique_ptr<HDRConvert> driver(createHDRConvert(settings));
  driver->init(settings);
  beside(state, [&](int n) { benchmark::DoNotOptimize(driver->convertFrame(settings, n)); });
  driver->release();
}

VideoFileSpec sequenceSpec() { return korvane::testing_input::numberedSpec(files().prefix, ".dpx", FT_DPX); }

void BM_DpxRead(benchmark::State& state) {
  VideoFileSpec spec = sequenceSpec();
  FrameDescriptor source;
  InputDPX reader(spec, source);
  beside(state, [&](int n) {
    benchmark::DoNotOptimize(reader.readOneFrame(spec, n, 0, 0));
    benchmark::DoNotOptimize(reader.m_ui16Data[reader.m_sampleTotal - 1]);
  });
}

// Every band of 16 rows into the same per-thread rows, which stay in the core's cache,
// as the one-pass conversion does.
void BM_DpxDeferredAllRows(benchmark::State& state) {
  VideoFileSpec spec = sequenceSpec();
  FrameDescriptor source;
  InputDPX reader(spec, source);
  reader.m_deferSamples = true;
  constexpr std::int64_t kBand = 16;
  std::vector<std::uint16_t> rows(static_cast<std::size_t>(64 * 3 * kBand * kWidth));
  beside(state, [&](int n) {
    benchmark::DoNotOptimize(reader.readOneFrame(spec, n, 0, 0));
    parallelChunks(kHeight, [&](int thread, std::int64_t begin, std::int64_t end) {
      std::uint16_t* mine = rows.data() + static_cast<std::size_t>(thread) * 3 * kBand * kWidth;
      RowTarget target;
      for (int c = 0; c < 3; ++c) target.w[c] = mine + c * kBand * kWidth;
      target.stride = kWidth;
      for (std::int64_t y = begin; y < end; y += kBand) reader.decodeRows(y, std::min(end, y + kBand), target);
      benchmark::DoNotOptimize(mine[0]);
    });
  });
}

}  // namespace

BENCHMARK(BM_DpxConvertFrame)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DpxRead)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DpxDeferredAllRows)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
