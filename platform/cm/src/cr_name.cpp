// cr_name.cpp - the version extension of a repository object (cm/cr.h).
#include <string.h>

#include "cm/cr.h"

extern "C" {

int cr_utl_get_name_ext(vob_vob_h_t_struct* h, vob_mtype_t mtype, uint32_t dbid, const char* name,
                        const void*, size_t size, char* buf) {
  if (!h || !dbid || !name || !buf || size == 0) return 1072;
  buf[0] = '\0';
  // An element is named by its pathname and the extension mark alone;
  // versions and branches need the version-tree names, not yet exposed.
  if (vob_utl_mtype_is_elem(mtype)) return 0;
  return 1002;
}

}  // extern "C"
