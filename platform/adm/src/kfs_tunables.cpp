// kfs_tunables.cpp - the file-system tunables handed to a viewroot mount.
#include "adm/adm.h"
#include "nt/ntregy.h"

#include <string.h>

extern "C" int32_t adm_kfs_get_tunables(void* buf, size_t size) {
  constexpr int kWords = 24;
  if (!buf || size < kWords * 4) return 1072;
  auto* out = static_cast<unsigned char*>(buf);
  memset(out, 0, kWords * 4);
  for (int i = 0; i < kWords; ++i) {
    uint32_t v = 0;
    if (ntregy_get_kfs_param(i, &v, sizeof v, 0) != 0) v = 0;
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<unsigned char>(v >> (8 * b));
  }
  return 0;
}
