#!/usr/bin/env bash
# Description blocks of the command support layer against git, in one run:
# the blocks of OBJECTS objects (label types, branch types, and OBJECTS/100
# blocks of the repository's replica) in one process, against
# `git show -s --pretty=fuller` of OBJECTS commits in one process. Both
# outputs are checked. Reports seconds and peak resident memory of each
# process and the ratios (goal: time ratio at most 1.0 and peak memory at
# most git's). Runs the programs of the bench build in $TOLVANE_BIN under a
# private tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in cmd_describe_bench tvvob tvdb tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench cmd_describe: $tool is missing" >&2; exit 1; }
done
objects=${OBJECTS:-10000}
extra=$((objects / 100))
types=$(((objects - extra) / 2))

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home cmd_describe

"$bin/tvvob" create /vobs/bench "$home/var/bench.vbs" >/dev/null
{
  printf 'open\nstart 2 1\n'
  for ((i = 0; i < types; i++)); do printf 'obj_create 20 L%d\nobj_create 14 B%d\n' "$i" "$i"; done
  printf 'end\nclose\n'
} >"$work/setup.txt"
"$bin/tvdb" call "$home/var/bench.vbs/db" <"$work/setup.txt" >"$work/setup.out"
if grep -qv ' 0\( \|$\)' "$work/setup.out"; then
  echo "bench cmd_describe: repository set-up failed:" >&2
  grep -v ' 0\( \|$\)' "$work/setup.out" | head -5 >&2
  exit 1
fi
awk -v t="$types" -v e="$extra" 'BEGIN {
  for (i = 0; i < t; i++) { print "lbtype:L" i "@/vobs/bench"; print "brtype:B" i "@/vobs/bench" }
  for (i = 0; i < e; i++) print "replica"
}' >"$work/names"

# git: a chain of $objects commits made in one fast-import.
git init -q --bare "$work/git"
awk -v n="$objects" 'BEGIN {
  for (i = 1; i <= n; i++) {
    printf "commit refs/heads/main\nmark :%d\n", i
    printf "author A U Thor <a@example.com> %d +0000\ncommitter C O Mitter <c@example.com> %d +0000\n", 1700000000 + i, 1700000000 + i
    msg = "change " i
    printf "data %d\n%s\n", length(msg), msg
    if (i > 1) printf "from :%d\n", i - 1
    printf "\n"
  }
}' | git -C "$work/git" fast-import --quiet
git -C "$work/git" rev-list main >"$work/commits"
mapfile -t commits <"$work/commits"

# timed NAME OUT command...: runs it, keeps "seconds kilobytes" in $work/NAME.

timed ours_describe "$work/ours.out" "$bin/cmd_describe_bench" "$work/names"
grep -q "^described $((2 * types + extra)) objects$" "$work/ours_describe.err" || { echo "bench cmd_describe: our count unchecked" >&2; cat "$work/ours_describe.err" >&2; exit 1; }
[ "$(grep -c '^  instance mastership: unshared$' "$work/ours.out")" -eq "$types" ] || { echo "bench cmd_describe: label-type blocks wrong" >&2; exit 1; }
[ "$(grep -c '^  connectivity: connected$' "$work/ours.out")" -eq "$extra" ] || { echo "bench cmd_describe: replica blocks wrong" >&2; exit 1; }
timed git_describe "$work/git.out" git -C "$work/git" show -s --pretty=fuller "${commits[@]}"
[ "$(grep -c '^commit ' "$work/git.out")" -eq "$objects" ] || { echo "bench cmd_describe: git output wrong" >&2; exit 1; }

read -r ours_s ours_kb <"$work/ours_describe"
read -r git_s git_kb <"$work/git_describe"
awk -v w="$objects description blocks" -v os="$ours_s" -v gs="$git_s" -v ok="$ours_kb" -v gk="$git_kb" 'BEGIN {
  printf "%-34s ours %7.3f s %8d KiB   git %7.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
    w, os, ok, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
if [ -n "${BENCH_RESULTS:-}" ]; then
  echo "cmd_describe,$objects description blocks,git,1,$ours_s,$git_s,s,yes" >>"$BENCH_RESULTS"
  echo "cmd_describe,$objects description blocks peak memory,git,1,$ours_kb,$git_kb,KiB,yes" >>"$BENCH_RESULTS"
fi
