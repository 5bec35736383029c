#!/usr/bin/env bash
# Sets everything up, builds Korvane (Release) and starts it with the arguments given.
# Without arguments it opens the sample sequence, writing it first when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh

BUILD_DIR=${BUILD_DIR:-build-release}
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S . -B "$BUILD_DIR" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc 2>/dev/null || echo 2)"

if [ -x "$BUILD_DIR/apps/korvane-samples/korvane-samples" ] && \
   [ ! -f "sequences/S02_Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444/Market3Clip4000r2_1920x1080p_50_hf_709_ct2020_444_00000.exr" ]; then
  "$BUILD_DIR/apps/korvane-samples/korvane-samples"
fi

if [ -x "$BUILD_DIR/apps/korvane/korvane" ]; then
  exec "$BUILD_DIR/apps/korvane/korvane" "$@"
fi
exec "$BUILD_DIR/apps/korvane-convert/korvane-convert" "$@"
