#!/usr/bin/env bash
# Loading XML contributors with the compare engine (xcdump -quiet) against
# xmllint --noout, the floor for loading alone, on seeded documents of 10^3,
# 10^4 and 10^5 elements with and without id attributes, mixed text and
# attributes.  Wall time (best of three) and peak memory side by side.
# Goal: loading no slower than xmllint --noout; 10^5 within 12x of 10^4.
# The comparison against xmldiff waits for the engine's compare.
#
# Usage: TOLVANE_BIN=<release build>/bin bench/xmlcompare.sh
#   BENCH_XMLC_SIZES  element counts (default "1000 10000 100000")
set -uo pipefail
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
drv=$bin/xcdump
sizes=${BENCH_XMLC_SIZES:-"1000 10000 100000"}
for tool in xmllint python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench xmlcompare: $tool is missing" >&2; exit 1; }
done
[ -x "$drv" ] || { echo "bench xmlcompare: $drv is not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-xmlcompare.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# gen N IDS OUT: a seeded document of N elements.
gen() {
  python3 - "$1" "$2" "$3" <<'PY'
import random, sys
n, ids, out = int(sys.argv[1]), sys.argv[2] == "1", sys.argv[3]
r = random.Random(n * 2 + ids)
parts, made, stack = ['<?xml version="1.0"?>\n<root>'], 1, [0]
while made < n:
    if len(stack) > 1 and (len(stack) > 12 or r.random() < 0.4):
        parts.append("</e%d>" % stack.pop()); continue
    k = r.randrange(5); made += 1
    attrs = ' id="n%d"' % made if ids else ""
    if r.random() < 0.5: attrs += ' a="v%d &amp; w"' % r.randrange(100)
    if r.random() < 0.5:
        parts.append('<e%d%s>text %d &lt;x&gt;</e%d>' % (k, attrs, r.randrange(1000), k))
    else:
        parts.append('<e%d%s>\n' % (k, attrs)); stack.append(k)
while len(stack) > 1: parts.append("</e%d>" % stack.pop())
parts.append("</root>\n")
open(out, "w").write("".join(parts))
PY
}

# measure: best wall seconds and peak kB of three runs of the command.
measure() {
  local best="" peak=0 secs kb
  for _ in 1 2 3; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; echo "0 0"; return; }
    read -r secs kb < <(tail -1 "$work/time")
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$best $peak"
}

printf "%-8s %-4s %12s %10s %12s %10s\n" elements ids xcdump_s xcdump_kB xmllint_s xmllint_kB
for ids in 0 1; do
  prev=""
  for n in $sizes; do
    f=$work/doc-$n-$ids.xml
    gen "$n" "$ids" "$f"
    read -r ts tm < <(measure "$drv" -quiet "$f")
    read -r ls lm < <(measure xmllint --noout "$f")
    printf "%-8s %-4s %12s %10s %12s %10s\n" "$n" "$ids" "$ts" "$tm" "$ls" "$lm"
    # Below a tenth of a second the clock says nothing.
    if awk "BEGIN{exit !($ts > 0.1 && $ts > $ls)}"; then
      echo "  goal missed: loading slower than xmllint --noout"; failures=$((failures + 1))
    fi
    if [ -n "$prev" ] && [ "$n" -eq 100000 ] && awk "BEGIN{exit !($prev > 0.05 && $ts > 12 * $prev)}"; then
      echo "  goal missed: 10^5 more than 12x of 10^4"; failures=$((failures + 1))
    fi
    prev=$ts
  done
done
exit $((failures > 0))
