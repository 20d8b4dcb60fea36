#!/usr/bin/env bash
# Winkin against a ccache hit build, in one run: FILES generated .c files
# (default 200) compiled one by one with gcc.  Ours: a repository holding
# the sources and their makefile, two snapshot views A and B on it; A's
# audited tolvmake build stores every object, then B's build winks every
# object in (no compiler runs).  The peer: two plain copies, the first
# built with `make CC="ccache gcc"` into a fresh cache, then the second
# built the same way, every compile a cache hit (CCACHE_BASEDIR set to each
# copy).  Checked first: B's objects equal A's, the second copy's equal
# the first's, both equal gcc's own.  Goal: the winkin at most 1.0x the
# ccache hit build's time; builder peak memory at most twice make's.
#
# Usage: TOLVANE_BIN=<build>/bin bench/build_winkin.sh
#   BENCH_WINKIN_FILES   .c files (default 200)
#   BENCH_WINKIN_ROUNDS  rounds (default 3): each a new view B and second copy
set -uo pipefail
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
files=${BENCH_WINKIN_FILES:-200}
rounds=${BENCH_WINKIN_ROUNDS:-3}
for tool in gcc ccache make /usr/bin/time "$bin/tolvmake" "$bin/tolvtool" "$bin/elem_bench"; do
  command -v "$tool" >/dev/null || { echo "bench winkin: $tool is missing" >&2; exit 1; }
done
[ -f "$bin/../lib/libtvaudit.so" ] || { echo "bench winkin: libtvaudit.so is not built" >&2; exit 1; }
. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home build_winkin
mkdir -p "$home/lib/mgrs" "$home/etc/magic" "$work/etc"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
cp "$bin/../lib/libtvaudit.so" "$home/lib/"
touch "$work/etc/gnubuiltin.mk" "$work/etc/gnubuiltinvars.mk"
export TVANE_MK_BUILTINS=$work/etc TMPDIR=$work
unset MAKEFLAGS TVANE_MAKEFLAGS MAKELEVEL TVANE_CONC TOLVANE_BLD_CONC
export -n CCACHE_DIR CCACHE_BASEDIR

# The sources: each file a few functions, the makefile one rule a file;
# the views' compiler logs each run outside them.
src=$work/src
mkdir -p "$src"
printf '#!/bin/sh\necho "$*" >>%s/runs.log\nexec gcc "$@"\n' "$work" >"$work/cc"
chmod 755 "$work/cc"
{
  echo "CC = $work/cc"
  printf 'all:'
  for i in $(seq -w 1 "$files"); do printf ' f%s.o' "$i"; done
  echo
  for i in $(seq -w 1 "$files"); do
    printf 'f%s.o: f%s.c\n\t$(CC) -O1 -c f%s.c -o f%s.o\n' "$i" "$i" "$i" "$i"
  done
} >"$src/Makefile"
for i in $(seq -w 1 "$files"); do
  {
    echo "static int t$i[64];"
    for k in 1 2 3 4 5 6; do
      echo "int f${i}_$k(int x) { int s = 0; for (int j = 0; j < 64; j++) s += t$i[j] * x + $k; return s; }"
    done
  } >"$src/f$i.c"
done
names=$(cd "$src" && ls)

# The repository with the sources, view A with them and view B made after.
"$bin/elem_bench" history "$home/var" 1 >/dev/null || exit 1
"$bin/elem_bench" mkview "$home/var" A "$work/A" >/dev/null || exit 1
a=$work/A/bench_elem
(cd "$a" && "$bin/tolvtool" checkout -nc . >/dev/null && cp "$src"/* . &&
  echo $names | xargs "$bin/tolvtool" mkelem -nc -ci >/dev/null &&
  "$bin/tolvtool" checkin -nc . >/dev/null) || { echo "bench winkin: no elements" >&2; exit 1; }
(cd "$a" && "$bin/tolvmake" -C gnu -s all >/dev/null 2>"$work/err") ||
  { echo "bench winkin: A's build failed: $(head -3 "$work/err")" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
timed_build() {  # DIR CMD...: "secs kb"
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/err") ||
    echo "bench winkin: $* failed in $dir: $(head -3 "$work/err")" >&2
  tail -1 "$work/time"
}
same_objects() {  # DIR DIR
  local f
  for f in $(cd "$1" && ls ./*.o); do cmp -s "$1/$f" "$2/$f" || return 1; done
  [ "$(cd "$1" && ls ./*.o | wc -l)" -eq "$files" ]
}
checked=yes
status=0
printf '%-8s %5s | %8s %8s %6s | %8s %8s %6s\n' case round "ours s" "ccache s" ratio "ours MB" "make MB" ratio
for r in $(seq 1 "$rounds"); do
  # A new view each round (a tag is never made twice).
  rm -rf "$work/c1" "$work/c2" "$work/ccache"
  "$bin/elem_bench" mkview "$home/var" "B$r" "$work/B$r" >/dev/null || exit 1
  b=$work/B$r/bench_elem
  cp -a "$src" "$work/c1" && cp -a "$src" "$work/c2"
  CCACHE_DIR=$work/ccache CCACHE_BASEDIR=$work/c1 timed_build "$work/c1" make -j1 -r -s "CC=ccache gcc" >/dev/null
  if [ $((r % 2)) -eq 1 ]; then
    o=$(timed_build "$b" "$bin/tolvmake" -C gnu -s all)
    m=$(CCACHE_DIR=$work/ccache CCACHE_BASEDIR=$work/c2 timed_build "$work/c2" make -j1 -r -s "CC=ccache gcc")
  else
    m=$(CCACHE_DIR=$work/ccache CCACHE_BASEDIR=$work/c2 timed_build "$work/c2" make -j1 -r -s "CC=ccache gcc")
    o=$(timed_build "$b" "$bin/tolvmake" -C gnu -s all)
  fi
  hits=$(CCACHE_DIR=$work/ccache ccache -s 2>/dev/null | awk '/[Hh]its:/ { print $2; exit }')
  if ! same_objects "$a" "$b" || ! same_objects "$work/c1" "$work/c2" || ! same_objects "$a" "$work/c2"; then
    echo "bench winkin: objects differ" >&2
    checked=no
  fi
  # No compiler ran in B.
  if [ "$(wc -l <"$work/runs.log")" -ne "$files" ]; then
    echo "bench winkin: B ran the compiler" >&2
    checked=no
  fi
  read -r os ok <<<"$o"
  read -r ms mk <<<"$m"
  printf '%-8s %5s | %8.2f %8.2f %6s | %8.1f %8.1f %6s   (ccache hits %s)\n' winkin "$r" "$os" "$ms" \
    "$(ratio "$os" "$ms")" "$(awk "BEGIN{print $ok / 1024}")" "$(awk "BEGIN{print $mk / 1024}")" \
    "$(ratio "$ok" "$mk")" "${hits:-?}"
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "build,winkin time,ccache,$r,$os,$ms,s,$checked" >>"$BENCH_RESULTS"
    echo "build,winkin memory,make,$r,$(awk "BEGIN{print $ok / 1024}"),$(awk "BEGIN{print $mk / 1024}"),MB,$checked" >>"$BENCH_RESULTS"
  fi
done
[ "$checked" = yes ] || status=1
exit "$status"
