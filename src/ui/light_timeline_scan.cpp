#include "ui/light_timeline_scan.h"

#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "analysis/qc_report.h"
#include "convert/hdr_convert.h"
#include "core/fatal_error.h"
#include "core/parallel.h"

namespace korvane {

namespace {

constexpr auto kYieldSleep = std::chrono::milliseconds(10);
// The report's level only decides its above-level share, which the strip does not show.
constexpr float kReportLevel = 1000.0f;

// Calls release() before the delete on each way out of scan(), including the early return and
// exceptions.
struct DriverRelease {
  void operator()(HDRConvert* d) const {
    d->release();
    delete d;
  }
};

}  // namespace

void LightTimelineScan::start(const SequenceSettings& settings, Busy busy, Receivers receivers) {
  stop();
  m_busy = std::move(busy);
  m_receivers = std::move(receivers);
  m_worker.start([this, settings](std::stop_token stop, std::uint64_t generation) { scan(settings, stop, generation); });
}

void LightTimelineScan::scan(SequenceSettings s, std::stop_token stop, std::uint64_t generation) {
  // The team size is the calling thread's own: the window's stages keep theirs.
  setThreadCount(1);
  int frames = 0;
  bool complete = false;
  std::vector<QcVerdict> verdicts;
  try {
    std::unique_ptr<HDRConvert, DriverRelease> driver(createHDRConvert(s));
    if (driver) {
      driver->init(s);
      QcReport report(s.m_sourceFormat.m_width[0], s.m_sourceFormat.m_height[0], kReportLevel, s.m_numberOfFrames);
      // The declaration as the driver's start found it; the pictures read later only
      // add notes of their own values.
      const Hdr10Metadata* stated = driver->declaredMetadata();
      const bool declares = stated != nullptr && (stated->m_hasMastering || stated->m_hasLightLevel);
      const Hdr10Metadata declared = declares ? *stated : Hdr10Metadata{};
      const std::unique_ptr<QcGamutCount> gamut = masteringGamutCount(declared);
      report.countGamut(gamut.get());
      if (declares) handOver(m_receiver, m_generations, generation, [this] { m_receivers.declared(); });
      if (driver->measureInto(&report)) {
        complete = true;
        for (int n = 0; n < s.m_numberOfFrames; ++n) {
          while (m_busy && m_busy() && !stop.stop_requested()) {
            m_waiting.store(true, std::memory_order_release);
            std::this_thread::sleep_for(kYieldSleep);
          }
          m_waiting.store(false, std::memory_order_release);
          if (stop.stop_requested()) return;
          if (driver->convertFrame(s, n) == nullptr) {
            complete = false;
            break;
          }
          const QcFrame& q = report.frames().back();
          const TimelineFrame figures{true, q.m_maxRgb, q.m_fall, q.m_outsideBt709, q.m_outsideP3};
          handOver(m_receiver, m_generations, generation, [this, n, figures] { m_receivers.measured(n, figures); });
          frames = n + 1;
        }
        if (complete && declares) verdicts = judgeDeclaration(declared, report.summary(), gamut.get());
      }
    }
  } catch (const FatalError&) {
    complete = false;  // its message is printed; the window goes on without the rest
  } catch (const std::bad_alloc&) {
    complete = false;
  }
  handOver(m_receiver, m_generations, generation, [this, frames, complete, verdicts = std::move(verdicts)] {
    m_receivers.ended(frames, complete, verdicts);
  });
}

}  // namespace korvane
