#!/usr/bin/env bash
# Text delta containers against RCS: VERSIONS versions (default 200) of a
# LINES-line file (default 20,000), each with 0.5 % of its lines edited,
# checked in with txtdeltamgr's create_version (from $TOLVANE_BIN) and with
# RCS ci in the same run.  Reports the container sizes, the total check-in
# time, and the check-out time of the newest and the oldest version (best
# of 5).  Goal: containers no larger than RCS's, and every check-out faster
# than RCS's check-out of its oldest version.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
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

best() {   # best of 5 runs of a command, in ns; its output goes to out
  local b=0 t0 t1
  for _ in 1 2 3 4 5; do
    t0=$(ns); "$@" > out; t1=$(ns)
    if [ "$b" -eq 0 ] || [ $(( t1 - t0 )) -lt "$b" ]; then b=$(( t1 - t0 )); fi
  done
  echo "$b"
}
tvl_new=$(best "$ops/construct_version" cont "" "v$versions" || true)
cmp -s out newest.text || { echo "txtdeltamgr: newest version differs" >&2; exit 1; }
tvl_old=$(best "$ops/construct_version" cont "" v1 || true)
rcs_new=$(best co -q -p rcs/file,v)
cmp -s out newest.text || { echo "rcs: newest version differs" >&2; exit 1; }
rcs_old=$(best co -q -p1.1 rcs/file,v)

printf "%d versions of a %d-line file, %d lines edited per version\n" "$versions" "$lines" "$edits"
printf "%-22s %14s %14s\n" "" "txtdeltamgr" "RCS"
printf "%-22s %14d %14d\n" "container bytes" "$(stat -c %s cont)" "$(stat -c %s rcs/file,v)"
printf "%-22s %14s %14s\n" "check-in total ms" "$(ms $tvl_in)" "$(ms $rcs_in)"
printf "%-22s %14s %14s\n" "check-out newest ms" "$(ms $tvl_new)" "$(ms $rcs_new)"
printf "%-22s %14s %14s\n" "check-out oldest ms" "$(ms $tvl_old)" "$(ms $rcs_old)"
