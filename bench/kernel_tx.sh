#!/usr/bin/env bash
# Kernel commits with the journal on against SQLite (WAL, synchronous=FULL):
# 200,000 records of 120 bytes, 100 per transaction, the two engines
# alternating over several rounds (ratios with min, median and max; every
# record checked); then syncs and system calls per commit of each engine,
# counted by strace as the difference between two runs of different length
# (so that set-up and close are not counted); then reopen-plus-recovery
# after a kill with a 100 MB database.  Builds nothing: runs kernel_tx_bench
# from $TOLVANE_BIN (the bench build's bin).
set -euo pipefail
bin=${TOLVANE_BIN:?TOLVANE_BIN names the bench build bin directory}
"$bin/kernel_tx_bench" commit "$@"
if command -v strace > /dev/null; then
  per=100 n1=5000 n2=25000
  commits=$(( (n2 - n1) / per ))
  # counts ENGINE N -> "syncs calls" of a whole run of N records
  counts() {
    local out
    out=$(mktemp)
    strace -f -c -o "$out" "$bin/kernel_tx_bench" commit -R 1 -k 0 -e "$1" -n "$2" -b $per > /dev/null
    awk '$NF == "fsync" || $NF == "fdatasync" { s += $4 } $NF == "total" { t = $4 } END { print s + 0, t + 0 }' "$out"
    rm -f "$out"
  }
  for engine in kernel sqlite; do
    read -r s1 c1 < <(counts "$engine" $n1)
    read -r s2 c2 < <(counts "$engine" $n2)
    awk -v e="$engine" -v s=$((s2 - s1)) -v c=$((c2 - c1)) -v n=$commits \
      'BEGIN { printf "  %-6s per commit (counted over %d commits): %.2f syncs, %.1f system calls\n", e, n, s / n, c / n }'
  done
else
  echo "  (strace not found: syncs and system calls per commit not counted)"
fi
"$bin/kernel_tx_bench" recover -m 100 -o c
"$bin/kernel_tx_bench" recover -m 100 -o o
