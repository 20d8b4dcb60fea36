// db__policy.cpp - security policies and role maps.
//
// policy_acl_rec (record type 10009), 8 bytes, one per object kind a policy
// covers: policy_acl_policy (9000, key with duplicates) at 0, policy_acl_kind
// (9001) at 4; key 9002 (policy, kind).  It owns set 20001 of its entries:
// policy_ace_rec (10008), 16 bytes: principal (8000, key with duplicates)
// at 0, reserved 0 at 4, access mask (8002) at 8, reserved 0 at 12.
//
// rolemap_rec (10011), 4 bytes: the role map's dbid (11000, unique key).
// It owns set 20003 of its bindings, rolemap_role_rec (10012): the role's
// principal (12000, key with duplicates); each binding owns set 20002 of
// rolemap_member_rec (10013): a member's principal (13000, key with
// duplicates).  The policy a role map implements is kept in its
// effective-ACL record (db__eacl.cpp).
//
// Every entry and binding holds one reference on its principal.
#include <algorithm>
#include <cstring>
#include <vector>

#include "db/db_sec.h"
#include "db__rec.h"
#include "db__sec_util.h"
#include "dbk/dbk.h"
#include "ks/stg.h"
#include "tbs/acl.h"

#define DB__UNIT "lib/db/db__security"

namespace {

enum {
  R_ACE = 10008,
  R_ACL = 10009,
  R_ROLEMAP = 10011,
  R_ROLE = 10012,
  R_MEMBER = 10013,
  F_ACE_PRINCIPAL = 8000,
  F_ACE_MASK = 8002,
  F_ACL_POLICY = 9000,
  F_ACL_KIND = 9001,
  K_ACL = 9002,
  F_RM_DBID = 11000,
  F_ROLE_PRINCIPAL = 12000,
  F_MEMBER_PRINCIPAL = 13000,
  F_E_ROLEMAP = 14001,
  F_E_POLICY = 14002,
  K_E_POLICY = 14004,
  S_ACL_ACE = 20001,
  S_ROLE_MEMBER = 20002,
  S_ROLEMAP_ROLE = 20003,
};

dbk_addr_t here(db_handle_t* h) {
  dbk_addr_t a{};
  DB_K(h, dbk_cur_get_addr(&a, h->task, -1));
  return a;
}
void go(db_handle_t* h, dbk_addr_t a) {
  DB_K(h, dbk_cur_set_addr(&a, h->task, -1));
}

// The members of the set owned by the record at owner: their addresses and
// first words, in set order.
void members(db_handle_t* h, dbk_addr_t owner, int set, std::vector<dbk_addr_t>* at,
             std::vector<uint32_t>* word, int fld) {
  db_inhibit_scope defer;
  go(h, owner);
  DB_K(h, dbk_set_owner_from_cur(set, h->task, -1));
  for (int st = DB_K_OK(h, dbk_set_find_first(set, h->task, -1), DBK_END_OF_SET); st == 0;
       st = DB_K_OK(h, dbk_set_find_next(set, h->task, -1), DBK_END_OF_SET)) {
    db__img m(h);
    DBR_READ(m);
    at->push_back(here(h));
    word->push_back(m.u32(fld));
  }
}

int32_t count_members(db_handle_t* h, dbk_addr_t owner, int set) {
  db_inhibit_scope defer;
  go(h, owner);
  DB_K(h, dbk_set_owner_from_cur(set, h->task, -1));
  int32_t n = 0;
  DB_K(h, dbk_set_count_members(set, &n, h->task, -1));
  return n;
}

void delete_at(db_handle_t* h, dbk_addr_t a) {
  db_inhibit_scope defer;
  go(h, a);
  DBR_DELETE();
}

// Creates a record as a member of the set owned by the record at owner.
dbk_addr_t create_member(db_handle_t* h, dbk_addr_t owner, int set, int rec, db__img& img) {
  db_inhibit_scope defer;
  go(h, owner);
  DB_K(h, dbk_set_owner_from_cur(set, h->task, -1));
  DBR_CREATE(rec, img);
  DB_K(h, dbk_set_connect(set, h->task, -1));
  return here(h);
}

dbk_addr_t create_owner(db_handle_t* h, int rec, db__img& img) {
  db_inhibit_scope defer;
  DBR_CREATE(rec, img);
  return here(h);
}

// The policy_acl_rec addresses and kinds of a policy, in ascending kind.
void policy_acls(db_handle_t* h, db_dbid_t policy, std::vector<dbk_addr_t>* at,
                 std::vector<int32_t>* kinds) {
  db_inhibit_scope defer;
  db__kv k{policy, 0};
  bool on = DBR_FIND(K_ACL, k) || DBR_NEXT(K_ACL);
  for (; on; on = DBR_NEXT(K_ACL)) {
    db__kv got;
    DBR_KREAD(got);
    if (got.w(0) != policy) break;
    db__img r(h);
    DBR_READ(r);
    at->push_back(here(h));
    kinds->push_back(r.i32(F_ACL_KIND));
  }
}

bool find_rolemap_rec(db_handle_t* h, db_dbid_t rolemap, dbk_addr_t* at) {
  db_inhibit_scope defer;
  db__kv k{rolemap};
  if (!DBR_FIND(F_RM_DBID, k)) return false;
  *at = here(h);
  return true;
}

// The policy recorded in the role map's effective-ACL record, or 0.
db_dbid_t implemented_policy(db_handle_t* h, db_dbid_t rolemap) {
  db_inhibit_scope defer;
  db__kv k{rolemap};
  if (!DBR_FIND(F_E_ROLEMAP, k)) return 0;
  db__img e(h);
  DBR_READ(e);
  if (e.u32(F_E_ROLEMAP) != rolemap) DB_INTERNAL(h);
  return e.u32(F_E_POLICY);
}

template <class Entry>
void fill_entry(db_handle_t* h, db_dbid_t principal, Entry* e) {
  uint32_t kind = 0;
  db__security_principal_read_80(h, principal, &kind, &e->name, e->sid);
  e->kind = kind;
  e->reserved = 0;
}

// Unpacked ACLs freed with their names on every exit.
struct acl_work {
  std::vector<std::pair<tbs_sid_acl_entry_t*, uint32_t>> acls;
  ~acl_work() {
    for (auto& a : acls) tbs_sid_acl_free_acl(a.first, a.second);
  }
};

}  // namespace

void db__security_policy_create_obj_80(db_handle_t*, db_dbid_t) {}
void db__security_rolemap_create_obj_80(db_handle_t*, db_dbid_t) {}

// ---- policies ----

void db__security_policy_delete_obj_80(db_handle_t* h, db_dbid_t policy) {
  db__security_refuse_54(h);
  std::vector<dbk_addr_t> acls;
  std::vector<int32_t> kinds;
  policy_acls(h, policy, &acls, &kinds);
  for (dbk_addr_t acl : acls) {
    std::vector<dbk_addr_t> at;
    std::vector<uint32_t> principals;
    members(h, acl, S_ACL_ACE, &at, &principals, F_ACE_PRINCIPAL);
    for (size_t i = 0; i < at.size(); i++) {
      delete_at(h, at[i]);
      db__security_principal_release_80(h, principals[i]);
    }
    delete_at(h, acl);
  }
}

void db__security_policy_set_info_80(db_handle_t* h, db_dbid_t policy, const db_policy_data_t* data,
                                     int32_t* ok, db_dbid_t* failed_rolemap) {
  db__security_refuse_54(h);
  if (!data || data->count < 0 || (data->count && !data->entries)) DB_INTERNAL(h);
  // Every ACL is unpacked and checked before anything changes, so a bad one
  // leaves the policy as it was.
  acl_work work;
  for (int32_t i = 0; i < data->count; i++) {
    const db_policy_entry_t& e = data->entries[i];
    tbs_sid_acl_entry_t* entries = nullptr;
    uint32_t n = 0;
    if (e.kind < 0 || e.kind >= DB_EACL_KINDS || !e.acl ||
        tbs_sid_acl_get_acl(e.acl, &entries, &n) != 0)
      DB_INTERNAL(h);
    work.acls.emplace_back(entries, n);
  }
  db__security_policy_delete_obj_80(h, policy);
  *ok = 1;
  *failed_rolemap = 0;
  for (int32_t i = 0; i < data->count; i++) {
    db__img acl(h);
    acl.set(F_ACL_POLICY, policy);
    acl.set(F_ACL_KIND, (uint32_t)data->entries[i].kind);
    const dbk_addr_t owner = create_owner(h, R_ACL, acl);
    auto [entries, n] = work.acls[(size_t)i];
    for (uint32_t j = 0; j < n; j++) {
      const tbs_sid_acl_entry_t& e = entries[j];
      db__img ace(h);
      ace.set(F_ACE_PRINCIPAL, db__security_principal_ref_entry_80(h, e.kind, e.name, e.sid));
      ace.set(F_ACE_MASK, e.mask);
      create_member(h, owner, S_ACL_ACE, R_ACE, ace);
    }
  }
  // Every role map that implements the policy gets its effective ACL
  // regenerated under the id its objects already carry.
  std::vector<db_dbid_t> rolemaps;
  {
    db_inhibit_scope defer;
    db__kv k{policy, 0};
    for (bool on = DBR_FIND(K_E_POLICY, k) || DBR_NEXT(K_E_POLICY); on; on = DBR_NEXT(K_E_POLICY)) {
      db__kv got;
      DBR_KREAD(got);
      if (got.w(0) != policy) break;
      rolemaps.push_back(got.w(1));
    }
  }
  for (db_dbid_t rm : rolemaps) {
    int32_t done = 0;
    db__security_eacl_generate_80(h, policy, rm, db__security_eacl_find_80(h, rm), &done);
    if (!done && *ok == 1) {
      *ok = 0;
      *failed_rolemap = rm;
    }
  }
}

int db__security_policy_get_info_80(db_handle_t* h, db_dbid_t policy, db_cursor_t** c,
                                    db_policy_data_t* out, int32_t max) {
  db__security_refuse_54(h);
  if (max == -1) max = DB_EACL_KINDS;
  if (max < 0) DB_INTERNAL(h);
  out->count = 0;
  out->entries =
      (db_policy_entry_t*)stg_calloc((size_t)std::max(max, 1), sizeof(db_policy_entry_t));
  if (!out->entries) DB_INTERNAL(h);
  std::vector<dbk_addr_t> acls;
  std::vector<int32_t> kinds;
  policy_acls(h, policy, &acls, &kinds);
  size_t from = 0;
  if (!*c) {
    *c = db__cursor_create(h, policy);
  } else {
    auto it = std::find(kinds.begin(), kinds.end(), (int32_t)(*c)->w[0]);
    if (it == kinds.end()) {
      db__cursor_close(h, c);
      return 8;
    }
    from = (size_t)(it - kinds.begin()) + 1;
  }
  acl_work work;
  for (size_t i = from; i < acls.size() && out->count < max; i++) {
    std::vector<dbk_addr_t> at;
    std::vector<uint32_t> principals;
    members(h, acls[i], S_ACL_ACE, &at, &principals, F_ACE_PRINCIPAL);
    if (count_members(h, acls[i], S_ACL_ACE) != (int32_t)at.size()) DB_INTERNAL(h);
    std::vector<uint32_t> masks;
    for (dbk_addr_t a : at) {
      db_inhibit_scope defer;
      go(h, a);
      db__img ace(h);
      DBR_READ(ace);
      masks.push_back(ace.u32(F_ACE_MASK));
    }
    auto* entries = (tbs_sid_acl_entry_t*)stg_array_create(nullptr, at.size() ? at.size() : 1,
                                                           sizeof(tbs_sid_acl_entry_t));
    if (!entries) DB_INTERNAL(h);
    work.acls.emplace_back(entries, 0);
    for (size_t j = 0; j < at.size(); j++) {
      fill_entry(h, principals[j], &entries[j]);
      entries[j].mask = masks[j];
      work.acls.back().second = (uint32_t)j + 1;
    }
    out->entries[out->count++].kind = kinds[i];
    if (out->count == max) (*c)->w[0] = kinds[i];
  }
  if (out->count < max) db__cursor_close(h, c);
  for (int32_t i = 0; i < out->count; i++) {
    auto [entries, n] = work.acls[(size_t)i];
    if (tbs_sid_acl_set_acl(entries, n, &out->entries[i].acl) != 0) DB_INTERNAL(h);
  }
  return 0;
}

void db__security_policy_free_data_80(db_policy_data_t* data) {
  if (!data) return;
  for (int32_t i = 0; data->entries && i < data->count; i++) tbs_sid_acl_free(data->entries[i].acl);
  stg_free(data->entries);
  data->entries = nullptr;
  data->count = 0;
}

// ---- role maps ----

void db__security_rolemap_delete_obj_80(db_handle_t* h, db_dbid_t rolemap) {
  db__security_refuse_54(h);
  dbk_addr_t rm{};
  if (find_rolemap_rec(h, rolemap, &rm)) {
    std::vector<dbk_addr_t> roles;
    std::vector<uint32_t> role_principals;
    members(h, rm, S_ROLEMAP_ROLE, &roles, &role_principals, F_ROLE_PRINCIPAL);
    for (size_t i = 0; i < roles.size(); i++) {
      std::vector<dbk_addr_t> at;
      std::vector<uint32_t> principals;
      members(h, roles[i], S_ROLE_MEMBER, &at, &principals, F_MEMBER_PRINCIPAL);
      for (size_t j = 0; j < at.size(); j++) {
        delete_at(h, at[j]);
        db__security_principal_release_80(h, principals[j]);
      }
      db__security_principal_release_80(h, role_principals[i]);
      delete_at(h, roles[i]);
    }
    delete_at(h, rm);
  }
  // The effective ACL goes too, even for a role map never given bindings,
  // so no record is left naming a deleted role map.
  db__security_eacl_delete_80(h, rolemap);
}

void db__security_rolemap_set_info_80(db_handle_t* h, db_dbid_t rolemap,
                                      const db_rolemap_data_t* data, int32_t* ok) {
  db__security_refuse_54(h);
  if (!data) DB_INTERNAL(h);
  const db_dbid_t id = db__security_eacl_find_80(h, rolemap);
  const db_dbid_t policy = data->policy ? data->policy : implemented_policy(h, rolemap);
  tbs_rolemap_binding_t* bindings = nullptr;
  uint32_t n = 0;
  if (data->acl && tbs_rolemap_acl_get_bindings(data->acl, &bindings, &n) != 0) DB_INTERNAL(h);
  struct release {
    tbs_rolemap_binding_t* b;
    uint32_t n;
    ~release() { tbs_rolemap_acl_bindings_free(b, n); }
  } guard{bindings, n};
  for (uint32_t i = 0; i < n; i++)
    if (bindings[i].kind != DB_PRINCIPAL_ROLE) DB_INTERNAL(h);
  db__security_rolemap_delete_obj_80(h, rolemap);
  db__img r(h);
  r.set(F_RM_DBID, rolemap);
  const dbk_addr_t owner = create_owner(h, R_ROLEMAP, r);
  for (uint32_t i = 0; i < n; i++) {
    const tbs_rolemap_binding_t& b = bindings[i];
    db__img role(h);
    role.set(F_ROLE_PRINCIPAL,
             db__security_principal_ref_entry_80(h, DB_PRINCIPAL_ROLE, b.name, nullptr));
    const dbk_addr_t binding = create_member(h, owner, S_ROLEMAP_ROLE, R_ROLE, role);
    for (uint32_t j = 0; j < b.member_count; j++) {
      const tbs_acl_principal_t& m = b.members[j];
      db__img member(h);
      member.set(F_MEMBER_PRINCIPAL, db__security_principal_ref_entry_80(h, m.kind, m.name, m.sid));
      create_member(h, binding, S_ROLE_MEMBER, R_MEMBER, member);
    }
  }
  db__security_eacl_generate_80(h, policy, rolemap, id, ok);
}

void db__security_rolemap_set_policy_80(db_handle_t* h, db_dbid_t rolemap, db_dbid_t policy,
                                        int32_t* ok) {
  db__security_refuse_54(h);
  const db_dbid_t id = db__security_eacl_find_80(h, rolemap);
  db__security_eacl_delete_80(h, rolemap);
  db__security_eacl_generate_80(h, policy, rolemap, id, ok);
}

int db__security_rolemap_get_info_80(db_handle_t* h, db_dbid_t rolemap, db_cursor_t** c,
                                     db_rolemap_data_t* out, int32_t max) {
  db__security_refuse_54(h);
  if (max < -1) DB_INTERNAL(h);
  out->acl = nullptr;
  if (!*c) *c = db__cursor_create(h, rolemap);
  out->policy = implemented_policy(h, rolemap);
  if (max == 0) {
    db__cursor_close(h, c);
    return 0;
  }
  std::vector<dbk_addr_t> roles;
  std::vector<uint32_t> role_principals;
  dbk_addr_t rm{};
  if (find_rolemap_rec(h, rolemap, &rm))
    members(h, rm, S_ROLEMAP_ROLE, &roles, &role_principals, F_ROLE_PRINCIPAL);
  size_t from = 0;
  if ((*c)->w[1]) {  // resumed after the binding of this role principal
    auto it = std::find(role_principals.begin(), role_principals.end(), (uint32_t)(*c)->w[0]);
    if (it == role_principals.end()) {
      db__cursor_close(h, c);
      return 8;
    }
    from = (size_t)(it - role_principals.begin()) + 1;
  }
  std::vector<tbs_rolemap_binding_t> list;
  struct release {
    std::vector<tbs_rolemap_binding_t>& l;
    ~release() {
      for (auto& b : l) {
        stg_free(b.name);
        for (uint32_t i = 0; b.members && i < b.member_count; i++) stg_free(b.members[i].name);
        if (b.members) stg_array_free(b.members);
      }
    }
  } guard{list};
  bool stopped = false;
  for (size_t i = from; i < roles.size(); i++) {
    std::vector<dbk_addr_t> at;
    std::vector<uint32_t> principals;
    members(h, roles[i], S_ROLE_MEMBER, &at, &principals, F_MEMBER_PRINCIPAL);
    if (count_members(h, roles[i], S_ROLE_MEMBER) != (int32_t)at.size()) DB_INTERNAL(h);
    list.push_back(tbs_rolemap_binding_t{});
    tbs_rolemap_binding_t& b = list.back();
    fill_entry(h, role_principals[i], &b);
    if (b.kind != DB_PRINCIPAL_ROLE) DB_INTERNAL(h);
    b.members = (tbs_acl_principal_t*)stg_array_create(nullptr, at.size() ? at.size() : 1,
                                                       sizeof(tbs_acl_principal_t));
    if (!b.members) DB_INTERNAL(h);
    for (size_t j = 0; j < at.size(); j++) {
      fill_entry(h, principals[j], &b.members[j]);
      b.member_count = (uint32_t)j + 1;
    }
    if (max != -1 && (int32_t)list.size() == max) {
      (*c)->w[0] = role_principals[i];
      (*c)->w[1] = 1;
      stopped = i + 1 < roles.size();
      break;
    }
  }
  if (max == -1 || !stopped) db__cursor_close(h, c);
  if (tbs_rolemap_acl_set_bindings(list.data(), (uint32_t)list.size(), &out->acl) != 0)
    DB_INTERNAL(h);
  return 0;
}

void db__security_rolemap_free_data_80(db_rolemap_data_t* data) {
  if (!data || !data->acl) return;
  tbs_rolemap_acl_free(data->acl);
  data->acl = nullptr;
}
