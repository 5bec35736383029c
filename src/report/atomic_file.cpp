/*
 * Takes one report from open, which creates the temporary file, to a single commit, which writes,
 * syncs and renames it. m_fd and m_temporary record what still exists, and discard removes just
 * that, so it can run at any stage.
 */
#include "report/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace korvane {

bool AtomicFile::open(const std::string& path) {
  discard();
  m_path = path;
  std::vector<char> name(path.begin(), path.end());
  for (const char c : std::string(".tmp-XXXXXX")) name.push_back(c);
  name.push_back('\0');
  m_fd = ::mkstemp(name.data());
  if (m_fd < 0) return false;
  m_temporary = name.data();
  // mkstemp makes the file private; a report is as readable as any file the user makes.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(m_fd, 0666 & ~mask);
  return true;
}

bool AtomicFile::commit(const std::string& text) {
  if (m_fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      discard();
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(m_fd) == 0;
  const bool closed = ::close(m_fd) == 0;
  // Cleared even when close failed, so that discard does not close a descriptor number that may
  // already be reused.
  m_fd = -1;
  if (!synced || !closed || std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
    discard();
    return false;
  }
  // The name now belongs to no file; forgetting it leaves the destructor's discard nothing to
  // unlink.
  m_temporary.clear();
  return true;
}

void AtomicFile::discard() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
  m_temporary.clear();
}

AtomicFile::~AtomicFile() { discard(); }

}  // namespace korvane
