#!/usr/bin/env bash
# The make engine's macro tables and expansion against GNU make on seeded
# inputs: wall time and peak memory side by side, and the expansion of
# both compared.  mfdump (--defs, --expand) against make -r -R -n with
# $(info ...) in the same run.
#
# Usage: TOLVANE_BIN=<build>/bin bench/make.sh
#   BENCH_MAKE_SCALES   definition counts (default "10000 100000"); appends
#                       to one macro are a tenth, value words the same count
#   BENCH_MAKE_PARSE    rule counts of the parse cases (default "1000 10000 100000")
#   BENCH_MAKE_DIALECT  rule counts of the GNU and BSD flavour cases
#                       (default "1000 10000 100000")
#   BENCH_MAKE_WORDS    word counts of the long-value cases (default "10000 100000")
#   BENCH_MAKE_JAVA     .java file count of the javaclasses case, in 100
#                       folders (default 10000)
#   BENCH_MAKE_SCRIPTS  target counts of the actual-script case (default 10000)
#   BENCH_MAKE_INFER    target counts of the validation case (default 10000)
#   BENCH_MAKE_KEEP     keep the work directory when set
#
# The parse cases read std-subset makefiles (mfdump -C std -r --no-dump
# against make -r -R -n ... nothing, the full dump against make -pn, bmake
# -r -n when installed), once targets and prerequisites are checked equal.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
mfdump=$bin/mfdump
gen=$here/make/gen.py
# A default is taken whole and split where it is used: quoted inside the
# expansion of a for list it would stay one word.
scales=${BENCH_MAKE_SCALES:-10000 100000}
parse_sizes=${BENCH_MAKE_PARSE:-1000 10000 100000}
dialect_sizes=${BENCH_MAKE_DIALECT:-1000 10000 100000}
word_sizes=${BENCH_MAKE_WORDS:-10000 100000}
for tool in make python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench make: $tool is missing" >&2; exit 1; }
done
[ -x "$mfdump" ] || { echo "bench make: $mfdump is not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-make.XXXXXX")
[ -n "${BENCH_MAKE_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch Makefile
mkdir -p etc && touch etc/builtin.mk etc/gnubuiltin.mk etc/gnubuiltinvars.mk
export TOLVANE_HOME=$work TVANE_MK_BUILTINS=$work/etc
unset MAKEFLAGS TVANE_MAKEFLAGS
failures=0

rounds=${BENCH_MAKE_ROUNDS:-3}

# run_once OUT command...: one run with stdout to OUT; prints "secs kb", the
# wall time from a nanosecond clock and the peak memory.
run_once() {
  local out=$1; shift
  local t0 t1
  t0=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$@" >"$out" 2>"$work/err" ||
    echo "bench make: $* failed: $(head -3 "$work/err")" >&2
  t1=$(date +%s%N)
  echo "$(awk -v n=$((t1 - t0)) 'BEGIN { printf "%.6f", n / 1e9 }') $(tail -1 "$work/time")"
}

# measure OUT command...: best wall time of the rounds and the largest peak
# memory, as "secs kb" (the cases without a peer).
measure() {
  local out=$1; shift
  local best="" peak=0 secs kb
  for ((r = 0; r < rounds; r++)); do
    read -r secs kb < <(run_once "$out" "$@")
    if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best=$secs; fi
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$best $peak"
}

# versus OUT_A OUT_B :: CMD_A... :: CMD_B...: the two commands in alternating
# rounds; sets m1 and m2 ("best-secs peak-kb") and the rounds' times and
# peaks in t_a t_b k_a k_b.
versus() {
  local out_a=$1 out_b=$2; shift 3
  local a=() b=() secs kb best_a="" best_b="" peak_a=0 peak_b=0
  while [ "$1" != :: ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  t_a=() t_b=() k_a=() k_b=()
  for ((r = 0; r < rounds; r++)); do
    read -r secs kb < <(run_once "$out_a" "${a[@]}")
    t_a+=("$secs") k_a+=("$kb")
    if [ -z "$best_a" ] || awk "BEGIN{exit !($secs < $best_a)}"; then best_a=$secs; fi
    [ "$kb" -gt "$peak_a" ] && peak_a=$kb
    read -r secs kb < <(run_once "$out_b" "${b[@]}")
    t_b+=("$secs") k_b+=("$kb")
    if [ -z "$best_b" ] || awk "BEGIN{exit !($secs < $best_b)}"; then best_b=$secs; fi
    [ "$kb" -gt "$peak_b" ] && peak_b=$kb
  done
  m1="$best_a $peak_a" m2="$best_b $peak_b"
}

# report WORKLOAD PEER CHECKED: the rounds of the last versus, seconds and
# peak kB, to $BENCH_RESULTS.
report() {
  [ -n "${BENCH_RESULTS:-}" ] || return 0
  local i
  for i in "${!t_a[@]}"; do
    echo "make,$1,$2,$((i + 1)),${t_a[$i]},${t_b[$i]},s,$3" >>"$BENCH_RESULTS"
    echo "make,$1,$2,$((i + 1)),${k_a[$i]},${k_b[$i]},kB,$3" >>"$BENCH_RESULTS"
  done
}

printf '%-10s %8s | %8s %8s %6s | %8s %8s | %s\n' case n "mf s" "make s" ratio "mf MB" "make MB" same
row() {  # case n mfout makeout mf-measure make-measure [label]
  local name=$1 n=$2 a=$3 b=$4
  read -r ms mk <<<"$5"
  read -r gs gk <<<"$6"
  local ratio same=yes
  ratio=$(awk "BEGIN{ if ($gs > 0) printf \"%.2f\", $ms / $gs; else print \"-\" }")
  cmp -s <(tail -1 "$a") <(head -1 "$b") || { same=NO; failures=$((failures + 1)); }
  report "$name $n${7:+ $7}" "make -r -R -n" "$([ $same = yes ] && echo yes || echo no)"
  printf '%-10s %8s | %8s %8s %6s | %8.1f %8.1f | %s\n' "$name" "$n" "$ms" "$gs" "$ratio" \
    "$(awk "BEGIN{print $mk/1024}")" "$(awk "BEGIN{print $gk/1024}")" "$same"
}

for n in $scales; do
  python3 "$gen" defs "$n" $((n / 10)) 1 defs || exit 1
  expand='$(APP) $(V'$((n - 1))')'
  versus mf.out mk.out :: "$mfdump" --no-tables --defs defs.defs --expand "$expand" :: \
    make -r -R -n -f defs.mk EXPAND_CASE="$expand"
  row defs "$n" mf.out mk.out "$m1" "$m2"

  python3 "$gen" words "$n" 2 words || exit 1
  for pat in '$(X:.c=.o)' '$(X:%.c=obj/%.o)'; do
    versus mf.out mk.out :: "$mfdump" --no-tables --defs words.defs --expand "$pat" :: \
      make -r -R -n -f words.mk EXPAND_CASE="$pat"
    row "subst" "$n" mf.out mk.out "$m1" "$m2" "$pat"
  done
done
echo
printf '%-10s %8s | %8s %8s %6s | %8s %8s | %s\n' parse n "mf s" "make s" ratio "mf MB" "make MB" same
prow() {  # case n same mf-measure make-measure [peer]: the peer's name reports the rounds
  read -r ms mk <<<"$4"
  read -r gs gk <<<"$5"
  local ratio
  [ -n "${6:-}" ] && report "$1 $2" "$6" "$([ "$3" = yes ] && echo yes || echo no)"
  ratio=$(awk "BEGIN{ if ($gs > 0) printf \"%.2f\", $ms / $gs; else print \"-\" }")
  printf '%-10s %8s | %8s %8s %6s | %8.1f %8.1f | %s\n' "$1" "$2" "$ms" "$gs" "$ratio" \
    "$(awk "BEGIN{print $mk/1024}")" "$(awk "BEGIN{print $gk/1024}")" "$3"
}
parse_case() {  # name n file
  local name=$1 n=$2 f=$3 same=yes
  "$mfdump" --no-tables -- -C std -r -f "$f" >dump.out 2>/dev/null
  make -r -R -pn -f "$f" nothing >db.out 2>/dev/null
  python3 "$here/make/samerules.py" dump.out db.out || { same=NO; failures=$((failures + 1)); }
  versus mf.out mk.out :: "$mfdump" --no-dump -- -C std -r -f "$f" :: make -r -R -n -f "$f" nothing
  prow "$name" "$n" "$same" "$m1" "$m2" "make -r -R -n"
  versus mf.out mk.out :: "$mfdump" --no-tables -- -C std -r -f "$f" :: make -r -R -pn -f "$f" nothing
  prow "$name -p" "$n" "$same" "$m1" "$m2" "make -r -R -pn"
  if command -v bmake >/dev/null; then
    versus mf.out mk.out :: "$mfdump" --no-dump -- -C std -r -f "$f" :: bmake -r -n -f "$f" nothing
    prow "$name bmk" "$n" "$same" "$m1" "$m2" "bmake -r -n"
  fi
}
for n in $parse_sizes; do
  python3 "$gen" rules "$n" 1 rules || exit 1
  parse_case rules "$n" rules.mk
done
python3 "$gen" longline 20000 2 longline && parse_case longline 20000 longline.mk
python3 "$gen" appends 10000 3 appends && parse_case appends 10000 appends.mk
# Nesting stays under the reader's cap of 200 levels.
python3 "$gen" nested 190 4 nested && parse_case nested 190 nested.mk
python3 "$gen" bigline 1000000 5 bigline && parse_case bigline 1000000 bigline.mk

# The dialect cases: the GNU flavour (ifneq, :=, $(patsubst) per block of
# 100 rules) read with -C gnu, the BSD flavour (.if defined() && ${X:M*.o},
# ${X:S/.o/.c/g}) with the bsdnetr2 variant, and one long value through the
# functions and modifiers.  Times and peak memory of mfdump alone; the word
# cases also print the time per word at each size, which stays flat when the
# expansion is linear in the value's length.
echo
printf '%-10s %8s | %8s %8s | %s\n' dialect n "mf s" "mf MB" "us/word"
drow() {  # case n measure [words]
  read -r ms mk <<<"$3"
  local per="-"
  [ -n "${4:-}" ] && per=$(awk "BEGIN{printf \"%.3f\", $ms * 1000000 / $4}")
  printf '%-10s %8s | %8s %8.1f | %s\n' "$1" "$2" "$ms" "$(awk "BEGIN{print $mk/1024}")" "$per"
}
for n in $dialect_sizes; do
  python3 "$gen" gnurules "$n" 6 gnurules || exit 1
  drow "gnu rules" "$n" "$(measure mf.out "$mfdump" --no-dump -- -C gnu -r -f gnurules.mk nothing)"
  python3 "$gen" bsdrules "$n" 7 bsdrules || exit 1
  drow "bsd rules" "$n" "$(TVANE_MAKE_COMPAT=bsdnetr2 measure mf.out "$mfdump" --no-dump -- -r -f bsdrules.mk nothing)"
done
for n in $word_sizes; do
  python3 "$gen" gnuwords "$n" 8 gnuwords || exit 1
  drow "gnu words" "$n" "$(measure mf.out "$mfdump" --no-dump -- -C gnu -r -f gnuwords.mk nothing)" "$n"
  python3 "$gen" bsdwords "$n" 9 bsdwords || exit 1
  drow "bsd words" "$n" "$(TVANE_MAKE_COMPAT=bsdnetr2 measure mf.out "$mfdump" --no-dump -- -r -f bsdwords.mk nothing)" "$n"
done

# javaclasses over a tree of .java files in 100 folders against GNU make's
# $(wildcard) and $(patsubst) on the same tree, the class lists checked equal
# first; the actual scripts of explicit rules (mfdump --scripts) against the
# recipes make -n -r prints.  With strace, the stat and directory-read calls
# of both are counted.
echo
printf '%-10s %8s | %8s %8s %6s | %8s %8s | %s\n' model n "mf s" "make s" ratio "mf MB" "make MB" same
words_of() {  # FILE: the sorted words that end in .class, one a line
  tr ' ' '\n' <"$1" | grep '\.class$' | sort
}
syscalls() {  # LABEL command...: stat-family and getdents64 calls under strace -f -c
  command -v strace >/dev/null || return 0
  strace -f -c -o "$work/strace" "${@:2}" >/dev/null 2>&1
  awk -v l="$1" '$NF ~ /^(stat|lstat|fstat|newfstatat|statx|getdents64)$/ {c[$NF]=$4}
    END {printf "  %-14s", l; for (k in c) printf " %s=%s", k, c[k]; print ""}' "$work/strace"
}
jn=${BENCH_MAKE_JAVA:-10000}
mkdir -p "$work/java" && cd "$work/java" || exit 1
python3 "$gen" javatree "$jn" 100 11 java || exit 1
versus mf.out mk.out :: "$mfdump" --no-tables --no-model --expand '$(C)' -- -C gnu -r -f java.mk :: \
  make -r -R -n -f java.gnu.mk
words_of mf.out >mf.words
words_of mk.out >mk.words
same=yes
{ [ -s mf.words ] && cmp -s mf.words mk.words; } || { same=NO; failures=$((failures + 1)); }
prow javaclass "$jn" "$same" "$m1" "$m2" "make -r -R -n"
syscalls mfdump "$mfdump" --no-tables --no-model --expand '$(C)' -- -C gnu -r -f java.mk
syscalls make make -r -R -n -f java.gnu.mk
for n in ${BENCH_MAKE_SCRIPTS:-10000}; do
  mkdir -p "$work/scripts$n" && cd "$work/scripts$n" || exit 1
  python3 "$gen" scripts "$n" 12 scripts || exit 1
  mapfile -t goals <scripts.goals
  versus mf.out mk.out :: "$mfdump" -- -C gnu -r -f scripts.mk --scripts "${goals[@]}" :: \
    make -r -R -n -f scripts.mk "${goals[@]}"
  # Our lines keep their "@"; make -n shows the command without it.
  sed -n 's/^    \(+ \)\{0,1\}@\{0,1\}//p' mf.out >mf.lines
  same=yes
  { [ -s mf.lines ] && cmp -s mf.lines mk.out; } || { same=NO; failures=$((failures + 1)); }
  prow scripts "$n" "$same" "$m1" "$m2" "make -r -R -n"
  syscalls mfdump "$mfdump" -- -C gnu -r -f scripts.mk --scripts "${goals[@]}"
  syscalls make make -r -R -n -f scripts.mk "${goals[@]}"
done
# Target validation: every goal's rule found (mfdump --validate all) against
# make -q -r all, on targets of a pattern and a suffix rule with sources in
# two VPATH folders; each target's implied dependency is first checked
# against the source of the recipe make -n -B prints for it.
for n in ${BENCH_MAKE_INFER:-10000}; do
  mkdir -p "$work/infer$n" && cd "$work/infer$n" || exit 1
  python3 "$gen" infer "$n" 13 infer || exit 1
  "$mfdump" --validate -- -C gnu -r -f infer.mk all 2>/dev/null |
    awk '/^validate: /{t=$2} /^  imp_dep: ./{print t, $2}' | sort >mf.pairs
  make -r -n -B -f infer.mk all | awk '{print $NF, $(NF-2)}' | sort >mk.pairs
  same=yes
  { [ -s mf.pairs ] && cmp -s mf.pairs mk.pairs; } || { same=NO; failures=$((failures + 1)); }
  versus mf.out mk.out :: "$mfdump" --validate --no-dump -- -C gnu -r -f infer.mk all :: \
    make -q -r -f infer.mk all
  prow validate "$n" "$same" "$m1" "$m2" "make -q -r"
  syscalls mfdump "$mfdump" --validate --no-dump -- -C gnu -r -f infer.mk all
  syscalls make make -q -r -f infer.mk all
done
cd "$work" || exit 1
[ "$failures" -eq 0 ] || { echo "bench make: $failures cases differ from GNU make" >&2; exit 1; }
