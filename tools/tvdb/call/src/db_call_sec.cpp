// db_call_sec.cpp - the tvdb call rows of users, domains and roles,
// policies, role maps and effective ACLs, permission checks, checked reads
// and principal queries.
//
// Principals are written as words: "role:NAME", "uid:N", "gid:N",
// "everyone", "owner", "group"; an ACL entry is "KIND:PRINCIPAL:MASK" and a
// role binding "ROLE=PRINCIPAL,PRINCIPAL,...".  The credentials of every
// checked call are the process's own (its operating-system identity).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/db_sec_api.h"
#include "db_call_kinds.h"
#include "db_call_rows.h"
#include "ks/credutl.h"
#include "ks/stg.h"
#include "tbs/acl.h"

namespace {

const char* text_arg(db_call_ctx& c, int i) {
  return (size_t)i < c.w.size() && c.w[(size_t)i] != "-" ? c.w[(size_t)i].c_str() : nullptr;
}

// A principal word; false when it is not one.
bool principal(const std::string& w, tbs_acl_principal_t* p, std::string* name) {
  *p = tbs_acl_principal_t{};
  memcpy(p->sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
  auto number = [&](size_t at, uint32_t* v) {
    char* end = nullptr;
    unsigned long n = strtoul(w.c_str() + at, &end, 10);
    if (end == w.c_str() + at || *end) return false;
    *v = (uint32_t)n;
    return true;
  };
  uint32_t id = 0;
  if (w.rfind("role:", 0) == 0 && w.size() > 5) {
    p->kind = TBS_PRINCIPAL_ROLE;
    *name = w.substr(5);
  } else if (w == "everyone") {
    p->kind = TBS_PRINCIPAL_EVERYONE;
    name->clear();
  } else if (w == "owner" || w == "group") {
    p->kind = w == "owner" ? TBS_PRINCIPAL_OWNER : TBS_PRINCIPAL_OWNER_GROUP;
    memcpy(p->sid, CREDUTL_SID_NOBODY, CREDUTL_SID_MAX);
  } else if (w.rfind("uid:", 0) == 0 && number(4, &id)) {
    p->kind = TBS_PRINCIPAL_USER;
    credutl_sid_t s{};
    credutl_uid_to_sid(id, &s);
    memcpy(p->sid, s.bytes, CREDUTL_SID_MAX);
  } else if (w.rfind("gid:", 0) == 0 && number(4, &id)) {
    p->kind = TBS_PRINCIPAL_GROUP;
    credutl_sid_t s{};
    credutl_gid_to_sid(id, &s);
    memcpy(p->sid, s.bytes, CREDUTL_SID_MAX);
  } else {
    return false;
  }
  return true;
}

// The process's own compact and whole credentials, released at the end.
struct my_creds {
  credutl_sid_credentials_t* sid = nullptr;
  credutl_whole_credentials_t* whole = nullptr;
  my_creds() {
    credutl_get_my_sid_credentials(&sid);
    credutl_get_my_whole_credentials(&whole);
  }
  ~my_creds() {
    credutl_free_sid_credentials(sid);
    credutl_free_whole_credentials(whole);
  }
  // The form an entry point takes: compact (const void*) or whole.
  const void* as(const void*) const { return sid; }
  const credutl_whole_credentials_t* as(const credutl_whole_credentials_t*) const { return whole; }
};

void put_text(std::string& o, const char* key, const char* v) {
  o += " ";
  o += key;
  o += "=";
  o += v ? v : "";
}

// NAME OBJ: a dbid the object names
template <int32_t (*F)(db_handle_t*, db_dbid_t, db_dbid_t*)>
int32_t id_of(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t d = 0;
  int32_t st = F(c.h, (db_dbid_t)a[0], &d);
  put(o, "id", d);
  return st;
}

// ---- users, domains, roles ----

// user_set USER NAME EMAIL [DOMAIN LOGIN IDENTITY]
int32_t c_user_set(db_call_ctx& c, const int32_t* a, std::string&) {
  user_ident_t id{(db_dbid_t)a[3], (char*)text_arg(c, 4), (char*)text_arg(c, 5)};
  user_info_t info{(char*)text_arg(c, 1), (char*)text_arg(c, 2), c.w.size() >= 6 ? 1 : 0, &id};
  return db_user_set_info(c.h, (db_dbid_t)a[0], &info);
}

int32_t c_user_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  user_info_t info{};
  int32_t st = db_user_get_info(c.h, (db_dbid_t)a[0], &info);
  if (st) return st;
  put(o, "count", info.ident_count);
  put_text(o, "name", info.full_name);
  put_text(o, "email", info.email);
  for (int32_t i = 0; i < info.ident_count; i++) {
    put(o, "domain", info.idents[i].domain);
    put_text(o, "login", info.idents[i].login);
    put_text(o, "identity", info.idents[i].identity);
  }
  return db_user_free_info(c.h, &info);
}

template <int32_t (*F)(db_handle_t*, db_dbid_t, const char*, db_dbid_t*)>
int32_t c_user_lookup(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t u = 0;
  int32_t st = F(c.h, (db_dbid_t)a[0], text_arg(c, 1), &u);
  put(o, "user", u);
  return st;
}

int32_t c_domain_set(db_call_ctx& c, const int32_t* a, std::string&) {
  char* name = (char*)text_arg(c, 1);
  return db_domain_set_info(c.h, (db_dbid_t)a[0], &name);
}

int32_t c_domain_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  char* name = nullptr;
  int32_t st = db_domain_get_info(c.h, (db_dbid_t)a[0], &name);
  if (st) return st;
  put_text(o, "name", name);
  return db_domain_free_info(c.h, &name);
}

// role_set_map ACTIVITY ROLE MEMBER...
int32_t c_role_set_map(db_call_ctx& c, const int32_t* a, std::string&) {
  std::vector<db_dbid_t> m;
  for (size_t i = 2; i < c.w.size(); i++) m.push_back((db_dbid_t)a[i]);
  return db_role_set_map(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], m.data(), (int32_t)m.size());
}

template <int32_t (*F)(db_handle_t*, db_dbid_t, db_dbid_t, db_dbid_t**, int32_t*),
          int32_t (*Free)(db_handle_t*, db_dbid_t*, int32_t)>
int32_t c_role_list(db_call_ctx& c, const int32_t* a, std::string& o) {
  db_dbid_t* ids = nullptr;
  int32_t n = 0;
  int32_t st = F(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], &ids, &n);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) put(o, "id", ids[i]);
  Free(c.h, ids, n);
  return st;
}

int32_t c_role_delete_map(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_role_delete_map(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1]);
}

// role_map_entries SLOT ACTIVITY MAX
int32_t c_role_map_entries(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  db_dbid_t acts[256], roles[256];
  int32_t n = 0;
  int32_t st = db_role_next_map_entries(c.h, (db_dbid_t)a[1], cur, a[2], acts, roles, &n);
  if (st) return st;
  put(o, "cursor", *cur);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) put(o, "activity", acts[i]), put(o, "role", roles[i]);
  return 0;
}

// ---- policies and role maps ----

// policy_set POLICY KIND:PRINCIPAL:MASK...  (entries of one kind form one ACL)
int32_t c_policy_set(db_call_ctx& c, const int32_t* a, std::string& o) {
  std::vector<std::pair<int32_t, std::vector<tbs_sid_acl_entry_t>>> acls;
  std::vector<std::string> names(c.w.size());
  for (size_t i = 1; i < c.w.size(); i++) {
    const std::string& w = c.w[i];
    size_t p1 = w.find(':'), p2 = w.rfind(':');
    if (p1 == std::string::npos || p2 == p1) return DB_ST_FAIL;
    tbs_acl_principal_t p{};
    if (!principal(w.substr(p1 + 1, p2 - p1 - 1), &p, &names[i])) return DB_ST_FAIL;
    int32_t kind = atoi(w.substr(0, p1).c_str());
    tbs_sid_acl_entry_t e{
        p.kind, 0, nullptr, {}, (uint32_t)strtoul(w.c_str() + p2 + 1, nullptr, 0)};
    memcpy(e.sid, p.sid, CREDUTL_SID_MAX);
    e.name = p.kind == TBS_PRINCIPAL_ROLE || p.kind == TBS_PRINCIPAL_EVERYONE
                 ? (char*)names[i].c_str()
                 : nullptr;
    if (acls.empty() || acls.back().first != kind) acls.push_back({kind, {}});
    acls.back().second.push_back(e);
  }
  std::vector<db_policy_entry_t> entries;
  for (auto& [kind, list] : acls) {
    tbs_sid_acl_t* packed = nullptr;
    if (tbs_sid_acl_set_acl(list.data(), (uint32_t)list.size(), &packed) != 0) break;
    entries.push_back({kind, packed});
  }
  int32_t st = DB_ST_FAIL, ok = 0;
  db_dbid_t failed = 0;
  if (entries.size() == acls.size()) {
    db_policy_data_t data{entries.data(), (int32_t)entries.size()};
    st = db_policy_set_info(c.h, (db_dbid_t)a[0], &data, &ok, &failed);
    put(o, "ok", ok);
    put(o, "failed", failed);
  }
  for (auto& e : entries) tbs_sid_acl_free(e.acl);
  return st;
}

void put_acls(std::string& o, const db_policy_data_t& d) {
  put(o, "count", d.count);
  for (int32_t i = 0; i < d.count; i++) {
    tbs_sid_acl_entry_t* e = nullptr;
    uint32_t n = 0;
    tbs_sid_acl_get_acl(d.entries[i].acl, &e, &n);
    put(o, "kind", d.entries[i].kind);
    put(o, "entries", n);
    tbs_sid_acl_free_acl(e, n);
  }
}

// policy_info SLOT POLICY MAX
int32_t c_policy_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur) return DB_ST_FAIL;
  db_policy_data_t d{};
  int32_t st = db_policy_get_info(c.h, (db_dbid_t)a[1], cur, &d, a[2]);
  put(o, "cursor", *cur);
  put_acls(o, d);
  db_policy_free_data(c.h, &d);
  return st;
}

// rolemap_set ROLEMAP POLICY ROLE=PRINCIPAL,...
int32_t c_rolemap_set(db_call_ctx& c, const int32_t* a, std::string& o) {
  std::vector<tbs_rolemap_binding_t> list;
  std::vector<std::vector<tbs_acl_principal_t>> members(c.w.size());
  std::vector<std::vector<std::string>> names(c.w.size());
  std::vector<std::string> roles(c.w.size());
  for (size_t i = 2; i < c.w.size(); i++) {
    const std::string& w = c.w[i];
    size_t eq = w.find('=');
    if (eq == std::string::npos || eq == 0) return DB_ST_FAIL;
    roles[i] = w.substr(0, eq);
    std::string rest = w.substr(eq + 1);
    names[i].resize(rest.size() + 1);
    size_t k = 0;
    for (size_t at = 0; at < rest.size(); k++) {
      size_t comma = rest.find(',', at);
      std::string one =
          rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
      tbs_acl_principal_t p{};
      if (!principal(one, &p, &names[i][k])) return DB_ST_FAIL;
      members[i].push_back(p);
      at = comma == std::string::npos ? rest.size() : comma + 1;
    }
    for (size_t j = 0; j < members[i].size(); j++)
      if (members[i][j].kind == TBS_PRINCIPAL_ROLE || members[i][j].kind == TBS_PRINCIPAL_EVERYONE)
        members[i][j].name = (char*)names[i][j].c_str();
    tbs_rolemap_binding_t b{};
    b.kind = TBS_PRINCIPAL_ROLE;
    b.name = (char*)roles[i].c_str();
    memcpy(b.sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
    b.member_count = (uint32_t)members[i].size();
    b.members = members[i].data();
    list.push_back(b);
  }
  tbs_rolemap_acl_t* acl = nullptr;
  if (tbs_rolemap_acl_set_bindings(list.data(), (uint32_t)list.size(), &acl) != 0)
    return DB_ST_FAIL;
  db_rolemap_data_t d{(db_dbid_t)a[1], acl};
  int32_t ok = 0;
  int32_t st = db_rolemap_set_info(c.h, (db_dbid_t)a[0], &d, &ok);
  tbs_rolemap_acl_free(acl);
  put(o, "ok", ok);
  return st;
}

int32_t c_rolemap_set_policy(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t ok = 0;
  int32_t st = db_rolemap_set_policy(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], &ok);
  put(o, "ok", ok);
  return st;
}

// rolemap_info SLOT ROLEMAP MAX
int32_t c_rolemap_info(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur) return DB_ST_FAIL;
  db_rolemap_data_t d{};
  int32_t st = db_rolemap_get_info(c.h, (db_dbid_t)a[1], cur, &d, a[2]);
  put(o, "cursor", *cur);
  put(o, "policy", d.policy);
  tbs_rolemap_binding_t* b = nullptr;
  uint32_t n = 0;
  if (d.acl && tbs_rolemap_acl_get_bindings(d.acl, &b, &n) == 0) {
    for (uint32_t i = 0; i < n; i++) {
      put_text(o, "role", b[i].name);
      put(o, "members", b[i].member_count);
    }
    tbs_rolemap_acl_bindings_free(b, n);
  }
  db_rolemap_free_data(c.h, &d);
  return st;
}

// eacl SLOT ROLEMAP [KIND]; eacl_mine SLOT ROLEMAP: with the process's
// credentials (eacl_whole and eacl_mine_whole: the listing that takes
// whole credentials).
template <bool Mine, bool Whole>
int32_t c_eacl(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur) return DB_ST_FAIL;
  my_creds me;
  int32_t kind = a[2];
  const void* mine = Whole ? (const void*)me.whole : (const void*)me.sid;
  db_eacl_filter_t f{Mine ? mine : nullptr, !Mine && c.w.size() > 2 ? &kind : nullptr, nullptr};
  db_eacl_data_t d{};
  int32_t st = Whole ? db_effective_acl_get_info_whole(c.h, (db_dbid_t)a[1], cur, &d, 0, &f)
                     : db_effective_acl_get_info(c.h, (db_dbid_t)a[1], cur, &d, 0, &f);
  put(o, "cursor", *cur);
  put_acls(o, d);
  db_effective_acl_free_data(c.h, &d);
  return st;
}

// policy_rolemaps SLOT POLICY MAX
int32_t c_policy_rolemaps(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_policy_get_rolemaps(c.h, (db_dbid_t)a[1], cur, a[2], out, &n);
  return scan_out(st, cur, out, n, o);
}

// rolemap_objs SLOT EACL KIND MAX
int32_t c_rolemap_objs(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[3] > 256) return DB_ST_FAIL;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_rolemap_next_objs(c.h, (db_dbid_t)a[1], a[2], cur, a[3], out, &n);
  return scan_out(st, cur, out, n, o);
}

// ---- permissions and object security ----

// obj_check OBJ OP MASK
int32_t c_obj_check(db_call_ctx& c, const int32_t* a, std::string& o) {
  my_creds me;
  uint32_t flag = 0;
  int32_t st = db_obj_check_permission(c.h, (db_dbid_t)a[0], a[1], me.sid, (uint32_t)a[2], &flag);
  put(o, "flag", flag);
  return st;
}

int32_t c_obj_rights(db_call_ctx& c, const int32_t* a, std::string& o) {
  my_creds me;
  uint32_t rights = 0;
  int32_t st = db_obj_get_permission(c.h, (db_dbid_t)a[0], me.sid, &rights);
  put(o, "rights", rights);
  return st;
}

// obj_create_secure MTYPE NAME ROLEMAP
int32_t c_obj_create_secure(db_call_ctx& c, const int32_t* a, std::string& o) {
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t d = 0;
  int32_t st = db_obj_create_with_security(c.h, &oid, a[0], text_arg(c, 1), 0, 0, nullptr,
                                           (db_dbid_t)a[2], &d);
  put(o, "obj", d);
  return st;
}

int32_t c_obj_assoc_rolemap(db_call_ctx& c, const int32_t* a, std::string&) {
  return db_obj_assoc_rolemap(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1]);
}

// obj_default_rolemap SLOT MTYPE
int32_t c_obj_default_rolemap(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur) return DB_ST_FAIL;
  int32_t n = 0;
  int32_t st = db_obj_set_default_rolemap(c.h, a[1], cur, &n);
  put(o, "cursor", *cur);
  put(o, "count", n);
  return st;
}

// obj_name_cred OBJ PERM SIZE MASK
int32_t c_obj_name_cred(db_call_ctx& c, const int32_t* a, std::string& o) {
  my_creds me;
  std::string buf((size_t)(a[2] > 0 && a[2] < 4096 ? a[2] : 1), '\0');
  int32_t st = db_obj_get_name_cred(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1],
                                    a[2] < 4096 ? a[2] : 4096, me.sid, (uint32_t)a[3], buf.data());
  put_text(o, "name", buf.c_str());
  return st;
}

// obj_resolve_cred MTYPE NAME MASK
int32_t c_obj_resolve_cred(db_call_ctx& c, const int32_t* a, std::string& o) {
  my_creds me;
  db_dbid_t d = 0;
  int32_t st = db_obj_resolve_name_cred(c.h, a[0], text_arg(c, 1), me.sid, (uint32_t)a[2], &d);
  put(o, "obj", d);
  return st;
}

// obj_fstat_cred OBJ PERM MASK
int32_t c_obj_fstat_cred(db_call_ctx& c, const int32_t* a, std::string& o) {
  my_creds me;
  fstat_db_t f{};
  int32_t st =
      db_obj_get_fstat_db_cred(c.h, (db_dbid_t)a[0], (db_dbid_t)a[1], me.sid, (uint32_t)a[2], &f);
  put(o, "mode", f.w[1]);
  return st;
}

// objs_visible SLOT MTYPE MAX MASK
int32_t c_objs_visible(db_call_ctx& c, const int32_t* a, std::string& o) {
  int32_t* cur = slot_of(c, a[0]);
  if (!cur || a[2] > 256) return DB_ST_FAIL;
  my_creds me;
  db_dbid_t out[256];
  int32_t n = 0;
  int32_t st = db_next_objs_visible(c.h, a[1], cur, a[2], me.sid, (uint32_t)a[3], out, &n);
  return scan_out(st, cur, out, n, o);
}

// principal_policies PRINCIPAL CHECK MASK (and principal_rolemaps, and
// their forms with whole credentials)
template <class Creds, int32_t (*F)(db_handle_t*, db_principal_desc_t, const Creds*, int32_t,
                                    uint32_t, db_dbid_t**, int32_t*)>
int32_t c_principal(db_call_ctx& c, const int32_t* a, std::string& o) {
  tbs_acl_principal_t p{};
  std::string name;
  if (c.w.empty() || !principal(c.w[0], &p, &name)) return DB_ST_FAIL;
  db_principal_desc_t d{p.kind, 0, name.c_str(), {}};
  memcpy(d.sid, p.sid, CREDUTL_SID_MAX);
  my_creds me;
  db_dbid_t* list = nullptr;
  int32_t n = 0;
  int32_t st = F(c.h, d, me.as((const Creds*)nullptr), a[1], (uint32_t)a[2], &list, &n);
  put(o, "count", n);
  for (int32_t i = 0; i < n; i++) put(o, "id", list[i]);
  db_security_principal_free_list(c.h, list, n);
  return st;
}

const db_call_row sec_rows[] = {
    {"user_set", "db_user_set_info", 3, 6, true, c_user_set, true},
    {"user_info", "db_user_free_info db_user_get_info", 1, 1, true, c_user_info},
    {"user_login", "db_user_lookup_login_name", 2, 2, true,
     c_user_lookup<db_user_lookup_login_name>, true},
    {"user_identity", "db_user_lookup_identity", 2, 2, true, c_user_lookup<db_user_lookup_identity>,
     true},
    {"domain_set", "db_domain_set_info", 2, 2, true, c_domain_set, true},
    {"domain_info", "db_domain_free_info db_domain_get_info", 1, 1, true, c_domain_info},
    {"role_set_map", "db_role_set_map", 2, DB_CALL_MAX_ARGS, true, c_role_set_map},
    {"role_map", "db_role_free_map db_role_get_map", 2, 2, true,
     c_role_list<db_role_get_map, db_role_free_map>},
    {"role_users", "db_role_free_users db_role_get_users", 2, 2, true,
     c_role_list<db_role_get_users, db_role_free_users>},
    {"role_delete_map", "db_role_delete_map", 2, 2, true, c_role_delete_map},
    {"role_map_entries", "db_role_next_map_entries", 3, 3, true, c_role_map_entries},
    {"policy_set", "db_policy_set_info", 1, DB_CALL_MAX_ARGS, true, c_policy_set, true},
    {"policy_info", "db_policy_free_data db_policy_get_info", 3, 3, true, c_policy_info},
    {"rolemap_set", "db_rolemap_set_info", 2, DB_CALL_MAX_ARGS, true, c_rolemap_set, true},
    {"rolemap_set_policy", "db_rolemap_set_policy", 2, 2, true, c_rolemap_set_policy},
    {"rolemap_info", "db_rolemap_free_data db_rolemap_get_info", 3, 3, true, c_rolemap_info},
    {"eacl", "db_effective_acl_free_data db_effective_acl_get_info", 2, 3, true,
     c_eacl<false, false>},
    {"eacl_mine", "db_effective_acl_free_data db_effective_acl_get_info", 2, 2, true,
     c_eacl<true, false>},
    {"policy_rolemaps", "db_policy_get_rolemaps", 3, 3, true, c_policy_rolemaps},
    {"rolemap_eacl", "db_rolemap_get_eacl", 1, 1, true, id_of<db_rolemap_get_eacl>},
    {"rolemap_objs", "db_rolemap_next_objs", 4, 4, true, c_rolemap_objs},
    {"obj_check", "db_obj_check_permission", 3, 3, true, c_obj_check},
    {"obj_rights", "db_obj_get_permission", 1, 1, true, c_obj_rights},
    {"obj_create_secure", "db_obj_create_with_security", 3, 3, true, c_obj_create_secure, true},
    {"obj_assoc_rolemap", "db_obj_assoc_rolemap", 2, 2, true, c_obj_assoc_rolemap},
    {"obj_rolemap", "db_obj_get_rolemap", 1, 1, true, id_of<db_obj_get_rolemap>},
    {"obj_default_rolemap", "db_obj_set_default_rolemap", 2, 2, true, c_obj_default_rolemap},
    {"obj_name_cred", "db_obj_get_name_cred", 4, 4, true, c_obj_name_cred},
    {"obj_resolve_cred", "db_obj_resolve_name_cred", 3, 3, true, c_obj_resolve_cred, true},
    {"obj_fstat_cred", "db_obj_get_fstat_db_cred", 3, 3, true, c_obj_fstat_cred},
    {"objs_visible", "db_next_objs_visible", 4, 4, true, c_objs_visible},
    {"principal_policies", "db_security_principal_free_list db_security_principal_get_policies", 3,
     3, true, c_principal<void, db_security_principal_get_policies>, true},
    {"principal_rolemaps", "db_security_principal_free_list db_security_principal_get_rolemaps", 3,
     3, true, c_principal<void, db_security_principal_get_rolemaps>, true},
    {"eacl_whole", "db_effective_acl_get_info_whole db_effective_acl_free_data", 2, 3, true,
     c_eacl<false, true>},
    {"eacl_mine_whole", "db_effective_acl_get_info_whole db_effective_acl_free_data", 2, 2, true,
     c_eacl<true, true>},
    {"principal_policies_whole",
     "db_security_principal_get_policies_whole db_security_principal_free_list", 3, 3, true,
     c_principal<credutl_whole_credentials_t, db_security_principal_get_policies_whole>, true},
    {"principal_rolemaps_whole",
     "db_security_principal_get_rolemaps_whole db_security_principal_free_list", 3, 3, true,
     c_principal<credutl_whole_credentials_t, db_security_principal_get_rolemaps_whole>, true},
    // checked reads with the process's own credentials
    DB_CALL_ROW(db_next_objs_visible_whole, "i c m C i >l:id >#"),
    DB_CALL_ROW(db_obj_check_permission_whole, "i i C i >i:flag"),
    DB_CALL_ROW(db_obj_get_permission_whole, "i C >i:rights"),
    DB_CALL_ROW(db_obj_get_fstat_db_whole_cred, "i i C i >r"),
    DB_CALL_ROW(db_obj_get_name_cred_quick, "i i s S i >b:name"),
    DB_CALL_ROW(db_obj_get_name_whole_cred, "i i s C i >b:name"),
    DB_CALL_ROW(db_obj_get_name_whole_cred_quick, "i i s C i >b:name"),
    DB_CALL_ROW(db_obj_resolve_name_whole_cred, "i t C i >i:obj"),
    // users' images
    DB_CALL_ROW(db_user_set_image, "i i t #"),
    DB_CALL_ROW_FREE(db_user_get_image, db_user_free_image, "i >i:word >a:image >#"),
};

}  // namespace

const db_call_row* db__call_sec_rows(size_t* count) {
  *count = sizeof sec_rows / sizeof sec_rows[0];
  return sec_rows;
}
