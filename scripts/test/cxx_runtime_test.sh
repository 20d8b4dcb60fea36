#!/usr/bin/env bash
# The C++ runtime an optimised tree runs on (cmake/cxx-runtime.cmake): the
# whole runtime, linked from the toolchain's archive with its uses of its
# classes' tables bound inside it, is put in lib/; trimmed
# to what the programs ask of it, lib/'s copy exports the names they use and
# the writable data, hides the rest, and the programs still run (a datum a
# program holds its own copy of included), share one
# copy of the streams and catch the runtime's exceptions; a program linked
# later that asks for a hidden name puts the whole runtime back, one that
# asks only kept names leaves the trimmed one.
#   Usage: cxx_runtime_test.sh CMAKE CXX NM
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cmake=${1:-cmake} cxx=${2:-c++} nm=${3:-nm}
archive=$("$cxx" -print-file-name=libstdc++.a)
if [ ! -f "$archive" ] || ! "$cxx" -fuse-ld=lld -x c++ - -o /dev/null <<<'int main() {}' 2>/dev/null; then
  echo "no static C++ runtime or no lld: skipped"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir -p rt lib
echo "INPUT($scratch/rt/libtvcxx.so)" >rt/libstdc++.so
run_script() {
  "$cmake" -DCXX="$cxx" -DNM="$nm" -DARCHIVE="$archive" "-DLINK_FLAGS=-fuse-ld=lld|-Wl,-Bsymbolic-functions" \
    -DDIR="$scratch/rt" -DLIB="$scratch/lib" "$@" -P "$top/cmake/cxx-runtime.cmake"
}
exports() { "$nm" -D --defined-only -P lib/libtvcxx.so | awk '{ print $1 }'; }
build() { "$cxx" -std=c++20 -O1 -fuse-ld=lld -x c++ - -o "$1" -L"$scratch/rt" -Wl,--enable-new-dtags,-rpath,"$scratch/lib"; }

run_script -DMODE=whole
cmp -s rt/libtvcxx.so lib/libtvcxx.so || { echo "lib/ does not hold the whole runtime"; exit 1; }
build streams <<'C'
#include <iostream>
#include <new>
#include <sstream>
#include <stdexcept>
int main() {
  std::ostringstream out;
  try { throw std::runtime_error("thrown"); } catch (const std::exception& e) { out << e.what(); }
  // A read-only datum of the runtime the program holds a copy of.
  int* one = new (std::nothrow) int(1);
  std::cout << out.str() << (*one == 1 ? "" : " lost") << '\n';
  delete one;
}
C
readelf -d streams | grep -q 'NEEDED.*libtvcxx[.]so' || { echo "the program does not name the runtime"; exit 1; }
[ "$(./streams)" = thrown ] || { echo "the program fails on the whole runtime"; exit 1; }
# The runtime binds its own uses of its classes' tables; its data stay open
# to the loader (a program's copy of a datum is the one every object uses).
table_relocs() { readelf -rW "$1" | awk '$5 ~ /^_ZT[VTIS]/' | wc -l; }
[ "$(table_relocs lib/libtvcxx.so)" -eq 0 ] || { echo "the runtime leaves its classes' tables to the loader"; exit 1; }
# (awk reads all: grep -q leaving early would fail the pipe.)
readelf -rW lib/libtvcxx.so | awk '$5 == "_ZSt4cout" { n++ } END { exit !n }' ||
  { echo "the runtime binds a datum itself"; exit 1; }
# A program holding its own copy of a type's description catches that type
# thrown by the runtime (which names its own) and by itself.
build tables <<'C'
#include <cstdio>
#include <stdexcept>
#include <vector>
int main() {
  int caught = 0;
  try { std::vector<int> v; (void)v.at(1); } catch (const std::out_of_range&) { caught++; }
  try { throw std::out_of_range("x"); } catch (const std::logic_error&) { caught++; }
  std::printf("%d\n", caught);
}
C
readelf -rW tables | awk '$3 == "R_X86_64_COPY" && $5 == "_ZTISt12out_of_range" { n++ } END { exit !n }' ||
  echo "note: the program holds no copy of the type's description"
[ "$(./tables)" = 2 ] || { echo "a type thrown by the runtime or the program is not caught"; exit 1; }

echo "$scratch/streams" >files.txt
run_script -DMODE=trim -DFILES="$scratch/files.txt"
[ -e rt/trimmed ] || { echo "no stamp after the trim"; exit 1; }
[ "$(./streams)" = thrown ] || { echo "the program fails on the trimmed runtime"; exit 1; }
exports >kept.txt
# A name the program uses, a writable datum it does not name, and a
# function nothing asks for.
grep -qx '_ZNSt13runtime_errorC1EPKc' kept.txt || { echo "a name the program uses is hidden"; exit 1; }
grep -qx '_ZNSt8ios_base4Init11_S_refcountE' kept.txt || { echo "a writable datum is hidden"; exit 1; }
if grep -qx '_ZNSt10filesystem12current_pathB5cxx11Ev' kept.txt; then
  echo "a name nothing asks for is exported"
  exit 1
fi
[ "$(stat -c %s lib/libtvcxx.so)" -lt "$(stat -c %s rt/libtvcxx.so)" ] || { echo "the trimmed runtime is no smaller"; exit 1; }
[ "$(table_relocs lib/libtvcxx.so)" -eq 0 ] || { echo "the trimmed runtime leaves its classes' tables to the loader"; exit 1; }

# A later link asking only kept names leaves the trimmed runtime.
build again <<'C'
#include <stdexcept>
int main() {
  try { throw std::runtime_error("x"); } catch (const std::exception&) { return 0; }
  return 1;
}
C
run_script -DMODE=check -DFILE="$scratch/again"
cmp -s rt/libtvcxx.so lib/libtvcxx.so && { echo "a program asking kept names put the whole runtime back"; exit 1; }
[ -e rt/trimmed ] || { echo "the stamp went with a program asking kept names"; exit 1; }
./again || { echo "the later program fails"; exit 1; }

# One asking for a hidden name puts the whole runtime back, and runs.
build path <<'C'
#include <cstdio>
#include <filesystem>
int main() { std::puts(std::filesystem::current_path().empty() ? "empty" : "path"); }
C
run_script -DMODE=check -DFILE="$scratch/path"
cmp -s rt/libtvcxx.so lib/libtvcxx.so || { echo "a hidden name did not put the whole runtime back"; exit 1; }
[ ! -e rt/trimmed ] || { echo "the stamp stayed with the whole runtime back"; exit 1; }
[ "$(./path)" = path ] || { echo "the program asking a hidden name fails"; exit 1; }
# Libraries built against the system's runtime, loaded beside this one,
# bind to it first: a name one the host loads asks for is kept, and so are
# the functions with state (exception handling, the terminate handler),
# which a library loaded later by name may ask for.
sys_lib() { "$cxx" -std=c++20 -O1 -fPIC -shared -Wno-deprecated-declarations -Wno-terminate -x c++ - -o "$1"; }
sys_lib libclock.so <<'C'
#include <random>
#include <stdexcept>
static bool unwinding = false;
struct Guard { ~Guard() { unwinding = std::uncaught_exception(); } };
extern "C" int clock_probe() {
  try { Guard g; throw std::runtime_error("x"); } catch (const std::exception&) {}
  std::random_device device;
  device();
  return unwinding ? 0 : 1;
}
C
sys_lib libterm.so <<'C'
#include <cstdlib>
#include <exception>
#include <stdexcept>
static void own_handler() { std::_Exit(7); }
static void boom() noexcept { throw std::logic_error("through noexcept"); }
extern "C" void term_probe() { std::set_terminate(own_handler); boom(); }
C
"$cxx" -std=c++20 -O1 -fuse-ld=lld -x c++ - -o host -L"$scratch/rt" -L"$scratch" -lclock -ldl \
  -Wl,--enable-new-dtags,-rpath,"$scratch/lib:$scratch" <<'C'
#include <cstdio>
#include <dlfcn.h>
#include <string>
extern "C" int clock_probe();
int main(int argc, char** argv) {
  const std::string run = argc < 2 ? "" : argv[1];
  if (run.empty()) return clock_probe();
  void* lib = dlopen(run.c_str(), RTLD_NOW);
  auto probe = lib ? reinterpret_cast<void (*)()>(dlsym(lib, "term_probe")) : nullptr;
  if (!probe) return 2;
  probe();
  return 3;
}
C
printf '%s\n' "$scratch/streams" "$scratch/host" >files.txt
run_script -DMODE=trim -DFILES="$scratch/files.txt"
exports >kept.txt
grep -qx '_ZNSt13random_device9_M_getvalEv' kept.txt || { echo "a name a loaded system library asks for is hidden"; exit 1; }
grep -qx '_ZSt18uncaught_exceptionv' kept.txt || { echo "a function with state is hidden"; exit 1; }
./host || { echo "a system library loaded with the program loses its exception state"; exit 1; }
rc=0; ./host "$scratch/libterm.so" || rc=$?
[ "$rc" -eq 7 ] || { echo "a library loaded by name lost its terminate handler (status $rc)"; exit 1; }
echo ok
