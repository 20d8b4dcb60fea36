// vob_info.cpp - repository settings, object and type details, pools,
// hyperlink texts and replicas that description blocks print.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ks/stg.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"
#include "vob_data.h"
#include "vob_int.h"

namespace {

// Highest well-known number this library assigns.
constexpr int kMaxWkObj = 128;
constexpr int kNoMemory = 1062;

char* vob__area_dup(stg_area_t area, const std::string& s) {
  auto* p = static_cast<char*>(area ? stg_alloc(area, s.size() + 1) : stg_malloc(s.size() + 1));
  if (p) std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

}  // namespace

extern "C" {

// ---- repository settings ----

int vob_ob_atomic_checkin_enabled(vob_vob_h_t_struct* h, int* enabled) {
  if (!vob__valid(h) || !enabled) return VOB_BAD_ARG();
  *enabled = 1;
  return 0;
}

int vob_ob_evil_twin_get_info(vob_vob_h_t_struct* h, vob_evil_twin_t* info) {
  if (!h || !info) return VOB_BAD_ARG();
  vob_evil_twin_info_t et{};
  int st =
      vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_vob_evil_twin_get_info(d, &et)); });
  if (st == 0) *info = {et.mode, et.flag == 1 ? 1 : 0};
  return st;
}

int vob_ob_evil_twin_set_info(vob_vob_h_t_struct* h, const vob_evil_twin_t* info) {
  if (!h || !info) return VOB_BAD_ARG();
  vob_evil_twin_info_t et{info->mode, info->case_sensitive ? 1 : 0};
  return vob__call(h, 2,
                   [&](db_handle_t* d) { return vob__st(db_vob_evil_twin_set_info(d, &et)); });
}

int vob_ob_get_acl_enforcement(vob_vob_h_t_struct* h, int32_t* level) {
  if (!h || !level) return VOB_BAD_ARG();
  return vob__call(h, 1,
                   [&](db_handle_t* d) { return vob__st(db_vob_get_acl_enforcement(d, level)); });
}

int vob_ob_set_acl_enforcement(vob_vob_h_t_struct* h, int32_t level) {
  if (!h) return VOB_BAD_ARG();
  return vob__call(h, 2,
                   [&](db_handle_t* d) { return vob__st(db_vob_set_acl_enforcement(d, level)); });
}

int vob_ob_get_min_client_flevel(vob_vob_h_t_struct* h, int32_t* level) {
  if (!h || !level) return VOB_BAD_ARG();
  return vob__call(h, 1,
                   [&](db_handle_t* d) { return vob__st(db_vob_get_min_client_fl(d, level)); });
}

int vob_ob_remote_privileged_allowed(vob_vob_h_t_struct* h, int* allowed) {
  if (!vob__valid(h) || !allowed) return VOB_BAD_ARG();
  *allowed = 0;
  return 0;
}

int vob_ob_next_views(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                      uint32_t* views, int* count) {
  if (!h || !views || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_next_views(d, nullptr, nullptr, id, max, views, n);
  });
}

int vob_ob_view_get_info(vob_vob_h_t_struct* h, uint32_t view, size_t host_size, char* host,
                         size_t path_size, char* path, tbs_uuid_t* uuid) {
  if (!h || !view || !host || !path || !host_size || !path_size) return VOB_BAD_ARG();
  tbs_uuid_t u{};
  std::vector<char> hb(1024), pb(1024);
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    return vob__st(db_view_get(d, view, &u, 1024, hb.data(), 1024, pb.data()));
  });
  if (st == 0) st = vob__copy(hb.data(), host_size, host);
  if (st == 0) st = vob__copy(pb.data(), path_size, path);
  if (st == 0 && uuid) *uuid = u;
  return st;
}

int vob_ob_next_do_views(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                         tbs_uuid_t* uuids, int* count) {
  if (!vob__valid(h) || !cursor || !count || !uuids || max <= 0) return VOB_BAD_ARG();
  if (*cursor) vob_ob_cursor_close(h, cursor);
  *count = 0;
  return 0;
}

int vob_ob_get_vob_owner_creds(vob_vob_h_t_struct* h, credutl_whole_credentials_t** out) {
  if (!h || !out) return VOB_BAD_ARG();
  *out = nullptr;
  vob_owner_info_t o{};
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_vob_get_vob_owner(d, &o)); });
  if (st != 0) return st;
  int32_t n = o.ngroups < 0 ? 0 : (o.ngroups > DB_VOB_MAX_GROUPS ? DB_VOB_MAX_GROUPS : o.ngroups);
  auto* c =
      static_cast<credutl_whole_credentials_t*>(stg_malloc(sizeof(credutl_whole_credentials_t)));
  if (!c) return kNoMemory;
  std::memset(c, 0, sizeof *c);
  std::memcpy(c->user.bytes, o.owner, CREDUTL_SID_MAX);
  std::memcpy(c->group.bytes, o.group, CREDUTL_SID_MAX);
  if (n > 0) {
    c->groups = static_cast<credutl_sid_t*>(stg_malloc(sizeof(credutl_sid_t) * n));
    if (!c->groups) {
      stg_free(c);
      return kNoMemory;
    }
    for (int32_t i = 0; i < n; i++) std::memcpy(c->groups[i].bytes, o.groups[i], CREDUTL_SID_MAX);
    c->ngroups = static_cast<uint32_t>(n);
  }
  *out = c;
  return 0;
}

int vob_ob_set_vob_owner_creds(vob_vob_h_t_struct* h, const credutl_whole_credentials_t* c) {
  if (!h || !c || c->ngroups > DB_VOB_MAX_GROUPS || (c->ngroups && !c->groups))
    return VOB_BAD_ARG();
  vob_owner_info_t o{};
  std::memcpy(o.owner, c->user.bytes, CREDUTL_SID_MAX);
  std::memcpy(o.group, c->group.bytes, CREDUTL_SID_MAX);
  o.ngroups = static_cast<int32_t>(c->ngroups);
  for (uint32_t i = 0; i < c->ngroups; i++)
    std::memcpy(o.groups[i], c->groups[i].bytes, CREDUTL_SID_MAX);
  return vob__call(h, 2, [&](db_handle_t* d) { return vob__st(db_vob_set_vob_owner(d, &o)); });
}

// ---- objects ----

int vob_obj_find_wkobj(vob_vob_h_t_struct* h, uint32_t dbid, vob_wkobj_t* number) {
  if (!h || !dbid || !number) return VOB_BAD_ARG();
  vob_wkobj_t found = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    for (int n = 1; n <= kMaxWkObj && !found; n++) {
      db_dbid_t w = 0;
      if (db_get_wk_obj(d, n, &w) == 0 && w == dbid) found = n;
    }
    return 0;
  });
  if (st == 0 && !found) st = VOB_ST_NOT_FOUND;
  if (st == 0) *number = found;
  return st;
}

int vob_obj_is_predefined(vob_vob_h_t_struct* h, uint32_t dbid, int* answer) {
  if (!h || !dbid || !answer) return VOB_BAD_ARG();
  vob_wkobj_t n = 0;
  int st = vob_obj_find_wkobj(h, dbid, &n);
  if (st != 0 && st != VOB_ST_NOT_FOUND) return st;
  *answer = st == 0;
  return 0;
}

int vob_obj_get_mod_master(vob_vob_h_t_struct* h, uint32_t dbid, int* answer) {
  if (!vob__valid(h) || !dbid || !answer) return VOB_BAD_ARG();
  *answer = 0;
  return 0;
}

// ---- types ----

int vob_type_get_master_kind(vob_vob_h_t_struct* h, uint32_t type, int32_t* kind) {
  if (!vob__valid(h) || !type || !kind) return VOB_BAD_ARG();
  *kind = 2;
  return 0;
}

int vob_type_get_occurs(vob_vob_h_t_struct* h, uint32_t type, int32_t* occurs) {
  if (!vob__valid(h) || !type || !occurs) return VOB_BAD_ARG();
  *occurs = 0;
  return 0;
}

int vob_hltype_get_occurs(vob_vob_h_t_struct* h, uint32_t type, int32_t* from, int32_t* to) {
  if (!vob__valid(h) || !type || !from || !to) return VOB_BAD_ARG();
  *from = *to = 0;
  return 0;
}

int vob_type_next_attr_types(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                             int max, uint32_t* attypes, int* count) {
  if (!h || !type || !attypes || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_type_next_attr_types(d, type, id, max, attypes, n);
  });
}

int vob_type_next_supertypes(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                             int max, uint32_t* supers, int* count) {
  if (!h || !type || !supers || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_type_next_supertypes(d, type, id, max, supers, n);
  });
}

int vob_eltype_get_info(vob_vob_h_t_struct* h, uint32_t type, vob_mtype_t* elem_mtype,
                        int32_t* preserve_time) {
  if (!h || !type || !elem_mtype || !preserve_time) return VOB_BAD_ARG();
  *preserve_time = 0;
  return vob_eltype_get_elem_mtype(h, type, elem_mtype);
}

// ---- pools ----

int vob_pool_get_info(vob_vob_h_t_struct* h, uint32_t pool, int32_t* kind, int32_t* max_size,
                      int32_t* reclaim_size, int32_t* age, size_t alert_size, char* alert) {
  if (!h || !pool || !kind || !max_size || !reclaim_size || !age || !alert || !alert_size)
    return VOB_BAD_ARG();
  pool_info_t info{};
  std::string text;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int s = vob__st(db_pool_get_info(d, pool, &info));
    if (s == 0) {
      if (info.text) text = info.text;
      db_pool_free_info(d, &info);
    }
    return s;
  });
  if (st != 0) return st;
  *kind = info.words[0];
  *max_size = info.words[1];
  *reclaim_size = info.words[2];
  *age = info.words[3];
  return vob__copy(text, alert_size, alert);
}

int vob_pool_get_pname(vob_vob_h_t_struct* h, uint32_t pool, size_t size, char* buf) {
  if (!h || !pool || !buf || !size) return VOB_BAD_ARG();
  char name[256];
  int st = vob_type_get_name(h, pool, sizeof name, name);
  if (st != 0) return st;
  return vob__copy(h->storage + "/s/" + name, size, buf);
}

int vob_elem_get_pool(vob_vob_h_t_struct* h, uint32_t elem, int32_t kind, uint32_t* pool) {
  if (!h || !elem || !pool) return VOB_BAD_ARG();
  // A pool chpool gave the element; else the repository's default of a kind.
  db_dbid_t slots[4] = {0, 0, 0, 0};
  int n = 0;
  if (kind >= 1 && kind <= 3 &&
      vob__call(h, 1,
                [&](db_handle_t* d) { return vob__st(db_elem_get_info(d, elem, 4, slots, &n)); }) ==
          0 &&
      n > kind && slots[kind]) {
    *pool = slots[kind];
    return 0;
  }
  const char* name = kind == 1 ? VOB_SOURCE_POOL : kind == 3 ? VOB_CLEARTEXT_POOL : nullptr;
  if (!name) return VOB_ST_NOT_FOUND;
  return vob_resolve_type(h, 12, name, 0, 0, pool);
}

// ---- hyperlinks ----

int vob_hlink_get_info(vob_vob_h_t_struct* h, uint32_t hlink, stg_area_t area,
                       vob_hlink_info_t* info) {
  return vob_hlink_hlinkh_get_info(h, hlink, area, info);
}

namespace {

std::string vob__hlink_head(const vob_hlink_info_t* info) {
  char type[256] = "?";
  if (info->from_vob && info->hlink_type &&
      vob_type_get_name(info->from_vob, info->hlink_type, sizeof type, type) != 0)
    std::strcpy(type, "?");
  return std::string(type) + "@" + std::to_string(info->hlink);
}

}  // namespace

int vob_hlink_fmt_info(const vob_hlink_info_t* info, const char* from, const char* to,
                       stg_area_t area, char** text) {
  if (!info || !text) return VOB_BAD_ARG();
  // A hyperlink made with a from end only points nowhere: no "?" for it.
  bool from_only = info->from_end_only != 0;
  std::string s = vob__hlink_head(info) + " \"" + (from ? from : "?") + "\" ->" +
                  (from_only ? "" : std::string(" \"") + (to ? to : "?") + "\"");
  *text = vob__area_dup(area, s);
  return *text ? 0 : VOB_ST_FAIL;
}

int vob_hlink_fmt_single_ended_info(const vob_hlink_info_t* info, int end, const char* name,
                                    stg_area_t area, char** text) {
  if (!info || !text) return VOB_BAD_ARG();
  std::string n = std::string("\"") + (name ? name : "?") + "\"";
  std::string s = vob__hlink_head(info) + (end == 0 ? " -> " + n : " " + n + " ->");
  *text = vob__area_dup(area, s);
  return *text ? 0 : VOB_ST_FAIL;
}

// ---- replicas ----

int vob_replica_get_feature_level(vob_vob_h_t_struct* h, uint32_t replica, int32_t* level) {
  if (!h || !replica || !level) return VOB_BAD_ARG();
  // A replica's own level: it may run ahead of the family's.  A replica
  // whose level was never raised by itself (a sibling just made) is at the
  // family's level.
  int32_t fl = 0;
  bool own = true;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t raw = db_replica_get_feature_level(d, replica, &fl);
    own = raw != DB_ST_NOTHING;
    return own ? vob__st(raw) : 0;
  });
  if (st == 0 && !own) {
    int family = 0;
    st = vob_ob_get_feature_level(h, &family);
    fl = family;
  }
  if (st == 0) *level = fl;
  return st;
}

int vob_utl_get_view_host_info(const tbs_uuid_t* uuid, int, vob_vob_h_t_struct* h, size_t host_size,
                               char* host, size_t path_size, char* path) {
  if (!uuid || !h || !host || !path || !host_size || !path_size) return VOB_BAD_ARG();
  db_dbid_t view = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_view_find(d, uuid, &view)); });
  if (st != 0) return st;
  if (!view) return VOB_ST_NOT_FOUND;
  return vob_ob_view_get_info(h, view, host_size, host, path_size, path, nullptr);
}

}  // extern "C"
