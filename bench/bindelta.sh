#!/usr/bin/env bash
# Binary versions stored by bindeltamgr against xdelta3 in the same reverse
# chain layout (newest whole and gzip-compressed, each older version a delta
# from the next newer), in one run:
#   1. a SIZE_MB random base (default 16) with VERSIONS versions (default 50)
#      of random edits and block moves;
#   2. a chain of this project's own executables from $EXE_DIR (default
#      $TOLVANE_BIN), the EXES (default 20) largest in size order: programs of one code
#      base that share most of their code, standing in for successive builds.
# Reports the total stored size and the construct time of the newest, the
# middle and the oldest version (rounds alternating the two, timed in
# nanoseconds; xdelta3 merges the chain's deltas into one and applies it).
# Then tvgzip against gzip -6 on GZIP_MB (default 100) MB, compressing and
# decompressing.  Every round goes to the summary ($BENCH_RESULTS).
# Goals: stored size within 1.1x of xdelta3's; tvgzip as fast as gzip.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
ops="$bin/../lib/mgrs/binary_delta"
for p in "$ops/create_version" "$bin/tvgzip"; do
  [ -x "$p" ] || { echo "$p not found (build the bindeltamgr and tvgzip targets)" >&2; exit 1; }
done
command -v xdelta3 >/dev/null || { echo "xdelta3 not installed (apt-get install -y xdelta3)" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
size_mb=${SIZE_MB:-16}
versions=${VERSIONS:-50}
gzip_mb=${GZIP_MB:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

rounds=${BENCH_BINDELTA_ROUNDS:-3}
ns() { date +%s%N; }
ms() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }
secs() { awk -v n="$1" 'BEGIN { printf "%.6f", n / 1e9 }'; }
min_of() { printf '%s\n' "$@" | sort -n | head -1; }

# versus CMD_A... :: CMD_B...: the two commands in alternating rounds; sets
# r_a and r_b to the rounds' wall times in ns.
versus() {
  local a=() b=() t0
  while [ "$1" != :: ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  r_a=() r_b=()
  for ((r = 0; r < rounds; r++)); do
    t0=$(ns); "${a[@]}" >/dev/null; r_a+=($(( $(ns) - t0 )))
    t0=$(ns); "${b[@]}" >/dev/null; r_b+=($(( $(ns) - t0 )))
  done
}

# report WORKLOAD PEER UNIT CHECKED OURS... :: PEER...: one summary row a round.
report() {
  local workload=$1 peer=$2 unit=$3 checked=$4; shift 4
  local ours=() theirs=() i
  while [ "$1" != :: ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  [ -n "${BENCH_RESULTS:-}" ] || return 0
  for i in "${!ours[@]}"; do
    echo "bindelta,$workload,$peer,$((i + 1)),${ours[$i]},${theirs[$i]},$unit,$checked" >>"$BENCH_RESULTS"
  done
}

# Reverse chain with xdelta3: x/whole.gz is the newest, x/d<i> rebuilds v<i>
# from v<i+1>.  The deltas from the newest down to the target are merged
# into one (xdelta3 merge) and applied in one more run, so the chain costs
# three processes whatever its length, as our construct costs one.
xd_construct() {  # dir count target; the version is left in dir/out
  local d=$1 n=$2 k=$3 i m=()
  gzip -dc < "$d/whole.gz" > "$d/cur"
  if [ "$k" -eq "$n" ]; then
    mv "$d/cur" "$d/out"
    return
  fi
  if [ "$k" -eq $((n - 1)) ]; then
    xdelta3 -d -f -s "$d/cur" "$d/d$k" "$d/out"
    return
  fi
  for ((i = n - 1; i > k; i--)); do m+=(-m "$d/d$i"); done
  rm -f "$d/merged"
  xdelta3 merge "${m[@]}" "$d/d$k" "$d/merged"
  xdelta3 -d -f -s "$d/cur" "$d/merged" "$d/out"
}

# construct_version exits 102 on success.
construct() { "$ops/construct_version" "$@" || [ $? -eq 102 ]; }

run_chain() {  # label key dir-of-versions count
  local label=$1 key=$2 src=$3 n=$4 c="$work/c" x="$work/x"
  rm -rf "$x" "$work"/c*; mkdir -p "$x"
  "$ops/create_element" 1 elem br v0 "$c" >/dev/null || [ $? -eq 103 ]
  # A 104 leaves the input as it was: the server keeps it for the older
  # versions and goes on with the new container.
  local t0 store_ns rc old=0
  declare -g -A cont_of=()
  t0=$(ns)
  for ((i = 1; i <= n; i++)); do
    rc=0
    "$ops/create_version" 1 br "v$i" "$i" "$c.new" br "v$((i - 1))" "$((i - 1))" "$c" "$src/v$i" || rc=$?
    case $rc in
      103|231) mv "$c.new" "$c" ;;
      104) old=$((old + 1)); mv "$c" "$c.old$old"; mv "$c.new" "$c"
           for ((k = 1; k < i; k++)); do [ -n "${cont_of[$k]:-}" ] || cont_of[$k]="$c.old$old"; done
           echo "  note: v$i started a new container (size limit)" ;;
      *) echo "create_version v$i: exit $rc" >&2; return 1 ;;
    esac
  done
  for ((k = 1; k <= n; k++)); do [ -n "${cont_of[$k]:-}" ] || cont_of[$k]="$c"; done
  store_ns=$(( $(ns) - t0 ))
  local xt0 xstore_ns
  xt0=$(ns)
  for ((i = 1; i < n; i++)); do
    xdelta3 -e -9 -f -s "$src/v$((i + 1))" "$src/v$i" "$x/d$i"
  done
  gzip -6 -c "$src/v$n" > "$x/whole.gz"
  xstore_ns=$(( $(ns) - xt0 ))
  local ours theirs plain=0
  ours=$(cat "$work"/c* | wc -c)
  theirs=$(cat "$x"/d* "$x/whole.gz" | wc -c)
  for ((i = 1; i <= n; i++)); do plain=$(( plain + $(stat -c %s "$src/v$i") )); done
  echo "$label: $n versions, $plain bytes plain"
  printf '  stored size    bindeltamgr %12d   xdelta3 %12d   ratio %.3f\n' "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print a / b }')"
  printf '  store all      bindeltamgr %9s ms   xdelta3 %9s ms\n' "$(ms $store_ns)" "$(ms $xstore_ns)"
  report "$key stored size" "xdelta3 -9 + gzip -6" bytes yes "$ours" :: "$theirs"
  report "$key store all" "xdelta3 -9 + gzip -6" s yes "$(secs "$store_ns")" :: "$(secs "$xstore_ns")"
  local mid=$(( (n + 1) / 2 ))
  for v in "$n" "$mid" 1; do
    versus construct "${cont_of[$v]}" "$work/out" "v$v" :: xd_construct "$x" "$n" "$v"
    local checked=yes
    cmp -s "$work/out" "$src/v$v" || { echo "  MISMATCH constructing v$v" >&2; checked=no; failures=$((failures + 1)); }
    cmp -s "$x/out" "$src/v$v" || { echo "  MISMATCH in xdelta3's v$v" >&2; checked=no; failures=$((failures + 1)); }
    printf '  construct v%-3d bindeltamgr %9s ms   xdelta3 %9s ms   (best of %d)\n' "$v" \
      "$(ms "$(min_of "${r_a[@]}")")" "$(ms "$(min_of "${r_b[@]}")")" "$rounds"
    local which=oldest
    [ "$v" = "$n" ] && which=newest
    [ "$v" = "$mid" ] && [ "$v" != "$n" ] && which=middle
    local sa=() sb=() t
    for t in "${r_a[@]}"; do sa+=("$(secs "$t")"); done
    for t in "${r_b[@]}"; do sb+=("$(secs "$t")"); done
    report "$key construct $which" "xdelta3 -d chain" s "$checked" "${sa[@]}" :: "${sb[@]}"
  done
}


mkdir "$work/rand"
python3 "$here/bindelta/gen.py" "$work/rand" $(( size_mb << 20 )) "$versions" 1
run_chain "random ${size_mb} MiB base" "random ${size_mb}MiB x$versions" "$work/rand" "$versions" || exit 1

mkdir "$work/exe"
i=0
while read -r _ f; do
  i=$((i + 1)); cp "$f" "$work/exe/v$i"
done < <(find "${EXE_DIR:-$bin}" -maxdepth 1 -type f -perm -u+x -printf '%s %p\n' | sort -n | tail -n "${EXES:-20}")
if [ "$i" -ge 2 ]; then
  run_chain "project executables" "executables x$i" "$work/exe" "$i" || exit 1
fi

echo "tvgzip against gzip -6 on ${gzip_mb} MiB (best of 3)"
# Half binary versions and executables, half text.
set +o pipefail
cat "$work"/rand/v* "$work"/exe/v* 2>/dev/null | head -c $(( gzip_mb << 19 )) > "$work/g1"
find /usr/share /usr/include -type f -print0 2>/dev/null | xargs -0 cat 2>/dev/null |
  head -c $(( gzip_mb << 19 )) >> "$work/g1"
set -o pipefail
tz() { "$bin/tvgzip" < "$work/g1" > "$work/t.gz"; }
gz() { gzip -6 < "$work/g1" > "$work/g.gz"; }
tzd() { "$bin/tvgzip" -d < "$work/g.gz" > "$work/t.out"; }
gzd() { gzip -dc < "$work/t.gz" > "$work/g.out"; }
versus tz :: gz
comp_a=("${r_a[@]}") comp_b=("${r_b[@]}")
versus tzd :: gzd
checked=yes
cmp -s "$work/t.out" "$work/g1" && cmp -s "$work/g.out" "$work/g1" ||
  { echo "  MISMATCH in gzip round trip" >&2; checked=no; failures=$((failures + 1)); }
printf '  compress    tvgzip %9s ms (%d bytes)   gzip -6 %9s ms (%d bytes)\n' "$(ms "$(min_of "${comp_a[@]}")")" \
  "$(stat -c %s "$work/t.gz")" "$(ms "$(min_of "${comp_b[@]}")")" "$(stat -c %s "$work/g.gz")"
printf '  decompress  tvgzip %9s ms               gzip    %9s ms\n' "$(ms "$(min_of "${r_a[@]}")")" \
  "$(ms "$(min_of "${r_b[@]}")")"
to_secs() { local t; for t in "$@"; do secs "$t"; echo; done; }
mapfile -t ca < <(to_secs "${comp_a[@]}"); mapfile -t cb < <(to_secs "${comp_b[@]}")
report "gzip ${gzip_mb}MiB compress" "gzip -6" s "$checked" "${ca[@]}" :: "${cb[@]}"
report "gzip ${gzip_mb}MiB compressed size" "gzip -6" bytes "$checked" "$(stat -c %s "$work/t.gz")" :: "$(stat -c %s "$work/g.gz")"
mapfile -t da < <(to_secs "${r_a[@]}"); mapfile -t db < <(to_secs "${r_b[@]}")
report "gzip ${gzip_mb}MiB decompress" "gzip -dc" s "$checked" "${da[@]}" :: "${db[@]}"
[ "$failures" -eq 0 ] || { echo "bench bindelta: $failures check(s) failed" >&2; exit 1; }
