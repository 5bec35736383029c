// DisplayCodeMap::codeRow over a 960 x 540 preview of graded linear light (0 to 4000
// cd/m2, the benchmark scene at preview size), one thread, row by row beside the
// bucket lookup the map used before its gathered table: a 64 KB table per plane on the
// top 17 bits of the pattern giving the code at the bucket start, then one or more
// compares with the thresholds. The reference is rebuilt here from the map's own
// thresholds, so both give the same codes. The counter x_bucket_lookup is codeRow's time
// over the reference's; ns_per_sample and bucket_ns_per_sample are the two speeds. The
// argument picks the chain: 0 the start-up one (PQ in one step), 1 a 2.4 power curve.

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "convert/display_code_map.h"
#include "convert/driver_parts.h"
#include "core/settings.h"

using namespace korvane;

namespace {

constexpr int kPreviewWidth = 960;
constexpr int kPreviewHeight = 540;

// The earlier lookup: code at the bucket start, then `steps` threshold compares.
class BucketLookup {
 public:
  explicit BucketLookup(const DisplayCodeMap& map) : m_map(map) {
    for (int c = 0; c < 3; ++c) {
      Plane& p = m_planes[c];
      p.limits[0] = 0;
      for (int k = 1; k < 256; ++k) {
        const float t = map.threshold(c, k);
        p.limits[k] = std::isnan(t) ? 0xFFFFFFFFu : std::bit_cast<std::uint32_t>(t);
      }
      p.limits[256] = 0xFFFFFFFFu;
      const std::size_t buckets = (std::size_t{0x7F7FFFFFu} >> kShift) + 1;
      p.base.assign(buckets, 0);
      p.steps = 0;
      int code = 0;
      for (std::size_t b = 0; b < buckets; ++b) {
        const std::uint64_t start = static_cast<std::uint64_t>(b) << kShift;
        const std::uint64_t end = start + (std::uint64_t{1} << kShift) - 1;
        while (code < 255 && p.limits[code + 1] <= start) ++code;
        p.base[b] = static_cast<std::uint8_t>(code);
        int inside = 0;
        while (code + inside < 255 && p.limits[code + inside + 1] <= end) ++inside;
        if (inside > p.steps) p.steps = inside;
      }
    }
  }

  // Out of line, as the map's own loop was, so that its locals stay in registers.
  [[gnu::noinline]] void codeRow(int plane, const float* src, std::uint8_t* dst, std::int64_t n) const {
    const Plane& p = m_planes[plane];
    const std::uint8_t* const base = p.base.data();
    const std::uint32_t* const limits = p.limits;
    const int steps = p.steps;
    for (std::int64_t x = 0; x < n; ++x) {
      const float v = src[x];
      const std::uint32_t key = std::bit_cast<std::uint32_t>(v);
      int c;
      if (key >= 0x7F800000u) {
        c = m_map.chainCode(plane, v);
      } else {
        c = base[key >> kShift];
        if (steps == 1) {
          c += key >= limits[c + 1];
        } else {
          for (int j = 0; j < steps; ++j) c += key >= limits[c + 1];
        }
      }
      dst[x] = static_cast<std::uint8_t>(c);
    }
  }

 private:
  static constexpr int kShift = 15;
  struct Plane {
    std::uint32_t limits[257];
    std::vector<std::uint8_t> base;
    int steps;
  };
  const DisplayCodeMap& m_map;
  Plane m_planes[3];
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_CodeRow(benchmark::State& state) {
  SequenceSettings settings;
  writeStartupValues(settings);
  if (state.range(0) == 1) {
    settings.m_outputFormat.m_transferFunction = TF_POWER;
    settings.m_outputFormat.m_systemGamma = 2.4f;
  }
  const TransferStages stages = createTransferStages(settings);
  std::unique_ptr<TransferFunction> source(stages.source), normalize(stages.normalize), output(stages.output);

  Frame preview(kPreviewWidth, kPreviewHeight, true, CS_RGB, CP_2020, CF_444, SR_FULL, 16, TF_NULL, 1.0f);
  Frame display(kPreviewWidth, kPreviewHeight, false, CS_RGB, CP_2020, CF_444, SR_FULL, 8, TF_NULL, 1.0f);
  Frame reference(kPreviewWidth, kPreviewHeight, false, CS_RGB, CP_2020, CF_444, SR_FULL, 8, TF_NULL, 1.0f);
  for (int y = 0; y < kPreviewHeight; ++y) {
    for (int x = 0; x < kPreviewWidth; ++x) {
      const double hue = 6.283185307179586 * x / kPreviewWidth;
      const double sat = 0.2 + 0.8 * ((y * 7 + x) % 97) / 96.0;
      const double lum = 4000.0 * std::pow(static_cast<double>(y) / (kPreviewHeight - 1), 3.0);
      const double v[3] = {lum * (1.0 + sat * std::cos(hue)) / 2, lum * (1.0 + sat * std::cos(hue - 2.094)) / 2,
                           lum * (1.0 + sat * std::cos(hue + 2.094)) / 2};
      for (int c = 0; c < 3; ++c) preview.m_floatPlane[c][y * kPreviewWidth + x] = static_cast<float>(v[c]);
    }
  }
  DisplayCodeMap map;
  if (!map.build(normalize.get(), *output, preview, display)) {
    state.SkipWithError("the display code map does not hold for this chain");
    return;
  }
  const BucketLookup bucket(map);

  // As in the conversion, each row is coded right after it was written, so the timed
  // calls find it in the first-level cache; the copy in is not timed.
  std::vector<float> row(3 * kPreviewWidth);
  std::vector<std::uint8_t> mapped(3 * kPreviewWidth), looked(3 * kPreviewWidth);
  double mapTime = 0.0, bucketTime = 0.0;
  for (auto _ : state) {
    double iterationTime = 0.0;
    for (int y = 0; y < kPreviewHeight; ++y) {
      for (int c = 0; c < 3; ++c) {
        std::memcpy(row.data() + c * kPreviewWidth, preview.m_floatPlane[c] + y * kPreviewWidth,
                    kPreviewWidth * sizeof(float));
      }
      const auto t0 = std::chrono::steady_clock::now();
      for (int c = 0; c < 3; ++c) {
        map.codeRow(c, row.data() + c * kPreviewWidth, 1, mapped.data() + c * kPreviewWidth, kPreviewWidth);
      }
      benchmark::ClobberMemory();
      const auto t1 = std::chrono::steady_clock::now();
      for (int c = 0; c < 3; ++c) {
        bucket.codeRow(c, row.data() + c * kPreviewWidth, looked.data() + c * kPreviewWidth, kPreviewWidth);
      }
      benchmark::ClobberMemory();
      const auto t2 = std::chrono::steady_clock::now();
      iterationTime += seconds(t1 - t0);
      bucketTime += seconds(t2 - t1);
      for (int c = 0; c < 3; ++c) {
        std::memcpy(display.m_dataPlane[c] + y * kPreviewWidth, mapped.data() + c * kPreviewWidth, kPreviewWidth);
        std::memcpy(reference.m_dataPlane[c] + y * kPreviewWidth, looked.data() + c * kPreviewWidth, kPreviewWidth);
      }
    }
    mapTime += iterationTime;
    state.SetIterationTime(iterationTime);
  }
  const std::int64_t samples = std::int64_t{3} * kPreviewWidth * kPreviewHeight;
  for (std::int64_t i = 0; i < samples; ++i) {
    if (display.m_data[i] != reference.m_data[i]) {
      state.SkipWithError("codeRow differs from the bucket lookup");
      return;
    }
  }
  const double total = static_cast<double>(state.iterations()) * static_cast<double>(samples);
  state.counters["x_bucket_lookup"] = mapTime / bucketTime;
  state.counters["ns_per_sample"] = 1e9 * mapTime / total;
  state.counters["bucket_ns_per_sample"] = 1e9 * bucketTime / total;
}

}  // namespace

BENCHMARK(BM_CodeRow)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

BENCHMARK_MAIN();
