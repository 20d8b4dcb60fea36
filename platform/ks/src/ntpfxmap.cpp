// ntpfxmap.cpp - the path-prefix map, an identity here (ks/ntpfxmap.h).
#include "ks/ntpfxmap.h"

#include <string.h>

extern "C" {

int ntpfxmap_register(const char* pathname) {
  return pathname ? 0 : 1072;
}

int ntpfxmap_convert(char* pathname, size_t size) {
  if (!pathname || memchr(pathname, '\0', size) == nullptr) return 1072;
  return 0;
}

int ntpfxmap_get_drive_maps(uint32_t* mounted, uint32_t* reached) {
  if (mounted) *mounted = 0;
  if (reached) *reached = 0;
  return 0;
}

}  // extern "C"
