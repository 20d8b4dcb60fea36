#!/usr/bin/env bash
# Rebase through tolvtool against git on one history, every result checked
# against git's tree: a development stream changed M files (M in MS,
# default "10 100 500") in 10 activities; the integration stream's new
# baseline touches K = M/10 of them; `rebase -recommended -complete -force`
# against `git rebase main` and `git merge main` of the same history (goal:
# ours at most git merge's; the git rebase row replays commits and is
# reported); the same rebase killed at "merging" and resumed is reported.
# The deliver phase is bench/integration_deliver.sh.
# Each row prints seconds and peak resident memory of both sides and the
# ratios (goal: ours/git at most 1.0; peak memory at most git's).
# PHASES ("rebase") picks the phases; FILES (1,000) is the least size of a
# component.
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
phases=${PHASES:-rebase}

here=$(dirname "$0")
. "$here/support/repo_home.sh"
bench_repo_home integration
. "$here/support/sum_world.sh"
. "$here/support/integration_world.sh"
failed=0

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

exit $failed
