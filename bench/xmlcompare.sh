#!/usr/bin/env bash
# The XML compare and merge program end to end, on seeded documents of 10^3,
# 10^4 and 10^5 elements with and without id attributes, mixed text and
# attributes (bench/xmlcompare_gen.py), against peers on this machine in the
# same run, in alternating rounds.  Wall time (from a nanosecond clock, best
# of the rounds) and peak memory side by side; every round goes to the
# summary in seconds and in kB.
#
#  1. Loading: xcdump -quiet (load only) against xmllint --noout.
#  2. Two-way compare: xmlcompare -com A B against the line-based peer
#     (xmllint --format of both, then diff), for seeded edits of 0.1 %, 1 %
#     and 5 % of the elements (text and attribute changes, deletions,
#     insertions, moves of subtrees).  Checked: the exit status says
#     "different", and merging the pair gives the edited document.
#  3. Seven-contributor merge: xmlcompare -mer -abort -out O -base B C2..C7,
#     six contributors editing disjoint elements (1 % each), against the
#     line-based fold (every file through xmllint --format, then diff3 -m
#     folded over the six with the same base).  Checked: exit 0 and the
#     output equal to the document carrying every edit (xmllint --c14n); the
#     fold's conflicts, well-formedness and equality are reported.
#  4. The seven-contributor correctness table at small size: ten cases with
#     the result written in by hand, xmlcompare's and the fold's.
# Goals: loading no slower than xmllint --noout; 10^5 within 12x of 10^4
# (loading, and the compare at 1 %); the merge within 2x of the fold at
# 10^5 elements.  Missed goals and failed checks make the exit status 1.
#
# Usage: TOLVANE_BIN=<release build>/bin bench/xmlcompare.sh
#   BENCH_XMLC_SIZES  element counts (default "1000 10000 100000")
#   BENCH_XMLC_EDITS  edit rates of the compare (default "0.001 0.01 0.05")
#   BENCH_XMLC_RUNS   alternating rounds per measurement (default 3)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
prog=$bin/xmlcompare
drv=$bin/xcdump
gen="python3 $here/xmlcompare_gen.py"
sizes=${BENCH_XMLC_SIZES:-1000 10000 100000}
edit_rates=${BENCH_XMLC_EDITS:-0.001 0.01 0.05}
runs=${BENCH_XMLC_RUNS:-3}
for tool in xmllint diff diff3 python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench xmlcompare: $tool is missing" >&2; exit 1; }
done
for p in "$prog" "$drv"; do
  [ -x "$p" ] || { echo "bench xmlcompare: $p is not built" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-xmlcompare.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
# The program asks nothing and shows no window in batch runs.
export MRGMAN_SILENT=1

# run_once CMD...: one run; prints "secs kb status", the wall time from a
# nanosecond clock, the peak memory and the exit status.
run_once() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f "%M %x" -o "$work/time" "$@" >/dev/null 2>"$work/err"
  t1=$(date +%s%N)
  echo "$(awk -v n=$((t1 - t0)) 'BEGIN { printf "%.6f", n / 1e9 }') $(tail -1 "$work/time")"
}

# versus CMD_A... :: CMD_B...: the two commands in alternating rounds; prints
# "best_a peak_a best_b peak_b" and keeps the rounds (seconds, kB) in
# $work/rounds; the exit status of A's last run goes to $work/status.
versus() {
  local a=() b=() secs kb st best_a="" best_b="" peak_a=0 peak_b=0
  while [ "$1" != :: ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  : >"$work/rounds"
  for ((i = 0; i < runs; i++)); do
    read -r secs kb st < <(run_once "${a[@]}")
    echo "$st" >"$work/status"
    local sa=$secs ka=$kb
    if [ -z "$best_a" ] || awk "BEGIN{exit !($secs < $best_a)}"; then best_a=$secs; fi
    [ "$kb" -gt "$peak_a" ] && peak_a=$kb
    read -r secs kb st < <(run_once "${b[@]}")
    if [ -z "$best_b" ] || awk "BEGIN{exit !($secs < $best_b)}"; then best_b=$secs; fi
    [ "$kb" -gt "$peak_b" ] && peak_b=$kb
    echo "$sa $secs $ka $kb" >>"$work/rounds"
  done
  echo "$best_a $peak_a $best_b $peak_b"
}

# report WORKLOAD PEER CHECKED: the rounds of the last versus, in seconds
# and in peak kB.
report() {
  [ -n "${BENCH_RESULTS:-}" ] || return 0
  local r=0 sa sb ka kb
  while read -r sa sb ka kb; do
    r=$((r + 1))
    echo "xmlcompare,$1,$2,$r,$sa,$sb,s,$3" >>"$BENCH_RESULTS"
    echo "xmlcompare,$1,$2,$r,$ka,$kb,kB,$3" >>"$BENCH_RESULTS"
  done <"$work/rounds"
}

canon() { xmllint --c14n "$1" 2>/dev/null; }
missed() { echo "  goal missed: $*"; failures=$((failures + 1)); }
failed() { echo "  check failed: $*"; failures=$((failures + 1)); }
# Below a tenth of a second the clock says nothing.
slower() { awk "BEGIN{exit !($1 > 0.1 && $1 > $2 * ${3:-1})}"; }

# fresh.sh OUT CMD...: runs CMD after removing OUT, which the program's -out
# never replaces.
cat >"$work/fresh.sh" <<'SH'
rm -f "$1"; shift
exec "$@"
SH
# The line-based peers, as scripts so that one measurement covers them.
cat >"$work/linediff.sh" <<'SH'
xmllint --format "$1" >"$3.a" && xmllint --format "$2" >"$3.b" || exit 2
diff "$3.a" "$3.b" >/dev/null
test $? -le 1
SH
# fold.sh OUT BASE C...: formats every file, folds diff3 -m over the
# contributors; prints the number of conflict blocks.
cat >"$work/fold.sh" <<'SH'
out=$1 base=$2; shift 2
xmllint --format "$base" >"$out.base" || exit 2
first=1 conflicts=0
for c in "$@"; do
  xmllint --format "$c" >"$out.c" || exit 2
  if [ $first = 1 ]; then cp "$out.c" "$out"; first=0; continue; fi
  diff3 -m "$out" "$out.base" "$out.c" >"$out.m"
  [ $? -le 1 ] || exit 2
  conflicts=$((conflicts + $(grep -c '^<<<<<<<' "$out.m")))
  mv "$out.m" "$out"
done
echo "$conflicts" >"$out.conflicts"
SH

echo "-- loading"
printf "%-8s %-4s %12s %10s %12s %10s\n" elements ids xcdump_s xcdump_kB xmllint_s xmllint_kB
for ids in 0 1; do
  prev=""
  for n in $sizes; do
    f=$work/doc-$n-$ids.xml
    $gen doc "$n" "$ids" "$f"
    read -r ts tm ls lm < <(versus "$drv" -quiet "$f" :: xmllint --noout "$f")
    ok=yes; [ "$(cat "$work/status")" = 0 ] || { ok=no; failed "xcdump could not load $f"; }
    printf "%-8s %-4s %12s %10s %12s %10s\n" "$n" "$ids" "$ts" "$tm" "$ls" "$lm"
    report "load-$n-ids$ids" "xmllint --noout" "$ok"
    slower "$ts" "$ls" && missed "loading slower than xmllint --noout"
    if [ -n "$prev" ] && [ "$n" -eq 100000 ] && awk "BEGIN{exit !($prev > 0.05 && $ts > 12 * $prev)}"; then
      missed "loading 10^5 more than 12x of 10^4"
    fi
    prev=$ts
  done
done

echo "-- two-way compare: xmlcompare -com against xmllint --format + diff"
printf "%-8s %-4s %-6s %10s %10s %10s %10s %8s\n" elements ids edits xmlcmp_s xmlcmp_kB lines_s lines_kB checked
for ids in 0 1; do
  prev=""
  for n in $sizes; do
    f=$work/doc-$n-$ids.xml
    # Identical files compare as equal: exit status 0.
    "$prog" -com "$f" "$f" >/dev/null 2>&1 || failed "identical $n-element files not reported equal"
    for rate in $edit_rates; do
      e=$work/edit-$n-$ids-$rate.xml
      $gen edit "$n" "$ids" "$rate" "$e"
      read -r cs cm ps pm < <(versus "$prog" -com "$f" "$e" :: bash "$work/linediff.sh" "$f" "$e" "$work/ld")
      ok=yes
      [ "$(cat "$work/status")" = 1 ] || { ok=no; failed "xmlcompare -com of an edit did not report differences"; }
      if ! "$drv" -merge -quiet -enc utf8 -out "$work/merged.xml" "$f" "$e" >/dev/null 2>&1 ||
         [ "$(canon "$work/merged.xml")" != "$(canon "$e")" ]; then
        ok=no; failed "the merge of the pair ($n, ids $ids, $rate) is not the edited document"
      fi
      printf "%-8s %-4s %-6s %10s %10s %10s %10s %8s\n" "$n" "$ids" "$rate" "$cs" "$cm" "$ps" "$pm" "$ok"
      report "compare-$n-ids$ids-edits$rate" "xmllint --format + diff" "$ok"
      if [ "$rate" = 0.01 ]; then
        if [ -n "$prev" ] && [ "$n" -eq 100000 ] && awk "BEGIN{exit !($prev > 0.05 && $cs > 12 * $prev)}"; then
          missed "compare of 10^5 more than 12x of 10^4"
        fi
        prev=$cs
      fi
    done
  done
done

echo "-- seven-contributor merge: xmlcompare -mer against diff3 -m folded over xmllint --format"
printf "%-8s %-4s %10s %10s %6s %10s %10s %9s %4s %6s\n" elements ids xmlcmp_s xmlcmp_kB equal fold_s fold_kB conflicts wf equal
for ids in 0 1; do
  for n in $sizes; do
    d=$work/multi-$n-$ids
    $gen multi "$n" "$ids" 0.06 "$d"
    contributors=("$d"/c2.xml "$d"/c3.xml "$d"/c4.xml "$d"/c5.xml "$d"/c6.xml "$d"/c7.xml)
    read -r ms mm fs fm < <(versus bash "$work/fresh.sh" "$d/out.xml" \
                      "$prog" -mer -abort -out "$d/out.xml" -base "$d/base.xml" "${contributors[@]}" :: \
                      bash "$work/fold.sh" "$d/fold.xml" "$d/base.xml" "${contributors[@]}")
    ok=no
    if [ "$(cat "$work/status")" = 0 ] && [ "$(canon "$d/out.xml")" = "$(canon "$d/expected.xml")" ]; then ok=yes; fi
    [ $ok = yes ] || failed "the seven-contributor merge ($n, ids $ids) is not the expected document"
    fc=$(cat "$d/fold.xml.conflicts" 2>/dev/null || echo "?")
    fwf=no; xmllint --noout "$d/fold.xml" 2>/dev/null && fwf=yes
    feq=no; [ "$fwf" = yes ] && [ "$(canon "$d/fold.xml")" = "$(canon "$d/expected.xml")" ] && feq=yes
    printf "%-8s %-4s %10s %10s %6s %10s %10s %9s %4s %6s\n" "$n" "$ids" "$ms" "$mm" "$ok" "$fs" "$fm" "$fc" "$fwf" "$feq"
    report "merge7-$n-ids$ids" "diff3 -m fold" "$ok"
    if [ "$n" -eq 100000 ] && slower "$ms" "$fs" 2; then missed "seven-contributor merge of 10^5 beyond 2x of the fold"; fi
  done
done

echo "-- seven-contributor table (base plus six; the others keep the base)"
# case|expected (hand-written; "conflict" when a user must decide)|base|changed contributors...
cases=(
'six attributes|<r><e a1="1" a2="2" a3="3" a4="4" a5="5" a6="6"/></r>|<r><e a1="0" a2="0" a3="0" a4="0" a5="0" a6="0"/></r>|<r><e a1="1" a2="0" a3="0" a4="0" a5="0" a6="0"/></r>|<r><e a1="0" a2="2" a3="0" a4="0" a5="0" a6="0"/></r>|<r><e a1="0" a2="0" a3="3" a4="0" a5="0" a6="0"/></r>|<r><e a1="0" a2="0" a3="0" a4="4" a5="0" a6="0"/></r>|<r><e a1="0" a2="0" a3="0" a4="0" a5="5" a6="0"/></r>|<r><e a1="0" a2="0" a3="0" a4="0" a5="0" a6="6"/></r>'
'six texts|<r><a>1</a><b>2</b><c>3</c><d>4</d><e>5</e><f>6</f></r>|<r><a>x</a><b>x</b><c>x</c><d>x</d><e>x</e><f>x</f></r>|<r><a>1</a><b>x</b><c>x</c><d>x</d><e>x</e><f>x</f></r>|<r><a>x</a><b>2</b><c>x</c><d>x</d><e>x</e><f>x</f></r>|<r><a>x</a><b>x</b><c>3</c><d>x</d><e>x</e><f>x</f></r>|<r><a>x</a><b>x</b><c>x</c><d>4</d><e>x</e><f>x</f></r>|<r><a>x</a><b>x</b><c>x</c><d>x</d><e>5</e><f>x</f></r>|<r><a>x</a><b>x</b><c>x</c><d>x</d><e>x</e><f>6</f></r>'
'reorder attributes, change a value|<r><e a="7" b="2" c="3"/></r>|<r><e a="1" b="2" c="3"/></r>|<r><e c="3" b="2" a="1"/></r>|<r><e a="7" b="2" c="3"/></r>'
'move with id, change inside|<r><s/><t><e id="k"><v>2</v></e></t></r>|<r><s><e id="k"><v>1</v></e></s><t/></r>|<r><s/><t><e id="k"><v>1</v></e></t></r>|<r><s><e id="k"><v>2</v></e></s><t/></r>'
'whitespace and an edit|<r>
  <a>1</a>
  <b>3</b>
</r>|<r><a>1</a><b>2</b></r>|<r>
  <a>1</a>
  <b>2</b>
</r>|<r><a>1</a><b>3</b></r>'
'the same change by two|<r><a>2</a><b>1</b></r>|<r><a>1</a><b>1</b></r>|<r><a>2</a><b>1</b></r>|<r><a>2</a><b>1</b></r>'
'one attribute, two values|conflict|<r><e a="1"/></r>|<r><e a="2"/></r>|<r><e a="3"/></r>'
'delete against change|conflict|<r><a>1</a><b/></r>|<r><b/></r>|<r><a>2</a><b/></r>'
'six insertions under one parent|<r><p><n1/><n2/><n3/><n4/><n5/><n6/></p></r>|<r><p/></r>|<r><p><n1/></p></r>|<r><p><n2/></p></r>|<r><p><n3/></p></r>|<r><p><n4/></p></r>|<r><p><n5/></p></r>|<r><p><n6/></p></r>'
$'text outside the BMP|<r><u>\xf0\x9d\x84\xa0</u><v>a</v></r>|<r><u>\xf0\x9d\x84\x9e</u><v>a</v></r>|<r><u>\xf0\x9d\x84\xa0</u><v>a</v></r>'
)
printf "%-36s %-9s | %-4s %-9s %-5s | %-9s %-4s %-5s\n" case expected exit conflicts equal conflicts wf equal
t=$work/table
for c in "${cases[@]}"; do
  IFS='|' read -r -d '' label expected base rest <<<"$c"
  rest=${rest%$'\n'}
  IFS='|' read -r -d '' -a changed <<<"$rest"
  changed[${#changed[@]}-1]=${changed[${#changed[@]}-1]%$'\n'}
  rm -rf "$t"; mkdir -p "$t"
  printf '%s' "$base" >"$t/base.xml"
  printf '%s' "$expected" >"$t/expected.xml"
  files=()
  for i in 0 1 2 3 4 5; do
    if [ "$i" -lt "${#changed[@]}" ]; then printf '%s' "${changed[$i]}" >"$t/c$i.xml"; else cp "$t/base.xml" "$t/c$i.xml"; fi
    files+=("$t/c$i.xml")
  done
  "$prog" -mer -abort -out "$t/out.xml" -base "$t/base.xml" "${files[@]}" >/dev/null 2>&1
  st=$?
  conflicts=$("$drv" -merge -quiet "$t/base.xml" "${files[@]}" 2>/dev/null | awk '/^counters:/{print $9}')
  if [ "$expected" = conflict ]; then
    eq=-; [ "$st" = 1 ] && [ ! -e "$t/out.xml" ] && [ "${conflicts:-0}" -gt 0 ] || failed "$label: a conflict was expected"
  else
    eq=no; [ "$st" = 0 ] && [ "$(canon "$t/out.xml")" = "$(canon "$t/expected.xml")" ] && eq=yes
    [ $eq = yes ] || failed "$label: xmlcompare did not give the expected document"
  fi
  bash "$work/fold.sh" "$t/fold.xml" "$t/base.xml" "${files[@]}" >/dev/null 2>&1
  fc=$(cat "$t/fold.xml.conflicts" 2>/dev/null || echo "?")
  fwf=no; xmllint --noout "$t/fold.xml" 2>/dev/null && fwf=yes
  feq=-
  if [ "$expected" != conflict ]; then
    feq=no; [ $fwf = yes ] && [ "$(canon "$t/fold.xml")" = "$(canon "$t/expected.xml")" ] && feq=yes
  fi
  shown=$([ "$expected" = conflict ] && echo conflict || echo document)
  printf "%-36s %-9s | %-4s %-9s %-5s | %-9s %-4s %-5s\n" "$label" "$shown" "$st" "${conflicts:-?}" "$eq" "$fc" "$fwf" "$feq"
done
exit $((failures > 0))
