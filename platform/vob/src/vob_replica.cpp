// vob_replica.cpp - where a replica lives, replica objects, the mounted
// repositories and repository-tag syntax (vob/vob_replica.h).
#include "vob/vob_replica.h"

#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vob_int.h"
#include "xdr2/rgy.h"

namespace {

std::string vr__myhost() {
  char me[HOST_NAME_MAX + 1] = {};
  if (gethostname(me, sizeof me - 1) != 0) return "localhost";
  return me;
}

// A field of this replica's repository object entry ("" when absent).
std::string vr__obj_field(vob_vob_h_t_struct* h, int32_t field) {
  char buf[1024] = "";
  if (rgy_getstring_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, &h->replica,
                            field, sizeof buf, buf, nullptr) != 0)
    return "";
  return buf;
}

}  // namespace

extern "C" {

int vob_ob_get_fsname(vob_vob_h_t_struct* h, size_t host_size, char* host, size_t hpath_size,
                      char* hpath) {
  if (!vob__valid(h) || !host || !hpath) return VOB_BAD_ARG();
  std::string hs = vr__obj_field(h, RGY_F_HOST), hp = vr__obj_field(h, RGY_F_HPATH);
  if (hs.empty()) hs = vr__myhost();
  if (hp.empty()) hp = h->storage;
  int st = vob__copy(hs, host_size, host);
  return st ? st : vob__copy(hp, hpath_size, hpath);
}

int vob_ob_get_stg_pname(vob_vob_h_t_struct* h, size_t size, char* buf) {
  if (!vob__valid(h) || !buf) return VOB_BAD_ARG();
  return vob__copy(h->storage, size, buf);
}

int vob_ob_register_replica_long(const tbs_uuid_t* family, const tbs_uuid_t* replica, const char*,
                                 const char* storage, const void*, int, vob_vob_h_t_struct** out) {
  if (!out) return VOB_BAD_ARG();
  *out = nullptr;
  vob_vob_h_t_struct* v = nullptr;
  int st;
  if (replica && !tbs_uuid_is_null(replica))
    st = vob_ob_register_replica(replica, tbs_oid_null, nullptr, nullptr, 0, &v);
  else if (storage && *storage)
    st = vob__open_storage(storage, &v);
  else
    return VOB_BAD_ARG();
  if (st != 0) return st;
  if (family && !tbs_uuid_is_null(family) && !tbs_uuid_eq(family, &v->family)) return VOB_ST_FAIL;
  *out = v;
  return 0;
}

int vob_replica_get_info(vob_vob_h_t_struct* h, uint32_t replica, vob_replica_info_t* info) {
  if (!vob__valid(h) || !replica || !info) return VOB_BAD_ARG();
  memset(info, 0, sizeof *info);
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(h, replica, &m);
  if (st != 0) return st;
  if (m != 24) return VOB_ST_INVALID;
  st = vob_obj_get_oid(h, replica, &info->oid);
  if (st != 0) return st;
  uint32_t self = 0;
  st = vob_ob_get_wk_obj(h, VOB_WKOBJ_THIS_REPLICA, &self);
  if (st != 0) return st;
  if (replica != self) return 0;
  info->is_this = 1;
  st = vob_ob_get_fsname(h, sizeof info->host, info->host, sizeof info->hpath, info->hpath);
  return st;
}

void vob_replica_free_info(vob_replica_info_t* info) {
  if (info) memset(info, 0, sizeof *info);
}

int vob_replica_is_deleted(vob_vob_h_t_struct* h, uint32_t replica, int* answer) {
  if (!vob__valid(h) || !replica || !answer) return VOB_BAD_ARG();
  int found = 0;
  int st = vob_obj_exists(h, replica, &found);
  if (st != 0) return st;
  if (!found) return VOB_ST_NOT_FOUND;
  *answer = 0;
  return 0;
}

int vob_utl_get_mounted_vob_pnames(stg_area_t area, const char* prefix, char*** names, int* count) {
  if (!names || !count) return VOB_BAD_ARG();
  *names = nullptr;
  *count = 0;
  const char* region = nullptr;
  int32_t st = rgy_get_default_region(&region);
  if (st != 0) return st;
  std::string reg = region ? region : "";
  std::vector<std::string> tags;
  rgy_cursor_t cursor = 0;
  do {
    rgy_entry_t batch[32];
    int32_t n = 0;
    st = rgy_get_entry(RGY_CLASS_VOB_TAG, nullptr, reg.c_str(), &cursor, 32, batch, &n);
    if (st == RGY_ST_NOT_FOUND) st = 0;
    for (int32_t i = 0; i < n; i++) {
      const char* t = nullptr;
      if (st == 0 && rgy_getstring_from_entry_const(batch[i], RGY_F_NAME, &t) == 0 && t)
        tags.push_back(std::string(prefix ? prefix : "") + t);
      rgy_delete_entry(&batch[i]);
    }
  } while (st == 0 && cursor != 0);
  if (cursor != 0) rgy_close_cursor(&cursor);
  if (st != 0) return st;
  char** out =
      static_cast<char**>(stg_alloc(area, (tags.empty() ? 1 : tags.size()) * sizeof(char*)));
  if (!out) return 1062;
  for (size_t i = 0; i < tags.size(); i++) {
    out[i] = stg_area_strdup(area, tags[i].c_str());
    if (!out[i]) return 1062;
  }
  *names = out;
  *count = static_cast<int>(tags.size());
  return 0;
}

int vob_utl_is_mounted_vob_pname(const char* pname) {
  if (!pname || !*pname) return 0;
  const char* region = nullptr;
  if (rgy_get_default_region(&region) != 0) return 0;
  // One keyed lookup of the tag: callers ask it of every tag they list.
  rgy_cursor_t cursor = 0;
  rgy_entry_t batch[1];
  int32_t n = 0;
  int32_t st = rgy_findbystring_entry(RGY_CLASS_VOB_TAG, nullptr, region ? region : "", RGY_F_NAME,
                                      pname, &cursor, 1, batch, &n);
  for (int32_t i = 0; i < n; i++) rgy_delete_entry(&batch[i]);
  if (cursor != 0) rgy_close_cursor(&cursor);
  return st == 0 && n > 0;
}

int vob_utl_is_valid_vob_tag_syntax(const char* tag, int* single) {
  if (!tag || tag[0] != '/' || strlen(tag) >= 1024) return 0;
  int components = 0;
  const char* p = tag;
  while (*p == '/') {
    const char* start = ++p;
    while (*p && *p != '/') {
      if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return 0;
      p++;
    }
    std::string c(start, p);
    if (c.empty() || c == "." || c == "..") return 0;
    components++;
  }
  if (single) *single = components == 1;
  return 1;
}

}  // extern "C"
