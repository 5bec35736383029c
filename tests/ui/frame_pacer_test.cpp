// The playback schedule: frames due one period apart, a frame more than a period late
// counted as dropped with the schedule started again from it, nothing waited for or
// dropped without a rate, and a stop ending a wait.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "ui/frame_pacer.h"

using korvane::FramePacer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

bool endsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(FramePacer, WithoutARateNothingWaitsAndNothingIsDropped) {
  FramePacer pacer(0.0);
  const auto start = Clock::now();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(pacer.awaitTurn({}));
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_EQ(pacer.shown(), 1000);
  EXPECT_EQ(pacer.dropped(), 0);
}

TEST(FramePacer, LateFramesAreDroppedAndTheScheduleStartsAgainFromThem) {
  FramePacer pacer(20.0);  // 50 ms a frame
  ASSERT_TRUE(pacer.awaitTurn({}));
  // A conversion of 120 ms: every frame comes more than a period after its time.
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(120ms);
    ASSERT_TRUE(pacer.awaitTurn({}));
  }
  EXPECT_EQ(pacer.dropped(), 4);
  EXPECT_TRUE(endsWith(pacer.text(), " fps, 4 dropped")) << pacer.text();
  EXPECT_GT(pacer.achievedRate(), 0.0);
  // Fast again: the frames wait for their times from the last late one on, with no burst
  // to catch up.
  const auto start = Clock::now();
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(pacer.awaitTurn({}));
  EXPECT_GE(Clock::now() - start, 6 * 50ms - 1ms);
  EXPECT_EQ(pacer.shown(), 11);
}

TEST(FramePacer, AStopEndsTheWait) {
  FramePacer pacer(0.5);  // 2 s a frame
  std::stop_source stop;
  ASSERT_TRUE(pacer.awaitTurn(stop.get_token()));
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  const auto start = Clock::now();
  EXPECT_FALSE(pacer.awaitTurn(stop.get_token()));
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(pacer.shown(), 1);
}

}  // namespace
