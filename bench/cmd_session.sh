#!/usr/bin/env bash
# The session commands against git, in one run: RUNS runs (1,000) of
# `tolvtool help` against RUNS runs of `git help -a`; and MERGES (100) merge
# runs of one merge set-up over a 10,000-version history (an element with
# /main/0..4999 and /main/dev/0..4999 sprouted from /main/1, loaded in a
# snapshot view, checked out on /main), finding the common ancestor of /main/4999 and
# /main/dev/4999, against MERGES runs of `git merge-base main dev` over 5,000
# commits on main and 5,000 on dev from main's second.  Each side's output
# is checked (ours starts with the help usage and lists the checkout
# usage; git's lists "checkout"; both bases are the fork point).  Reports
# the seconds of each loop, the peak resident memory of one run of each
# and the ratios (goal: time ratio at most 1.0 and peak memory at most
# git's).  Runs the programs of the bench build in $TOLVANE_BIN; builds
# nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in tolvtool cmd_session_bench cmd_fmt_bench tvvob tvdb tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench cmd_session: $tool is missing" >&2; exit 1; }
done
runs=${RUNS:-1000}
merges=${MERGES:-100}
. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home cmd_session
export TOLVANE_EDITION=full

"$bin/tolvtool" help >"$work/ours.txt"
head -1 "$work/ours.txt" | grep -q '^Usage: help  \[-graphical\] | \[command-name\]$' ||
  { echo "bench cmd_session: unexpected tolvtool help output" >&2; exit 1; }
grep -q '^Usage: checkout | co ' "$work/ours.txt" ||
  { echo "bench cmd_session: the listing lacks checkout" >&2; exit 1; }
git help -a >"$work/git.txt" 2>&1
grep -q 'checkout' "$work/git.txt" || { echo "bench cmd_session: unexpected git output" >&2; exit 1; }

loop() {
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
ours=$(loop "$bin/tolvtool" help)
theirs=$(loop git help -a)
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
ours_kb=$(peak "$bin/tolvtool" help)
git_kb=$(peak git help -a)
printf 'help x%d: tolvtool %.2fs, git %.2fs, ratio %.2f\n' "$runs" "$ours" "$theirs" \
  "$(echo "$ours / $theirs" | bc -l)"
printf 'peak memory: tolvtool %d KiB, git %d KiB, ratio %.2f\n' "$ours_kb" "$git_kb" \
  "$(echo "$ours_kb / $git_kb" | bc -l)"

# The merge history: directory element d (its versions need no data), made
# in the database in one transaction and catalogued in the root directory.
"$bin/tvvob" create /vobs/bench "$home/var/bench.vbs" >/dev/null
awk 'BEGIN {
  print "open\nstart 2 1\net = obj_resolve 13 directory\nbt = obj_resolve 14 main"
  print "dt = obj_create 14 dev\nd = obj_create 2 - $et\nmb = obj_create 11 - $bt"
  print "sprout_main $d $mb"
  for (j = 0; j < 5000; j++) printf "v = obj_create 3 -\nadd_ver $mb $v %d\n%s", j, (j == 1 ? "fork = branch_ver $mb 1\n" : "")
  print "db = obj_create 11 - $dt\nsprout $fork $db"
  for (j = 0; j < 5000; j++) printf "v = obj_create 3 -\nadd_ver $db $v %d\n", j
  print "root = get_wk 2\nrb = main_branch $root\nrv = branch_ver $rb 0\ncatalog $rv d $d"
  print "end\nclose"
}' | "$bin/tvdb" call "$home/var/bench.vbs/db" >"$work/merge.calls"
grep -qv ' 0\( \|$\)' "$work/merge.calls" && { echo "bench cmd_session: making the history failed" >&2; exit 1; }
"$bin/cmd_fmt_bench" -view /vobs/bench "$work/ws" "$work/bench.vws" >/dev/null
(cd "$work/ws/bench" && "$bin/cmd_session_bench" -checkout d bench)
g="$work/gitmerge"
git init -q --bare "$g"
awk 'BEGIN {
  for (i = 1; i <= 10000; i++) {
    dev = i > 5000
    printf "commit refs/heads/%s\nmark :%d\ncommitter b <b@b> %d +0000\ndata 2\nc\n", dev ? "dev" : "main", i, 1600000000 + i
    if (i == 5001) print "from :2"
    else if (i > 1) printf "from :%d\n", i - 1
    printf "M 644 inline f\ndata %d\n%d\n\n", length(i "") + 1, i
  }
}' | git -C "$g" fast-import --quiet
fork=$(git -C "$g" rev-parse main~4998)
(cd "$work/ws/bench" && "$bin/cmd_session_bench" -merge d /main/dev/4999 1) >"$work/merge.out"
grep -q '^base .*/d@@/main/1$' "$work/merge.out" && grep -q '^contributor d$' "$work/merge.out" ||
  { echo "bench cmd_session: our base is wrong" >&2; cat "$work/merge.out" >&2; exit 1; }
[ "$(git -C "$g" merge-base main dev)" = "$fork" ] ||
  { echo "bench cmd_session: git's base is wrong" >&2; exit 1; }
runs=$merges
cd "$work/ws/bench"
ours=$(loop "$bin/cmd_session_bench" -merge d /main/dev/4999 1)
theirs=$(loop git -C "$g" merge-base main dev)
ours_kb=$(peak "$bin/cmd_session_bench" -merge d /main/dev/4999 1)
git_kb=$(peak git -C "$g" merge-base main dev)
cd "$work"
printf 'merge set-up x%d (10,000 versions): ours %.2fs, git merge-base %.2fs, ratio %.2f\n' \
  "$merges" "$ours" "$theirs" "$(echo "$ours / $theirs" | bc -l)"
printf 'peak memory: ours %d KiB, git %d KiB, ratio %.2f\n' "$ours_kb" "$git_kb" \
  "$(echo "$ours_kb / $git_kb" | bc -l)"
