#!/usr/bin/env bash
# What a short command pays before and around its own work, against a peer
# doing the same, on a warm cache:
#   mktag (a registry of TAGS repository tags, default 10,000)   git tag
#   mklabel of one file in a snapshot view                        git tag
#   tolvmake, its one target up to date (outside any view)        make
#   mkelem -mkpath -ci of one file                                git commit of
#                                                                 a staged file
#   tolvtool with an unknown word                                 git --version
# For each: instructions of the whole run and the loader's share of them
# (callgrind, when valgrind is installed), the loader's relocations (all of
# the run, and the relative ones of the start) and symbol lookups
# (LD_DEBUG), the shared objects mapped, and of RUNS runs (default 5) the
# median peak resident memory with that run's minor page faults.
# Every run's exit status is checked.  Runs the programs of the bench build
# in $TOLVANE_BIN under a private product home; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in tolvtool tolvmake tvlockmgr admin_fill cmd_meta_bench elem_bench; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
for tool in git make /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench footprint: $tool is missing" >&2; exit 1; }
done
tags=${TAGS:-10000}
runs=${RUNS:-5}
have_valgrind=no
command -v valgrind >/dev/null && have_valgrind=yes

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home footprint
mkdir -p "$home/lib/mgrs" "$home/etc/magic"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@b

# The registry, and a one-file view for mklabel, in the product home.
"$bin/admin_fill" "$home/etc/rgy" "$tags"
"$bin/cmd_meta_bench" tree "$home/var" 1 1
"$bin/cmd_meta_bench" mkview "$home/var" bench "$work/ws"
cp "$home/etc/rgy/vob_tag" "$work/vob_tag.filled"
label_ws=$work/ws/bench_meta
# mkelem's repository and view in a home of their own: its name look-ups
# would otherwise walk the registry's many tags.
ehome=$work/ehome
mkdir -p "$ehome/etc/magic" "$ehome/lib/mgrs" "$ehome/log" "$ehome/var"
cp "$home/lib/"*.dbd "$ehome/lib/"
ln -s "$bin/../lib/mgrs/text_file_delta" "$ehome/lib/mgrs/text_file_delta"
cp "$bin/../etc/magic/default.magic" "$ehome/etc/magic/"
TOLVANE_HOME=$ehome "$bin/elem_bench" history "$ehome/var" 3
TOLVANE_HOME=$ehome "$bin/elem_bench" mkview "$ehome/var" bench "$work/ews"
elem_ws=$work/ews/bench_elem
mkdir -p "$work/stg/m.vbs" "$work/mk" "$work/mkbi"
printf 'all:\n' >"$work/mk/Makefile"
touch "$work/mkbi/builtin.mk" "$work/mkbi/gnubuiltin.mk" "$work/mkbi/gnubuiltinvars.mk"
export TVANE_MK_BUILTINS=$work/mkbi
git init -q "$work/git"
echo base >"$work/git/base.txt"
git -C "$work/git" add base.txt
git -C "$work/git" commit -q -m base
uuid() { printf '22222222-0000-4000-8000-%012x' "$1"; }

# Each row: prep_<row> readies one run (untimed), cmd_<row> prints the
# command's words and dir_<row> its folder; row_home and row_status hold a
# row's product home and exit status where they are not the usual ones.  $k numbers the run (kept in a
# file: runs are made in subshells too).
echo 0 >"$work/k"
declare -A row_home=([mkelem]=$ehome) row_status=([unknown]=2)
prep_mktag() {
  # A tag made first, so the measured one finds the registry's key file.
  cp "$work/vob_tag.filled" "$home/etc/rgy/vob_tag"
  "$bin/tolvtool" mktag -vob -tag /vobs/m0 -region region1 -uuid "$(uuid 0)" "$work/stg/m.vbs" >/dev/null
}
cmd_mktag() { echo "$bin/tolvtool mktag -vob -tag /vobs/m1 -region region1 -uuid $(uuid 1) $work/stg/m.vbs"; }
dir_mktag() { echo "$label_ws"; }
prep_mklabel() { (cd "$label_ws" && "$bin/tolvtool" rmlabel -nc REL1 d1/f1.txt >/dev/null 2>&1) || true; }
cmd_mklabel() { echo "$bin/tolvtool mklabel -nc REL1 d1/f1.txt"; }
dir_mklabel() { echo "$label_ws"; }
prep_tolvmake() { :; }
cmd_tolvmake() { echo "$bin/tolvmake -f Makefile"; }
dir_tolvmake() { echo "$work/mk"; }
prep_mkelem() { mkdir -p "$elem_ws/m$k" && echo "file $k" >"$elem_ws/m$k/f.txt"; }
cmd_mkelem() { echo "$bin/tolvtool mkelem -nc -mkpath -ci m$k/f.txt"; }
dir_mkelem() { echo "$elem_ws"; }
prep_unknown() { :; }
cmd_unknown() { echo "$bin/tolvtool frob"; }
dir_unknown() { echo "$work"; }
prep_git_tag() { git -C "$work/git" tag -d m1 >/dev/null 2>&1 || true; }
cmd_git_tag() { echo "git tag m1"; }
dir_git_tag() { echo "$work/git"; }
prep_make() { :; }
cmd_make() { echo "make -f Makefile"; }
dir_make() { echo "$work/mk"; }
# The new file is staged untimed: git commit is the one program run.
prep_git_add() { echo "file $k" >"$work/git/f$k.txt" && git -C "$work/git" add "f$k.txt"; }
cmd_git_add() { echo "git commit -q -m next"; }
dir_git_add() { echo "$work/git"; }
prep_git_version() { :; }
cmd_git_version() { echo "git --version"; }
dir_git_version() { echo "$work"; }

# once ROW PREFIX...: one run of the row's command under PREFIX, in its
# folder; its standard error on standard output, its own output dropped.
# A run that exits otherwise than WANT is noted and fails the bench.
once() {
  local row=$1 want=$2 rc=0
  shift 2
  k=$(($(cat "$work/k") + 1))
  echo "$k" >"$work/k"
  "prep_$row"
  # shellcheck disable=SC2069 # the error output is kept, the output dropped
  (cd "$("dir_$row")" && export TOLVANE_HOME="${row_home[$row]:-$home}" &&
    eval "$* $("cmd_$row")" 2>&1 >/dev/null) || rc=$?
  if [ "$rc" -ne "$want" ]; then
    echo "bench footprint: $row exited $rc (wanted $want)" >&2
    touch "$work/failed"
  fi
}

# measure ROW: one line of figures, also kept as "instructions peak" in
# $work/ROW.fig.
measure() {
  local row=$1 want=${row_status[$1]:-0} ir=- ld=- rel relr look objs kb faults
  once "$row" "$want" >/dev/null
  if [ "$have_valgrind" = yes ]; then
    once "$row" "$want" valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" >/dev/null
    read -r ir ld < <(python3 - "$work/cg.out" <<'PY'
import re, sys
names, cur, skip, tot, ld = {}, None, False, 0, 0
def name(v):
    m = re.match(r"\((\d+)\)(?: (.*))?", v)
    if not m:
        return v
    if m.group(2):
        names[m.group(1)] = m.group(2)
    return names.get(m.group(1), "?")
for line in open(sys.argv[1], errors="replace"):
    if line.startswith("ob="):
        cur = name(line[3:].strip())
    elif line.startswith("cob="):
        name(line[4:].strip())
    elif line.startswith("calls="):
        skip = True
    elif line[:1].isdigit() or line[:1] in "+-*":
        if skip:
            skip = False
            continue
        parts = line.split()
        if len(parts) > 1:
            tot += int(parts[1])
            if cur and "/ld-linux" in cur:
                ld += int(parts[1])
print(tot, ld)
PY
    )
  fi
  # The loader's final counts, printed at exit.
  rel=$(once "$row" "$want" LD_DEBUG=statistics | sed -n 's/.*final number of relocations: *//p' | tail -1)
  relr=$(once "$row" "$want" LD_DEBUG=statistics | sed -n 's/.*number of relative relocations: *//p' | tail -1)
  look=$(once "$row" "$want" LD_DEBUG=bindings | grep -c 'binding file' || true)
  objs=$(once "$row" "$want" LD_DEBUG=files | grep -c 'calling init' || true)
  read -r kb faults < <(for _ in $(seq "$runs"); do once "$row" "$want" /usr/bin/time -f "'%M %R'" | tail -1; done |
    sort -n | awk -v n="$runs" '{ m[NR] = $0 } END { print m[int((n + 1) / 2)] }')
  printf "%-14s %12s %10s %7s %7s %7s %5s %8s %6s\n" "$row" "$ir" "$ld" "${rel:--}" "${relr:--}" "$look" "$objs" "$kb" "$faults"
  echo "${ir/-/0} $kb" >"$work/$row.fig"
}

printf "%-14s %12s %10s %7s %7s %7s %5s %8s %6s\n" command instructions loader relocs relative lookups objs peak_KiB faults
# Our command and its peer, one pair a line.
pairs=("mktag git_tag" "mklabel git_tag" "tolvmake make" "mkelem git_add" "unknown git_version")
for pair in "${pairs[@]}"; do
  read -r ours peer <<<"$pair"
  measure "$ours"
  [ -e "$work/$peer.fig" ] || measure "$peer"
done
checked=yes
[ ! -e "$work/failed" ] || checked=no
if [ -n "${BENCH_RESULTS:-}" ]; then
  for pair in "${pairs[@]}"; do
    read -r ours peer <<<"$pair"
    read -r oi ok <"$work/$ours.fig"
    read -r pi pk <"$work/$peer.fig"
    [ "$have_valgrind" = no ] || echo "footprint,$ours instructions,$peer,1,$oi,$pi,instructions,$checked" >>"$BENCH_RESULTS"
    echo "footprint,$ours peak memory,$peer,1,$ok,$pk,KiB,$checked" >>"$BENCH_RESULTS"
  done
fi
[ "$checked" = yes ]
