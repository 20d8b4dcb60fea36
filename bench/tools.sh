#!/usr/bin/env bash
# Credential lookups of the integration tools, in one run: RUNS (default
# 200) fresh `cmireg list -frw -name pN` among 1,000 stored credentials
# against as many `git credential-store --file F get` lookups in a store of
# 1,000, every answer checked. Ours decrypts each password it reads.
# Goal: cmireg/git at most 2.
# Runs the programs of the bench build in $TOLVANE_BIN; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
[ -x "$bin/cmireg" ] || { echo "cmireg not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2; exit 1; }
command -v git >/dev/null || { echo "bench tools: git is missing" >&2; exit 1; }
runs=${RUNS:-200}
stored=1000

work=$(mktemp -d "${TMPDIR:-/tmp}/bench-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME=$work/user TOLVANE_HOME=$work/home
mkdir -p "$HOME" "$TOLVANE_HOME"

# The stores: one cmireg session adds them all; git's is one line each.
awk -v n="$stored" 'BEGIN { for (i = 0; i < n; i++) printf "add -frw -name p%d -user u%d -password s%d\n", i, i, i }' |
  "$bin/cmireg" >/dev/null
[ "$(find "$HOME/.Quintor/.Registry/Tolvane/CMI/FRWUser" -type f | wc -l)" -eq "$stored" ] ||
  { echo "bench tools: cmireg did not store $stored credentials" >&2; exit 1; }
awk -v n="$stored" 'BEGIN { for (i = 0; i < n; i++) printf "https://u%d:s%d@host%d.example\n", i, i, i }' \
  >"$work/git-credentials"
chmod 600 "$work/git-credentials"

ms() { date +%s%N; }
picks=$(awk -v r="$runs" -v n="$stored" 'BEGIN { srand(7); for (i = 0; i < r; i++) print int(rand() * n) }')
t0=$(ms)
for i in $picks; do
  out=$("$bin/cmireg" list -frw -name "p$i")
  [ "$out" = "$(printf 'FRW:\n\tProvider Name: p%d\n\tUsername: u%d' "$i" "$i")" ] ||
    { echo "bench tools: cmireg answered wrongly for p$i: $out" >&2; exit 1; }
done
t1=$(ms)
for i in $picks; do
  out=$(printf 'protocol=https\nhost=host%d.example\n\n' "$i" |
    git credential-store --file "$work/git-credentials" get)
  case "$out" in *"username=u$i"*"password=s$i"*) ;; *)
    echo "bench tools: git answered wrongly for host$i: $out" >&2; exit 1 ;; esac
done
t2=$(ms)
ours=$(( (t1 - t0) / runs / 1000 )); theirs=$(( (t2 - t1) / runs / 1000 ))
printf "%-12s %8s %12s %12s %7s\n" workload stored ours_ms git_ms ratio
awk -v s="$stored" -v o="$ours" -v g="$theirs" \
  'BEGIN { printf "%-12s %8d %12.3f %12.3f %7.2f\n", "cmireg-list", s, o / 1000, g / 1000, o / g }'
if [ -n "${BENCH_RESULTS:-}" ]; then
  awk -v o="$ours" -v g="$theirs" 'BEGIN { printf "tools,cmireg list -frw (1000 stored),git credential-store,1,%.3f,%.3f,ms,yes\n", o / 1000, g / 1000 }' \
    >>"$BENCH_RESULTS"
fi
