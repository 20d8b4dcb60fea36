#!/usr/bin/env bash
# findmerge against git and svn, one history, in one run on a warm cache,
# each row the median of RUNS runs (default 5) and checked:
#   findmerge . -fversion /main/small/LATEST -print with SMALL changed
#   elements (default 50, under the fast path's 100) and the same with the
#   fast path off (TOLVANE_FM_TURBO=0);
#   findmerge . -fversion /main/dev/LATEST -print with BIG changed elements
#   (default 5,000, the full walk);
#   each against `git merge --no-commit --no-ff` of the branch plus
#   `git merge --abort`, and `svn mergeinfo --show-revs eligible`;
#   findmerge . -fversion /main/mid/LATEST -merge -unreserved -nc of MID elements
#   (default 1,000) against `git merge` of the branch (each run on a fresh
#   copy of the view's data, so every run merges).
# FILES elements in all (default 10,000).  Each row prints seconds and peak
# resident memory of both sides and the ratios (goal: ours/peer at most
# 1.0, peak memory at most the peer's); with strace, one more merge gives
# the syncs, mkdirs and renames per merged element.  Runs the programs of the bench
# build in $TOLVANE_BIN under a private tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in merge_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git svn svnadmin /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench merge: $tool is missing" >&2; exit 1; }
done
runs=${RUNS:-5}
files=${FILES:-10000}
small=${SMALL:-50}
mid=${MID:-1000}
big=${BIG:-5000}

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home merge
mkdir -p "$home/lib/mgrs" "$home/etc/magic"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@b

# Our side: the repository and a snapshot view selecting /main.
"$bin/merge_bench" history "$home/var" "$files" "$small" "$mid" "$big"
"$bin/merge_bench" mkview "$home/var" bench "$work/ws"
ws=$work/ws/bench_merge

# The peers' side: the same files, and a branch per change set.
g=$work/git
git init -q -b main "$g"
for ((i = 0; i < files; i++)); do
  d=$g/d$((i / 100))
  mkdir -p "$d"
  "$bin/merge_bench" text "$i" 0 >"$d/f$i.txt"
done
git -C "$g" add -A && git -C "$g" commit -qm base
for b in small:$small mid:$mid dev:$big; do
  name=${b%%:*} n=${b#*:}
  git -C "$g" checkout -q -b "$name" main
  for ((i = 0; i < n && i < files; i++)); do
    "$bin/merge_bench" text "$i" 1 >"$g/d$((i / 100))/f$i.txt"
  done
  git -C "$g" commit -qam "$name"
done
git -C "$g" checkout -q main
s=$work/svnrepo
svnadmin create "$s"
mkdir "$work/plain"
git -C "$g" archive main | tar -x -C "$work/plain"
svn -q import "$work/plain" "file://$s/trunk" --force-log -m base
for b in small:$small dev:$big; do
  name=${b%%:*} n=${b#*:}
  svn -q copy --parents "file://$s/trunk" "file://$s/branches/$name" --force-log -m "$name"
  svn -q checkout "file://$s/branches/$name" "$work/wc_$name"
  for ((i = 0; i < n && i < files; i++)); do
    "$bin/merge_bench" text "$i" 1 >"$work/wc_$name/d$((i / 100))/f$i.txt"
  done
  svn -q commit "$work/wc_$name" --force-log -m "$name change"
done
svn -q checkout "file://$s/trunk" "$work/svntrunk"

timed_ok() {  # LABEL OUT CMD...: as timed, for peers that exit 1 on a conflict-free check
  local label=$1 out=$2 rc=0
  shift 2
  /usr/bin/time -f "%e %M" -o "$work/$label.t" "$@" >"$out" 2>"$work/$label.err" || rc=$?
  [ "$rc" -eq 0 ] || { echo "bench merge: $label failed:" >&2; cat "$work/$label.err" >&2; exit 1; }
  tail -n 1 "$work/$label.t" >"$work/$label"
}

# median LABEL CHECK CMD...: RUNS runs; "seconds kilobytes" medians in
# $work/LABEL; CHECK must accept every run's output.
median() {
  local label=$1 check=$2 i
  shift 2
  for i in $(seq "$runs"); do
    timed_ok "$label.$i" "$work/$label.out" "$@"
    "$check" "$work/$label.out" || { echo "bench merge: $label output wrong" >&2; exit 1; }
  done
  for i in $(seq "$runs"); do cat "$work/$label.$i"; done | sort -n -k1,1 | awk -v n="$runs" '{ s[NR] = $1 } END { printf "%s", s[int((n + 1) / 2)] }' >"$work/$label"
  for i in $(seq "$runs"); do cat "$work/$label.$i"; done | sort -n -k2,2 | awk -v n="$runs" '{ m[NR] = $2 } END { printf " %s\n", m[int((n + 1) / 2)] }' >>"$work/$label"
}

report() {  # WORKLOAD OURS-LABEL PEER-LABEL PEER
  read -r os ok <"$work/$2"
  read -r gs gk <"$work/$3"
  awk -v w="$1" -v p="$4" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    printf "%-34s ours %7.3f s %8d KiB   %-16s %7.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "merge,$1,$4,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "merge,$1 peak memory,$4,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}

needs_are() {  # FILE COUNT: that many candidate lines
  [ "$(grep -c '^Needs Merge' "$1" || true)" -eq "$2" ]
}
check_small() { needs_are "$1" "$small"; }
check_big() { needs_are "$1" "$big"; }
# Timed commands are programs: the peers' steps run through bash -c.
git_dry='git -C "$0" merge -q --no-commit --no-ff "$1" >/dev/null && git -C "$0" merge --abort'
check_quiet() { true; }
check_one_rev() { [ "$(grep -c '^r' "$1")" -ge 1 ]; }

cd "$ws"
median fm_small check_small "$bin/tolvtool" findmerge . -fversion /main/small/LATEST -print -log NUL
median fm_small_walk check_small env TOLVANE_FM_TURBO=0 "$bin/tolvtool" findmerge . -fversion /main/small/LATEST -print -log NUL
median fm_big check_big "$bin/tolvtool" findmerge . -fversion /main/dev/LATEST -print -log NUL
cd "$work"
median git_small check_quiet bash -c "$git_dry" "$g" small
median git_big check_quiet bash -c "$git_dry" "$g" dev
median svn_small check_one_rev svn mergeinfo --show-revs eligible "file://$s/branches/small" "$work/svntrunk"
median svn_big check_one_rev svn mergeinfo --show-revs eligible "file://$s/branches/dev" "$work/svntrunk"
report "findmerge -print $small changed" fm_small git_small "git merge+abort"
report "findmerge -print $small changed" fm_small svn_small "svn mergeinfo"
report "findmerge -print $small (turbo 0)" fm_small_walk git_small "git merge+abort"
report "findmerge -print $big changed" fm_big git_big "git merge+abort"
report "findmerge -print $big changed" fm_big svn_big "svn mergeinfo"

# Merges: each run on a fresh view and a fresh git clone.
for i in $(seq "$runs"); do
  rm -rf "$work/ws$i" "$work/g$i"
  "$bin/merge_bench" mkview "$home/var" "bench$i" "$work/ws$i"
  git clone -q "$g" "$work/g$i"
  git -C "$work/g$i" branch -q mid origin/mid
done
check_merged() { needs_are "$1" "$mid"; }
check_git_merged() { true; }
# Each timed run takes the next fresh copy ($work/next counts them).  The
# views share one repository: unreserved checkouts, so the first run's
# checkouts do not refuse the next run's.
next_run='n=$(($(cat "$0/next") + 1)); echo "$n" >"$0/next"'
echo 0 >"$work/next"
median fm_merge check_merged bash -c "$next_run"'; cd "$0/ws$n/bench_merge" && exec "$1" findmerge . -fversion /main/mid/LATEST -merge -unreserved -nc -log NUL' "$work" "$bin/tolvtool"
echo 0 >"$work/next"
median git_merge check_git_merged bash -c "$next_run"'; exec git -C "$0/g$n" merge -q --no-edit mid' "$work"
report "findmerge -merge $mid elements" fm_merge git_merge "git merge"

# What the file system does for each merged element, from one more merge
# (untimed, on a fresh view) under strace when it is there: syncs, folders
# made and renames per element.
if command -v strace >/dev/null; then
  rm -rf "$work/wss"
  "$bin/merge_bench" mkview "$home/var" bench_strace "$work/wss"
  (cd "$work/wss/bench_merge" && strace -f -c -o "$work/fm_merge.strace" \
    "$bin/tolvtool" findmerge . -fversion /main/mid/LATEST -merge -unreserved -nc -log NUL) >"$work/fm_strace.out"
  check_merged "$work/fm_strace.out" || { echo "bench merge: the traced merge's output is wrong" >&2; exit 1; }
  awk -v n="$mid" '$NF == "fsync" || $NF == "fdatasync" { s += $4 } $NF == "mkdir" { d += $4 }
    $NF == "rename" { r += $4 }
    END { printf "findmerge -merge, per element: %.1f syncs, %.2f mkdir, %.1f rename\n", s / n, d / n, r / n }' \
    "$work/fm_merge.strace"
fi
