#!/usr/bin/env bash
# Field reads of a record of the tracking product's fake: 10^5 GetFieldValue
# calls through libnimboad (late-bound Invoke by name, numbers cached per
# class) against the same two members of the fake called as C++ functions,
# in one run (there is no component runtime of the product's platform here
# to compare with). Goal: ratio at most 5. Then connection lookups: the
# first lists every connection, the later ones come from the cache (the
# program fails if one lists them again).
# Runs the program of the bench build in $TOLVANE_BIN; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
if [ ! -x "$bin/nimbo_ad_bench" ]; then
  echo "$bin/nimbo_ad_bench not found (configure with -DTOLVANE_BENCH=ON and build nimbo_ad_bench)" >&2
  exit 1
fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/lib" "$home/log" "$home/etc" "$home/user"
chmod 0755 "$home/lib" "$home/etc"
TOLVANE_HOME="$home" HOME="$home/user" XDG_CONFIG_HOME="$home/user" "$bin/nimbo_ad_bench" "${1:-100000}"
