#!/usr/bin/env bash
# Deliver through tolvtool against git on one history, every result
# checked against git's tree: a development stream changed M files (M in
# MS, default "10 100 500") in 10 activities while the integration stream
# changed 50 others; `deliver -complete -force` against
# `git merge --no-ff dev`, median of RUNS (5) runs, each of its own
# development stream delivered into the same integration view; seconds per
# changed file and the fixed cost at the smallest M are reported.
# Each row prints seconds and peak resident memory of both sides and the
# ratios (goal: ours/git at most 1.0; peak memory at most git's).
# FILES (1,000) is the least size of a component.
#
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in stream_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench integration_deliver: $tool is missing" >&2; exit 1; }
done
ms=${MS:-10 100 500}
files=${FILES:-1000}
dirs=${DIRS:-10}
runs=${RUNS:-5}

here=$(dirname "$0")
. "$here/support/repo_home.sh"
bench_repo_home integration_deliver
. "$here/support/sum_world.sh"
. "$here/support/integration_world.sh"
failed=0

sum_pvob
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
# Seconds per changed file at each M, the cost of each further file
# between two sizes, and the fixed cost at the smallest M from the slope to
# the next size (the cost grows faster than linearly at the largest).
if [ -s "$work/deliver_costs" ]; then
  awk '{ m[NR] = $1; t[NR] = $2; printf "deliver, M=%d: %.4f s per changed file\n", $1, $2 / $1 }
    NR > 1 { printf "deliver, M=%d to %d: %.4f s per further changed file\n", m[NR - 1], m[NR], (t[NR] - t[NR - 1]) / (m[NR] - m[NR - 1]) }
    END { if (NR > 1) { s = (t[2] - t[1]) / (m[2] - m[1]); printf "deliver: fixed cost at M=%d %.3f s (%.3f s measured)\n", m[1], t[1] - s * m[1], t[1] } }' \
    "$work/deliver_costs"
fi
exit $failed
