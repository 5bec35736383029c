/*
 * Holds each frame back until its due time on a steady clock and keeps the counts behind the rate
 * and drop figures. Every shown frame moves the due time on by one period.
 */
#include "ui/frame_pacer.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

namespace korvane {

FramePacer::FramePacer(double rate) : m_paced(rate > 0.0) {
  if (m_paced) m_period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

bool FramePacer::awaitTurn(std::stop_token stop) {
  Clock::time_point now = Clock::now();
  if (m_paced) {
    if (m_shown == 0) {
      m_due = now;  // the first frame at once
    } else if (now < m_due) {
      std::mutex m;
      std::condition_variable_any wake;
      std::unique_lock<std::mutex> lock(m);
      wake.wait_until(lock, stop, m_due, [] { return false; });
      if (stop.stop_requested()) return false;
      now = Clock::now();
    } else if (now - m_due > m_period) {
      // At 25 fps (40 ms), a frame due at 80 ms but ready at 130 is still shown, and the next is
      // due at 170. Ready at 100, it would leave the next at 120.
      ++m_dropped;
      m_due = now;
    }
    m_due += m_period;
  }
  if (m_shown == 0) m_first = now;
  m_last = now;
  ++m_shown;
  return true;
}

double FramePacer::achievedRate() const {
  const double seconds = std::chrono::duration<double>(m_last - m_first).count();
  // n frames span n - 1 intervals.
  return m_shown >= 2 && seconds > 0.0 ? (m_shown - 1) / seconds : 0.0;
}

std::string FramePacer::text() const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f fps, %d dropped", achievedRate(), m_dropped);
  return buffer;
}

}  // namespace korvane
