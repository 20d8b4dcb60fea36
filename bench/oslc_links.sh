#!/usr/bin/env bash
# Tracking-product records with 10 to 20,000 links: parse and link read in
# memory against xmllint --noout and rapper (raptor2-utils, installed here
# when missing and the bench may install), then a commit against the fake.
# Runs the program of the bench build in $TOLVANE_BIN.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}/oslc_links_bench"
command -v xmllint >/dev/null || { echo "bench oslc_links: xmllint is missing" >&2; exit 1; }
if ! command -v rapper >/dev/null && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  apt-get install -y -q raptor2-utils >/dev/null 2>&1 || echo "bench oslc_links: raptor2-utils not installed" >&2
fi
[ -x "$bin" ] || { echo "oslc_links_bench not found in $TOLVANE_BIN (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
exec "$bin" "$@"
