#!/usr/bin/env bash
# Loading XML contributors with the compare engine (xcdump -quiet) against
# xmllint --noout, the floor for loading alone, on seeded documents of 10^3,
# 10^4 and 10^5 elements with and without id attributes, mixed text and
# attributes.  Then the two-way compare (xcdump -compare: load both, fold,
# classify) of each document against a seeded edit of it (0.1 %, 1 % and 5 %
# of the elements: text and attribute changes, deletions, insertions and
# moves of subtrees); each round is checked by merging the pair and
# comparing the canonical form of the merge with the edited file.  Wall time
# (best of three) and peak memory side by side.
# Goals: loading no slower than xmllint --noout; 10^5 within 12x of 10^4,
# for loading and for the compare at 1 % edits, with or without ids.
#
# Usage: TOLVANE_BIN=<release build>/bin bench/xmlcompare.sh
#   BENCH_XMLC_SIZES  element counts (default "1000 10000 100000")
#   BENCH_XMLC_EDITS  edit rates (default "0.001 0.01 0.05")
set -uo pipefail
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
drv=$bin/xcdump
sizes=${BENCH_XMLC_SIZES:-"1000 10000 100000"}
edit_rates=${BENCH_XMLC_EDITS:-"0.001 0.01 0.05"}
for tool in xmllint python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench xmlcompare: $tool is missing" >&2; exit 1; }
done
[ -x "$drv" ] || { echo "bench xmlcompare: $drv is not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-xmlcompare.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# gen N IDS OUT [RATE EDITED]: a seeded document of N elements and, with a
# rate, a seeded edit of it.
gen() {
  python3 - "$@" <<'PY'
import random, sys
n, ids, out = int(sys.argv[1]), sys.argv[2] == "1", sys.argv[3]
rate = float(sys.argv[4]) if len(sys.argv) > 5 else 0.0
r = random.Random(n * 2 + ids)
root = ["root", [], None, []]          # name, attributes, text, children
nodes, stack, made = [root], [root], 1
while made < n:
    if len(stack) > 1 and (len(stack) > 12 or r.random() < 0.4):
        stack.pop(); continue
    made += 1
    attrs = [("id", "n%d" % made)] if ids else []
    if r.random() < 0.5: attrs.append(("a", "v%d &amp; w" % r.randrange(100)))
    e = ["e%d" % r.randrange(5), attrs, None, []]
    stack[-1][3].append(e); nodes.append(e)
    if r.random() < 0.5: e[2] = "text %d &lt;x&gt;" % r.randrange(1000)
    else: stack.append(e)
def write(path):
    out = ['<?xml version="1.0"?>\n']
    todo = [root]
    while todo:
        e = todo.pop()
        if isinstance(e, str): out.append(e); continue
        out.append("<%s%s>" % (e[0], "".join(' %s="%s"' % kv for kv in e[1])))
        if e[2] is not None: out.append(e[2])
        todo.append("</%s>" % e[0])
        todo.extend(reversed(e[3]))
    out.append("\n")
    open(path, "w").write("".join(out))
write(out)
if len(sys.argv) > 5:
    r = random.Random(n * 7 + ids + int(rate * 10000))
    parent = {}
    for e in nodes:
        for k in e[3]: parent[id(k)] = e
    fresh = n
    for _ in range(max(1, int(n * rate))):
        e = nodes[r.randrange(1, len(nodes))]
        p = parent.get(id(e))
        if p is None or not any(k is e for k in p[3]): continue
        op = r.randrange(5)
        if op == 0: e[2] = "changed %d" % r.randrange(10**6)
        elif op == 1: e[1] = [kv for kv in e[1] if kv[0] != "a"] + [("a", "w%d" % r.randrange(10**6))]
        elif op == 2: p[3].remove(e); parent.pop(id(e))
        elif op == 3:
            fresh += 1
            k = ["e%d" % r.randrange(5), [("id", "n%d" % fresh)] if ids else [], "new", []]
            p[3].insert(p[3].index(e), k); parent[id(k)] = p
        else:
            t, q = nodes[r.randrange(len(nodes))], None
            q = t
            while q is not None and q is not e: q = parent.get(id(q))
            if q is e or id(t) not in parent and t is not root: continue
            p[3].remove(e); t[3].append(e); parent[id(e)] = t
    write(sys.argv[5])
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

report() {   # workload peer round ours theirs unit checked
  [ -n "${BENCH_RESULTS:-}" ] || return 0
  echo "xmlcompare,$1,$2,$3,$4,$5,$6,$7" >>"$BENCH_RESULTS"
}

canon() { xmllint --c14n "$1" 2>/dev/null; }

echo "-- loading"
printf "%-8s %-4s %12s %10s %12s %10s\n" elements ids xcdump_s xcdump_kB xmllint_s xmllint_kB
for ids in 0 1; do
  prev=""
  for n in $sizes; do
    f=$work/doc-$n-$ids.xml
    gen "$n" "$ids" "$f"
    read -r ts tm < <(measure "$drv" -quiet "$f")
    read -r ls lm < <(measure xmllint --noout "$f")
    printf "%-8s %-4s %12s %10s %12s %10s\n" "$n" "$ids" "$ts" "$tm" "$ls" "$lm"
    report "load-$n-ids$ids" "xmllint --noout" 1 "$ts" "$ls" s yes
    report "load-$n-ids$ids" "xmllint --noout" 2 "$tm" "$lm" kB yes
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

echo "-- two-way compare (load both, fold, classify)"
printf "%-8s %-4s %-6s %12s %10s %12s %8s\n" elements ids edits compare_s compare_kB differences merge_ok
for ids in 0 1; do
  prev=""
  for n in $sizes; do
    for rate in $edit_rates; do
      f=$work/doc-$n-$ids.xml e=$work/edit-$n-$ids-$rate.xml
      gen "$n" "$ids" "$f" "$rate" "$e"
      read -r cs cm < <(measure "$drv" -compare -quiet "$f" "$e")
      diffs=$("$drv" -compare -quiet "$f" "$e" 2>/dev/null | awk '/^counters:/{print $2}')
      ok=no
      if "$drv" -merge -quiet -enc utf8 -out "$work/merged.xml" "$f" "$e" >/dev/null 2>&1 &&
         [ "$(canon "$work/merged.xml")" = "$(canon "$e")" ]; then ok=yes; fi
      printf "%-8s %-4s %-6s %12s %10s %12s %8s\n" "$n" "$ids" "$rate" "$cs" "$cm" "${diffs:-?}" "$ok"
      report "compare-$n-ids$ids-edits$rate" "none" 1 "$cs" "" s "$ok"
      report "compare-$n-ids$ids-edits$rate" "none" 2 "$cm" "" kB "$ok"
      if [ "$ok" != yes ]; then
        echo "  check failed: the merge of the pair is not the edited document"; failures=$((failures + 1))
      fi
      if [ "$rate" = 0.01 ]; then
        if [ -n "$prev" ] && [ "$n" -eq 100000 ] && awk "BEGIN{exit !($prev > 0.05 && $cs > 12 * $prev)}"; then
          echo "  goal missed: compare of 10^5 more than 12x of 10^4"; failures=$((failures + 1))
        fi
        prev=$cs
      fi
    done
  done
done
exit $((failures > 0))
