// db__eacl.cpp - effective ACLs: generated from a role map and the policy
// it implements, deleted with them, listed; the role maps of a policy, the
// objects of a role map, and where a principal is named.
//
// eacl_rec (record type 10014), 16 bytes: eacl_id (14000, unique key) at 0,
// eacl_rolemap (14001, key) at 4, eacl_policy (14002) at 8, eacl_count
// (14003) at 12; key 14004 (policy, role map).
// eacl_entry_rec (10015), 20 bytes: eacl (15000, key with duplicates) at 0,
// principal (15001) at 4, object kind (15002) at 8, reserved 0 at 12, mask
// (15004) at 16; key 15005 (eacl, kind, principal, reserved, mask).  Each
// entry holds one reference on its principal.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "db/db_obj.h"
#include "db/db_sec.h"
#include "db__rec.h"
#include "db__sec_util.h"
#include "dbk/dbk.h"
#include "ks/credutl.h"
#include "ks/stg.h"
#include "tbs/acl.h"

#define DB__UNIT "lib/db/db__security"

namespace {

enum {
  R_EACL = 10014,
  R_ENTRY = 10015,
  F_ACE_PRINCIPAL = 8000,
  F_ACL_POLICY = 9000,
  F_RM_DBID = 11000,
  F_ROLE_PRINCIPAL = 12000,
  F_MEMBER_PRINCIPAL = 13000,
  F_E_ID = 14000,
  F_E_ROLEMAP = 14001,
  F_E_POLICY = 14002,
  F_E_COUNT = 14003,
  K_E_POLICY = 14004,
  F_N_EACL = 15000,
  F_N_PRINCIPAL = 15001,
  F_N_KIND = 15002,
  F_N_MASK = 15004,
  K_N = 15005,
  K_O_ROLEMAP = 6024,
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

// SID credentials turned whole for one call and always released.
struct whole_creds {
  credutl_whole_credentials_t* c = nullptr;
  whole_creds(db_handle_t* h, const void* sid_creds) {
    if (sid_creds &&
        (credutl_sid_credentials_to_whole((const credutl_sid_credentials_t*)sid_creds, &c) != 0 ||
         !c))
      DB_INTERNAL(h);
  }
  ~whole_creds() { credutl_free_whole_credentials(c); }
};

bool same_sid(const uint8_t* a, const uint8_t* b) {
  return a[0] && a[0] == b[0] && memcmp(a, b, a[0]) == 0;
}

// A counted array of dbids that grows by doubling, each dbid once.
struct dbid_list {
  db_handle_t* h;
  db_dbid_t* a = nullptr;
  int32_t n = 0;
  std::unordered_set<db_dbid_t> seen;
  explicit dbid_list(db_handle_t* hh) : h(hh) {
    a = (db_dbid_t*)stg_array_create(nullptr, 16, sizeof(db_dbid_t));
    if (!a) DB_INTERNAL(h);
  }
  void add(db_dbid_t d) {
    if (!seen.insert(d).second) return;
    size_t cap = stg_array_capacity(a);
    if ((size_t)n + 1 >= cap) {
      db_dbid_t* g = (db_dbid_t*)stg_array_grow(a, std::max(cap * 2, (size_t)n + 2));
      if (!g) DB_INTERNAL(h);
      a = g;
    }
    a[n++] = d;
  }
};

// The principal of a description, as the queries find it: SID kinds by
// their counted SID, every other kind by its name (null: empty).
db_dbid_t lookup_desc(db_handle_t* h, const db_principal_desc_t& p) {
  switch (p.kind) {
    case DB_PRINCIPAL_USER:
    case DB_PRINCIPAL_GROUP:
    case DB_PRINCIPAL_OWNER:
    case DB_PRINCIPAL_OWNER_GROUP:
      if (p.sid[0] == 0 || p.sid[0] > CREDUTL_SID_MAX) return 0;
      return db__security_principal_lookup_80(h, (int32_t)p.kind, p.sid, p.sid[0]);
    default: {
      const char* name = p.name ? p.name : "";
      return db__security_principal_lookup_80(h, (int32_t)p.kind, name, (uint32_t)strlen(name));
    }
  }
}

// The records whose first word (a key with duplicates) is the principal.
std::vector<dbk_addr_t> named_by(db_handle_t* h, int key, db_dbid_t principal) {
  std::vector<dbk_addr_t> out;
  db_inhibit_scope defer;
  db__kv k{principal};
  for (bool on = DBR_FIND(key, k); on; on = DBR_NEXT(key)) {
    db__kv got;
    DBR_KREAD(got);
    if (got.w(0) != principal) break;
    out.push_back(here(h));
  }
  return out;
}

// The first word of the owner of the member at a, through the set.
uint32_t owner_word(db_handle_t* h, dbk_addr_t a, int set, dbk_addr_t* owner = nullptr) {
  db_inhibit_scope defer;
  go(h, a);
  DB_K(h, dbk_set_find_owner(set, h->task, -1));
  if (owner) *owner = here(h);
  db__img o(h);
  DBR_READ(o);
  return db__get32(o.b);
}

void keep_allowed(db_handle_t* h, const credutl_whole_credentials_t* creds, uint32_t mask,
                  int32_t check, const std::vector<db_dbid_t>& found, db_dbid_t** list,
                  int32_t* count) {
  dbid_list out(h);
  for (db_dbid_t d : found) {
    if (check && creds) {
      int32_t allowed = 0;
      db__obj_check_permission_whole_80(h, d, 129, creds, mask, &allowed);
      if (!allowed) continue;
    }
    out.add(d);
  }
  *list = out.a;
  *count = out.n;
}

}  // namespace

// ---- generation and deletion ----

void db__security_eacl_delete_80(db_handle_t* h, db_dbid_t rolemap) {
  db__security_refuse_54(h);
  db_dbid_t id = 0;
  {
    db_inhibit_scope defer;
    db__kv k{rolemap};
    if (!DBR_FIND(F_E_ROLEMAP, k)) return;
    db__img e(h);
    DBR_READ(e);
    id = e.u32(F_E_ID);
    DBR_DELETE();
  }
  for (;;) {
    db_dbid_t principal = 0;
    {
      db_inhibit_scope defer;
      db__kv k{id};
      if (!DBR_FIND(F_N_EACL, k)) break;
      db__img n(h);
      DBR_READ(n);
      principal = n.u32(F_N_PRINCIPAL);
      DBR_DELETE();
    }
    db__security_principal_release_80(h, principal);
  }
}

db_dbid_t db__security_rolemap_get_eacl_80(db_handle_t* h, db_dbid_t rolemap) {
  db__security_refuse_54(h);
  return db__security_eacl_find_80(h, rolemap);
}

db_dbid_t db__security_eacl_generate_80(db_handle_t* h, db_dbid_t policy, db_dbid_t rolemap,
                                        db_dbid_t id, int32_t* ok) {
  db__security_refuse_54(h);
  db__security_eacl_delete_80(h, rolemap);
  db_policy_data_t pd{};
  db_rolemap_data_t rd{};
  struct release {
    db_policy_data_t& p;
    db_rolemap_data_t& r;
    ~release() {
      db__security_policy_free_data_80(&p);
      db__security_rolemap_free_data_80(&r);
    }
  } guard{pd, rd};
  db_cursor_t* c = nullptr;
  if (policy) {
    db__security_policy_get_info_80(h, policy, &c, &pd, -1);
    db__cursor_close(h, &c);
  }
  db__security_rolemap_get_info_80(h, rolemap, &c, &rd, -1);
  db__cursor_close(h, &c);
  if (!id) id = db__misc_gen_dbid_80(h);
  uint32_t count = 0;
  for (int32_t i = 0; i < pd.count; i++) {
    tbs_sid_acl_t* combined = nullptr;
    if (tbs_rolemap_acl_generate_effective_acl(pd.entries[i].acl, rd.acl, &combined) != 0)
      DB_INTERNAL(h);
    tbs_sid_acl_entry_t* entries = nullptr;
    uint32_t n = 0;
    int bad = tbs_sid_acl_get_acl(combined, &entries, &n);
    tbs_sid_acl_free(combined);
    if (bad) DB_INTERNAL(h);
    struct free_acl {
      tbs_sid_acl_entry_t* e;
      uint32_t n;
      ~free_acl() { tbs_sid_acl_free_acl(e, n); }
    } g{entries, n};
    for (uint32_t j = 0; j < n; j++) {
      db__img e(h);
      e.set(F_N_EACL, id);
      e.set(F_N_PRINCIPAL, db__security_principal_ref_entry_80(h, entries[j].kind, entries[j].name,
                                                               entries[j].sid));
      e.set(F_N_KIND, (uint32_t)pd.entries[i].kind);
      e.set(F_N_MASK, entries[j].mask);
      db_inhibit_scope defer;
      DBR_CREATE(R_ENTRY, e);
      count++;
    }
  }
  db__img r(h);
  r.set(F_E_ID, id);
  r.set(F_E_ROLEMAP, rolemap);
  r.set(F_E_POLICY, policy);
  r.set(F_E_COUNT, count);
  {
    db_inhibit_scope defer;
    DBR_CREATE(R_EACL, r);
  }
  *ok = 1;
  return id;
}

// ---- listings ----

int db__security_effective_acl_get_info_whole_80(db_handle_t* h, db_dbid_t rolemap, db_cursor_t** c,
                                                 db_eacl_data_t* out, int32_t,
                                                 const db_eacl_filter_t* filter) {
  db__security_refuse_54(h);
  out->count = 0;
  out->entries = (db_policy_entry_t*)stg_calloc(DB_EACL_KINDS, sizeof(db_policy_entry_t));
  if (!out->entries) DB_INTERNAL(h);
  if (!*c) *c = db__cursor_create(h, rolemap);
  if (!rolemap) rolemap = db__obj_lookup_wk_obj_80(h, DB_WK_DEFAULT_ROLEMAP);
  const db_dbid_t id = rolemap ? db__security_eacl_find_80(h, rolemap) : 0;
  if (!id) {
    db__cursor_close(h, c);
    return 8;
  }
  const auto* creds = filter ? (const credutl_whole_credentials_t*)filter->creds : nullptr;
  int32_t* fkind = filter ? filter->kind : nullptr;
  if (fkind && *fkind == VOB_MTYPE_NSDIR_ELEM) *fkind = VOB_MTYPE_FILE_ELEM;
  const uint32_t want_kind = fkind ? (uint32_t)*fkind : 0,
                 want_mask = filter && filter->mask ? *filter->mask : 0;
  std::vector<db__kv> keys;
  {
    db_inhibit_scope defer;
    db__kv k{id, want_kind, 0, 0, want_mask};
    for (bool on = DBR_FIND(K_N, k) || DBR_NEXT(K_N); on; on = DBR_NEXT(K_N)) {
      db__kv got;
      DBR_KREAD(got);
      if (got.w(0) != id) break;
      if (fkind && got.w(1) != want_kind) continue;
      if (filter && filter->mask && got.w(4) != want_mask) continue;
      keys.push_back(got);
    }
  }
  std::vector<std::vector<tbs_sid_acl_entry_t>> acls(DB_EACL_KINDS);
  struct release {
    std::vector<std::vector<tbs_sid_acl_entry_t>>& a;
    ~release() {
      for (auto& v : a)
        for (auto& e : v) stg_free(e.name);
    }
  } guard{acls};
  for (const db__kv& k : keys) {
    if (k.w(1) >= (uint32_t)DB_EACL_KINDS) DB_INTERNAL(h);
    tbs_sid_acl_entry_t e{};
    db__security_principal_read_80(h, k.w(2), &e.kind, &e.name, e.sid);
    e.mask = k.w(4);
    if (creds) {
      bool keep = false;
      if (e.kind == DB_PRINCIPAL_USER)
        keep = same_sid(e.sid, creds->user.bytes);
      else if (e.kind == DB_PRINCIPAL_GROUP)
        keep = credutl_has_group_whole(creds, e.sid) != 0;
      else
        keep = e.kind == DB_PRINCIPAL_OWNER || e.kind == DB_PRINCIPAL_OWNER_GROUP;
      if (!keep) {
        stg_free(e.name);
        continue;
      }
    }
    acls[k.w(1)].push_back(e);
  }
  db__cursor_close(h, c);
  for (int kind = 0; kind < DB_EACL_KINDS; kind++) {
    if (acls[(size_t)kind].empty()) continue;
    db_policy_entry_t& o = out->entries[out->count];
    o.kind = kind;
    if (tbs_sid_acl_set_acl(acls[(size_t)kind].data(), (uint32_t)acls[(size_t)kind].size(),
                            &o.acl) != 0)
      DB_INTERNAL(h);
    out->count++;
  }
  return 0;
}

int db__security_effective_acl_get_info_80(db_handle_t* h, db_dbid_t rolemap, db_cursor_t** c,
                                           db_eacl_data_t* out, int32_t unused,
                                           const db_eacl_filter_t* filter) {
  db__security_refuse_54(h);
  whole_creds w(h, filter ? filter->creds : nullptr);
  db_eacl_filter_t f{};
  if (filter) f = *filter;
  f.creds = w.c;
  return db__security_effective_acl_get_info_whole_80(h, rolemap, c, out, unused, &f);
}

void db__security_effective_acl_free_data_80(db_eacl_data_t* data) {
  db__security_policy_free_data_80(data);
}

void db__security_policy_get_rolemaps_80(db_handle_t* h, db_dbid_t policy, db_cursor_t** c, int max,
                                         db_dbid_t* out, int* n) {
  db__security_refuse_54(h);
  *n = 0;
  if (max == 0 || max == -1 || max < -1) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, policy);
    (*c)->w[0] = policy;
  }
  {
    db_inhibit_scope defer;
    db__kv k{(uint32_t)(*c)->w[0], (uint32_t)(*c)->w[1]};
    (void)DBR_FIND(K_E_POLICY, k);  // found or not, the walk starts after it
    while (*n < max && DBR_NEXT(K_E_POLICY)) {
      db__kv got;
      DBR_KREAD(got);
      if (got.w(0) != (uint32_t)(*c)->w[0]) break;
      out[(*n)++] = got.w(1);
      (*c)->w[1] = got.w(1);
    }
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__security_rolemap_next_objs_80(db_handle_t* h, db_dbid_t eacl, int32_t kind,
                                       db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  db__security_refuse_54(h);
  *n = 0;
  if (max <= 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, eacl);
    (*c)->w[0] = eacl;
    (*c)->w[1] = kind;
    (*c)->w[2] = 0;
    (*c)->w[3] = kind;  // the kind asked for; 0 lists every kind
  }
  db_cursor_t* cur = *c;
  while (*n < max) {
    db_inhibit_scope defer;
    db__kv k{(uint32_t)cur->w[0], (uint32_t)cur->w[1], (uint32_t)cur->w[2]};
    (void)DBR_FIND(K_O_ROLEMAP, k);
    if (!DBR_NEXT(K_O_ROLEMAP)) break;
    db__kv got;
    DBR_KREAD(got);
    if (got.w(0) != (uint32_t)cur->w[0] || (cur->w[3] && got.s(1) != cur->w[3])) break;
    out[(*n)++] = got.w(2);
    cur->w[1] = got.w(1);
    cur->w[2] = got.w(2);
  }
  if (*n < max) db__cursor_close(h, c);
}

// ---- where a principal is named ----

void db__security_principal_get_policies_whole_80(db_handle_t* h, db_principal_desc_t p,
                                                  const credutl_whole_credentials* creds,
                                                  uint32_t mask, int32_t check, db_dbid_t** list,
                                                  int32_t* count) {
  db__security_refuse_54(h);
  *count = 0;
  const db_dbid_t principal = lookup_desc(h, p);
  if (!principal) return;
  std::vector<db_dbid_t> found;
  for (dbk_addr_t ace : named_by(h, F_ACE_PRINCIPAL, principal))
    found.push_back(owner_word(h, ace, S_ACL_ACE));
  keep_allowed(h, creds, mask, check, found, list, count);
}

void db__security_principal_get_rolemaps_whole_80(db_handle_t* h, db_principal_desc_t p,
                                                  const credutl_whole_credentials* creds,
                                                  uint32_t mask, int32_t check, db_dbid_t** list,
                                                  int32_t* count) {
  db__security_refuse_54(h);
  *count = 0;
  const db_dbid_t principal = lookup_desc(h, p);
  if (!principal) return;
  std::vector<db_dbid_t> found;
  if (p.kind == DB_PRINCIPAL_ROLE) {
    for (dbk_addr_t role : named_by(h, F_ROLE_PRINCIPAL, principal))
      found.push_back(owner_word(h, role, S_ROLEMAP_ROLE));
  } else {
    for (dbk_addr_t member : named_by(h, F_MEMBER_PRINCIPAL, principal)) {
      dbk_addr_t binding{};
      owner_word(h, member, S_ROLE_MEMBER, &binding);
      found.push_back(owner_word(h, binding, S_ROLEMAP_ROLE));
    }
  }
  keep_allowed(h, creds, mask, check, found, list, count);
}

void db__security_principal_get_policies_80(db_handle_t* h, db_principal_desc_t p,
                                            const void* creds, uint32_t mask, int32_t check,
                                            db_dbid_t** list, int32_t* count) {
  db__security_refuse_54(h);
  whole_creds w(h, creds);
  db__security_principal_get_policies_whole_80(h, p, w.c, mask, check, list, count);
}

void db__security_principal_get_rolemaps_80(db_handle_t* h, db_principal_desc_t p,
                                            const void* creds, uint32_t mask, int32_t check,
                                            db_dbid_t** list, int32_t* count) {
  db__security_refuse_54(h);
  whole_creds w(h, creds);
  db__security_principal_get_rolemaps_whole_80(h, p, w.c, mask, check, list, count);
}

void db__security_principal_free_list_80(db_dbid_t* list) {
  if (list && stg_array_area(list) == nullptr) stg_array_free(list);
}
