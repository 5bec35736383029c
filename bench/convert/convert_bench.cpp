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
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

using namespace korvane;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Graded BT.2020 light in cd/m2: hue around the frame, saturation across it, luminance
// from black to 4000 down it.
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
    exrFile = dir.path() + "/bench_00000.exr";
    tiffPattern = dir.path() + "/bench_%05d.tif";
    fixtures::writeExrRgb(exrFile, kWidth, kHeight, rgb[0], rgb[1], rgb[2], {}, fixtures::ExrPixel::Half);
    fixtures::writeTiff(dir.path() + "/bench_00000.tif", kWidth, kHeight, 16, fixtures::Endian::Little, 16, codes);
  }
  testing::TempDir dir;
  std::string exrPattern, exrFile, tiffPattern;
};

Sequences& sequences() {
  static Sequences s;
  return s;
}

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
