#!/usr/bin/env bash
# ls, annotate and lsvtree through tolvtool against git on the same machine
# in the same run, warm cache, each side the median of RUNS runs (default
# 5), every run's output checked:
#   - ls -recurse of a snapshot view of FILES files (default 20,000) in
#     DIRS folders with HIJACKED of them (default 200) changed without a
#     checkout, against git status (both stat and compare every file) and
#     git ls-files -s;
#   - its peak memory down a chain of DEPTH nested folders (default 64, one
#     file each) against a folder of as many files: flat with depth;
#   - annotate -out - of a LINES-line file (default 5,000) with VERSIONS
#     versions (default 1,000), against git blame;
#   - lsvtree -all of that element, against git log --oneline of the file.
# Goal: ours/git at most 1.0 and peak memory at most git's on every row.
#
# The repository, its histories and the view are made untimed by
# listing_bench through the repository library; git's side from the same
# texts (git fast-import for the history).
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in listing_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench listing: $tool is missing" >&2; exit 1; }
done
runs=${RUNS:-5}
files=${FILES:-20000}
dirs=${DIRS:-100}
hijacked=${HIJACKED:-200}
depth=${DEPTH:-64}
lines=${LINES:-5000}
versions=${VERSIONS:-1000}

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home listing
mkdir -p "$home/lib/mgrs" "$home/etc/magic"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@b

"$bin/listing_bench" tree "$home/var" "$files" "$dirs" "$depth"
"$bin/listing_bench" history "$home/var" "$lines" "$versions"
"$bin/listing_bench" mkview "$home/var" bench "$work/ws"
ws=$work/ws/bench_ls
ours=$bin/tolvtool

# git's copy of the same tree: the files (empty, as our version 0), the
# chain's leaves and ann.txt's last version, committed.
g=$work/git_tree
mkdir -p "$g"
(cd "$ws" && find . -name '*.c' -type f -print0 | xargs -0 cp --parents -t "$g")
git -C "$g" init -q
git -C "$g" add -A
git -C "$g" commit -q -m tree
# The same files hijacked on both sides: every (files/hijacked)th one.
step=$((files / hijacked))
n=0
for ((f = 0; f < files; f += step)); do
  name=$(printf 'd%03d/f%05d.c' $((f % dirs)) "$f")
  echo "changed without a checkout" >>"$ws/$name"
  echo "changed without a checkout" >>"$g/$name"
  n=$((n + 1))
done
[ "$n" -eq "$hijacked" ] || { echo "bench listing: $n files hijacked, not $hijacked" >&2; exit 1; }

gh=$work/git_hist
git init -q "$gh"
"$bin/listing_bench" fastimport "$lines" "$versions" | git -C "$gh" fast-import --quiet
git -C "$gh" checkout -q main

# timed LABEL OUT CMD... (repo_home.sh) as median LABEL CHECK CMD...: RUNS
# runs, each output accepted by CHECK; "seconds kilobytes" medians in
# $work/LABEL.
median() {
  local label=$1 check=$2 i
  shift 2
  for i in $(seq "$runs"); do
    timed "$label.$i" "$work/$label.out" "$@"
    "$check" "$work/$label.out" || {
      echo "bench listing: $label output wrong" >&2
      [ -z "${BENCH_KEEP:-}" ] || cp "$work/$label.out" "$BENCH_KEEP"
      exit 1
    }
  done
  for i in $(seq "$runs"); do cat "$work/$label.$i"; done | sort -n -k1,1 |
    awk -v n="$runs" '{ s[NR] = $1 } END { printf "%s", s[int((n + 1) / 2)] }' >"$work/$label"
  for i in $(seq "$runs"); do cat "$work/$label.$i"; done | sort -n -k2,2 |
    awk -v n="$runs" '{ m[NR] = $2 } END { printf " %s\n", m[int((n + 1) / 2)] }' >>"$work/$label"
}

report() {  # WORKLOAD OURS-LABEL PEER-LABEL PEER
  read -r os ok <"$work/$2"
  read -r gs gk <"$work/$3"
  awk -v w="$1" -v p="$4" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    printf "%-34s ours %7.3f s %8d KiB   %-20s %7.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "listing,$1,$4,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "listing,$1 peak memory,$4,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}

# ---- ls -recurse ----
# Every file and folder of the view with its rule (the files, the folders,
# ann.txt, deep, lost+found and the chain), the hijacked ones marked.
entries=$((files + dirs + 3 + 2 * depth))
check_ls() {
  [ "$(grep -c ' Rule: element \* /main/LATEST$' "$1")" -eq "$entries" ] &&
    [ "$(grep -c ' \[hijacked\] ' "$1")" -eq "$hijacked" ]
}
check_status() { [ "$(grep -c '^ M ' "$1")" -eq "$hijacked" ] && [ "$(wc -l <"$1")" -eq "$hijacked" ]; }
check_ls_files() { [ "$(wc -l <"$1")" -eq "$((files + depth))" ]; }
cd "$ws"
median ours_ls check_ls "$ours" ls -recurse
cd "$g"
# git refreshes its index on status; refresh once untimed so every run
# compares the same way.
git status --porcelain >/dev/null
median git_status check_status git status --porcelain
median git_ls_files check_ls_files git ls-files -s
report "ls -recurse of $files files" ours_ls git_status "git status"
report "ls -recurse of $files files" ours_ls git_ls_files "git ls-files -s"

# Memory with depth: the chain of $depth folders against the first flat
# folder, both listed recursively.
check_chain() { [ "$(grep -c ' Rule: ' "$1")" -eq $((2 * depth)) ]; }
check_flat() { [ "$(grep -c ' Rule: ' "$1")" -eq $(((files + dirs - 1) / dirs)) ]; }
cd "$ws"
median ours_chain check_chain "$ours" ls -recurse deep
median ours_flat check_flat "$ours" ls -recurse d000
report "ls -recurse, depth $depth vs 1" ours_chain ours_flat "depth 1 (ours)"

# ---- annotate ----
# Every line once; a line that starts a run names the version its text
# says set it (version 1 for the lines no later version changed).
check_ann() {
  [ "$(grep -c '| line [0-9]* set by version [0-9]*$' "$1")" -eq "$lines" ] &&
    awk '/@@\/main\/[0-9]+ .*\| line [0-9]+ set by version/ {
           match($0, /@@\/main\/[0-9]+/); v = substr($0, RSTART + 8, RLENGTH - 8) + 0
           want = $NF + 0; if (want == 0) want = 1
           if (v != want) bad++ }
         END { exit bad > 0 }' "$1"
}
check_blame() {
  [ "$(wc -l <"$1")" -eq "$lines" ] && [ "$(grep -c 'set by version' "$1")" -eq "$lines" ]
}
cd "$ws"
median ours_ann check_ann "$ours" annotate -out - ann.txt
cd "$gh"
median git_blame check_blame git blame ann.txt
report "annotate of $lines lines, $versions vers" ours_ann git_blame "git blame"

# ---- lsvtree -all ----
# The branch, version 0 and every version; git one line a commit.
check_vtree() {
  [ "$(grep -c '^ann.txt@@/main/[0-9]*' "$1")" -eq $((versions + 1)) ] &&
    grep -q "^ann.txt@@/main/$versions\$" "$1"
}
check_log() { [ "$(wc -l <"$1")" -eq "$versions" ]; }
cd "$ws"
median ours_vtree check_vtree "$ours" lsvtree -all ann.txt
cd "$gh"
median git_log check_log git log --oneline -- ann.txt
report "lsvtree -all of $versions versions" ours_vtree git_log "git log --oneline"
