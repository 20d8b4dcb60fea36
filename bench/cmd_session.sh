#!/usr/bin/env bash
# The session commands against git, in one run: RUNS runs (1,000) of
# `tolvtool help` against RUNS runs of `git help -a`.  Each side's output
# is checked (ours starts with the help usage and lists the checkout
# usage; git's lists "checkout").  Reports the seconds of each loop, the
# peak resident memory of one run of each and the ratios (goal: time ratio
# at most 1.0 and peak memory at most git's).  Runs the tolvtool of the
# bench build in $TOLVANE_BIN; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
[ -x "$bin/tolvtool" ] || { echo "tolvtool not found in $bin" >&2; exit 1; }
for tool in git /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench cmd_session: $tool is missing" >&2; exit 1; }
done
runs=${RUNS:-1000}
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-cmd-session.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TOLVANE_HOME=$work/home TOLVANE_EDITION=full
mkdir -p "$TOLVANE_HOME/etc"

"$bin/tolvtool" help >"$work/ours.txt"
head -1 "$work/ours.txt" | grep -q '^Usage: help  \[-graphical\] | \[command-name\]$' ||
  { echo "bench cmd_session: unexpected tolvtool help output" >&2; exit 1; }
grep -q '^Usage: checkout | co ' "$work/ours.txt" ||
  { echo "bench cmd_session: the listing lacks checkout" >&2; exit 1; }
git help -a >"$work/git.txt" 2>&1
grep -q 'checkout' "$work/git.txt" || { echo "bench cmd_session: unexpected git output" >&2; exit 1; }

loop() {
  local start end
  start=$(date +%s.%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
ours=$(loop "$bin/tolvtool" help)
theirs=$(loop git help -a)
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
ours_kb=$(peak "$bin/tolvtool" help)
git_kb=$(peak git help -a)
printf 'help x%d: tolvtool %.2fs, git %.2fs, ratio %.2f\n' "$runs" "$ours" "$theirs" \
  "$(echo "$ours / $theirs" | bc -l)"
printf 'peak memory: tolvtool %d KiB, git %d KiB, ratio %.2f\n' "$ours_kb" "$git_kb" \
  "$(echo "$ours_kb / $git_kb" | bc -l)"
