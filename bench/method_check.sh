#!/usr/bin/env bash
# The change method's metadata check against git's, in one run, each answer
# checked: `tolvtool checkvob -wkf vob:TAG` of a project repository of
# STREAMS (500) streams, ACTIVITIES (5,000) activities of CSET (20) versions
# each and BASELINES (1,000) baselines, against `git fsck --full` of a
# repository of as many branches, commits (of CSET changed files each) and
# annotated tags.
#
# Our world is method_git_bench's check-world: the engine written straight,
# as the change-set reads of bench/method.sh are (the commands would take
# hours), every object as the library records it; each stream owns its
# branch type and an activity's versions lie on its stream's branches.
# The scan of the clean world must find nothing; the half-size world then
# gets a planted fault (a change-set version deleted behind the library's
# back) that the scan must name, and git's half-size repository a blob
# removed from its pack's objects that fsck must name.
#
# Each time is the median of RUNS (5) runs; each row prints seconds and
# peak resident memory of both sides and the ratios (goal: ours/git at most
# 1.0; peak memory at most git's), and the half size is timed too, to show
# whether the time grows linearly with the history.
#
# A script of its own beside method.sh (as method_cmd.sh is): it needs
# tolvtool, a view and two worlds of another shape than method.sh's one
# stream of 5,000 baselines, and runs alone in a couple of minutes.
#
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in method_git_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench method_check: $tool is missing" >&2; exit 1; }
done
streams=${STREAMS:-500}
activities=${ACTIVITIES:-5000}
cset=${CSET:-20}
baselines=${BASELINES:-1000}
runs=${RUNS:-5}

here=$(dirname "$0")
. "$here/support/repo_home.sh"
bench_repo_home method_check
export TOLVANE_EDITION=full
export GIT_CONFIG_NOSYSTEM=1 HOME=$work
var=$home/var

fail() {
  echo "bench method_check: $*" >&2
  exit 1
}
# median LABEL CMD...: RUNS runs of CMD (output in $work/LABEL.out, errors
# in $work/LABEL.err), then one more under /usr/bin/time for its peak
# memory: "median-seconds KiB" in $work/LABEL.
median() {
  local label=$1 r t0 times=()
  shift
  for ((r = 0; r < runs; r++)); do
    t0=$(date +%s%N)
    "$@" >"$work/$label.out" 2>"$work/$label.err" || {
      echo "bench method_check: $label failed:" >&2
      cat "$work/$label.err" >&2
      exit 1
    }
    times+=($(($(date +%s%N) - t0)))
  done
  timed "$label.mem" "$work/$label.mem.out" "$@"
  printf '%s\n' "${times[@]}" | sort -n |
    awk -v kb="$(cut -d' ' -f2 "$work/$label.mem")" '{ t[NR] = $1 } END { printf "%.4f %d\n", t[int((NR + 1) / 2)] / 1e9, kb }' \
      >"$work/$label"
}
report() {  # WORKLOAD OURS-LABEL GIT-LABEL
  local os ok gs gk
  read -r os ok <"$work/$2"
  read -r gs gk <"$work/$3"
  awk -v w="$1" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    printf "%-44s ours %8.3f s %8d KiB   git fsck --full %8.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "method_check,${1//,/},git fsck --full,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "method_check,${1//,/} peak memory,git fsck --full,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}

# git_world DIR STREAMS ACTIVITIES BASELINES: a base commit on main; commit
# i (1..ACTIVITIES) on branch s<i % STREAMS + 1>, chained on that branch's
# previous one, changes f0..f<CSET-1> to contents of its own; annotated
# tag b<j> on the latest commit of branch s<j % STREAMS + 1> once the
# commits are made.
git_world() {
  local dir=$1
  git init -q --bare "$dir"
  awk -v ns="$2" -v n="$3" -v nb="$4" -v c="$cset" 'BEGIN {
    printf "commit refs/heads/main\nmark :1\ncommitter b <b@b> 1600000000 +0000\ndata 5\nbase\n"
    for (k = 0; k < c; k++) printf "M 644 inline f%d\ndata 2\n0\n", k
    print ""
    for (i = 1; i <= n; i++) {
      s = i % ns
      printf "commit refs/heads/s%d\nmark :%d\ncommitter b <b@b> %d +0000\ndata %d\na%d\n", s + 1, i + 1, 1600000000 + i, length(i "") + 2, i
      printf "from :%d\n", (s in last ? last[s] : 1)
      for (k = 0; k < c; k++) { body = i " " k; printf "M 644 inline f%d\ndata %d\n%s\n", k, length(body) + 1, body }
      print ""
      last[s] = i + 1
    }
    for (j = 1; j <= nb; j++) {
      s = j % ns
      printf "tag b%d\nfrom :%d\ntagger b <b@b> %d +0000\ndata 3\nbl\n\n", j, (s in last ? last[s] : 1), 1700000000 + j
    }
  }' | git -C "$dir" fast-import --quiet
  # Branches without a commit of their own stand on the base.
  for ((s = 1; s <= $2; s++)); do
    git -C "$dir" rev-parse -q --verify "refs/heads/s$s" >/dev/null || git -C "$dir" branch "s$s" main
  done
  git -C "$dir" pack-refs --all
  [ "$(git -C "$dir" for-each-ref refs/heads | wc -l)" -eq $(($2 + 1)) ] || fail "git has another number of branches"
  [ "$(git -C "$dir" for-each-ref refs/tags | wc -l)" -eq "$4" ] || fail "git has another number of tags"
  [ "$(git -C "$dir" rev-list --all --count)" -eq $(($3 + 1)) ] || fail "git has another number of commits"
}

# check_size LABEL TAG STREAMS ACTIVITIES BASELINES: both worlds, their
# clean checks timed and checked.
check_size() {
  local label=$1 tag=$2 ns=$3 na=$4 nb=$5 t0
  t0=$(date +%s)
  "$bin/method_git_bench" check-world "$var/$label" "$tag" "$ns" "$na" "$cset" "$nb" >/dev/null
  git_world "$work/repo_$label" "$ns" "$na" "$nb"
  echo "$label: $ns streams, $na activities of $cset versions, $nb baselines made in $(($(date +%s) - t0)) s"

  median "ours_$label" "$bin/tolvtool" checkvob -wkf -view chkv "vob:$tag"
  grep -q "Scanning object: vob:$tag ... " "$work/ours_$label.out" || fail "checkvob scanned nothing: $(cat "$work/ours_$label.out")"
  ! grep -q '\*\*' "$work/ours_$label.err" || fail "checkvob finds faults in the clean world: $(head -5 "$work/ours_$label.err")"
  # Every object is reached: the verbose scan names each of them.
  "$bin/tolvtool" checkvob -wkf -verbose -view chkv "vob:$tag" >"$work/verbose.out" 2>&1 ||
    fail "checkvob -verbose failed: $(tail -5 "$work/verbose.out")"
  [ "$(grep -c '^   Scanning stream: ' "$work/verbose.out")" -eq "$ns" ] || fail "checkvob scans another number of streams"
  [ "$(grep -c '^    Scanning activity: ' "$work/verbose.out")" -eq "$na" ] || fail "checkvob scans another number of activities"
  [ "$(grep -c '^    Scanning baseline: b[0-9]' "$work/verbose.out")" -eq "$nb" ] || fail "checkvob scans another number of baselines"

  median "git_$label" git -C "$work/repo_$label" fsck --full --no-progress
  [ ! -s "$work/git_$label.out" ] || fail "git fsck reports: $(head -5 "$work/git_$label.out")"
  report "checkvob -wkf, $ns streams $na activities $nb baselines" "ours_$label" "git_$label"
}

"$bin/tolvtool" mkview -snapshot -tag chkv "$var/chkv" >/dev/null
check_size full /vobs/chkfull "$streams" "$activities" "$baselines"
check_size half /vobs/chkhalf $((streams / 2)) $((activities / 2)) $((baselines / 2))

read -r full_s _ <"$work/ours_full"
read -r half_s _ <"$work/ours_half"
read -r gfull_s _ <"$work/git_full"
read -r ghalf_s _ <"$work/git_half"
awk -v f="$full_s" -v h="$half_s" -v gf="$gfull_s" -v gh="$ghalf_s" 'BEGIN {
  printf "growth from half to full size: ours x%.2f, git x%.2f (linear: x2.00)\n", (h > 0 ? f / h : 0), (gh > 0 ? gf / gh : 0) }'
if [ -n "${BENCH_RESULTS:-}" ]; then
  echo "method_check,checkvob -wkf time growth from half to full size,linear,1,$(awk -v f="$full_s" -v h="$half_s" 'BEGIN { printf "%.3f", (h > 0 ? f / h : 0) }'),2,x,yes" >>"$BENCH_RESULTS"
fi

# The planted faults, in the half-size worlds once they are timed: ours
# names the activity whose change set lost a version; fsck names the
# missing blob.
mid=a$((activities / 4))
"$bin/method_git_bench" plant /vobs/chkhalf "$mid" >/dev/null
if "$bin/tolvtool" checkvob -wkf -view chkv vob:/vobs/chkhalf >"$work/planted.out" 2>"$work/planted.err"; then :; fi
grep -q "\*\* Has 1 broken Change hyperlinks in activity:$mid\$" "$work/planted.err" ||
  fail "checkvob misses the planted fault: $(cat "$work/planted.err")"
[ "$(grep -c '\*\*' "$work/planted.err")" -eq 1 ] || fail "checkvob finds more than the planted fault: $(cat "$work/planted.err")"
# Git's copy: the half-size repository's objects unpacked, one blob gone.
gh=$work/repo_half gc=$work/repo_copy
blob=$(git -C "$gh" rev-parse "s1:f0")
git init -q --bare "$gc"
for p in "$gh"/objects/pack/*.pack; do git -C "$gc" unpack-objects -q <"$p"; done
cp "$gh/packed-refs" "$gc/"
rm -f "$gc/objects/${blob:0:2}/${blob:2}"
if git -C "$gc" fsck --full --no-progress >"$work/git_planted.out" 2>&1; then
  fail "git fsck misses the removed blob"
fi
grep -q "$blob" "$work/git_planted.out" || fail "git fsck does not name the removed blob"
echo "planted faults found: checkvob names activity $mid, git fsck the removed blob"
