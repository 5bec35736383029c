#pragma once
// The content of one open file at the offsets it has in the file: either all of it,
// read with as few calls as practical (large files in a few parallel positioned reads),
// or only the parts asked for. The buffer grows to the largest file seen and is reused,
// so a sequence of equal-sized files allocates once.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

class FileBytes {
 public:
  enum class Load { Ok, SeekFailed, ShortRead, NoMemory };

  // Reads the file of `handle` from its start. On ShortRead, size() is the number of
  // bytes that could be read from the start; on NoMemory and SeekFailed it is 0.
  Load load(int handle);

  // Learns the size of the file of `handle` and makes room for it, reading nothing yet;
  // size() is then the file's size and only ensure()d bytes may be looked at.
  Load open(int handle);
  // Reads what is not yet there of [at, at + count) (a little more, to spare calls for
  // neighbouring parts). False when the range leaves the file or cannot be read.
  bool ensure(std::int64_t at, std::int64_t count);

  const std::uint8_t* data() const { return m_bytes.get(); }
  std::int64_t size() const { return m_size; }
  // Size the file reported before it was read.
  std::int64_t fileSize() const { return m_fileSize; }
  int handle() const { return m_handle; }

 private:
  Load prepare(int handle);

  std::unique_ptr<std::uint8_t[]> m_bytes;
  std::int64_t m_capacity = 0;
  std::int64_t m_size = 0;
  std::int64_t m_fileSize = 0;
  int m_handle = -1;
  std::vector<std::int64_t> m_chunkBytes;
  std::vector<std::pair<std::int64_t, std::int64_t>> m_present;  // ranges read since open()
};

// Why a load failed, worded as the end of "<file> cannot be read: ..."; empty for Ok.
std::string loadFailure(FileBytes::Load result, const FileBytes& bytes);

// Reads up to `count` bytes at `offset` of the file, retrying interrupted and partial
// reads; returns the number of bytes read.
std::int64_t readAt(int handle, std::uint8_t* dst, std::int64_t count, std::int64_t offset);

}  // namespace korvane
