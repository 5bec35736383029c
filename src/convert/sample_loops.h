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

// dst[i] = f(src[i]) for i in [0, count); dst may be src.
template <class Dst, class Src, class F>
void mapSamples(Dst* dst, const Src* src, std::int64_t count, F&& f) {
  forSampleChunks(count, [dst, src, f](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) dst[i] = f(src[i]);
  });
}

}  // namespace korvane
