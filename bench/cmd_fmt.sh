#!/usr/bin/env bash
# The -fmt renderer against git, in one run: N events of one element
# rendered with "%Nd %u %e %n\n" through cmd_utl_print_event, against
# `git log --format="%ad %an %s %H"` over N commits made with
# `git fast-import`, at 10^4 and 10^5 (SIZES); the whole version tree of an
# element of 10,000 versions on 1,000 branches (ten each, the branches
# sprouted from the main branch's versions) against
# `git log --graph --oneline --all` of the same shape; and a change set of
# 50,000 entries (CSET) named in a snapshot view through "%[change_set]p",
# against `git show --name-only` of a commit adding 50,000 files. Every
# output is counted on both sides. Reports seconds (the median of RUNS, 5,
# runs) and peak resident memory of each process and
# the ratios (goal: time ratio at most 1.0, peak memory at most git's, time
# linear from the first size to the last). Runs the programs of the bench
# build in $TOLVANE_BIN under a private tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in cmd_fmt_bench tvvob tvlockmgr tvdb; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench cmd_fmt: $tool is missing" >&2; exit 1; }
done
sizes=${SIZES:-"10000 100000"}
cset=${CSET:-50000}
runs=${RUNS:-5}

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home cmd_fmt
"$bin/tvvob" create /vobs/bench "$home/var/bench.vbs" >/dev/null


# Each figure is the median of RUNS runs (the machine may be shared), timed
# to the millisecond; memory is the median run's.
median() {  # LABEL OUT CMD...
  local label=$1 out=$2 r t0
  shift 2
  for ((r = 0; r < runs; r++)); do
    t0=$(date +%s%N)
    timed "$label.$r" "$out" "$@"
    read -r _ kb <"$work/$label.$r"
    echo "$(($(date +%s%N) - t0)) $kb"
  done | sort -n | awk -v m=$(((runs + 1) / 2)) 'NR == m { printf "%.3f %d\n", $1 / 1e9, $2 }' >"$work/$label"
}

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
  median "ours_$n" "$work/ours_$n.out" "$bin/cmd_fmt_bench" /vobs/bench "$n" '%Nd %u %e %n\n'
  [ "$(wc -l <"$work/ours_$n.out")" -eq "$n" ] || { echo "bench cmd_fmt: our lines wrong" >&2; exit 1; }
  median "git_$n" "$work/git_$n.out" git -C "$g" log --format="%ad %an %s %H" main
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

# A version tree: element f (not catalogued) with /main/0..9, and branches
# b1..b999 of ten versions each, b<k> sprouted from /main/<k mod 10>, made
# directly in the database in one transaction.
awk 'BEGIN {
  print "open\nstart 2 1\net = obj_resolve 13 text_file\nbt = obj_resolve 14 main"
  print "f = obj_create 5 f $et\nmb = obj_create 11 - $bt\nsprout_main $f $mb"
  for (j = 0; j < 10; j++) printf "m%d = obj_create 8 -\nadd_ver $mb $m%d %d\n", j, j, j
  for (b = 1; b < 1000; b++) {
    printf "t = obj_create 14 b%d\nbr = obj_create 11 - $t\nsprout $m%d $br\n", b, b % 10
    for (j = 0; j < 10; j++) printf "v = obj_create 8 -\nadd_ver $br $v %d\n", j
  }
  print "end\nclose"
}' | "$bin/tvdb" call "$home/var/bench.vbs/db" >"$work/tree.calls"
grep -qv ' 0\( \|$\)' "$work/tree.calls" && { echo "bench cmd_fmt: making the tree failed" >&2; exit 1; }
elem=$(sed -n 5p "$work/tree.calls" | sed 's/.*obj=//')
g="$work/gittree"
git init -q --bare "$g"
awk 'BEGIN {
  t = 1600000000; m = 0
  for (j = 1; j <= 10; j++) {
    printf "commit refs/heads/main\nmark :%d\ncommitter b <b@b> %d +0000\ndata 2\nm\n", ++m, ++t
    if (j > 1) printf "from :%d\n", m - 1
    printf "M 644 inline f\ndata %d\nm%d\n\n", length(j "") + 2, j
  }
  for (b = 1; b < 1000; b++)
    for (j = 1; j <= 10; j++) {
      printf "commit refs/heads/b%d\nmark :%d\ncommitter b <b@b> %d +0000\ndata 2\nb\n", b, ++m, ++t
      printf "from :%d\n", (j > 1 ? m - 1 : b % 10 + 1)
      printf "M 644 inline f\ndata %d\n%d.%d\n\n", length(b "." j) + 1, b, j
    }
}' | git -C "$g" fast-import --quiet
# b1 holds its ten commits and main's first two.
[ "$(git -C "$g" rev-list --count b1)" -eq 12 ] || { echo "bench cmd_fmt: git's tree has the wrong shape" >&2; exit 1; }
median ours_tree "$work/ours_tree.out" "$bin/cmd_fmt_bench" -vtree /vobs/bench "$elem"
[ "$(grep -c '@@/main\(/b[0-9]*\)*/[0-9]*$' "$work/ours_tree.out")" -eq 10000 ] &&
  [ "$(wc -l <"$work/ours_tree.out")" -eq 11000 ] ||
  { echo "bench cmd_fmt: our tree is wrong" >&2; exit 1; }
median git_tree "$work/git_tree.out" git -C "$g" log --graph --oneline --all
[ "$(grep -cE '[0-9a-f]{7,} ' "$work/git_tree.out")" -eq 10000 ] ||
  { echo "bench cmd_fmt: git's tree is wrong" >&2; exit 1; }
report "10000-version, 1000-branch tree" tree

# A change set of $cset entries, each naming the root directory's first
# version, rendered in a snapshot view that loads the repository.
printf 'open\nstart 2 1\nroot = get_wk 2\nrb = main_branch $root\nrv = branch_ver $rb 0\n%s\n%s\nend\nclose\n' \
  "a = obj_create 38 Bench" "wkf_activity_fill_cset \$a $cset 0 \$rv" |
  "$bin/tvdb" call "$home/var/bench.vbs/db" >"$work/cset.calls"
grep -qv ' 0\( \|$\)' "$work/cset.calls" && { echo "bench cmd_fmt: making the change set failed" >&2; exit 1; }
act=$(sed -n 6p "$work/cset.calls" | sed 's/.*obj=//')
mkdir -p "$work/view"
"$bin/cmd_fmt_bench" -view /vobs/bench "$work/view/ws" "$work/view/bench.vws" >/dev/null
(cd "$work/view/ws/bench" &&
  median ours_cset "$work/ours_cset.out" "$bin/cmd_fmt_bench" -cset /vobs/bench "$act" '%[change_set]p')
[ "$(tr ' ' '\n' <"$work/ours_cset.out" | grep -c "/bench$")" -eq "$cset" ] ||
  { echo "bench cmd_fmt: our change set is wrong" >&2; exit 1; }
g="$work/gitcset"
git init -q --bare "$g"
awk -v n="$cset" 'BEGIN {
  printf "commit refs/heads/main\ncommitter b <b@b> 1600000000 +0000\ndata 2\nc\n"
  for (i = 0; i < n; i++) printf "M 644 inline d%d/f%d\ndata 2\nx\n", i % 500, i
  print ""
}' | git -C "$g" fast-import --quiet
median git_cset "$work/git_cset.out" git -C "$g" show --name-only --format= main
[ "$(grep -c . "$work/git_cset.out")" -eq "$cset" ] ||
  { echo "bench cmd_fmt: git's change set is wrong" >&2; exit 1; }
report "$cset-entry change set" cset
