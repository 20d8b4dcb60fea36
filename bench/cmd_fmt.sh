#!/usr/bin/env bash
# The -fmt renderer against git, in one run: N events of one element
# rendered with "%Nd %u %e %n\n" through cmd_utl_print_event, against
# `git log --format="%ad %an %s %H"` over N commits made with
# `git fast-import`, at 10^4 and 10^5 (SIZES). Every output is counted on
# both sides. Reports seconds and peak resident memory of each process and
# the ratios (goal: time ratio at most 1.0, peak memory at most git's, time
# linear from the first size to the last). Runs the programs of the bench
# build in $TOLVANE_BIN under a private tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in cmd_fmt_bench tvvob tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench cmd_fmt: $tool is missing" >&2; exit 1; }
done
sizes=${SIZES:-"10000 100000"}

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home cmd_fmt
"$bin/tvvob" create /vobs/bench "$home/var/bench.vbs" >/dev/null


report() {  # WORKLOAD LABEL
  read -r ours_s ours_kb <"$work/ours_$2"
  read -r git_s git_kb <"$work/git_$2"
  awk -v w="$1" -v os="$ours_s" -v gs="$git_s" -v ok="$ours_kb" -v gk="$git_kb" 'BEGIN {
    printf "%-34s ours %7.3f s %8d KiB   git %7.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "cmd_fmt,$1,git,1,$ours_s,$git_s,s,yes" >>"$BENCH_RESULTS"
    echo "cmd_fmt,$1 peak memory,git,1,$ours_kb,$git_kb,KiB,yes" >>"$BENCH_RESULTS"
  fi
}

for n in $sizes; do
  # git: n commits of one file, made in one fast-import stream.
  g="$work/git$n"
  git init -q --bare "$g"
  awk -v n="$n" 'BEGIN {
    for (i = 1; i <= n; i++) {
      printf "commit refs/heads/main\nmark :%d\ncommitter bench <b@b> %d +0000\ndata 6\nevent\n", i, 1600000000 + i
      if (i > 1) printf "from :%d\n", i - 1
      printf "M 644 inline f\ndata %d\n%d\n\n", length(i "") + 1, i
    }
  }' | git -C "$g" fast-import --quiet
  timed "ours_$n" "$work/ours_$n.out" "$bin/cmd_fmt_bench" /vobs/bench "$n" '%Nd %u %e %n\n'
  [ "$(wc -l <"$work/ours_$n.out")" -eq "$n" ] || { echo "bench cmd_fmt: our lines wrong" >&2; exit 1; }
  timed "git_$n" "$work/git_$n.out" git -C "$g" log --format="%ad %an %s %H" main
  [ "$(wc -l <"$work/git_$n.out")" -eq "$n" ] || { echo "bench cmd_fmt: git lines wrong" >&2; exit 1; }
  report "$n events rendered" "$n"
done
first=${sizes%% *}
last=${sizes##* }
if [ "$first" != "$last" ]; then
  read -r s1 _ <"$work/ours_$first"
  read -r s2 _ <"$work/ours_$last"
  awk -v a="$s1" -v b="$s2" -v n1="$first" -v n2="$last" 'BEGIN {
    printf "growth %d -> %d: time x%.2f for size x%.0f\n", n1, n2, (a > 0 ? b / a : 0), n2 / n1 }'
fi
