// The chart view on the X display (run under Xvfb: Mesa's software renderer), 960 x 540,
// over a full-frame 1920 x 1080 region. Each benchmark times the view's own redraw beside
// the straightforward drawing in the same iteration: the whole chart from ChartData with
// one immediate-mode point per region pixel, as every tick of a view without caching
// would draw it. Counters: x_straightforward is the redraw time over the straightforward
// time; same_picture is 1 when both framebuffers are identical; points is what the
// view's redraw sent to OpenGL. The argument is the chart mode.
//   BM_DataChangeRedraw  a change of ChartData (generation bump) and the paint it causes
//   BM_IdleTick          a tick with nothing changed (idle_ms is its time in ms)
// Scenes: graded (a camera-like picture) and scattered (chromaticities spread over the
// whole BT.2020 triangle at random luminances, the hardest case for the point reduction).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "analysis/chart_data.h"
#include "charts/opengl_backend.h"
#include "charts/opengl_control.h"

using namespace korvane;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr std::size_t kPixels = static_cast<std::size_t>(kWidth) * kHeight;
constexpr int kViewWidth = 960;
constexpr int kViewHeight = 540;

struct Scene {
  explicit Scene(bool scattered) : data(std::make_unique<ChartData>()) {
    for (auto& p : xyz) p.resize(kPixels);
    for (auto& p : yupvp) p.resize(kPixels);
    for (auto& m : masks) m.resize(kPixels);
    constexpr double kTau = 6.283185307179586;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int r = 0; r < kHeight; ++r) {
      for (int c = 0; c < kWidth; ++c) {
        const double across = static_cast<double>(c) / kWidth;
        const double down = static_cast<double>(r) / (kHeight - 1);
        double red, green, blue;
        if (scattered) {
          const double lum = std::pow(10.0, -2.0 + 5.6 * unit(rng));
          red = lum * unit(rng);
          green = lum * unit(rng);
          blue = lum * unit(rng);
        } else {
          // Hue, saturation and luminance (black to 4000 cd/m2) change smoothly across the
          // picture, with a 2 % noise on each component as a camera would give.
          const double hue = kTau * (across + 0.3 * std::sin(kTau * down));
          const double sat = 0.15 + 0.85 * (0.5 + 0.5 * std::sin(kTau * (1.5 * down + 0.5 * across)));
          const double lum = 4000.0 * std::pow(down, 3.0) * (0.6 + 0.4 * std::cos(kTau * 2.0 * across));
          const auto jitter = [&] { return 1.0 + 0.02 * (2.0 * unit(rng) - 1.0); };
          red = lum * (1.0 + sat * std::cos(hue)) * jitter();
          green = lum * (1.0 + sat * std::cos(hue - 2.094)) * jitter();
          blue = lum * (1.0 + sat * std::cos(hue + 2.094)) * jitter();
        }
        // BT.2020 RGB to XYZ, then Y u'v' (NaN for black, as the conversion chain gives).
        const double X = 0.636958 * red + 0.144617 * green + 0.168881 * blue;
        const double Y = 0.262700 * red + 0.677998 * green + 0.059302 * blue;
        const double Z = 0.028073 * green + 1.060985 * blue;
        const std::size_t i = static_cast<std::size_t>(c) + static_cast<std::size_t>(r) * kWidth;
        xyz[0][i] = static_cast<float>(X);
        xyz[1][i] = static_cast<float>(Y);
        xyz[2][i] = static_cast<float>(Z);
        const double d = X + 15.0 * Y + 3.0 * Z;
        yupvp[0][i] = static_cast<float>(Y);
        yupvp[1][i] = static_cast<float>(4.0 * X / d);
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
    // Counts as the region statistics would give them (their exact values do not change
    // the drawing time).
    for (std::size_t i = 0; i < kPixels; ++i) {
      const float y = yupvp[0][i];
      if (y >= 0.0f && y < 9999.5f) ++data->m_nitCount[static_cast<int>(y + 0.5f)];
    }
    for (int k = 0; k < kClassCount; ++k) data->m_lumaBins[k] = 1000 * (k + 1);
    for (int k = 0; k < 7; ++k) data->m_uBins[k] = data->m_vBins[k] = 500 * (k + 1);
  }

  std::vector<float> xyz[3];
  std::vector<float> yupvp[3];
  std::vector<std::uint8_t> masks[3];
  std::int32_t roiStart[2] = {0, 0};
  std::int32_t roiEnd[2] = {kWidth, kHeight};
  std::unique_ptr<ChartData> data;
};

// A shown 960 x 540 chart view in its own top-level window.
struct ShownView {
  ShownView(ChartData* data, bool straightforward, int x) : view(&host, data, nullptr) {
    host.setGeometry(x, 0, kViewWidth, kViewHeight);
    view.createChartWindow(QRect(0, 0, kViewWidth, kViewHeight));
    view.setStraightforwardDrawing(straightforward);
    host.show();
    if (!QTest::qWaitForWindowExposed(&host)) std::abort();
  }
  QWidget host;
  OpenGLControl view;
};

struct Bench {
  explicit Bench(bool scattered)
      : scene(scattered), cached(scene.data.get(), false, 0), straightforward(scene.data.get(), true, kViewWidth) {}
  void setMode(int mode) {
    scene.data->m_chartMode = mode;
    cached.view.resetView(mode);
    straightforward.view.resetView(mode);
    ++scene.data->m_generation;
  }
  Scene scene;
  ShownView cached;
  ShownView straightforward;
};

// Created on first use, destroyed before the application.
std::unique_ptr<Bench> benches[2];

Bench& bench(bool scattered) {
  auto& b = benches[scattered ? 1 : 0];
  if (!b) b = std::make_unique<Bench>(scattered);
  return *b;
}

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A tick of the view and the paint it causes, until the framebuffer is read back.
QImage tickAndPaint(OpenGLControl& view) {
  view.chartTick();
  return view.grabFramebuffer();
}

void dataChangeRedraw(benchmark::State& state, bool scattered) {
  Bench& b = bench(scattered);
  const int mode = static_cast<int>(state.range(0));
  b.setMode(mode);
  tickAndPaint(b.cached.view);
  double cachedTime = 0.0;
  double straightTime = 0.0;
  bool same = true;
  for (auto _ : state) {
    ++b.scene.data->m_generation;
    const Clock::time_point t0 = Clock::now();
    const QImage mine = tickAndPaint(b.cached.view);
    const Clock::time_point t1 = Clock::now();
    const QImage reference = tickAndPaint(b.straightforward.view);
    const Clock::time_point t2 = Clock::now();
    cachedTime += seconds(t0, t1);
    straightTime += seconds(t1, t2);
    same = same && mine == reference;
    state.SetIterationTime(seconds(t0, t1));
  }
  state.counters["x_straightforward"] = cachedTime / straightTime;
  state.counters["same_picture"] = same ? 1.0 : 0.0;
  state.counters["points"] = static_cast<double>(b.cached.view.pointsDrawn());
  state.counters["straightforward_ms"] = 1e3 * straightTime / static_cast<double>(state.iterations());
}

void idleTick(benchmark::State& state, bool scattered) {
  Bench& b = bench(scattered);
  const int mode = static_cast<int>(state.range(0));
  b.setMode(mode);
  tickAndPaint(b.cached.view);
  const Clock::time_point r0 = Clock::now();
  tickAndPaint(b.straightforward.view);
  const double straightTime = seconds(r0, Clock::now());
  // The ticks above also asked for repaints; let them happen before the idle ticks.
  QApplication::processEvents();
  const std::uint64_t paints = b.cached.view.paintCount();
  double idle = 0.0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    b.cached.view.chartTick();
    QApplication::processEvents();
    const double t = seconds(t0, Clock::now());
    idle += t;
    state.SetIterationTime(t);
  }
  const double perTick = idle / static_cast<double>(state.iterations());
  state.counters["x_straightforward"] = perTick / straightTime;
  state.counters["idle_ms"] = 1e3 * perTick;
  state.counters["repaints"] = static_cast<double>(b.cached.view.paintCount() - paints);
}

void BM_DataChangeRedraw_Graded(benchmark::State& state) { dataChangeRedraw(state, false); }
void BM_DataChangeRedraw_Scattered(benchmark::State& state) { dataChangeRedraw(state, true); }
void BM_IdleTick_Graded(benchmark::State& state) { idleTick(state, false); }

BENCHMARK(BM_DataChangeRedraw_Graded)->DenseRange(0, 3)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataChangeRedraw_Scattered)
    ->DenseRange(0, 3)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleTick_Graded)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setChartSurfaceFormat();
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (auto& b : benches) b.reset();
  return 0;
}
