#!/usr/bin/env bash
# The build engine against GNU make 4.3: a seeded C-free project
# (bench/build/gen.py) built by tolvmake outside any view and by make -j1,
# then by tolvmake -J 8 in a snapshot view (8 executors, audited, records
# kept) and by make -j8 in a plain copy; full build and no-op rebuild, wall
# time and peak memory side by side.  The outputs are checked equal first.
#
# Usage: TOLVANE_BIN=<build>/bin bench/build.sh
#   BENCH_BUILD_TARGETS  targets (default 2000), in BENCH_BUILD_DIRS folders
#                        (default 20)
#   BENCH_BUILD_ROUNDS   rounds of each case (default 3)
#   BENCH_BUILD_JOBS     concurrency of the parallel rows (default 8)
#   BENCH_BUILD_KEEP     keep the work directory when set
# Goals: total time at most 1.05x GNU make's, no-op at most 1.0x, peak
# memory at most twice GNU make's.
#
# Then, when tvview and libtvaudit.so are built, the same project in a
# snapshot view: the audited full build (configuration records in each
# directory's .tvmake.state) against make -j1 in a plain copy (goal 1.1x),
# and the no-op rebuild decided by configuration lookup against make's
# no-op (goal 1.0x); the view's outputs are checked equal to make's too.
# With strace installed, GNU make under `strace -f -e trace=%file` too:
# the audit's added time (audited build less tolvmake's unaudited build)
# against strace's (goal: at most a quarter); and the syncs of one audited
# build a target (goal: at most one on average).  Then bench/build_winkin.sh:
# a view winking in 200 compiled objects against a ccache hit build; and
# bench/build_java.sh: the no-op of 500 Java classes against ant's.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
tolvmake=$bin/tolvmake
n=${BENCH_BUILD_TARGETS:-2000}
dirs=${BENCH_BUILD_DIRS:-20}
rounds=${BENCH_BUILD_ROUNDS:-3}
for tool in make python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench build: $tool is missing" >&2; exit 1; }
done
[ -x "$tolvmake" ] || { echo "bench build: $tolvmake is not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-build.XXXXXX")
[ -n "${BENCH_BUILD_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/etc" && touch "$work/etc/gnubuiltin.mk" "$work/etc/gnubuiltinvars.mk"
export TOLVANE_HOME=$work TVANE_MK_BUILTINS=$work/etc
unset MAKEFLAGS TVANE_MAKEFLAGS MAKELEVEL TVANE_CONC TOLVANE_BLD_CONC
python3 "$here/build/gen.py" "$n" "$dirs" 7 "$work/src" || exit 1
# Every input a while in the past, so both tools see outputs as newer.
find "$work/src" -type f -exec touch -d '-1 hour' {} +

# run TOOL DIR OUT: one build, "secs kb" on standard output.
run() {
  local tool=$1 dir=$2 out=$3
  if [ "$tool" = ours ]; then
    (cd "$dir" && /usr/bin/time -f "%e %M" -o "$work/time" "$tolvmake" -C gnu -s >"$out" 2>"$work/err")
  else
    (cd "$dir" && /usr/bin/time -f "%e %M" -o "$work/time" make -j1 -r -s >"$out" 2>"$work/err")
  fi || echo "bench build: $tool failed in $dir: $(head -3 "$work/err")" >&2
  tail -1 "$work/time"
}

fresh() {  # fresh DIR: a copy of the generated project
  rm -rf "$1" && cp -a "$work/src" "$1"
}

# Check first: both full builds and their outputs equal.
fresh "$work/a" && fresh "$work/b"
run ours "$work/a" /dev/null >/dev/null
run make "$work/b" /dev/null >/dev/null
checked=yes
if ! diff -r -q "$work/a" "$work/b" >/dev/null; then
  echo "bench build: outputs differ" >&2
  checked=no
fi

printf '%-8s %6s | %8s %8s %6s | %8s %8s %6s\n' case round "ours s" "make s" ratio "ours MB" "make MB" ratio
report() {  # case round ours-measure make-measure
  read -r os ok <<<"$3"
  read -r ms mk <<<"$4"
  printf '%-8s %6s | %8.2f %8.2f %6.2f | %8.1f %8.1f %6.2f\n' "$1" "$2" "$os" "$ms" \
    "$(awk "BEGIN{print ($ms > 0) ? $os / $ms : 0}")" "$(awk "BEGIN{print $ok / 1024}")" \
    "$(awk "BEGIN{print $mk / 1024}")" "$(awk "BEGIN{print ($mk > 0) ? $ok / $mk : 0}")"
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "build,$1 time,make,$2,$os,$ms,s,$checked" >>"$BENCH_RESULTS"
    echo "build,$1 memory,make,$2,$(awk "BEGIN{print $ok / 1024}"),$(awk "BEGIN{print $mk / 1024}"),MB,$checked" >>"$BENCH_RESULTS"
  fi
}
for r in $(seq 1 "$rounds"); do
  # Alternate which tool goes first.
  fresh "$work/a" && fresh "$work/b"
  if [ $((r % 2)) -eq 1 ]; then
    o=$(run ours "$work/a" /dev/null); m=$(run make "$work/b" /dev/null)
  else
    m=$(run make "$work/b" /dev/null); o=$(run ours "$work/a" /dev/null)
  fi
  report full "$r" "$o" "$m"
  o=$(run ours "$work/a" /dev/null); m=$(run make "$work/b" /dev/null)
  report no-op "$r" "$o" "$m"
done

# Parallel rows: tolvmake -J with as many executors of this host, in a
# snapshot view (every rebuild audited and its record kept in the
# directory's record cache), against make -j in a plain copy; peak memory
# is the largest process of each tree (the builder, an executor, a script).
jobs=${BENCH_BUILD_JOBS:-8}
if [ -x "$bin/bexec" ] && [ -x "$bin/tvview" ] && [ -e "$bin/../lib/libtvaudit.so" ]; then
  mkdir -p "$work/bin" "$work/lib" && touch "$work/bin/tvbrkd" && chmod 700 "$work/bin/tvbrkd"
  cp "$bin/../lib/libtvaudit.so" "$work/lib/"
  export TVANE_BEXEC_PN=$bin/bexec TVANE_BEXEC_STARTER_PN=$bin/bexec_starter \
    TVANE_BEXEC_TIMEOUT=2 TVANE_BUILD_SUPPRESS_TIMES=1
  "$bin/tvview" mkview -tag bench_pbld "$work/view" >/dev/null ||
    { echo "bench build: no snapshot view" >&2; exit 1; }
  prun() {  # prun TOOL DIR: one -j build, "secs kb"
    local tool=$1 dir=$2
    if [ "$tool" = ours ]; then
      (cd "$dir" && /usr/bin/time -f "%e %M" -o "$work/time" "$tolvmake" -C gnu -s -J "$jobs" \
        >/dev/null 2>"$work/err")
    else
      (cd "$dir" && /usr/bin/time -f "%e %M" -o "$work/time" make -j"$jobs" -r -s \
        >/dev/null 2>"$work/err")
    fi || echo "bench build: $tool -j$jobs failed in $dir: $(head -3 "$work/err")" >&2
    tail -1 "$work/time"
  }
  pfresh() { fresh "$work/view/p" && fresh "$work/b"; }
  pfresh
  prun ours "$work/view/p" >/dev/null
  prun make "$work/b" >/dev/null
  if ! diff -r -q -x .tvmake.state "$work/view/p" "$work/b" >/dev/null ||
    [ ! -s "$work/view/p/.tvmake.state" ]; then
    echo "bench build: -j$jobs outputs differ, or no records were kept" >&2
    checked=no
  fi
  for r in $(seq 1 "$rounds"); do
    pfresh
    if [ $((r % 2)) -eq 1 ]; then
      o=$(prun ours "$work/view/p"); m=$(prun make "$work/b")
    else
      m=$(prun make "$work/b"); o=$(prun ours "$work/view/p")
    fi
    report "full-j$jobs" "$r" "$o" "$m"
    o=$(prun ours "$work/view/p"); m=$(prun make "$work/b")
    report "no-op-j$jobs" "$r" "$o" "$m"
  done
else
  echo "bench build: bexec, tvview or libtvaudit.so missing; no parallel rows" >&2
fi

# In a snapshot view: audited builds and lookup.
lib=$bin/../lib
if [ -x "$bin/tvview" ] && [ -f "$lib/libtvaudit.so" ]; then
  mkdir -p "$work/lib" && cp "$lib/libtvaudit.so" "$work/lib/"
  if "$bin/tvview" mkview -tag bench_build_view -vws "$work/view.vws" "$work/v" >/dev/null 2>"$work/err"; then
    for r in $(seq 1 "$rounds"); do
      # A fresh copy area each round: the first build records everything.
      find "$work/v" -mindepth 1 -maxdepth 1 ! -name '.*' -exec rm -rf {} +
      find "$work/v" -name .tvmake.state -delete
      cp -a "$work/src/." "$work/v/" && fresh "$work/b"
      # Alternate which tool goes first after the removals and copies, as
      # the rows above do: the first run meets the file system still at
      # work on them (freed inodes it steps over, pages being written).
      if [ $((r % 2)) -eq 1 ]; then
        o=$(run ours "$work/v" /dev/null); m=$(run make "$work/b" /dev/null)
      else
        m=$(run make "$work/b" /dev/null); o=$(run ours "$work/v" /dev/null)
      fi
      if ! diff -r -q -x .tvmake.state -x '.tolvane*' "$work/v" "$work/b" >/dev/null; then
        echo "bench build: view outputs differ" >&2
        checked=no
      fi
      report view-full "$r" "$o" "$m"
      # The same build under strace's file tracing, against plain make: the
      # audit's added time (the audited build's over tolvmake's unaudited
      # one, in a plain copy) against strace's added time.
      if command -v strace >/dev/null; then
        fresh "$work/a" && fresh "$work/s"
        u=$(run ours "$work/a" /dev/null)
        (cd "$work/s" && /usr/bin/time -f "%e %M" -o "$work/time" strace -f -e trace=%file \
          -o /dev/null make -j1 -r -s >/dev/null 2>"$work/err") ||
          echo "bench build: make under strace failed: $(head -3 "$work/err")" >&2
        t=$(tail -1 "$work/time")
        if ! diff -r -q "$work/s" "$work/b" >/dev/null; then
          echo "bench build: outputs under strace differ" >&2
          checked=no
        fi
        report strace "$r" "$t" "$m"
        read -r os _ <<<"$o"; read -r us _ <<<"$u"; read -r ts _ <<<"$t"; read -r ms _ <<<"$m"
        printf 'audit added %.2f s (audited %.2f - unaudited %.2f), strace added %.2f s: %.2f of it (goal 0.25)\n' \
          "$(awk "BEGIN{print $os - $us}")" "$os" "$us" "$(awk "BEGIN{print $ts - $ms}")" \
          "$(awk "BEGIN{d = $ts - $ms; print (d > 0) ? ($os - $us) / d : 0}")"
      fi
      o=$(run ours "$work/v" /dev/null); m=$(run make "$work/b" /dev/null)
      report view-noop "$r" "$o" "$m"
    done
    # The syncs of one more audited full build, counted by strace.
    if command -v strace >/dev/null; then
      find "$work/v" -mindepth 1 -maxdepth 1 ! -name '.*' -exec rm -rf {} +
      find "$work/v" -name .tvmake.state -delete
      cp -a "$work/src/." "$work/v/"
      (cd "$work/v" && strace -f -qq --seccomp-bpf -e trace=fsync,fdatasync,syncfs,sync \
        -o "$work/syncs" "$tolvmake" -C gnu -s >/dev/null 2>"$work/err") ||
        echo "bench build: the counted view build failed: $(head -3 "$work/err")" >&2
      s=$(grep -cE ' (fsync|fdatasync|syncfs|sync)\(' "$work/syncs")
      printf 'view-full syncs: %d for %d targets, %.3f a target (goal at most 1)\n' "$s" "$((n + 1))" \
        "$(awk "BEGIN{print $s / ($n + 1)}")"
      if [ -n "${BENCH_RESULTS:-}" ]; then
        echo "build,view-full syncs a target,goal,1,$(awk "BEGIN{print $s / ($n + 1)}"),1,syncs,$checked" >>"$BENCH_RESULTS"
      fi
    fi
  else
    echo "bench build: no snapshot view: $(head -3 "$work/err")" >&2
  fi
fi
# Winkin against a ccache hit build: a repository and two views of its own.
if command -v ccache >/dev/null && command -v gcc >/dev/null && [ -x "$bin/elem_bench" ]; then
  bash "$here/build_winkin.sh" || checked=no
else
  echo "bench build: gcc, ccache or elem_bench missing; no winkin row" >&2
fi
# The Java no-op against ant (500 classes, a cycle of 20).
if command -v javac >/dev/null && command -v ant >/dev/null; then
  bash "$here/build_java.sh" || checked=no
else
  echo "bench build: javac or ant missing; no Java row" >&2
fi
[ "$checked" = yes ]
