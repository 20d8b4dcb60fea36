#!/usr/bin/env bash
# The change method's making against git, in one run, each answer checked:
#   full labeling of a baseline over VERSIONS (10,000) element versions
#   (both passes: the incremental map, then its promotion), against
#   `git read-tree` plus `git write-tree` of as many paths;
#   realizing a stream of COMPONENTS (100) components of which CHANGED (10)
#   have changes since their baselines, against COMPONENTS `git tag` runs
#   at the matching commits; a second realization of the same stream must
#   make nothing and change no repository file;
#   the configuration of one chosen activity (construct_from_acts) in a
#   stream of ACTIVITIES (5,000) activities over ELEMENTS (50) elements,
#   activity i making versions of elements i-1 and i (mod ELEMENTS), the
#   one chosen half-way, against `git rev-list --ancestry-path` over a
#   history of the same shape (commit i's parents the previous commits of
#   its two files); the closed set must be git's list.
# Our times are the operation's own, taken inside the process (opening the
# repository and checking the answer left out); git's are whole processes.
# Each time is the median of RUNS (5) runs (each its own process; a labeled
# baseline or a realized stream is not made twice, so each run has its
# own); peak resident memory of one more run, and of the labeling at
# VERSIONS_SMALL (1,000) versions for flatness.  Goal: ours/git at most 1.0
# in each row; memory flat in the number of versions.
#
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in method_make_bench tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench method_make: $tool is missing" >&2; exit 1; }
done
versions=${VERSIONS:-10000}
small=${VERSIONS_SMALL:-1000}
comps=${COMPONENTS:-100}
changed=${CHANGED:-10}
acts=${ACTIVITIES:-5000}
elems=${ELEMENTS:-50}
runs=${RUNS:-5}
chosen=$((acts / 2))

here=$(dirname "$0")
. "$here/support/repo_home.sh"
bench_repo_home method_make
mk=$bin/method_make_bench
var=$home/var

fail() {
  echo "bench method_make: $*" >&2
  exit 1
}
# median LABEL CMD... : RUNS runs of CMD with {} replaced by the run's
# number (1..RUNS; output of the last in $work/LABEL.out), then run RUNS+1
# under /usr/bin/time for its peak memory: "median-seconds KiB" in
# $work/LABEL.  Our programs report their own time on their first line
# ("NAME SECONDS ..."): that is the time taken, without the start-up.
median() {
  local label=$1 r t0 t times=()
  shift
  for ((r = 1; r <= runs + 1; r++)); do
    local cmd=()
    for a in "$@"; do cmd+=("${a//\{\}/$r}"); done
    if [ "$r" -gt "$runs" ]; then
      timed "$label.mem" "$work/$label.mem.out" "${cmd[@]}"
      break
    fi
    t0=$(date +%s%N)
    "${cmd[@]}" >"$work/$label.out" 2>"$work/$label.err" || {
      echo "bench method_make: $label failed:" >&2
      cat "$work/$label.err" >&2
      exit 1
    }
    t=$(($(date +%s%N) - t0))
    if [ "${OWN_TIME:-}" = 1 ]; then t=$(awk 'NR == 1 { printf "%.0f", $2 * 1e9 }' "$work/$label.out"); fi
    times+=("$t")
  done
  printf '%s\n' "${times[@]}" | sort -n |
    awk -v kb="$(cut -d' ' -f2 "$work/$label.mem")" '{ t[NR] = $1 } END {
      printf "%.4f %d %.4f %.4f\n", t[int((NR + 1) / 2)] / 1e9, kb, t[1] / 1e9, t[NR] / 1e9 }' >"$work/$label"
}
report() {  # WORKLOAD OURS-LABEL GIT-LABEL PEER
  local os ok olo ohi gs gk glo ghi
  read -r os ok olo ohi <"$work/$2"
  read -r gs gk glo ghi <"$work/$3"
  awk -v w="$1" -v p="$4" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" -v olo="$olo" -v ohi="$ohi" \
    -v glo="$glo" -v ghi="$ghi" 'BEGIN {
    printf "%-44s ours %7.4f s (%.4f-%.4f) %7d KiB   %-24s %7.4f s (%.4f-%.4f) %7d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, olo, ohi, ok, p, gs, glo, ghi, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "method_make,${1//,/},$4,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "method_make,${1//,/} peak memory,$4,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}
now() { date +%s; }

# ---- the worlds ----
t0=$(now)
"$mk" label-world "$var/label" /vobs/mk_label "$versions" $((runs + 1)) >/dev/null
"$mk" label-world "$var/label_small" /vobs/mk_label_small "$small" 1 >/dev/null
"$mk" realize-world "$var/realize" /vobs/mk_realize "$comps" "$changed" $((runs + 1)) >/dev/null
"$mk" acts-world "$var/acts" /vobs/mk_acts "$acts" "$elems" >/dev/null
echo "worlds made in $(($(now) - t0)) s: $versions versions, $comps components, $acts activities"

# ---- full labeling ----
OWN_TIME=1 median ours_label "$mk" label "$var/label" /vobs/mk_label {}
read -r _ _ n <"$work/ours_label.out"
[ "$n" = "$versions" ] || fail "labeling labeled $n of $versions versions"
timed ours_label_small "$work/ours_label_small.out" "$mk" label "$var/label_small" /vobs/mk_label_small 1
read -r _ _ n <"$work/ours_label_small.out"
[ "$n" = "$small" ] || fail "labeling labeled $n of $small versions"

gl=$work/repo_label
git init -q -b main "$gl"
awk -v n="$versions" 'BEGIN {
  printf "commit refs/heads/main\ncommitter b <b@b> 1600000000 +0000\ndata 5\nbase\n"
  for (k = 0; k < n; k++) printf "M 644 inline d%d/f%d\ndata %d\n%d\n", int(k / 100), k, length(k "") + 1, k
  printf "\n"
}' | git -C "$gl" fast-import --quiet
median git_label sh -c 'rm -f "$1/idx"; GIT_INDEX_FILE="$1/idx" git -C "$1" read-tree main &&
  GIT_INDEX_FILE="$1/idx" git -C "$1" write-tree' sh "$gl"
[ "$(cat "$work/git_label.out")" = "$(git -C "$gl" rev-parse 'main^{tree}')" ] || fail "git wrote another tree"
[ "$(GIT_INDEX_FILE=$gl/idx git -C "$gl" ls-files | wc -l)" -eq "$versions" ] || fail "git's index holds another number of paths"
report "full labeling, $versions versions" ours_label git_label "git read-tree+write-tree"
read -r _ small_kb <"$work/ours_label_small"
read -r _ big_kb _ _ <"$work/ours_label"
awk -v s="$small" -v b="$versions" -v sk="$small_kb" -v bk="$big_kb" 'BEGIN {
  printf "labeling peak memory: %d KiB at %d versions, %d KiB at %d (growth %.2fx for %.0fx the versions)\n",
    sk, s, bk, b, bk / sk, b / s }'
[ -z "${BENCH_RESULTS:-}" ] ||
  echo "method_make,labeling peak memory $versions against $small versions,ours,1,$big_kb,$small_kb,KiB,yes" >>"$BENCH_RESULTS"

# ---- realize ----
OWN_TIME=1 median ours_realize "$mk" realize "$var/realize" /vobs/mk_realize {}
read -r _ _ made unchanged writes <"$work/ours_realize.out"
[ "$made" = "$changed" ] && [ "$unchanged" = $((comps - changed)) ] ||
  fail "realize made $made baselines and found $unchanged unchanged of $comps"
"$mk" realize "$var/realize" /vobs/mk_realize 1 >"$work/realize_again.out"
read -r _ _ again_made again_unchanged again_writes <"$work/realize_again.out"
[ "$again_made" = 0 ] && [ "$again_unchanged" = "$comps" ] && [ "$again_writes" = 0 ] ||
  fail "realizing an unchanged stream made $again_made baselines and changed $again_writes files"
echo "realize: $made baselines made, $unchanged components unchanged, $writes repository files changed;" \
  "again over the unchanged stream: nothing made, $again_writes files changed"

gr=$work/repo_realize
git init -q -b main "$gr"
awk -v n="$comps" -v c="$changed" 'BEGIN {
  every = int(n / c)
  for (i = 0; i < n; i++) {
    printf "commit refs/heads/main\nmark :%d\ncommitter b <b@b> %d +0000\ndata 2\nc\n", i + 1, 1600000000 + i
    if (i > 0) printf "from :%d\n", i
    printf "M 644 inline k%d/f\ndata 2\n1\n\n", i
  }
  m = n
  k = 0
  for (i = 0; i < n && k < c; i += every) {
    m++
    printf "commit refs/heads/main\nmark :%d\ncommitter b <b@b> %d +0000\ndata 2\nx\n", m, 1600000000 + m
    printf "from :%d\nM 644 inline k%d/f\ndata 2\n2\n\n", m - 1, i
    k++
  }
}' | git -C "$gr" fast-import --quiet --export-marks="$work/realize.marks"
# Each component's latest commit: the one that last changed its file.
for ((c = 0; c < comps; c++)); do git -C "$gr" log -1 --format=%H main -- "k$c/f"; done >"$work/realize.commits"
cat >"$work/git_tags.sh" <<'SH'
# One `git tag` a component at its latest commit; tags of run R.
i=0
while read -r commit; do
  git -C "$1" tag "R$2_k$i" "$commit" || exit 1
  i=$((i + 1))
done <"$3"
SH
median git_realize sh "$work/git_tags.sh" "$gr" {} "$work/realize.commits"
[ "$(git -C "$gr" tag --list 'R1_*' | wc -l)" -eq "$comps" ] || fail "git made another number of tags"
[ "$(git -C "$gr" rev-parse "R1_k0^{commit}")" = "$(head -1 "$work/realize.commits")" ] || fail "git tagged another commit"
report "realize, $comps components ($changed changed)" ours_realize git_realize "git tag x$comps"

# ---- construct_from_acts ----
OWN_TIME=1 median ours_acts "$mk" acts "$var/acts" /vobs/mk_acts "$chosen"
read -r _ _ n <"$work/ours_acts.out"
[ "$n" = "$chosen" ] || fail "the closed set holds $n activities, not $chosen"

ga=$work/repo_acts
git init -q -b main "$ga"
awk -v n="$acts" -v e="$elems" -v k="$chosen" 'BEGIN {
  printf "commit refs/heads/main\nmark :1\ncommitter b <b@b> 1600000000 +0000\ndata 5\nbase\n\n"
  printf "reset refs/tags/base\nfrom :1\n\n"
  for (i = 1; i <= n; i++) {
    a = (i - 1) % e; b = i % e
    msg = "a" i
    printf "commit refs/heads/main\nmark :%d\ncommitter b <b@b> %d +0000\ndata %d\n%s\n", i + 1, 1600000000 + i, length(msg) + 1, msg
    p = (a in last) ? last[a] : 1
    q = (b in last) ? last[b] : 1
    if (q > p) { t = p; p = q; q = t }
    printf "from :%d\n", p
    if (q != p && q != 1) printf "merge :%d\n", q
    printf "M 644 inline e%d\ndata %d\n%d\n", a, length(i "") + 1, i
    printf "M 644 inline e%d\ndata %d\n%d\n\n", b, length(i "") + 1, i
    last[a] = i + 1; last[b] = i + 1
    if (i == k) printf "reset refs/tags/chosen\nfrom :%d\n\n", i + 1
  }
}' | git -C "$ga" fast-import --quiet
median git_acts git -C "$ga" rev-list --ancestry-path base..chosen
[ "$(wc -l <"$work/git_acts.out")" -eq "$chosen" ] || fail "git lists $(wc -l <"$work/git_acts.out") commits, not $chosen"
git -C "$ga" log --format=%s --ancestry-path base..chosen | sort >"$work/git_acts.names"
tail -n +2 "$work/ours_acts.out" | sort >"$work/ours_acts.names"
cmp -s "$work/git_acts.names" "$work/ours_acts.names" || fail "the closed set is not git's list"
report "construct_from_acts, $acts activities" ours_acts git_acts "git rev-list --ancestry-path"
