// vob_replica.cpp - where a replica lives, replica objects, the mounted
// repositories and repository-tag syntax (vob/vob_replica.h).
#include "vob/vob_replica.h"

#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "vob/vob_info.h"
#include "vob/vob_tag_mounted.h"
#include "vob/vob_ver.h"
#include "vob_int.h"
#include "db/db_api.h"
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

// Properties of a replica object kept in its replica record's value word.
constexpr uint32_t kRepUnreachable = 0x1, kRepDeleted = 0x2, kRepRequests = 0x4;
// Denials of requests for mastership, in a branch's or branch type's flags.
constexpr uint32_t kDenyObject = 0x00100000u, kDenyInstances = 0x00200000u;

struct rep__props {
  uint32_t bits = 0;
  std::string host;
};

int rep__read(vob_vob_h_t_struct* h, uint32_t replica, rep__props* p) {
  return vob__call(h, 1, [&](db_handle_t* d) {
    int32_t mtype = 0;
    int s = vob__st(db_obj_get_mtype(d, replica, &mtype));
    if (s) return s;
    if (mtype != VOB_MTYPE_REPLICA) return static_cast<int>(VOB_ST_INVALID);
    db_replica_info_t info{};
    s = vob__st(db_replica_get_info(d, replica, &info));
    if (s) return s;
    p->bits = static_cast<uint32_t>(info.value);
    p->host = info.host ? info.host : "";
    db_replica_free_info(d, &info);
    return 0;
  });
}

// Changes a replica's property bits in one update, with an event when given.
int rep__change(vob_vob_h_t_struct* h, uint32_t replica,
                const std::function<int(uint32_t*)>& change, vob_event_info_t* event = nullptr) {
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t mtype = 0;
    int s = vob__st(db_obj_get_mtype(d, replica, &mtype));
    if (s) return s;
    if (mtype != VOB_MTYPE_REPLICA) return static_cast<int>(VOB_ST_INVALID);
    db_replica_info_t info{};
    if ((s = vob__st(db_replica_get_info(d, replica, &info)))) return s;
    uint32_t bits = static_cast<uint32_t>(info.value);
    s = change(&bits);
    if (s == 0) {
      info.value = bits;
      s = vob__st(db_replica_set_info(d, replica, &info));
    }
    db_replica_free_info(d, &info);
    if (s == 0 && event) s = vob__write_event(d, replica, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    return s;
  });
}

int rep__flag(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t flag, int* answer) {
  uint32_t info = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t mtype = 0;
    db_dbid_t type = 0;
    return vob__st(db_obj_get_info(d, dbid, &info, &mtype, &type, nullptr));
  });
  if (st == 0) *answer = (info & flag) != 0;
  return st;
}

// Settings of requests for mastership are the repository owner's.
int rep__owner_check(vob_vob_h_t_struct* h) {
  int privileged = 0;
  int st = vob_ob_is_privileged(h, &privileged);
  if (st != 0) return st;
  return privileged ? 0 : 1051;
}

int rep__set_master(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t replica, int, int, const char*,
                    vob_event_info_t* event, bool proc) {
  if (!vob__valid(h) || !dbid || !replica) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t mtype = 0;
    db_dbid_t old = 0;
    int s = vob__st(db_obj_get_mtype(d, replica, &mtype));
    if (s) return s;
    if (mtype != VOB_MTYPE_REPLICA) return static_cast<int>(VOB_ST_INVALID);
    if ((s = vob__st(db_obj_get_master(d, dbid, &old)))) return s;
    if (old == replica) return 0;  // already so: nothing to record
    // A replica's own synchronisation passes no right; a user's chmaster does.
    int32_t om = 0;
    if (proc && (s = vob__st(db_obj_get_mtype(d, dbid, &om))) == 0)
      s = vob__check_right(d, dbid, 49, om == VOB_MTYPE_VOB ? "ChangeMaster" : "Modify",
                           "change the mastership");
    if (s) return s;
    if ((s = vob__st(db_obj_set_master(d, dbid, replica)))) return s;
    return vob__write_event(d, dbid, VOB_EVKIND_MODIFY, proc ? VOB_OP_CHMASTER : VOB_OP_NONE, event,
                            replica);
  });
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
  if (replica == self) {
    info->is_this = 1;
    return vob_ob_get_fsname(h, sizeof info->host, info->host, sizeof info->hpath, info->hpath);
  }
  // A sibling: where this host's registry says its copy lives, else the
  // host its replica record names.
  tbs_uuid_t uuid;
  tbs_oid_to_uuid(&info->oid, &uuid);
  char buf[1024] = "";
  if (rgy_getstring_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, &uuid,
                            RGY_F_HOST, sizeof info->host, info->host, nullptr) != 0)
    info->host[0] = 0;
  if (rgy_getstring_by_uuid(RGY_CLASS_VOB_OBJECT, nullptr, nullptr, RGY_F_REPLICA_UUID, &uuid,
                            RGY_F_HPATH, sizeof buf, buf, nullptr) == 0)
    snprintf(info->hpath, sizeof info->hpath, "%s", buf);
  if (info->host[0]) return 0;
  rep__props p;
  st = rep__read(h, replica, &p);
  if (st == 0) snprintf(info->host, sizeof info->host, "%s", p.host.c_str());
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
  rep__props p;
  if ((st = rep__read(h, replica, &p))) return st;
  *answer = (p.bits & kRepDeleted) != 0;
  return 0;
}

int vob_replica_is_connected(vob_vob_h_t_struct* h, uint32_t replica, int* connected) {
  if (!vob__valid(h) || !replica || !connected) return VOB_BAD_ARG();
  rep__props p;
  int st = rep__read(h, replica, &p);
  if (st == 0) *connected = (p.bits & kRepUnreachable) == 0;
  return st;
}

int vob_replica_set_connected(vob_vob_h_t_struct* h, uint32_t replica, int connected) {
  if (!vob__valid(h) || !replica) return VOB_BAD_ARG();
  return rep__change(h, replica, [&](uint32_t* bits) {
    *bits = connected ? *bits & ~kRepUnreachable : *bits | kRepUnreachable;
    return 0;
  });
}

int vob_replica_mark_for_delete(vob_vob_h_t_struct* h, uint32_t replica, vob_event_info_t* event) {
  if (!vob__valid(h) || !replica) return VOB_BAD_ARG();
  return rep__change(
      h, replica,
      [&](uint32_t* bits) {
        if (*bits & kRepDeleted) return 1033;
        *bits |= kRepDeleted;
        return 0;
      },
      event);
}

int vob_obj_reqmaster_is_enabled_replica(vob_vob_h_t_struct* h, uint32_t replica, int* enabled) {
  if (!vob__valid(h) || !replica || !enabled) return VOB_BAD_ARG();
  rep__props p;
  int st = rep__read(h, replica, &p);
  if (st == 0) *enabled = (p.bits & kRepRequests) != 0;
  return st;
}

int vob_ob_srfm_enabled(vob_vob_h_t_struct* h, int* enabled) {
  if (!vob__valid(h) || !enabled) return VOB_BAD_ARG();
  uint32_t self = 0;
  int st = vob_ob_get_wk_obj(h, VOB_WKOBJ_THIS_REPLICA, &self);
  return st ? st : vob_obj_reqmaster_is_enabled_replica(h, self, enabled);
}

int vob_obj_enable_reqmaster_replica(vob_vob_h_t_struct* h, uint32_t replica, int enable,
                                     vob_event_info_t* event) {
  if (!vob__valid(h) || !replica) return VOB_BAD_ARG();
  if (int st = rep__owner_check(h)) return st;
  return rep__change(
      h, replica,
      [&](uint32_t* bits) {
        if (((*bits & kRepRequests) != 0) == (enable != 0)) return static_cast<int>(VOB_ST_EXISTS);
        *bits = enable ? *bits | kRepRequests : *bits & ~kRepRequests;
        return 0;
      },
      event);
}

int vob_obj_deny_reqmaster(vob_vob_h_t_struct* h, uint32_t dbid, int deny, int instances,
                           vob_event_info_t* event) {
  if (!vob__valid(h) || !dbid) return VOB_BAD_ARG();
  if (int st = rep__owner_check(h)) return st;
  const uint32_t flag = instances ? kDenyInstances : kDenyObject;
  return vob__call(h, 2, [&](db_handle_t* d) {
    uint32_t info = 0, self = 0, master = 0;
    int32_t mtype = 0;
    db_dbid_t type = 0;
    int s = vob__st(db_obj_get_info(d, dbid, &info, &mtype, &type, nullptr));
    if (s == 0) s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_THIS_REPLICA, &self));
    if (s == 0) s = vob__st(db_obj_get_master(d, dbid, &master));
    if (s) return s;
    if (mtype != VOB_MTYPE_BRANCH && mtype != VOB_MTYPE_BRANCH_TYPE)
      return static_cast<int>(VOB_ST_INVALID);
    if (master != 0 && master != self) return 1041;  // 0: this replica
    if (((info & flag) != 0) == (deny != 0)) return static_cast<int>(VOB_ST_EXISTS);
    s = vob__st(db_obj_set_info(d, dbid, deny ? info | flag : info & ~flag));
    return s ? s : vob__write_event(d, dbid, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_obj_reqmaster_is_denied_object(vob_vob_h_t_struct* h, uint32_t dbid, int* denied) {
  if (!vob__valid(h) || !dbid || !denied) return VOB_BAD_ARG();
  return rep__flag(h, dbid, kDenyObject, denied);
}

int vob_obj_reqmaster_is_denied_instances(vob_vob_h_t_struct* h, uint32_t dbid, int* denied) {
  if (!vob__valid(h) || !dbid || !denied) return VOB_BAD_ARG();
  return rep__flag(h, dbid, kDenyInstances, denied);
}

int vob_resolve_replica(vob_vob_h_t_struct* h, const char* name, uint32_t* replica) {
  if (!vob__valid(h) || !name || !replica) return VOB_BAD_ARG();
  std::string n = name;
  if (n.rfind("replica:", 0) == 0) n = n.substr(8);
  if (size_t at = n.find('@'); at != std::string::npos) n = n.substr(0, at);
  if (n.empty()) return VOB_ST_NOT_FOUND;
  db_dbid_t found = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    return vob__st(db_obj_resolve_name(d, VOB_MTYPE_REPLICA, n.c_str(), &found));
  });
  if (st == 0) *replica = found;
  return st;
}

int vob_obj_set_master(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t replica, int obsolete,
                       int use_default, const char* view_tag, vob_event_info_t* event) {
  if (!vob__valid(h) || !dbid || !replica) return VOB_BAD_ARG();
  // The chmaster triggers fire around a change that happens: an object
  // its replica already masters is left alone, triggers and all.
  uint32_t old = 0;
  if (vob_obj_get_master(h, dbid, 0, &old) == 0 && old == replica) return 0;
  vob_trig_prep_t* prep = nullptr;
  int st = vob_trig_prepare(h, dbid, VOB_TRIG_OP_CHMASTER, nullptr, nullptr, &prep);
  if (st == 0) st = vob_trig_fire_prepared(prep, 1);
  if (st == 0) st = rep__set_master(h, dbid, replica, obsolete, use_default, view_tag, event, true);
  if (st == 0) vob_trig_fire_prepared(prep, 0);
  vob_trig_prep_free(prep);
  return st;
}

int vob_obj_set_master_no_proc(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t replica, int obsolete,
                               int use_default, const char* view_tag, vob_event_info_t* event) {
  return rep__set_master(h, dbid, replica, obsolete, use_default, view_tag, event, false);
}

int vob_ob_get_num_mtypes(vob_vob_h_t_struct* h, int* count) {
  if (!vob__valid(h) || !count) return VOB_BAD_ARG();
  *count = VOB_MT_MAX;
  return 0;
}

int vob_resolve_remote_replica(vob_vob_h_t_struct* local, uint32_t replica,
                               vob_vob_h_t_struct** out) {
  if (!vob__valid(local) || !replica || !out) return VOB_BAD_ARG();
  *out = nullptr;
  tbs_oid_t oid;
  int st = vob_obj_get_oid(local, replica, &oid);
  if (st != 0) return st;
  tbs_uuid_t uuid;
  tbs_oid_to_uuid(&oid, &uuid);
  vob_vob_h_t_struct* v = nullptr;
  if (vob_ob_register_replica_long(&local->family, &uuid, nullptr, nullptr, nullptr, 0, &v) != 0)
    return 1044;
  *out = v;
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
  return vob_utl__tag_is_mounted(pname);
}

}  // extern "C"
