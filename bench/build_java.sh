#!/usr/bin/env bash
# The Java no-op build against ant, in one run: CLASSES generated classes
# (default 500), one cycle of 20 among them, compiled by javac in groups of
# 20 (one rule each, its classes cotargets).  Ours: tolvmake with .JAVAC in
# a snapshot view (audited; each class's dependency file and record kept),
# built once, then the no-op rebuild decided by configuration lookup.  The
# peer: ant's javac task over a plain copy of the sources, built once, then
# its no-op.  Checked first: both trees hold the same class files, byte for
# byte, and the cycle's dependency files name each other as cotargets.
# Goal: the no-op at most 1.0x ant's; builder peak memory at most twice
# make's (reported against ant's JVM here).
#
# Usage: TOLVANE_BIN=<build>/bin bench/build_java.sh
#   BENCH_JAVA_CLASSES  classes (default 500, a multiple of 20)
#   BENCH_JAVA_ROUNDS   no-op rounds (default 3)
set -uo pipefail
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
classes=${BENCH_JAVA_CLASSES:-500}
rounds=${BENCH_JAVA_ROUNDS:-3}
for tool in javac ant /usr/bin/time "$bin/tolvmake" "$bin/tvview"; do
  command -v "$tool" >/dev/null || { echo "bench java: $tool is missing" >&2; exit 1; }
done
[ -f "$bin/../lib/libtvaudit.so" ] || { echo "bench java: libtvaudit.so is not built" >&2; exit 1; }
javac=$(command -v javac)
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-java.XXXXXX")
[ -n "${BENCH_JAVA_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/etc" "$work/lib" "$work/src"
touch "$work/etc/gnubuiltin.mk" "$work/etc/gnubuiltinvars.mk"
cp "$bin/../lib/libtvaudit.so" "$work/lib/"
export TOLVANE_HOME=$work TVANE_MK_BUILTINS=$work/etc TMPDIR=$work
unset MAKEFLAGS TVANE_MAKEFLAGS MAKELEVEL TVANE_CONC TOLVANE_BLD_CONC

# The sources: K01..K20 a cycle; the other classes in groups of 20, each
# naming the one before it (the first of a group names K01).
python3 - "$work/src" "$classes" "$javac" <<'PY' || exit 1
import sys
out, n, javac = sys.argv[1], int(sys.argv[2]), sys.argv[3]
groups = []
cyc = ["K%02d" % i for i in range(1, 21)]
for i, c in enumerate(cyc):
    nxt = cyc[(i + 1) % 20]
    open(f"{out}/{c}.java", "w").write(f"public class {c} {{ {nxt} next; int v() {{ return {i}; }} }}\n")
groups.append(cyc)
plain = ["P%03d" % i for i in range(1, n - 20 + 1)]
for g in range(0, len(plain), 20):
    grp = plain[g:g + 20]
    for i, c in enumerate(grp):
        prev = grp[i - 1] if i else "K01"
        open(f"{out}/{c}.java", "w").write(
            f"public class {c} {{ {prev} p; int v(int x) {{ return x * {i + 1}; }} }}\n")
    groups.append(grp)
with open(f"{out}/Makefile", "w") as mk:
    mk.write(".JAVAC:\nall:")
    for grp in groups:
        mk.write("".join(f" {c}.class" for c in grp))
    mk.write("\n")
    for grp in groups:
        mk.write(" + ".join(f"{c}.class" for c in grp) + ": " +
                 " ".join(f"{c}.java" for c in grp) + "\n")
        mk.write(f"\t{javac} -cp . " + " ".join(f"{c}.java" for c in grp) + "\n")
with open(f"{out}/build.xml", "w") as b:
    b.write('<project name="bench" default="c" basedir=".">\n'
            '  <target name="c"><javac srcdir="." destdir="." includeantruntime="false" debug="true" debuglevel="lines,source"/></target>\n'
            '</project>\n')
PY
find "$work/src" -type f -exec touch -d '-1 hour' {} +

"$bin/tvview" mkview -tag bench_java_view -vws "$work/view.vws" "$work/v" >/dev/null 2>"$work/err" ||
  { echo "bench java: no snapshot view: $(head -3 "$work/err")" >&2; exit 1; }
cp -a "$work/src/." "$work/v/" && cp -a "$work/src" "$work/ant"

timed() {  # DIR CMD...: "secs kb"
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f "%e %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err") ||
    echo "bench java: $* failed in $dir: $(head -3 "$work/err")" >&2
  tail -1 "$work/time"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
checked=yes
of=$(timed "$work/v" "$bin/tolvmake" -C gnu -s all)
af=$(timed "$work/ant" ant -q)
ours_classes=$(cd "$work/v" && ls ./*.class | sort)
ant_classes=$(cd "$work/ant" && ls ./*.class | sort)
if [ "$ours_classes" != "$ant_classes" ] || [ "$(echo "$ours_classes" | wc -l)" -ne "$classes" ]; then
  echo "bench java: class files differ" >&2
  checked=no
fi
for f in $ours_classes; do
  cmp -s "$work/v/$f" "$work/ant/$f" || { echo "bench java: $f differs" >&2; checked=no; break; }
done
grep -q "<cotarget name=K02.class" "$work/v/K01.class.dep" 2>/dev/null ||
  { echo "bench java: the cycle is not in K01.class.dep" >&2; checked=no; }
printf '%-10s %5s | %8s %8s %6s | %8s %8s %6s\n' case round "ours s" "ant s" ratio "ours MB" "ant MB" ratio
row() {  # case round ours ant
  read -r os ok <<<"$3"
  read -r as ak <<<"$4"
  printf '%-10s %5s | %8.2f %8.2f %6s | %8.1f %8.1f %6s\n' "$1" "$2" "$os" "$as" "$(ratio "$os" "$as")" \
    "$(awk "BEGIN{print $ok / 1024}")" "$(awk "BEGIN{print $ak / 1024}")" "$(ratio "$ok" "$ak")"
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "build,java $1 time,ant,$2,$os,$as,s,$checked" >>"$BENCH_RESULTS"
    echo "build,java $1 memory,ant,$2,$(awk "BEGIN{print $ok / 1024}"),$(awk "BEGIN{print $ak / 1024}"),MB,$checked" >>"$BENCH_RESULTS"
  fi
}
row full 1 "$of" "$af"
for r in $(seq 1 "$rounds"); do
  if [ $((r % 2)) -eq 1 ]; then
    o=$(timed "$work/v" "$bin/tolvmake" -C gnu -s all)
    a=$(timed "$work/ant" ant -q)
  else
    a=$(timed "$work/ant" ant -q)
    o=$(timed "$work/v" "$bin/tolvmake" -C gnu -s all)
  fi
  row no-op "$r" "$o" "$a"
done
[ "$checked" = yes ]
