// db__dump_policy.cpp - security policies (0x41, pass 1), role map objects
// (0x42, pass 2) and the role map association of an object (0x45, pass 3).
//
// An identity entry is: W principal kind, then the identity (kinds 4 and 7
// a name text, kinds 1, 2, 5 and 6 a SID text), then a text the stores here
// never fill (always 0), then, in policies only, the rights word.
#include <cstring>
#include <vector>

#include "db__dump.h"
#include "db/db_sec_api.h"
#include "ks/credutl.h"
#include "tbs/acl.h"

namespace {

bool name_kind(uint32_t kind) {
  return kind == TBS_PRINCIPAL_EVERYONE || kind == TBS_PRINCIPAL_ROLE;
}
bool sid_kind(uint32_t kind) {
  return kind == TBS_PRINCIPAL_USER || kind == TBS_PRINCIPAL_GROUP || kind == TBS_PRINCIPAL_OWNER ||
         kind == TBS_PRINCIPAL_OWNER_GROUP;
}

void put_identity(db__dump_state_t* st, uint32_t kind, const char* name, const uint8_t* sid) {
  db__dump_put_w(st, kind);
  if (name_kind(kind)) {
    db__dump_put_s(st, name);
  } else if (sid_kind(kind)) {
    char text[188];
    if (!credutl_sid_valid(sid, CREDUTL_SID_MAX) ||
        credutl_sid_to_str(sid, text, sizeof text) != 0 || !*text)
      db__dump_put_s(st, nullptr);
    else
      db__dump_put_s(st, text);
  } else {
    db__dump_internal(st, __LINE__);
  }
  db__dump_put_s(st, nullptr);  // the entry's own text
}

// One identity read back: kind, name (record area) or SID.
struct identity {
  uint32_t kind = 0;
  char* name = nullptr;
  uint8_t sid[CREDUTL_SID_MAX];
};

void read_identity(db__load_state_t* st, identity* id, uint32_t* rights) {
  id->kind = DL_W(st);
  uint64_t ix = DL_S(st);
  (void)DL_S(st);  // the entry's own text
  if (rights) *rights = DL_W(st);
  memcpy(id->sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
  if (name_kind(id->kind)) {
    id->name = db__load_dup_str(st, ix);
    if (id->kind == TBS_PRINCIPAL_ROLE && (!id->name || !*id->name))
      db__load_decode_error(st, __LINE__);
  } else if (sid_kind(id->kind)) {
    credutl_sid_t sid;
    if (ix == 0 || credutl_str_to_sid(db__load_get_str(st, ix), &sid) != 0)
      db__load_decode_error(st, __LINE__);
    memcpy(id->sid, sid.bytes, CREDUTL_SID_MAX);
  } else {
    db__load_decode_error(st, __LINE__);
  }
}

void require_schema_80(db__load_state_t* st) {
  if (st->target_schema < 80) db__load_decode_error(st, __LINE__);
}

}  // namespace

void db__dump_policy(db__dump_state_t* st, db_dbid_t policy) {
  if (st->format < DB_DUMP_FMT_39) return;
  db_handle_t* h = st->h;
  // Every list the store holds, read in batches until the cursor closes.
  std::vector<db_policy_data_t> batches;
  db__dump_release freed{[&] {
    for (auto& b : batches) (void)db_policy_free_data(h, &b);
  }};
  int32_t cursor = 0;
  db__dump_release closed{[&] {
    if (cursor) (void)db_cursor_close(h, &cursor);
  }};
  do {
    batches.push_back(db_policy_data_t{nullptr, 0});
    DD_CHECK(st, db_policy_get_info(h, policy, &cursor, &batches.back(), DB_EACL_KINDS));
  } while (cursor);
  int32_t lists = 0;
  for (auto& b : batches) lists += b.count;
  db__dump_begin(st, DB_REC_POLICY);
  db__dump_put_oid(st, policy);
  db__dump_put_w(st, (uint32_t)lists);
  for (auto& b : batches) {
    for (int32_t i = 0; i < b.count; i++) {
      tbs_sid_acl_entry_t* entries = nullptr;
      uint32_t n = 0;
      if (tbs_sid_acl_get_acl(b.entries[i].acl, &entries, &n) != 0) db__dump_internal(st, __LINE__);
      db__dump_release freed_acl{[&] { tbs_sid_acl_free_acl(entries, n); }};
      db__dump_put_w(st, (uint32_t)b.entries[i].kind);
      db__dump_put_w(st, n);
      for (uint32_t k = 0; k < n; k++) {
        put_identity(st, entries[k].kind, entries[k].name, entries[k].sid);
        db__dump_put_w(st, entries[k].mask);
      }
    }
  }
  db__dump_end(st);
}

void db__load_policy(db__load_state_t* st) {
  require_schema_80(st);
  db_dbid_t policy = DL_O(st);
  uint32_t lists = DL_N(st);
  if (!policy || lists > (uint32_t)DB_EACL_KINDS) db__load_decode_error(st, __LINE__);
  std::vector<db_policy_entry_t> acls;
  db__dump_release freed{[&] {
    for (auto& a : acls) tbs_sid_acl_free(a.acl);
  }};
  for (uint32_t i = 0; i < lists; i++) {
    uint32_t key = DL_W(st);
    uint32_t n = DL_N(st);
    if (key >= (uint32_t)DB_EACL_KINDS || n > TBS_ACL_ENTRIES_MAX)
      db__load_decode_error(st, __LINE__);
    for (auto& a : acls)
      if (a.kind == (int32_t)key) db__load_decode_error(st, __LINE__);
    std::vector<tbs_sid_acl_entry_t> entries(n);
    for (auto& e : entries) {
      identity id;
      read_identity(st, &id, &e.mask);
      e.kind = id.kind;
      e.reserved = 0;
      e.name = id.name;
      memcpy(e.sid, id.sid, CREDUTL_SID_MAX);
    }
    acls.push_back(db_policy_entry_t{(int32_t)key, nullptr});
    if (tbs_sid_acl_set_acl(entries.data(), n, &acls.back().acl) != 0)
      db__load_decode_error(st, __LINE__);
  }
  db_policy_data_t data{acls.data(), (int32_t)acls.size()};
  int32_t ok = 0;
  db_dbid_t failed = 0;
  DL_CHECK(st, db_policy_set_info(st->h, policy, &data, &ok, &failed));
}

void db__dump_rolemap(db__dump_state_t* st, db_dbid_t rolemap) {
  if (st->format < DB_DUMP_FMT_39) return;
  db_handle_t* h = st->h;
  db_rolemap_data_t data{0, nullptr};
  int32_t cursor = 0;
  db__dump_release freed{[&] {
    if (cursor) (void)db_cursor_close(h, &cursor);
    (void)db_rolemap_free_data(h, &data);
  }};
  DD_CHECK(st, db_rolemap_get_info(h, rolemap, &cursor, &data, -1));
  tbs_rolemap_binding_t* bindings = nullptr;
  uint32_t n = 0;
  if (data.acl && tbs_rolemap_acl_get_bindings(data.acl, &bindings, &n) != 0)
    db__dump_internal(st, __LINE__);
  db__dump_release freed_bindings{[&] { tbs_rolemap_acl_bindings_free(bindings, n); }};
  db__dump_begin(st, DB_REC_ROLEMAP, 2);
  db__dump_put_oid(st, rolemap);
  db__dump_put_oid(st, data.policy);
  db__dump_put_w(st, n);
  for (uint32_t i = 0; i < n; i++) {
    const tbs_rolemap_binding_t& b = bindings[i];
    db__dump_put_w(st, b.kind);
    db__dump_put_s(st, b.name);
    db__dump_put_s(st, nullptr);
    db__dump_put_w(st, b.member_count);
    for (uint32_t k = 0; k < b.member_count; k++)
      put_identity(st, b.members[k].kind, b.members[k].name, b.members[k].sid);
  }
  db__dump_end(st);
}

void db__load_rolemap(db__load_state_t* st) {
  require_schema_80(st);
  db_dbid_t rolemap = DL_O(st), policy = DL_O(st);
  uint32_t n = DL_N(st);
  if (!rolemap || n > TBS_ACL_ENTRIES_MAX) db__load_decode_error(st, __LINE__);
  std::vector<tbs_rolemap_binding_t> bindings(n);
  std::vector<std::vector<tbs_acl_principal_t>> members(n);
  for (uint32_t i = 0; i < n; i++) {
    tbs_rolemap_binding_t& b = bindings[i];
    b.kind = DL_W(st);
    uint64_t name = DL_S(st);
    (void)DL_S(st);
    uint32_t m = DL_N(st);
    if (b.kind != TBS_PRINCIPAL_ROLE || m > TBS_ACL_ENTRIES_MAX)
      db__load_decode_error(st, __LINE__);
    b.name = db__load_dup_str(st, name);
    if (!b.name || !*b.name) db__load_decode_error(st, __LINE__);
    memcpy(b.sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
    members[i].resize(m);
    for (auto& p : members[i]) {
      identity id;
      read_identity(st, &id, nullptr);
      p.kind = id.kind;
      p.reserved = 0;
      p.name = id.name;
      memcpy(p.sid, id.sid, CREDUTL_SID_MAX);
    }
    b.member_count = m;
    b.members = members[i].data();
  }
  db_rolemap_data_t data{policy, nullptr};
  if (tbs_rolemap_acl_set_bindings(bindings.data(), n, &data.acl) != 0)
    db__load_decode_error(st, __LINE__);
  db__dump_release freed{[&] { tbs_rolemap_acl_free(data.acl); }};
  int32_t ok = 0;
  DL_CHECK(st, db_rolemap_set_info(st->h, rolemap, &data, &ok));
}

void db__dump_obj_rolemap(db__dump_state_t* st, db_dbid_t obj, bool bound) {
  if (st->format < DB_DUMP_FMT_39 || !bound) return;
  db_dbid_t rolemap = 0;
  DD_CHECK(st, db_obj_get_rolemap(st->h, obj, &rolemap));
  if (!rolemap) return;
  db__dump_begin(st, DB_REC_OBJ_ROLEMAP, 3);
  db__dump_put_oid(st, obj);
  db__dump_put_oid(st, rolemap);
  db__dump_end(st);
}

void db__load_obj_rolemap(db__load_state_t* st) {
  require_schema_80(st);
  // Both identifiers are mapped as they stand: neither may be the null one.
  tbs_oid_t o, r;
  DL_U(st, &o);
  DL_U(st, &r);
  db_dbid_t obj = 0, rolemap = 0;
  DL_CHECK(st, db_obj_oid_to_dbid(st->h, &o, &obj));
  DL_CHECK(st, db_obj_oid_to_dbid(st->h, &r, &rolemap));
  DL_CHECK(st, db_obj_assoc_rolemap(st->h, obj, rolemap));
}
