#!/usr/bin/env bash
# Text delta containers against RCS: VERSIONS versions (default 2,000) of a
# LINES-line file (default 20,000), each with 0.5 % of its lines edited,
# checked in with txtdeltamgr's create_version (from $TOLVANE_BIN) and with
# RCS ci in the same run.  Reports the container sizes, the total check-in
# time, and the check-out time of the newest and the oldest version (5
# rounds alternating the two, min/median/max); every check-out is compared
# with the text checked in.  Goal: containers no larger than RCS's, and
# every check-out faster than RCS's check-out of its oldest version.
# Then, on the same history: annotate of the newest version against git
# blame on a mirror of the check-ins (RCS has none), BRANCHES branches
# (default 40) of three versions each, and the deletion of versions 2 to
# VERSIONS/2; every text that comes out is compared with the one put in.
set -euo pipefail
bin=$(cd "${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}" && pwd)
ops="$bin/../lib/mgrs/text_file_delta"
if [ ! -x "$ops/create_version" ]; then
  echo "txtdeltamgr operations not found in $ops (build the txtdeltamgr target)" >&2
  exit 1
fi
if ! command -v git >/dev/null; then
  echo "git not installed (apt-get install -y git): it is the peer of annotate" >&2
  exit 1
fi
if ! command -v ci >/dev/null || ! command -v co >/dev/null; then
  echo "RCS not installed (apt-get install -y rcs)" >&2
  exit 1
fi
versions=${VERSIONS:-2000}
branches=${BRANCHES:-40}
lines=${LINES:-20000}
edits=$(( lines / 200 ))
gen="$(cd "$(dirname "$0")" && pwd)/delta/gen.awk"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/rcs" "$work/git"
cd "$work"
git -C git init -q && git -C git config user.email bench@localhost && git -C git config user.name bench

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
  cp text git/file
  git -C git add file && git -C git commit -q -m "v$i"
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
    echo "delta,$workload,${peer:-RCS},$((i + 1)),${ours[$i]},$1,$unit,yes" >>"$BENCH_RESULTS"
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

# ---- annotate: the newest version with the version that brought each line,
# against git blame on a mirror of the same check-ins. Both must give the
# newest text line for line; how often they name the same version is shown.
git -C git log --format='%H %s' > git.versions
tvl_ann=() git_ann=()
for _ in 1 2 3; do
  t0=$(ns); "$ops/annotate" cont "" "v$versions" > ann.tvl; t1=$(ns)
  git -C git blame --root -l -s file > ann.git; t2=$(ns)
  tvl_ann+=($((t1 - t0))); git_ann+=($((t2 - t1)))
done
cut -d' ' -f3- ann.tvl | cmp -s - newest.text || { echo "annotate does not give the newest text" >&2; exit 1; }
sed 's/^[0-9a-f]* *[0-9]*) //' ann.git | cmp -s - newest.text || { echo "git blame does not give the newest text" >&2; exit 1; }
same_tags=$(awk 'NR == FNR { v[$1] = $2; next }
  FILENAME == "ann.git" { g[FNR] = v[$1]; next }
  { n++; if ($2 == g[FNR]) same++ } END { printf "%.1f", n ? 100 * same / n : 100 }' \
  git.versions ann.git ann.tvl)
printf "%-22s %18s %18s\n" "annotate newest ms" "$(stats "${tvl_ann[@]}")" "$(stats "${git_ann[@]}")"
echo "(annotate peer: git blame; both gave the newest text; $same_tags % of lines name the same version)"
w="$versions versions"
peer="git blame" result "$w annotate newest" s $(s_of "${tvl_ann[@]}") -- $(s_of "${git_ann[@]}")

# ---- branches: BRANCHES branches off versions of the upper half of main,
# three versions on each, checked in on both sides; every branch's last
# version is checked out and compared with its text.
rcs -q -U rcs/file,v
tvl_br=0 rcs_br=0
for ((b = 1; b <= branches; b++)); do
  from=$(( versions / 2 + 1 + (b - 1) * (versions - versions / 2) / branches ))
  co -q -p1."$from" rcs/file,v > btext
  t0=$(ns)
  rc=0
  "$ops/create_branch" "$(printf %x $((versions + b * 4)))" "b$b" "b${b}v0" cont.new main "v$from" "$from" cont || rc=$?
  [ "$rc" -eq 103 ] || { echo "create_branch $b exited $rc" >&2; exit 1; }
  mv cont.new cont
  t1=$(ns)
  tvl_br=$(( tvl_br + t1 - t0 ))
  for k in 1 2 3; do
    awk -v seed=$((100000 + b * 4 + k)) -v edits="$edits" -f "$gen" btext > btext.next
    mv btext.next btext
    t0=$(ns)
    rc=0
    "$ops/create_version" "$(printf %x $((versions + b * 4 + k)))" "b$b" "b${b}v$k" "$k" cont.new "b$b" \
      "b${b}v$((k - 1))" "$((k - 1))" cont btext || rc=$?
    [ "$rc" -eq 103 ] || { echo "create_version b$b/$k exited $rc" >&2; exit 1; }
    mv cont.new cont
    t1=$(ns)
    cp btext rcs/file
    (cd rcs && ci -q -f -r1."$from".1 -m"b$b.$k" file)
    t2=$(ns)
    tvl_br=$(( tvl_br + t1 - t0 )); rcs_br=$(( rcs_br + t2 - t1 ))
  done
  cp btext "branch$b.text"
done
tvl_tip=0 rcs_tip=0
for ((b = 1; b <= branches; b++)); do
  from=$(( versions / 2 + 1 + (b - 1) * (versions - versions / 2) / branches ))
  tvl_tip=$(( tvl_tip + $(checkout "txtdeltamgr branch $b" "branch$b.text" "$ops/construct_version" cont "" "b${b}v3") ))
  rcs_tip=$(( rcs_tip + $(checkout "rcs branch $b" "branch$b.text" co -q -p1."$from".1.3 rcs/file,v) ))
done
printf "%-22s %18s %18s\n" "$branches branches in ms" "$(ms $tvl_br)" "$(ms $rcs_br)"
printf "%-22s %18s %18s\n" "branch tips out ms" "$(ms $tvl_tip)" "$(ms $rcs_tip)"
result "$w $branches branches check-in total" s $(s_of $tvl_br) -- $(s_of $rcs_br)
result "$w $branches branch tips check-out total" s $(s_of $tvl_tip) -- $(s_of $rcs_tip)

# ---- deletion: versions 2 to VERSIONS/2 of main (none has a branch) go
# from both containers; the oldest and newest versions must still come out
# right, and a deleted version must no longer.
cut_to=$(( versions / 2 ))
if [ "$cut_to" -ge 2 ]; then
  del=()
  for ((i = 2; i <= cut_to; i++)); do del+=("v$i"); done
  cp rcs/file,v rcs/del,v
  t0=$(ns)
  rc=0
  "$ops/delete_branches_versions" cont cont.del -versions "${del[@]}" || rc=$?
  [ "$rc" -eq 103 ] || { echo "delete_branches_versions exited $rc" >&2; exit 1; }
  t1=$(ns)
  rcs -q -o1.2:1."$cut_to" rcs/del,v
  t2=$(ns)
  checkout "txtdeltamgr oldest after deletion" oldest.text "$ops/construct_version" cont.del "" v1 >/dev/null
  checkout "txtdeltamgr newest after deletion" newest.text "$ops/construct_version" cont.del "" "v$versions" >/dev/null
  checkout "rcs oldest after deletion" oldest.text co -q -p1.1 rcs/del,v >/dev/null
  checkout "rcs newest after deletion" newest.text co -q -p1."$versions" rcs/del,v >/dev/null
  if "$ops/construct_version" cont.del "" v2 >/dev/null 2>&1; then
    echo "a deleted version still comes out" >&2
    exit 1
  fi
  printf "%-22s %18s %18s\n" "delete $(( cut_to - 1 )) versions ms" "$(ms $((t1 - t0)))" "$(ms $((t2 - t1)))"
  printf "%-22s %18d %18d\n" "bytes after deletion" "$(stat -c %s cont.del)" "$(stat -c %s rcs/del,v)"
  echo "(after deletion the oldest and newest versions matched their texts on both sides)"
  result "$w delete $(( cut_to - 1 )) versions" s $(s_of $((t1 - t0))) -- $(s_of $((t2 - t1)))
  result "$w container bytes after deletion" bytes "$(stat -c %s cont.del)" -- "$(stat -c %s rcs/del,v)"
fi
