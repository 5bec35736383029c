#!/usr/bin/env bash
# Builds the worker and frame lock tests with the thread sanitizer into build-tsan and
# runs them under Xvfb; any report fails the run.
#   BUILD_DIR  build directory (default: build-tsan)
#
# What the runs need here:
# - Qt, Mesa and the OpenMP runtime are not built with the sanitizer, so the locks they
#   order their own threads with are invisible to it: accesses from those libraries are
#   not checked, the OpenMP stages and Mesa's renderer run on one thread, and the races
#   left inside the system libraries are suppressed (tests/ui/tsan_suppressions.txt).
# - Some kernels' sanitizer runtimes cannot map their shadow memory with the largest
#   address randomisation; it is lowered to 28 bits where that is allowed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build-tsan}
TESTS=(frame_worker_test playback_test analysis_window_test light_timeline_test light_timeline_verdicts_test)

if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
  sysctl -q -w vm.mmap_rnd_bits=28 2>/dev/null || echo "test-tsan: cannot lower vm.mmap_rnd_bits; the runs may crash at start"
fi

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S . -B "$BUILD_DIR" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_WERROR=ON \
  -DKORVANE_SANITIZE=thread
cmake --build "$BUILD_DIR" -j "$(nproc 2>/dev/null || echo 2)" --target "${TESTS[@]}"

export OMP_NUM_THREADS=1 LP_NUM_THREADS=0
export TSAN_OPTIONS="ignore_noninstrumented_modules=1 suppressions=$PWD/tests/ui/tsan_suppressions.txt"
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1920x1080x24"); fi
failed=0
for t in "${TESTS[@]}"; do
  echo "test-tsan: $t"
  # 77: every test that ran passed and some were skipped (tests/support/test_main.cpp).
  status=0
  "${run[@]}" "$BUILD_DIR/tests/ui/$t" || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then failed=1; fi
done
exit $failed
