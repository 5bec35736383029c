#pragma once
// Element-wise loops of the conversion stages. A run of samples is split into
// contiguous chunks over the OpenMP team; each sample's result depends on that sample
// alone, so the output is the same for any thread count. Short runs stay on the
// calling thread, where starting the team would cost more than the work.

#include <cstdint>

#include "core/parallel.h"

namespace korvane {

inline constexpr std::int64_t kSerialSampleLimit = 4096;

// Calls body(begin, end) on disjoint ranges that cover [0, count).
template <class Body>
void forSampleChunks(std::int64_t count, Body&& body) {
  if (count <= 0) return;
  if (count < kSerialSampleLimit || threadCount() == 1) {
    body(std::int64_t{0}, count);
    return;
  }
  parallelChunks(count, [&](int, std::int64_t begin, std::int64_t end) {
    if (begin < end) body(begin, end);
  });
}

// run(dst + begin, src + begin, end - begin) on runs that cover [0, count); dst may be src.
template <class Dst, class Src, class Run>
void mapRuns(Dst* dst, const Src* src, std::int64_t count, const Run& run) {
  forSampleChunks(count, [&](std::int64_t begin, std::int64_t end) { run(dst + begin, src + begin, end - begin); });
}

}  // namespace korvane
