#!/usr/bin/env bash
# Rebase and deliver through tolvtool against git on one history each, in
# one run, every result checked against git's tree:
#   rebase: a development stream changed M files (M in MS, default
#   "10 100 500") in 10 activities; the integration stream's new baseline
#   touches K = M/10 of them; `rebase -recommended -complete -force` against
#   `git rebase main` and `git merge main` of the same history (goal: ours
#   at most git merge's; the git rebase row replays commits and is
#   reported); the same rebase killed at "merging" and resumed is reported;
#   deliver: M changed files in 10 activities while the integration stream
#   changed 50 others; `deliver -complete -force` against
#   `git merge --no-ff dev`, median of RUNS (5) runs, each of its own
#   development stream; seconds per changed file and the fixed cost at the
#   smallest M are reported.
# Each row prints seconds and peak resident memory of both sides and the
# ratios (goal: ours/git at most 1.0; peak memory at most git's).
# PHASES ("rebase deliver") picks the phases; FILES (1,000) is the least
# size of a component.
#
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in stream_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench integration: $tool is missing" >&2; exit 1; }
done
ms=${MS:-10 100 500}
files=${FILES:-1000}
dirs=${DIRS:-10}
runs=${RUNS:-5}
phases=${PHASES:-rebase deliver}

here=$(dirname "$0")
. "$here/support/repo_home.sh"
bench_repo_home integration
. "$here/support/sum_world.sh"
failed=0

row() {  # WORKLOAD OURS-S OURS-KB PEER PEER-S PEER-KB [no: not a results row]
  awk -v w="$1" -v os="$2" -v ok="$3" -v p="$4" -v gs="$5" -v gk="$6" 'BEGIN {
    printf "%-40s ours %8.3f s %8d KiB   %-16s %8.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ] && [ "${7:-}" != no ]; then
    echo "integration,${1//,/},$4,1,$2,$5,s,yes" >>"$BENCH_RESULTS"
    echo "integration,${1//,/} peak memory,$4,1,$3,$6,KiB,yes" >>"$BENCH_RESULTS"
  fi
}
fail() {
  echo "bench integration: $*" >&2
  exit 1
}
# same_tree DIR EXPECTED: DIR holds the files of EXPECTED, besides the
# tools' own files.
same_tree() {
  diff -rq -x .git -x 'update.*' -x view.stg -x lost+found -x .tolvane_view -x '*.contrib' \
    -x 'findmerge.log*' "$2" "$1" >"$work/diff.out" 2>&1 || {
    echo "bench integration: $1 differs from $2:" >&2
    head -n 5 "$work/diff.out" >&2
    return 1
  }
}
# dev_changes VIEWDIR COMP FIRST COUNT: COUNT files from FIRST changed on
# line 1 in 10 activities of the view's stream.
dev_changes() {
  local dir=$1 c=$2 first=$3 count=$4 a i per=$((($4 + 9) / 10))
  for ((a = 0; a < 10; a++)); do
    local list=()
    for ((i = first + a * per; i < first + (a + 1) * per && i < first + count; i++)); do
      list+=("$c/$(file_of "$i" "$dirs")")
    done
    [ ${#list[@]} -gt 0 ] || continue
    (cd "$dir" && tt mkactivity -nc "$(basename "$dir")_a$a" >/dev/null &&
      tt co -nc "${list[@]}" >/dev/null)
    for f in "${list[@]}"; do edit_line "$dir/$f" 1 "dev change"; done
    (cd "$dir" && tt ci -nc "${list[@]}" >/dev/null)
  done
}
# git_dev_commits REPO FIRST COUNT: the same changes as 10 commits.
git_dev_commits() {
  local g=$1 first=$2 count=$3 a i per=$((($3 + 9) / 10))
  for ((a = 0; a < 10; a++)); do
    local n=0
    for ((i = first + a * per; i < first + (a + 1) * per && i < first + count; i++, n++)); do
      edit_line "$g/$(file_of "$i" "$dirs")" 1 "dev change"
    done
    [ "$n" -gt 0 ] && git -C "$g" commit -q -a -m "dev $a"
  done
  return 0
}
# int_changes FILEDIR FIRST COUNT: line 8 of COUNT files from FIRST.
int_changes() {
  local i
  for ((i = $2; i < $2 + $3; i++)); do edit_line "$1/$(file_of "$i" "$dirs")" 8 "integration change"; done
}
int_list() {
  local i
  for ((i = $2; i < $2 + $3; i++)); do echo "$1/$(file_of "$i" "$dirs")"; done
}
median_of() {  # LABEL: "seconds kb", the median time and largest memory of $work/LABEL.<run>
  for ((r = 1; r <= runs; r++)); do cat "$work/$1.$r"; done | sort -n | awk '{ t[NR] = $1; if ($2 > kb) kb = $2 } END { printf "%s %d\n", t[int((NR + 1) / 2)], kb }'
}

# ---- rebase ----
if [[ " $phases " == *" rebase "* ]]; then
  comps=()
  for m in $ms; do comps+=("r$m"); done
  sum_pvob
  biggest=$files
  for m in $ms; do [ $((m + 10)) -le "$biggest" ] || biggest=$((m + 10)); done
  sum_components "$biggest" "$dirs" "${comps[@]}"
  for m in $ms; do
    c=r$m
    k=$((m / 10 > 0 ? m / 10 : 1))
    sum_project "rp$m" "ri$m" "$c"
    sum_view "ri$m" "riv$m" "$var/riv$m" "$c"
    for run in plain kill; do
      tt mkstream -nc -in "ri$m@/pvob" "rd${m}_$run@/pvob" >/dev/null
      sum_view "rd${m}_$run" "rdv${m}_$run" "$var/rdv${m}_$run" "$c"
      dev_changes "$var/rdv${m}_$run" "$c" 1 "$m"
    done
    (cd "$var/riv$m" && tt mkactivity -nc "rint$m" >/dev/null)
    mapfile -t list < <(int_list "$c" 1 "$k")
    (cd "$var/riv$m" && tt co -nc "${list[@]}" >/dev/null)
    int_changes "$var/riv$m/$c" 1 "$k"
    (cd "$var/riv$m" && tt ci -nc "${list[@]}" >/dev/null && tt mkbl -nc -view "riv$m" "RBL$m" >/dev/null)
    tt chstream -nc -recommended -default "ri$m@/pvob" >/dev/null

    # git: the base, dev's 10 commits, main's commit of the K files.
    g=$work/rgit$m
    git init -q -b main "$g"
    git_tree "$g" "$biggest" "$dirs"
    git -C "$g" add -A
    git -C "$g" commit -q -m base
    git -C "$g" branch dev
    int_changes "$g" 1 "$k"
    git -C "$g" commit -q -a -m int
    git -C "$g" checkout -q dev
    git_dev_commits "$g" 1 "$m"
    git -C "$g" checkout -q -b dr dev
    timed "git_rebase_$m" "$work/git_rebase.out" git -C "$g" rebase -q main
    cp -a "$g" "$work/want_rebase$m"
    rm -rf "$work/want_rebase$m/.git"
    git -C "$g" checkout -q -b dm dev
    timed "git_merge_$m" "$work/git_merge.out" git -C "$g" merge -q --no-edit main
    same_tree "$g" "$work/want_rebase$m" || fail "git merge and git rebase disagree at M=$m"
    [ "$(head -1 "$g/$(file_of 1 "$dirs")")" = "dev change" ] &&
      [ "$(tail -1 "$g/$(file_of 1 "$dirs")")" = "integration change" ] || fail "git's merge lost a side"

    read -r gr_s gr_kb <"$work/git_rebase_$m"
    read -r gm_s gm_kb <"$work/git_merge_$m"
    if (cd "$var/rdv${m}_plain" &&
      timed "ours_rebase_$m" "$work/ours_rebase_$m.out" "$bin/tolvtool" rebase -recommended -complete -force) &&
      same_tree "$var/rdv${m}_plain/$c" "$work/want_rebase$m"; then
      read -r o_s o_kb <"$work/ours_rebase_$m"
      row "rebase, M=$m K=$k" "$o_s" "$o_kb" "git merge main" "$gm_s" "$gm_kb"
      row "rebase, M=$m K=$k" "$o_s" "$o_kb" "git rebase main" "$gr_s" "$gr_kb"
    else
      echo "rebase, M=$m K=$k: FAILED (ours), git merge $gm_s s, git rebase $gr_s s" >&2
      failed=1
      continue
    fi

    # The same rebase killed once it reports "merging", then resumed.
    out=$work/kill_$m.out
    (cd "$var/rdv${m}_kill" && exec "$bin/tolvtool" rebase -recommended -complete -force >"$out" 2>&1) &
    pid=$!
    while kill -0 "$pid" 2>/dev/null && ! grep -q "^Merging files" "$out"; do sleep 0.005; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    st=$(cd "$var/rdv${m}_kill" && tt rebase -status 2>&1 || true)
    if [[ "$st" == *"in progress"* ]]; then
      if (cd "$var/rdv${m}_kill" &&
        timed "ours_resume_$m" "$work/ours_resume_$m.out" "$bin/tolvtool" rebase -resume -complete -force) &&
        same_tree "$var/rdv${m}_kill/$c" "$work/want_rebase$m"; then
        read -r o_s o_kb <"$work/ours_resume_$m"
        row "rebase resumed after a kill, M=$m" "$o_s" "$o_kb" "git merge main" "$gm_s" "$gm_kb" no
      else
        echo "rebase resumed after a kill, M=$m: FAILED" >&2
        failed=1
      fi
    else
      echo "rebase killed at merging, M=$m: the rebase ended before the kill (reported, no row)"
    fi
  done
fi

# ---- deliver ----
if [[ " $phases " == *" deliver "* ]]; then
  [ -e "$var/pvob" ] || sum_pvob
  comps=()
  for m in $ms; do comps+=("d$m"); done
  biggest=$files
  for m in $ms; do [ $((runs * m + 60)) -le "$biggest" ] || biggest=$((runs * m + 60)); done
  sum_components "$biggest" "$dirs" "${comps[@]}"
  for m in $ms; do
    c=d$m
    others=$((runs * m + 1))
    sum_project "dp$m" "di$m" "$c"
    sum_view "di$m" "div$m" "$var/div$m" "$c"
    (cd "$var/div$m" && tt mkactivity -nc "dint$m" >/dev/null)
    mapfile -t list < <(int_list "$c" "$others" 50)
    (cd "$var/div$m" && tt co -nc "${list[@]}" >/dev/null)
    int_changes "$var/div$m/$c" "$others" 50
    (cd "$var/div$m" && tt ci -nc "${list[@]}" >/dev/null)
    g=$work/dgit$m
    git init -q -b main "$g"
    git_tree "$g" "$biggest" "$dirs"
    git -C "$g" add -A
    git -C "$g" commit -q -m base
    for ((r = 1; r <= runs; r++)); do git -C "$g" branch "dd$r"; done
    int_changes "$g" "$others" 50
    git -C "$g" commit -q -a -m int
    for ((r = 1; r <= runs; r++)); do
      tt mkstream -nc -in "di$m@/pvob" "dd${m}_$r@/pvob" >/dev/null
      sum_view "dd${m}_$r" "ddv${m}_$r" "$var/ddv${m}_$r" "$c"
      dev_changes "$var/ddv${m}_$r" "$c" $(((r - 1) * m + 1)) "$m"
      git -C "$g" checkout -q "dd$r"
      git_dev_commits "$g" $(((r - 1) * m + 1)) "$m"
    done
    git -C "$g" checkout -q main
    for ((r = 1; r <= runs; r++)); do
      timed "git_deliver_$m.$r" "$work/git_deliver.out" git -C "$g" merge -q --no-ff --no-edit "dd$r"
      if ! (cd "$var/ddv${m}_$r" && timed "ours_deliver_$m.$r" "$work/ours_deliver_$m.out" \
        "$bin/tolvtool" deliver -stream "dd${m}_$r@/pvob" -to "div$m" -complete -force); then
        echo "deliver, M=$m run $r: FAILED (ours)" >&2
        failed=1
        continue 2
      fi
      same_tree "$var/div$m/$c" "$g" || { failed=1; continue 2; }
    done
    [ -z "$(cd "$var/div$m" && tt lsco -r -cview "$c")" ] || fail "checkouts left in the integration view"
    read -r o_s o_kb < <(median_of "ours_deliver_$m")
    read -r g_s g_kb < <(median_of "git_deliver_$m")
    row "deliver, M=$m (median of $runs)" "$o_s" "$o_kb" "git merge --no-ff" "$g_s" "$g_kb"
    echo "$m $o_s" >>"$work/deliver_costs"
  done
  if [ -s "$work/deliver_costs" ]; then
    awk 'NR == 1 { m0 = $1; t0 = $2 } { m1 = $1; t1 = $2; printf "deliver, M=%d: %.4f s per changed file\n", $1, $2 / $1 }
      END { if (m1 > m0) { s = (t1 - t0) / (m1 - m0); printf "deliver: %.4f s per further changed file, fixed cost at M=%d %.3f s (%.3f s measured)\n", s, m0, t0 - s * m0, t0 } }' \
      "$work/deliver_costs"
  fi
fi
exit $failed
