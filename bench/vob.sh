#!/usr/bin/env bash
# The repository client library against SQLite: time per call of
# vob_obj_get_name, and of one hyperlink creation with its event (one
# transaction each), beside a prepared select and one BEGIN IMMEDIATE ...
# COMMIT with WAL and synchronous=FULL.  Goal: ratio at most 1.0 on both.
# Sizes: OBJECTS READS LINKS in the environment.  Our side runs in shared
# mode under a private tvlockmgr.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
if [ ! -x "$bin/vob_bench" ]; then
  echo "vob_bench not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
name="bench_vob_$$"
"$bin/tvlockmgr" -name "$name" &
lm=$!
trap 'kill $lm 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -e "/dev/shm/lockmgr_$name" ] && break; sleep 0.05; done
export LOCKMGR="$name"
"$bin/vob_bench" "$bin/../lib" "${OBJECTS:-1000}" "${READS:-20000}" "${LINKS:-500}"
