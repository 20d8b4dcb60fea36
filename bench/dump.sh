#!/usr/bin/env bash
# Dump and reload of the objects benchmark's repository (20,000 file
# elements in 200 directories, 5 versions each) against `sqlite3 .dump`
# and its reload of the equivalent SQLite database.  Reports time, dump
# size, peak RSS and the longest single step call; run it again with
# ELEMS=200000 to see that the longest step stays about flat.  Goal: ratio
# at most 1.0 for both dump and reload.
#
# For profiling: DUMP_BENCH_KEEP=1 keeps the repository and its dump, and
# `dump_bench SCHEMA_DIR --dump-only REPO DUMPDIR` dumps a kept repository
# again (diff -r the two dumps to see that the output did not change);
# DUMP_BENCH_STEPS=1 reports every step longer than 10 ms.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
if [ ! -x "$bin/dump_bench" ]; then
  echo "dump_bench not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
command -v sqlite3 >/dev/null || { echo "the sqlite3 program is needed" >&2; exit 1; }
"$bin/dump_bench" "$bin/../lib" "${ELEMS:-20000}" "${DIRS:-200}" "${VERSIONS:-5}"
