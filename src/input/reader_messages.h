#pragma once
// What a reader says, on the one stream its header names: each message is flushed at
// once, so that it keeps its place among the lines of the other stream. A buffer sized
// by a picture comes from allocateOrEnd, which ends the run (FatalError -1) with the
// reader's memory message when the buffer cannot be had; its samples start at zero.

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>

#include "core/fatal_error.h"

namespace korvane {

enum class ReaderStream { kOut, kErr };

class ReaderMessages {
 public:
  constexpr ReaderMessages(ReaderStream stream, const char* reader) : m_stream(stream), m_reader(reader) {}

  std::FILE* stream() const { return m_stream == ReaderStream::kOut ? stdout : stderr; }

  void say(const char* text) const {
    std::fputs(text, stream());
    std::fflush(stream());
  }

  template <class... Args>
  void sayf(const char* format, Args... args) const {
    std::fprintf(stream(), format, args...);
    std::fflush(stream());
  }

  template <class T>
  T* allocateOrEnd(std::int64_t count, const char* arrayName) const {
    T* p = nullptr;
    if (count >= 0 && static_cast<std::uint64_t>(count) <= PTRDIFF_MAX / sizeof(T)) {
      p = new (std::nothrow) T[static_cast<std::size_t>(count)]();
    }
    if (p == nullptr) {
      std::fprintf(stderr, "%s: Not enough memory to create array %s, of size %" PRId64, m_reader, arrayName, count);
      std::fflush(stderr);
      throw FatalError(-1);
    }
    return p;
  }

 private:
  ReaderStream m_stream;
  const char* m_reader;
};

}  // namespace korvane
