// bench/syncs.h - counts every fsync and fdatasync of the process.  The
// program's own definitions come first in the symbol search, so both
// engines' libraries call these, which count and go on to the C library's.
// Include it in one source file of a benchmark program only.
#pragma once

#include <dlfcn.h>

#include <atomic>

namespace bench {
inline std::atomic<long> syncs{0};
}  // namespace bench

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  bench::syncs++;
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  bench::syncs++;
  return real(fd);
}
