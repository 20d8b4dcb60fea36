#!/usr/bin/env bash
# Dump and reload of the objects benchmark's repository (2,000 and 20,000
# file elements in 200 directories, 5 versions each) against `sqlite3
# .dump` and its reload of the equivalent SQLite database.  Reports time,
# dump size, peak RSS and the longest single step call (and the move of a
# schema-53 repository to 80 at SIZES53); SIZES="2000 20000
# 200000" adds the third tenfold step, whose reload time per element and
# longest step should stay about flat.  Goal: ratio at most 1.0 for both
# dump and reload at 20,000 elements.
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
# ELEMS: one size; else each of SIZES (the growth from 2,000 to 20,000
# elements; add 200000 for the third step, which takes minutes).
for n in ${ELEMS:-${SIZES:-2000 20000}}; do
  "$bin/dump_bench" "$bin/../lib" "$n" "${DIRS:-200}" "${VERSIONS:-5}"
done
# The move of a schema-53 repository to 80: dumped by the 53 engine,
# reloaded by `tvdb load ... 80`, against the same sqlite3 dump and reload.
for n in ${ELEMS:-${SIZES53:-2000 20000}}; do
  "$bin/dump53_bench" "$bin/../lib" "$n" "${DIRS:-200}" "${VERSIONS:-5}"
done
