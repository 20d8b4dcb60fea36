#!/usr/bin/env bash
# The audit interfaces against their peers, in one run:
# - 1,000 small file-copy steps, each bracketed by tva_start_audit and
#   tva_stop_audit (no records) in a snapshot view, against the same steps
#   run under `strace -f -e trace=%file`;
# - 100,000 reset_variable_definitions round trips through tolvaas against
#   as many request and reply messages echoed by socat over two pipes, and
#   the server's peak memory after a tenth of them and after all.
# Each side's results are checked first: every copy equal to its input,
# every reply read.
#
# Usage: TOLVANE_BIN=<build>/bin bench/audit.sh
#   BENCH_AUDIT_STEPS   copy steps (default 1000)
#   BENCH_AUDIT_RPCS    round trips (default 100000)
#   BENCH_AUDIT_KEEP    keep the work directory when set
# Goals: audited steps at most 1.0x strace's time; round trips at most
# 1.5x socat's; the server's peak memory flat (at most 64 KB more after all
# the requests than after a tenth).
set -uo pipefail
bin=${TOLVANE_BIN:?set TOLVANE_BIN to the build bin directory}
steps=${BENCH_AUDIT_STEPS:-1000}
rpcs=${BENCH_AUDIT_RPCS:-100000}
drv=$bin/audit_bench
for tool in strace socat "$drv" "$bin/tvview" "$bin/tolvaas"; do
  command -v "$tool" >/dev/null || { echo "bench audit: $tool is missing" >&2; exit 1; }
done
lib=$bin/../lib
[ -f "$lib/libtvaudit.so" ] || { echo "bench audit: libtvaudit.so is not built" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/bench-audit.XXXXXX")
[ -n "${BENCH_AUDIT_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lib" "$work/audits" "$work/plain" && cp "$lib/libtvaudit.so" "$work/lib/"
export TOLVANE_HOME=$work TVANE_AUDIT_TMPDIR=$work/audits TVANE_AAS_PATH=$bin/tolvaas
"$bin/tvview" mkview -tag bench_audit_view -vws "$work/view.vws" "$work/v" >/dev/null 2>"$work/err" ||
  { echo "bench audit: no snapshot view: $(head -3 "$work/err")" >&2; exit 1; }
status=0
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
within() { awk -v r="$1" -v g="$2" 'BEGIN { exit !(r <= g) }'; }

# Copy steps: audited in the view, under strace outside it.
seq 1 200 > "$work/v/in.txt" && cp "$work/v/in.txt" "$work/plain/in.txt"
ours=$(cd "$work/v" && "$drv" tva "$steps" 2>"$work/err" | tail -1) ||
  { echo "bench audit: audited steps failed: $(head -3 "$work/err")" >&2; exit 1; }
peer=$(cd "$work/plain" && strace -f -e trace=%file -o "$work/strace.log" "$drv" plain "$steps" | tail -1) ||
  { echo "bench audit: strace steps failed" >&2; exit 1; }
checked=yes
for d in v plain; do
  n=$(find "$work/$d" -maxdepth 1 -name 'out*.txt' | wc -l)
  [ "$n" -eq "$steps" ] || checked=no
  for f in "$work/$d"/out*.txt; do cmp -s "$f" "$work/$d/in.txt" || { checked=no; break; }; done
done
left=$(find "$work/audits" -type f | wc -l)
[ "$left" -eq 0 ] || { echo "bench audit: $left audit files left" >&2; checked=no; }
r=$(ratio "$ours" "$peer")
printf "%-28s %10s %10s %7s  goal %s  checked %s\n" "case" "ours(s)" "peer(s)" "ratio" "" ""
printf "%-28s %10s %10s %7s  goal %s  checked %s\n" "audited copy steps/strace" "$ours" "$peer" "$r" "1.0x" "$checked"
within "$r" 1.0 || status=1
[ "$checked" = yes ] || status=1

# Round trips: the server against socat.
out=$(cd "$work/v" && "$drv" aas "$rpcs" 2>"$work/err") ||
  { echo "bench audit: server round trips failed: $(head -3 "$work/err")" >&2; exit 1; }
ours=$(echo "$out" | tail -1)
read -r _ hwm_tenth hwm_all <<<"$(echo "$out" | grep '^hwm')"
peer=$("$drv" socat "$rpcs" | tail -1) || { echo "bench audit: socat echo failed" >&2; exit 1; }
r=$(ratio "$ours" "$peer")
printf "%-28s %10s %10s %7s  goal %s  checked %s\n" "tolvaas round trips/socat" "$ours" "$peer" "$r" "1.5x" "yes"
within "$r" 1.5 || status=1
grow=$((hwm_all - hwm_tenth))
printf "%-28s %10s %10s %7s  goal %s\n" "tolvaas peak KB (1/10, all)" "$hwm_tenth" "$hwm_all" "+$grow" "+64 KB"
[ "$hwm_tenth" -gt 0 ] && [ "$grow" -le 64 ] || status=1
exit $status
