// libFuzzer entry of one reader target; KORVANE_FUZZ_BODY names its fuzz body.
#include <cstddef>
#include <cstdint>

#include "reader_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return korvane::fuzz::KORVANE_FUZZ_BODY(data, size);
}
