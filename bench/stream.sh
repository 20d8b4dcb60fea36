#!/usr/bin/env bash
# Streams and their views through tolvtool against git, in one run, each row
# checked against the expected tree or count:
#   mkview -stream of a development stream over COMPS (20) components of
#   FILES (1,000) files, the view loading them all, against
#   `git worktree add -b dev` of one repository holding the same trees;
#   setcs -stream (which updates the snapshot view) after a foundation
#   change touching CHANGED (200) files, against `git switch` between two
#   branches differing in those files;
#   mkstream plus mkview -stream of a component of NEWFILES (5,000) files,
#   NEWSTREAMS (100) times, against `git branch` plus `git worktree add`;
#   CYCLES (1,000) cycles of mkactivity, checkout, edit and checkin, against
#   `git switch -c` plus an edit and `git commit -a`.
#   the modification scan of the COMPS components of dev after SCANPER
#   (100) files of each of SCANCOMPS (10) components were changed in dev
#   (bench/stream/stream_scan), against `git diff --name-only` from the
#   merge base cut to its first folder;
# The issue's scan size is FILES=10000 (20 components of 10,000 elements,
# 1,000 of them on the stream's branch).
# Each row prints seconds and peak resident memory of both sides and the
# ratios (goal: ours/git at most 1.0; peak memory at most git's).  Loops are
# timed whole; their memory is the largest process of the loop.
#
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in stream_bench stream_scan tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench stream: $tool is missing" >&2; exit 1; }
done
comps=${COMPS:-20}
files=${FILES:-1000}
dirs=${DIRS:-10}
changed=${CHANGED:-200}
newfiles=${NEWFILES:-5000}
newstreams=${NEWSTREAMS:-100}
cycles=${CYCLES:-1000}

here=$(dirname "$0")
. "$here/support/repo_home.sh"
bench_repo_home stream
. "$here/support/sum_world.sh"

report() {  # WORKLOAD OURS-LABEL GIT-LABEL PEER
  local os ok gs gk
  read -r os ok <"$work/$2"
  read -r gs gk <"$work/$3"
  awk -v w="$1" -v p="$4" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    printf "%-44s ours %8.3f s %8d KiB   %-22s %8.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "stream,${1//,/},$4,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "stream,${1//,/} peak memory,$4,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}
fail() {
  echo "bench stream: $*" >&2
  exit 1
}
# same_tree DIR EXPECTED [DIFF-ARGS]: DIR holds the files of EXPECTED.
same_tree() {
  local dir=$1 want=$2
  shift 2
  diff -rq "$@" "$want" "$dir" >"$work/diff.out" 2>&1 || {
    echo "bench stream: $dir differs from the expected tree:" >&2
    head -n 5 "$work/diff.out" >&2
    exit 1
  }
}

# ---- the world: COMPS components, a project, int and dev ----
t0=$(date +%s)
names=()
for ((k = 1; k <= comps; k++)); do names+=("c$k"); done
sum_pvob
sum_components "$files" "$dirs" "${names[@]}"
sum_project proj int "${names[@]}"
tt mkstream -nc -in int@/pvob dev@/pvob >/dev/null
echo "world made in $(($(date +%s) - t0)) s: $comps components of $files files"

# git: one repository, a folder a component.
g=$work/git
git init -q -b main "$g"
for c in "${names[@]}"; do git_tree "$g/$c" "$files" "$dirs"; done
git -C "$g" add -A
git -C "$g" commit -q -m base
mkdir -p "$work/want"
for c in "${names[@]}"; do git_tree "$work/want/$c" "$files" "$dirs"; done

# ---- mkview -stream, loading every component ----
cat >"$work/ours_mkview.sh" <<'SH'
set -e
"$1" mkview -stream dev@/pvob -snapshot -tag dv "$2" >/dev/null 2>&1
cd "$2"
shift 2
"$TOLVANE_BIN/tolvtool" update -add_loadrules "$@" >/dev/null 2>&1
SH
timed ours_mkview "$work/ours_mkview.out" bash "$work/ours_mkview.sh" "$bin/tolvtool" "$var/dv" "${names[@]}"
same_tree "$var/dv" "$work/want" -x 'update.*' -x view.stg -x lost+found -x .tolvane_view
timed git_worktree "$work/git_worktree.out" git -C "$g" worktree add -q -b dev "$work/gwt" main
same_tree "$work/gwt" "$work/want" -x .git
report "mkview -stream, $comps x $files files" ours_mkview git_worktree "git worktree add -b dev"

# ---- a foundation change of CHANGED files, then setcs -stream ----
# The integration view changes CHANGED files spread over the components; a
# baseline of them is recommended and a second view of dev rebases onto it,
# so that the first view is out of step with its stream.
sum_view int iv "$var/iv" "${names[@]}"
(cd "$var/iv" && tt mkactivity -nc found1 >/dev/null)
per=$(((changed + comps - 1) / comps))
n=0
list=()
for c in "${names[@]}"; do
  for ((i = 1; i <= per && n < changed; i++, n++)); do
    list+=("$c/$(file_of "$i" "$dirs")")
  done
done
(cd "$var/iv" && tt co -nc "${list[@]}" >/dev/null)
for f in "${list[@]}"; do
  edit_line "$var/iv/$f" 8 "integration change"
  edit_line "$work/want/$f" 8 "integration change"
done
(cd "$var/iv" && tt ci -nc "${list[@]}" >/dev/null)
(cd "$var/iv" && tt mkbl -nc -view iv BL1 >/dev/null)
tt chstream -nc -recommended -default int@/pvob >/dev/null
sum_view dev dv2 "$var/dv2" "${names[@]}"
(cd "$var/dv2" && tt rebase -recommended -complete -force >"$work/rebase.out" 2>&1) ||
  { cat "$work/rebase.out" >&2; fail "the rebase of the second view failed"; }
same_tree "$var/dv2" "$work/want" -x 'update.*' -x view.stg -x lost+found -x .tolvane_view
(cd "$var/dv" && timed ours_setcs "$work/ours_setcs.out" "$bin/tolvtool" setcs -stream)
same_tree "$var/dv" "$work/want" -x 'update.*' -x view.stg -x lost+found -x .tolvane_view
git -C "$g" branch -q b2 main
git -C "$g" switch -q b2 2>/dev/null || git -C "$g" checkout -q b2
for f in "${list[@]}"; do edit_line "$g/$f" 8 "integration change"; done
git -C "$g" commit -q -a -m found1
# The worktree of dev stands on main; it switches to b2 and back.
timed git_switch "$work/git_switch.out" git -C "$work/gwt" switch -q --detach b2
same_tree "$work/gwt" "$work/want" -x .git
report "setcs -stream, foundation change of $changed files" ours_setcs git_switch "git switch"

# ---- the modification scan: SCANCOMPS components changed in dev ----
# SCANPER files of each of the first SCANCOMPS components are changed in
# the view of dev; the scan must name exactly those components, as git's
# diff from the merge base does.
per_scan=${SCANPER:-100}
scan_comps=${SCANCOMPS:-10}
scan_list=()
for ((k = 1; k <= scan_comps; k++)); do
  for ((i = 1; i <= per_scan; i++)); do scan_list+=("c$k/$(file_of "$((i + per + 1))" "$dirs")"); done
done
(cd "$var/dv" && tt mkactivity -nc scan1 >/dev/null && tt co -nc "${scan_list[@]}" >/dev/null)
for f in "${scan_list[@]}"; do edit_line "$var/dv/$f" 1 "scan edit"; done
(cd "$var/dv" && tt ci -nc "${scan_list[@]}" >/dev/null)
git -C "$g" switch -q -c scan main
for f in "${scan_list[@]}"; do edit_line "$g/$f" 1 "scan edit"; done
git -C "$g" commit -q -a -m scan
cat >"$work/git_scan.sh" <<'SH'
set -e
git -C "$1" diff --name-only "$(git -C "$1" merge-base main scan)" scan | cut -d/ -f1 | sort -u
SH
timed ours_scan "$work/ours_scan.out" "$bin/stream_scan" /pvob dev
timed git_scan "$work/git_scan.out" bash "$work/git_scan.sh" "$g"
want_scan=$(for ((k = 1; k <= scan_comps; k++)); do echo "c$k"; done | sort)
[ "$(head -n 1 "$work/ours_scan.out")" = "$comps $scan_comps $((scan_comps * per_scan))" ] ||
  fail "the scan found $(head -n 1 "$work/ours_scan.out") (components, modified, elements)"
[ "$(tail -n +2 "$work/ours_scan.out" | sort)" = "$want_scan" ] || fail "the scan named other components"
[ "$(cat "$work/git_scan.out")" = "$want_scan" ] || fail "git's diff named other components"
report "modification scan, $comps x $files files" ours_scan git_scan "git diff merge-base|cut"

# ---- NEWSTREAMS x (mkstream + mkview -stream) of a NEWFILES component ----
sum_components "$newfiles" "$dirs" big
sum_project bigp bigint big
gb=$work/gitbig
git init -q -b main "$gb"
git_tree "$gb/big" "$newfiles" "$dirs"
git -C "$gb" add -A
git -C "$gb" commit -q -m base
cat >"$work/ours_streams.sh" <<'SH'
set -e
t=$TOLVANE_BIN/tolvtool
for ((i = 1; i <= $1; i++)); do
  "$t" mkstream -nc -in bigint@/pvob "s$i@/pvob" >/dev/null
  "$t" mkview -stream "s$i@/pvob" -snapshot -tag "sv$i" "$2/sv$i" >/dev/null 2>&1
  (cd "$2/sv$i" && "$t" update -add_loadrules big >/dev/null 2>&1)
done
SH
cat >"$work/git_streams.sh" <<'SH'
set -e
for ((i = 1; i <= $1; i++)); do
  git -C "$3" branch "s$i" main
  git -C "$3" worktree add -q "$2/gw$i" "s$i"
done
SH
export TOLVANE_BIN=$bin
mkdir -p "$var/sv" "$work/gw"
timed ours_streams "$work/ours_streams.out" bash "$work/ours_streams.sh" "$newstreams" "$var/sv"
timed git_streams "$work/git_streams.out" bash "$work/git_streams.sh" "$newstreams" "$work/gw" "$gb"
git_tree "$work/wantbig/big" "$newfiles" "$dirs"
for i in 1 "$newstreams"; do
  same_tree "$var/sv/sv$i" "$work/wantbig" -x 'update.*' -x view.stg -x lost+found -x .tolvane_view
  same_tree "$work/gw/gw$i" "$work/wantbig" -x .git
done
[ "$(tt lsstream -short -in bigp@/pvob | grep -c '^s[0-9]')" -eq "$newstreams" ] ||
  fail "lsstream does not list $newstreams new streams"
report "$newstreams x mkstream+mkview -stream, $newfiles files" ours_streams git_streams "git branch+worktree add"

# ---- CYCLES x (mkactivity, co, edit, ci) ----
cat >"$work/ours_cycles.sh" <<'SH'
set -e
t=$TOLVANE_BIN/tolvtool
cd "$2"
for ((i = 1; i <= $1; i++)); do
  "$t" mkactivity -nc "a$i" >/dev/null
  "$t" co -nc "$3" >/dev/null
  echo "change $i" >>"$3"
  "$t" ci -nc "$3" >/dev/null
done
SH
cat >"$work/git_cycles.sh" <<'SH'
set -e
cd "$2"
for ((i = 1; i <= $1; i++)); do
  git switch -q -c "a$i"
  echo "change $i" >>"$3"
  git commit -q -a -m "a$i"
done
SH
f1=$(file_of 1 "$dirs")
timed ours_cycles "$work/ours_cycles.out" bash "$work/ours_cycles.sh" "$cycles" "$var/dv" "c1/$f1"
timed git_cycles "$work/git_cycles.out" bash "$work/git_cycles.sh" "$cycles" "$work/gwt" "c1/$f1"
[ "$(grep -c '^change' "$var/dv/c1/$f1")" -eq "$cycles" ] || fail "our file lacks its $cycles changes"
[ "$(grep -c '^change' "$work/gwt/c1/$f1")" -eq "$cycles" ] || fail "git's file lacks its $cycles changes"
[ "$(tt lsactivity -short -in dev@/pvob | grep -c '^a[0-9]')" -eq "$cycles" ] ||
  fail "lsactivity does not list $cycles activities"
report "$cycles x mkactivity+co+edit+ci" ours_cycles git_cycles "git switch -c+commit"
