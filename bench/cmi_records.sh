#!/usr/bin/env bash
# Provider entries (both options forms and the initialisation document) and
# provider responses with their summaries, 10^4 and 10^5 of each, through
# libcmi and through the same steps written with nlohmann-json; then the
# cost of one cmi_log entry. Runs the program of the bench build in
# $TOLVANE_BIN; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}/cmi_records_bench"
if [ ! -x "$bin" ]; then
  echo "cmi_records_bench not found in $TOLVANE_BIN (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
exec "$bin" "$@"
