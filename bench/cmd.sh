#!/usr/bin/env bash
# Start-up and dispatch of one command through tolvtool against git on the
# same machine in the same run, and parsing time against the number of
# operands (it should grow linearly).
#
# Usage: TOLVANE_BIN=<build>/bin bench/cmd.sh
#   BENCH_CMD_RUNS      runs per command (default 1000)
#   BENCH_CMD_OPERANDS  operand counts of the linearity runs (default "1000 10000 100000")
# Build without the sanitizers (scripts/dev bench) for figures worth comparing.
set -uo pipefail
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
tool=$bin/tolvtool
runs=${BENCH_CMD_RUNS:-1000}
counts=${BENCH_CMD_OPERANDS:-"1000 10000 100000"}
[ -x "$tool" ] || { echo "bench cmd: $tool is not built" >&2; exit 1; }
command -v git >/dev/null || { echo "bench cmd: git is missing" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-cmd.XXXXXX")
trap 'rm -rf "$work"' EXIT
git -C "$work" init -q repo
export TOLVANE_EDITION=full

# per_run LABEL command...: runs the command $runs times, prints the mean in ms.
per_run() {
  local label=$1; shift
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  awk -v l="$label" -v ns=$((end - start)) -v n="$runs" 'BEGIN{printf "%-28s %8.3f ms/run\n", l, ns / n / 1e6}'
}

echo "== start-up and dispatch, $runs runs each"
per_run "tolvtool co -help" "$tool" co -help
per_run "tolvtool frob (unknown)" "$tool" frob
per_run "git checkout -h" git -C "$work/repo" checkout -h

echo "== parsing N operands (tolvtool co p1 ... pN)"
prev=""
for n in $counts; do
  mapfile -t ops < <(seq -f "p%g" 1 "$n")
  # The fastest of five runs: the machine may be shared.
  best=""
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    "$tool" co -nwarn "${ops[@]}" >/dev/null 2>&1
    end=$(date +%s%N)
    if [ -z "$best" ] || [ $((end - start)) -lt "$best" ]; then best=$((end - start)); fi
  done
  ms=$(awk -v ns="$best" 'BEGIN{printf "%.3f", ns / 1e6}')
  if [ -n "$prev" ]; then
    awk -v n="$n" -v ms="$ms" -v p="$prev" 'BEGIN{printf "%8d operands %10s ms  (x%.1f the previous count)\n", n, ms, ms / p}'
  else
    printf "%8d operands %10s ms\n" "$n" "$ms"
  fi
  prev=$ms
done
