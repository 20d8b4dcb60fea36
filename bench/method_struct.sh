#!/usr/bin/env bash
# The structure of projects and streams against git, in one run.  Ours:
# STREAMS (10,000) streams in PROJECTS (100) projects resolved by selector,
# with every project's stream listing and its integration stream's child
# list walked; RENAMES (1,000) stream renames; FOLDERS (1,000) folders made
# under the root folder.  Git: as many branches resolved by one
# `git for-each-ref` and one `git rev-parse` of every branch, RENAMES
# `git branch -m`, and FOLDERS `git commit --allow-empty` with a
# pre-commit hook that exits 0.  Both sides' counts are checked.  Goal:
# ratio at most 1.0 per row, peak memory at most git's.  Each side's
# repository is made first and not measured (ours by "method_struct_bench
# make" and tolvtool mktrtype, git's by git init and update-ref); ours is
# then read and changed by one process ("method_struct_bench run"), whose
# peak is set against git's largest process of the resolve phase.  Runs the
# programs of the bench build in $TOLVANE_BIN; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in method_struct_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
command -v git >/dev/null || { echo "bench method_struct: git is missing" >&2; exit 1; }
streams=${STREAMS:-10000}
projects=${PROJECTS:-100}
renames=${RENAMES:-1000}
folders=${FOLDERS:-1000}
. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home method_struct

tag=/vobs/mstruct
timed make "$work/make.txt" "$bin/method_struct_bench" make "$home/var" "$tag" "$streams" \
  "$projects"
timed trtype "$work/trtype.txt" "$bin/tolvtool" mktrtype -nc -wkfobject -all -preop mkfolder \
  -exec "exit 0" "pre_mkfolder@$tag"
timed ours "$work/ours.txt" "$bin/method_struct_bench" run "$tag" "$streams" "$projects" \
  "$renames" "$folders"
read -r ours_wall ours_kb <"$work/ours"
read -r _ ours_resolve _ < <(grep '^resolve ' "$work/ours.txt")
read -r _ ours_rename _ < <(grep '^rename ' "$work/ours.txt")
read -r _ ours_mkfolder _ < <(grep '^mkfolder ' "$work/ours.txt")
read -r _ ours_resolve_kb < <(grep '^resolve_peak_kb ' "$work/ours.txt")

g="$work/git"
git init -q "$g"
git -C "$g" -c user.name=b -c user.email=b@b commit -q --allow-empty -m root
per=$((streams / projects))
git -C "$g" for-each-ref --format='%(objectname)' refs/heads | head -1 >"$work/head"
head=$(cat "$work/head")
awk -v p="$projects" -v n="$per" -v h="$head" 'BEGIN {
  for (i = 0; i < p; i++) for (j = 0; j < n; j++) printf "create refs/heads/s%d_%d %s\n", i, j, h
}' | git -C "$g" update-ref --stdin
now() { date +%s.%N; }
t0=$(now)
git_listed=$(/usr/bin/time -f %M -o "$work/git_kb1" git -C "$g" for-each-ref \
  --format='%(refname)' 'refs/heads/s*' | wc -l)
git_resolved=$(git -C "$g" for-each-ref --format='%(refname:short)' 'refs/heads/s*' |
  /usr/bin/time -f %M -o "$work/git_kb2" xargs git -C "$g" rev-parse | wc -l)
t1=$(now)
git_resolve=$(echo "$t1 - $t0" | bc)
[ "$git_listed" = "$streams" ] && [ "$git_resolved" = "$streams" ] ||
  { echo "bench method_struct: git listed $git_listed, resolved $git_resolved" >&2; exit 1; }

t0=$(now)
for ((i = 0; i < renames; i++)); do
  git -C "$g" branch -m "s$((i % projects))_$((1 + (i / projects) % (per - 1)))" "r$i"
done
t1=$(now)
git_rename=$(echo "$t1 - $t0" | bc)
n=$(git -C "$g" for-each-ref 'refs/heads/r*' | wc -l)
[ "$n" = "$renames" ] || { echo "bench method_struct: git renamed $n" >&2; exit 1; }

printf '#!/bin/sh\nexit 0\n' >"$g/.git/hooks/pre-commit"
chmod +x "$g/.git/hooks/pre-commit"
t0=$(now)
for ((i = 0; i < folders; i++)); do
  git -C "$g" -c user.name=b -c user.email=b@b commit -q --allow-empty -m "f$i"
done
t1=$(now)
git_commit=$(echo "$t1 - $t0" | bc)
n=$(git -C "$g" rev-list --count HEAD)
[ "$n" = "$((folders + 1))" ] || { echo "bench method_struct: git made $n commits" >&2; exit 1; }

ratio() { echo "$1 / $2" | bc -l; }
printf 'resolve %d streams and walk the lists: ours %.4fs, git %.4fs, ratio %.3f\n' "$streams" \
  "$ours_resolve" "$git_resolve" "$(ratio "$ours_resolve" "$git_resolve")"
printf '%d stream renames: ours %.4fs, git branch -m %.4fs, ratio %.3f\n' "$renames" \
  "$ours_rename" "$git_rename" "$(ratio "$ours_rename" "$git_rename")"
printf '%d mkfolder: ours %.4fs, git commit with a hook %.4fs, ratio %.3f\n' "$folders" \
  "$ours_mkfolder" "$git_commit" "$(ratio "$ours_mkfolder" "$git_commit")"
# Git's largest process of the resolve phase (xargs reports its children's).
git_kb=$(sort -n "$work/git_kb1" "$work/git_kb2" | tail -1)
printf 'ours (the run process): %.2fs wall, peak %d KB; git resolve peak %d KB, ratio %.3f\n' "$ours_wall" \
  "$ours_kb" "$git_kb" "$(ratio "$ours_kb" "$git_kb")"
printf 'ours at the end of its resolve phase: peak %d KB, ratio %.3f\n' "$ours_resolve_kb" \
  "$(ratio "$ours_resolve_kb" "$git_kb")"
if [ -n "${BENCH_RESULTS:-}" ]; then
  {
    echo "method_struct,resolve and walk $streams streams,git,1,$ours_resolve,$git_resolve,s,yes"
    echo "method_struct,$renames stream renames,git,1,$ours_rename,$git_rename,s,yes"
    echo "method_struct,$folders mkfolder,git,1,$ours_mkfolder,$git_commit,s,yes"
    echo "method_struct,peak memory,git,1,$ours_kb,$git_kb,kB,yes"
  } >>"$BENCH_RESULTS"
fi
