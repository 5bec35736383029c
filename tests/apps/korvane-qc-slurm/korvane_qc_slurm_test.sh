#!/usr/bin/env bash
# Brings up a one-node Slurm cluster of its own (munged, slurmctld, slurmd with their
# key, configuration, ports, sockets and state in a fresh temporary folder), runs
# scripts/slurm/korvane-qc.sh over a 40-frame sequence in 4 shards and compares the
# merged report byte for byte with one run over the whole sequence. The daemons are
# stopped by their pids and the folder removed on every way out. When a daemon cannot
# start, the test says why and fails.
#
#   korvane_qc_slurm_test.sh KORVANE_CONVERT KORVANE_SAMPLES KORVANE_QC_SH
set -euo pipefail

convert="$(realpath "$1")" samples="$(realpath "$2")" qc="$(realpath "$3")"
tmp="$(mktemp -d /tmp/korvane-slurm.XXXXXX)"
chmod 700 "$tmp"
pids=()

stop() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP  # through the EXIT trap: a test stopped from outside stops its daemons too

fail() {
  echo "korvane_qc_slurm_test: FAILED: $*" >&2
  for log in "$tmp"/*.log "$tmp"/qc/logs/*.log; do
    [[ -f "$log" ]] && { echo "---- $log" >&2; tail -n 20 "$log" >&2; }
  done
  exit 1
}

for tool in munged munge slurmctld slurmd sbatch sinfo scontrol; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (Debian packages slurm-wlm and munge, scripts/setup.sh)"
done

# A TCP port nobody listens on (state 0A in /proc/net/tcp*), different from $1.
free_port() {
  local port hex
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 30000))
    [[ "$port" == "${1:-}" ]] && continue
    printf -v hex '%04X' "$port"
    if ! awk -v h=":$hex" '$2 ~ h"$" && $4 == "0A" { found = 1 } END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  fail "no free TCP port found"
}

# Waits up to $2 tenths of a second for command $1 to succeed while the daemons live.
await() {
  local what="$1" tenths="$2" pid
  for _ in $(seq "$tenths"); do
    eval "$what" >/dev/null 2>&1 && return 0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null || fail "a daemon (pid $pid) ended while waiting for: $what"; done
    sleep 0.1
  done
  fail "timed out waiting for: $what"
}

# ---- munge: a key of our own and a socket in the folder
mkdir -m 700 "$tmp/munge"
head -c 1024 /dev/urandom >"$tmp/munge/munge.key"
chmod 400 "$tmp/munge/munge.key"
socket="$tmp/munge/munge.socket"
munged --foreground --force --key-file="$tmp/munge/munge.key" --socket="$socket" \
  --pid-file="$tmp/munge/munged.pid" --seed-file="$tmp/munge/munged.seed" --log-file="$tmp/munged.log" \
  >>"$tmp/munged.log" 2>&1 &
pids+=($!)
await "munge -n -S '$socket' | unmunge -S '$socket'" 100

# ---- slurm.conf from this machine
host="$(hostname -s)"
node="$(slurmd -C | head -n 1)"
[[ "$node" == NodeName=* ]] || fail "slurmd -C gave no node line: $node"
node="${node/NodeName=$(printf '%s' "$node" | sed 's/^NodeName=\([^ ]*\).*/\1/')/NodeName=$host}"
ctld_port="$(free_port)"
slurmd_port="$(free_port "$ctld_port")"
user="$(id -un)"
mkdir -p "$tmp/state" "$tmp/spool"
cat >"$tmp/slurm.conf" <<CONF
ClusterName=korvanetest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=1
ReturnToService=2
MpiDefault=none
JobCompType=jobcomp/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
SlurmctldTimeout=30
SlurmdTimeout=30
InactiveLimit=0
KillWait=2
MinJobAge=30
$node NodeAddr=127.0.0.1 State=UNKNOWN
PartitionName=korvane Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
sed -i 's/ UpTime=[^ ]*//' "$tmp/slurm.conf"
export SLURM_CONF="$tmp/slurm.conf"

slurmctld -D -i -f "$SLURM_CONF" >"$tmp/slurmctld.out" 2>&1 &
pids+=($!)
await "scontrol ping | grep -q UP" 200
slurmd -D -f "$SLURM_CONF" >"$tmp/slurmd.out" 2>&1 &
pids+=($!)
await "sinfo -h -n '$host' -o %T | grep -qx idle" 300

# ---- a 40-frame sequence: links to the three pictures of the sample scene
mkdir "$tmp/work"
(cd "$tmp/work" && "$samples" >/dev/null) || fail "korvane-samples could not write the sample scene"
scene="$(ls "$tmp"/work/sequences/*hf_709*/*_00000.exr)"
mkdir "$tmp/seq"
for n in $(seq 0 39); do
  ln -s "${scene%_00000.exr}_0000$((n % 3)).exr" "$(printf '%s/clip_%05d.exr' "$tmp/seq" "$n")"
done

"$convert" "$tmp/seq/clip_%05d.exr" -p SourceColorPrimaries=1 --report "$tmp/single.json" >"$tmp/single.log" 2>&1 ||
  fail "the single run failed"

KORVANE_CONVERT="$convert" KORVANE_QC_WAIT=1 KORVANE_QC_SBATCH="--time=5" \
  bash "$qc" "$tmp/seq/clip_%05d.exr" 10 "$tmp/qc" SourceColorPrimaries=1 >"$tmp/qc.log" 2>&1 ||
  fail "korvane-qc.sh or its merge job failed: $(cat "$tmp/qc.log")"

shards=$(ls "$tmp"/qc/shards/*.json | wc -l)
[[ "$shards" == 4 ]] || fail "$shards shard reports, not 4"
[[ -f "$tmp/qc/report.json" ]] || fail "no merged report"
grep -q "^ \"shards\": \[\"$tmp/qc/shards/0.json\", \"$tmp/qc/shards/10.json\", \"$tmp/qc/shards/20.json\", \"$tmp/qc/shards/30.json\"\]}$" \
  "$tmp/qc/report.json" || fail "the merged report does not name its 4 shards: $(tail -n 1 "$tmp/qc/report.json")"
# But for the shards it names (its last line), the merged report is the single run's.
head -n -1 "$tmp/qc/report.json" | sed '$ s/,$/}/' >"$tmp/merged-without-shards.json"
cmp "$tmp/merged-without-shards.json" "$tmp/single.json" ||
  fail "the merged report differs from the single run's: $(diff "$tmp/merged-without-shards.json" "$tmp/single.json" | head -n 5)"
echo "korvane_qc_slurm_test: 4 Slurm shards merged into the single run's report"
