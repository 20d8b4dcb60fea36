#!/usr/bin/env bash
# The change method's listings, change-set reads and count increments
# against SQLite (recursive CTEs, WAL, synchronous=FULL).  Our side runs
# under a private tvlockmgr (and in the one-user mode, rows of their own).
# Goal: our time at most SQLite's in every
# phase.  Sizes: PROJECTS STREAMS ACTIVITIES CSET BASELINES INCREMENTS in
# the environment.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
if [ ! -x "$bin/method_bench" ]; then
  echo "method_bench not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
name="bench_method_$$"
"$bin/tvlockmgr" -name "$name" &
lm=$!
trap 'kill $lm 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -e "/dev/shm/lockmgr_$name" ] && break; sleep 0.05; done
export LOCKMGR="$name"
"$bin/method_bench" "$bin/../lib" "${PROJECTS:-20}" "${STREAMS:-2000}" "${ACTIVITIES:-50000}" "${CSET:-20}" \
  "${BASELINES:-500}" "${INCREMENTS:-10000}"
