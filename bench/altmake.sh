#!/usr/bin/env bash
# altmake's reader and print-out against GNU make on a seeded makefile:
# 20,000 targets of 3 sources each, one %.o: %.c rule and 2,000 macros with
# substitutions.  Once both are checked to list the same targets and
# prerequisites, `altmake -p -f big.mk` runs against `make -p -n -r -f
# big.mk nothing` in alternating rounds; the best wall time and the peak
# memory of each are reported, with the goals (at most 1.0x GNU make's time,
# peak memory at most make's) beside them; so are the built project's
# no-op run and its plan after every source is touched.
#
# Usage: TOLVANE_BIN=<release build>/bin bench/altmake.sh
#   BENCH_ALTMAKE_TARGETS  target count (default 20000)
#   BENCH_ALTMAKE_MACROS   macro count (default 2000)
#   BENCH_ALTMAKE_ROUNDS   rounds (default 3)
#   BENCH_ALTMAKE_KEEP     keep the work directory when set
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
altmake=$bin/altmake
targets=${BENCH_ALTMAKE_TARGETS:-20000}
macros=${BENCH_ALTMAKE_MACROS:-2000}
rounds=${BENCH_ALTMAKE_ROUNDS:-3}
for tool in make python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench altmake: $tool is missing" >&2; exit 1; }
done
[ -x "$altmake" ] || { echo "bench altmake: $altmake is not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-altmake.XXXXXX")
[ -n "${BENCH_ALTMAKE_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
unset MAKEFLAGS MFLAGS ALTMAKEOPTS ALTMAKECFG INIT
python3 "$here/altmake/gen.py" 1 "$targets" "$macros" big.mk gnu.mk || exit 1

# The targets and prerequisites each lists, one "target: sources" line each.
"$altmake" -L -p -r -f big.mk nothing >alt.out 2>alt.err
make -p -n -r -f gnu.mk nothing >gnu.out 2>gnu.err
awk '/^\*\*\* Targets and commands/ { on = 1; next } on && /^t[0-9]+ :/ { sub(/ :/, ":"); print }' alt.out |
  sort >alt.deps
awk '/^# Files/ { on = 1 } on && /^t[0-9]+:/ { print }' gnu.out | sort >gnu.deps
if [ "$(wc -l <alt.deps)" -ne "$targets" ] || ! cmp -s alt.deps gnu.deps; then
  echo "bench altmake: the two do not list the same targets and prerequisites" >&2
  diff alt.deps gnu.deps | head -5 >&2
  exit 1
fi

# one CMD...: "secs kb" of one run.
one() {
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>"$work/err"
  t1=$(date +%s%N)
  echo "$(awk -v n=$((t1 - t0)) 'BEGIN { printf "%.4f", n / 1e9 }') $(tail -1 "$work/time")"
}
best_a="" best_g="" peak_a=0 peak_g=0
for ((r = 0; r < rounds; r++)); do
  read -r s k < <(one "$altmake" -L -p -f big.mk nothing)
  sa=$s ka=$k
  if [ -z "$best_a" ] || awk "BEGIN{exit !($s < $best_a)}"; then best_a=$s; fi
  [ "$k" -gt "$peak_a" ] && peak_a=$k
  read -r s k < <(one make -p -n -r -f gnu.mk nothing)
  if [ -z "$best_g" ] || awk "BEGIN{exit !($s < $best_g)}"; then best_g=$s; fi
  [ "$k" -gt "$peak_g" ] && peak_g=$k
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "altmake,print-out $targets targets,make -p,$((r + 1)),$sa,$s,s,yes" >>"$BENCH_RESULTS"
    echo "altmake,print-out $targets targets,make -p,$((r + 1)),$ka,$k,kB,yes" >>"$BENCH_RESULTS"
  fi
done
ratio=$(awk -v a="$best_a" -v g="$best_g" 'BEGIN { printf "%.2f", a / g }')

# The same makefiles as a built project: everything up to date, so both
# programs walk the whole graph and run nothing; then, after every source is
# touched, each prints its plan with -n.  The outputs are checked first:
# nothing to run, then one line a script line in both plans.
mkdir -p "$work/proj" && cp big.mk gnu.mk "$work/proj/" && cd "$work/proj" || exit 1
python3 "$here/altmake/project.py" big.mk && python3 "$here/altmake/project.py" gnu.mk || exit 1
"$altmake" -L -f big.mk all >noop.alt 2>&1
make -r -f gnu.mk all >noop.gnu 2>&1
if grep -q -e "link -o" -e "cc " noop.alt noop.gnu; then
  echo "bench altmake: the up-to-date project ran scripts" >&2
  exit 1
fi
peers=(make)
command -v bmake >/dev/null && peers+=(bmake)
best_na="" peak_na=0
declare -A best_n peak_n
for ((r = 0; r < rounds; r++)); do
  read -r s k < <(one "$altmake" -L -f big.mk all)
  sa=$s ka=$k
  if [ -z "$best_na" ] || awk "BEGIN{exit !($s < $best_na)}"; then best_na=$s; fi
  [ "$k" -gt "$peak_na" ] && peak_na=$k
  for p in "${peers[@]}"; do
    read -r s k < <(one "$p" -r -f gnu.mk all)
    if [ -z "${best_n[$p]:-}" ] || awk "BEGIN{exit !($s < ${best_n[$p]})}"; then best_n[$p]=$s; fi
    [ "$k" -gt "${peak_n[$p]:-0}" ] && peak_n[$p]=$k
    if [ -n "${BENCH_RESULTS:-}" ]; then
      echo "altmake,no-op $targets targets,$p,$((r + 1)),$sa,$s,s,yes" >>"$BENCH_RESULTS"
      echo "altmake,no-op $targets targets,$p,$((r + 1)),$ka,$k,kB,yes" >>"$BENCH_RESULTS"
    fi
  done
done
touch src/*.c
"$altmake" -L -n -f big.mk all >plan.alt 2>&1
make -r -n -f gnu.mk all >plan.gnu 2>&1
if [ "$(grep -c '^cc ' plan.alt)" -ne "$(grep -c '^cc ' plan.gnu)" ] ||
  [ "$(grep -c '^link ' plan.alt)" -ne "$(grep -c '^link ' plan.gnu)" ] ||
  [ "$(grep -c '^link ' plan.alt)" -ne "$targets" ]; then
  echo "bench altmake: the two plans differ" >&2
  exit 1
fi
best_pa="" best_pg="" peak_pa=0 peak_pg=0
for ((r = 0; r < rounds; r++)); do
  read -r s k < <(one "$altmake" -L -n -f big.mk all)
  sa=$s ka=$k
  if [ -z "$best_pa" ] || awk "BEGIN{exit !($s < $best_pa)}"; then best_pa=$s; fi
  [ "$k" -gt "$peak_pa" ] && peak_pa=$k
  read -r s k < <(one make -r -n -f gnu.mk all)
  if [ -z "$best_pg" ] || awk "BEGIN{exit !($s < $best_pg)}"; then best_pg=$s; fi
  [ "$k" -gt "$peak_pg" ] && peak_pg=$k
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "altmake,plan $targets targets,make -n,$((r + 1)),$sa,$s,s,yes" >>"$BENCH_RESULTS"
    echo "altmake,plan $targets targets,make -n,$((r + 1)),$ka,$k,kB,yes" >>"$BENCH_RESULTS"
  fi
done
cd "$work" || exit 1
printf "%-34s %9s %9s\n" "case ($targets targets, $macros macros)" "secs" "peak KB"
printf "%-34s %9s %9s\n" "altmake -p" "$best_a" "$peak_a"
printf "%-34s %9s %9s\n" "make -p -n -r" "$best_g" "$peak_g"
printf "%-34s %9s %9s\n" "altmake (all up to date)" "$best_na" "$peak_na"
for p in "${peers[@]}"; do
  printf "%-34s %9s %9s\n" "$p (all up to date)" "${best_n[$p]}" "${peak_n[$p]}"
done
command -v bmake >/dev/null || echo "(bmake is not installed: its row is left out)"
printf "%-34s %9s %9s\n" "altmake -n (sources touched)" "$best_pa" "$peak_pa"
printf "%-34s %9s %9s\n" "make -n (sources touched)" "$best_pg" "$peak_pg"
echo "no-op altmake/make: $(awk -v a="$best_na" -v g="${best_n[make]}" 'BEGIN { printf "%.2f", a / g }')x," \
  "plan altmake/make: $(awk -v a="$best_pa" -v g="$best_pg" 'BEGIN { printf "%.2f", a / g }')x (goals at most 1.0x)"
# The goals are printed beside the figures, not asserted.
echo "altmake/make time ratio: ${ratio}x (goal at most 1.0x)"
# row ours make's: the memory verdict of one case.
peak_verdict() {
  if [ "$2" -le "$3" ]; then
    echo "peak memory, $1: within GNU make's"
  else
    echo "peak memory, $1: $2 KB against GNU make's $3 KB (goal at most make's)"
  fi
}
peak_verdict "print-out" "$peak_a" "$peak_g"
peak_verdict "no-op" "$peak_na" "${peak_n[make]}"
peak_verdict "plan" "$peak_pa" "$peak_pg"
exit 0
