#!/usr/bin/env bash
# A library linked through cmake/shared-link.cmake with the names the other
# objects use (cmake/object-names.cmake) exports of its C++ functions only
# those, and still every C entry point, data object and class table: a
# program calls what it names, looks an entry point up by name, catches the
# library's exception by its type and shares the one copy of a static of an
# inline function. Given the list of the names looked up in it by name, it
# hides its other C functions that nothing names, and keeps the listed ones
# (a pattern among them).
#   Usage: trim_exports_test.sh CMAKE CXX READELF NM
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cmake=${1:-cmake} cxx=${2:-c++} readelf=${3:-readelf} nm=${4:-nm}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
cat > lib.h <<'H'
struct LibError {
  virtual ~LibError() = default;
  int code = 7;
};
inline int& shared_count() {
  static int n;
  return n;
}
int named_by_main();
int named_by_nobody();
void fail_with_lib_error();
extern "C" int looked_up_by_name();
extern "C" int c_named_by_nobody();
extern "C" int looked_up_too();
H
cat > lib.cpp <<'C'
#include "lib.h"
int named_by_nobody() { return 1; }
int named_by_main() { shared_count() += 10; return named_by_nobody() + 1; }
void fail_with_lib_error() { throw LibError(); }
extern "C" int looked_up_by_name() { return 3; }
extern "C" int c_named_by_nobody() { return 4; }
extern "C" int looked_up_too() { return 5; }
C
cat > main.cpp <<'C'
#include "lib.h"
#include <cstdio>
#include <dlfcn.h>
int main() {
  int got = named_by_main();
  shared_count() += 100;
  auto entry = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "looked_up_by_name"));
  got += entry ? entry() : 0;
  try {
    fail_with_lib_error();
  } catch (const LibError& e) {
    got += e.code;
  }
  std::printf("%d %d\n", got, named_by_main() + shared_count() - 2);
}
C
"$cxx" -c -fPIC -O2 -fvisibility-inlines-hidden main.cpp -o main.o
"$cmake" -DNM="$nm" -DOUT="$scratch/main" -P "$top/cmake/object-names.cmake" -- main.o
echo "$scratch/main.use" > lib.names
printf 'looked_up_by_name\nlooked_up_t*\nnot_in_the_library\n' >late.names
# BIND, the list of names looked up late (none: every C function stays), and
# whether the C function nobody names is exported.
for row in "ON none yes" "OFF none yes" "ON late.names no" "OFF late.names no"; do
  read -r bind late c_nobody <<<"$row"
  late_arg=()
  [ "$late" = none ] || late_arg=(-DLATE="$scratch/$late")
  rm -f liblib.so
  "$cmake" -DWORK="$scratch/work" -DREADELF="$readelf" -DBIND="$bind" -DNAMES="$scratch/lib.names" \
    "${late_arg[@]}" -P "$top/cmake/shared-link.cmake" -- \
    "$cxx" -shared -fPIC -O2 -fvisibility-inlines-hidden -Wl,-Bsymbolic-functions -o liblib.so lib.cpp
  exported=$("$readelf" -W --dyn-syms liblib.so | awk '$7 != "UND" { print $8 }')
  for want in _Z13named_by_mainv _Z19fail_with_lib_errorv looked_up_by_name looked_up_too _ZTI8LibError \
    _ZZ12shared_countvE1n; do
    grep -qx "$want" <<<"$exported" || { echo "trim_exports_test: BIND=$bind: $want is not exported" >&2; exit 1; }
  done
  if grep -qx _Z15named_by_nobodyv <<<"$exported"; then
    echo "trim_exports_test: BIND=$bind: a function no other object names is still exported" >&2
    exit 1
  fi
  got_c=no
  if grep -qx c_named_by_nobody <<<"$exported"; then got_c=yes; fi
  if [ "$got_c" != "$c_nobody" ]; then
    echo "trim_exports_test: BIND=$bind LATE=$late: the C function nobody names exported: $got_c, wanted $c_nobody" >&2
    exit 1
  fi
  "$cxx" -O2 main.o -L. -llib -ldl -Wl,-rpath,"$scratch" -o main
  # 2 + 3 + 7 from the call, the look-up and the caught error; then the
  # second call's 2 + the count 120 (both calls' 10 and main's 100) - 2.
  got=$(./main)
  if [ "$got" != "12 120" ]; then
    echo "trim_exports_test: BIND=$bind: the program got \"$got\", not \"12 120\"" >&2
    exit 1
  fi
done
echo "trim_exports_test: the library exports what is named, and its entry points, data and tables"
