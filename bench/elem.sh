#!/usr/bin/env bash
# tolvtool's element and version commands against git, in one run on a warm
# cache, each row the median of RUNS runs (default 5) and checked:
#   lshistory of a file of VERSIONS versions (default 1,000), all events and
#   -last 20, against `git log` and `git log -n 20` over as many commits;
#   diff -pred of a file of BIG bytes (default 10 MB) whose last version
#   changed CHANGES lines, against `git diff HEAD~1`;
#   mkelem -mkpath -ci of a tree of FILES files (default 10,000) in DIRS
#   folders (default 100), against `git add -A` and `git commit`;
#   checkout, edit and checkin of every file of that tree, against an edit
#   and `git commit -a` (TREE_RUNS runs, default 1); the syncs per checkin
#   are reported.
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
files=${FILES:-10000}
# The tree rows make FILES elements a run: one run by default (TREE_RUNS).
tree_runs=${TREE_RUNS:-1}
dirs=${DIRS:-100}
rows=${ROWS:-"lshistory diff mkelem cico"}

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home elem
mkdir -p "$home/lib/mgrs"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
mkdir -p "$home/etc/magic"
cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@b
# No automatic gc: a commit of the tree starts one in the background, which
# ran on through the next rows and still wrote when the work area was removed.
export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=gc.auto GIT_CONFIG_VALUE_0=0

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

# make_tree DIR: FILES small text files in DIRS folders d1 .. dDIRS.
make_tree() {
  awk -v top="$1" -v n="$files" -v d="$dirs" 'BEGIN {
    for (k = 1; k <= d; k++) system("mkdir -p " top "/d" k)
    for (i = 1; i <= n; i++) {
      f = top "/d" (i % d + 1) "/f" i ".txt"
      printf "file %d\nline two\nline three\n", i > f
      close(f)
    }
  }'
}

# The same tree's file names, relative to it, one per line.
tree_names() {
  (cd "$1" && find . -name '*.txt' | sed 's|^\./||' | sort)
}

# syncs PID-LESS-COMMAND...: runs the command under strace counting fsync,
# fdatasync and syncfs calls of every process; prints the count and the
# seconds spent in them (or "- -" without strace).  A whole file system's
# sync counts once however much it writes: the seconds tell the cost.
syncs() {
  if ! command -v strace >/dev/null; then
    echo - -
    return
  fi
  strace -f -c -e trace=fsync,fdatasync,syncfs,sync_file_range -o "$work/strace.out" "$@" >/dev/null 2>&1 || true
  awk '$NF == "fsync" || $NF == "fdatasync" || $NF == "syncfs" { n += $4 }
       $NF == "fsync" || $NF == "fdatasync" || $NF == "syncfs" || $NF == "sync_file_range" { s += $2 }
       END { printf "%d %.3f\n", n + 0, s + 0 }' "$work/strace.out"
}

# median_n LABEL CHECK CMD...: as median, but run i gets i as its last
# argument, so each run can work on a tree of its own.
median_n() {
  local label=$1 check=$2 i
  shift 2
  for i in $(seq "$runs"); do
    timed_rc "$label.$i" "$work/$label.out" "$@" "$i"
    "$check" "$work/$label.out" "$i" || { echo "bench elem: $label output wrong" >&2; exit 1; }
  done
  for i in $(seq "$runs"); do cat "$work/$label.$i"; done | sort -n -k1,1 | awk -v n="$runs" '{ s[NR] = $1 } END { printf "%s", s[int((n + 1) / 2)] }' >"$work/$label"
  for i in $(seq "$runs"); do cat "$work/$label.$i"; done | sort -n -k2,2 | awk -v n="$runs" '{ m[NR] = $2 } END { printf " %s\n", m[int((n + 1) / 2)] }' >>"$work/$label"
}

# The timed scripts of the tree rows; each takes the run number last (the
# git ones take the variant, plain or durable, first).
write_tree_scripts() {
  cat >"$work/mk_ours.sh" <<'SH'
set -e
cd "$WS"
xargs -a "$WORK/names.$1" "$OURS" mkelem -mkpath -ci -nc
SH
  cat >"$work/mk_git.sh" <<'SH'
set -e
g=$WORK/g$1.$2
git init -q "$g"
cp -r "$WORK/src/t$2/." "$g/"
git -C "$g" $GITOPT add -A
git -C "$g" $GITOPT commit -q -m tree
git -C "$g" ls-files
SH
  cat >"$work/cico_ours.sh" <<'SH'
set -e
cd "$WS"
xargs -a "$WORK/names.$1" "$OURS" co -nc >/dev/null
xargs -a "$WORK/names.$1" sed -i 's/^line two$/line 2/'
xargs -a "$WORK/names.$1" "$OURS" ci -nc
SH
  cat >"$work/cico_git.sh" <<'SH'
set -e
g=$WORK/g$1.$2
(cd "$g" && sed 's|^m[0-9]*/||' "$WORK/names.$2" | xargs sed -i 's/^line two$/line 2/')
git -C "$g" $GITOPT commit -q -a -m edit
git -C "$g" diff --name-only HEAD~1
SH
}

row_mkelem() {
  local i runs=$tree_runs
  # Each run makes a tree of its own beside the last, in the view and in a
  # fresh git repository; every file must come back as an element and as a
  # tracked file.
  write_tree_scripts
  for i in $(seq "$runs"); do
    make_tree "$work/src/t$i"
    cp -r "$work/src/t$i" "$ws/m$i"
    (cd "$ws" && find "m$i" -name '*.txt' | sort >"$work/names.$i")
  done
  check_made() { [ "$(grep -c '^Created element' "$1")" -eq "$files" ]; }
  check_git_made() { lines_are "$1" "$files"; }
  export WS=$ws WORK=$work OURS=$ours
  GITOPT= median_n ours_mk check_made bash "$work/mk_ours.sh"
  GITOPT= median_n git_mk check_git_made bash "$work/mk_git.sh" plain
  GITOPT="-c core.fsync=all" median_n gitf_mk check_git_made bash "$work/mk_git.sh" durable
  report "mkelem -mkpath -ci $files files" ours_mk git_mk "git add+commit"
  report "mkelem -mkpath -ci $files files" ours_mk gitf_mk "git fsync=all"
  # Syncs per element: one more, untimed, mkelem -mkpath -ci of SYNC_FILES
  # files (default 100) in one new folder, as one command.
  local sf=${SYNC_FILES:-100} n k
  mkdir -p "$ws/sync/d"
  for k in $(seq "$sf"); do printf 'file %d\nline two\n' "$k" >"$ws/sync/d/f$k.txt"; done
  (cd "$ws" && find sync -name '*.txt' | sort >"$work/names.sync")
  read -r n secs < <(cd "$ws" && syncs xargs -a "$work/names.sync" "$ours" mkelem -mkpath -ci -nc)
  [ "$n" = "-" ] || [ "$(cd "$ws" && "$ours" ls -short -vob_only sync/d | wc -l)" -eq "$sf" ] ||
    { echo "bench elem: the sync count's mkelem made too few elements" >&2; exit 1; }
  awk -v n="$n" -v s="$secs" -v f="$sf" 'BEGIN { if (n != "-") printf "syncs per element (mkelem -ci): %.2f (%d for %d files, %.3f s syncing)\n", n / f, n, f, s; else print "syncs per element: strace missing" }'
}

row_cico() {
  local i runs=$tree_runs
  # Needs the trees row_mkelem made (in the view and in git).
  [ -f "$work/names.1" ] || { echo "bench elem: row cico needs row mkelem first" >&2; exit 1; }
  check_ci() { [ "$(grep -c '^Checked in' "$1")" -eq "$files" ]; }
  check_git_ci() { lines_are "$1" "$files"; }
  export WS=$ws WORK=$work OURS=$ours
  GITOPT= median_n ours_ci check_ci bash "$work/cico_ours.sh"
  GITOPT= median_n git_ci check_git_ci bash "$work/cico_git.sh" plain
  GITOPT="-c core.fsync=all" median_n gitf_ci check_git_ci bash "$work/cico_git.sh" durable
  report "co, edit, ci of $files files" ours_ci git_ci "git commit -a"
  report "co, edit, ci of $files files" ours_ci gitf_ci "git fsync=all"
  # Syncs per checkin: one more checkout, edit and checkin of run 1's tree
  # (an unchanged file would be refused, not checked in).
  local one=$work/names.1 n
  (cd "$ws" && xargs -a "$one" "$ours" co -nc >/dev/null)
  (cd "$ws" && xargs -a "$one" sed -i 's/^line 2$/line two/')
  read -r n secs < <(cd "$ws" && syncs xargs -a "$one" "$ours" ci -nc)
  awk -v n="$n" -v s="$secs" -v f="$files" 'BEGIN { if (n != "-") printf "syncs per checkin: %.2f (%d for %d checkins, %.3f s syncing)\n", n / f, n, f, s; else print "syncs per checkin: strace missing" }'
}

for r in $rows; do "row_$r"; done
