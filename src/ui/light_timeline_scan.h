#pragma once
// The light-level timeline's background scan: a worker with its own conversion driver
// and reader over a copy of the run parameters converts the sequence from frame 0 on
// and measures each picture with the QC report's per-frame pass. It shares no frame
// with the window and never takes the frame lock.
//
// It yields: before each frame it waits, in short sleeps, while `busy` says that the
// window's playback or analysis worker runs, and its conversion stages run on one
// thread, so the window and its worker keep the processor.
//
// When the sequence declares HDR10 metadata, the scan also counts the pixels outside
// the mastering display's primaries and, once it has measured every frame, judges the
// declaration as korvane-convert's report does (qc_declared.h), so that both give the
// same verdicts.
//
// The declaration, every frame measured and the end of the scan are handed over to the
// receiver's thread (frame_worker.h) with the scan's own generation: stop() ends it, so
// nothing of a stopped scan arrives afterwards. A driver that cannot be made or cannot measure its
// pictures (chroma not at full size), a failure while converting (such as no memory)
// and a picture that cannot be read end the scan, with the frames measured before.

#include <QObject>
#include <atomic>
#include <functional>
#include <vector>

#include "analysis/qc_declared.h"
#include "core/settings.h"
#include "ui/frame_worker.h"
#include "ui/light_timeline_columns.h"

namespace korvane {

class LightTimelineScan {
 public:
  // On the receiver's thread: the sequence declares HDR10 metadata (before its first
  // frame, and only then); frame n measured; the scan ended after `frames` frames,
  // `complete` when it reached the end of the sequence, with the verdicts on the
  // declaration when there is one and the scan is complete (empty otherwise).
  using Declared = std::function<void()>;
  using FrameMeasured = std::function<void(int n, const TimelineFrame& figures)>;
  using ScanEnded = std::function<void(int frames, bool complete, const std::vector<QcVerdict>& verdicts)>;
  using Busy = std::function<bool()>;
  struct Receivers {
    Declared declared;
    FrameMeasured measured;
    ScanEnded ended;
  };

  explicit LightTimelineScan(QObject* receiver) : m_receiver(receiver) {}
  // A scan still running is stopped and joined by the worker's own destruction (it is
  // the last member); the scan never waits for the window thread.
  ~LightTimelineScan() = default;
  LightTimelineScan(const LightTimelineScan&) = delete;
  LightTimelineScan& operator=(const LightTimelineScan&) = delete;

  // Stops a running scan, then scans the sequence of `settings` (copied). `busy` is
  // called from the worker, the receivers on the receiver's thread.
  void start(const SequenceSettings& settings, Busy busy, Receivers receivers);
  // Ends the generation and waits for the frame being converted; nothing after.
  void stop() { m_worker.stop(); }
  bool running() const { return m_worker.running(); }
  // The scan is holding back for `busy`; what it measured before is handed over.
  bool waiting() const { return m_waiting.load(std::memory_order_acquire); }

 private:
  void scan(SequenceSettings settings, std::stop_token stop, std::uint64_t generation);

  QObject* m_receiver;
  // Set by start() while no scan runs; read by the worker and by the updates of the
  // live generation.
  Busy m_busy;
  Receivers m_receivers;
  std::atomic<bool> m_waiting{false};
  WorkerGenerations m_generations;
  FrameWorker m_worker{m_generations};
};

}  // namespace korvane
