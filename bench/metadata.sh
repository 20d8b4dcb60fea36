#!/usr/bin/env bash
# Labels, attribute values and the event history against SQLite: the
# objects benchmark's elements and versions, one label per latest version,
# one integer attribute and one event per version; then label lookups in
# batches of 100, the whole history newest first and attribute searches by
# value, timed on both sides.  Goal: ratio at most 1.0 on each.  Sizes:
# ELEMS VERSIONS SEARCHES in the environment.  Our side runs in shared mode
# under a private tvlockmgr, and in the one-user mode.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
if [ ! -x "$bin/metadata_bench" ]; then
  echo "metadata_bench not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
name="bench_metadata_$$"
"$bin/tvlockmgr" -name "$name" &
lm=$!
trap 'kill $lm 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -e "/dev/shm/lockmgr_$name" ] && break; sleep 0.05; done
export LOCKMGR="$name"
"$bin/metadata_bench" "$bin/../lib" "${ELEMS:-5000}" "${VERSIONS:-5}" "${SEARCHES:-200}"
