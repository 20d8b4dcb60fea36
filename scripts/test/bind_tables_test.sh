#!/usr/bin/env bash
# The second link of cmake/shared-link.cmake binds a library's own class
# tables inside it but keeps its data open: two libraries sharing an inline
# variable and a static of an inline function (objects of one copy a
# process) still share one copy of each.
#   Usage: bind_tables_test.sh CMAKE CXX READELF
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cmake=${1:-cmake} cxx=${2:-c++} readelf=${3:-readelf}
if ! printf 'int main(){}\n' | "$cxx" -x c++ -fuse-ld=lld -o /dev/null - 2>/dev/null; then
  echo "bind_tables_test: no lld to link with"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
cat > shared.h <<'H'
inline int counter = 0;
inline int& registry() {
  static int r;
  return r;
}
struct Shape {
  virtual ~Shape() = default;
  virtual int sides() const { return 0; }
};
H
printf '#include "shared.h"\nvoid bump() { counter += 100; registry() += 1; }\n' > a.cpp
printf '#include "shared.h"\nint total() { return counter + registry(); }\n' > b.cpp
printf '#include "shared.h"\n#include <cstdio>\nvoid bump(); int total();\nint main() { bump(); std::printf("%%d\\n", total()); }\n' > main.cpp
for l in a b; do
  "$cmake" -DWORK="$scratch/work" -DREADELF="$readelf" -P "$top/cmake/shared-link.cmake" -- \
    "$cxx" -shared -fPIC -O2 -fuse-ld=lld -Wl,-Bsymbolic-functions -o "lib$l.so" "$l.cpp"
done
"$cxx" -O2 -fuse-ld=lld main.cpp -L. -la -lb -Wl,-rpath,"$scratch" -o main
got=$(./main)
if [ "$got" != 101 ]; then
  echo "bind_tables_test: the libraries keep copies of their own: $got, not 101" >&2
  exit 1
fi
echo "bind_tables_test: one copy of each shared object"
