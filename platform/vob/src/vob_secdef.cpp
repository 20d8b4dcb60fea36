// vob_secdef.cpp - security policies and role maps defined, redefined,
// read, copied and removed, and the access decision that checkouts and
// locks ask of the engine.
//
// A policy is a type-like object of kind 43 whose ACLs the engine keeps by
// ACL kind (1, 5, 43, 44); a role map (kind 44) names the policy it
// implements and its role bindings.  Every change redefines the effective
// ACL of each role map over the policy in the same transaction, so the
// objects they govern are decided by the new rights at once.  Storage
// containers here carry no ACLs of their own: nothing is left to
// reprotect.
#include <strings.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db/db_api_legacy.h"
#include "db/db_sec_api.h"
#include "ks/credutl.h"
#include "ks/stg.h"
#include "tbs/acl.h"
#include "tbs/oid.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"
#include "vob_data.h"
#include "vob_int.h"

namespace {

constexpr int32_t kAclKinds[4] = {1, 5, 43, 44};
// An effective ACL was stored but some role map's could not be made.
constexpr int kNotAllApplied = 1050;

int check_kind(db_handle_t* d, uint32_t obj, int32_t want) {
  int32_t m = 0;
  int s = vob__st(db_obj_get_mtype(d, obj, &m));
  if (s == 0 && m != want) s = VOB_ST_INVALID;
  return s;
}

// The policy's ACLs as the engine takes them, in ascending kind.
std::vector<db_policy_entry_t> entries_of(const vob_policy_info_t* info) {
  std::vector<db_policy_entry_t> out;
  for (int i = 0; info && i < 4; i++)
    if (info->acls[i]) out.push_back({kAclKinds[i], info->acls[i]});
  return out;
}

int set_policy(db_handle_t* d, uint32_t policy, const vob_policy_info_t* info, bool* all_applied) {
  auto entries = entries_of(info);
  db_policy_data_t pd{entries.empty() ? nullptr : entries.data(),
                      static_cast<int32_t>(entries.size())};
  int32_t ok = 0;
  db_dbid_t failed = 0;
  int s = vob__st(db_policy_set_info(d, policy, &pd, &ok, &failed));
  *all_applied = ok != 0;
  return s;
}

int set_rolemap(db_handle_t* d, uint32_t rolemap, uint32_t policy, const tbs_rolemap_acl_t* acl,
                bool* all_applied) {
  tbs_rolemap_acl_t* empty = nullptr;
  if (!acl && tbs_rolemap_acl_set_bindings(nullptr, 0, &empty) != 0) return VOB_ST_FAIL;
  db_rolemap_data_t rd{policy, const_cast<tbs_rolemap_acl_t*>(acl ? acl : empty)};
  int32_t ok = 0;
  int s = vob__st(db_rolemap_set_info(d, rolemap, &rd, &ok));
  tbs_rolemap_acl_free(empty);
  *all_applied = ok != 0;
  return s;
}

// A controlling role map governs who may change the object itself.
int control(db_handle_t* d, uint32_t obj, uint32_t rolemap) {
  if (!rolemap) return 0;
  int s = check_kind(d, rolemap, VOB_MTYPE_ROLEMAP);
  return s ? s : vob__st(db_obj_assoc_rolemap(d, obj, rolemap));
}

int create_named(vob_vob_h_t_struct* h, int32_t mtype, const char* name, const char* what,
                 const std::function<int(db_handle_t*, db_dbid_t, bool*)>& define,
                 vob_event_info_t* event, uint32_t* out) {
  if (!vob__valid(h) || !name || !*name || !out) return VOB_BAD_ARG();
  bool all_applied = true;
  db_dbid_t made = 0;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t other = 0;
    if (db_obj_resolve_name(d, mtype, name, &other) == 0 && other) {
      vob__say("%s \"%s\" already exists.\n", what, name);
      return static_cast<int>(VOB_ST_EXISTS);
    }
    db_dbid_t vob = 0;
    int s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
    if (s == 0) s = vob__check_locks(d, {vob}, "repository");
    // A governed repository asks its "Create" right of a new policy or role map.
    if (s == 0)
      s = vob__check_right(d, vob, mtype == VOB_MTYPE_POLICY ? 123 : 125, "Create",
                           mtype == VOB_MTYPE_POLICY ? "make a policy" : "make a role map");
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    // Owned by its maker, as types are.
    const fstat_db_t owner = vob__creator_fstat(vob__type_mode);
    if (s == 0) s = vob__st(db_obj_create(d, &oid, mtype, name, 0, 0, &owner, &made));
    if (s == 0) s = define(d, made, &all_applied);
    return s ? s : vob__write_event(d, made, VOB_EVKIND_CREATE, VOB_OP_MKTYPE, event);
  });
  if (st == 0) *out = made;
  return st == 0 && !all_applied ? kNotAllApplied : st;
}

int redefine(vob_vob_h_t_struct* h, uint32_t obj, int32_t mtype, const char* what,
             const std::function<int(db_handle_t*, bool*)>& define, vob_event_info_t* event) {
  if (!vob__valid(h) || !obj) return VOB_BAD_ARG();
  bool all_applied = true;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    int s = check_kind(d, obj, mtype);
    if (s == 0) s = vob__check_locks(d, {obj}, what);
    if (s == 0)
      s = vob__check_right(d, obj, mtype == VOB_MTYPE_POLICY ? 130 : 131, "Modify",
                           mtype == VOB_MTYPE_POLICY ? "modify the policy" : "modify the role map");
    if (s == 0) s = define(d, &all_applied);
    return s ? s : vob__write_event(d, obj, VOB_EVKIND_MODIFY, VOB_OP_MKTYPE, event);
  });
  return st == 0 && !all_applied ? kNotAllApplied : st;
}

int remove_obj(vob_vob_h_t_struct* h, uint32_t obj, int32_t mtype, const char* what,
               const std::function<int(db_handle_t*)>& in_use, vob_event_info_t* event) {
  if (!vob__valid(h) || !obj) return VOB_BAD_ARG();
  return vob__call(h, 2, [&](db_handle_t* d) {
    int s = check_kind(d, obj, mtype);
    if (s == 0) s = vob__check_locks(d, {obj}, what);
    if (s == 0)
      s = vob__check_right(d, obj, mtype == VOB_MTYPE_POLICY ? 124 : 126, "Delete",
                           mtype == VOB_MTYPE_POLICY ? "remove the policy" : "remove the role map");
    if (s == 0) s = in_use(d);
    if (s == 0) s = vob__st(db_obj_delete(d, obj));
    db_dbid_t vob = 0;
    if (s == 0) s = vob__st(db_get_wk_obj(d, VOB_WKOBJ_VOB, &vob));
    return s ? s : vob__write_event(d, vob, VOB_EVKIND_DESTROY, VOB_OP_NONE, event);
  });
}

int copy_acl(const tbs_sid_acl_t* in, tbs_sid_acl_t** out) {
  size_t len = 0;
  const void* bytes = in ? tbs_sid_acl_bytes(in, &len) : nullptr;
  return bytes && tbs_sid_acl_from_bytes(bytes, len, out) == 0 ? 0 : VOB_ST_FAIL;
}

// Two packed values hold the same definition when their bytes are equal.
template <class T, class F>
bool same_bytes(const T* a, const T* b, F bytes) {
  if (!a || !b) return a == b;
  size_t la = 0, lb = 0;
  const void* pa = bytes(a, &la);
  const void* pb = bytes(b, &lb);
  return pa && pb && la == lb && memcmp(pa, pb, la) == 0;
}

bool same_policy(const vob_policy_info_t* a, const vob_policy_info_t* b) {
  for (int i = 0; i < 4; i++)
    if (!same_bytes(a->acls[i], b->acls[i], tbs_sid_acl_bytes)) return false;
  return true;
}

}  // namespace

extern "C" {

// ---- words ----

int32_t vob_utl_str_to_policy_acl_type(const char* word) {
  for (int32_t k : kAclKinds) {
    const char* w = vob_utl_policy_acl_type_to_str(k);
    if (word && w && strcasecmp(word, w) == 0) return k;
  }
  if (word && strcasecmp(word, "role map") == 0) return 44;
  return 0;
}

vob_mtype_t vob_utl_str_to_mtype(const char* word) {
  if (!word || !*word) return 0;
  for (vob_mtype_t m = 1; m <= VOB_MT_MAX; m++) {
    const char* w = vob_utl_mtype_to_str(m);
    if (strcmp(w, "???") != 0 && strcasecmp(word, w) == 0) return m;
    vob_objsel_kind_t k = vob_utl_mtype_to_objsel_kind(m);
    const char* sel = k ? vob_utl_objsel_kind_to_str(k) : nullptr;
    if (sel && strcmp(sel, "???") != 0 && strcasecmp(word, sel) == 0) return m;
  }
  return 0;
}

// ---- policies ----

int vob_policy_get_info(vob_vob_h_t_struct* h, uint32_t policy, vob_policy_info_t** out) {
  if (!vob__valid(h) || !policy || !out) return VOB_BAD_ARG();
  *out = nullptr;
  auto* info = static_cast<vob_policy_info_t*>(stg_malloc(sizeof(vob_policy_info_t)));
  if (!info) return VOB_ST_FAIL;
  memset(info, 0, sizeof *info);
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int s = check_kind(d, policy, VOB_MTYPE_POLICY);
    // A governed policy is read only with its "Read" right (a read is not logged).
    if (s == 0) s = vob__check_right(d, policy, 0, "Read", "read the policy");
    if (s) return s;
    db_policy_data_t data{nullptr, 0};
    int32_t cursor = 0;
    s = vob__st(db_policy_get_info(d, policy, &cursor, &data, -1));
    if (cursor) db_cursor_close(d, &cursor);
    for (int32_t i = 0; s == 0 && i < data.count; i++)
      for (int slot = 0; slot < 4; slot++)
        if (kAclKinds[slot] == data.entries[i].kind && !info->acls[slot])
          s = copy_acl(data.entries[i].acl, &info->acls[slot]);
    db_policy_free_data(d, &data);
    return s;
  });
  if (st != 0) {
    vob_policy_free_info(info);
    return st;
  }
  *out = info;
  return 0;
}

int vob_policy_create(vob_vob_h_t_struct* h, const char* name, int32_t reserved1, int32_t reserved2,
                      const vob_policy_info_t* info, uint32_t rolemap, vob_event_info_t* event,
                      uint32_t* policy) {
  (void)reserved1;
  (void)reserved2;
  return create_named(
      h, VOB_MTYPE_POLICY, name, "Policy",
      [&](db_handle_t* d, db_dbid_t made, bool* all) {
        int s = set_policy(d, made, info, all);
        return s ? s : control(d, made, rolemap);
      },
      event, policy);
}

int vob_policy_redefine(vob_vob_h_t_struct* h, uint32_t policy, int32_t reserved1,
                        int32_t reserved2, const vob_policy_info_t* info, uint32_t rolemap,
                        const char* view_tag, vob_event_info_t* event) {
  (void)reserved1;
  (void)reserved2;
  (void)view_tag;
  return redefine(
      h, policy, VOB_MTYPE_POLICY, "policy",
      [&](db_handle_t* d, bool* all) {
        int s = set_policy(d, policy, info, all);
        return s ? s : control(d, policy, rolemap);
      },
      event);
}

int vob_policy_warn_if_modifying_vob_acl(vob_vob_h_t_struct* h, uint32_t policy,
                                         const vob_policy_info_t* info) {
  return vob__valid(h) && policy && info ? 0 : VOB_BAD_ARG();
}

int vob_policy_reprotect_containers(vob_vob_h_t_struct* h, uint32_t policy) {
  if (!vob__valid(h) || !policy) return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) { return check_kind(d, policy, VOB_MTYPE_POLICY); });
}

int vob_policy_delete(vob_vob_h_t_struct* h, uint32_t policy, vob_event_info_t* event) {
  return remove_obj(
      h, policy, VOB_MTYPE_POLICY, "policy",
      [&](db_handle_t* d) {
        db_dbid_t one[1];
        int32_t cursor = 0, n = 0;
        int s = vob__st(db_policy_get_rolemaps(d, policy, &cursor, 1, one, &n));
        if (cursor) db_cursor_close(d, &cursor);
        if (s == 0 && n > 0) {
          vob__say("The policy is implemented by a role map.\n");
          s = VOB_ST_FAIL;
        }
        return s;
      },
      event);
}

// ---- role maps ----

int vob_rolemap_get_info(vob_vob_h_t_struct* h, uint32_t rolemap, vob_rolemap_info_t** out) {
  if (!vob__valid(h) || !rolemap || !out) return VOB_BAD_ARG();
  *out = nullptr;
  auto* info = static_cast<vob_rolemap_info_t*>(stg_malloc(sizeof(vob_rolemap_info_t)));
  if (!info) return VOB_ST_FAIL;
  memset(info, 0, sizeof *info);
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int s = check_kind(d, rolemap, VOB_MTYPE_ROLEMAP);
    if (s == 0) s = vob__check_right(d, rolemap, 0, "Read", "read the role map");
    if (s) return s;
    db_rolemap_data_t data{};
    int32_t cursor = 0;
    s = vob__st(db_rolemap_get_info(d, rolemap, &cursor, &data, -1));
    if (cursor) db_cursor_close(d, &cursor);
    info->policy = data.policy;
    size_t len = 0;
    const void* bytes = data.acl ? tbs_rolemap_acl_bytes(data.acl, &len) : nullptr;
    if (s == 0 && bytes && tbs_rolemap_acl_from_bytes(bytes, len, &info->acl) != 0) s = VOB_ST_FAIL;
    if (s == 0 && !bytes && tbs_rolemap_acl_set_bindings(nullptr, 0, &info->acl) != 0)
      s = VOB_ST_FAIL;
    db_rolemap_free_data(d, &data);
    return s;
  });
  if (st != 0) {
    vob_rolemap_free_info(info);
    return st;
  }
  *out = info;
  return 0;
}

int vob_rolemap_create(vob_vob_h_t_struct* h, const char* name, int32_t reserved1,
                       int32_t reserved2, uint32_t policy, uint32_t controlling,
                       const vob_rolemap_info_t* info, vob_event_info_t* event, uint32_t* rolemap) {
  (void)reserved1;
  (void)reserved2;
  if (!policy) {
    vob__say("A role map must implement a policy.\n");
    return VOB_ST_INVALID;
  }
  return create_named(
      h, VOB_MTYPE_ROLEMAP, name, "Rolemap",
      [&](db_handle_t* d, db_dbid_t made, bool* all) {
        int s = check_kind(d, policy, VOB_MTYPE_POLICY);
        if (s == 0) s = set_rolemap(d, made, policy, info ? info->acl : nullptr, all);
        return s ? s : control(d, made, controlling);
      },
      event, rolemap);
}

int vob_rolemap_redefine(vob_vob_h_t_struct* h, uint32_t rolemap, int32_t reserved1,
                         int32_t reserved2, uint32_t policy, uint32_t controlling,
                         const vob_rolemap_info_t* info, const char* view_tag,
                         vob_event_info_t* event) {
  (void)reserved1;
  (void)reserved2;
  (void)view_tag;
  return redefine(
      h, rolemap, VOB_MTYPE_ROLEMAP, "role map",
      [&](db_handle_t* d, bool* all) {
        uint32_t p = policy ? policy : info ? info->policy : 0;
        int s = p ? check_kind(d, p, VOB_MTYPE_POLICY) : static_cast<int>(VOB_ST_INVALID);
        if (s == 0) s = set_rolemap(d, rolemap, p, info ? info->acl : nullptr, all);
        return s ? s : control(d, rolemap, controlling);
      },
      event);
}

int vob_rolemap_warn_if_modifying_vob_acl(vob_vob_h_t_struct* h, uint32_t rolemap,
                                          const vob_rolemap_info_t* info, uint32_t policy) {
  (void)policy;
  return vob__valid(h) && rolemap && info ? 0 : VOB_BAD_ARG();
}

int vob_rolemap_reprotect_containers(vob_vob_h_t_struct* h, uint32_t rolemap) {
  if (!vob__valid(h) || !rolemap) return VOB_BAD_ARG();
  return vob__call(h, 1, [&](db_handle_t* d) { return check_kind(d, rolemap, VOB_MTYPE_ROLEMAP); });
}

int vob_rolemap_delete(vob_vob_h_t_struct* h, uint32_t rolemap, vob_event_info_t* event) {
  return remove_obj(
      h, rolemap, VOB_MTYPE_ROLEMAP, "role map",
      [&](db_handle_t* d) {
        db_dbid_t eacl = 0, one[1];
        int s = vob__st(db_rolemap_get_eacl(d, rolemap, &eacl));
        int32_t cursor = 0, n = 0;
        if (s == 0 && eacl) s = vob__st(db_rolemap_next_objs(d, eacl, 0, &cursor, 1, one, &n));
        if (cursor) db_cursor_close(d, &cursor);
        if (s == 0 && n > 0) {
          vob__say("The role map still governs objects.\n");
          s = VOB_ST_FAIL;
        }
        return s;
      },
      event);
}

// ---- copies ----

int vob__dup_copy_security(vob_vob_h_t_struct* target, vob_vob_h_t_struct* source, uint32_t obj,
                           int32_t mtype, const char* name, int replace, vob_event_info_t* event,
                           uint32_t rolemap, int* made, uint32_t* copy) {
  *made = 0;
  uint32_t found = 0;
  int st = vob_type_lookup(target, mtype, name, &found);
  if (st != 0 && st != VOB_ST_NOT_FOUND) return st;
  if (found && !replace) return VOB_ST_EXISTS;
  if (mtype == VOB_MTYPE_POLICY) {
    vob_policy_info_t* from = nullptr;
    if ((st = vob_policy_get_info(source, obj, &from)) != 0) return st;
    if (found) {
      vob_policy_info_t* have = nullptr;
      st = vob_policy_get_info(target, found, &have);
      if (st == 0 && same_policy(from, have)) st = VOB_ST_EXISTS;
      vob_policy_free_info(have);
      if (st == 0) st = vob_policy_redefine(target, found, 0, 0, from, rolemap, nullptr, event);
    } else {
      st = vob_policy_create(target, name, 0, 0, from, rolemap, event, &found);
      if (st == 0 || st == kNotAllApplied) *made = 1;
    }
    vob_policy_free_info(from);
  } else {
    vob_rolemap_info_t* from = nullptr;
    if ((st = vob_rolemap_get_info(source, obj, &from)) != 0) return st;
    // The copy implements the policy of the same name in the target.
    uint32_t policy = from->policy;
    if (target != source) {
      char pname[256] = "";
      st = vob_obj_get_name(source, from->policy, sizeof pname, pname);
      if (st == 0) st = vob_type_lookup(target, VOB_MTYPE_POLICY, pname, &policy);
    }
    if (st == 0 && found) {
      vob_rolemap_info_t* have = nullptr;
      st = vob_rolemap_get_info(target, found, &have);
      if (st == 0 && have->policy == policy &&
          same_bytes(have->acl, from->acl, tbs_rolemap_acl_bytes))
        st = VOB_ST_EXISTS;
      vob_rolemap_free_info(have);
      if (st == 0)
        st = vob_rolemap_redefine(target, found, 0, 0, policy, rolemap, from, nullptr, event);
    } else if (st == 0) {
      st = vob_rolemap_create(target, name, 0, 0, policy, rolemap, from, event, &found);
      if (st == 0 || st == kNotAllApplied) *made = 1;
    }
    vob_rolemap_free_info(from);
  }
  if (st == 0 || st == kNotAllApplied) *copy = found;
  return st;
}

}  // extern "C"

// ---- access decisions ----

int vob__check_access(db_handle_t* d, uint32_t obj, int32_t op, uint32_t mask, const char* what) {
  db_dbid_t rolemap = 0;
  // An object no role map governs is left to the file-system protection.
  if (db_obj_get_rolemap(d, obj, &rolemap) != 0 || !rolemap) return 0;
  credutl_whole_credentials_t* me = nullptr;
  if (credutl_get_my_whole_credentials(&me) != 0 || !me) return VOB_ST_FAIL;
  uint32_t allowed = 0;
  int s = vob__st(db_obj_check_permission_whole(d, obj, op, me, mask, &allowed));
  credutl_free_whole_credentials(me);
  if (s == 0 && !allowed) {
    vob__say("No permission to %s: the object's policy does not grant it.\n", what);
    s = VOB_ST_FAIL;
  }
  return s;
}

int vob__check_right(db_handle_t* d, uint32_t obj, int32_t op, const char* right,
                     const char* what) {
  int32_t m = 0;
  int s = vob__st(db_obj_get_mtype(d, obj, &m));
  if (s != 0) return s;
  db_dbid_t target = obj;
  if (vob_utl_mtype_is_version(m)) {
    s = vob__st(db_ver_get_elem(d, obj, &target));
    m = VOB_MTYPE_FILE_ELEM;
  } else if (m == VOB_MTYPE_BRANCH) {
    s = vob__st(db_branch_get_elem(d, obj, &target));
    m = VOB_MTYPE_FILE_ELEM;
  }
  if (s != 0) return s;
  int32_t kind = vob_utl_mtype_is_elem(m) ? 5 : m;
  // A kind no policy gives rights to (an activity, a stream) is not checked.
  if (!vob__kind_has_app_perms(kind)) return 0;
  int count = 0;
  const char* const* names = nullptr;
  uint32_t full = 0;
  if (vob_policy_get_app_perms(kind, &count, &names, &full) != 0) return 0;
  for (int i = 0; i < count; i++)
    if (strcasecmp(names[i], right) == 0) return vob__check_access(d, target, op, 1u << i, what);
  return 0;
}
