// view_stubs2.cpp - the view server's identities: snapshot views have no
// server process, so the description printers fall back to the storage's
// owner.
#include "view/view.h"

extern "C" {

int server_get_ids(view_handle_t*, struct credutl_whole_credentials**) {
  return VIEW_ST_NOT_IN_VIEW;
}

}  // extern "C"
