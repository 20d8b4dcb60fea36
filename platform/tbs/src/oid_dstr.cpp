// oid_dstr.cpp - the grouped text form of an OID.

#include <cstdio>

#include "tbs/oid.h"

extern "C" int tbs_oid_to_dstr(const tbs_oid_t* o, char* buf, size_t size) {
  if (!buf) return 1;
  if (!o || size < TBS_OID_DSTR_SIZE) {
    if (size > 0) buf[0] = '\0';
    return 1;
  }
  char* p = buf;
  for (int g = 0; g < 4; ++g) {
    if (g) *p++ = '.';
    for (int b = 0; b < 4; ++b) {
      std::snprintf(p, 3, "%02x", o->bytes[g * 4 + b]);
      p += 2;
    }
  }
  *p = '\0';
  return 0;
}
