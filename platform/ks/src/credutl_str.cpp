// credutl_str.cpp - credentials as names, for ownership listings.
#include <stdlib.h>
#include <string.h>

#include "ks/credutl.h"
#include "ks/sysutl_user.h"

namespace {

char* ks__sid_name(const uint8_t* sid, bool group) {
  char buf[1024] = "";
  int st = group ? sysutl_gsid_to_group(sid, 0, 0, buf, sizeof buf)
                 : sysutl_usid_to_user(sid, 0, 0, buf, sizeof buf);
  if (st != 0 || !buf[0]) credutl_sid_to_str(sid, buf, sizeof buf);
  return strdup(buf);
}

}  // namespace

extern "C" {

int credutl_sid_credentials_to_string_credentials(const credutl_whole_credentials_t* in,
                                                  credutl_string_credentials_t** out) {
  if (!in || !out || (in->ngroups && !in->groups)) return 1;
  *out = nullptr;
  auto* c =
      static_cast<credutl_string_credentials_t*>(calloc(1, sizeof(credutl_string_credentials_t)));
  if (!c) return 1;
  c->user = ks__sid_name(in->user.bytes, false);
  c->group = ks__sid_name(in->group.bytes, true);
  bool ok = c->user && c->group;
  if (ok && in->ngroups) {
    c->groups = static_cast<char**>(calloc(in->ngroups, sizeof(char*)));
    ok = c->groups != nullptr;
    for (uint32_t i = 0; ok && i < in->ngroups; i++) {
      c->groups[i] = ks__sid_name(in->groups[i].bytes, true);
      ok = c->groups[i] != nullptr;
      c->ngroups = i + 1;
    }
  }
  if (!ok) {
    credutl_free_string_credentials(c);
    return 1;
  }
  *out = c;
  return 0;
}

void credutl_free_string_credentials(credutl_string_credentials_t* c) {
  if (!c) return;
  free(c->user);
  free(c->group);
  for (uint32_t i = 0; i < c->ngroups; i++) free(c->groups[i]);
  free(c->groups);
  free(c);
}

}  // extern "C"
