#pragma once
// Loops of the chart drawing over independent rows or blocks of points, dealt out one
// at a time to whichever thread is free: a redraw runs while other work may hold some of
// the cores, and a thread that is held up then delays no one. Every iteration writes
// only its own results, so the output is the same for any number of threads.

#include <cstdint>

namespace korvane {

template <class Body>
void parallelBlocks(std::int64_t count, Body&& body) {
#pragma omp parallel for schedule(dynamic, 1)
  for (std::int64_t i = 0; i < count; ++i) body(i);
}

}  // namespace korvane
