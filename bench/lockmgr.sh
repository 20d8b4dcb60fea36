#!/usr/bin/env bash
# Several processes of small update transactions on one database: the kernel
# in shared mode through tvlockmgr (started by the program itself) against
# SQLite in WAL mode with a busy time-out, alternating over rounds.
# Workloads: 4 writers; 16 writers; 4 writers with 4 readers alongside; one
# process's uncontended lock round trip (read).  Extra arguments go to
# every run.  Builds nothing: runs lockmgr_bench from $TOLVANE_BIN (the
# bench build's bin directory).
set -euo pipefail
bin=${TOLVANE_BIN:?TOLVANE_BIN names the bench build bin directory}
status=0
"$bin/lockmgr_bench" -p 4 -t 2000 "$@" || status=1
"$bin/lockmgr_bench" -p 16 -t 500 "$@" || status=1
"$bin/lockmgr_bench" -p 4 -q 4 -t 1000 "$@" || status=1
"$bin/lockmgr_bench" -p 0 -q 1 -t 20000 "$@" || status=1
exit $status
