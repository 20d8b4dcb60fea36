#!/usr/bin/env bash
# The change method's baseline and listing commands through tolvtool against
# git, in one run, each answer checked:
#   mkbl -full of a baseline of a component of BLVERSIONS (10,000) versions,
#   against `git tag` plus `git write-tree` of as many paths;
#   lsbl of a stream of BASELINES (1,000) baselines and lsstream -tree of a
#   project of STREAMS (500) streams, against `git tag --list` and
#   `git branch -a` over as many tags and branches;
#   diffbl -activities of two baselines ACTIVITIES (1,000) activities apart,
#   against `git log --oneline A..B` over as many commits.
# Each time is the median of RUNS (5) runs; each row prints seconds and peak
# resident memory of both sides and the ratios (goal: ours/git at most 1.0;
# peak memory at most git's).
#
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in stream_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench method_cmd: $tool is missing" >&2; exit 1; }
done
blversions=${BLVERSIONS:-10000}
baselines=${BASELINES:-1000}
streams=${STREAMS:-500}
activities=${ACTIVITIES:-1000}
runs=${RUNS:-5}
dirs=${DIRS:-100}

here=$(dirname "$0")
. "$here/support/repo_home.sh"
bench_repo_home method_cmd
. "$here/support/sum_world.sh"

fail() {
  echo "bench method_cmd: $*" >&2
  exit 1
}
# median LABEL CMD...: RUNS runs of CMD (output in $work/LABEL.out), then
# one more under /usr/bin/time for its peak memory: "median-seconds KiB" in
# $work/LABEL.  PREP, when set, runs untimed before each run.
median() {
  local label=$1 r t0 times=()
  shift
  for ((r = 0; r <= runs; r++)); do
    [ -z "${PREP:-}" ] || eval "$PREP"
    if [ "$r" -eq "$runs" ]; then
      timed "$label.mem" "$work/$label.mem.out" "$@"
      break
    fi
    t0=$(date +%s%N)
    "$@" >"$work/$label.out" 2>"$work/$label.err" || {
      echo "bench method_cmd: $label failed:" >&2
      cat "$work/$label.err" >&2
      exit 1
    }
    times+=($(($(date +%s%N) - t0)))
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk -v kb="$(cut -d' ' -f2 "$work/$label.mem")" '{ t[NR] = $1 } END { printf "%.4f %d\n", t[int((NR + 1) / 2)] / 1e9, kb }' \
      >"$work/$label"
}
report() {  # WORKLOAD OURS-LABEL GIT-LABEL PEER
  local os ok gs gk
  read -r os ok <"$work/$2"
  read -r gs gk <"$work/$3"
  awk -v w="$1" -v p="$4" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    printf "%-40s ours %8.3f s %8d KiB   %-26s %8.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "method_cmd,${1//,/},$4,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "method_cmd,${1//,/} peak memory,$4,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}

t0=$(date +%s)
sum_pvob
sum_components "$blversions" "$dirs" big
sum_components 10 1 lc
sum_project bp bint big
sum_project lp lint lc
sum_view bint biv "$var/biv" big
sum_view lint liv "$var/liv" lc
echo "components made in $(($(date +%s) - t0)) s: $blversions and 10 files"

# ---- mkbl -full over BLVERSIONS versions ----
cat >"$work/mkbl.sh" <<'SH'
n=$(($(cat "$1/mkbl.n") + 1))
echo "$n" >"$1/mkbl.n"
exec "$TOLVANE_BIN/tolvtool" mkbl -nc -view biv -all -identical -full "FULL$n"
SH
echo 0 >"$work/mkbl.n"
export TOLVANE_BIN=$bin
(cd "$var/biv" && median ours_mkbl bash "$work/mkbl.sh" "$work")
grep -q 'Created baseline "FULL[0-9]*" in component "big"' "$work/ours_mkbl.out" ||
  fail "mkbl made no baseline: $(cat "$work/ours_mkbl.out")"
grep -q 'fully labeling' "$work/ours_mkbl.out" || fail "mkbl did not label fully: $(cat "$work/ours_mkbl.out")"
# The last full baseline selects every version: a view on it loads them all.
last=$(cat "$work/mkbl.n")
printf 'element * FULL%s\nload /big\n' "$last" >"$work/cs_full"
tt mkview -snapshot -tag fullv "$var/fullv" >/dev/null
(cd "$var/fullv" && tt setcs "$work/cs_full" >/dev/null 2>&1)
[ "$(find "$var/fullv/big" -name 'f*.txt' | wc -l)" -eq "$blversions" ] ||
  fail "baseline FULL$last does not select $blversions versions"

gb=$work/gitbig
git init -q -b main "$gb"
git_tree "$gb" "$blversions" "$dirs"
git -C "$gb" add -A
git -C "$gb" commit -q -m base
# A fresh index holds the paths without their trees: write-tree makes them.
PREP='git -C "$gb" read-tree --empty && git -C "$gb" add -A' \
  median git_mkbl sh -c 'n=$(git -C "$1" tag | wc -l); git -C "$1" tag "FULL$n" && git -C "$1" write-tree' sh "$gb"
[ "$(cat "$work/git_mkbl.out")" = "$(git -C "$gb" rev-parse 'HEAD^{tree}')" ] || fail "git wrote another tree"
[ "$(git -C "$gb" tag | wc -l)" -eq $((runs + 1)) ] || fail "git made another number of tags"
report "mkbl -full, $blversions versions" ours_mkbl git_mkbl "git tag+write-tree"

# ---- ACTIVITIES activities between two baselines ----
t0=$(date +%s)
(cd "$var/liv" && tt mkbl -nc -view liv -all -identical BLA >/dev/null)
f1=lc/$(file_of 1 1)
for ((i = 1; i <= activities; i++)); do
  (cd "$var/liv" && tt mkactivity -nc "act$i" >/dev/null && tt co -nc "$f1" >/dev/null &&
    echo "change $i" >>"$f1" && tt ci -nc "$f1" >/dev/null)
done
(cd "$var/liv" && tt mkbl -nc -view liv BLB >/dev/null)
# The rest of the baselines of the listing.
for ((i = 3; i <= baselines; i++)); do
  (cd "$var/liv" && tt mkbl -nc -view liv -all -identical "BL$i" >/dev/null)
done
for ((i = 1; i <= streams; i++)); do tt mkstream -nc -in lint@/pvob "ls$i@/pvob" >/dev/null; done
echo "$activities activities, $baselines baselines and $streams streams made in $(($(date +%s) - t0)) s"

gl=$work/gitlist
git init -q -b main "$gl"
git_tree "$gl" 10 1
git -C "$gl" add -A
git -C "$gl" commit -q -m base
git -C "$gl" tag BLA
# One commit an activity, its message "act<i>".
awk -v n="$activities" -v f="$(file_of 1 1)" 'BEGIN {
  for (i = 1; i <= n; i++) {
    msg = "act" i
    printf "commit refs/heads/main\ncommitter b <b@b> %d +0000\ndata %d\n%s\n", 1600000000 + i, length(msg) + 1, msg
    if (i == 1) printf "from refs/heads/main^0\n"
    printf "M 644 inline %s\ndata %d\nchange %d\n\n", f, length(i "") + 8, i
  }
}' | git -C "$gl" fast-import --quiet
git -C "$gl" tag BLB main
for ((i = 3; i <= baselines; i++)); do echo "reset refs/tags/BL$i"; echo "from refs/heads/main"; echo; done |
  git -C "$gl" fast-import --quiet
for ((i = 1; i <= streams; i++)); do echo "reset refs/heads/ls$i"; echo "from refs/heads/main"; echo; done |
  git -C "$gl" fast-import --quiet
git -C "$gl" pack-refs --all

median ours_lsbl "$bin/tolvtool" lsbl -short -stream lint@/pvob
[ "$(grep -c '^BL' "$work/ours_lsbl.out")" -eq "$baselines" ] ||
  fail "lsbl lists $(grep -c '^BL' "$work/ours_lsbl.out") of $baselines baselines"
median git_lsbl git -C "$gl" tag --list
[ "$(grep -c '^BL' "$work/git_lsbl.out")" -eq "$baselines" ] || fail "git lists another number of tags"
report "lsbl, $baselines baselines" ours_lsbl git_lsbl "git tag --list"

median ours_lsstream "$bin/tolvtool" lsstream -tree lint@/pvob
[ "$(grep -cE '^ +ls[0-9]+' "$work/ours_lsstream.out")" -eq "$streams" ] ||
  fail "lsstream -tree shows $(grep -cE '^ +ls[0-9]+' "$work/ours_lsstream.out") of $streams streams"
grep -q '^\*lint' "$work/ours_lsstream.out" || fail "lsstream -tree does not mark the integration stream"
median git_branch git -C "$gl" branch -a
[ "$(grep -c 'ls[0-9]' "$work/git_branch.out")" -eq "$streams" ] || fail "git lists another number of branches"
report "lsstream -tree, $streams streams" ours_lsstream git_branch "git branch -a"

median ours_diffbl "$bin/tolvtool" diffbl -activities BLA@/pvob BLB@/pvob
[ "$(grep -c '^>> activity:act[0-9]' "$work/ours_diffbl.out")" -eq "$activities" ] ||
  fail "diffbl shows $(grep -c '^>> activity:act' "$work/ours_diffbl.out") of $activities activities"
median git_log git -C "$gl" log --oneline BLA..BLB
[ "$(wc -l <"$work/git_log.out")" -eq "$activities" ] || fail "git log shows another number of commits"
report "diffbl -activities, $activities apart" ours_diffbl git_log "git log --oneline A..B"
