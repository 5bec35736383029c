// The analysis passes on a 1920 x 1080 picture, each beside a plain copy of the planes it
// reads, timed in the same benchmark: the counter x_copy is the pass time over the copy
// time. The argument is the thread count.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "analysis/chart_data.h"
#include "analysis/gamut_masks.h"
#include "analysis/region_statistics.h"
#include "analysis/time_section.h"
#include "core/parallel.h"

using namespace korvane;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;

// A graded picture like a camera frame: hue, saturation and luminance (black to
// 4000 cd/m2) change smoothly across it, with a fine noise on every component, so every
// class, both gamut outcomes and black pixels occur. The scattered variant changes the
// saturation from one pixel to the next, so that neighbours mark distant map cells: the
// worst case of the occupancy maps.
struct Scene {
  explicit Scene(bool scattered) : data(std::make_unique<ChartData>()) {
    for (auto& p : xyz) p.resize(kPixels);
    for (auto& p : yupvp) p.resize(kPixels);
    for (auto& m : masks) m.resize(kPixels);
    constexpr double kTau = 6.283185307179586;
    std::uint32_t noise = 12345;
    const auto jitter = [&noise] {
      noise = noise * 1664525u + 1013904223u;
      return 1.0 + 0.02 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
    };
    for (int r = 0; r < kHeight; ++r) {
      for (int c = 0; c < kWidth; ++c) {
        const double across = static_cast<double>(c) / kWidth;
        const double down = static_cast<double>(r) / (kHeight - 1);
        double hue, sat, lum;
        if (scattered) {
          hue = kTau * across;
          sat = 0.2 + 0.8 * ((r * 7 + c) % 97) / 96.0;
          lum = 4000.0 * std::pow(down, 3.0);
        } else {
          hue = kTau * (across + 0.3 * std::sin(kTau * down));
          sat = 0.15 + 0.85 * (0.5 + 0.5 * std::sin(kTau * (1.5 * down + 0.5 * across)));
          lum = 4000.0 * std::pow(down, 3.0) * (0.6 + 0.4 * std::cos(kTau * 2.0 * across));
        }
        // BT.2020 RGB around the grey axis, then to XYZ.
        const double red = lum * (1.0 + sat * std::cos(hue)) * (scattered ? 1.0 : jitter());
        const double green = lum * (1.0 + sat * std::cos(hue - 2.094)) * (scattered ? 1.0 : jitter());
        const double blue = lum * (1.0 + sat * std::cos(hue + 2.094)) * (scattered ? 1.0 : jitter());
        const double X = 0.636958 * red + 0.144617 * green + 0.168881 * blue;
        const double Y = 0.262700 * red + 0.677998 * green + 0.059302 * blue;
        const double Z = 0.000000 * red + 0.028073 * green + 1.060985 * blue;
        const std::size_t i = static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * kWidth;
        xyz[0][i] = static_cast<float>(X);
        xyz[1][i] = static_cast<float>(Y);
        xyz[2][i] = static_cast<float>(Z);
        const double d = X + 15.0 * Y + 3.0 * Z;
        yupvp[0][i] = static_cast<float>(Y);
        yupvp[1][i] = static_cast<float>(4.0 * X / d);  // NaN for black, as the chain gives
        yupvp[2][i] = static_cast<float>(9.0 * Y / d);
      }
    }
    for (int i = 0; i < 3; ++i) {
      data->m_xyzPlane[i] = xyz[i].data();
      data->m_yupvpPlane[i] = yupvp[i].data();
    }
    data->m_frameWidth = kWidth;
    data->m_frameHeight = kHeight;
    data->m_outside709Mask = masks[0].data();
    data->m_outsideP3Mask = masks[1].data();
    data->m_rangeMask = masks[2].data();
    data->m_roiStart = roiStart;
    data->m_roiEnd = roiEnd;
    maps.attach(*data);
  }

  std::vector<float> xyz[3];
  std::vector<float> yupvp[3];
  std::vector<std::uint8_t> masks[3];
  std::int32_t roiStart[2] = {0, 0};
  std::int32_t roiEnd[2] = {kWidth, kHeight};
  std::unique_ptr<ChartData> data;
  AnalysisMaps maps;
};

Scene& scene() {
  static Scene s(false);
  return s;
}
Scene& scatteredScene() {
  static Scene s(true);
  return s;
}

// Best of several plain copies of the given planes into one buffer, in seconds.
double copySeconds(const std::vector<const float*>& planes) {
  static std::vector<float> target(6 * kPixels);
  double best = 1e30;
  for (int k = 0; k < 15; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t p = 0; p < planes.size(); ++p)
      std::memcpy(target.data() + p * kPixels, planes[p], kPixels * sizeof(float));
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

template <class Pass>
void runBesideCopy(benchmark::State& state, const std::vector<const float*>& planes, Pass&& pass) {
  setThreadCount(static_cast<int>(state.range(0)));
  pass();  // warm the thread team and the touched memory
  const double before = copySeconds(planes);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    pass();
    benchmark::ClobberMemory();
  }
  const auto t1 = std::chrono::steady_clock::now();
  const double copy = std::min(before, copySeconds(planes));
  const double perPass = std::chrono::duration<double>(t1 - t0).count() / static_cast<double>(state.iterations());
  state.counters["x_copy"] = perPass / copy;
  state.counters["copy_ms"] = copy * 1e3;
}

void BM_MaskPassMode0(benchmark::State& state) {
  Scene& s = scene();
  runBesideCopy(state, {s.xyz[0].data(), s.xyz[1].data(), s.xyz[2].data()}, [&] {
    updateGamutMasks(*s.data, 0);
    updateRangeMask(*s.data, 0);
  });
}

void BM_MaskPassMode2(benchmark::State& state) {
  Scene& s = scene();
  runBesideCopy(state, {s.yupvp[0].data(), s.yupvp[1].data(), s.yupvp[2].data()}, [&] {
    updateGamutMasks(*s.data, 2);
    updateRangeMask(*s.data, 2);
  });
}

void BM_RegionStatisticsAndLevels(benchmark::State& state) {
  Scene& s = scene();
  runBesideCopy(state, {s.yupvp[0].data(), s.yupvp[1].data(), s.yupvp[2].data()}, [&] {
    updateRegionStatistics(*s.data);
    updateNitCount(*s.data);
  });
}

void timeSectionFrame(benchmark::State& state, Scene& s) {
  const float* xyz[3] = {s.xyz[0].data(), s.xyz[1].data(), s.xyz[2].data()};
  const float* yupvp[3] = {s.yupvp[0].data(), s.yupvp[1].data(), s.yupvp[2].data()};
  resetTimeSection(*s.data);
  runBesideCopy(state, {xyz[0], xyz[1], xyz[2], yupvp[0], yupvp[1], yupvp[2]},
                [&] { accumulateTimeSectionFrame(*s.data, xyz, kWidth, kHeight, yupvp, kWidth, kHeight); });
}

void BM_TimeSectionFrame(benchmark::State& state) { timeSectionFrame(state, scene()); }
void BM_TimeSectionFrameScattered(benchmark::State& state) { timeSectionFrame(state, scatteredScene()); }

}  // namespace

BENCHMARK(BM_MaskPassMode0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskPassMode2)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionStatisticsAndLevels)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeSectionFrame)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimeSectionFrameScattered)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
