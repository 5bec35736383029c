#pragma once
// How a front end ends a run that something threw out of: a FatalError has printed its
// message already and carries its status; a failed allocation anywhere (std::bad_alloc,
// or std::length_error of a container asked for more than it can hold) ends with the
// memory message and status -1; anything else a library throws ends with its text and
// status 1. main() catches what it can; the terminate handler covers what no main can
// catch, such as an exception leaving a thread of an OpenMP team, so that no
// "terminate called" reaches a user.

#include <exception>
#include <string>

namespace korvane {

inline constexpr int kNoMemoryStatus = -1;
inline constexpr char kNoMemoryText[] = "not enough memory to go on";

struct RunEnd {
  int status;
  std::string message;  // what was printed on stderr; empty after a FatalError
};

// Prints what ends the run on stderr ("<program>: not enough memory to go on" for a
// failed allocation) and returns it with the exit status.
RunEnd endRunAfter(const char* program, const std::exception_ptr& failure);

// From now on an exception that reaches std::terminate ends the process as endRunAfter
// says, at once.
void endRunsOnUncaughtFailures(const char* program);

}  // namespace korvane
