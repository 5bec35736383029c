// Under the address sanitizer: what the system libraries keep for the life of the
// process is not reported as a leak of the viewer. The templates are those of
// tests/support/lsan_suppressions.txt, built in.
#include "leak_check.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

extern "C" const char* __lsan_default_suppressions() {
  return
#include "lsan_suppressions.inc"
      ;
}
#endif

namespace korvane {

void checkLeaksNow() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
}

}  // namespace korvane
