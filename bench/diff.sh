#!/usr/bin/env bash
# tolvdiff against GNU diff on seeded inputs: wall time and peak memory side
# by side, validity of every edit script (patch rebuilds the second file),
# size of every script (changed lines, ours beside GNU diff's and diff
# --minimal's), and three-way merges against diff3 -m on edits that do not
# overlap, conflicting three-way merges against diff3 -m (conflicts taken
# from the first contributor on both sides), directory compares against diff -rq on the same trees (every
# change counted on both sides against the generated ones), and 32-way
# merges against diff3 -m folded over the 31 contributors.  Each case runs
# BENCH_DIFF_ROUNDS rounds (default 3) alternating the two programs, timed
# in nanoseconds; times are min/median/max seconds.
#
# Usage: TOLVANE_BIN=<build>/bin bench/diff.sh
#   BENCH_DIFF_SIZES   sizes in MB (default "1 10 100")
#   BENCH_DIFF_RATES   fractions of lines edited (default "0.0001 0.001 0.01 0.1")
#   BENCH_DIFF_MINIMAL_MAX  largest size in MB given to diff --minimal (default 10)
#   BENCH_DIFF_DIR_ENTRIES  entries of the compared directories (default "1000 10000 100000")
#   BENCH_DIFF_MERGE32_SIZES  sizes in MB of the 32-way merges (default: BENCH_DIFF_SIZES;
#                      at 100 MB the 31 folded diff3 runs take minutes a round)
#   BENCH_DIFF_KEEP    keep the work directory when set
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
tolvdiff=$bin/tolvdiff
merger=$bin/diff_merge_bench
gen=$here/diff/gen.py
sizes=${BENCH_DIFF_SIZES:-"1 10 100"}
rates=${BENCH_DIFF_RATES:-"0.0001 0.001 0.01 0.1"}
minimal_max=${BENCH_DIFF_MINIMAL_MAX:-10}
dir_entries=${BENCH_DIFF_DIR_ENTRIES:-"1000 10000 100000"}
merge32_sizes=${BENCH_DIFF_MERGE32_SIZES:-$sizes}
for tool in diff patch diff3 python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench diff: $tool is missing" >&2; exit 1; }
done
[ -x "$tolvdiff" ] || { echo "bench diff: $tolvdiff is not built" >&2; exit 1; }
[ -x "$merger" ] || { echo "bench diff: $merger is not built (configure with TOLVANE_BENCH=ON)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-diff.XXXXXX")
[ -n "${BENCH_DIFF_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
failures=0

rounds=${BENCH_DIFF_ROUNDS:-3}

# run_once OUT command...: runs the command once with stdout to OUT and prints
# "secs kb": the wall time (from a nanosecond clock) and the peak memory.
run_once() {
  local out=$1; shift
  local t0 t1 rc
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" >"$out" 2>"$work/err"
  rc=$?
  t1=$(date +%s%N)
  if [ $rc -gt 1 ]; then echo "bench diff: $* failed ($rc): $(head -3 "$work/err")" >&2; fi
  echo "$(awk -v n=$((t1 - t0)) 'BEGIN { printf "%.6f", n / 1e9 }') $(tail -1 "$work/time")"
}

# stats V...: "min/median/max" of the values.
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f/%.3f/%.3f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }

# pair WORKLOAD OUT_A OUT_B -- CMD_A... -- CMD_B...: runs the two commands in
# alternating rounds; sets t_all d_all (times), t_kb d_kb (largest peak
# memory) and appends the rounds to $BENCH_RESULTS as WORKLOAD.
pair() {
  local workload=$1 out_a=$2 out_b=$3; shift 4
  local a=() b=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  t_all=() d_all=() t_kb=0 d_kb=0
  local r s kb
  for ((r = 1; r <= rounds; r++)); do
    read -r s kb < <(run_once "$out_a" "${a[@]}")
    t_all+=("$s"); [ "$kb" -gt "$t_kb" ] && t_kb=$kb
    read -r s kb < <(run_once "$out_b" "${b[@]}")
    d_all+=("$s"); [ "$kb" -gt "$d_kb" ] && d_kb=$kb
  done
}

# result WORKLOAD PEER UNIT CHECKED OURS... -- PEER...: one CSV line per round.
result() {
  local workload=$1 peer=$2 unit=$3 checked=$4; shift 4
  local ours=() theirs=() i
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  [ -n "${BENCH_RESULTS:-}" ] || return 0
  for i in "${!ours[@]}"; do
    echo "diff,$workload,$peer,$((i + 1)),${ours[$i]},${theirs[$i]},$unit,$checked" >>"$BENCH_RESULTS"
  done
}

changed_lines() { grep -c '^[<>]' "$1" || true; }

printf '%-8s %-5s %-7s | %-20s %-20s | %8s %8s | %-5s | %8s %8s %6s %8s\n' \
  case MB rate "tolv s min/med/max" "diff s min/med/max" "tolv MB" "diff MB" valid "tolv ed" "diff ed" "ratio" "min ed"
seed=1
run_pair() {  # kind mb rate
  local kind=$1 mb=$2 rate=$3
  seed=$((seed + 1))
  python3 "$gen" pair "$seed" "$mb" "$rate" "$kind" "$work/a" "$work/b"
  # "blanks" compares with white space ignored on both sides; its script
  # must rebuild the second file up to white space.
  local topt=() dopt=() same=(cmp -s)
  [ "$kind" = blanks ] && topt=(-blank_ignore) dopt=(-b) same=(diff -q -b)
  pair "$kind $mb MB $rate" "$work/t.out" "$work/d.out" -- "$tolvdiff" -diff "${topt[@]}" "$work/a" "$work/b" -- \
    diff "${dopt[@]}" "$work/a" "$work/b"
  local valid=no checked=no
  if patch -s --normal --binary -o "$work/rebuilt" "$work/a" <"$work/t.out" >/dev/null 2>&1 &&
     "${same[@]}" "$work/rebuilt" "$work/b" >/dev/null; then valid=yes checked=yes; else failures=$((failures + 1)); fi
  rm -f "$work/rebuilt" "$work/rebuilt.orig" "$work/rebuilt.rej"
  local min_ed=-
  if awk "BEGIN{exit !($mb <= $minimal_max)}"; then
    if timeout 300 diff --minimal "${dopt[@]}" "$work/a" "$work/b" >"$work/m.out"; then :; fi
    min_ed=$(changed_lines "$work/m.out")
  fi
  local t_ed d_ed
  t_ed=$(changed_lines "$work/t.out")
  d_ed=$(changed_lines "$work/d.out")
  printf '%-8s %-5s %-7s | %-20s %-20s | %8.1f %8.1f | %-5s | %8s %8s %6s %8s\n' \
    "$kind" "$mb" "$rate" "$(stats "${t_all[@]}")" "$(stats "${d_all[@]}")" \
    "$(echo "$t_kb/1024" | bc -l)" "$(echo "$d_kb/1024" | bc -l)" "$valid" "$t_ed" "$d_ed" \
    "$(awk -v a="$t_ed" -v b="$d_ed" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print (a > 0 ? "inf" : "1.00") }')" "$min_ed"
  result "$kind ${mb}MB $rate time" "GNU diff" s "$checked" "${t_all[@]}" -- "${d_all[@]}"
  result "$kind ${mb}MB $rate changed lines" "GNU diff" lines "$checked" "$t_ed" -- "$([ "$d_ed" -gt 0 ] && echo "$d_ed" || echo 1)"
  result "$kind ${mb}MB $rate peak memory" "GNU diff" KB "$checked" "$t_kb" -- "$d_kb"
}

for mb in $sizes; do
  for rate in $rates; do run_pair text "$mb" "$rate"; done
  run_pair moves "$mb" 0.001
  run_pair lowuniq "$mb" 0.01
  run_pair blanks "$mb" 0.001
  run_pair crlf "$mb" 0.001
  run_pair longlines "$mb" 0.1
done

echo
echo "three-way merges of edits that do not overlap (tolvdiff -abort vs diff3 -m)"
printf '%-8s %-8s | %-20s %-20s | %s\n' MB rate "tolv s min/med/max" "diff3 s min/med/max" "identical"
for mb in $sizes; do
  for rate in 0.001 0.01; do
    seed=$((seed + 1))
    python3 "$gen" merge "$seed" "$mb" "$rate" "$work/base" "$work/c1" "$work/c2"
    pair "merge" /dev/null "$work/merged3" -- \
      bash -c 'rm -f "$1"; exec "$2" -quiet -abort -out "$1" -base "$3" "$4" "$5"' \
      merge "$work/merged" "$tolvdiff" "$work/base" "$work/c1" "$work/c2" -- \
      diff3 -m "$work/c1" "$work/base" "$work/c2"
    same=no
    if cmp -s "$work/merged" "$work/merged3"; then same=yes; else failures=$((failures + 1)); fi
    printf '%-8s %-8s | %-20s %-20s | %s\n' "$mb" "$rate" "$(stats "${t_all[@]}")" "$(stats "${d_all[@]}")" "$same"
    result "merge ${mb}MB $rate time" "diff3 -m" s "$same" "${t_all[@]}" -- "${d_all[@]}"
  done
done

echo
echo "conflicting three-way merges (the engine's merge answering every question with its default, which"
echo "takes the first contributor's change, vs diff3 -m with each conflict resolved to the first contributor)"
printf '%-8s %-8s | %-20s %-20s | %-9s %-9s %-9s | %s\n' MB rate "tolv s min/med/max" "diff3 s min/med/max" \
  "made" "tolv" "diff3" "identical"
for mb in $sizes; do
  for rate in 0.001 0.01; do
    seed=$((seed + 1))
    made=$(python3 "$gen" conflict "$seed" "$mb" "$rate" "$work/base" "$work/c1" "$work/c2")
    pair "conflict merge" /dev/null "$work/merged3" -- \
      bash -c 'rm -f "$1"; exec "$2" "$1" "$3" "$4" "$5" 2>"$1.conflicts"' \
      merge "$work/merged" "$merger" "$work/base" "$work/c1" "$work/c2" -- \
      diff3 -m "$work/c1" "$work/base" "$work/c2"
    t_conf=$(awk '/^conflicts /{ print $2 }' "$work/merged.conflicts")
    d_conf=$(grep -c '^<<<<<<< ' "$work/merged3" || true)
    # The first contributor's side of every conflict, nothing else of it.
    awk '/^<<<<<<< /{ s = 1; next } /^\|\|\|\|\|\|\| / && s == 1 { s = 2; next }
         /^=======$/ && s { s = 2; next } /^>>>>>>> / && s { s = 0; next } s != 2 { print }' \
      "$work/merged3" >"$work/resolved3"
    same=no
    if [ "$t_conf" = "$made" ] && [ "$d_conf" = "$made" ] && cmp -s "$work/merged" "$work/resolved3"; then
      same=yes
    else
      failures=$((failures + 1))
    fi
    printf '%-8s %-8s | %-20s %-20s | %-9s %-9s %-9s | %s\n' "$mb" "$rate" "$(stats "${t_all[@]}")" \
      "$(stats "${d_all[@]}")" "$made" "${t_conf:-?}" "$d_conf" "$same"
    result "conflict merge ${mb}MB $rate time" "diff3 -m" s "$same" "${t_all[@]}" -- "${d_all[@]}"
  done
done
rm -f "$work/merged.conflicts" "$work/resolved3"

# treediff.sh TOLVDIFF A B TMP: lists the files of A and B as coded listings
# (name, content checksum as the object) and compares the listings.
cat >"$work/treediff.sh" <<'SH'
tolv=$1 tmp=$4
list() {  # DIR OUT
  { printf 'DDIFF_Format: 1\n%d:%s \n' "${#1}" "$1"
    cd "$1" && find . -maxdepth 1 -type f -printf '%f\0' | sort -z | xargs -0 -r cksum |
      awk '{ o = $1 "-" $2; n = $3; printf "%d:%s %d:%s 1:0 0: 10:1700000000 0: \n", length(n), n, length(o), o }'
  } >"$2"
}
list "$2" "$tmp.a" && list "$3" "$tmp.b" && exec "$tolv" -directory -diff "$tmp.a" "$tmp.b"
SH

echo
echo "directory compares (tolvdiff -directory on coded listings, then on the real trees, vs diff -rq on the trees)"
printf '%-8s %-6s | %-20s %-20s | %-23s | %s\n' entries rate "tolv s min/med/max" "diff s min/med/max" \
  "changed/ren/rm/added" "checked"
for entries in $dir_entries; do
  seed=$((seed + 1))
  rm -rf "$work/da" "$work/db"
  read -r n_chg n_ren n_rm n_add < <(python3 "$gen" dirs "$seed" "$entries" 0.01 "$work/la" "$work/lb" "$work/da" "$work/db")
  pair "dirs" "$work/t.out" "$work/d.out" -- "$tolvdiff" -directory -diff "$work/la" "$work/lb" -- \
    diff -rq "$work/da" "$work/db"
  # Every change is reported once by us; diff sees a rename as a removal
  # and an addition.
  got=$(for k in "Object changed from" "renamed to" "deleted" "added"; do
    grep -c -- "^-----\[ $k \]-----" "$work/t.out" || true
  done | paste -sd' ')
  d_chg=$(grep -c '^Files .* differ$' "$work/d.out" || true)
  d_only_a=$(grep -c "^Only in $work/da: " "$work/d.out" || true)
  d_only_b=$(grep -c "^Only in $work/db: " "$work/d.out" || true)
  checked=no
  if [ "$got" = "$n_chg $n_ren $n_rm $n_add" ] && [ "$d_chg" -eq "$n_chg" ] &&
     [ "$d_only_a" -eq $((n_ren + n_rm)) ] && [ "$d_only_b" -eq $((n_ren + n_add)) ]; then
    checked=yes
  else
    echo "bench diff: directory compare of $entries entries: tolvdiff found $got, diff $d_chg/$d_only_a/$d_only_b," \
      "generated $n_chg $n_ren $n_rm $n_add" >&2
    failures=$((failures + 1))
  fi
  printf '%-8s %-6s | %-20s %-20s | %-23s | %s\n' "$entries" 0.01 "$(stats "${t_all[@]}")" "$(stats "${d_all[@]}")" \
    "$n_chg/$n_ren/$n_rm/$n_add" "$checked"
  result "directory compare $entries entries time" "diff -rq" s "$checked" "${t_all[@]}" -- "${d_all[@]}"
  # The fair row: our side reads the two real trees too, listing every
  # file with a checksum of its content as its object, then compares.
  pair "dirs trees" "$work/t.out" "$work/d.out" -- bash "$work/treediff.sh" "$tolvdiff" "$work/da" "$work/db" "$work/tl" -- \
    diff -rq "$work/da" "$work/db"
  got=$(for k in "Object changed from" "renamed to" "deleted" "added"; do
    grep -c -- "^-----\[ $k \]-----" "$work/t.out" || true
  done | paste -sd' ')
  checked=no
  if [ "$got" = "$n_chg $n_ren $n_rm $n_add" ]; then
    checked=yes
  else
    echo "bench diff: tree compare of $entries entries: tolvdiff found $got, generated $n_chg $n_ren $n_rm $n_add" >&2
    failures=$((failures + 1))
  fi
  printf '%-8s %-6s | %-20s %-20s | %-23s | %s (real trees)\n' "$entries" 0.01 "$(stats "${t_all[@]}")" \
    "$(stats "${d_all[@]}")" "$n_chg/$n_ren/$n_rm/$n_add" "$checked"
  result "directory compare $entries entries real trees time" "diff -rq" s "$checked" "${t_all[@]}" -- "${d_all[@]}"
done
rm -rf "$work/da" "$work/db"

echo
echo "32-way merges: a base and 31 contributors editing their own slices (tolvdiff -abort vs diff3 -m folded"
echo "over the contributors, one run each)"
printf '%-8s %-8s | %-20s %-20s | %s\n' MB rate "tolv s min/med/max" "diff3 s min/med/max" "identical"
contribs=()
for ((k = 1; k <= 31; k++)); do contribs+=("$work/m$k"); done
for mb in $merge32_sizes; do
  rate=0.001
  seed=$((seed + 1))
  python3 "$gen" mergen "$seed" "$mb" "$rate" "$work/base" "${contribs[@]}"
  pair "merge32" /dev/null /dev/null -- \
    bash -c 'out=$1 tolv=$2; shift 2; rm -f "$out"; exec "$tolv" -quiet -abort -out "$out" -base "$@"' \
    merge "$work/merged" "$tolvdiff" "$work/base" "${contribs[@]}" -- \
    bash -c 'out=$1 base=$2; shift 2; cp "$base" "$out"
      for c in "$@"; do diff3 -m "$out" "$base" "$c" >"$out.next" || exit 2; mv "$out.next" "$out"; done' \
    merge "$work/merged3" "$work/base" "${contribs[@]}"
  same=no
  if cmp -s "$work/merged" "$work/merged3"; then same=yes; else failures=$((failures + 1)); fi
  printf '%-8s %-8s | %-20s %-20s | %s\n' "$mb" "$rate" "$(stats "${t_all[@]}")" "$(stats "${d_all[@]}")" "$same"
  result "merge32 ${mb}MB $rate time" "diff3 -m x31" s "$same" "${t_all[@]}" -- "${d_all[@]}"
done
rm -f "${contribs[@]}"

if [ $failures -ne 0 ]; then
  echo "bench diff: $failures check(s) failed" >&2
  exit 1
fi
