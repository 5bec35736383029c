#include "core/parallel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace korvane {
namespace {

// Blocks handed out to the free threads cover every row once, each block whole on one
// thread of the team, whatever the team and however the last block is cut.
TEST(Parallel, BlocksCoverEveryRowOnceEachOnOneThread) {
  const int saved = threadCount();
  struct Case {
    int threads;
    std::int64_t count, size;
  } const cases[] = {{1, 1080, 68}, {2, 1080, 68}, {3, 1081, 46}, {4, 7, 3}, {4, 2, 5}, {2, 0, 4}};
  for (const Case& c : cases) {
    setThreadCount(c.threads);
    std::vector<int> owner(static_cast<std::size_t>(c.count), -1);
    std::vector<int> visits(static_cast<std::size_t>(c.count), 0);
    parallelBlocks(c.count, c.size, [&](int thread, std::int64_t begin, std::int64_t end) {
      EXPECT_EQ(begin % c.size, 0);
      EXPECT_LE(end - begin, c.size);
      for (std::int64_t r = begin; r < end; ++r) {
        owner[static_cast<std::size_t>(r)] = thread;
        ++visits[static_cast<std::size_t>(r)];
      }
    });
    for (std::int64_t r = 0; r < c.count; ++r) {
      EXPECT_EQ(visits[static_cast<std::size_t>(r)], 1) << r;
      const int thread = owner[static_cast<std::size_t>(r)];
      EXPECT_TRUE(thread >= 0 && thread < c.threads) << r;
      EXPECT_EQ(thread, owner[static_cast<std::size_t>(r / c.size * c.size)]) << r;
    }
  }
  setThreadCount(saved);
}

}  // namespace
}  // namespace korvane
