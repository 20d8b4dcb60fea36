#!/usr/bin/env bash
# Current tasks and associations through cmicall, in one run:
#   settask   one change of a view's current tasks (read the file, change,
#             rewrite it whole through a temporary and a rename) in a file
#             of 10, 1,000 and 10,000 views, against
#             `git config --file F section.key value` (the same locked,
#             renamed rewrite) on a file of as many sections; RUNS runs each
#             (default 20), the two programs alternating run by run so a
#             change of the machine's load falls on both, every result
#             checked.
#   associate one session committing N associations (10, 100, 1000) to the
#             mock provider on one version: ms per association.
# Goal: settask/git at most 1.0 at each size; ms per association flat in N.
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# product home and tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in cmicall tolvtool tvvob tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
command -v git >/dev/null || { echo "bench cmi_tasks: git is missing" >&2; exit 1; }
runs=${RUNS:-20}
# The settask rows read the shell's own clock (microseconds, no process
# started to read it), so each run is timed alone.
[ -n "${EPOCHREALTIME:-}" ] || { echo "bench cmi_tasks: bash 5 or later is needed" >&2; exit 1; }

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home cmi_tasks
export HOME=$work/user
mkdir -p "$HOME"

ms() { date +%s%N; }
printf "%-8s %8s %12s %12s %7s\n" workload size ours_ms git_ms ratio
for views in 10 1000 10000; do
  awk -v n="$views" 'BEGIN { for (i = 0; i < n; i++) printf "{\"view%06d\":[\"%d@p\",\"x@p\"]}\n", i, i }' \
    >"$HOME/.tvane_current_tasks"
  awk -v n="$views" 'BEGIN { for (i = 0; i < n; i++) printf "[view%06d]\n\tkey = %d\n", i, i }' \
    >"$work/git.cfg"
  mid=$(printf "view%06d" $((views / 2)))
  ours=0 theirs=0
  for r in $(seq "$runs"); do
    t0=${EPOCHREALTIME//[.,]/}
    "$bin/cmicall" settask -replace "$mid" "r$r@p"
    t1=${EPOCHREALTIME//[.,]/}
    git config --file "$work/git.cfg" "$mid.key" "r$r"
    t2=${EPOCHREALTIME//[.,]/}
    ours=$((ours + t1 - t0)) theirs=$((theirs + t2 - t1))
  done
  # Checked: the last change is in place and no view was lost.
  grep -q "{\"$mid\":\[\"r$runs@p\"\]}" "$HOME/.tvane_current_tasks" ||
    { echo "bench cmi_tasks: settask lost its change" >&2; exit 1; }
  [ "$(wc -l <"$HOME/.tvane_current_tasks")" -eq "$views" ] ||
    { echo "bench cmi_tasks: settask lost views" >&2; exit 1; }
  [ "$(git config --file "$work/git.cfg" "$mid.key")" = "r$runs" ] ||
    { echo "bench cmi_tasks: git config lost its change" >&2; exit 1; }
  ours=$((ours / runs)) theirs=$((theirs / runs))
  awk -v v="$views" -v o="$ours" -v g="$theirs" \
    'BEGIN { printf "%-8s %8d %12.3f %12.3f %7.2f\n", "settask", v, o / 1000, g / 1000, o / g }'
done

# One repository with the mock provider on main, one element.
"$bin/tvvob" create /vobs/bench "$home/var/bench.vbs" >/dev/null
for t in TV_CMI_PROVIDERS TV_CMI_CONTEXT TV_CMI_TASK; do
  "$bin/tolvtool" mkattype -vtype string -nc "$t@/vobs/bench" >/dev/null
done
"$bin/tolvtool" mkcmprovider -vob /vobs/bench -type cmstub -version v1_0 -des d -con url:x p >/dev/null
"$bin/tolvtool" mkcmprovider -brtype main@/vobs/bench p >/dev/null
cp "$bin/../lib/libcmstubv1_0.so" "$home/lib/"
printf "%-10s %6s %12s\n" workload n ms_per_assoc
base=0
for n in 10 100 1000; do
  # The root directory's version carries the tasks: each size its own range.
  tasks=$(seq $((base + 1)) $((base + n)) | sed 's/$/@p/')
  base=$((base + n))
  t0=$(ms)
  # shellcheck disable=SC2086
  "$bin/cmicall" associate /vobs/bench "" $tasks >/dev/null
  t1=$(ms)
  awk -v n="$n" -v t=$(( (t1 - t0) / 1000 )) 'BEGIN { printf "%-10s %6d %12.3f\n", "associate", n, t / 1000 / n }'
done
