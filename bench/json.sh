#!/usr/bin/env bash
# JSON value library against RapidJSON and nlohmann-json: parse (with the
# freeing of the tree) and print MB/s, tree memory, on generated documents
# from 1 KB to 10 MB, rounds alternating the libraries. Runs the program of the
# bench build in $TOLVANE_BIN; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}/json_bench"
if [ ! -x "$bin" ]; then
  echo "json_bench not found in $TOLVANE_BIN (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
exec "$bin" "$@"
