#!/usr/bin/env bash
# Provider administration over a repository of N branch types (default
# 1,000), USERS of them (default 300) using provider p, against the same
# attribute reads and writes made by a bare repository-library loop
# (cmi_admin_bench; no public program administers tracker providers), in
# one run, each row the median of RUNS runs (default 5) and checked:
#   mkcmprovider -replace on the repository: every branch type read, the
#                USERS that name p rewritten;
#   lsprovider -long of all N branch types.
# Goal: ours/bare at most 1.3. Linearity: the replace is run again on a
# repository of N/2 branch types; twice the branch types must take at most
# 2.6 times as long.
#
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in cmi_admin_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
runs=${RUNS:-5}
n=${N:-1000}
users=${USERS:-300}

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home cmi_admin
ours=$bin/tolvtool
helper=$bin/cmi_admin_bench

# make TAG COUNT USERS: the repository with p defined and on USERS types.
make() {
  "$helper" setup "$home/var/${1#/}.vbs" "$1" "$2"
  "$ours" mkcmprovider -vob "$1" -type cmstub -version v1_0 -description d0 -con url:x p >/dev/null
  "$ours" mkcmprovider -brtype "bt0@$1" -context proj:a p >/dev/null
  "$helper" spread "$1" "$3"
}

# run LABEL CHECK CMD...: one timed run kept as LABEL.N.
declare -A nth
run() {
  local label=$1 check=$2 i
  shift 2
  i=$((${nth[$label]:-0} + 1))
  nth[$label]=$i
  local t0=$EPOCHREALTIME
  "$@" >"$work/$label.out" 2>"$work/$label.err" || {
    echo "bench cmi_admin: $label failed:" >&2
    tail -n 20 "$work/$label.err" >&2
    exit 1
  }
  awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }' >"$work/$label.$i"
  "$check" "$label" || { echo "bench cmi_admin: $label result wrong" >&2; exit 1; }
}
median() {
  cat "$work/$1".[0-9]* | sort -n -k1,1 | awk -v n="${nth[$1]}" '{ s[NR] = $1 } END { print s[int((n + 1) / 2)] }'
}
report() {  # WORKLOAD OURS BARE GOAL
  local o b
  o=$(median "$2")
  b=$(median "$3")
  awk -v w="$1" -v o="$o" -v b="$b" -v g="$4" 'BEGIN {
    r = (b > 0 ? o / b : 0)
    printf "%-34s ours %7.3f s   bare loop %7.3f s   ratio %5.2f (goal <= %s)\n", w, o, b, r, g }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "cmi_admin,$1,bare vob_obj loop,1,$o,$b,s,yes" >>"$BENCH_RESULTS"
  fi
}

tag=/bench_cmi
make "$tag" "$n" "$users"
brtypes=$(seq -f "bt%g@$tag" 0 $((n - 1)) | paste -sd, -)

# Checks: the replace rewrote exactly the users; the listing shows each.
check_replaced() {
  local got
  got=$("$helper" list "$tag" "$n" 2>/dev/null | grep -c "\"provDescription\":\"d$i\"" || true)
  [ "$got" -eq "$users" ]
}
check_bare_replace() { [ "$(cat "$work/$1.out")" -eq "$users" ]; }
check_listed() { [ "$(grep -c '^  change management provider' "$work/$1.out")" -eq "$users" ]; }
check_bare_list() { [ "$(tail -n 1 "$work/$1.err")" -eq "$users" ]; }
check_none() { :; }

for i in $(seq "$runs"); do
  run ours_replace check_replaced "$ours" mkcmprovider -vob "$tag" -replace -description "d$i" p
  run bare_replace check_bare_replace "$helper" replace "$tag" p
  run ours_list check_listed "$ours" lsprovider -long -brtype "$brtypes"
  run bare_list check_bare_list "$helper" list "$tag" "$n"
  run ours_start check_none "$ours" lsprovider -brtype "bt$((n - 1))@$tag"
  run bare_start check_none "$helper" list "$tag" 0
done
report "mkcmprovider -replace ($n types)" ours_replace bare_replace 1.3
report "lsprovider -long ($n types)" ours_list bare_list 1.3
# What the programs take to start and list nothing, for reading the row
# above: tolvtool loads the whole command layer.
report "start, nothing listed" ours_start bare_start "-"

# Linearity: half the branch types and users.
half=/bench_cmi_half
make "$half" $((n / 2)) $((users / 2))
for i in $(seq "$runs"); do
  run half_replace check_none "$ours" mkcmprovider -vob "$half" -replace -description "h$i" p
done
awk -v f="$(median ours_replace)" -v h="$(median half_replace)" -v n="$n" 'BEGIN {
  r = (h > 0 ? f / h : 0)
  printf "%-34s %d types %7.3f s, %d types %7.3f s: growth %4.2f (goal <= 2.6)\n",
    "mkcmprovider -replace growth", n, f, n / 2, h, r }'
