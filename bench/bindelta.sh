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
# middle and the oldest version (best of 3).  Then tvgzip against gzip -6
# on GZIP_MB (default 100) MB, compressing and decompressing.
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

ns() { date +%s%N; }
ms() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1e6 }'; }
best3() {  # command...; prints the best wall time of 3 runs in ns
  local best="" t0 t
  for _ in 1 2 3; do
    t0=$(ns); "$@" >/dev/null; t=$(( $(ns) - t0 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

# Reverse chain with xdelta3: x/whole.gz is the newest, x/d<i> rebuilds v<i> from v<i+1>.
xd_construct() {  # dir count target
  local d=$1 n=$2 k=$3 cur next
  gzip -dc < "$d/whole.gz" > "$d/cur"
  for ((i = n - 1; i >= k; i--)); do
    xdelta3 -d -f -s "$d/cur" "$d/d$i" "$d/next"
    mv "$d/next" "$d/cur"
  done
}

# construct_version exits 102 on success.
construct() { "$ops/construct_version" "$@" || [ $? -eq 102 ]; }

run_chain() {  # label dir-of-versions count
  local label=$1 src=$2 n=$3 c="$work/c" x="$work/x"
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
  local mid=$(( (n + 1) / 2 ))
  for v in "$n" "$mid" 1; do
    local a b
    a=$(best3 construct "${cont_of[$v]}" "$work/out" "v$v")
    b=$(best3 xd_construct "$x" "$n" "$v")
    cmp -s "$work/out" "$src/v$v" || echo "  MISMATCH constructing v$v" >&2
    printf '  construct v%-3d bindeltamgr %9s ms   xdelta3 %9s ms\n' "$v" "$(ms "$a")" "$(ms "$b")"
  done
}


mkdir "$work/rand"
python3 "$here/bindelta/gen.py" "$work/rand" $(( size_mb << 20 )) "$versions" 1
run_chain "random ${size_mb} MiB base" "$work/rand" "$versions" || exit 1

mkdir "$work/exe"
i=0
while read -r _ f; do
  i=$((i + 1)); cp "$f" "$work/exe/v$i"
done < <(find "${EXE_DIR:-$bin}" -maxdepth 1 -type f -perm -u+x -printf '%s %p\n' | sort -n | tail -n "${EXES:-20}")
if [ "$i" -ge 2 ]; then
  run_chain "project executables" "$work/exe" "$i" || exit 1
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
a=$(best3 tz); b=$(best3 gz); c=$(best3 tzd); d=$(best3 gzd)
cmp -s "$work/t.out" "$work/g1" && cmp -s "$work/g.out" "$work/g1" || echo "  MISMATCH in gzip round trip" >&2
printf '  compress    tvgzip %9s ms (%d bytes)   gzip -6 %9s ms (%d bytes)\n' "$(ms "$a")" \
  "$(stat -c %s "$work/t.gz")" "$(ms "$b")" "$(stat -c %s "$work/g.gz")"
printf '  decompress  tvgzip %9s ms               gzip    %9s ms\n' "$(ms "$c")" "$(ms "$d")"
