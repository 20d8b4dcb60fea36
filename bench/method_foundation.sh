#!/usr/bin/env bash
# A foundation's implied counts kept incrementally against a recount from
# its explicit baselines, over composites DEPTH (5) levels deep with a
# fan-out of FANOUT (8), every composite holding all baselines of the
# level below.  The foundation has no peer program: the recount is the
# comparison, and the program checks that both agree after every step.
# Goal: the incremental steps take at most the recounts' time.  Runs the
# programs of the bench build in $TOLVANE_BIN; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in method_foundation_bench tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
depth=${DEPTH:-5}
fanout=${FANOUT:-8}
. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home method_foundation

"$bin/method_foundation_bench" "$home/var" "$depth" "$fanout" >"$work/ours.txt"
read -r _ inc steps < <(grep '^incremental ' "$work/ours.txt")
read -r _ re _ < <(grep '^recount ' "$work/ours.txt")
read -r _ paths < <(grep '^paths ' "$work/ours.txt")
ratio() { echo "$1 / $2" | bc -l; }
printf 'foundation, depth %d fan-out %d (%d paths to a leaf), %d steps: incremental %.4fs, recount %.4fs, ratio %.3f\n' \
  "$depth" "$fanout" "$paths" "$steps" "$inc" "$re" "$(ratio "$inc" "$re")"
if [ -n "${BENCH_RESULTS:-}" ]; then
  echo "method_foundation,incremental counts x$steps,recount,1,$inc,$re,s,yes" >>"$BENCH_RESULTS"
fi
