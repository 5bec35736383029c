#pragma once
// What a reader needs to read a file's lines chunk by chunk on the threads of a
// parallel region, at the read or, after a deferred read, later: a chunk of scratch of
// whole lines for each thread of the team at the time it was sized, and, for later, a
// handle of its own on the file, kept until the next read.

#include <atomic>
#include <cstdint>
#include <vector>

namespace korvane {

inline constexpr char kTooManyThreads[] = "decodeRows: called from more threads than there were at the read\n";

class LineChunks {
 public:
  LineChunks() = default;
  LineChunks(const LineChunks&) = delete;
  LineChunks& operator=(const LineChunks&) = delete;
  ~LineChunks();

  // Chunks of as many lines of `lineBytes` as fit in `chunkBytes` (at least one), one
  // for each of threadCount() threads.
  void prepare(std::int64_t lineBytes, std::int64_t chunkBytes);
  std::int64_t lines() const { return m_lines; }
  // The chunk of thread `thread` of the team; null beyond the team it was sized for.
  std::uint8_t* chunk(int thread) const;

  // Takes a close-on-exec handle of its own on the file of `handle`, and forgets the
  // failures of the last picture; false when no handle could be taken.
  bool hold(int handle);
  void release();
  int held() const { return m_held; }
  // Records that reading the held file failed: true for the first failure since hold().
  bool fail() const { return !m_failed.exchange(true); }

 private:
  mutable std::vector<std::uint8_t> m_bytes;
  std::int64_t m_lines = 1;
  std::int64_t m_chunkBytes = 0;
  int m_threads = 0;
  int m_held = -1;
  mutable std::atomic<bool> m_failed{false};
};

}  // namespace korvane
