#!/usr/bin/env bash
# Several processes of small update transactions on one database: the kernel
# in shared mode through tvlockmgr (started by the program itself) against
# SQLite in WAL mode with a busy time-out.  Defaults: 4 processes x 2,000
# transactions.  Builds nothing: runs lockmgr_bench from $TOLVANE_BIN (the
# bench build's bin directory).
set -euo pipefail
bin=${TOLVANE_BIN:?TOLVANE_BIN names the bench build bin directory}
exec "$bin/lockmgr_bench" "$@"
