#!/usr/bin/env bash
# tolvdiff against GNU diff on seeded inputs: wall time and peak memory side
# by side, validity of every edit script (patch rebuilds the second file),
# size of the script against diff --minimal, and three-way merges against
# diff3 -m on edits that do not overlap.
#
# Usage: TOLVANE_BIN=<build>/bin bench/diff.sh
#   BENCH_DIFF_SIZES   sizes in MB (default "1 10 100")
#   BENCH_DIFF_RATES   fractions of lines edited (default "0.0001 0.001 0.01 0.1")
#   BENCH_DIFF_MINIMAL_MAX  largest size in MB given to diff --minimal (default 10)
#   BENCH_DIFF_KEEP    keep the work directory when set
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
tolvdiff=$bin/tolvdiff
gen=$here/diff/gen.py
sizes=${BENCH_DIFF_SIZES:-"1 10 100"}
rates=${BENCH_DIFF_RATES:-"0.0001 0.001 0.01 0.1"}
minimal_max=${BENCH_DIFF_MINIMAL_MAX:-10}
for tool in diff patch diff3 python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench diff: $tool is missing" >&2; exit 1; }
done
[ -x "$tolvdiff" ] || { echo "bench diff: $tolvdiff is not built" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-diff.XXXXXX")
[ -n "${BENCH_DIFF_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
failures=0

# measure OUT command...: runs the command three times with stdout to OUT and
# prints "secs kb": the shortest wall time and the largest peak memory (the
# machine may be shared, so the fastest run is the one least disturbed).
measure() {
  local out=$1; shift
  local best="" peak=0 rc
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$out" 2>"$work/err"
    rc=$?
    if [ $rc -gt 1 ]; then echo "bench diff: $* failed ($rc): $(head -3 "$work/err")" >&2; fi
    read -r secs kb < <(tail -1 "$work/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$best $peak"
}

changed_lines() { grep -c '^[<>]' "$1" || true; }

printf '%-8s %-8s %-8s | %9s %9s | %9s %9s | %-6s | %8s %8s %8s\n' \
  case MB rate "tolv s" "diff s" "tolv MB" "diff MB" valid "tolv ed" "diff ed" "min ed"
seed=1
run_pair() {  # kind mb rate
  local kind=$1 mb=$2 rate=$3
  seed=$((seed + 1))
  python3 "$gen" pair "$seed" "$mb" "$rate" "$kind" "$work/a" "$work/b"
  read -r t_s t_kb < <(measure "$work/t.out" "$tolvdiff" -diff "$work/a" "$work/b")
  read -r d_s d_kb < <(measure "$work/d.out" diff "$work/a" "$work/b")
  local valid=no
  if patch -s --normal -o "$work/rebuilt" "$work/a" <"$work/t.out" >/dev/null 2>&1 &&
     cmp -s "$work/rebuilt" "$work/b"; then valid=yes; else failures=$((failures + 1)); fi
  rm -f "$work/rebuilt" "$work/rebuilt.orig" "$work/rebuilt.rej"
  local min_ed=-
  if awk "BEGIN{exit !($mb <= $minimal_max)}"; then
    if timeout 300 diff --minimal "$work/a" "$work/b" >"$work/m.out"; then :; fi
    min_ed=$(changed_lines "$work/m.out")
  fi
  printf '%-8s %-8s %-8s | %9s %9s | %9.1f %9.1f | %-6s | %8s %8s %8s\n' \
    "$kind" "$mb" "$rate" "$t_s" "$d_s" "$(echo "$t_kb/1024" | bc -l)" "$(echo "$d_kb/1024" | bc -l)" \
    "$valid" "$(changed_lines "$work/t.out")" "$(changed_lines "$work/d.out")" "$min_ed"
}

for mb in $sizes; do
  for rate in $rates; do run_pair text "$mb" "$rate"; done
  run_pair moves "$mb" 0.001
  run_pair lowuniq "$mb" 0.01
done

echo
echo "three-way merges of edits that do not overlap (tolvdiff -abort vs diff3 -m)"
printf '%-8s %-8s | %9s %9s | %s\n' MB rate "tolv s" "diff3 s" "identical"
for mb in $sizes; do
  for rate in 0.001 0.01; do
    seed=$((seed + 1))
    python3 "$gen" merge "$seed" "$mb" "$rate" "$work/base" "$work/c1" "$work/c2"
    read -r t_s _ < <(measure /dev/null bash -c 'rm -f "$1"; exec "$2" -quiet -abort -out "$1" -base "$3" "$4" "$5"' \
      merge "$work/merged" "$tolvdiff" "$work/base" "$work/c1" "$work/c2")
    read -r d_s _ < <(measure "$work/merged3" diff3 -m "$work/c1" "$work/base" "$work/c2")
    same=no
    if cmp -s "$work/merged" "$work/merged3"; then same=yes; else failures=$((failures + 1)); fi
    printf '%-8s %-8s | %9s %9s | %s\n' "$mb" "$rate" "$t_s" "$d_s" "$same"
  done
done

if [ $failures -ne 0 ]; then
  echo "bench diff: $failures check(s) failed" >&2
  exit 1
fi
