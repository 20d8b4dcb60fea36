#!/usr/bin/env bash
# Access decisions against SQLite: 50 policies, 200 role maps binding roles
# to 2,000 users in 100 groups (each role map also binds a role of another
# role map's policy three deep in names, which the effective ACL resolves
# away), objects spread over the role maps; then CHECKS permission checks
# with rotating credentials and a visible listing of VISIBLE policies with
# enforcement on.  Both sides' answers are compared.  Goal: ratio at most
# 1.0 on each.  Sizes: OBJECTS CHECKS VISIBLE in the environment.  Our side
# runs in shared mode under a private tvlockmgr, and in the one-user mode.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
if [ ! -x "$bin/security_bench" ]; then
  echo "security_bench not found in $bin (configure with -DTOLVANE_BENCH=ON)" >&2
  exit 1
fi
name="bench_security_$$"
"$bin/tvlockmgr" -name "$name" &
lm=$!
trap 'kill $lm 2>/dev/null || true' EXIT
for _ in $(seq 200); do [ -e "/dev/shm/lockmgr_$name" ] && break; sleep 0.05; done
export LOCKMGR="$name"
"$bin/security_bench" "$bin/../lib" "${OBJECTS:-20000}" "${CHECKS:-1000000}" "${VISIBLE:-100000}"
