#pragma once
// The whole content of one open file, read with as few calls as practical (large
// files in a few parallel positioned reads). The buffer grows to the largest file seen
// and is reused, so a sequence of equal-sized files allocates once.

#include <cstdint>
#include <memory>
#include <vector>

namespace korvane {

class FileBytes {
 public:
  enum class Load { Ok, SeekFailed, ShortRead, NoMemory };

  // Reads the file of `handle` from its start (the handle's offset is left at the
  // start). On ShortRead, size() is the number of bytes that could be read from the
  // start; on NoMemory and SeekFailed it is 0.
  Load load(int handle);

  const std::uint8_t* data() const { return m_bytes.get(); }
  std::int64_t size() const { return m_size; }
  // Size the file reported before it was read.
  std::int64_t fileSize() const { return m_fileSize; }

 private:
  std::unique_ptr<std::uint8_t[]> m_bytes;
  std::int64_t m_capacity = 0;
  std::int64_t m_size = 0;
  std::int64_t m_fileSize = 0;
  std::vector<std::int64_t> m_chunkBytes;
};

}  // namespace korvane
