#!/usr/bin/env bash
# Wall time of the QC report of a 400-frame 1920 x 1080 OpenEXR sequence (links to the
# three pictures of the sample scene) on the same 8 CPUs: one process over all 400
# frames (8 threads) against 8 shards of 50 frames in 8 concurrent processes (1 thread
# each) plus their merge. Prints both times and the ratio sharded / single (the goal is
# at most 1.1), the median of ROUNDS rounds, taken in turn so that both see the same
# machine.
#
#   bench/report/shard_wall.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail

build="$(realpath "${1:-build}")"
rounds="${2:-3}"
convert="$build/apps/korvane-convert/korvane-convert"
samples="$build/apps/korvane-samples/korvane-samples"
[[ -x "$convert" && -x "$samples" ]] || { echo "build korvane-convert and korvane-samples in $build first" >&2; exit 1; }
cpus="0-7"
(($(nproc) >= 8)) || { echo "needs 8 CPUs" >&2; exit 1; }

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && "$samples" >/dev/null)
scene="$(ls "$tmp"/sequences/*hf_709*/*_00000.exr)"
mkdir "$tmp/seq"
for n in $(seq 0 399); do
  ln -s "${scene%_00000.exr}_0000$((n % 3)).exr" "$(printf '%s/clip_%05d.exr' "$tmp/seq" "$n")"
done
# Warm the page cache.
cat "${scene%_00000.exr}"_0000[012].exr >/dev/null

now() { date +%s.%N; }

single() {
  taskset -c "$cpus" "$convert" "$tmp/seq/clip_%05d.exr" -p NumberOfFrames=400 --threads 8 \
    --report "$tmp/single.json" >/dev/null
}

sharded() {
  rm -f "$tmp"/shard_*.json
  local pids=() first
  for first in $(seq 0 50 350); do
    taskset -c "$cpus" "$convert" "$tmp/seq/clip_%05d.exr" -p StartFrame="$first" -p NumberOfFrames=50 \
      --threads 1 --report "$tmp/shard_$first.json" >/dev/null &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p"; done
  taskset -c "$cpus" "$convert" --merge-reports "$tmp/merged.json" "$tmp"/shard_*.json
}

singles=() shardeds=()
for _ in $(seq "$rounds"); do
  t0=$(now); single; t1=$(now); sharded; t2=$(now)
  singles+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')")
  shardeds+=("$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.3f", b - a }')")
done
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
s=$(median "${singles[@]}")
h=$(median "${shardeds[@]}")
head -n -1 "$tmp/merged.json" | sed '$ s/,$/}/' | cmp -s - "$tmp/single.json" && same=yes || same=no
echo "single run: ${s} s   8 shards + merge: ${h} s   ratio sharded/single: $(awk -v h="$h" -v s="$s" 'BEGIN { printf "%.3f", h / s }')   merged report equals the single run's: $same"
