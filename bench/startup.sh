#!/usr/bin/env bash
# Start-up of the shipped programs doing (almost) nothing, against a peer
# doing the same, alternating in the same run:
#   tolvtool frob (an unknown word)   git --version
#   tolvtool co -help                 git checkout -h
#   cmireg list (no credentials)      git credential-store get (empty store)
#   tolvmake, a target up to date     make -f the same makefile
# Each round runs every program RUNS times (default 200) and reports the
# mean wall time of one run; then one run each for the peak memory (kB,
# GNU time) and the shared objects the loader maps (objects). Every
# program's answer is checked in each round.
#
# Usage: TOLVANE_BIN=<build>/bin bench/startup.sh
#   RUNS    runs per program and round (default 200)
#   ROUNDS  rounds (default 5)
# Build without the sanitizers (scripts/dev bench) for figures worth comparing.
set -uo pipefail
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}
runs=${RUNS:-200}
rounds=${ROUNDS:-5}
for p in tolvtool cmireg tolvmake; do
  [ -x "$bin/$p" ] || { echo "bench startup: $bin/$p is not built" >&2; exit 1; }
done
for p in git make; do
  command -v "$p" >/dev/null || { echo "bench startup: $p is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-startup.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/user TOLVANE_HOME=$work/home TOLVANE_EDITION=full
mkdir -p "$HOME" "$TOLVANE_HOME/etc" "$work/mk"
touch "$TOLVANE_HOME/etc/builtin.mk" "$TOLVANE_HOME/etc/gnubuiltin.mk" "$TOLVANE_HOME/etc/gnubuiltinvars.mk"
export TVANE_MK_BUILTINS=$TOLVANE_HOME/etc
printf 'all:\n' >"$work/mk/Makefile"
: >"$work/git-credentials"
chmod 600 "$work/git-credentials"
# What the credential lookup reads (the other programs read nothing).
printf 'protocol=https\nhost=example.org\n\n' >"$work/input"
git -C "$work" init -q repo
status=0

# The rows: label, our command, the peer's label, the peer's command, each
# command's expected exit status and a text its output must hold.
rows=(
  "tolvtool frob|$bin/tolvtool frob|2|Unrecognized command|git --version|git --version|0|git version"
  "tolvtool co -help|$bin/tolvtool co -help|0|Usage: checkout|git checkout -h|git -C $work/repo checkout -h|129|usage: git checkout"
  "cmireg list (empty)|$bin/cmireg list|0||git credential-store get|git credential-store --file $work/git-credentials get|0|"
  "tolvmake (up to date)|$bin/tolvmake -f Makefile|0|is up to date|make (up to date)|make -f Makefile|0|Nothing to be done"
)

# check LABEL WANT_STATUS WANT_TEXT command...: one run, its answer checked.
check() {
  local label=$1 want=$2 text=$3
  shift 3
  local out rc
  out=$(cd "$work/mk" && "$@" <"$work/input" 2>&1)
  rc=$?
  if [ "$rc" -ne "$want" ] || { [ -n "$text" ] && [[ $out != *"$text"* ]]; }; then
    echo "bench startup: $label exited $rc (wanted $want) with: $out" >&2
    return 1
  fi
}

# mean_ms command...: mean wall time of one of $runs runs, in ms.
mean_ms() (
  cd "$work/mk" || exit 1
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" <"$work/input" >/dev/null 2>&1; done
  end=$(date +%s%N)
  awk -v ns=$((end - start)) -v n="$runs" 'BEGIN { printf "%.3f", ns / n / 1e6 }'
)

peak_kb() {
  if [ -x /usr/bin/time ]; then
    (cd "$work/mk" && /usr/bin/time -f '%M' "$@" <"$work/input" 2>&1 >/dev/null | tail -1)
  fi
}

objects() {
  LD_TRACE_LOADED_OBJECTS=1 "$@" </dev/null 2>/dev/null | grep -c '=>\|ld-linux'
}

report() {
  [ -n "${BENCH_RESULTS:-}" ] && echo "startup,$1,$2,$3,$4,$5,$6,$7" >>"$BENCH_RESULTS"
  return 0
}

printf "%-24s %-26s %5s %10s %10s %7s\n" workload peer round ours_ms peer_ms ratio
for ((r = 1; r <= rounds; r++)); do
  for row in "${rows[@]}"; do
    IFS='|' read -r label ours ostatus otext plabel peer pstatus ptext <<<"$row"
    read -ra ocmd <<<"$ours"
    read -ra pcmd <<<"$peer"
    checked=yes
    check "$label" "$ostatus" "$otext" "${ocmd[@]}" || { checked=no; status=1; }
    check "$plabel" "$pstatus" "$ptext" "${pcmd[@]}" || { checked=no; status=1; }
    o=$(mean_ms "${ocmd[@]}")
    p=$(mean_ms "${pcmd[@]}")
    awk -v l="$label" -v pl="$plabel" -v r="$r" -v o="$o" -v p="$p" \
      'BEGIN { printf "%-24s %-26s %5d %10.3f %10.3f %7.2f\n", l, pl, r, o, p, o / p }'
    report "$label" "$plabel" "$r" "$o" "$p" ms "$checked"
    if [ "$r" -eq 1 ]; then
      ok=$(peak_kb "${ocmd[@]}")
      pk=$(peak_kb "${pcmd[@]}")
      [ -n "$ok" ] && [ -n "$pk" ] && report "$label" "$plabel" 1 "$ok" "$pk" kB "$checked"
      report "$label" "$plabel" 1 "$(objects "${ocmd[@]}")" "$(objects "${pcmd[@]}")" objects "$checked"
      echo "  peak ${ok:-?} kB against ${pk:-?} kB; $(objects "${ocmd[@]}") shared objects against $(objects "${pcmd[@]}")"
    fi
  done
done
exit $status
