#!/usr/bin/env bash
# Database session layer against SQLite (WAL, synchronous=FULL, prepared
# statements): updates and reads, with and without open and close, ours in
# shared mode through a private tvlockmgr and in the one-user mode, rounds
# alternating; microseconds per call, ratios and syncs per call.  Runs
# dbcall_bench of the bench build in $TOLVANE_BIN with the schema templates
# of that build; builds nothing.  Goal: no slower than SQLite per call.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
if [ ! -x "$bin/dbcall_bench" ]; then
  echo "dbcall_bench not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
schema="$bin/../lib"
exec "$bin/dbcall_bench" "${ITERATIONS:-2000}" "$schema" "${ROUNDS:-3}"
