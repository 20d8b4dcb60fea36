#!/usr/bin/env bash
# tolvtool's label and attribute commands over one tree of FILES files
# (default 10,000) in DIRS folders (default 100), against the peers that do
# the same per file, in one run on a warm cache, each row the median of RUNS
# runs (default 5) and checked:
#   mklabel -recurse REL1 .  against `cvs tag -R REL1` (one tag per file),
#                            with `git tag` as a reference row;
#   rmlabel -recurse REL1 .  against `cvs tag -d -R REL1`;
#   mkattr -replace -recurse Status '"okN"' .
#                            against `svn propset -R` and `svn commit`;
#   the label calls of one mklabel run, from its trace: ceil(n / 64) for n
#   versions.
# Each row prints seconds and peak resident memory of both sides and the
# ratios (goal: ours/peer at most 1.0, peak memory at most the peer's).  A
# peer that is missing is installed with apt-get when this runs as root, or
# its rows are reported as not measured.
#
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in cmd_meta_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
runs=${RUNS:-5}
files=${FILES:-10000}
dirs=${DIRS:-100}

have() { command -v "$1" >/dev/null; }
for p in cvs:cvs svn:subversion git:git; do
  tool=${p%%:*} pkg=${p#*:}
  if ! have "$tool" && [ "$(id -u)" -eq 0 ] && have apt-get; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$pkg" \
      >/dev/null 2>&1 || true
  fi
done
have /usr/bin/time || { echo "bench cmd_meta: /usr/bin/time is missing" >&2; exit 1; }

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home cmd_meta
mkdir -p "$home/lib/mgrs"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
mkdir -p "$home/etc/magic"
cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@b

"$bin/cmd_meta_bench" tree "$home/var" "$files" "$dirs"
"$bin/cmd_meta_bench" mkview "$home/var" bench "$work/ws"
ws=$work/ws/bench_meta
ours=$bin/tolvtool
# Every file and folder has a version: the root's and lost+found's too.
versions=$((files + dirs + 2))

# run LABEL CHECK CMD...: one timed run as LABEL.N (N counts up per label),
# its output accepted by CHECK.
declare -A nth
run() {
  local label=$1 check=$2 i
  shift 2
  i=$((${nth[$label]:-0} + 1))
  nth[$label]=$i
  /usr/bin/time -f "%e %M" -o "$work/$label.$i.t" "$@" >"$work/$label.out" 2>"$work/$label.err" || {
    echo "bench cmd_meta: $label failed:" >&2
    tail -n 20 "$work/$label.err" >&2
    exit 1
  }
  tail -n 1 "$work/$label.$i.t" >"$work/$label.$i"
  "$check" "$work/$label.out" || { echo "bench cmd_meta: $label output wrong" >&2; tail -n 5 "$work/$label.out" >&2; exit 1; }
}

# The medians of a label's runs as "seconds kilobytes" in $work/LABEL.
settle() {
  local label=$1 n=${nth[$1]}
  cat "$work/$label".[0-9]* | sort -n -k1,1 | awk -v n="$n" '{ s[NR] = $1 } END { printf "%s", s[int((n + 1) / 2)] }' >"$work/$label"
  cat "$work/$label".[0-9]* | sort -n -k2,2 | awk -v n="$n" '{ m[NR] = $2 } END { printf " %s\n", m[int((n + 1) / 2)] }' >>"$work/$label"
}

report() {  # WORKLOAD OURS-LABEL PEER-LABEL PEER
  read -r os ok <"$work/$2"
  read -r gs gk <"$work/$3"
  awk -v w="$1" -v p="$4" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    printf "%-28s ours %7.3f s %8d KiB   %-16s %7.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "cmd_meta,$1,$4,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "cmd_meta,$1 peak memory,$4,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}

not_measured() { printf "%-28s not measured: %s is not installed\n" "$1" "$2"; }

summary_is() {  # FILE FIRST-LINE NUMBER-LINE
  grep -qx "$2" "$1" && grep -qx "$3" "$1"
}
check_mk() { summary_is "$1" "Attempted to apply labels to $versions versions." "	$versions newly applied"; }
check_rm() { summary_is "$1" "Attempted to remove labels from $versions versions." "	$versions removed"; }
check_attr() { [ "$(grep -c '^Created attribute "Status"' "$1")" -eq "$versions" ]; }
check_none() { :; }

# ---- ours: label and unlabel in turns, then the attributes ----
cd "$ws"
for i in $(seq "$runs"); do
  run ours_mk check_mk "$ours" mklabel -nc -recurse REL1 .
  run ours_rm check_rm "$ours" rmlabel -nc -recurse REL1 .
done
for i in $(seq "$runs"); do
  run ours_attr check_attr "$ours" mkattr -nc -replace -recurse Status "\"ok$i\"" .
done
settle ours_mk
settle ours_rm
settle ours_attr
# The batches of one run, from the trace.
TOLVANE_TRACE=vob_label "$ours" mklabel -nc -silent -recurse REL1 . >/dev/null 2>"$work/trace"
calls=$(grep -c 'vob_vers_add_label: ' "$work/trace" || true)
want=$(((versions + 63) / 64))
printf "%-28s %d versions: %d calls of the repository library (ceil(n/64) = %d)\n" \
  "mklabel batches" "$versions" "$calls" "$want"
[ "$calls" -eq "$want" ] || { echo "bench cmd_meta: $calls label calls, $want expected" >&2; exit 1; }
"$ours" rmlabel -nc -silent -recurse REL1 . >/dev/null
cd "$work"

# ---- cvs: one tag per file ----
if have cvs; then
  export CVSROOT=$work/cvsroot
  cvs -Q init
  "$bin/cmd_meta_bench" files "$work/cvs_import" "$files" "$dirs"
  (cd "$work/cvs_import" && cvs -Q import -m bench bench vendor start)
  cvs -Q checkout -d "$work/cvs_ws" bench
  check_cvs_tagged() { [ "$(cd "$work/cvs_ws" && cvs -Q status -v d1 2>/dev/null | grep -c '	REL1 ')" -gt 0 ]; }
  cd "$work/cvs_ws"
  for i in $(seq "$runs"); do
    run cvs_mk check_none cvs -Q tag -R REL1 .
    check_cvs_tagged || { echo "bench cmd_meta: cvs tag made no tags" >&2; exit 1; }
    run cvs_rm check_none cvs -Q tag -d -R REL1 .
  done
  cd "$work"
  settle cvs_mk
  settle cvs_rm
  report "mklabel -recurse $files files" ours_mk cvs_mk "cvs tag -R"
  report "rmlabel -recurse $files files" ours_rm cvs_rm "cvs tag -d -R"
else
  not_measured "mklabel/rmlabel vs cvs" cvs
fi

# ---- git: one tag for the whole tree (reference) ----
if have git; then
  "$bin/cmd_meta_bench" files "$work/git" "$files" "$dirs"
  git -C "$work/git" init -q
  git -C "$work/git" add -A
  git -C "$work/git" commit -q -m tree
  for i in $(seq "$runs"); do
    run git_mk check_none git -C "$work/git" tag REL1
    git -C "$work/git" tag -d REL1 >/dev/null
  done
  settle git_mk
  report "mklabel -recurse $files files" ours_mk git_mk "git tag (ref.)"
else
  not_measured "mklabel vs git tag" git
fi

# ---- svn: a property on every file, committed ----
if have svn && have svnadmin; then
  svnadmin create "$work/svnrepo"
  "$bin/cmd_meta_bench" files "$work/svn_import" "$files" "$dirs"
  svn -q import "$work/svn_import" "file://$work/svnrepo/bench" -m tree
  svn -q checkout "file://$work/svnrepo/bench" "$work/svn_ws"
  cat >"$work/svn_attr.sh" <<'SH'
set -e
cd "$1"
svn -q propset -R status "ok$2" .
svn -q commit -m status
SH
  check_svn() { [ "$(svn propget status "$work/svn_ws/d1/f100.txt" 2>/dev/null)" != "" ]; }
  for i in $(seq "$runs"); do
    run svn_attr check_none bash "$work/svn_attr.sh" "$work/svn_ws" "$i"
    check_svn || { echo "bench cmd_meta: svn propset made no property" >&2; exit 1; }
  done
  settle svn_attr
  report "mkattr -recurse $files files" ours_attr svn_attr "svn propset+ci"
else
  not_measured "mkattr vs svn" subversion
fi
