#!/usr/bin/env bash
# Baseline comparison and ancestry against git, in one run.  Ours: a stream
# of ACTIVITIES (6,000) activities over COMPONENTS (50) components with a
# baseline of every component after each 250 activities; the list of
# baselines after activity LOW (2,000) compared with the list made APARTS
# (500 1000 2000 4000) activities later, each distance REPEATS (3) times,
# the distances taking turns; each comparison is made twice (the second
# with the caches the first filled); then PAIRS (1,000) ancestry tests of
# baseline pairs.  Git: a history of the same shape (commit i changes
# c<i mod 50>/f), `git rev-list --count A..B` followed by
# `git log --name-only A..B` for tags as far apart (as often, in turns), and
# PAIRS runs of `git merge-base --is-ancestor` over commit pairs.  Both
# sides' counts are checked.  Figures are medians with their ranges.
#
# Goal: ratio at most 1.0 at every distance and for ancestry; the second
# comparison at most half the first; time linear in the history between
# the two sides.  The growth verdict compares the median time per activity
# between the sides at successive distances: "linear" when it never rises
# by more than a quarter from one distance to the next (fixed costs make it
# fall), "grows faster" otherwise.  Runs the programs of the bench build in
# $TOLVANE_BIN; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in method_diff_bench tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
command -v git >/dev/null || { echo "bench method_diff: git is missing" >&2; exit 1; }
acts=${ACTIVITIES:-6000}
comps=${COMPONENTS:-50}
read -r -a aparts <<<"${APARTS:-500 1000 2000 4000}"
pairs=${PAIRS:-1000}
repeats=${REPEATS:-3}
first_at=${LOW:-2000}
. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home method_diff

list=$(IFS=,; echo "${aparts[*]}")
"$bin/method_diff_bench" "$home/var" "$acts" "$comps" "$list" "$pairs" "$repeats" \
  "$first_at" >"$work/ours.txt"
read -r _ low < <(grep '^low ' "$work/ours.txt")
read -r _ ours_anc _ < <(grep '^ancestry ' "$work/ours.txt")

g="$work/git"
git init -q --bare "$g"
awk -v n="$acts" -v c="$comps" -v lo="$low" -v his="${aparts[*]}" 'BEGIN {
  k = split(his, d, " ")
  for (j = 1; j <= k; j++) tag[lo + d[j]] = tag[lo + d[j]] " B" d[j]
  for (i = 1; i <= n; i++) {
    printf "commit refs/heads/main\nmark :%d\ncommitter b <b@b> %d +0000\ndata 2\nc\n", i, 1600000000 + i
    if (i > 1) printf "from :%d\n", i - 1
    printf "M 644 inline c%d/f\ndata %d\n%d\n\n", (i - 1) % c, length(i "") + 1, i
    if (i == lo) printf "reset refs/tags/A\nfrom :%d\n\n", i
    if (i in tag) {
      m = split(substr(tag[i], 2), t, " ")
      for (j = 1; j <= m; j++) printf "reset refs/tags/%s\nfrom :%d\n\n", t[j], i
    }
  }
}' | git -C "$g" fast-import --quiet
now() { date +%s.%N; }
: >"$work/git.txt"
for ((k = 0; k < repeats; k++)); do
  for d in "${aparts[@]}"; do
    t0=$(now)
    git_n=$(git -C "$g" rev-list --count "A..B$d")
    git -C "$g" log --name-only "A..B$d" >"$work/git_log.txt"
    t1=$(now)
    [ "$git_n" = "$d" ] || { echo "bench method_diff: git counts $git_n at $d apart" >&2; exit 1; }
    echo "$d $(echo "$t1 - $t0" | bc)" >>"$work/git.txt"
  done
done
mapfile -t commits < <(git -C "$g" rev-list --reverse main)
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

# median, min and max of a column of numbers
stats() { sort -g | awk '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%.6f %.6f %.6f\n", m, v[1], v[NR] }'; }
ratio() { echo "$1 / $2" | bc -l; }
echo "two-list comparison, $comps components, first side after activity $low (medians of $repeats, ranges):"
verdict=linear
prev_d="" prev_u=""
for d in "${aparts[@]}"; do
  read -r of ofl ofh < <(awk -v d="$d" '$1 == "apart" && $2 == d { print $3 }' "$work/ours.txt" | stats)
  read -r os osl osh < <(awk -v d="$d" '$1 == "apart" && $2 == d { print $4 }' "$work/ours.txt" | stats)
  read -r gt gtl gth < <(awk -v d="$d" '$1 == d { print $2 }' "$work/git.txt" | stats)
  u=$(echo "$of / $d * 1000000" | bc -l)
  gu=$(echo "$gt / $d * 1000000" | bc -l)
  printf '  %5d apart: ours %.4fs (%.4f-%.4f), git %.4fs (%.4f-%.4f), ratio %.3f;' "$d" \
    "$of" "$ofl" "$ofh" "$gt" "$gtl" "$gth" "$(ratio "$of" "$gt")"
  printf ' per activity ours %.2fus, git %.2fus' "$u" "$gu"
  if [ -n "$prev_d" ]; then
    printf '; slope from %d: %.2fus an activity' "$prev_d" \
      "$(echo "($of - $prev_of) / ($d - $prev_d) * 1000000" | bc -l)"
    [ "$(echo "$u > 1.25 * $prev_u" | bc -l)" = 1 ] && verdict="grows faster"
  fi
  printf '\n  %5d apart: second comparison, caching on: %.4fs (%.4f-%.4f), %.3f of the first\n' \
    "$d" "$os" "$osl" "$osh" "$(ratio "$os" "$of")"
  prev_d=$d prev_u=$u prev_of=$of
done
echo "growth with the history between the sides: $verdict (time per activity never up by more than 1/4 from one distance to the next)"
printf 'ancestry x%d: ours %.4fs, git %.4fs, ratio %.3f\n' "$pairs" "$ours_anc" "$git_anc" \
  "$(ratio "$ours_anc" "$git_anc")"
if [ -n "${BENCH_RESULTS:-}" ]; then
  {
    for d in "${aparts[@]}"; do
      paste -d' ' <(awk -v d="$d" '$1 == "apart" && $2 == d { print $3, $4 }' "$work/ours.txt") \
        <(awk -v d="$d" '$1 == d { print $2 }' "$work/git.txt") |
        awk -v d="$d" '{
          printf "method_diff,two-list comparison %d apart,git,%d,%s,%s,s,yes\n", d, NR, $1, $3
          printf "method_diff,second comparison %d apart against the first,ours,%d,%s,%s,s,yes\n", d, NR, $2, $1
        }'
    done
    echo "method_diff,ancestry x$pairs,git,1,$ours_anc,$git_anc,s,yes"
  } >>"$BENCH_RESULTS"
fi
