#pragma once
// The run cannot go on. Library code prints the message where it belongs and throws
// this; only main() turns it into the process exit status.

#include <exception>

namespace korvane {

struct FatalError : std::exception {
  explicit FatalError(int s) : status(s) {}
  const char* what() const noexcept override { return "korvane: fatal error"; }
  int status;
};

}  // namespace korvane
