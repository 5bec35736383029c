// Converting compressed OpenEXR sequences (ZIP, PIZ, DWAA; 1920 x 1080 half float, the
// graded benchmark scene, eight pictures) with convertFrame, picture after picture,
// beside the OpenEXR library's own readPixels of the same files into float planes with
// the same thread count, the two passes back to back so that both see the same machine
// (and the reader's decoding ahead has ended before the library reads). The counter
// x_exr_read is the conversion pass's time over the library pass's; the first argument
// is the compression code, the second the number of threads. Goal with 2 threads: at
// most 1.15.

#include <Imath/ImathBox.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfThreading.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_scene.h"
#include "convert/hdr_convert.h"
#include "core/command_line.h"
#include "core/parallel.h"
#include "support/image_fixtures.h"

using namespace korvane;
using namespace korvane::bench;

namespace {

constexpr int kPictures = 8;

// kPictures frames of the scene, each a little brighter, written with `compression`.
const std::string& compressedSequence(int compression) {
  static std::map<int, std::string> patterns;
  auto found = patterns.find(compression);
  if (found != patterns.end()) return found->second;
  const fixtures::ExrPicture scene = fixtures::readExrReference(sequences().exrFile);
  const std::string base = sequences().dir.path() + "/zip" + std::to_string(compression) + "_";
  for (int n = 0; n < kPictures; ++n) {
    std::vector<float> planes[3];
    for (std::size_t c = 0; c < 3; ++c) {
      planes[c] = scene.samples[c];
      for (float& v : planes[c]) v *= 1.0f + 0.01f * static_cast<float>(n);
    }
    fixtures::ExrVariation variation;
    variation.compression = compression;
    char name[32];
    std::snprintf(name, sizeof name, "%05d.exr", n);
    // The reference stores channels sorted: B, G, R.
    fixtures::writeExrRgb(base + name, kWidth, kHeight, planes[2], planes[1], planes[0], {}, fixtures::ExrPixel::Half,
                          variation);
  }
  return patterns.emplace(compression, base + "%05d.exr").first->second;
}

std::string frameName(const std::string& pattern, int n) {
  char name[512];
  std::snprintf(name, sizeof name, pattern.c_str(), n);
  return name;
}

void readPixels(const std::string& path, std::vector<float> (&planes)[3], int threads) {
  Imf::InputFile file(path.c_str(), threads);
  const Imath::Box2i dw = file.header().dataWindow();
  Imf::FrameBuffer fb;
  const char* names[3] = {"R", "G", "B"};
  for (int c = 0; c < 3; ++c) {
    fb.insert(names[c], Imf::Slice::Make(Imf::FLOAT, planes[c].data(), dw, sizeof(float), sizeof(float) * kWidth));
  }
  file.setFrameBuffer(fb);
  file.readPixels(dw.min.y, dw.max.y);
  benchmark::DoNotOptimize(planes[1][12345]);
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ConvertCompressedExr(benchmark::State& state) {
  const int compression = static_cast<int>(state.range(0));
  const int threads = static_cast<int>(state.range(1));
  const std::string& pattern = compressedSequence(compression);
  const int saved = threadCount();
  setThreadCount(threads);
  static SequenceSettings settings;
  writeStartupValues(settings);
  applyKey(settings, "SourceFile", pattern);
  applyKey(settings, "OutputFile", "unused.yuv");
  applyKey(settings, "NumberOfFrames", std::to_string(kPictures));
  deriveSettings(settings);
  std::unique_ptr<HDRConvert> driver(createHDRConvert(settings));
  driver->init(settings);
  std::vector<float> planes[3];
  for (auto& p : planes) p.resize(static_cast<std::size_t>(kWidth) * kHeight);
  double convertTime = 0.0, readTime = 0.0;
  for (auto _ : state) {
    // The whole sequence converted, then the whole sequence read by the library: the
    // reader decodes each picture's line blocks band by band on the conversion's
    // threads and loads the next file while one converts, as a run does.
    const auto t0 = std::chrono::steady_clock::now();
    for (int n = 0; n < kPictures; ++n) benchmark::DoNotOptimize(driver->convertFrame(settings, n));
    const auto t1 = std::chrono::steady_clock::now();
    Imf::setGlobalThreadCount(threads);
    for (int n = 0; n < kPictures; ++n) readPixels(frameName(pattern, n), planes, threads);
    const auto t2 = std::chrono::steady_clock::now();
    convertTime += seconds(t1 - t0);
    readTime += seconds(t2 - t1);
    state.SetIterationTime(seconds(t1 - t0) / kPictures);
  }
  setThreadCount(saved);
  state.counters["x_exr_read"] = convertTime / readTime;
  state.counters["exr_read_ms"] = 1000.0 * readTime / static_cast<double>(state.iterations() * kPictures);
  driver->release();
}

}  // namespace

// ZIP (3), PIZ (4), DWAA (8), with 2 threads.
BENCHMARK(BM_ConvertCompressedExr)
    ->Args({3, 2})
    ->Args({4, 2})
    ->Args({8, 2})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

BENCHMARK_MAIN();
