#pragma once

namespace korvane {

// Under the address sanitizer, runs the leak check now instead of at exit: after the
// windows are gone, while the OpenGL driver is still loaded, so that what the driver
// keeps names its library and matches the suppressions. A no-op in other builds.
void checkLeaksNow();

}  // namespace korvane
