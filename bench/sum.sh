#!/usr/bin/env bash
# libsum foundation against the standard library and expat: SUM_String
# building and searching, SUM_HashTab inserts and lookups of 10^6 keys, the
# element tree parsing and writing documents up to 10 MB. Runs the program
# of the bench build in $TOLVANE_BIN; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}/sum_bench"
if [ ! -x "$bin" ]; then
  echo "sum_bench not found in $TOLVANE_BIN (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
exec "$bin" "$@"
