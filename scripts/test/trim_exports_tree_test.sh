#!/usr/bin/env bash
# In a tree configured with cmake/TolvaneExports.cmake, a library keeps a
# function exported when some target linked in the tree names it, and hides
# one named only by an archive left out of the build that nothing links.
#   Usage: trim_exports_tree_test.sh CMAKE READELF
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cmake=${1:-cmake} readelf=${2:-readelf}
command -v ninja >/dev/null || { echo "trim_exports_tree_test: ninja is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir src
# The modules find their helper scripts under the tree's own cmake folder.
ln -s "$top/cmake" src/cmake
cat >src/CMakeLists.txt <<CM
cmake_minimum_required(VERSION 3.25)
project(fixture CXX)
list(APPEND CMAKE_MODULE_PATH \${CMAKE_SOURCE_DIR}/cmake)
include(TolvaneTierCheck)
set(TOLVANE_BIND_LOCAL ON)
include(TolvaneExports)
add_library(lib SHARED lib.cpp)
target_link_options(lib PRIVATE -Wl,-Bsymbolic-functions)
add_executable(main main.cpp)
target_link_libraries(main PRIVATE lib)
# A layer's model for its own tests: out of the default build.
add_library(model STATIC model.cpp)
set_target_properties(model PROPERTIES EXCLUDE_FROM_ALL TRUE)
if(MODEL_LINKED)
  add_executable(model_user main.cpp)
  target_link_libraries(model_user PRIVATE model lib)
endif()
tolvane_trim_exports()
CM
cat >src/lib.cpp <<'C'
int named_by_main() { return 1; }
int named_by_model() { return 2; }
C
cat >src/model.cpp <<'C'
int named_by_model();
int model() { return named_by_model(); }
C
cat >src/main.cpp <<'C'
int named_by_main();
int main() { return named_by_main() - 1; }
C
# MODEL_LINKED, and whether the model's name stays exported.
for row in "OFF no" "ON yes"; do
  read -r linked want <<<"$row"
  rm -rf build
  "$cmake" -S src -B build -G Ninja -DMODEL_LINKED="$linked" >build.log 2>&1 ||
    { cat build.log; echo "trim_exports_tree_test: MODEL_LINKED=$linked: configuring failed" >&2; exit 1; }
  "$cmake" --build build >>build.log 2>&1 ||
    { cat build.log; echo "trim_exports_tree_test: MODEL_LINKED=$linked: the build failed" >&2; exit 1; }
  exported=$("$readelf" -W --dyn-syms build/liblib.so | awk '$7 != "UND" { print $8 }')
  grep -qx _Z13named_by_mainv <<<"$exported" ||
    { echo "trim_exports_tree_test: MODEL_LINKED=$linked: what main names is not exported" >&2; exit 1; }
  got=no
  if grep -qx _Z14named_by_modelv <<<"$exported"; then got=yes; fi
  if [ "$got" != "$want" ]; then
    echo "trim_exports_tree_test: MODEL_LINKED=$linked: the model's name exported: $got, wanted $want" >&2
    exit 1
  fi
done
echo "trim_exports_tree_test: an unlinked archive left out of the build names nothing; a linked one does"
