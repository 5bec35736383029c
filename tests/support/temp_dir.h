#pragma once
// A fresh directory under the system temporary directory, unique per process and per
// instance, removed with everything in it when the object goes. Tests write their
// fixtures here so that they run from any working directory and side by side.

#include <string>

namespace korvane::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return m_path; }
  // path() + "/" + name
  std::string file(const std::string& name) const;

 private:
  std::string m_path;
};

}  // namespace korvane::testing
