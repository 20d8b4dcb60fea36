// view_stubs2.cpp - the view storage's identities: the owner and group its
// identity record (.view) names, read and stored by the protection commands.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ks/credutl.h"
#include "view/view.h"
#include "view/view_stg.h"

namespace {

int storage_of(view_handle_t* handle, std::string* stg) {
  char buf[4096] = "";
  int st = view_get_host_path(handle, sizeof buf, buf);
  if (st == 0) *stg = buf;
  return st;
}

}  // namespace

extern "C" {

int server_get_ids(view_handle_t* handle, struct credutl_whole_credentials** creds) {
  if (!handle || !creds) return VIEW_ST_NOT_IN_VIEW;
  *creds = nullptr;
  std::string stg, err;
  view::ViewIdent id;
  int st = storage_of(handle, &stg);
  if (st == 0) st = view::ident_read(stg, &id, &err);
  if (st != 0) return st;
  auto* c =
      static_cast<credutl_whole_credentials_t*>(calloc(1, sizeof(credutl_whole_credentials_t)));
  if (!c) return VIEW_ST_NOT_IN_VIEW;
  credutl_uid_to_sid(id.uid, &c->user);
  credutl_gid_to_sid(id.gid, &c->group);
  *creds = c;
  return 0;
}

int server_set_ids_flag(view_handle_t* handle, const struct credutl_whole_credentials* creds,
                        int flag) {
  (void)flag;
  if (!handle || !creds) return VIEW_ST_NOT_IN_VIEW;
  std::string stg, err;
  view::ViewIdent id;
  int st = storage_of(handle, &stg);
  if (st == 0) st = view::ident_read(stg, &id, &err);
  if (st != 0) return st;
  uid_t uid = 0;
  gid_t gid = 0;
  if (credutl_sid_to_uid(creds->user.bytes, &uid) != 0 ||
      credutl_sid_to_gid(creds->group.bytes, &gid) != 0)
    return VIEW_ST_NOT_IN_VIEW;
  id.uid = uid;
  id.gid = gid;
  return view::ident_write(stg, id, &err);
}

}  // extern "C"
