#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs every
# test headless (under Xvfb when there is no display). Non-zero exit on any failure,
# and when no test ran.
#   BUILD_DIR      build directory (default: build)
#   KORVANE_SANITIZE  OFF (default), ON/address, thread
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build}
SANITIZE=${KORVANE_SANITIZE:-OFF}
JOBS=$(nproc 2>/dev/null || echo 2)
# The benchmarks measure the plain build; a sanitizer build leaves them out.
BENCH=ON
if [ "$SANITIZE" != OFF ]; then BENCH=OFF; fi

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi

cmake -S . -B "$BUILD_DIR" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_WERROR=ON \
  -DKORVANE_BUILD_TESTS=ON \
  -DKORVANE_BUILD_BENCH="$BENCH" \
  -DKORVANE_SANITIZE="$SANITIZE"
cmake --build "$BUILD_DIR" -j "$JOBS"

run_tests=(ctest --test-dir "$BUILD_DIR" --output-on-failure --no-tests=error -j "$JOBS")
if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24" "${run_tests[@]}"
else
  "${run_tests[@]}"
fi
