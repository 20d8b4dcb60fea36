#!/usr/bin/env bash
# find over a labelled repository against git, in one run on a warm cache,
# the median of RUNS runs (default 5), each run's output checked:
#   `find . -all -version 'lbtype(REL1)' -print` in a snapshot view of a
#   repository of FILES elements (default 10,000) in DIRS folders (default
#   100), each with one version labelled REL1, against
#   `git ls-tree -r --name-only REL1` of a repository of the same tree with
#   the tag REL1.
# Prints seconds and peak resident memory of both sides and the ratios
# (goal: ours/git at most 1.0, peak memory at most git's).  Runs the
# programs of the bench build in $TOLVANE_BIN under a private tvlockmgr;
# builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in merge_find_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench merge_find: $tool is missing" >&2; exit 1; }
done
runs=${RUNS:-5}
files=${FILES:-10000}
dirs=${DIRS:-100}

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home merge_find
mkdir -p "$home/lib/mgrs"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@b

"$bin/merge_find_bench" tree "$home/var" "$files" "$dirs"
"$bin/merge_find_bench" mkview "$home/var" bench "$work/ws"
ws=$work/ws/bench_find

# git's side: the same names and texts, committed and tagged REL1.
g=$work/git
git init -q "$g"
awk -v top="$g" -v n="$files" -v d="$dirs" 'BEGIN {
  for (k = 1; k <= d; k++) system("mkdir -p " top "/d" k)
  for (i = 0; i < n; i++) {
    f = top "/d" (i % d + 1) "/f" i ".txt"
    printf "file f%d.txt\n", i > f
    close(f)
  }
}'
git -C "$g" add -A
git -C "$g" commit -q -m tree
git -C "$g" tag REL1

median() {  # LABEL CHECK CMD...: "seconds kilobytes" medians in $work/LABEL
  local label=$1 check=$2 i
  shift 2
  for i in $(seq "$runs"); do
    timed "$label.$i" "$work/$label.out" "$@"
    "$check" "$work/$label.out" || { echo "bench merge_find: $label output wrong" >&2; exit 1; }
  done
  for i in $(seq "$runs"); do tail -n 1 "$work/$label.$i"; done | sort -n -k1,1 |
    awk -v n="$runs" '{ s[NR] = $1 } END { printf "%s", s[int((n + 1) / 2)] }' >"$work/$label"
  for i in $(seq "$runs"); do tail -n 1 "$work/$label.$i"; done | sort -n -k2,2 |
    awk -v n="$runs" '{ m[NR] = $2 } END { printf " %s\n", m[int((n + 1) / 2)] }' >>"$work/$label"
}

report() {  # WORKLOAD OURS-LABEL GIT-LABEL PEER
  read -r os ok <"$work/$2"
  read -r gs gk <"$work/$3"
  awk -v w="$1" -v p="$4" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    printf "%-36s ours %7.3f s %8d KiB   %-14s %7.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "merge_find,$1,$4,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "merge_find,$1 peak memory,$4,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}

# Every element once, each the labelled version 1 of its file.
check_ours() {
  [ "$(wc -l <"$1")" -eq "$files" ] && [ "$(grep -c '/f[0-9]*\.txt@@/main/1$' "$1")" -eq "$files" ]
}
check_git() { [ "$(wc -l <"$1")" -eq "$files" ]; }

cd "$ws"
median ours_find check_ours "$bin/tolvtool" find . -all -version 'lbtype(REL1)' -print
cd "$work"
median git_lstree check_git git -C "$g" ls-tree -r --name-only REL1
report "find -all -version lbtype(REL1), $files" ours_find git_lstree "git ls-tree"
