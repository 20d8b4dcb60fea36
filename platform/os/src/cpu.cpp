// cpu.cpp - the processor features of os/cpu.h, read once.

#include "os/cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

struct cpu_features {
  bool clmul = false;
  bool avx2 = false;
};

cpu_features read_features() {
  cpu_features f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return f;
  f.clmul = (c & bit_PCLMUL) && (c & bit_SSE4_1);
  if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return f;
  unsigned lo = 0, hi = 0;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6) != 6) return f;  // the system does not save the wide registers
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return f;
  f.avx2 = (b & bit_AVX2) != 0;
#endif
  return f;
}

const cpu_features& features() {
  static const cpu_features f = read_features();
  return f;
}

}  // namespace

extern "C" int os_cpu_has_clmul(void) {
  return features().clmul;
}

extern "C" int os_cpu_has_avx2(void) {
  return features().avx2;
}
