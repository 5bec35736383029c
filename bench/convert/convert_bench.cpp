// convertFrame of both drivers on 1920 x 1080 pictures, each iteration beside the
// OpenEXR library's own read of the same half-float file into float planes (its default
// thread count), timed back to back so that both see the same machine. The counter
// x_exr_read is convertFrame's time over the library read's; the argument is the number
// of threads of the conversion. Goals with 2 threads: OpenEXR input at most 0.5, 16-bit
// PQ TIFF input at most 0.6.

#include <Imath/ImathBox.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "convert/hdr_convert.h"
#include "core/command_line.h"
#include "core/parallel.h"
#include "bench_scene.h"

using namespace korvane;

namespace {

using namespace korvane::bench;


// The OpenEXR library's read of the whole file into float planes.
class LibraryRead {
 public:
  LibraryRead() {
    for (auto& p : m_planes) p.resize(static_cast<std::size_t>(kWidth) * kHeight);
  }
  void run(const std::string& path) {
    Imf::InputFile file(path.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    Imf::FrameBuffer fb;
    const char* names[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
      fb.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(m_planes[c].data()), sizeof(float),
                                     sizeof(float) * kWidth));
    }
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    benchmark::DoNotOptimize(m_planes[1][12345]);
  }

 private:
  std::vector<float> m_planes[3];
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void convertBeside(benchmark::State& state, const std::string& pattern, const std::vector<std::string>& keys) {
  static SequenceSettings settings;
  writeStartupValues(settings);
  applyKey(settings, "SourceFile", pattern);
  applyKey(settings, "OutputFile", "unused.yuv");
  applyKey(settings, "NumberOfFrames", "1");
  for (std::size_t i = 0; i + 1 < keys.size(); i += 2) applyKey(settings, keys[i], keys[i + 1]);
  deriveSettings(settings);
  std::unique_ptr<HDRConvert> driver(createHDRConvert(settings));
  driver->init(settings);
  LibraryRead library;
  const int saved = threadCount();
  setThreadCount(static_cast<int>(state.range(0)));
  double convertTime = 0.0, readTime = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(driver->convertFrame(settings, 0));
    const auto t1 = std::chrono::steady_clock::now();
    library.run(sequences().exrFile);
    const auto t2 = std::chrono::steady_clock::now();
    convertTime += seconds(t1 - t0);
    readTime += seconds(t2 - t1);
    state.SetIterationTime(seconds(t1 - t0));
  }
  setThreadCount(saved);
  state.counters["x_exr_read"] = convertTime / readTime;
  state.counters["exr_read_ms"] = 1000.0 * readTime / static_cast<double>(state.iterations());
  driver->release();
}

void BM_ConvertFrameExr(benchmark::State& state) { convertBeside(state, sequences().exrPattern, {}); }

void BM_ConvertFrameTiffPq(benchmark::State& state) {
  convertBeside(state, sequences().tiffPattern,
                {"SourceSampleRange", "1", "SourceTransferFunction", "1", "SourceBitDepthCmp0", "16"});
}

}  // namespace

BENCHMARK(BM_ConvertFrameExr)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConvertFrameTiffPq)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
