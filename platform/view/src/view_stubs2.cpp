// view_stubs2.cpp - the view server's identities: snapshot views have no
// server process, so the description printers fall back to the storage's
// owner.
#include "view/view.h"

extern "C" {

int server_get_ids(view_handle_t*, struct credutl_whole_credentials**) {
  return VIEW_ST_NOT_IN_VIEW;
}

// Named stub: the view has no build sessions until audited builds come;
// a make then runs as outside any view.
int view_bld_session_flags(view_handle_t*, const char*, uint32_t, uint32_t* session) {
  if (session) *session = 0;
  return VIEW_ST_BLD_SESSION_NOT_AVAILABLE;
}

}  // extern "C"
