#include "input/file_bytes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "core/parallel.h"

namespace korvane {

namespace {

// Below this a single read is as fast as splitting; above it the copy out of the page
// cache is the cost, and it scales with the threads doing it.
constexpr std::int64_t kChunkBytes = std::int64_t{2} << 20;
// Parts asked for are read in blocks of this size, so that a directory and the arrays
// next to it cost one call.
constexpr std::int64_t kBlockBytes = std::int64_t{64} << 10;

}  // namespace

std::string loadFailure(FileBytes::Load result, const FileBytes& bytes) {
  switch (result) {
    case FileBytes::Load::Ok:
      break;
    case FileBytes::Load::SeekFailed:
      return "it cannot be read from the start";
    case FileBytes::Load::NoMemory:
      return "not enough memory to read it (" + std::to_string(bytes.fileSize()) + " bytes)";
    case FileBytes::Load::ShortRead:
      return "it ends early";
  }
  return {};
}

std::int64_t readAt(int handle, std::uint8_t* dst, std::int64_t count, std::int64_t offset) {
  std::int64_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(handle, dst + done, static_cast<std::size_t>(count - done), offset + done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += got;
  }
  return done;
}

FileBytes::Load FileBytes::prepare(int handle) {
  m_size = 0;
  m_fileSize = 0;
  m_handle = handle;
  m_present.clear();
  const off_t end = ::lseek(handle, 0, SEEK_END);
  if (end < 0 || ::lseek(handle, 0, SEEK_SET) != 0) return Load::SeekFailed;
  m_fileSize = end;
  if (end > m_capacity) {
    m_bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(end)]);
    if (!m_bytes) {
      m_capacity = 0;
      return Load::NoMemory;
    }
    m_capacity = end;
  }
  return Load::Ok;
}

FileBytes::Load FileBytes::open(int handle) {
  const Load result = prepare(handle);
  if (result == Load::Ok) m_size = m_fileSize;
  return result;
}

bool FileBytes::ensure(std::int64_t at, std::int64_t count) {
  if (at < 0 || count < 0 || at > m_size || count > m_size - at) return false;
  for (const auto& [begin, end] : m_present)
    if (begin <= at && at + count <= end) return true;
  const std::int64_t begin = at / kBlockBytes * kBlockBytes;
  const std::int64_t end = std::min(m_size, (at + count + kBlockBytes - 1) / kBlockBytes * kBlockBytes);
  if (readAt(m_handle, m_bytes.get() + begin, end - begin, begin) != end - begin) return false;
  m_present.emplace_back(begin, end);
  return true;
}

FileBytes::Load FileBytes::load(int handle) {
  const Load prepared = prepare(handle);
  if (prepared != Load::Ok) return prepared;
  const std::int64_t total = m_fileSize;
  std::int64_t chunks = total / kChunkBytes;
  const std::int64_t threads = threadCount();
  if (chunks > threads) chunks = threads;
  if (chunks < 1) chunks = 1;
  if (static_cast<std::int64_t>(m_chunkBytes.size()) < chunks) m_chunkBytes.resize(static_cast<std::size_t>(chunks));
  if (chunks == 1) {
    m_chunkBytes[0] = readAt(handle, m_bytes.get(), total, 0);
  } else {
    parallelRows(chunks, [&](std::int64_t c) {
      const std::int64_t begin = total * c / chunks;
      const std::int64_t stop = total * (c + 1) / chunks;
      m_chunkBytes[static_cast<std::size_t>(c)] = readAt(handle, m_bytes.get() + begin, stop - begin, begin);
    });
  }
  // The bytes that count are those read without a gap from the start.
  for (std::int64_t c = 0; c < chunks; ++c) {
    const std::int64_t begin = total * c / chunks;
    const std::int64_t stop = total * (c + 1) / chunks;
    m_size = begin + m_chunkBytes[static_cast<std::size_t>(c)];
    if (m_size < stop) {
      m_present.emplace_back(0, m_size);
      return Load::ShortRead;
    }
  }
  m_size = total;
  m_present.emplace_back(0, total);
  return Load::Ok;
}

}  // namespace korvane
