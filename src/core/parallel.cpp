/*
 * Sets and reads OpenMP's team size, raising requests below 1 to 1.
 */
#include "core/parallel.h"

#include <omp.h>

namespace korvane {

void setThreadCount(int n) { omp_set_num_threads(n < 1 ? 1 : n); }
int threadCount() { return omp_get_max_threads(); }

}  // namespace korvane
