#!/usr/bin/env bash
# The XML layer against xmllint --noout: 1 MB and 20 MB RDF/XML parsed,
# walked, rebuilt and serialised; time (goal at most 2x) and peak memory.
# Runs the program of the bench build in $TOLVANE_BIN.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}/oslc_xml_bench"
command -v xmllint >/dev/null || { echo "bench oslc_xml: xmllint is missing" >&2; exit 1; }
[ -x "$bin" ] || { echo "oslc_xml_bench not found in $TOLVANE_BIN (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
exec "$bin" "$@"
