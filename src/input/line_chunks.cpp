/*
 * Gives each thread its own slice of one shared scratch buffer, and duplicates the caller's
 * descriptor so that later reads do not depend on the original staying open.
 */
#include "input/line_chunks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "core/parallel.h"

namespace korvane {

LineChunks::~LineChunks() { release(); }

void LineChunks::prepare(std::int64_t lineBytes, std::int64_t chunkBytes) {
  m_lines = std::max<std::int64_t>(1, chunkBytes / lineBytes);
  m_chunkBytes = m_lines * lineBytes;
  m_threads = threadCount();
  const auto total = static_cast<std::size_t>(m_threads) * static_cast<std::size_t>(m_chunkBytes);
  // The buffer only grows, so a smaller later request reuses it; a resize may move chunks handed
  // out before.
  if (m_bytes.size() < total) m_bytes.resize(total);
}

std::uint8_t* LineChunks::chunk(int thread) const {
  if (thread < 0 || thread >= m_threads) return nullptr;
  return m_bytes.data() + static_cast<std::size_t>(thread) * static_cast<std::size_t>(m_chunkBytes);
}

bool LineChunks::hold(int handle) {
  release();
  m_failed.store(false);
  m_held = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
  return m_held >= 0;
}

void LineChunks::release() {
  if (m_held >= 0) ::close(m_held);
  m_held = -1;
}

}  // namespace korvane
