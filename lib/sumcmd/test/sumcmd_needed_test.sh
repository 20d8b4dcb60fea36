#!/usr/bin/env bash
# libsumcmd names only the libraries it takes a name from: each library it
# names is mapped and searched by every method command, so one named for
# nothing (the driver's libm, a library a dependency already maps) costs
# each listing its pages and its part of every symbol look-up.
#   Usage: sumcmd_needed_test.sh NM READELF LIBRARY
set -euo pipefail
nm=$1 readelf=$2 lib=$3
dir=$(dirname "$lib")
undefined=$("$nm" -D --undefined-only "$lib" | awk '{ sub(/@.*/, "", $2); print $2 }' | sort -u)
# Where the loader finds each named library: beside it, or as ldd says.
declare -A found
while read -r name _ path _; do
  [ -n "${path:-}" ] && found[$name]=$path
done < <(ldd "$lib" | awk '$2 == "=>" { print $1, $2, $3 } $1 ~ /^\// { n = $1; sub(/.*\//, "", n); print n, "=>", $1 }')
bad=0
for name in $("$readelf" -d "$lib" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  # The sanitizers' runtimes are named by the compiler driver on purpose.
  case $name in lib*san.so*) continue ;; esac
  file=${found[$name]:-}
  [ -e "$dir/$name" ] && file=$dir/$name
  [ -n "$file" ] && [ -e "$file" ] || { echo "$name: not found"; bad=1; continue; }
  defined=$("$nm" -D --defined-only "$file" | awk '{ sub(/@.*/, "", $3); print $3 }' | sort -u)
  if [ -z "$(comm -12 <(echo "$undefined") <(echo "$defined") | head -1)" ]; then
    echo "$(basename "$lib") names $name but takes nothing from it"
    bad=1
  fi
done
exit $bad
