#!/usr/bin/env bash
# Space data through tolvtool against du, in one run: a repository whose
# storage holds CONTAINERS containers (default 20,000) in 4 pools (two
# source pools, a derived-object pool and a cleartext pool).
#   space -vob -generate, then space -vob (the report)   against du -sk of
#                                                          the same 4 pools
# Each round runs ours and du alternating; both outputs are checked: the
# report's 4 pool lines must add up to du's kilobytes (within the report's
# rounding), and du must name every pool.  ROUNDS rounds (default 5).
# Then, over the records `tvdo` makes (its demo and DOS more derived
# objects, default 10,000, plus UNREF, default 5,000, that no view holds):
#   lsdo -recurse -long of the view's DOS objects   against
#                         find -printf '%s %A@ %p\n' over the same files
#     (ROUNDS rounds; both must list every object; peak memory of each);
#   rmdo -zero of the UNREF unreferenced objects    against
#                         find -delete of UNREF files of the same sizes,
#                         on disk as the containers are
#     (one round: both remove every one, ours leaves the others listed);
#   the peak memory of lsdo -recurse -long over a chain of DEPTH
#     directories (default 64) holding LEVEL objects each (default 100),
#     listed from its top and from 4 levels above its bottom: the memory
#     of a listing must not grow with its depth (within 1 MiB).
# Goal: time ratio at most 1.0 for each row.  Runs the programs of the
# bench build in $TOLVANE_BIN under a private product home; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for f in tolvtool tvvob tvlockmgr tvdo; do
  [ -x "$bin/$f" ] || { echo "$f not found in $bin" >&2; exit 1; }
done
for tool in du find python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench space: $tool is missing" >&2; exit 1; }
done
containers=${CONTAINERS:-20000}
dos=${DOS:-10000}
unref=${UNREF:-5000}
rounds=${ROUNDS:-5}
depth=${DEPTH:-64}
level=${LEVEL:-100}
here=$(cd "$(dirname "$0")" && pwd)

. "$here/support/repo_home.sh"
bench_repo_home space
stg=$home/var/bench.vbs
"$bin/tvvob" create /vobs/bench "$stg" >/dev/null
pools=(s/src1 s/src2 d/dos c/ctext)
python3 "$here/space/fill_pools.py" "$stg" "$containers" "${pools[@]}" >"$work/bytes"
pool_paths=()
for p in "${pools[@]}"; do pool_paths+=("$stg/$p"); done

now_ns() { date +%s%N; }
ours() {
  "$bin/tolvtool" space -vob -generate /vobs/bench >/dev/null 2>"$work/gen.err" ||
    { echo "bench space: generation failed:" >&2; cat "$work/gen.err" >&2; exit 1; }
  "$bin/tolvtool" space -vob /vobs/bench >"$work/ours.out" 2>"$work/ours.err" ||
    { echo "bench space: the report failed:" >&2; cat "$work/ours.err" >&2; exit 1; }
}
peer() {
  du -sk "${pool_paths[@]}" >"$work/du.out"
}
# The report's pool lines in Mb against du's kilobytes: each line is
# rounded to 0.1 Mb.
check() {
  local ours_mb du_kb
  ours_mb=$(awk '/  (source|derived object|cleartext) pool / { s += $1; n++ } END { if (n != 4) exit 1; print s }' "$work/ours.out") ||
    { echo "bench space: the report does not show the 4 pools:" >&2; cat "$work/ours.out" >&2; exit 1; }
  [ "$(wc -l <"$work/du.out")" -eq 4 ] || { echo "bench space: du did not list every pool" >&2; exit 1; }
  du_kb=$(awk '{ s += $1 } END { print s }' "$work/du.out")
  awk -v o="$ours_mb" -v d="$du_kb" 'BEGIN { diff = o - d / 1024; if (diff < 0) diff = -diff; exit !(diff <= 0.25) }' ||
    { echo "bench space: the report says $ours_mb Mb, du $du_kb KiB" >&2; exit 1; }
}
row() {  # WORKLOAD ROUND OURS PEER UNIT
  if [ -n "${BENCH_RESULTS:-}" ]; then echo "space,$1,du,$2,$3,$4,$5,yes" >>"$BENCH_RESULTS"; fi
}
label="space -generate and report, $containers containers in 4 pools"
: >"$work/all"
for r in $(seq "$rounds"); do
  t0=$(now_ns)
  ours
  t1=$(now_ns)
  peer
  t2=$(now_ns)
  check
  os=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  ps=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  echo "$os $ps" >>"$work/all"
  row "$label" "$r" "$os" "$ps" s
done
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
os=$(awk '{ print $1 }' "$work/all" | median)
ps=$(awk '{ print $2 }' "$work/all" | median)
awk -v w="$label" -v os="$os" -v ps="$ps" 'BEGIN {
  printf "%-56s ours %7.3f s   du %7.3f s   time ratio %6.2f\n", w, os, ps, (ps > 0 ? os / ps : 0) }'

# ---- derived objects: lsdo and rmdo over tvdo's records ----
mkdir -p "$home/lib/mgrs"
for m in text_file_delta binary_delta; do ln -s "$bin/../lib/mgrs/$m" "$home/lib/mgrs/$m"; done
demo=$work/do
"$bin/tvdo" demo "$demo" >/dev/null
"$bin/tvdo" fill "$demo" $((unref + dos)) "$unref"
area=$demo/view/a
# The demo's own four referenced objects are listed too.
listed=$((dos + 4))
srow() {  # WORKLOAD PEER ROUND OURS PEER UNIT
  if [ -n "${BENCH_RESULTS:-}" ]; then echo "space,$1,$2,$3,$4,$5,$6,yes" >>"$BENCH_RESULTS"; fi
}
: >"$work/ls_all"
label="lsdo -recurse -long, $dos derived objects"
# The listing takes tens of milliseconds: each side's wall time is read
# from the clock in nanoseconds around its run (the same wrapper on both),
# not from time's hundredths; time still gives the peak memory.
for r in $(seq "$rounds"); do
  t0=$(now_ns)
  (cd "$area" && timed lsdo "$work/lsdo.out" "$bin/tolvtool" lsdo -recurse -long .)
  t1=$(now_ns)
  (cd "$area" && timed find "$work/find.out" find . -type f -name 'f*.o' -printf '%s %A@ %p\n')
  t2=$(now_ns)
  n=$(grep -c '^  create derived object "' "$work/lsdo.out" || true)
  [ "$n" -eq "$listed" ] || { echo "bench space: lsdo listed $n objects, not $listed" >&2; exit 1; }
  n=$(wc -l <"$work/find.out")
  [ "$n" -eq "$dos" ] || { echo "bench space: find listed $n files, not $dos" >&2; exit 1; }
  read -r _ om <"$work/lsdo"
  read -r _ pm <"$work/find"
  os=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  ps=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
  echo "$os $ps $om $pm" >>"$work/ls_all"
  srow "$label" find "$r" "$os" "$ps" s
done
os=$(awk '{ print $1 }' "$work/ls_all" | median)
ps=$(awk '{ print $2 }' "$work/ls_all" | median)
om=$(awk '{ print $3 }' "$work/ls_all" | median)
pm=$(awk '{ print $4 }' "$work/ls_all" | median)
awk -v w="$label" -v os="$os" -v ps="$ps" -v om="$om" -v pm="$pm" 'BEGIN {
  printf "%-56s ours %7.3f s   find %7.3f s   time ratio %6.2f   memory %d / %d KiB\n", w, os, ps, (ps > 0 ? os / ps : 0), om, pm }'

# rmdo removes the objects it removes for good: one round.
peer_dir=$work/peer_files
mkdir -p "$peer_dir"
python3 - "$peer_dir" "$unref" <<'PY'
import os, sys
d, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    with open(os.path.join(d, "f%06d.o" % i), "wb") as f:
        f.write(b"x" * 27)
PY
# The peer's files reach the disk first, as the repository's containers
# have long since: removing a file whose blocks the file system has not yet
# allocated costs a tenth of removing one it has.
sync -f "$peer_dir"
label="rmdo -zero, $unref unreferenced derived objects"
(cd "$area" && timed rmdo "$work/rmdo.out" "$bin/tolvtool" rmdo -zero .)
timed delete "$work/delete.out" find "$peer_dir" -type f -delete
n=$(grep -c '^Removed derived object "' "$work/rmdo.out" || true)
# old.o of the demo is unreferenced too.
[ "$n" -eq $((unref + 1)) ] || { echo "bench space: rmdo removed $n objects, not $((unref + 1))" >&2; exit 1; }
[ -z "$(ls -A "$peer_dir")" ] || { echo "bench space: find -delete left files" >&2; exit 1; }
n=$(cd "$area" && "$bin/tolvtool" lsdo -zero -short . | wc -l)
[ "$n" -eq "$listed" ] || { echo "bench space: $n objects left after rmdo, not $listed" >&2; exit 1; }
read -r os om <"$work/rmdo"
read -r ps pm <"$work/delete"
srow "$label" "find -delete" 1 "$os" "$ps" s
awk -v w="$label" -v os="$os" -v ps="$ps" 'BEGIN {
  printf "%-56s ours %7.3f s   find %7.3f s   time ratio %6.2f\n", w, os, ps, (ps > 0 ? os / ps : 0) }'

# ---- memory against the depth of lsdo -recurse ----
"$bin/tvdo" fill "$demo" $((level * (depth + 1))) 0 "$depth"
deep=$area
for k in $(seq "$depth"); do deep=$deep/d$k; done
shallow=$deep
for k in $(seq 4); do shallow=$(dirname "$shallow"); done
: >"$work/depth_all"
for r in $(seq "$rounds"); do
  (cd "$area/d1" && timed deep "$work/deep.out" "$bin/tolvtool" lsdo -recurse -long .)
  (cd "$shallow" && timed shallow "$work/shallow.out" "$bin/tolvtool" lsdo -recurse -long .)
  n=$(grep -c '^  create derived object "' "$work/deep.out" || true)
  [ "$n" -eq $((level * depth)) ] || { echo "bench space: lsdo listed $n objects below d1, not $((level * depth))" >&2; exit 1; }
  n=$(grep -c '^  create derived object "' "$work/shallow.out" || true)
  [ "$n" -eq $((level * 5)) ] || { echo "bench space: lsdo listed $n objects 5 levels up, not $((level * 5))" >&2; exit 1; }
  read -r _ dm <"$work/deep"
  read -r _ sm <"$work/shallow"
  echo "$dm $sm" >>"$work/depth_all"
done
dm=$(awk '{ print $1 }' "$work/depth_all" | median)
sm=$(awk '{ print $2 }' "$work/depth_all" | median)
label="lsdo -recurse memory, $level objects a level"
if [ -n "${BENCH_RESULTS:-}" ]; then echo "space,$label,5 levels,1,$dm,$sm,KiB,yes" >>"$BENCH_RESULTS"; fi
awk -v w="$label" -v d="$depth" -v dm="$dm" -v sm="$sm" 'BEGIN {
  printf "%-56s %d levels %d KiB   5 levels %d KiB\n", w, d, dm, sm }'
[ $((dm - sm)) -le 1024 ] || { echo "bench space: lsdo over $depth levels took $dm KiB, over 5 levels $sm KiB" >&2; exit 1; }
