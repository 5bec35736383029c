#!/usr/bin/env bash
# Builds the reader fuzz targets with clang, libFuzzer and the address and
# undefined-behaviour sanitizers, then runs each of them for SECONDS (default 60), all
# at once. New inputs go to a scratch corpus (the seed corpus in fuzz/corpus is only
# read); crashes are written to the fuzz build directory and fail the script.
#   FUZZ_BUILD_DIR  build directory (default: build-fuzz)
#   FUZZ_JOBS       build jobs (default: 8)
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_PER_TARGET=${1:-60}
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
JOBS=${FUZZ_JOBS:-8}

scripts/setup.sh

generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" "${generator[@]}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVANE_BUILD_FUZZ=ON -DKORVANE_SANITIZE=ON \
  -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF
targets=(fuzz_exr_reader fuzz_tiff_reader fuzz_dpx_reader fuzz_raw_reader fuzz_video_reader)
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${targets[@]}"

declare -A seeds=([fuzz_exr_reader]=exr [fuzz_tiff_reader]=tiff [fuzz_dpx_reader]=dpx [fuzz_raw_reader]=yuv [fuzz_video_reader]=video)
pids=()
for t in "${targets[@]}"; do
  work="$BUILD_DIR/fuzz-corpus/${seeds[$t]}"
  artifacts="$BUILD_DIR/fuzz-artifacts/$t/"
  mkdir -p "$work" "$artifacts"
  # One thread per reader: the sanitizers and the coverage counters are what is measured.
  OMP_NUM_THREADS=1 "$BUILD_DIR/fuzz/$t" "$work" "fuzz/corpus/${seeds[$t]}" \
    -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts" \
    >"$BUILD_DIR/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then result=ok; else result=FAILED; status=1; fi
  execs=$(grep -E "stat::number_of_executed_units" "$BUILD_DIR/$t.log" | awk '{print $2}' || true)
  echo "$t: $result, ${execs:-?} executions (log: $BUILD_DIR/$t.log)"
done
exit $status
