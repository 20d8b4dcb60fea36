#!/usr/bin/env bash
# Derived objects against SQLite: 100,000 derived objects in 2,000 views,
# each with a configuration record, one write transaction per derived
# object; 200,000 link-count updates, one area-2 transaction each; reuse
# searches by name over the whole set; deletion of the stranded records by
# age.  Our side runs in shared mode under a private tvlockmgr and in the
# one-user mode.  Reports wall time per phase and the syncs (fsync and
# fdatasync calls, counted in the process) of each side per write
# transaction.  Goal: our time at most SQLite's on each phase, and no more
# syncs per commit than the commit sequence needs.  Sizes: DOS VIEWS
# UPDATES NAMES in the environment.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
if [ ! -x "$bin/dos_bench" ]; then
  echo "dos_bench not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
args=("$bin/../lib" "${DOS:-100000}" "${VIEWS:-2000}" "${UPDATES:-200000}" "${NAMES:-1000}")
name="bench_dos_$$"
"$bin/tvlockmgr" -name "$name" &
lm=$!
trap 'kill $lm 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -e "/dev/shm/lockmgr_$name" ] && break; sleep 0.05; done
export LOCKMGR="$name"
"$bin/dos_bench" "${args[@]}"
