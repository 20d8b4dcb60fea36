#!/usr/bin/env bash
# Start-up cost of a provider plug-in: 200 fresh processes of each driver,
# interleaved in one run -- cmi_plugin_bench (register a one-provider
# document through libcmi, load the plug-in, INITIALIZE and ASSOCIATE) and
# cmi_plugin_plain (dlopen the same file, bind the nine operations, the same
# two calls). Goal: libcmi's median within 1.5x of the plain driver's. Then
# ns per ASSOCIATE call through CMI_Provider and through the bare pointer.
# Runs the programs of the bench build in $TOLVANE_BIN; builds nothing.
set -euo pipefail
bin="${TOLVANE_BIN:?set TOLVANE_BIN to the bin directory of the bench build}"
lib="$bin/../bench-lib/libcmbenchv1_0.so"
for f in "$bin/cmi_plugin_bench" "$bin/cmi_plugin_plain" "$lib"; do
  if [ ! -e "$f" ]; then
    echo "$f not found (configure with -DTOLVANE_BENCH=ON and build cmi_plugin_bench cmi_plugin_plain)" >&2
    exit 1
  fi
done
runs="${1:-200}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/lib" "$home/log" "$home/etc/cmi"
cp "$lib" "$home/lib/"
# A tree with a C++ runtime of its own: the plug-in finds it beside itself,
# as it does in the product's lib/.
[ ! -e "$bin/../lib/libtvcxx.so" ] || cp "$bin/../lib/libtvcxx.so" "$home/lib/"
# The loader takes plug-ins only from folders no one else may write.
chmod 0755 "$home/lib" "$home/lib/libcmbenchv1_0.so"
export TOLVANE_HOME="$home"
unset CMTEST_RECORD CMTEST_RESULT CMTEST_OUTPUT CMTEST_MISSING CMTEST_NO_INSTANCE
"$bin/cmi_plugin_bench" && "$bin/cmi_plugin_plain" || { echo "a driver failed" >&2; exit 1; }

time_one() {  # microseconds of one run of $1
  local t0=$EPOCHREALTIME
  "$1" || { echo "$1 failed" >&2; exit 1; }
  local t1=$EPOCHREALTIME
  echo $(( (${t1/./} - ${t0/./}) ))
}
: > "$home/cmi.us"
: > "$home/plain.us"
for ((i = 0; i < runs; i++)); do
  time_one "$bin/cmi_plugin_bench" >> "$home/cmi.us"
  time_one "$bin/cmi_plugin_plain" >> "$home/plain.us"
done
median() { sort -n "$1" | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
m_cmi=$(median "$home/cmi.us")
m_plain=$(median "$home/plain.us")
awk -v c="$m_cmi" -v p="$m_plain" -v n="$runs" 'BEGIN {
  printf "start-up median over %d processes: libcmi %d us, plain dlopen %d us, ratio %.2fx (goal <= 1.5x)\n", n, c, p, c / p }'
"$bin/cmi_plugin_bench" calls 1000000
