#!/usr/bin/env bash
# The sequence diff of the XML compare engine against GNU diff --minimal on
# the same integer sequences (one per line for diff): both compute a longest
# common subsequence, so the lengths must agree; wall time (nanosecond
# clock, alternating rounds, each reported to the summary) and peak memory
# side by side.  Goal: faster than diff --minimal on high-uniqueness input,
# with less memory; low-uniqueness results are reported, not gated.
# Then UTF-8 to UTF-16 and back on 100 MB through the encoded strings
# against glibc's iconv.  Goal: at least iconv's throughput.
#
# Usage: TOLVANE_BIN=<build>/bin bench/xmllcs.sh
#   BENCH_XMLLCS_SIZES  element counts (default "10000 100000 1000000")
#   BENCH_XMLLCS_RATES  fractions edited (default "0.001 0.01 0.1")
#   BENCH_XMLLCS_LOW_MAX  largest count for low uniqueness (default 100000)
#   BENCH_XMLLCS_MB     size of the conversion text (default 100)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
drv=$bin/xmllcs_bench
gen=$here/xmllcs/gen.py
sizes=${BENCH_XMLLCS_SIZES:-10000 100000 1000000}
rates=${BENCH_XMLLCS_RATES:-0.001 0.01 0.1}
low_max=${BENCH_XMLLCS_LOW_MAX:-100000}
mb=${BENCH_XMLLCS_MB:-100}
for tool in diff python3 /usr/bin/time bc; do
  command -v "$tool" >/dev/null || { echo "bench xmllcs: $tool is missing" >&2; exit 1; }
done
[ -x "$drv" ] || { echo "bench xmllcs: $drv is not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-xmllcs.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

rounds=${BENCH_XMLLCS_ROUNDS:-3}

# run_once OUT command...: one run with stdout to OUT; prints "secs kb", the
# wall time from a nanosecond clock and the peak memory.
run_once() {
  local out=$1; shift
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" >"$out" 2>"$work/err"
  t1=$(date +%s%N)
  echo "$(awk -v n=$((t1 - t0)) 'BEGIN { printf "%.6f", n / 1e9 }') $(tail -1 "$work/time")"
}

# versus OUT_A OUT_B :: CMD_A... :: CMD_B...: alternating rounds; prints
# "best_a peak_a best_b peak_b" and keeps the rounds in $work/rounds.
versus() {
  local out_a=$1 out_b=$2; shift 3
  local a=() b=() secs kb best_a="" best_b="" peak_a=0 peak_b=0 sa ka
  while [ "$1" != :: ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  : >"$work/rounds"
  for ((r = 0; r < rounds; r++)); do
    read -r secs kb < <(run_once "$out_a" "${a[@]}")
    sa=$secs ka=$kb
    if [ -z "$best_a" ] || awk "BEGIN{exit !($secs < $best_a)}"; then best_a=$secs; fi
    [ "$kb" -gt "$peak_a" ] && peak_a=$kb
    read -r secs kb < <(run_once "$out_b" "${b[@]}")
    if [ -z "$best_b" ] || awk "BEGIN{exit !($secs < $best_b)}"; then best_b=$secs; fi
    [ "$kb" -gt "$peak_b" ] && peak_b=$kb
    echo "$sa $secs $ka $kb" >>"$work/rounds"
  done
  echo "$best_a $peak_a $best_b $peak_b"
}

# report WORKLOAD PEER CHECKED: the last versus's rounds, seconds and kB.
report() {
  [ -n "${BENCH_RESULTS:-}" ] || return 0
  local r=0 sa sb ka kb
  while read -r sa sb ka kb; do
    r=$((r + 1))
    echo "xmllcs,$1,$2,$r,$sa,$sb,s,$3" >>"$BENCH_RESULTS"
    echo "xmllcs,$1,$2,$r,$ka,$kb,kB,$3" >>"$BENCH_RESULTS"
  done <"$work/rounds"
}

printf '%-5s %-8s %-6s | %8s %8s | %8s %8s | %-5s %s\n' \
  uniq n rate "lcs s" "diff s" "lcs MB" "diff MB" same verdict
seed=100
for n in $sizes; do
  for uniq in high low; do
    [ "$uniq" = low ] && [ "$n" -gt "$low_max" ] && continue
    for rate in $rates; do
      seed=$((seed + 1))
      python3 "$gen" seq "$seed" "$n" "$uniq" "$rate" "$work/a" "$work/b"
      read -r l_s l_kb d_s d_kb < <(versus "$work/l.out" "$work/d.out" :: "$drv" lcs "$work/a" "$work/b" :: \
        diff --minimal "$work/a" "$work/b")
      lcs_len=$(cat "$work/l.out")
      deleted=$(grep -c '^<' "$work/d.out" || true)
      diff_len=$(( $(wc -l <"$work/a") - deleted ))
      same=no
      [ "$lcs_len" = "$diff_len" ] && same=yes || failures=$((failures + 1))
      verdict=report
      if [ "$uniq" = high ]; then
        if awk "BEGIN{exit !($l_s <= $d_s && $l_kb < $d_kb)}"; then verdict=goal-met; else verdict=GOAL-MISSED; fi
      fi
      report "$uniq $n $rate" "diff --minimal" "$same"
      printf '%-5s %-8s %-6s | %8s %8s | %8.1f %8.1f | %-5s %s\n' "$uniq" "$n" "$rate" "$l_s" "$d_s" \
        "$(echo "$l_kb/1024" | bc -l)" "$(echo "$d_kb/1024" | bc -l)" "$same" "$verdict"
    done
  done
done

echo
echo "UTF-8 -> UTF-16 -> UTF-8 on $mb MB (best of 3, MB/s of input)"
python3 "$gen" text 7 "$mb" "$work/text"
ours=$("$drv" utf "$work/text" 3) || { echo "bench xmllcs: CUniString round trip failed" >&2; failures=$((failures + 1)); }
theirs=$("$drv" iconv "$work/text" 3) || { echo "bench xmllcs: iconv round trip failed" >&2; failures=$((failures + 1)); }
pre=$("$drv" iconv-pre "$work/text" 3) || { echo "bench xmllcs: iconv round trip failed" >&2; failures=$((failures + 1)); }
verdict=GOAL-MISSED
awk "BEGIN{exit !(${ours:-0} >= ${theirs:-1})}" && verdict=goal-met
# Both sides make their output buffers while timed; iconv with buffers made
# beforehand shows what page faults cost on this machine (reported only).
printf 'CUniString %8s MB/s   iconv %8s MB/s   %s   (iconv, buffers made beforehand: %s MB/s)\n' \
  "${ours:-?}" "${theirs:-?}" "$verdict" "${pre:-?}"
# MB/s as seconds per 100 MB, so that below 1 means faster like every row.
if [ -n "${BENCH_RESULTS:-}" ] && [ -n "${ours:-}" ] && [ -n "${theirs:-}" ]; then
  per_a=$(awk -v r="$ours" 'BEGIN{printf "%.6f", 100 / r}')
  per_b=$(awk -v r="$theirs" 'BEGIN{printf "%.6f", 100 / r}')
  echo "xmllcs,utf8-utf16 round trip ${mb}MB,iconv,1,$per_a,$per_b,s per 100MB,yes" >>"$BENCH_RESULTS"
fi

if [ $failures -ne 0 ]; then
  echo "bench xmllcs: $failures check(s) failed" >&2
  exit 1
fi
