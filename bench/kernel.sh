#!/usr/bin/env bash
# The database kernel against SQLite (bench/kernel): load 200,000 records
# with two keys, then 1,000,000 random finds per key, each checked; SQLite
# with a unique index and with the key as INTEGER PRIMARY KEY, 3 rounds.  Builds nothing: runs
# kernel_bench from $TOLVANE_BIN (the bench build's bin directory).
set -euo pipefail
bin=${TOLVANE_BIN:?TOLVANE_BIN names the bench build bin directory}
exec "$bin/kernel_bench" "$@"
