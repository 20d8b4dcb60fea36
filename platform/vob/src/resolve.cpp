// resolve.cpp - lexical absolute path names.

#include "vob/resolve.h"

#include "ks/wild.h"

extern "C" int vob_resolve_abspn_cond(const char* pn, char* buf, size_t size, unsigned) {
  return fileutl_abspn(pn, buf, size);
}
