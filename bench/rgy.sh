#!/usr/bin/env bash
# Registry store against SQLite: 10,000 repository tags and 10,000 view tags
# in 5 regions; 100,000 lookups by tag and by UUID, then 1,000 synced adds.
# Prints both times and their ratio (goal: lookups <= 1.0, adds <= 1.2).
# Then the registry service, tvrgyd, against the direct files: 10,000
# lookups and 10,000 synced registrations each way (goal: lookups <= 2.0,
# registrations <= 1.2), every result checked.
# Runs the programs of the bench build in $TOLVANE_BIN; builds nothing.
# Usage: bench/rgy.sh [DIR]   (DIR: where the stores go, default a new
# directory under $TMPDIR; put it on the disk the product home would use)
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}/rgy_bench"
if [ ! -x "$bin" ]; then
  echo "rgy_bench not found in $TOLVANE_BIN (configure with -DTOLVANE_BENCH=ON, needs libsqlite3-dev)" >&2
  exit 1
fi
exec "$bin" "$@"
