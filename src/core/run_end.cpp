/*
 * Turns an escaped exception into a message and an exit status. endRunAfter rethrows the exception
 * to sort it by type, with the allocation failures caught before their base class std::exception.
 * The terminate handler uses the same function and then leaves through _Exit.
 */
#include "core/run_end.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "core/fatal_error.h"

namespace korvane {

namespace {

const char* g_program = "korvane";
std::terminate_handler g_previous = nullptr;

// A terminate without an exception is a fault of the program itself: the usual abort.
[[noreturn]] void endOnTerminate() {
  const std::exception_ptr failure = std::current_exception();
  if (!failure && g_previous != nullptr) g_previous();
  if (!failure) std::abort();
  std::_Exit(endRunAfter(g_program, failure).status);
}

}  // namespace

RunEnd endRunAfter(const char* program, const std::exception_ptr& failure) {
  RunEnd end{1, {}};
  try {
    std::rethrow_exception(failure);
  } catch (const FatalError& e) {
    end.status = e.status;
  } catch (const std::bad_alloc&) {
    end = {kNoMemoryStatus, kNoMemoryText};
  } catch (const std::length_error&) {
    end = {kNoMemoryStatus, kNoMemoryText};
  } catch (const std::exception& e) {
    end.message = e.what();
  } catch (...) {
    end.message = "an unknown failure";
  }
  if (!end.message.empty()) {
    end.message = std::string(program) + ": " + end.message;
    std::fprintf(stderr, "%s\n", end.message.c_str());
  }
  // _Exit need not flush stdio buffers, so output still waiting would be lost without this.
  std::fflush(stdout);
  std::fflush(stderr);
  return end;
}

void endRunsOnUncaughtFailures(const char* program) {
  g_program = program;
  const std::terminate_handler previous = std::set_terminate(endOnTerminate);
  // On a repeated call the previous handler is endOnTerminate itself; storing it would make the
  // handler call itself without end.
  if (previous != endOnTerminate) g_previous = previous;
}

}  // namespace korvane
