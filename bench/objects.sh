#!/usr/bin/env bash
# The repository database's object workload against SQLite: 20,000 file
# elements in 200 directories with a main branch and 5 versions each, one
# write transaction per element; a 5,000-entry directory listed; every
# version tree walked; 100,000 names resolved.  Our side runs in shared mode
# under a private tvlockmgr and in the one-user mode.  Reports wall time per
# phase, bytes on disk, and the syncs (fsync and fdatasync calls, counted in
# the process) of each side per element.  Goal: our time at most SQLite's,
# and no more syncs per element than the commit sequence needs.  The same
# workload runs on the schema-53 engine too (objects53 rows).  Sizes:
# ELEMS DIRS VERSIONS BIG LOOKUPS in the environment.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
if [ ! -x "$bin/objects_bench" ]; then
  echo "objects_bench not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
args=("$bin/../lib" "${ELEMS:-20000}" "${DIRS:-200}" "${VERSIONS:-5}" "${BIG:-5000}" "${LOOKUPS:-100000}")
name="bench_objects_$$"
"$bin/tvlockmgr" -name "$name" &
lm=$!
trap 'kill $lm 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -e "/dev/shm/lockmgr_$name" ] && break; sleep 0.05; done
export LOCKMGR="$name"
"$bin/objects_bench" "${args[@]}"
# The same workload on the schema-53 engine.
if [ -x "$bin/objects53_bench" ]; then "$bin/objects53_bench" "${args[@]}"; fi
