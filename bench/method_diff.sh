#!/usr/bin/env bash
# Baseline comparison and ancestry against git, in one run.  Ours: a stream
# of ACTIVITIES (5,000) activities over COMPONENTS (50) components with a
# baseline of every component after each 250 activities; the two lists of
# baselines APART (1,000) activities apart compared twice (the second with
# the caches the first filled), and PAIRS (1,000) ancestry tests of
# baseline pairs.  Git: a history of the same shape (commit i changes
# c<i mod 50>/f), `git rev-list --count A..B` followed by
# `git log --name-only A..B` for tags as far apart, and PAIRS runs of
# `git merge-base --is-ancestor` over commit pairs.  Both sides' counts are
# checked.  Goal: ratio at most 1.0 for both; the second comparison at
# most half the first.  Runs the programs of the bench build in
# $TOLVANE_BIN; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in method_diff_bench tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
command -v git >/dev/null || { echo "bench method_diff: git is missing" >&2; exit 1; }
acts=${ACTIVITIES:-5000}
comps=${COMPONENTS:-50}
apart=${APART:-1000}
pairs=${PAIRS:-1000}
. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home method_diff

"$bin/method_diff_bench" "$home/var" "$acts" "$comps" "$apart" "$pairs" >"$work/ours.txt"
read -r _ ours_first ours_n < <(grep '^first ' "$work/ours.txt")
read -r _ ours_second _ < <(grep '^second ' "$work/ours.txt")
read -r _ ours_anc _ < <(grep '^ancestry ' "$work/ours.txt")

low=$((2000 < acts ? 2000 : acts / 2))
high=$((low + apart <= acts ? low + apart : acts))
g="$work/git"
git init -q --bare "$g"
awk -v n="$acts" -v c="$comps" -v lo="$low" -v hi="$high" 'BEGIN {
  for (i = 1; i <= n; i++) {
    printf "commit refs/heads/main\nmark :%d\ncommitter b <b@b> %d +0000\ndata 2\nc\n", i, 1600000000 + i
    if (i > 1) printf "from :%d\n", i - 1
    printf "M 644 inline c%d/f\ndata %d\n%d\n\n", (i - 1) % c, length(i "") + 1, i
    if (i == lo) printf "reset refs/tags/A\nfrom :%d\n\n", i
    if (i == hi) printf "reset refs/tags/B\nfrom :%d\n\n", i
  }
}' | git -C "$g" fast-import --quiet
mapfile -t commits < <(git -C "$g" rev-list --reverse main)
now() { date +%s.%N; }
t0=$(now)
git_n=$(git -C "$g" rev-list --count A..B)
git -C "$g" log --name-only A..B >"$work/git_log.txt"
t1=$(now)
git_cmp=$(echo "$t1 - $t0" | bc)
[ "$git_n" = "$ours_n" ] || { echo "bench method_diff: git counts $git_n, ours $ours_n" >&2; exit 1; }
RANDOM=7
args=()
for ((k = 0; k < pairs; k++)); do
  a=$((RANDOM % acts)) b=$((RANDOM % acts))
  ((a > b)) && { t=$a; a=$b; b=$t; }
  args+=("${commits[$a]} ${commits[$b]}")
done
yes=0
t0=$(now)
for p in "${args[@]}"; do
  # shellcheck disable=SC2086
  git -C "$g" merge-base --is-ancestor $p && yes=$((yes + 1))
done
t1=$(now)
git_anc=$(echo "$t1 - $t0" | bc)
[ "$yes" = "$pairs" ] || { echo "bench method_diff: git found $yes ancestors of $pairs" >&2; exit 1; }

ratio() { echo "$1 / $2" | bc -l; }
printf 'two-list comparison (%d differences): ours %.4fs, git %.4fs, ratio %.3f\n' "$ours_n" \
  "$ours_first" "$git_cmp" "$(ratio "$ours_first" "$git_cmp")"
printf 'second comparison, caching on: %.4fs, %.3f of the first\n' "$ours_second" \
  "$(ratio "$ours_second" "$ours_first")"
printf 'ancestry x%d: ours %.4fs, git %.4fs, ratio %.3f\n' "$pairs" "$ours_anc" "$git_anc" \
  "$(ratio "$ours_anc" "$git_anc")"
if [ -n "${BENCH_RESULTS:-}" ]; then
  {
    echo "method_diff,two-list comparison,git,1,$ours_first,$git_cmp,s,yes"
    echo "method_diff,second comparison against the first,ours,1,$ours_second,$ours_first,s,yes"
    echo "method_diff,ancestry x$pairs,git,1,$ours_anc,$git_anc,s,yes"
  } >>"$BENCH_RESULTS"
fi
