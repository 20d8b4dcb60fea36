// cr_stubs.cpp - named stubs of the configuration-record store, which has
// not landed: every record asked for is absent.
#include "cm/cr.h"

extern "C" {

int cm_cr_get_cr(const tbs_oid_t*, const tbs_uuid_t*, cm_cr_t** cr) {
  if (cr) *cr = nullptr;
  return 1002;
}

int cm_cr_get_builder(const cm_cr_t* cr, const char** host, const char** user, const char** group) {
  if (host) *host = nullptr;
  if (user) *user = nullptr;
  if (group) *group = nullptr;
  return cr ? 1002 : 1072;
}

void cm_cr_free(cm_cr_t*) {}

int cr_utl_view_has_oid(void*, const tbs_oid_t*, void*, const char*, void*) {
  return 1002;
}

int cr_utl_walk_crs(const tbs_oid_t*, const tbs_uuid_t*, int, cr_utl_enter_fn, void*) {
  return 1002;
}

}  // extern "C"
