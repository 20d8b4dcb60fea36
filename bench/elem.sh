#!/usr/bin/env bash
# tolvtool's element and version commands against git, in one run on a warm
# cache, each row the median of RUNS runs (default 5) and checked:
#   lshistory of a file of VERSIONS versions (default 1,000), all events and
#   -last 20, against `git log` and `git log -n 20` over as many commits;
#   diff -pred of a file of BIG bytes (default 10 MB) whose last version
#   changed CHANGES lines, against `git diff HEAD~1`.
# git runs as configured and with core.fsync=all; both are reported.  Each
# row prints seconds and peak resident memory of both sides and the ratios
# (goal: ours/git at most 1.0 against the durable git row, peak memory at
# most git's).
#
# The rows are the functions row_<name> listed in ROWS; each sets up what it
# needs in its own part of $work and reports through `report`.  Runs the
# programs of the bench build in $TOLVANE_BIN under a private tvlockmgr;
# builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in elem_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench elem: $tool is missing" >&2; exit 1; }
done
runs=${RUNS:-5}
versions=${VERSIONS:-1000}
big=${BIG:-10485760}
changes=${CHANGES:-10}
rows=${ROWS:-"lshistory diff"}

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home elem
mkdir -p "$home/lib/mgrs"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@b

# The repository and its copy area, made once for every row.
"$bin/elem_bench" history "$home/var" "$versions"
"$bin/elem_bench" bigfile "$home/var" "$big" "$changes"
"$bin/elem_bench" mkview "$home/var" bench "$work/ws"
ws=$work/ws/bench_elem

# timed as repo_home.sh has it, with exit status 1 ("different") a result.
timed_rc() {
  local label=$1 out=$2 rc=0
  shift 2
  /usr/bin/time -f "%e %M" -o "$work/$label.t" "$@" >"$out" 2>"$work/$label.err" || rc=$?
  [ "$rc" -le 1 ] || { echo "bench elem: $label failed:" >&2; cat "$work/$label.err" >&2; exit 1; }
  tail -n 1 "$work/$label.t" >"$work/$label"
}

# median LABEL CHECK CMD...: runs CMD RUNS times as LABEL.1 ...; keeps the
# median seconds and the median peak memory as "seconds kilobytes" in
# $work/LABEL.  CHECK (a function taking the output file) must accept every
# run's output.
median() {
  local label=$1 check=$2 i
  shift 2
  for i in $(seq "$runs"); do
    timed_rc "$label.$i" "$work/$label.out" "$@"
    "$check" "$work/$label.out" || { echo "bench elem: $label output wrong" >&2; exit 1; }
  done
  for i in $(seq "$runs"); do cat "$work/$label.$i"; done | sort -n -k1,1 | awk -v n="$runs" '{ s[NR] = $1 } END { printf "%s", s[int((n + 1) / 2)] }' >"$work/$label"
  for i in $(seq "$runs"); do cat "$work/$label.$i"; done | sort -n -k2,2 | awk -v n="$runs" '{ m[NR] = $2 } END { printf " %s\n", m[int((n + 1) / 2)] }' >>"$work/$label"
}

report() {  # WORKLOAD OURS-LABEL GIT-LABEL PEER
  read -r os ok <"$work/$2"
  read -r gs gk <"$work/$3"
  awk -v w="$1" -v p="$4" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    printf "%-30s ours %7.3f s %8d KiB   %-14s %7.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "elem,$1,$4,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "elem,$1 peak memory,$4,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}

# Our commands run in the copy area.
ours=$bin/tolvtool

lines_are() {  # FILE COUNT
  [ "$(wc -l <"$1")" -eq "$2" ]
}

row_lshistory() {
  local g=$work/repo_hist
  git init -q "$g"
  awk -v n="$versions" 'BEGIN {
    for (i = 1; i <= n; i++) {
      printf "commit refs/heads/main\nmark :%d\ncommitter bench <b@b> %d +0000\ndata 6\nevent\n", i, 1600000000 + i
      if (i > 1) printf "from :%d\n", i - 1
      t = "history version " i "\n"
      printf "M 644 inline hist.txt\ndata %d\n%s\n", length(t), t
    }
  }' | git -C "$g" fast-import --quiet
  git -C "$g" checkout -q main
  # Element, branch and version 0, then a checkout and a checkin per version.
  check_all() { lines_are "$1" $((2 * versions + 3)); }
  check_last() { lines_are "$1" 20; }
  check_git_all() { lines_are "$1" "$versions"; }
  cd "$ws"
  median ours_hist check_all "$ours" lshistory -fmt '%Nd %u %e %n\n' hist.txt
  median ours_hist20 check_last "$ours" lshistory -last 20 -fmt '%Nd %u %e %n\n' hist.txt
  cd "$work"
  median git_hist check_git_all git -C "$g" log --format='%ad %an %s %H'
  median git_hist20 check_last git -C "$g" log -n 20 --format='%ad %an %s %H'
  median gitf_hist check_git_all git -C "$g" -c core.fsync=all log --format='%ad %an %s %H'
  median gitf_hist20 check_last git -C "$g" -c core.fsync=all log -n 20 --format='%ad %an %s %H'
  report "lshistory $versions versions" ours_hist git_hist "git log"
  report "lshistory $versions versions" ours_hist gitf_hist "git fsync=all"
  report "lshistory -last 20" ours_hist20 git_hist20 "git log -n 20"
  report "lshistory -last 20" ours_hist20 gitf_hist20 "git fsync=all"
}

row_diff() {
  local g=$work/repo_big
  git init -q "$g"
  for v in 1 2; do
    "$bin/elem_bench" text "$g/big.txt" "$big" "$changes" "$v"
    git -C "$g" add big.txt
    git -C "$g" commit -q -m "big $v"
  done
  # Both sides must show every changed line.
  check_ours() { [ "$(grep -c '^> .*changed$' "$1")" -eq "$changes" ]; }
  check_git() { [ "$(grep -c '^+line.*changed$' "$1")" -eq "$changes" ]; }
  cd "$ws"
  median ours_diff check_ours "$ours" diff -diff_format -pred big.txt
  cd "$work"
  median git_diff check_git git -C "$g" diff HEAD~1
  median gitf_diff check_git git -C "$g" -c core.fsync=all diff HEAD~1
  report "diff -pred $((big / 1048576)) MB" ours_diff git_diff "git diff"
  report "diff -pred $((big / 1048576)) MB" ours_diff gitf_diff "git fsync=all"
}

for r in $rows; do "row_$r"; done
