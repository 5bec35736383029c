// Reading one 1920 x 1080 picture: our OpenEXR reader (read and unpack to float planes)
// beside OpenEXR's InputFile::readPixels into float, and our TIFF reader beside
// libtiff's strip reads into 16-bit samples. The same files, the same run; the figure
// that counts is the ratio printed at the end (our time / the library's), for our
// default team and for one and four threads. The deferred runs read the picture without
// its samples and then decode every row, band by band, into a small buffer per thread,
// as a conversion pass that converts each band while it is in cache does.

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfThreading.h>
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "input/input_exr.h"
#include "input/input_tiff.h"
#include "support/image_fixtures.h"
#include "support/temp_dir.h"

namespace {

using namespace korvane;
using namespace korvane::fixtures;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRowsPerStrip = 16;

struct Files {
  korvane::testing::TempDir dir;
  std::string exrPrefix = dir.file("bench_");
  std::string exr = dir.file("bench_00000.exr");
  std::string tiff = dir.file("bench_00000.tif");
  Files() {
    writeExrRgb(exr, kWidth, kHeight, exrPattern(kWidth, kHeight, 1), exrPattern(kWidth, kHeight, 2),
                exrPattern(kWidth, kHeight, 3), {}, ExrPixel::Half);
    writeTiff(tiff, kWidth, kHeight, 16, Endian::Little, kRowsPerStrip, tiffPattern(kWidth, kHeight, 16, 1));
  }
};

Files& files() {
  static Files f;
  return f;
}

VideoFileSpec specFor(const std::string& prefix, const char* suffix, FileType type) {
  VideoFileSpec spec;
  std::memset(static_cast<void*>(&spec), 0, sizeof spec);
  setName(spec.m_namePrefix, prefix.c_str());
  setName(spec.m_nameSuffix, suffix);
  spec.m_fileHandle = -1;
  spec.m_fileType = type;
  spec.m_leadingZeros = true;
  spec.m_digitCount = 5;
  return spec;
}

// Our readers run with the team size given by the argument (0: the default team),
// restored afterwards; the references are single-threaded libraries.
class Team {
 public:
  explicit Team(std::int64_t threads) : m_previous(threadCount()) {
    if (threads > 0) setThreadCount(static_cast<int>(threads));
  }
  ~Team() { setThreadCount(m_previous); }

 private:
  int m_previous;
};

void ExrOurs(benchmark::State& state) {
  const Team team(state.range(0));
  VideoFileSpec spec = specFor(files().exrPrefix, ".exr", FT_EXR);
  FrameDescriptor source;
  InputEXR reader(spec, source);
  if (reader.readOneFrame(spec, 0, 0, 0) != 1) state.SkipWithError("our EXR read failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.readOneFrame(spec, 0, 0, 0));
    benchmark::DoNotOptimize(reader.m_floatData[reader.m_sampleTotal - 1]);
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3 * 2);
}

void ExrOpenEXR(benchmark::State& state) {
  std::vector<float> planes[3];
  for (auto& p : planes) p.resize(static_cast<std::size_t>(kWidth) * kHeight);
  for (auto _ : state) {
    Imf::InputFile file(files().exr.c_str());
    const Imath::Box2i dw = file.header().dataWindow();
    Imf::FrameBuffer fb;
    const char* names[] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
      fb.insert(names[c], Imf::Slice::Make(Imf::FLOAT, planes[c].data(), dw, sizeof(float), sizeof(float) * kWidth));
    }
    file.setFrameBuffer(fb);
    file.readPixels(dw.min.y, dw.max.y);
    benchmark::DoNotOptimize(planes[2].back());
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3 * 2);
}

void TiffOurs(benchmark::State& state) {
  const Team team(state.range(0));
  VideoFileSpec spec = specFor(files().exrPrefix, ".tif", FT_TIFF);
  FrameDescriptor source;
  InputTIFF reader(spec, source);
  if (reader.readOneFrame(spec, 0, 0, 0) != 1) state.SkipWithError("our TIFF read failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.readOneFrame(spec, 0, 0, 0));
    benchmark::DoNotOptimize(reader.m_ui16Data[reader.m_sampleTotal - 1]);
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3 * 2);
}

// Rows of every band go to the same per-thread rows, which stay in the core's cache.
constexpr std::int64_t kBandRows = 16;

template <class Sample>
void decodeAllRows(const Input& reader, std::vector<Sample>& rows) {
  const std::int64_t width = reader.m_planeWidth[0];
  const std::int64_t bandSamples = width * kBandRows;
  const auto need = static_cast<std::size_t>(threadCount() * 3 * bandSamples);
  if (rows.size() < need) rows.resize(need);
  parallelChunks(reader.m_planeHeight[0], [&](int thread, std::int64_t begin, std::int64_t end) {
    Sample* mine = rows.data() + static_cast<std::size_t>(thread) * 3 * static_cast<std::size_t>(bandSamples);
    RowTarget target;
    for (int c = 0; c < 3; ++c) {
      if constexpr (sizeof(Sample) == 4) {
        target.f[c] = mine + c * bandSamples;
      } else {
        target.w[c] = mine + c * bandSamples;
      }
    }
    target.stride = width;
    for (std::int64_t y = begin; y < end; y += kBandRows) {
      reader.decodeRows(y, std::min(end, y + kBandRows), target);
      benchmark::DoNotOptimize(mine[0]);
    }
  });
}

// A deferred read of the picture and the decode of all its rows, by reader type.
template <class Reader, class Sample>
void deferredRead(benchmark::State& state, const char* suffix, FileType fileType) {
  const Team team(state.range(0));
  VideoFileSpec spec = specFor(files().exrPrefix, suffix, fileType);
  FrameDescriptor source;
  Reader reader(spec, source);
  reader.m_deferSamples = true;
  std::vector<Sample> rows;
  if (reader.readOneFrame(spec, 0, 0, 0) != 1 || !reader.m_samplesDeferred) state.SkipWithError("deferred read failed");
  for (auto _ : state) {
    benchmark::DoNotOptimize(reader.readOneFrame(spec, 0, 0, 0));
    decodeAllRows(reader, rows);
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3 * 2);
}

void ExrDeferred(benchmark::State& state) { deferredRead<InputEXR, float>(state, ".exr", FT_EXR); }

void TiffDeferred(benchmark::State& state) { deferredRead<InputTIFF, std::uint16_t>(state, ".tif", FT_TIFF); }

void TiffLibtiff(benchmark::State& state) {
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(kWidth) * kHeight * 3);
  TIFFSetWarningHandler(nullptr);
  for (auto _ : state) {
    TIFF* t = TIFFOpen(files().tiff.c_str(), "r");
    const tstrip_t strips = TIFFNumberOfStrips(t);
    auto* dst = reinterpret_cast<std::uint8_t*>(samples.data());
    for (tstrip_t s = 0; s < strips; ++s) {
      const tmsize_t got = TIFFReadEncodedStrip(t, s, dst, -1);
      if (got < 0) break;
      dst += got;
    }
    TIFFClose(t);
    benchmark::DoNotOptimize(samples.back());
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 3 * 2);
}

// Console output plus, at the end, each of our runs divided by its reference run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // With repetitions the median stands for the benchmark; without, its one run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        m_time[name] = r.GetAdjustedRealTime();
        m_median[name] = true;
      } else if (r.run_type == Run::RT_Iteration && !m_median[name]) {
        m_time[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* team : {"0", "1", "2", "4"}) {
      ratio("OpenEXR 1920x1080 half RGB", team, std::string("ExrOurs/") + team, "ExrOpenEXR");
      ratio("OpenEXR 1920x1080 half RGB, deferred + all rows", team, std::string("ExrDeferred/") + team, "ExrOpenEXR");
      ratio("TIFF 1920x1080 16-bit RGB", team, std::string("TiffOurs/") + team, "TiffLibtiff");
      ratio("TIFF 1920x1080 16-bit RGB, deferred + all rows", team, std::string("TiffDeferred/") + team, "TiffLibtiff");
    }
  }

 private:
  void ratio(const char* what, const char* team, const std::string& ours, const std::string& theirs) {
    const auto a = find(ours), b = find(theirs);
    const std::string threads = std::string(team) == "0" ? "default team" : std::string(team) + " thread(s)";
    if (a > 0 && b > 0) std::printf("ratio %s, %s (ours / reference): %.3f\n", what, threads.c_str(), a / b);
  }
  double find(const std::string& name) const {
    const auto it = m_time.find(name);
    return it == m_time.end() ? 0.0 : it->second;
  }
  std::map<std::string, double> m_time;
  std::map<std::string, bool> m_median;
};

}  // namespace

BENCHMARK(ExrOurs)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExrDeferred)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ExrOpenEXR)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TiffOurs)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TiffDeferred)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(TiffLibtiff)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::printf("OpenEXR global thread count: %d\n", Imf::globalThreadCount());
  files();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
