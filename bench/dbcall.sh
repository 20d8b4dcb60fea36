#!/usr/bin/env bash
# Database session layer against SQLite: open-transaction-close and
# start-end of an empty update and of a read, microseconds per call (best
# of 5).  Runs dbcall_bench of the bench build in $TOLVANE_BIN with the
# schema templates of that build; builds nothing.  Goal: no slower than
# SQLite per call.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
if [ ! -x "$bin/dbcall_bench" ]; then
  echo "dbcall_bench not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
schema="$bin/../lib"
exec "$bin/dbcall_bench" "${ITERATIONS:-2000}" "$schema"
