#!/usr/bin/env bash
# Snapshot views against git, in one run (results checked on each side):
#   1. a load into an empty copy area (warm cleartext cache; the first,
#      cold load is reported with it) against git checkout into an empty
#      work tree;
#   2. an update that changes nothing against git status;
#   3. an update after CHANGED elements got a new version against git
#      checkout of the next commit.
# The history: DIRS directories (default 200) of FILES files (default 100),
# VERSIONS versions each (default 5), the same texts in both.  Goals:
# ours/git at most 1.0 each; peak resident memory at most git's.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
for p in "$bin/view_bench" "$bin/tvlockmgr" "$bin/../lib/mgrs/text_file_delta/create_version"; do
  [ -x "$p" ] || { echo "$p not found (configure with -DTOLVANE_BENCH=ON, build view_bench)" >&2; exit 1; }
done
command -v git >/dev/null || { echo "git not installed" >&2; exit 1; }
dirs=${DIRS:-200}
files=${FILES:-100}
versions=${VERSIONS:-5}
# BENCH_DIR: where the repositories, views and work trees go (a fresh
# folder below it); the default is a new temporary folder.
work=$(mktemp -d "${BENCH_DIR:-${TMPDIR:-/tmp}}/bench_view.XXXXXX")
name="bench_view_$$"
"$bin/tvlockmgr" -name "$name" &
lm=$!
trap 'kill $lm 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 200); do [ -e "/dev/shm/lockmgr_$name" ] && break; sleep 0.05; done
export LOCKMGR="$name"
export TOLVANE_HOME="$work/home"
mkdir -p "$TOLVANE_HOME"/{etc,lib/mgrs,log,var}
cp "$bin"/../lib/vob_db_*.dbd "$TOLVANE_HOME/lib/"
ln -s "$(cd "$bin/../lib/mgrs/text_file_delta" && pwd)" "$TOLVANE_HOME/lib/mgrs/text_file_delta"

ns() { date +%s%N; }
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# Runs a command, each side alike: its wall time (ms) into $1.t and its peak
# resident memory (KB) into $1.kb.
measure() {
  local out=$1 t0
  shift
  t0=$(ns)
  /usr/bin/time -f '%M' -o "$out.kb" "$@" >"$out.out"
  ms $(( $(ns) - t0 )) >"$out.t"
}
report() {  # workload ours git
  if [ -n "${BENCH_RESULTS:-}" ]; then
    echo "view,$1,git,1,$(cat "$2.t"),$(cat "$3.t"),ms,yes" >>"$BENCH_RESULTS"
    echo "view,$1 peak,git,1,$(cat "$2.kb"),$(cat "$3.kb"),KB,yes" >>"$BENCH_RESULTS"
  fi
  echo "  ours: $(cat "$2.t") ms, peak $(cat "$2.kb") KB"
  echo "  git:  $(cat "$3.t") ms, peak $(cat "$3.kb") KB"
  echo "  ours/git: time $(ratio "$(cat "$2.t")" "$(cat "$3.t")") (goal <= 1.0)," \
    "peak memory $(ratio "$(cat "$2.kb")" "$(cat "$3.kb")") (goal <= 1.0)"
}
total=$((dirs * files))
last=$((versions + 1))
m="$work/m"
mkdir -p "$m"

echo "== history: $dirs directories x $files files, $versions versions each ($total files)"
t0=$(ns)
"$bin/view_bench" make "$work/ours" "$dirs" "$files" "$versions"
echo "  ours: made in $(ms $(( $(ns) - t0 ))) ms"
git init -q "$work/git.src"
(
  cd "$work/git.src"
  git config user.email b@e && git config user.name b && git config gc.auto 0
  for ((v = 1; v <= versions; v++)); do
    "$bin/view_bench" text . "$dirs" "$files" "$v"
    git add -A && git commit -q -m "v$v"
  done
  "$bin/view_bench" text . "$dirs" "$files" "$versions" "$last"
  git add -A && git commit -q -m "changed"
)
c_old=$(git -C "$work/git.src" rev-parse HEAD~1)
c_new=$(git -C "$work/git.src" rev-parse HEAD)
git clone -q --no-checkout --shared "$work/git.src" "$work/wt"
git_same() {  # the work tree holds the history's texts (VERSIONS [CHANGED])
  rm -rf "$work/expect"
  "$bin/view_bench" text "$work/expect" "$dirs" "$files" "$@"
  diff -rq --exclude=.git "$work/expect" "$work/wt" >/dev/null || { echo "git: work tree differs" >&2; exit 3; }
}

echo "== load into an empty copy area / git checkout into an empty work tree"
"$bin/view_bench" mkview "$work/ours" cold "$work/cold"
measure "$m/cold" "$bin/view_bench" load "$work/cold"
"$bin/view_bench" check "$work/cold" "$dirs" "$files" "$versions"
echo "  ours, cold (every cleartext constructed): $(cat "$m/cold.t") ms, peak $(cat "$m/cold.kb") KB"
"$bin/view_bench" mkview "$work/ours" warm "$work/warm"
measure "$m/load" "$bin/view_bench" load "$work/warm"
"$bin/view_bench" check "$work/warm" "$dirs" "$files" "$versions"
measure "$m/gco" git -C "$work/wt" checkout -q -f "$c_old"
git_same "$versions"
report load "$m/load" "$m/gco"

echo "== update that changes nothing / git status"
measure "$m/noop" "$bin/view_bench" update "$work/warm"
"$bin/view_bench" check "$work/warm" "$dirs" "$files" "$versions"
measure "$m/gst" git -C "$work/wt" status --porcelain
[ ! -s "$m/gst.out" ] || { echo "git: status not clean" >&2; exit 3; }
report noop "$m/noop" "$m/gst"

echo "== update after $dirs changed elements / git checkout of the next commit"
"$bin/view_bench" change "$work/ours" "$dirs" "$last"
measure "$m/upd" "$bin/view_bench" update "$work/warm"
"$bin/view_bench" check "$work/warm" "$dirs" "$files" "$versions" "$last"
measure "$m/gco2" git -C "$work/wt" checkout -q -f "$c_new"
git_same "$versions" "$last"
report update "$m/upd" "$m/gco2"
