// db__dump_sec.cpp - users (0x37, pass 2), domains (0x3b, pass 1) and role
// map entries (0x3a, pass 2).
#include <cstring>
#include <vector>

#include "db__dump.h"
#include "db/db_sec_api.h"

void db__dump_user(db__dump_state_t* st, db_dbid_t user) {
  db_handle_t* h = st->h;
  user_info_t info{};
  db__dump_release freed{[&] { db_user_free_info(h, &info); }};
  DD_CHECK(st, db_user_get_info(h, user, &info));
  int32_t word = 0;
  char* bytes = nullptr;
  uint32_t len = 0;
  db__dump_release freed_image{[&] { db_user_free_image(h, bytes); }};
  DD_CHECK(st, db_user_get_image(h, user, &word, &bytes, &len));
  db__dump_begin(st, DB_REC_USER, 2);
  db__dump_put_oid(st, user);
  db__dump_put_s(st, info.full_name);
  db__dump_put_s(st, info.email);
  db__dump_put_w(st, (uint32_t)word);
  db__dump_put_bytes(st, bytes ? len : 0, bytes ? bytes : "");
  int32_t n = info.idents && info.ident_count > 0 ? info.ident_count : 0;
  db__dump_put_w(st, (uint32_t)n);
  for (int32_t i = 0; i < n; i++) {
    db__dump_put_oid(st, info.idents[i].domain);
    db__dump_put_s(st, info.idents[i].login);
    db__dump_put_s(st, info.idents[i].identity);
  }
  db__dump_end(st);
}

void db__load_user(db__load_state_t* st) {
  db_dbid_t user = DL_O(st);
  uint64_t fi = DL_S(st), ei = DL_S(st);
  int32_t word = (int32_t)DL_W(st);
  uint32_t len = DL_W(st);
  uint64_t bi = DL_S(st);
  uint32_t n = DL_N(st);
  if (!user) db__load_decode_error(st, __LINE__);
  std::vector<user_ident_t> ids(n);
  std::vector<uint64_t> ix(2 * (size_t)n);
  for (uint32_t i = 0; i < n; i++) {
    ids[i].domain = DL_O(st);
    ix[2 * i] = DL_S(st);
    ix[2 * i + 1] = DL_S(st);
  }
  uint32_t got = 0;
  uint8_t* bytes = len ? db__load_get_bytes(st, bi, len, &got) : nullptr;
  if (got != len) db__load_decode_error(st, __LINE__);
  user_info_t info{};
  info.full_name = db__load_dup_str(st, fi);
  info.email = db__load_dup_str(st, ei);
  for (uint32_t i = 0; i < n; i++) {
    ids[i].login = db__load_dup_str(st, ix[2 * i]);
    ids[i].identity = db__load_dup_str(st, ix[2 * i + 1]);
  }
  info.ident_count = (int32_t)n;
  info.idents = n ? ids.data() : nullptr;
  DL_CHECK(st, db_user_set_info(st->h, user, &info));
  DL_CHECK(st, db_user_set_image(st->h, user, word, bytes, len));
}

void db__dump_domain(db__dump_state_t* st, db_dbid_t domain) {
  char* name = nullptr;
  db__dump_release freed{[&] { db_domain_free_info(st->h, &name); }};
  DD_CHECK(st, db_domain_get_info(st->h, domain, &name));
  db__dump_begin(st, DB_REC_DOMAIN);
  db__dump_put_oid(st, domain);
  db__dump_put_s(st, name);
  db__dump_end(st);
}

void db__load_domain(db__load_state_t* st) {
  db_dbid_t domain = DL_O(st);
  uint64_t ni = DL_S(st);
  if (!domain) db__load_decode_error(st, __LINE__);
  char* name = db__load_dup_str(st, ni);
  DL_CHECK(st, db_domain_set_info(st->h, domain, &name));
}

bool db__dump_role_maps_step(db__dump_state_t* st) {
  db_handle_t* h = st->h;
  int32_t done = 0;
  while (done < 50) {
    db_dbid_t acts[50], roles[50];
    int32_t n = 0;
    DD_CHECK(st, db_role_next_map_entries(h, 0, &st->role_cursor, 50, acts, roles, &n));
    for (int32_t i = 0; i < n && i < 50; i++) {
      db_dbid_t* members = nullptr;
      int32_t count = 0;
      db__dump_release freed{[&] { db_role_free_map(h, members, count); }};
      if (DD_CHECK_OK(st, db_role_get_map(h, acts[i], roles[i], &members, &count), DB_ST_NOTHING) ==
          DB_ST_NOTHING)
        continue;
      db__dump_begin(st, DB_REC_ROLE_MAP, 2);
      db__dump_put_oid(st, acts[i]);
      db__dump_put_oid(st, roles[i]);
      int32_t m = members && count > 0 ? count : 0;
      db__dump_put_w(st, (uint32_t)m);
      // A nested role may read back with its mark bit, which the store
      // sets again from the member's metatype.
      for (int32_t k = 0; k < m; k++)
        db__dump_put_oid(st, members[k] & ~(db_dbid_t)DB_ROLE_MEMBER_MARK);
      db__dump_end(st);
    }
    done += n;
    st->phase_count += n;
    if (st->role_cursor == 0) return true;
  }
  return false;
}

void db__load_role_map(db__load_state_t* st) {
  db_dbid_t act = DL_O(st), role = DL_O(st);
  uint32_t n = DL_N(st);
  std::vector<db_dbid_t> members(n);
  for (auto& m : members) m = DL_O(st);
  if (!act || !role) db__load_decode_error(st, __LINE__);
  for (auto& m : members)
    if (!m || (m & DB_ROLE_MEMBER_MARK)) db__load_decode_error(st, __LINE__);
  DL_CHECK(st, db_role_set_map(st->h, act, role, members.data(), (int32_t)n));
}
