#!/usr/bin/env bash
# tolvtool's view commands against svn, in one run on a warm cache, each row
# checked against the expected tree:
#   mkview -snapshot and setcs (a full load) of a repository of FILES files
#   (default 20,000) of about BYTES bytes (default 10,240: about 200 MB),
#   HOT of them (default 500) with VERSIONS versions (default 50), against
#   `svn checkout` of the same tree and history from a local repository;
#   update after the HOT files changed once more, against `svn update`.
# `git clone` and `git checkout` of the next commit are reported beside
# them.  Each row prints seconds and peak resident memory of both sides and
# the ratios (goal: ours/svn at most 1.0; peak memory at most svn's and flat
# in FILES).  The same load and update of a second repository a tenth the
# size (FILES/10 files in DIRS/10 directories, HOT/10 of them changed) give
# our peak memory at both sizes, "flat" when the large one is at most 1.1
# times the small one plus 1,024 KiB, else "grows".  Making the history
# takes a while: FILES, HOT and VERSIONS scale it down.  A missing peer is installed with apt-get when this runs as root.
#
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in viewcmd_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
files=${FILES:-20000}
dirs=${DIRS:-200}
hot=${HOT:-500}
versions=${VERSIONS:-50}
bytes=${BYTES:-10240}

have() { command -v "$1" >/dev/null; }
for p in svn:subversion svnadmin:subversion git:git; do
  tool=${p%%:*} pkg=${p#*:}
  if ! have "$tool" && [ "$(id -u)" -eq 0 ] && have apt-get; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$pkg" \
      >/dev/null 2>&1 || true
  fi
done
for tool in svn svnadmin /usr/bin/time; do
  have "$tool" || { echo "bench viewcmd: $tool is missing" >&2; exit 1; }
done

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home viewcmd
mkdir -p "$home/lib/mgrs"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
mkdir -p "$home/etc/magic"
cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
export TOLVANE_EDITION=full
export GIT_AUTHOR_NAME=bench GIT_AUTHOR_EMAIL=b@b GIT_COMMITTER_NAME=bench GIT_COMMITTER_EMAIL=b@b
ours=$bin/tolvtool
gen=$bin/viewcmd_bench
next=$((versions + 1))
sfiles=$((files / 10))
sdirs=$(((dirs + 9) / 10))
shot=$(((hot + 9) / 10))

report() {  # WORKLOAD OURS-LABEL PEER-LABEL PEER
  local os ok gs gk
  read -r os ok <"$work/$2"
  read -r gs gk <"$work/$3"
  awk -v w="$1" -v p="$4" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    printf "%-30s ours %7.3f s %8d KiB   %-14s %7.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "viewcmd,$1,$4,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "viewcmd,$1 peak memory,$4,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}

# same_tree DIR EXPECTED: DIR holds exactly the files of EXPECTED, byte for
# byte, besides the tools' own files (named by the extra diff arguments).
same_tree() {
  local dir=$1 want=$2
  shift 2
  diff -rq "$@" "$want" "$dir" >"$work/diff.out" 2>&1 || {
    echo "bench viewcmd: $dir differs from the expected tree:" >&2
    head -n 5 "$work/diff.out" >&2
    exit 1
  }
}

# ---- the history: ours through the library, the peers through commits ----
t0=$(date +%s)
"$gen" tree "$home/var" "$files" "$dirs" "$hot" "$versions" "$bytes"
echo "history made in $(($(date +%s) - t0)) s: $files files of $bytes bytes, $hot with $versions versions"
"$gen" files "$work/want1" "$files" "$dirs" "$hot" "$versions" "$bytes"
"$gen" files "$work/want2" "$files" "$dirs" "$hot" "$next" "$bytes"
mkdir -p "$home/var/small"
"$gen" tree "$home/var/small" "$sfiles" "$sdirs" "$shot" "$versions" "$bytes" /bench_viewcmd_small
"$gen" files "$work/swant1" "$sfiles" "$sdirs" "$shot" "$versions" "$bytes"
"$gen" files "$work/swant2" "$sfiles" "$sdirs" "$shot" "$next" "$bytes"

svnadmin create "$work/svnrepo"
svnurl=file://$work/svnrepo/bench_viewcmd
"$gen" files "$work/import" "$files" "$dirs" "$hot" 1 "$bytes"
svn -q import "$work/import" "$svnurl" -m tree
git init -q "$work/gitsrc"
cp -r "$work/import/." "$work/gitsrc/"
git -C "$work/gitsrc" add -A
git -C "$work/gitsrc" commit -q -m tree
rm -rf "$work/import"
svn -q checkout "$svnurl" "$work/svn_edit"
for v in $(seq 2 "$next"); do
  "$gen" files "$work/svn_edit" 0 "$dirs" "$hot" "$v" "$bytes"
  [ "$v" -eq "$next" ] && break
  svn -q commit -m "v$v" "$work/svn_edit"
  "$gen" files "$work/gitsrc" 0 "$dirs" "$hot" "$v" "$bytes"
  git -C "$work/gitsrc" commit -q -a -m "v$v"
done
echo "peers' history made in $(($(date +%s) - t0)) s"

# ---- full load ----
cat >"$work/cs" <<CS
element * /main/LATEST
load /bench_viewcmd
CS
cat >"$work/scs" <<CS
element * /main/LATEST
load /bench_viewcmd_small
CS
cat >"$work/ours_load.sh" <<'SH'
set -e
"$1" mkview -snapshot "$2"
cd "$2"
"$1" setcs "$3"
SH
timed ours_load_small "$work/ours_load_small.out" bash "$work/ours_load.sh" "$ours" "$work/v0" "$work/scs"
same_tree "$work/v0/bench_viewcmd_small" "$work/swant1" -x lost+found
timed ours_load "$work/ours_load.out" bash "$work/ours_load.sh" "$ours" "$work/v1" "$work/cs"
same_tree "$work/v1/bench_viewcmd" "$work/want1" -x lost+found
timed svn_co "$work/svn_co.out" svn -q checkout "$svnurl" "$work/svn_ws"
same_tree "$work/svn_ws" "$work/want1" -x .svn
timed git_clone "$work/git_clone.out" git clone -q "file://$work/gitsrc" "$work/git_ws"
same_tree "$work/git_ws" "$work/want1" -x .git

# ---- the HOT files changed once more, then updated ----
"$gen" bump "$home/var" "$next" "$bytes"
svn -q commit -m "v$next" "$work/svn_edit"
"$gen" files "$work/gitsrc" 0 "$dirs" "$hot" "$next" "$bytes"
git -C "$work/gitsrc" commit -q -a -m "v$next"
git -C "$work/git_ws" fetch -q origin

"$gen" bump "$home/var/small" "$next" "$bytes" /bench_viewcmd_small
(cd "$work/v0" && timed ours_update_small "$work/ours_update_small.out" "$ours" update)
same_tree "$work/v0/bench_viewcmd_small" "$work/swant2" -x lost+found
(cd "$work/v1" && timed ours_update "$work/ours_update.out" "$ours" update)
same_tree "$work/v1/bench_viewcmd" "$work/want2" -x lost+found
timed svn_up "$work/svn_up.out" svn -q update "$work/svn_ws"
same_tree "$work/svn_ws" "$work/want2" -x .svn
timed git_co "$work/git_co.out" git -C "$work/git_ws" checkout -q --detach origin/HEAD
same_tree "$work/git_ws" "$work/want2" -x .git

echo "$files files, $hot changed:"
report "mkview+setcs (full load)" ours_load svn_co "svn checkout"
report "mkview+setcs (full load)" ours_load git_clone "git clone"
report "update of $hot changed files" ours_update svn_up "svn update"
report "update of $hot changed files" ours_update git_co "git checkout"
echo "our peak memory at $sfiles and $files files:"
flatness "mkview+setcs (full load)" "$sfiles" ours_load_small "$files" ours_load
flatness "update of the changed files" "$sfiles" ours_update_small "$files" ours_update
