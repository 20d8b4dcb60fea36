#!/usr/bin/env bash
# Tracking-product query feeds of 10^3 to 10^5 entries: the first page
# against xmllint --noout on the feed, later pages from the cache.
# Runs the program of the bench build in $TOLVANE_BIN.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}/oslc_query_bench"
command -v xmllint >/dev/null || { echo "bench oslc_query: xmllint is missing" >&2; exit 1; }
[ -x "$bin" ] || { echo "oslc_query_bench not found in $TOLVANE_BIN (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
exec "$bin" "$@"
