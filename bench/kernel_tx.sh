#!/usr/bin/env bash
# Kernel commits with the journal on against SQLite (WAL, synchronous=FULL):
# 200,000 records of 120 bytes, 100 per transaction; then fsyncs per commit
# of each engine (counted by strace over a shorter run of the same workload)
# and reopen-plus-recovery after a kill with a 100 MB database.  Builds
# nothing: runs kernel_tx_bench from $TOLVANE_BIN (the bench build's bin).
set -euo pipefail
bin=${TOLVANE_BIN:?TOLVANE_BIN names the bench build bin directory}
"$bin/kernel_tx_bench" commit "$@"
if command -v strace > /dev/null; then
  n=20000 per=100
  commits=$(( (n + per - 1) / per ))
  for engine in kernel sqlite; do
    out=$(mktemp)
    strace -f -c -o "$out" -e trace=fsync,fdatasync "$bin/kernel_tx_bench" commit -e "$engine" -n $n -b $per > /dev/null
    calls=$(awk '$NF == "fsync" || $NF == "fdatasync" { s += $4 } END { print s + 0 }' "$out")
    rm -f "$out"
    awk -v e="$engine" -v c="$calls" -v n="$commits" \
      'BEGIN { printf "  %-6s fsync+fdatasync: %d over %d commits = %.2f per commit\n", e, c, n, c / n }'
  done
else
  echo "  (strace not found: fsyncs per commit not counted)"
fi
"$bin/kernel_tx_bench" recover -m 100 -o c
"$bin/kernel_tx_bench" recover -m 100 -o o
