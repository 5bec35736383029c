#pragma once
// The window thread and at most one worker at a time (playback or time-section
// analysis); the light-level timeline's scan is a worker of its own generations beside
// them. Workers never touch controls: they hand small updates to the window thread
// with handOver(), tagged with their generation. Stopping a worker ends its generation
// first, so whatever it handed over and the window has not applied yet is dropped and
// cannot overwrite what the window shows afterwards. The frame lock (a std::mutex of the
// window) is never held while waiting for a worker, so stopping cannot deadlock.

#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

namespace korvane {

// Generations of the workers of one window; a generation is live from its start until
// its worker is stopped.
class WorkerGenerations {
 public:
  std::uint64_t begin() {
    m_live.store(++m_last, std::memory_order_release);
    return m_last;
  }
  void end(std::uint64_t generation) {
    std::uint64_t expected = generation;
    m_live.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
  }
  bool isLive(std::uint64_t generation) const {
    return generation != 0 && m_live.load(std::memory_order_acquire) == generation;
  }

 private:
  std::uint64_t m_last = 0;  // window thread only
  std::atomic<std::uint64_t> m_live{0};
};

// Qt's event queue already orders what a worker wrote before a hand-over before the
// update that reads it, but through locks inside Qt that the thread sanitizer cannot see
// (Qt is not built with it). HandOverOrder states the same order in terms it checks: the
// worker releases once the update is fully built in Qt's queue (the member moved last),
// and the window thread acquires before it touches the update. One atomic add each.
class HandOverOrder {
 public:
  HandOverOrder() = default;
  HandOverOrder(HandOverOrder&&) noexcept { release(); }
  HandOverOrder(const HandOverOrder&) noexcept { release(); }
  HandOverOrder& operator=(const HandOverOrder&) = delete;
  void acquire() const { counter().load(std::memory_order_acquire); }

 private:
  static void release() { counter().fetch_add(1, std::memory_order_release); }
  static std::atomic<std::uint64_t>& counter() {
    static std::atomic<std::uint64_t> c{0};
    return c;
  }
};

template <class Update>
struct HandedOverUpdate {
  const WorkerGenerations* generations;
  std::uint64_t generation;
  Update update;
  HandOverOrder order;  // last: moved after everything the update holds

  HandedOverUpdate(const WorkerGenerations* g, std::uint64_t gen, Update u)
      : generations(g), generation(gen), update(std::move(u)) {}
  HandedOverUpdate(HandedOverUpdate&&) = default;
  ~HandedOverUpdate() { order.acquire(); }  // also when the window drops it unapplied
  void operator()() {
    order.acquire();
    if (generations->isLive(generation)) update();
  }
};

// Queues `update` to run on `window`'s thread, after everything queued before it, unless
// `generation` has ended by then. Never waits. Safe from any thread; an update still
// queued when the window is destroyed is dropped with it.
template <class Update>
void handOver(QObject* window, const WorkerGenerations& generations, std::uint64_t generation, Update&& update) {
  QMetaObject::invokeMethod(
      window, HandedOverUpdate<std::decay_t<Update>>(&generations, generation, std::forward<Update>(update)),
      Qt::QueuedConnection);
}

// One worker thread. The body gets the stop token (the stop request, read before each
// frame) and its generation.
class FrameWorker {
 public:
  using Body = std::function<void(std::stop_token stop, std::uint64_t generation)>;

  explicit FrameWorker(WorkerGenerations& generations) : m_generations(generations) {}
  ~FrameWorker();
  FrameWorker(const FrameWorker&) = delete;
  FrameWorker& operator=(const FrameWorker&) = delete;

  // Starts a new generation and runs body on a new thread. The worker must not exist.
  void start(Body body);
  // Started and not yet stopped (it may have finished its body already).
  bool exists() const { return m_thread.joinable(); }
  // The body is still executing.
  bool running() const { return m_running.load(std::memory_order_acquire); }
  std::uint64_t generation() const { return m_generation; }

  // Window thread: ends the generation, sets the stop request and waits for the body to
  // end while handling the window thread's own events except user input; then joins.
  // Nothing happens when no worker exists. Must not be called with the frame lock held.
  void stop();

 private:
  WorkerGenerations& m_generations;
  std::jthread m_thread;
  std::atomic<bool> m_running{false};
  std::uint64_t m_generation = 0;
};

}  // namespace korvane
