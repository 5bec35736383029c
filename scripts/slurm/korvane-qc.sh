#!/usr/bin/env bash
# The quality-control report of a numbered sequence on a Slurm cluster: one array task
# per range of RANGE frames writes a shard report (SLURM_ARRAY_TASK_ID chooses
# StartFrame), and a merge job that depends on all of them (afterok) joins the shards
# into OUTDIR/report.json, the very report one run over the whole sequence writes.
#
#   korvane-qc.sh SEQUENCE RANGE OUTDIR [KEY=VALUE...]
#
# SEQUENCE is the frame pattern (plate_%06d.exr); its frames are counted from StartFrame
# (a KEY=VALUE of its own, 0 when not given) up to the first missing file. KEY=VALUE
# pairs go to every korvane-convert run as -p KEY=VALUE. The sequence and OUTDIR must be
# on a file system every node sees. Shards go to OUTDIR/shards/FIRST.json, logs to
# OUTDIR/logs/.
#
# Environment: KORVANE_CONVERT (the korvane-convert to run, default: the one on PATH),
# KORVANE_QC_SBATCH (extra sbatch options for both jobs, e.g. "--partition=qc
# --cpus-per-task=4"; each task converts on as many threads as CPUs it was given),
# KORVANE_QC_WAIT=1 (wait for the merge job and exit with its status).
# Prints the array job and merge job ids.
set -euo pipefail

die() {
  echo "korvane-qc: $*" >&2
  exit 1
}

convert_exe() {
  local exe="${KORVANE_CONVERT:-korvane-convert}"
  if [[ "$exe" != */* ]]; then exe="$(command -v "$exe" || true)"; fi
  [[ -n "$exe" && -x "$exe" ]] || die "no korvane-convert to run (set KORVANE_CONVERT)"
  realpath "$exe"
}

# The frame file name of number $2 in pattern $1 (a %d with an optional 0 and width),
# built without handing the pattern to printf as a format.
frame_name() {
  local pattern="$1" n="$2"
  [[ "$pattern" =~ ^([^%]*)%(0?)([0-9]*)d(.*)$ ]] || die "no frame number (%d, %05d) in $pattern"
  local prefix="${BASH_REMATCH[1]}" zero="${BASH_REMATCH[2]}" width="${BASH_REMATCH[3]:-0}" suffix="${BASH_REMATCH[4]}"
  local digits
  if [[ -n "$zero" ]]; then printf -v digits '%0*d' "$width" "$n"; else printf -v digits '%*d' "$width" "$n"; fi
  printf '%s%s%s' "$prefix" "$digits" "$suffix"
}

case "${1:-}" in
  --task)
    # One array task: korvane-qc.sh --task CONVERT SEQUENCE RANGE OUTDIR START TOTAL KEYS...
    shift
    exe="$1" sequence="$2" range="$3" outdir="$4" start="$5" total="$6"
    shift 6
    task="${SLURM_ARRAY_TASK_ID:?not run as a Slurm array task}"
    first=$((start + task * range))
    count=$((start + total - first))
    ((count > range)) && count=$range
    ((count > 0)) || die "task $task starts past the sequence"
    keys=()
    for kv in "$@"; do keys+=(-p "$kv"); done
    # As many threads as CPUs the task was given (one unless --cpus-per-task says more).
    exec "$exe" -p "SourceFile=$sequence" "${keys[@]}" -p "StartFrame=$first" -p "NumberOfFrames=$count" \
      --threads "${SLURM_CPUS_PER_TASK:-1}" --report "$outdir/shards/$first.json"
    ;;
  --merge)
    # The merge job: korvane-qc.sh --merge CONVERT OUTDIR
    exe="$2" outdir="$3"
    shopt -s nullglob
    shards=("$outdir"/shards/*.json)
    ((${#shards[@]} > 0)) || die "no shard reports in $outdir/shards"
    exec "$exe" --merge-reports "$outdir/report.json" "${shards[@]}"
    ;;
esac

(($# >= 3)) || die "usage: korvane-qc.sh SEQUENCE RANGE OUTDIR [KEY=VALUE...]"
sequence="$1" range="$2" outdir="$3"
shift 3
[[ "$range" =~ ^[1-9][0-9]*$ ]] || die "RANGE must be a whole number of frames above 0, not \"$range\""
start=0
for kv in "$@"; do
  [[ "$kv" == *=* ]] || die "extra keys are KEY=VALUE, not \"$kv\""
  [[ "$kv" == NumberOfFrames=* ]] && die "NumberOfFrames is set per task; give the range size instead"
  if [[ "$kv" == StartFrame=* ]]; then
    start="${kv#StartFrame=}"
    [[ "$start" =~ ^[0-9]+$ ]] || die "StartFrame must be a whole number, not \"$start\""
  fi
done
exe="$(convert_exe)"
sequence="$(realpath -m "$sequence")"
outdir="$(realpath -m "$outdir")"

total=0
while [[ -f "$(frame_name "$sequence" $((start + total)))" ]]; do total=$((total + 1)); done
((total > 0)) || die "no frame $(frame_name "$sequence" "$start")"
tasks=$(((total + range - 1) / range))

mkdir -p "$outdir/shards" "$outdir/logs"
rm -f "$outdir"/shards/*.json "$outdir/report.json"
self="$(realpath "${BASH_SOURCE[0]}")"
read -r -a extra <<<"${KORVANE_QC_SBATCH:-}"

array=$(sbatch --parsable "${extra[@]}" --job-name=korvane-qc --array="0-$((tasks - 1))" \
  --output="$outdir/logs/shard_%a.log" "$self" --task "$exe" "$sequence" "$range" "$outdir" "$start" "$total" "$@")
array="${array%%;*}"
wait=()
[[ "${KORVANE_QC_WAIT:-0}" == 1 ]] && wait=(--wait)
echo "korvane-qc: $total frames in $tasks shards: array job $array"
merge=$(sbatch --parsable "${extra[@]}" "${wait[@]}" --job-name=korvane-qc-merge --dependency="afterok:$array" \
  --kill-on-invalid-dep=yes --output="$outdir/logs/merge.log" "$self" --merge "$exe" "$outdir")
echo "korvane-qc: merge job ${merge%%;*} writes $outdir/report.json"
