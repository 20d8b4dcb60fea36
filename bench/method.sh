#!/usr/bin/env bash
# The change method against its peers, in one run.
#
# Against SQLite (recursive CTEs, WAL, synchronous=FULL): the listings,
# change-set reads and count increments of method_bench.  Our side runs
# under a private tvlockmgr (and in the one-user mode, rows of their own).
# Sizes: PROJECTS STREAMS ACTIVITIES CSET BASELINES INCREMENTS.  GIT_ONLY=1
# runs the git part alone.
#
# Against git (method_git_bench, each read its own process): a stream of
# GIT_ACTIVITIES (5,000) activities of CSET (20) versions each, read change
# set by change set, against `git log --name-only` over as many commits of
# CSET files; the latest TESTED baseline on a timeline of that many
# baselines, the one promoted lying half-way back, against
# `git describe --tags --abbrev=0` with its one tag as far back; every
# composite that holds that baseline, over COMPOSITES (1,000) composites
# chained one on the next, against `git tag --contains` over as many tags.
# Each side's answer is checked; each time is the median of RUNS (5) runs.
# Memory flat in the history: the change-set read of a tenth of the
# activities against all of them.
#
# Goal: our time at most the peer's in every row.  Runs the programs of the
# bench build in $TOLVANE_BIN; builds nothing.  The metadata check's phase
# (checkvob -wkf against git fsck --full) is bench/method_check.sh.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in method_bench method_git_bench tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench method: $tool is missing" >&2; exit 1; }
done
. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home method

cset=${CSET:-20}
if [ "${GIT_ONLY:-0}" != 1 ]; then
  "$bin/method_bench" "$bin/../lib" "${PROJECTS:-20}" "${STREAMS:-2000}" "${ACTIVITIES:-50000}" "$cset" \
    "${BASELINES:-500}" "${INCREMENTS:-10000}"
fi

acts=${GIT_ACTIVITIES:-5000}
composites=${COMPOSITES:-1000}
level_at=$((acts / 2))
runs=${RUNS:-5}

# median LABEL OUT CMD...: "median-seconds peak-KiB" of RUNS runs in $work/LABEL.
median() {
  local label=$1 out=$2
  shift 2
  local times=() r t0
  for ((r = 0; r < runs; r++)); do
    t0=$(date +%s%N)
    "$@" >"$out" 2>"$work/$label.err" || {
      echo "bench method: $label failed:" >&2
      cat "$work/$label.err" >&2
      exit 1
    }
    times+=($(($(date +%s%N) - t0)))
  done
  /usr/bin/time -f "%M" -o "$work/$label.kb" "$@" >/dev/null 2>&1
  printf '%s\n' "${times[@]}" | sort -n |
    awk -v kb="$(cat "$work/$label.kb")" '{ t[NR] = $1 } END { printf "%.4f %d\n", t[int((NR + 1) / 2)] / 1e9, kb }' \
      >"$work/$label"
}

report() {  # WORKLOAD LABEL
  read -r ours_s ours_kb <"$work/ours_$2"
  read -r git_s git_kb <"$work/git_$2"
  awk -v w="$1" -v os="$ours_s" -v gs="$git_s" -v ok="$ours_kb" -v gk="$git_kb" 'BEGIN {
    printf "%-44s ours %8.4f s %8d KiB   git %8.4f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "method,$1,git,1,$ours_s,$git_s,s,yes" >>"$BENCH_RESULTS"
    echo "method,$1 peak memory,git,1,$ours_kb,$git_kb,KiB,yes" >>"$BENCH_RESULTS"
  fi
}

echo "making the git comparison's world: $acts activities of $cset versions, $composites composites"
"$bin/method_git_bench" make "$home/var/mgit" "$acts" "$cset" "$composites" "$level_at" >/dev/null

# git: commit i changes files f0..f<cset-1>; the log repository has one tag
# at commit level_at, the tag repository one at every fifth commit.
history() {  # TAGS: "level" or "every5"
  awk -v n="$acts" -v c="$cset" -v at="$level_at" -v tags="$1" 'BEGIN {
    for (i = 1; i <= n; i++) {
      printf "commit refs/heads/main\nmark :%d\ncommitter b <b@b> %d +0000\ndata 2\nc\n", i, 1600000000 + i
      if (i > 1) printf "from :%d\n", i - 1
      for (k = 0; k < c; k++) printf "M 644 inline f%d\ndata %d\n%d\n", k, length(i "") + 1, i
      print ""
      if (tags == "level" && i == at) printf "reset refs/tags/L\nfrom :%d\n\n", i
      if (tags == "every5" && i % 5 == 0) printf "reset refs/tags/t%d\nfrom :%d\n\n", i / 5, i
    }
  }'
}
glog="$work/gitlog"
gtags="$work/gittags"
git init -q --bare "$glog"
git init -q --bare "$gtags"
history level | git -C "$glog" fast-import --quiet
history every5 | git -C "$gtags" fast-import --quiet
git -C "$gtags" pack-refs --all
at_commit=$(git -C "$glog" rev-parse "main~$((acts - level_at))")

median ours_cset "$work/ours_cset.out" "$bin/method_git_bench" csets "$home/var/mgit" "$acts"
[ "$(cat "$work/ours_cset.out")" = "csets $acts $((acts * cset))" ] ||
  { echo "bench method: our change sets are wrong: $(cat "$work/ours_cset.out")" >&2; exit 1; }
median git_cset "$work/git_cset.out" git -C "$glog" log --name-only --format= main
[ "$(grep -c . "$work/git_cset.out")" -eq $((acts * cset)) ] ||
  { echo "bench method: git's log is wrong" >&2; exit 1; }
report "$acts change sets of $cset versions" cset

median ours_latest "$work/ours_latest.out" "$bin/method_git_bench" latest "$home/var/mgit"
[ "$(cat "$work/ours_latest.out")" = "latest b$level_at" ] ||
  { echo "bench method: our latest baseline is wrong: $(cat "$work/ours_latest.out")" >&2; exit 1; }
median git_latest "$work/git_latest.out" git -C "$glog" describe --tags --abbrev=0 main
[ "$(cat "$work/git_latest.out")" = L ] || { echo "bench method: git describes another tag" >&2; exit 1; }
report "latest TESTED baseline of $acts" latest

# Composite j holds b<5j> and composite j-1: b<level_at> is in composite
# level_at/5 and every later one, as commit level_at is in the tags from
# t<level_at/5> on.
want=$((composites - level_at / 5 + 1))
median ours_revdeps "$work/ours_revdeps.out" "$bin/method_git_bench" revdeps "$home/var/mgit"
[ "$(cat "$work/ours_revdeps.out")" = "revdeps $want" ] ||
  { echo "bench method: our reverse dependencies are wrong: $(cat "$work/ours_revdeps.out")" >&2; exit 1; }
median git_revdeps "$work/git_revdeps.out" git -C "$gtags" tag --contains "$at_commit"
[ "$(wc -l <"$work/git_revdeps.out")" -eq "$want" ] ||
  { echo "bench method: git's tags containing the commit are wrong" >&2; exit 1; }
report "composites holding a baseline, of $composites" revdeps

# Memory flat in the history: a tenth of the change sets against all.
median ours_cset_tenth "$work/ours_cset_tenth.out" "$bin/method_git_bench" csets "$home/var/mgit" $((acts / 10))
read -r _ kb_tenth <"$work/ours_cset_tenth"
read -r _ kb_all <"$work/ours_cset"
awk -v a="$kb_tenth" -v b="$kb_all" -v n1=$((acts / 10)) -v n2="$acts" 'BEGIN {
  printf "change-set read peak memory: %d KiB for %d activities, %d KiB for %d (x%.2f)\n", a, n1, b, n2, (a > 0 ? b / a : 0) }'
