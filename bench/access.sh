#!/usr/bin/env bash
# tolvtool's lock and storage protection commands against their peers, in
# one run on a warm cache, each row checked:
#   lslock of a repository with LOCKS locked elements (default 10,000), and
#   of LOCKS / 10 of them for the memory, against `svnadmin lslocks` of a
#   repository with as many locks;
#   lock of BATCH elements (default 1,000) in one command, and of BATCH / 10
#   for the memory, against `svn lock` of as many paths in one command
#   (local repository);
#   protectvob -chgrp of the storage of FILES elements (default 20,000, a
#   container each), and of a second repository's storage of FILES / 10,
#   against `chown -R` then `chmod -R` on a copy of each.
# Each row prints seconds and peak resident memory of both sides and the
# time ratio (goal: ours/peer at most 1.0).  Each command's memory at the
# two sizes is printed with the ratio large/small and "flat" when the
# larger is at most 1.1 times the smaller plus 1,024 KiB (the allocator's
# and the page tables' slack; a command holding a record an object would
# pass it at these sizes), else "grows".  A missing peer is installed with
# apt-get when this runs as root.  protectvob needs a group to give the
# storage: as root another group, else a second group of the user; without
# one that row is not measured.
#
# Runs the programs of the bench build in $TOLVANE_BIN under a private
# tvlockmgr; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in access_bench tolvtool tvlockmgr; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
done
files=${FILES:-20000}
dirs=${DIRS:-200}
locks=${LOCKS:-10000}
batch=${BATCH:-1000}
small_batch=$((batch / 10))
small_files=$((files / 10))
small_dirs=$((dirs / 10 > 0 ? dirs / 10 : 1))
[ "$small_batch" -gt 0 ] && [ $((locks / 10)) -gt 0 ] || { echo "bench access: LOCKS and BATCH must be 10 or more" >&2; exit 1; }
[ $((locks + batch + small_batch)) -le "$files" ] ||
  { echo "bench access: LOCKS + BATCH + BATCH / 10 exceeds FILES" >&2; exit 1; }

have() { command -v "$1" >/dev/null; }
if ! have svn && [ "$(id -u)" -eq 0 ] && have apt-get; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends subversion \
    >/dev/null 2>&1 || true
fi
for tool in svn svnadmin /usr/bin/time; do
  have "$tool" || { echo "bench access: $tool is missing" >&2; exit 1; }
done

. "$(dirname "$0")/support/repo_home.sh"
bench_repo_home access
mkdir -p "$home/lib/mgrs"
ln -s "$bin/../lib/mgrs/text_file_delta" "$home/lib/mgrs/text_file_delta"
mkdir -p "$home/etc/magic"
cp "$bin/../etc/magic/default.magic" "$home/etc/magic/"
export TOLVANE_EDITION=full
ours=$bin/tolvtool
gen=$bin/access_bench
stg=$home/var/bench.vbs

report() {  # WORKLOAD OURS-LABEL PEER-LABEL PEER
  local os ok gs gk
  read -r os ok <"$work/$2"
  read -r gs gk <"$work/$3"
  awk -v w="$1" -v p="$4" -v os="$os" -v gs="$gs" -v ok="$ok" -v gk="$gk" 'BEGIN {
    printf "%-30s ours %7.3f s %8d KiB   %-16s %7.3f s %8d KiB   time ratio %5.2f  memory ratio %5.2f\n",
      w, os, ok, p, gs, gk, (gs > 0 ? os / gs : 0), (gk > 0 ? ok / gk : 0) }'
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "access,$1,$4,1,$os,$gs,s,yes" >>"$BENCH_RESULTS"
    echo "access,$1 peak memory,$4,1,$ok,$gk,KiB,yes" >>"$BENCH_RESULTS"
  fi
}

# expect WHAT GOT WANT: a check of one row's result.
expect() {
  [ "$2" -eq "$3" ] || { echo "bench access: $1: $2, $3 expected" >&2; exit 1; }
}

# The paths of the elements FIRST .. LAST, one a line.
paths() {
  awk -v a="$1" -v b="$2" -v d="$dirs" 'BEGIN { for (i = a; i <= b; i++) printf "d%d/f%d.txt\n", i % d + 1, i }'
}

# ---- the repository, its view and the svn side ----
t0=$(date +%s)
"$gen" tree "$home/var" "$files" "$dirs"
"$gen" mkview "$home/var" bench "$work/ws"
ws=$work/ws/bench_access
svnadmin create "$work/svnrepo"
mkdir -p "$work/import"
(cd "$work/import" && paths 1 "$files" | while read -r p; do
  mkdir -p "${p%/*}"
  echo "file ${p##*/f}" >"$p"
done)
svn -q import "$work/import" "file://$work/svnrepo/bench_access" -m tree
svn -q checkout "file://$work/svnrepo/bench_access" "$work/svn_ws"
small_stg=$home/var/small/bench.vbs
mkdir -p "$home/var/small"
"$gen" tree "$home/var/small" "$small_files" "$small_dirs" /bench_access_small
echo "set up in $(($(date +%s) - t0)) s: $files elements and files, a second repository of $small_files"

# ---- lslock ----
small=$((locks / 10))
"$gen" lock "$home/var" 1 "$small"
(cd "$ws" && timed ours_ls_small "$work/ours_ls_small.out" "$ours" lslock -short)
expect "lslock of $small locks" "$(wc -l <"$work/ours_ls_small.out")" "$small"
"$gen" lock "$home/var" $((small + 1)) $((locks - small))
(cd "$ws" && timed ours_ls "$work/ours_ls.out" "$ours" lslock -short)
expect "lslock of $locks locks" "$(wc -l <"$work/ours_ls.out")" "$locks"

(cd "$work/svn_ws" && paths 1 "$small" | xargs svn -q lock)
timed svn_ls_small "$work/svn_ls_small.out" svnadmin lslocks "$work/svnrepo"
expect "svnadmin lslocks of $small locks" "$(grep -c '^Path: ' "$work/svn_ls_small.out")" "$small"
(cd "$work/svn_ws" && paths $((small + 1)) "$locks" | xargs svn -q lock)
timed svn_ls "$work/svn_ls.out" svnadmin lslocks "$work/svnrepo"
expect "svnadmin lslocks of $locks locks" "$(grep -c '^Path: ' "$work/svn_ls.out")" "$locks"

# ---- lock of BATCH / 10, then of BATCH objects in one command ----
first=$((locks + batch + 1))
mapfile -t batch_paths < <(paths "$first" $((first + small_batch - 1)))
(cd "$ws" && timed ours_lock_small "$work/ours_lock_small.out" "$ours" lock -nc "${batch_paths[@]}")
expect "lock of $small_batch elements" "$(grep -c '^Locked ' "$work/ours_lock_small.out")" "$small_batch"
(cd "$work/svn_ws" && timed svn_lock_small "$work/svn_lock_small.out" svn lock "${batch_paths[@]}")
expect "svn lock of $small_batch paths" "$(grep -c ' locked by user ' "$work/svn_lock_small.out")" "$small_batch"
first=$((locks + 1))
last=$((locks + batch))
mapfile -t batch_paths < <(paths "$first" "$last")
(cd "$ws" && timed ours_lock "$work/ours_lock.out" "$ours" lock -nc "${batch_paths[@]}")
expect "lock of $batch elements" "$(grep -c '^Locked ' "$work/ours_lock.out")" "$batch"
(cd "$ws" && "$ours" lslock -short) >"$work/after_lock"
expect "locks after lock" "$(wc -l <"$work/after_lock")" $((last + small_batch))
(cd "$work/svn_ws" && timed svn_lock "$work/svn_lock.out" svn lock "${batch_paths[@]}")
expect "svn lock of $batch paths" "$(grep -c ' locked by user ' "$work/svn_lock.out")" "$batch"

# ---- protectvob against chown -R and chmod -R on a copy ----
group=""
if [ "$(id -u)" -eq 0 ]; then
  group=$(getent group 65534 | cut -d: -f1 || true)
else
  for g in $(id -Gn); do [ "$g" != "$(id -gn)" ] && { group=$g; break; }; done
fi
containers=$(find "$stg/s" -type f | wc -l)
small_containers=$(find "$small_stg/s" -type f | wc -l)
# protect LABEL STORAGE: ours on STORAGE, the peer on a copy of it.
protect() {
  cp -a "$2" "$work/stg_copy_$1"
  timed "ours_$1" "$work/ours_$1.out" "$ours" protectvob -force -chgrp "$group" "$2"
  expect "entries of the storage $2 left in another group" \
    "$(find "$2" ! -group "$group" | wc -l)" 0
  timed "peer_$1" "$work/peer_$1.out" bash "$work/peer_protect.sh" "$work/stg_copy_$1" "$group"
  expect "copy's entries left in another group" \
    "$(find "$work/stg_copy_$1" ! -group "$group" | wc -l)" 0
}
if [ -n "$group" ]; then
  cat >"$work/peer_protect.sh" <<'SH'
set -e
chown -R ":$2" "$1"
chmod -R u+rwX,g+rX,o-w "$1"
SH
  protect protect_small "$small_stg"
  protect protect "$stg"
fi

echo "$files elements ($containers containers), $locks locked, $batch locked in one command;"
echo "the second repository: $small_files elements ($small_containers containers):"
report "lslock of $small locks" ours_ls_small svn_ls_small "svnadmin lslocks"
report "lslock of $locks locks" ours_ls svn_ls "svnadmin lslocks"
report "lock of $small_batch elements" ours_lock_small svn_lock_small "svn lock"
report "lock of $batch elements" ours_lock svn_lock "svn lock"
if [ -n "$group" ]; then
  report "protectvob of $small_containers containers" ours_protect_small peer_protect_small "chown+chmod -R"
  report "protectvob of $containers containers" ours_protect peer_protect "chown+chmod -R"
fi
flatness "lslock" "$small" ours_ls_small "$locks" ours_ls
flatness "lock" "$small_batch" ours_lock_small "$batch" ours_lock
if [ -n "$group" ]; then
  flatness "protectvob" "$small_containers" ours_protect_small "$containers" ours_protect
else
  printf "%-30s not measured: no second group to give the storage\n" "protectvob"
fi
