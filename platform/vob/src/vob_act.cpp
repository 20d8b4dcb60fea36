// vob_act.cpp - the values of policies and role maps, and the objects of
// the older process schema.  Activities, their children and checkpoints'
// change sets are read from the database; of the rest this library stores
// nothing yet, so each read answers as for an object that holds nothing of
// the kind (1002), and the walks end at once.
#include <cstring>

#include "ks/stg.h"
#include "tbs/acl.h"
#include "vob/vob_info.h"
#include "vob/vob_wkf.h"
#include "db/db_api_legacy.h"
#include "db/db_api_proc.h"
#include "vob_int.h"

namespace {

// The ACL kinds of a policy, in the order of vob_policy_info_t.
constexpr int32_t kAclKinds[4] = {1, 5, 43, 44};
constexpr int kNoMemory = 1062;

int vob__acl_slot(int32_t kind) {
  for (int i = 0; i < 4; i++)
    if (kAclKinds[i] == kind) return i;
  return -1;
}

const char* const kVobPerms[] = {"Read", "Modify", "Create", "ChangeMaster", "Lock", "ChangePerms"};
const char* const kElemPerms[] = {"Read", "Modify", "Checkout", "Checkin", "Delete", "ChangePerms"};
const char* const kPolicyPerms[] = {"Read", "Modify", "Delete", "ChangePerms"};

int vob__end_walk(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int* count) {
  if (!vob__valid(h) || !cursor || !count) return VOB_BAD_ARG();
  if (*cursor) vob_ob_cursor_close(h, cursor);
  *count = 0;
  return 0;
}

}  // namespace

extern "C" {

int vob_actype_get_info(vob_vob_h_t_struct* h, uint32_t type, stg_area_t, vob_actype_info_t* info) {
  if (!vob__valid(h) || !type || !info) return VOB_BAD_ARG();
  std::memset(info, 0, sizeof *info);
  return VOB_ST_NOT_FOUND;
}

void vob_policy_free_info(vob_policy_info_t* info) {
  if (!info) return;
  for (auto* acl : info->acls) tbs_sid_acl_free(acl);
  stg_free(info);
}

void vob_rolemap_free_info(vob_rolemap_info_t* info) {
  if (!info) return;
  tbs_rolemap_acl_free(info->acl);
  stg_free(info);
}

int vob_utl_get_obj_acl_from_policy_info(int32_t kind, const vob_policy_info_t* info,
                                         vob_acl_entry_t* entry) {
  int slot = vob__acl_slot(kind);
  if (!info || !entry || slot < 0) return VOB_BAD_ARG();
  entry->kind = kind;
  entry->acl = info->acls[slot];
  return entry->acl ? 0 : VOB_ST_NOT_FOUND;
}

int vob_policy_get_app_perms(int32_t kind, int* count, const char* const** names, uint32_t* full) {
  if (!count || !names || !full || vob__acl_slot(kind) < 0) return VOB_BAD_ARG();
  switch (kind) {
    case 1:
      *names = kVobPerms;
      *count = 6;
      break;
    case 5:
      *names = kElemPerms;
      *count = 6;
      break;
    default:
      *names = kPolicyPerms;
      *count = 4;
      break;
  }
  *full = (1u << *count) - 1;
  return 0;
}

int vob_act_get_info(vob_vob_h_t_struct* h, uint32_t act, uint32_t fields, stg_area_t area,
                     vob_act_info_t** out, int32_t* cset_count) {
  if (!h || !act) return VOB_BAD_ARG();
  if (out) *out = nullptr;
  if (cset_count) *cset_count = 0;
  activity_info_t ai{};
  uint32_t counter = 0;
  vob_act_info_t* r = nullptr;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    uint64_t time = 0;
    int s = vob__st(db_activity_get_info(d, act, fields, &ai, &time, &counter));
    if (s != 0) return s;
    if (out) {
      // The record and its texts go to the caller's area (the heap without one).
      size_t users = ai.user_count * sizeof(uint32_t);
      r = static_cast<vob_act_info_t*>(stg_alloc(area, sizeof(vob_act_info_t)));
      if (r) {
        std::memset(r, 0, sizeof *r);
        r->title = stg_area_strdup(area, ai.name ? ai.name : "");
        r->config_spec = stg_area_strdup(area, ai.text2 ? ai.text2 : "");
        r->view = stg_area_strdup(area, ai.text3 ? ai.text3 : "");
        r->users = users ? static_cast<uint32_t*>(stg_alloc(area, users)) : nullptr;
        if (users && r->users) std::memcpy(r->users, ai.users, users);
        r->user_count = r->users ? static_cast<int32_t>(ai.user_count) : 0;
        r->role = ai.role;
        std::memcpy(&r->procdef, ai.uuid, sizeof r->procdef);
        r->state = ai.state;
        r->planned_start = static_cast<int64_t>(ai.long1);
        r->planned_end = static_cast<int64_t>(ai.long2);
        r->planned_effort = static_cast<int32_t>(ai.word1);
        r->actual_start = static_cast<int64_t>(ai.long3);
        r->actual_end = static_cast<int64_t>(ai.long4);
        r->actual_effort = static_cast<int32_t>(ai.word2);
        r->priority = static_cast<int32_t>(ai.word3);
        r->parent = ai.parent;
      }
    }
    db_activity_free_info(d, &ai);
    return 0;
  });
  if (st != 0) return st;
  if (out && !r) return kNoMemory;
  if (out && (fields & 0x1) && vob__is_tree_node(h, act)) {
    // A folder, project or stream node: its title, else its name.
    if (!area) stg_free(r->title);
    r->title = nullptr;
    char* t = nullptr;
    if (vob_act_get_process_var(h, act, VOB_NODE_TITLE_VAR, area, &t) == 0 && t) {
      r->title = t;
    } else {
      char name[256] = "";
      vob_obj_get_name(h, act, sizeof name, name);
      r->title = stg_area_strdup(area, name);
    }
  }
  if (out) {
    r->area = area;
    *out = r;
  }
  if (cset_count) *cset_count = static_cast<int32_t>(counter);
  return 0;
}

int vob_act_update(vob_vob_h_t_struct* h, uint32_t act, uint32_t mask, const char* title,
                   const char* config_spec, uint32_t role, const uint32_t* users,
                   int32_t user_count, uint32_t state, int64_t planned_start, int64_t planned_end,
                   int64_t planned_effort, int64_t actual_start, int64_t actual_end,
                   int64_t actual_effort, int32_t priority, uint32_t parent, const char* view,
                   const tbs_uuid_t* procdef, uint32_t version, uint32_t flags,
                   vob_event_info_t* event) {
  constexpr uint32_t kFields = 0x1 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x1000 | 0x2000 |
                               0x4000 | 0x10000 | 0x20000 | 0x40000 | 0x80000 | 0x100000;
  (void)version;
  (void)flags;
  if (!vob__valid(h) || !act || !mask || (mask & ~kFields) || ((mask & 0x1) && !title) ||
      ((mask & 0x80) && !config_spec) || ((mask & 0x2000) && !view) ||
      ((mask & 0x8) && (user_count < 0 || (user_count && !users))) ||
      ((mask & 0x80000) && !procdef))
    return VOB_BAD_ARG();
  if (mask & 0x1) {
    // Titles are kept apart (a node's in a named variable): written first,
    // in their own transaction.
    int st = vob_act_set_title(h, act, title, event);
    if (st || !(mask &= ~0x1u)) return st;
  }
  return vob__call(h, 2, [&](db_handle_t* d) {
    activity_info_t ai{};
    ai.name = const_cast<char*>(title);
    ai.role = role;
    ai.user_count = static_cast<uint32_t>(user_count);
    ai.users = const_cast<uint32_t*>(users);
    ai.state = state;
    ai.long1 = static_cast<uint64_t>(planned_start);
    ai.long2 = static_cast<uint64_t>(planned_end);
    ai.word1 = static_cast<uint32_t>(planned_effort);
    ai.long3 = static_cast<uint64_t>(actual_start);
    ai.long4 = static_cast<uint64_t>(actual_end);
    ai.word2 = static_cast<uint32_t>(actual_effort);
    ai.word3 = static_cast<uint32_t>(priority);
    ai.parent = parent;
    ai.text2 = const_cast<char*>(config_spec);
    ai.text3 = const_cast<char*>(view);
    if (procdef) std::memcpy(ai.uuid, procdef, sizeof ai.uuid);
    int s = vob__st(db_activity_set_info(d, act, mask, &ai));
    VOB_FAULT_POINT("vob.act.update");
    return s ? s : vob__write_event(d, act, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_act_update_cspec(vob_vob_h_t_struct* h, uint32_t act, const char* text,
                         vob_event_info_t* event) {
  return vob_act_update(h, act, 0x80, nullptr, text, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        nullptr, nullptr, 0, 0, event);
}

void vob_act_free_info(vob_act_info_t* info) {
  // Only a record taken from the heap is released here; an area keeps its own.
  if (!info || info->area) return;
  stg_free(info->title);
  stg_free(info->config_spec);
  stg_free(info->view);
  stg_free(info->users);
  stg_free(info);
}

int vob_act_get_role_map(vob_vob_h_t_struct* h, uint32_t act, uint32_t role, stg_area_t,
                         uint32_t** users, int* count) {
  if (!vob__valid(h) || !act || !role || !users || !count) return VOB_BAD_ARG();
  *users = nullptr;
  *count = 0;
  return VOB_ST_NOT_FOUND;
}

int vob_act_next_child_activities(vob_vob_h_t_struct* h, uint32_t act,
                                  vob_cursor_h_t_struct** cursor, int max, uint32_t* acts,
                                  int* count) {
  if (!vob__valid(h) || !act || !acts || max <= 0) return VOB_BAD_ARG();
  return vob__next(h, cursor, count, [&](db_handle_t* d, int32_t* id, int32_t* n) {
    return db_activity_next_sub_activities(d, act, id, max, acts, n);
  });
}

int vob_act_next_mapped_roles(vob_vob_h_t_struct* h, uint32_t act, vob_cursor_h_t_struct** cursor,
                              int max, uint32_t* roles, int* count) {
  if (!act || !roles || max <= 0) return VOB_BAD_ARG();
  return vob__end_walk(h, cursor, count);
}

int vob_chkpnt_get_cset_list(vob_vob_h_t_struct* h, uint32_t chk, stg_area_t area,
                             vob_cset_entry_t** entries, int* count) {
  if (!vob__valid(h) || !chk || !entries || !count) return VOB_BAD_ARG();
  *entries = nullptr;
  *count = 0;
  vob_cset_entry_t* out = nullptr;
  uint32_t got = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    uint32_t n = 0;
    wkf_baseline_cset_entry_t* e = nullptr;
    int s = vob__st(db_checkpoint_get_cset_list(d, chk, &n, &e));
    if (s) return s;
    if (n > 0) {
      out = static_cast<vob_cset_entry_t*>(stg_alloc(area, n * sizeof(vob_cset_entry_t)));
      if (!out) s = kNoMemory;
      for (uint32_t i = 0; out && i < n; i++)
        out[i] = {e[i].obj, static_cast<int32_t>(e[i].number)};
      got = out ? n : 0;
    }
    db_checkpoint_free_cset_list(d, n, e);
    return s;
  });
  if (st) return st;
  *entries = out;
  *count = static_cast<int>(got);
  return 0;
}

int vob_procdef_fetch_version(vob_vob_h_t_struct* h, const tbs_uuid_t* procdef, uint32_t* ver) {
  if (!vob__valid(h) || !procdef || !ver) return VOB_BAD_ARG();
  db_dbid_t obj = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    vob_procdef_rec_t* def = nullptr;
    int s = vob__st(db_process_get_procdef(d, procdef, &obj, &def));
    if (def) db_process_free_procdef(d, def);
    return s;
  });
  if (st == 0) *ver = obj;
  return st;
}

int vob_wkf_activity_get_headline(vob_vob_h_t_struct* h, uint32_t act, char** headline) {
  if (!vob__valid(h) || !act || !headline) return VOB_BAD_ARG();
  *headline = nullptr;
  return VOB_ST_NOT_FOUND;
}

int vob_utl_get_activities(vob_vob_h_t_struct* h, uint32_t ver, int, vob_vob_h_t_struct*** vobs,
                           uint32_t** acts, int* count) {
  if (!vob__valid(h) || !ver || !vobs || !acts || !count) return VOB_BAD_ARG();
  *vobs = nullptr;
  *acts = nullptr;
  *count = 0;
  return 0;
}

}  // extern "C"

bool vob__kind_has_app_perms(int32_t kind) {
  return vob__acl_slot(kind) >= 0;
}
