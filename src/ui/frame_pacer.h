#pragma once
// Playback at the sequence's frame rate against a steady clock. Frame k of a run is due
// at start + k / rate; the playback worker converts a frame and then waits for its time
// before handing it to the window, so frames are shown in order and on time while the
// conversion keeps up. A frame more than one frame period late is counted as dropped and
// the schedule starts again from it, so that a slow stretch is not made up by a burst.
// Without a rate (the choice "as fast as possible") nothing waits and nothing is dropped.
// One worker thread uses a pacer; its figures are copied out with each frame.

#include <chrono>
#include <stop_token>
#include <string>

namespace korvane {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  // `rate` frames per second; 0 or less: as fast as possible.
  explicit FramePacer(double rate);

  // Waits until the next frame is due (returns at once when unpaced or late, or when a
  // stop is requested), then counts the frame as shown. False when stopped while waiting.
  bool awaitTurn(std::stop_token stop);

  int shown() const { return m_shown; }
  int dropped() const { return m_dropped; }
  // Frames per second shown since the first frame of the run (0 before the second).
  double achievedRate() const;
  // "25.0 fps, 0 dropped" for the window, beside the frame counter.
  std::string text() const;

 private:
  Clock::duration m_period{};
  bool m_paced = false;
  Clock::time_point m_due{};
  Clock::time_point m_first{};
  Clock::time_point m_last{};
  int m_shown = 0;
  int m_dropped = 0;
};

}  // namespace korvane
