#pragma once
// A file that appears whole or not at all: the text goes to a temporary file beside the
// target (same folder, so the rename stays on one file system), which is flushed to disk
// and then renamed over the target. A process killed before the rename leaves at most
// the temporary file (NAME.tmp-XXXXXX), never a partial NAME; a failed write removes the
// temporary file.

#include <string>

namespace korvane {

class AtomicFile {
 public:
  // Creates the temporary file now, so that a folder that cannot be written is found
  // before any work; false (errno set) when it cannot be created.
  bool open(const std::string& path);
  // Writes `text`, flushes it to disk and renames it to the target; false when any step
  // failed (the target is then untouched).
  bool commit(const std::string& text);
  ~AtomicFile();

  const std::string& path() const { return m_path; }

 private:
  void discard();

  std::string m_path;
  std::string m_temporary;
  int m_fd = -1;
};

}  // namespace korvane
