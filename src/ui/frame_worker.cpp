#include "ui/frame_worker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <exception>

namespace korvane {

FrameWorker::~FrameWorker() {
  // Without an event loop to serve (the window is going), a plain join is enough: the
  // body never waits for the window thread.
  m_generations.end(m_generation);
  if (m_thread.joinable()) {
    m_thread.request_stop();
    m_thread.join();
  }
}

void FrameWorker::start(Body body) {
  m_generation = m_generations.begin();
  m_running.store(true, std::memory_order_release);
  m_thread = std::jthread([this, body = std::move(body), generation = m_generation](std::stop_token stop) {
    try {
      body(stop, generation);
    } catch (...) {
      // A failure (a failed allocation, say) is thrown again on the window thread,
      // where the application ends the run after it.
      QObject* const app = QCoreApplication::instance();
      if (app == nullptr) throw;
      QMetaObject::invokeMethod(
          app, [failure = std::current_exception()] { std::rethrow_exception(failure); }, Qt::QueuedConnection);
    }
    m_running.store(false, std::memory_order_release);
  });
}

void FrameWorker::stop() {
  if (!m_thread.joinable()) return;
  m_generations.end(m_generation);
  m_thread.request_stop();
  while (running()) {
    if (QCoreApplication::instance()) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 5);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A stop reached again from the events handled above has joined already.
  if (m_thread.joinable()) m_thread.join();
}

}  // namespace korvane
