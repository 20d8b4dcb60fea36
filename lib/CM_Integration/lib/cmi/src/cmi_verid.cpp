// cmi_verid.cpp -- the library's version banner.

#include <cstdio>

extern "C" void libcmi_print_verid(void) {
  std::printf("%-*s %s (%s)\n", 33, "libcmi", TOLVANE_VERSION, __DATE__ " " __TIME__);
  std::fflush(stdout);
}
