// db__role.cpp - roles, states and role maps.
//
// role_rec (record type 10073; schema 54: 10055), 8 bytes: role_dbid
// (73000, unique key) at 0, role_refcount (73001) at 4.  state_rec (10072;
// 54: 10054) the same with 72000 and 72001.
// roleent_rec (10074; 54: 10056), 128 bytes, one per (object, role):
//   0    4    roleent_obj (74000)
//   4    4    roleent_role (74001)
//   8    8    roleent_rest (74002): string of the member bytes past the inline area
//   16   4    roleent_count (74003)
//   20   102  roleent_inline (74004): the first member bytes
//   122  6    padding
// Key 74005 (obj, role).  Members are 4-byte words: a user's dbid, or a
// role's dbid with DB_ROLE_MEMBER_MARK set.
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "db/db_kinds.h"
#include "db/db_legacy.h"
#include "db/db_obj.h"
#include "db/db_sec.h"
#include "db/db_str.h"
#include "db/db_wkf.h"
#include "db__rec.h"
#include "dbk/dbk.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__role"

void db__sec_add_ref(db_handle_t* h, int key, int count_fld, db_dbid_t dbid);
void db__sec_drop_ref(db_handle_t* h, int key, int count_fld, db_dbid_t dbid);

namespace {

enum {
  R_STATE = 10072,
  R_ROLE = 10073,
  R_ENT = 10074,
  F_S_DBID = 72000,
  F_S_REF = 72001,
  F_R_DBID = 73000,
  F_R_REF = 73001,
  F_E_OBJ = 74000,
  F_E_ROLE = 74001,
  F_E_REST = 74002,
  F_E_COUNT = 74003,
  F_E_INLINE = 74004,
  K_E = 74005,
  F_L_DBID = 65000,
  F_L_PARENT = 65002,
};
constexpr size_t INLINE_CAP = 102;
// Objects a role query looks at on its way up the activity parents.
constexpr int PARENT_WALK_MAX = 100;
// Nesting of roles within roles a query follows.
constexpr int NEST_MAX = 64;

int delete_obj(db_handle_t* h, int key, int ref, db_dbid_t dbid) {
  db_inhibit_scope defer;
  db__img r(h);
  DBR_LOAD(r, key, dbid);
  if (r.i32(ref) != 0) return 15;
  DBR_DELETE();
  return 0;
}

void create_obj(db_handle_t* h, int rec, int key, db_dbid_t dbid) {
  db__img r(h);
  r.set(key, dbid);
  db_inhibit_scope defer;
  DBR_CREATE(rec, r);
}

std::vector<uint32_t> members_of(db_handle_t* h, db__img& e) {
  int32_t n = e.i32(F_E_COUNT);
  std::vector<uint32_t> out;
  if (n <= 0) return out;
  char* all =
      db__str_get_ovf_str_80(h, (size_t)n * 4, e.u64(F_E_REST), e.at(F_E_INLINE), INLINE_CAP);
  out.resize((size_t)n);
  for (int32_t i = 0; i < n; i++) out[(size_t)i] = db__get32((const uint8_t*)all + 4 * i);
  stg_free(all);
  return out;
}

// The entry (obj, role) when there is one.
bool find_entry(db_handle_t* h, db_dbid_t obj, db_dbid_t role, db__img& e) {
  db_inhibit_scope defer;
  db__kv k{obj, role};
  if (!DBR_FIND(K_E, k)) return false;
  DBR_READ(e);
  return true;
}

// The parent activity of a legacy activity (its record, either schema); 0
// for anything else.
db_dbid_t parent_of(db_handle_t* h, db_dbid_t obj) {
  db_inhibit_scope defer;
  db__kv k{obj};
  if (!DBR_FIND(F_L_DBID, k)) return 0;
  db__img r(h);
  DBR_READ(r);
  return r.u32(F_L_PARENT);
}

void append(std::vector<db_dbid_t>& users, db_dbid_t u) {
  if (std::find(users.begin(), users.end(), u) == users.end()) users.push_back(u);
}

// Expands (obj, role) into users; false when no entry is found on the way
// up.  A pair already being expanded is a cycle and fails the expansion.
bool expand(db_handle_t* h, db_dbid_t obj, db_dbid_t role, std::vector<db_dbid_t>& users,
            std::set<std::pair<db_dbid_t, db_dbid_t>>& active, int depth) {
  if (depth > NEST_MAX) return false;
  db__img e(h);
  db_dbid_t at = obj;
  for (int steps = 0;; steps++) {
    if (steps > PARENT_WALK_MAX) DB_INTERNAL(h);
    if (find_entry(h, at, role, e)) break;
    at = parent_of(h, at);
    if (!at) return false;
  }
  if (!active.insert({at, role}).second) return false;
  for (uint32_t m : members_of(h, e)) {
    if (m & DB_ROLE_MEMBER_MARK) {
      if (!expand(h, at, (db_dbid_t)(m & ~DB_ROLE_MEMBER_MARK), users, active, depth + 1))
        return false;
    } else {
      append(users, (db_dbid_t)m);
    }
  }
  active.erase({at, role});
  return true;
}

// Whether role reaches target through nested role members on obj and its
// ancestors; a map that would close such a loop is refused.
bool reaches(db_handle_t* h, db_dbid_t obj, db_dbid_t role, db_dbid_t target,
             std::set<db_dbid_t>& seen) {
  if (role == target) return true;
  if (!seen.insert(role).second) return false;
  db__img e(h);
  for (db_dbid_t at = obj; at; at = parent_of(h, at)) {
    if (!find_entry(h, at, role, e)) continue;
    for (uint32_t m : members_of(h, e))
      if ((m & DB_ROLE_MEMBER_MARK) &&
          reaches(h, at, (db_dbid_t)(m & ~DB_ROLE_MEMBER_MARK), target, seen))
        return true;
    break;
  }
  return false;
}

}  // namespace

// ---- roles and states ----

void db__role_create_obj_80(db_handle_t* h, db_dbid_t d, int32_t) {
  create_obj(h, R_ROLE, F_R_DBID, d);
}
void db__state_create_obj_80(db_handle_t* h, db_dbid_t d, int32_t) {
  create_obj(h, R_STATE, F_S_DBID, d);
}
int db__role_delete_obj_80(db_handle_t* h, db_dbid_t d, int32_t) {
  return delete_obj(h, F_R_DBID, F_R_REF, d);
}
int db__state_delete_obj_80(db_handle_t* h, db_dbid_t d, int32_t) {
  return delete_obj(h, F_S_DBID, F_S_REF, d);
}
void db__role_add_ref_80(db_handle_t* h, db_dbid_t d) {
  db__sec_add_ref(h, F_R_DBID, F_R_REF, d);
}
void db__role_drop_ref_80(db_handle_t* h, db_dbid_t d) {
  db__sec_drop_ref(h, F_R_DBID, F_R_REF, d);
}
void db__state_add_ref_80(db_handle_t* h, db_dbid_t d) {
  db__sec_add_ref(h, F_S_DBID, F_S_REF, d);
}
void db__state_drop_ref_80(db_handle_t* h, db_dbid_t d) {
  db__sec_drop_ref(h, F_S_DBID, F_S_REF, d);
}

void db__role_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                           int* n) {
  if (!*c && mtype != VOB_MTYPE_ROLE) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, F_R_DBID, 0, c, max, out, n);
}

void db__state_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                            int* n) {
  if (!*c && mtype != VOB_MTYPE_STATE) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, F_S_DBID, 0, c, max, out, n);
}

// ---- role maps ----

void db__role_delete_map_80(db_handle_t* h, db_dbid_t obj, db_dbid_t role) {
  for (;;) {
    db__img e(h);
    {
      db_inhibit_scope defer;
      db__kv k{obj, role};
      if (!DBR_FIND(K_E, k) && !DBR_NEXT(K_E)) return;
      db__kv got;
      DBR_KREAD(got);
      if (got.w(0) != obj || (role && got.w(1) != role)) return;
      DBR_READ(e);
      DBR_DELETE();
    }
    for (uint32_t m : members_of(h, e)) {
      if (m & DB_ROLE_MEMBER_MARK)
        db__role_drop_ref_80(h, (db_dbid_t)(m & ~DB_ROLE_MEMBER_MARK));
      else
        db__user_drop_ref_80(h, (db_dbid_t)m);
    }
    db__str_delete_str_80(h, e.u64(F_E_REST));
    db__role_drop_ref_80(h, e.u32(F_E_ROLE));
  }
}

void db__role_set_map_80(db_handle_t* h, db_dbid_t obj, db_dbid_t role, int count,
                         const db_dbid_t* members) {
  if (count < 0 || ((uint32_t)role & DB_ROLE_MEMBER_MARK)) DB_INTERNAL(h);
  db__role_delete_map_80(h, obj, role);
  std::vector<uint8_t> bytes((size_t)count * 4);
  for (int i = 0; i < count; i++) {
    db_dbid_t m = members[i];
    // A member at or above the mark would read back as something else.
    if ((uint32_t)m & DB_ROLE_MEMBER_MARK) DB_INTERNAL(h);
    vob_mtype_t t = db__obj_get_obj_mtype_80(h, m);
    uint32_t word = (uint32_t)m;
    if (t == VOB_MTYPE_ROLE) {
      std::set<db_dbid_t> seen;
      if (reaches(h, obj, m, role, seen)) DB_INTERNAL(h);
      db__role_add_ref_80(h, m);
      word |= DB_ROLE_MEMBER_MARK;
    } else if (t == VOB_MTYPE_USER) {
      db__user_add_ref_80(h, m);
    } else {
      DB_INTERNAL(h);
    }
    db__put32(bytes.data() + 4 * i, word);
  }
  db__img e(h);
  e.set(F_E_OBJ, obj);
  e.set(F_E_ROLE, role);
  e.set(F_E_COUNT, (uint32_t)count);
  e.set64(F_E_REST, count ? db__str_store_ovf_str_80(h, bytes.data(), bytes.size(),
                                                     e.at(F_E_INLINE), INLINE_CAP)
                          : 0);
  {
    db_inhibit_scope defer;
    DBR_CREATE(R_ENT, e);
  }
  db__role_add_ref_80(h, role);
}

int db__role_get_map_80(db_handle_t* h, db_dbid_t obj, db_dbid_t role, db_dbid_t** members,
                        int* count) {
  *members = nullptr;
  *count = 0;
  db__img e(h);
  if (!find_entry(h, obj, role, e)) return 0;
  std::vector<uint32_t> m = members_of(h, e);
  db_dbid_t* out = (db_dbid_t*)stg_malloc(sizeof(db_dbid_t) * (m.empty() ? 1 : m.size()));
  if (!out) DB_INTERNAL(h);
  for (size_t i = 0; i < m.size(); i++) out[i] = (db_dbid_t)(m[i] & ~DB_ROLE_MEMBER_MARK);
  *members = out;
  *count = (int)m.size();
  return 1;
}

void db__role_free_map_80(db_dbid_t* members) {
  stg_free(members);
}

void db__role_next_map_entries_80(db_handle_t* h, db_dbid_t obj, db_cursor_t** c, int max,
                                  db_dbid_t* objs, db_dbid_t* roles, int* n) {
  *n = 0;
  if (max <= 0) return;
  db_inhibit_scope defer;
  db__kv k{obj, 0};
  // Resume after the last pair handed out.
  if (*c) k = db__kv{(uint32_t)(*c)->w[0], (uint32_t)(*c)->w[1] + 1};
  bool on = DBR_FIND(K_E, k) || DBR_NEXT(K_E);
  while (on && *n < max) {
    db__kv got;
    DBR_KREAD(got);
    if (obj && got.w(0) != (uint32_t)obj) break;
    objs[*n] = got.s(0);
    roles[*n] = got.s(1);
    ++*n;
    on = DBR_NEXT(K_E);
  }
  if (*n < max) {
    db__cursor_close(h, c);
    return;
  }
  if (!*c) *c = db__cursor_create(h, 0);
  (*c)->w[0] = objs[*n - 1];
  (*c)->w[1] = roles[*n - 1];
}

namespace {

// The users of (obj, role); the activity's own users stand in for the
// well-known role when no map answers.
int get_users(db_handle_t* h, db_dbid_t obj, db_dbid_t role, db_dbid_t** users, int* count,
              void (*info)(db_handle_t*, db_dbid_t, uint32_t, activity_info_t*, uint64_t*,
                           uint32_t*),
              void (*free_info)(activity_info_t*)) {
  *users = nullptr;
  *count = 0;
  std::vector<db_dbid_t> found;
  std::set<std::pair<db_dbid_t, db_dbid_t>> active;
  if (!expand(h, obj, role, found, active, 0)) {
    if (role != DB_ROLE_ACTIVITY_USERS) return 0;
    activity_info_t ai{};
    info(h, obj, DB_ACT_USERS, &ai, nullptr, nullptr);
    for (uint32_t i = 0; i < ai.user_count; i++) append(found, ai.users[i]);
    free_info(&ai);
  }
  db_dbid_t* out = (db_dbid_t*)stg_malloc(sizeof(db_dbid_t) * (found.empty() ? 1 : found.size()));
  if (!out) DB_INTERNAL(h);
  std::copy(found.begin(), found.end(), out);
  *users = out;
  *count = (int)found.size();
  return 1;
}

}  // namespace

int db__role_get_users_80(db_handle_t* h, db_dbid_t obj, db_dbid_t role, db_dbid_t** users,
                          int* count) {
  return get_users(h, obj, role, users, count, db__activity_get_info_80, db__activity_free_info_80);
}

// A schema-54 database keeps legacy activities and their users natively.
int db__role_get_users_54(db_handle_t* h, db_dbid_t obj, db_dbid_t role, db_dbid_t** users,
                          int* count) {
  return get_users(h, obj, role, users, count, db__activity_get_info_54, db__activity_free_info_54);
}

void db__role_free_users_80(db_dbid_t* users) {
  stg_free(users);
}

#define T DB__TWIN
T(void, db__role_create_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(void, db__state_create_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(int, db__role_delete_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(int, db__state_delete_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(void, db__role_add_ref, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__role_drop_ref, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__state_add_ref, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__state_drop_ref, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__role_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
T(void, db__state_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
T(void, db__role_delete_map, (db_handle_t * h, db_dbid_t o, db_dbid_t r), (h, o, r))
T(void, db__role_set_map, (db_handle_t * h, db_dbid_t o, db_dbid_t r, int n, const db_dbid_t* m),
  (h, o, r, n, m))
T(int, db__role_get_map, (db_handle_t * h, db_dbid_t o, db_dbid_t r, db_dbid_t** m, int* n),
  (h, o, r, m, n))
T(void, db__role_next_map_entries,
  (db_handle_t * h, db_dbid_t o, db_cursor_t** c, int m, db_dbid_t* os, db_dbid_t* rs, int* n),
  (h, o, c, m, os, rs, n))
#undef T
void db__role_free_map_54(db_dbid_t* m) {
  db__role_free_map_80(m);
}
void db__role_free_users_54(db_dbid_t* u) {
  db__role_free_users_80(u);
}
