#!/usr/bin/env bash
# The tier check itself: a scratch project that places its libraries with
# the project's cmake/TolvaneTierCheck.cmake configures while every link
# points down, and fails naming both libraries and their tiers when one
# points up, when a library has no tier, or when shipped code links test
# code.  Usage: check_tiers_test.sh [CMAKE]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cmake=${1:-cmake}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The scratch project: low (base) <- mid (engine) <- high (system), a
# program, and a test library and test program under test/.  A case adds
# its own lines at the end, before the check runs.
write_project() {
  local dir=$1 extra=$2
  mkdir -p "$dir/test"
  printf 'int f(void) { return 0; }\n' > "$dir/f.c"
  printf 'int main(void) { return 0; }\n' > "$dir/main.c"
  cat > "$dir/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(tiers LANGUAGES C)
include($top/cmake/TolvaneTierCheck.cmake)
add_library(low STATIC f.c)
add_library(mid SHARED f.c)
target_link_libraries(mid PRIVATE low)
add_library(high SHARED f.c)
target_link_libraries(high PUBLIC mid "\$<LINK_LIBRARY:WHOLE_ARCHIVE,low>")
add_executable(prog main.c)
target_link_libraries(prog PRIVATE high)
add_subdirectory(test)
tolvane_tier(base low)
tolvane_tier(engine mid)
tolvane_tier(system high)
$extra
tolvane_check_tiers()
EOF
  cat > "$dir/test/CMakeLists.txt" <<'EOF'
add_library(testlib STATIC ../f.c)
target_link_libraries(testlib PUBLIC high)
add_executable(testprog ../main.c)
target_link_libraries(testprog PRIVATE testlib)
EOF
}

# configure NAME EXTRA: the configure's output in $out, its status in $rc.
configure() {
  write_project "$scratch/$1" "$2"
  set +e
  # The compiler is not what is tested: its checks are skipped.
  out=$("$cmake" -S "$scratch/$1" -B "$scratch/$1/build" -DCMAKE_C_COMPILER_FORCED=ON 2>&1)
  rc=$?
  set -e
}

configure right ""
[ "$rc" = 0 ] || { echo "FAIL: links that point down were refused"; echo "$out"; exit 1; }

# name | extra lines (" ;; " between lines) | the message expected
cases=(
  "up_private|target_link_libraries(low PRIVATE mid)|library low (tier base) links mid (tier engine), a higher tier"
  "up_interface|target_link_libraries(low INTERFACE high)|library low (tier base) links high (tier system), a higher tier"
  "up_genex|add_library(mid2 SHARED f.c) ;; tolvane_tier(engine mid2) ;; target_link_libraries(mid2 PRIVATE \"\$<LINK_LIBRARY:WHOLE_ARCHIVE,high>\")|library mid2 (tier engine) links high (tier system), a higher tier"
  "no_row|add_library(stray STATIC f.c)|library stray has no tier"
  "lib_links_test|target_link_libraries(mid PRIVATE testlib)|library mid (tier engine) links testlib, which is test code"
  "prog_links_test|target_link_libraries(prog PRIVATE testlib)|program prog (tier programs) links testlib, which is test code"
  "marked_test|add_library(fixture STATIC f.c) ;; tolvane_test_only(fixture) ;; target_link_libraries(high PRIVATE fixture)|library high (tier system) links fixture, which is test code"
  "stale_row|tolvane_tier(base gone)|the tier row of gone names no library of the build"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name extra want <<<"$c"
  configure "$name" "${extra// ;; /$'\n'}"
  [ "$rc" != 0 ] || { echo "FAIL: $name: the configure passed"; exit 1; }
  # CMake folds its messages' lines; join them before looking.
  flat=$(tr -s ' \n' ' ' <<<"$out")
  grep -qF "$want" <<<"$flat" || { echo "FAIL: $name: '$want' not said"; echo "$out"; exit 1; }
done
echo "tier check: ok"
