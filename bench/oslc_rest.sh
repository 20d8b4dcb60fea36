#!/usr/bin/env bash
# The REST client against curl -K: 2,000 sequential GETs of a 4 KB body from
# oslcfaked, both over one connection, rounds alternating. Goal: at most
# 1.5 times curl's time. Runs the program of the bench build in $TOLVANE_BIN.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}/oslc_rest_bench"
command -v curl >/dev/null || { echo "bench oslc_rest: curl is missing" >&2; exit 1; }
[ -x "$bin" ] || { echo "oslc_rest_bench not found in $TOLVANE_BIN (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
exec "$bin" "$@"
