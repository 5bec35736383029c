#include "ui/frame_worker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <atomic>
#include <mutex>
#include <vector>

#include "ui_test_app.h"

using namespace korvane;
using korvane::testing::testApplication;
using korvane::testing::waitFor;

namespace {

class FrameWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override { testApplication(); }
  QObject window;
  WorkerGenerations generations;
  std::mutex frameLock;
};

TEST_F(FrameWorkerTest, HandsUpdatesOverInOrderOnTheWindowThread) {
  std::vector<int> applied;
  bool onWindowThread = true;
  FrameWorker worker(generations);
  worker.start([&](std::stop_token, std::uint64_t generation) {
    for (int i = 0; i < 50; ++i) {
      handOver(&window, generations, generation, [&, i] {
        onWindowThread = onWindowThread && QThread::currentThread() == window.thread();
        applied.push_back(i);
      });
    }
  });
  EXPECT_TRUE(worker.exists());
  ASSERT_TRUE(waitFor([&] { return !worker.running() && applied.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(applied[i], i);
  EXPECT_TRUE(onWindowThread);
  worker.stop();
  EXPECT_FALSE(worker.exists());
}

// The worker converts under the frame lock and hands an update over after each frame;
// the window thread stops it while updates are queued. Nothing it sent may be applied
// after stop() has returned, and stop() must not deadlock on the lock.
TEST_F(FrameWorkerTest, StopDropsWhatAStoppedWorkerHandedOver) {
  std::atomic<int> frames{0};
  int applied = 0;
  FrameWorker worker(generations);
  worker.start([&](std::stop_token stop, std::uint64_t generation) {
    while (!stop.stop_requested()) {
      {
        std::lock_guard<std::mutex> lock(frameLock);
        frames.fetch_add(1);
      }
      handOver(&window, generations, generation, [&] { ++applied; });
    }
  });
  ASSERT_TRUE(waitFor([&] { return frames.load() > 20; }));
  const std::uint64_t stopped = worker.generation();
  worker.stop();
  EXPECT_FALSE(worker.running());
  EXPECT_FALSE(generations.isLive(stopped));
  const int appliedAtStop = applied;
  QCoreApplication::processEvents();
  QTest::qWait(20);
  EXPECT_EQ(applied, appliedAtStop);

  // A new worker gets a new generation whose updates are applied again.
  int second = 0;
  worker.start([&](std::stop_token, std::uint64_t generation) {
    handOver(&window, generations, generation, [&] { ++second; });
  });
  EXPECT_NE(worker.generation(), stopped);
  ASSERT_TRUE(waitFor([&] { return second == 1; }));
  worker.stop();
}

TEST_F(FrameWorkerTest, StopWithoutWorkerAndDestructionWhileRunningAreHarmless) {
  FrameWorker idle(generations);
  idle.stop();
  EXPECT_FALSE(idle.exists());
  std::atomic<bool> ended{false};
  {
    FrameWorker worker(generations);
    worker.start([&](std::stop_token stop, std::uint64_t) {
      while (!stop.stop_requested()) std::this_thread::yield();
      ended = true;
    });
  }
  EXPECT_TRUE(ended.load());
}

}  // namespace
