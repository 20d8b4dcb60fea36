#!/usr/bin/env bash
# Text delta containers against RCS: VERSIONS versions (default 200) of a
# LINES-line file (default 20,000), each with 0.5 % of its lines edited,
# checked in with txtdeltamgr's create_version (from $TOLVANE_BIN) and with
# RCS ci in the same run.  Reports the container sizes, the total check-in
# time, and the check-out time of the newest and the oldest version (5
# rounds alternating the two, min/median/max); every check-out is compared
# with the text checked in.  Goal: containers no larger than RCS's, and
# every check-out faster than RCS's check-out of its oldest version.
set -euo pipefail
bin=$(cd "${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}" && pwd)
ops="$bin/../lib/mgrs/text_file_delta"
if [ ! -x "$ops/create_version" ]; then
  echo "txtdeltamgr operations not found in $ops (build the txtdeltamgr target)" >&2
  exit 1
fi
if ! command -v ci >/dev/null || ! command -v co >/dev/null; then
  echo "RCS not installed (apt-get install -y rcs)" >&2
  exit 1
fi
versions=${VERSIONS:-200}
lines=${LINES:-20000}
edits=$(( lines / 200 ))
gen="$(cd "$(dirname "$0")" && pwd)/delta/gen.awk"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/rcs"
cd "$work"

ns() { date +%s%N; }
ms() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }

awk -v seed=1 -v lines="$lines" -f "$gen" /dev/null > text
"$ops/create_element" 1 elem main v0 cont >/dev/null || [ $? -eq 103 ]
tvl_in=0 rcs_in=0
for ((i = 1; i <= versions; i++)); do
  if [ "$i" -gt 1 ]; then
    awk -v seed="$i" -v edits="$edits" -f "$gen" text > text.next
    mv text.next text
  fi
  [ "$i" -eq 1 ] && cp text oldest.text
  t0=$(ns)
  rc=0
  "$ops/create_version" "$(printf %x "$i")" main "v$i" "$i" cont.new main "v$((i - 1))" "$((i - 1))" cont text || rc=$?
  [ "$rc" -eq 103 ] || { echo "create_version $i exited $rc" >&2; exit 1; }
  mv cont.new cont
  t1=$(ns)
  cp text rcs/file
  (cd rcs && ci -q -l -f -m"v$i" -t-bench file)
  t2=$(ns)
  tvl_in=$(( tvl_in + t1 - t0 ))
  rcs_in=$(( rcs_in + t2 - t1 ))
done
cp text newest.text

# checkout NAME WANT command...: runs the check-out into out, fails unless
# it gives the text WANT, and prints its time in ns.
checkout() {
  local name=$1 want=$2; shift 2
  local t0 t1
  t0=$(ns); "$@" > out || true; t1=$(ns)
  cmp -s out "$want" || { echo "$name differs from the text checked in" >&2; exit 1; }
  echo $(( t1 - t0 ))
}
tvl_new_all=() rcs_new_all=() tvl_old_all=() rcs_old_all=()
for _ in 1 2 3 4 5; do
  tvl_new_all+=("$(checkout "txtdeltamgr newest version" newest.text "$ops/construct_version" cont "" "v$versions")")
  rcs_new_all+=("$(checkout "rcs newest version" newest.text co -q -p rcs/file,v)")
  tvl_old_all+=("$(checkout "txtdeltamgr oldest version" oldest.text "$ops/construct_version" cont "" v1)")
  rcs_old_all+=("$(checkout "rcs oldest version" oldest.text co -q -p1.1 rcs/file,v)")
done
stats() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 / 1e6 } END { printf "%.1f/%.1f/%.1f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
result() {  # workload unit ours... -- rcs...
  local workload=$1 unit=$2; shift 2
  local ours=() i
  while [ "$1" != -- ]; do ours+=("$1"); shift; done
  shift
  [ -n "${BENCH_RESULTS:-}" ] || return 0
  for i in "${!ours[@]}"; do
    echo "delta,$workload,RCS,$((i + 1)),${ours[$i]},$1,$unit,yes" >>"$BENCH_RESULTS"
    shift
  done
}
s_of() { for v in "$@"; do awk -v n="$v" 'BEGIN { printf "%.6f\n", n / 1e9 }'; done; }

printf "%d versions of a %d-line file, %d lines edited per version\n" "$versions" "$lines" "$edits"
printf "%-22s %18s %18s\n" "" "txtdeltamgr" "RCS"
printf "%-22s %18d %18d\n" "container bytes" "$(stat -c %s cont)" "$(stat -c %s rcs/file,v)"
printf "%-22s %18s %18s\n" "check-in total ms" "$(ms $tvl_in)" "$(ms $rcs_in)"
printf "%-22s %18s %18s\n" "check-out newest ms" "$(stats "${tvl_new_all[@]}")" "$(stats "${rcs_new_all[@]}")"
printf "%-22s %18s %18s\n" "check-out oldest ms" "$(stats "${tvl_old_all[@]}")" "$(stats "${rcs_old_all[@]}")"
echo "(check-outs: min/median/max of 5 rounds; every check-out matched its text)"
w="$versions versions"
result "$w container bytes" bytes "$(stat -c %s cont)" -- "$(stat -c %s rcs/file,v)"
result "$w check-in total" s $(s_of $tvl_in) -- $(s_of $rcs_in)
result "$w check-out newest" s $(s_of "${tvl_new_all[@]}") -- $(s_of "${rcs_new_all[@]}")
result "$w check-out oldest" s $(s_of "${tvl_old_all[@]}") -- $(s_of "${rcs_old_all[@]}")
