#pragma once
// Row-parallel loops. Stages split their rows over the OpenMP team, statically or in
// blocks handed to free threads; per-row results never depend on the split, so output
// is bit-identical to one thread. Reductions keep partial results per chunk and add
// them in chunk order, or count in integers, which any order adds alike.

#include <omp.h>

#include <cstdint>

namespace korvane {

// Number of threads the stages use (OpenMP team size); 1 gives the one-thread path.
void setThreadCount(int n);
int threadCount();

// Calls body(row) for row in [0, rows), rows split statically over the team.
template <class Body>
void parallelRows(std::int64_t rows, Body&& body) {
#pragma omp parallel for schedule(static)
  for (std::int64_t r = 0; r < rows; ++r) body(r);
}

// Calls body(chunk, begin, end) once per thread on contiguous chunks of [0, count);
// chunk < threadCount(). Integer partials summed in chunk order equal the serial sum.
template <class Body>
void parallelChunks(std::int64_t count, Body&& body) {
#pragma omp parallel
  {
    const std::int64_t n = omp_get_num_threads();
    const std::int64_t t = omp_get_thread_num();
    body(static_cast<int>(t), count * t / n, count * (t + 1) / n);
  }
}

// Calls body(thread, begin, end) on the blocks [b * size, (b + 1) * size) of [0, count)
// (the last one cut at count), handed out in order to whichever thread of the team is
// free: work whose cost varies down a picture, or a thread the system holds up, still
// spreads evenly. thread < threadCount(); which thread takes a block varies from run to
// run, so per-thread partials must not depend on it (integer counts, per-row results).
template <class Body>
void parallelBlocks(std::int64_t count, std::int64_t size, Body&& body) {
  const std::int64_t blocks = size > 0 ? (count + size - 1) / size : 0;
#pragma omp parallel
  {
    const int t = omp_get_thread_num();
#pragma omp for schedule(dynamic, 1) nowait
    for (std::int64_t b = 0; b < blocks; ++b) {
      const std::int64_t begin = b * size;
      body(t, begin, begin + size < count ? begin + size : count);
    }
  }
}

}  // namespace korvane
