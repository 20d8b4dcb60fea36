// db__user.cpp - users with their identities, and authentication domains.
//
// user_rec (record type 10069; schema 54: 10051), 40 bytes:
//   0   4   user_dbid (69000, unique key)
//   4   4   padding
//   8   8   user_full_name (69001): shared string id, 0 none
//   16  8   user_email (69002)
//   24  8   user_image (69003): the image bytes as a shared string
//   32  4   user_image_word (69004)
//   36  4   user_refcount (69005)
// ident_rec (10070; 54: 10052), 24 bytes, member of set 20018 (54: 20005)
// owned by its user_rec: ident_domain (70000) at 0, ident_login (70001) at
// 8, ident_identity (70002) at 16.  Keys 70003 (domain, login) and 70004
// (domain, identity); shared strings make equal texts equal ids.
// domain_rec (10068; 54: 10050), 24 bytes: domain_dbid (68000, unique key)
// at 0, domain_id (68001) at 8, domain_refcount (68002) at 16.
//
// Reference counts never fall back to 0 once raised: a referenced object
// stays undeletable.
#include "db/db_kinds.h"
#include "db/db_obj.h"
#include "db/db_sec.h"
#include "db/db_str.h"
#include "db__rec.h"
#include "dbk/dbk.h"
#include "ks/stg.h"

#include <vector>

#define DB__UNIT "lib/db/db__user"

namespace {

enum {
  R_DOMAIN = 10068,
  R_USER = 10069,
  R_IDENT = 10070,
  F_D_DBID = 68000,
  F_D_ID = 68001,
  F_D_REF = 68002,
  F_U_DBID = 69000,
  F_U_NAME = 69001,
  F_U_EMAIL = 69002,
  F_U_IMAGE = 69003,
  F_U_WORD = 69004,
  F_U_REF = 69005,
  F_I_DOMAIN = 70000,
  F_I_LOGIN = 70001,
  F_I_IDENT = 70002,
  K_I_LOGIN = 70003,
  K_I_IDENT = 70004,
};

int ident_set(const db_handle_t* h) {
  return DB_IS_54(h) ? 20005 : 20018;
}

dbk_addr_t cur_addr(db_handle_t* h) {
  dbk_addr_t a{};
  DB_K(h, dbk_cur_get_addr(&a, h->task, -1));
  return a;
}
void set_cur(db_handle_t* h, dbk_addr_t a) {
  DB_K(h, dbk_cur_set_addr(&a, h->task, -1));
}

// Deletes every identity of the user whose record is current, releasing
// its strings and one reference of its domain; leaves the user current.
void delete_idents(db_handle_t* h) {
  dbk_addr_t user = cur_addr(h);
  for (;;) {
    db__img ir(h);
    {
      db_inhibit_scope defer;
      set_cur(h, user);
      DB_K(h, dbk_set_owner_from_cur(ident_set(h), h->task, -1));
      if (DB_K_OK(h, dbk_set_find_first(ident_set(h), h->task, -1), DBK_END_OF_SET) != 0) break;
      DBR_READ(ir);
      DBR_DELETE();
    }
    db__str_delete_str_80(h, ir.u64(F_I_LOGIN));
    db__str_delete_str_80(h, ir.u64(F_I_IDENT));
    db__domain_drop_ref_80(h, ir.u32(F_I_DOMAIN));
  }
  set_cur(h, user);
}

db_dbid_t lookup(db_handle_t* h, db_dbid_t domain, const char* text, int key) {
  uint64_t id = text ? db__str_find_ascii_str_80(h, text) : 0;
  if (!id) return 0;
  db_inhibit_scope defer;
  db__kv k;
  k.put(domain).put_sid(h, id);  // compound keys pack their parts end to end
  if (!DBR_FIND(key, k)) return 0;
  DB_K(h, dbk_set_find_owner(ident_set(h), h->task, -1));
  db__img u(h);
  DBR_READ(u);
  return u.u32(F_U_DBID);
}

}  // namespace

// The reference counting shared by users, domains, roles and states.
void db__sec_add_ref(db_handle_t* h, int key, int count_fld, db_dbid_t dbid) {
  db_inhibit_scope defer;
  db__img r(h);
  DBR_LOAD(r, key, dbid);
  r.set(count_fld, (uint32_t)(r.i32(count_fld) + 1));
  DBR_WRITE(r);
}

void db__sec_drop_ref(db_handle_t* h, int key, int count_fld, db_dbid_t dbid) {
  db_inhibit_scope defer;
  db__img r(h);
  DBR_LOAD(r, key, dbid);
  int32_t n = r.i32(count_fld);
  if (n <= 0) DB_INTERNAL(h);
  r.set(count_fld, (uint32_t)(n > 1 ? n - 1 : 1));
  DBR_WRITE(r);
}

// ---- users ----

void db__user_create_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t) {
  db__img u(h);
  u.set(F_U_DBID, dbid);
  db_inhibit_scope defer;
  DBR_CREATE(R_USER, u);
}

int db__user_delete_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t) {
  db__img u(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(u, F_U_DBID, dbid);
  }
  if (u.i32(F_U_REF) != 0) return 15;
  delete_idents(h);
  {
    db_inhibit_scope defer;
    DBR_LOCATE(F_U_DBID, dbid);
    DBR_DELETE();
  }
  db__str_delete_str_80(h, u.u64(F_U_NAME));
  db__str_delete_str_80(h, u.u64(F_U_EMAIL));
  db__str_delete_str_80(h, u.u64(F_U_IMAGE));
  return 0;
}

void db__user_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                           int* n) {
  if (!*c && mtype != VOB_MTYPE_USER) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, F_U_DBID, 0, c, max, out, n);
}

void db__user_set_info_80(db_handle_t* h, db_dbid_t dbid, const user_info_t* info) {
  uint64_t name = db__str_store_ascii_str_80(h, info->full_name ? info->full_name : "");
  uint64_t email = db__str_store_ascii_str_80(h, info->email ? info->email : "");
  db__img u(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(u, F_U_DBID, dbid);
  }
  uint64_t old_name = u.u64(F_U_NAME), old_email = u.u64(F_U_EMAIL);
  u.set64(F_U_NAME, name);
  u.set64(F_U_EMAIL, email);
  {
    db_inhibit_scope defer;
    DBR_WRITE(u);
  }
  delete_idents(h);
  const dbk_addr_t user = cur_addr(h);
  for (int32_t i = 0; i < info->ident_count; i++) {
    const user_ident_t& id = info->idents[i];
    db__img ir(h);
    ir.set(F_I_DOMAIN, id.domain);
    ir.set64(F_I_LOGIN, db__str_store_ascii_str_80(h, id.login ? id.login : ""));
    ir.set64(F_I_IDENT, db__str_store_ascii_str_80(h, id.identity ? id.identity : ""));
    {
      db_inhibit_scope defer;
      set_cur(h, user);
      DB_K(h, dbk_set_owner_from_cur(ident_set(h), h->task, -1));
      DBR_CREATE(R_IDENT, ir);
      DB_K(h, dbk_set_connect(ident_set(h), h->task, -1));
    }
    db__domain_add_ref_80(h, id.domain);
  }
  db__str_delete_str_80(h, old_name);
  db__str_delete_str_80(h, old_email);
}

void db__user_get_info_80(db_handle_t* h, db_dbid_t dbid, user_info_t* info) {
  *info = user_info_t{};
  db__img u(h);
  int32_t count = 0;
  std::vector<db__img> idents;
  {
    db_inhibit_scope defer;
    DBR_LOAD(u, F_U_DBID, dbid);
    DB_K(h, dbk_set_owner_from_cur(ident_set(h), h->task, -1));
    DB_K(h, dbk_set_count_members(ident_set(h), &count, h->task, -1));
    for (int st = DB_K_OK(h, dbk_set_find_first(ident_set(h), h->task, -1), DBK_END_OF_SET);
         st == 0; st = DB_K_OK(h, dbk_set_find_next(ident_set(h), h->task, -1), DBK_END_OF_SET)) {
      idents.emplace_back(h);
      DBR_READ(idents.back());
    }
  }
  if ((size_t)count != idents.size()) DB_INTERNAL(h);
  user_info_t out{};
  try {
    out.full_name = db__str_get_ascii_str_80(h, u.u64(F_U_NAME));
    out.email = db__str_get_ascii_str_80(h, u.u64(F_U_EMAIL));
    if (count) {
      out.idents = (user_ident_t*)stg_calloc((size_t)count, sizeof(user_ident_t));
      if (!out.idents) DB_INTERNAL(h);
      for (int32_t i = 0; i < count; i++) {
        out.idents[i].domain = idents[(size_t)i].u32(F_I_DOMAIN);
        out.ident_count = i + 1;
        out.idents[i].login = db__str_get_ascii_str_80(h, idents[(size_t)i].u64(F_I_LOGIN));
        out.idents[i].identity = db__str_get_ascii_str_80(h, idents[(size_t)i].u64(F_I_IDENT));
      }
    }
  } catch (...) {
    db__user_free_info_80(&out);
    throw;
  }
  *info = out;
}

void db__user_free_info_80(user_info_t* info) {
  if (!info) return;
  stg_free(info->full_name);
  stg_free(info->email);
  for (int32_t i = 0; info->idents && i < info->ident_count; i++) {
    stg_free(info->idents[i].login);
    stg_free(info->idents[i].identity);
  }
  stg_free(info->idents);
  *info = user_info_t{};
}

void db__user_set_image_80(db_handle_t* h, db_dbid_t dbid, int32_t word, const void* bytes,
                           uint32_t length) {
  uint64_t id = length ? db__str_store_str_80(h, bytes, length) : 0;
  db__img u(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(u, F_U_DBID, dbid);
  }
  uint64_t old = u.u64(F_U_IMAGE);
  u.set64(F_U_IMAGE, id);
  u.set(F_U_WORD, (uint32_t)word);
  {
    db_inhibit_scope defer;
    DBR_WRITE(u);
  }
  db__str_delete_str_80(h, old);
}

void db__user_get_image_80(db_handle_t* h, db_dbid_t dbid, int32_t* word, char** bytes,
                           uint32_t* length) {
  db__img u(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(u, F_U_DBID, dbid);
  }
  *word = u.i32(F_U_WORD);
  db__str_get_str_80(h, u.u64(F_U_IMAGE), bytes, length);
}

void db__user_free_image_80(char* bytes) {
  stg_free(bytes);
}

db_dbid_t db__user_lookup_login_name_80(db_handle_t* h, db_dbid_t domain, const char* login) {
  return lookup(h, domain, login, K_I_LOGIN);
}

db_dbid_t db__user_lookup_identity_80(db_handle_t* h, db_dbid_t domain, const char* identity) {
  return lookup(h, domain, identity, K_I_IDENT);
}

void db__user_add_ref_80(db_handle_t* h, db_dbid_t d) {
  db__sec_add_ref(h, F_U_DBID, F_U_REF, d);
}
void db__user_drop_ref_80(db_handle_t* h, db_dbid_t d) {
  db__sec_drop_ref(h, F_U_DBID, F_U_REF, d);
}

// ---- domains ----

void db__domain_create_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t) {
  db__img r(h);
  r.set(F_D_DBID, dbid);
  db_inhibit_scope defer;
  DBR_CREATE(R_DOMAIN, r);
}

int db__domain_delete_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, F_D_DBID, dbid);
    if (r.i32(F_D_REF) != 0) return 15;
    DBR_DELETE();
  }
  db__str_delete_str_80(h, r.u64(F_D_ID));
  return 0;
}

void db__domain_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,
                             db_dbid_t* out, int* n) {
  if (!*c && mtype != VOB_MTYPE_DOMAIN) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, F_D_DBID, 0, c, max, out, n);
}

void db__domain_set_info_80(db_handle_t* h, db_dbid_t dbid, char* const* id) {
  uint64_t sid = db__str_store_ascii_str_80(h, id && *id ? *id : "");
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, F_D_DBID, dbid);
  }
  uint64_t old = r.u64(F_D_ID);
  r.set64(F_D_ID, sid);
  {
    db_inhibit_scope defer;
    DBR_WRITE(r);
  }
  db__str_delete_str_80(h, old);
}

void db__domain_get_info_80(db_handle_t* h, db_dbid_t dbid, char** id) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_LOAD(r, F_D_DBID, dbid);
  }
  *id = db__str_get_ascii_str_80(h, r.u64(F_D_ID));
}

void db__domain_free_info_80(char** id) {
  if (id) {
    stg_free(*id);
    *id = nullptr;
  }
}

void db__domain_add_ref_80(db_handle_t* h, db_dbid_t d) {
  db__sec_add_ref(h, F_D_DBID, F_D_REF, d);
}
void db__domain_drop_ref_80(db_handle_t* h, db_dbid_t d) {
  db__sec_drop_ref(h, F_D_DBID, F_D_REF, d);
}

#define T DB__TWIN
T(void, db__user_create_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(int, db__user_delete_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(void, db__user_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
T(void, db__user_set_info, (db_handle_t * h, db_dbid_t d, const user_info_t* i), (h, d, i))
T(void, db__user_get_info, (db_handle_t * h, db_dbid_t d, user_info_t* i), (h, d, i))
T(void, db__user_set_image, (db_handle_t * h, db_dbid_t d, int32_t w, const void* b, uint32_t l),
  (h, d, w, b, l))
T(void, db__user_get_image, (db_handle_t * h, db_dbid_t d, int32_t* w, char** b, uint32_t* l),
  (h, d, w, b, l))
T(db_dbid_t, db__user_lookup_login_name, (db_handle_t * h, db_dbid_t d, const char* s), (h, d, s))
T(db_dbid_t, db__user_lookup_identity, (db_handle_t * h, db_dbid_t d, const char* s), (h, d, s))
T(void, db__user_add_ref, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__user_drop_ref, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__domain_create_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(int, db__domain_delete_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(void, db__domain_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
T(void, db__domain_set_info, (db_handle_t * h, db_dbid_t d, char* const* i), (h, d, i))
T(void, db__domain_get_info, (db_handle_t * h, db_dbid_t d, char** i), (h, d, i))
T(void, db__domain_add_ref, (db_handle_t * h, db_dbid_t d), (h, d))
T(void, db__domain_drop_ref, (db_handle_t * h, db_dbid_t d), (h, d))
#undef T
void db__user_free_info_54(user_info_t* i) {
  db__user_free_info_80(i);
}
void db__user_free_image_54(char* b) {
  db__user_free_image_80(b);
}
void db__domain_free_info_54(char** i) {
  db__domain_free_info_80(i);
}
