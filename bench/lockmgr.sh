#!/usr/bin/env bash
# Several processes of small update transactions on one database: the kernel
# in shared mode through tvlockmgr (started by the program itself) against
# SQLite in WAL mode with a busy time-out, alternating over rounds.
# Workloads: 4 writers; 16 writers; 4 writers with 4 readers alongside; one
# process's uncontended lock round trip (read); 4 writers that lock and read
# but change and commit nothing (the write lock's handoff alone); the
# machine's bare loopback round trip.  Then syncs and system calls
# per transaction of 4 writers for each engine, counted by strace (daemon
# included) as the difference between two runs of different length, without
# the checks.  Extra arguments go to every timed run.  Builds nothing: runs
# lockmgr_bench from $TOLVANE_BIN (the bench build's bin directory).
set -euo pipefail
bin=${TOLVANE_BIN:?TOLVANE_BIN names the bench build bin directory}
status=0
"$bin/lockmgr_bench" -p 4 -t 2000 "$@" || status=1
"$bin/lockmgr_bench" -p 16 -t 500 "$@" || status=1
"$bin/lockmgr_bench" -p 4 -q 4 -t 1000 "$@" || status=1
"$bin/lockmgr_bench" -p 0 -q 1 -t 20000 "$@" || status=1
"$bin/lockmgr_bench" -p 4 -t 2000 -L 1 "$@" || status=1
"$bin/lockmgr_bench" -floor 1 -t 20000 || status=1
if command -v strace > /dev/null; then
  t1=200 t2=600
  tx=$(( 4 * (t2 - t1) ))
  counts() {
    local out
    out=$(mktemp)
    strace -f -c -o "$out" "$bin/lockmgr_bench" -p 4 -t "$2" -R 1 -k 0 -only "$1" > /dev/null 2>&1
    awk '$NF == "fsync" || $NF == "fdatasync" { s += $4 } $NF == "total" { t = $4 } END { print s + 0, t + 0 }' "$out"
    rm -f "$out"
  }
  for engine in kernel sqlite; do
    read -r s1 c1 < <(counts "$engine" $t1)
    read -r s2 c2 < <(counts "$engine" $t2)
    awk -v e="$engine" -v s=$((s2 - s1)) -v c=$((c2 - c1)) -v n=$tx \
      'BEGIN { printf "  %-6s per transaction (4 writers, counted over %d): %.2f syncs, %.1f system calls\n", e, n, s / n, c / n }'
  done
else
  echo "  (strace not found: syncs and system calls per transaction not counted)"
fi
exit $status
