// The version line of libraries and programs; see ks/verid.h.
#include "ks/verid.h"

#include "ks/imsg.h"

extern "C" int ks_print_verid(const char* name, const char* version, const char* built) {
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%-*s %s (%s)\n", KS_VERID_NAME_WIDTH, name, version, built);
  return 0;
}

extern "C" int ks_sprint_verid(char* buf, size_t size, const char* name, const char* version,
                               const char* built) {
  return imsg_sprintf(buf, size, nullptr, -1, "%-*s %s (%s)\n", KS_VERID_NAME_WIDTH, name, version,
                      built);
}
