// view_stubs2.cpp - named stubs of the view calls of the description
// printers: no view answers until views land, so the callers take the
// repository's own status, the default property and no view ownership.
#include "view/view.h"

extern "C" {

int view_lget_xstat_credmap(const char*, int, struct vob_fstat_db*, void*, void*, void*, void*) {
  return VIEW_ST_NOT_IN_VIEW;
}

int view_getprop(view_handle_t*, int, int32_t*) {
  return VIEW_ST_NOT_IN_VIEW;
}

int server_get_ids(view_handle_t*, struct credutl_whole_credentials**) {
  return VIEW_ST_NOT_IN_VIEW;
}

}  // extern "C"
