// db__procvar.cpp - process variables: named values kept on an object and
// inherited by its descendants.
//
// procvar_rec (10080; schema 54: 10062), 128 bytes:
//   0   4   procvar_owner (80000)
//   4   4   padding
//   8   8   procvar_name (80001): shared string id
//   16  8   procvar_value (80002): the bytes beyond the inline part, 0 none
//   24  4   procvar_kind (80003)
//   28  4   procvar_code (80004)
//   32  4   procvar_length (80005)
//   36  86  procvar_inline (80006): the value's first bytes
//   122 6   padding
// Key 80007 (owner, name), ascending.
#define DB__UNIT "lib/db/db__proc"

#include "db/db_legacy.h"
#include "db/db_proc.h"
#include "db__wkf_util.h"

namespace {

enum {
  R_VAR = 10080,
  V_OWNER = 80000,
  V_NAME = 80001,
  V_VALUE = 80002,
  V_KIND = 80003,
  V_CODE = 80004,
  V_LENGTH = 80005,
  V_INLINE = 80006,
  V_KEY = 80007,
  INLINE_MAX = 86
};

// Makes the owner's variable with this name id current.
bool find_var(db_handle_t* h, db_dbid_t owner, uint64_t name) {
  db__kv k;
  k.put(owner).put_sid(h, name);
  return DBR_FIND(V_KEY, k);
}

char* value_of(db_handle_t* h, db__img& r) {
  return db__str_get_ovf_str_80(h, r.u32(V_LENGTH), r.u64(V_VALUE), r.at(V_INLINE), INLINE_MAX);
}

// Deletes the current variable record and its strings.
void delete_current(db_handle_t* h) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    DBR_READ(r);
    DBR_DELETE();
  }
  db__str_delete_str_80(h, r.u64(V_NAME));
  db__str_delete_str_80(h, r.u64(V_VALUE));
}

// The parent of a method object or a legacy activity; 0 at the root.
db_dbid_t parent_of(db_handle_t* h, db_dbid_t obj) {
  db_dbid_t parent = 0;
  if (DB_IS_54(h)) {
    db__activity_get_parent_activity_54(h, obj, &parent);
    return parent;
  }
  activity_info_t ai{};
  db__activity_get_info_80(h, obj, DB_ACT_PARENT, &ai, nullptr, nullptr);
  parent = ai.parent;
  db__activity_free_info_80(&ai);
  return parent;
}

}  // namespace

void db__process_delete_var_80(db_handle_t* h, db_dbid_t owner, const char* name) {
  uint64_t id = name ? db__str_find_ascii_str_80(h, name) : 0;
  if (!id) return;
  bool found;
  {
    db_inhibit_scope defer;
    found = find_var(h, owner, id);
  }
  if (found) delete_current(h);
}

void db__process_set_var_80(db_handle_t* h, db_dbid_t owner, const char* name, uint32_t kind,
                            uint32_t code, const char* value) {
  if (!name) DB_INTERNAL(h);
  db__process_delete_var_80(h, owner, name);
  if (!value || !*value) return;  // an empty value deletes the variable
  size_t len = strlen(value);
  db__img r(h);
  r.set(V_OWNER, owner);
  r.set(V_KIND, kind);
  r.set(V_CODE, code);
  r.set(V_LENGTH, (uint32_t)len);
  r.set64(V_NAME, db__str_store_ascii_str_80(h, name));
  r.set64(V_VALUE, db__str_store_ovf_str_80(h, value, len, r.at(V_INLINE), INLINE_MAX));
  db_inhibit_scope defer;
  DBR_CREATE(R_VAR, r);
}

namespace {

// The variable of the name with string id on owner: 1 and its kind, code
// and value, or 0 with nothing set.
int var_by_name_id(db_handle_t* h, db_dbid_t owner, uint64_t id, uint32_t* kind, uint32_t* code,
                   char** value) {
  db__img r(h);
  {
    db_inhibit_scope defer;
    if (!find_var(h, owner, id)) return 0;
    DBR_READ(r);
  }
  if (kind) *kind = r.u32(V_KIND);
  if (code) *code = r.u32(V_CODE);
  *value = value_of(h, r);
  return 1;
}

}  // namespace

int db__process_get_var_80(db_handle_t* h, db_dbid_t owner, const char* name, uint32_t* kind,
                           uint32_t* code, char** value) {
  *value = nullptr;
  uint64_t id = name ? db__str_find_ascii_str_80(h, name) : 0;
  if (id && var_by_name_id(h, owner, id, kind, code, value)) return 1;
  if (code) *code = 0;
  return 0;
}

void db__process_get_vars_80(db_handle_t* h, const db_dbid_t* owners, int count, const char* name,
                             uint32_t* kinds, uint32_t* codes, char** values) {
  for (int i = 0; i < count; i++) kinds[i] = codes[i] = 0, values[i] = nullptr;
  // The name's string is looked up once for the batch; none stored, no
  // owner has the variable.
  const uint64_t id = name ? db__str_find_ascii_str_80(h, name) : 0;
  if (!id) return;
  for (int i = 0; i < count; i++)
    var_by_name_id(h, owners[i], id, &kinds[i], &codes[i], &values[i]);
}

int db__process_inherited_get_var_80(db_handle_t* h, db_dbid_t object, const char* name,
                                     uint32_t* kind, uint32_t* code, char** value) {
  db_dbid_t cur = object;
  for (int step = 0; cur; step++) {
    if (step > DB_WKF_WALK_MAX) DB_INTERNAL(h);
    if (db__process_get_var_80(h, cur, name, kind, code, value)) return 1;
    cur = parent_of(h, cur);
  }
  return 0;
}

void db__process_free_var_80(char* value) {
  stg_free(value);
}

// Cursor w[0]: the name id of the last variable returned.
void db__process_next_vars_80(db_handle_t* h, db_dbid_t owner, db_cursor_t** c, char** name,
                              uint32_t* kind, uint32_t* code, char** value) {
  *name = *value = nullptr;
  if (!*c) *c = db__cursor_create(h, R_VAR);
  db__img r(h);
  bool more;
  {
    db_inhibit_scope defer;
    (void)find_var(h, owner, (uint64_t)(*c)->w[0]);
    more = DBR_NEXT(V_KEY);
    if (more) {
      DBR_READ(r);
      more = r.u32(V_OWNER) == owner;
    }
  }
  if (!more) {
    db__cursor_close(h, c);
    return;
  }
  (*c)->w[0] = (int64_t)r.u64(V_NAME);
  *name = db__str_get_ascii_str_80(h, r.u64(V_NAME));
  if (kind) *kind = r.u32(V_KIND);
  if (code) *code = r.u32(V_CODE);
  *value = value_of(h, r);
}

void db__process_free_next_vars_80(char* name, char* value) {
  stg_free(name);
  stg_free(value);
}

void db__process_delete_var_all_80(db_handle_t* h, db_dbid_t owner) {
  for (;;) {
    {
      db_inhibit_scope defer;
      (void)find_var(h, owner, 0);
      if (!DBR_NEXT(V_KEY)) return;
      db__kv k;
      DBR_KREAD(k);
      if (k.w(0) != owner) return;
    }
    delete_current(h);
  }
}

void db__process_next_var_owners_80(db_handle_t* h, db__key_walk_t* w, int max, db_dbid_t* out,
                                    int* n) {
  db__misc_key_walk_80(h, V_KEY, w, 0, max, out, n);
}

#define T DB__TWIN
T(void, db__process_next_var_owners,
  (db_handle_t * h, db__key_walk_t* w, int m, db_dbid_t* o, int* n), (h, w, m, o, n))
T(void, db__process_set_var,
  (db_handle_t * h, db_dbid_t o, const char* n, uint32_t k, uint32_t c, const char* v),
  (h, o, n, k, c, v))
T(int, db__process_get_var,
  (db_handle_t * h, db_dbid_t o, const char* n, uint32_t* k, uint32_t* c, char** v),
  (h, o, n, k, c, v))
T(void, db__process_get_vars,
  (db_handle_t * h, const db_dbid_t* o, int n, const char* nm, uint32_t* k, uint32_t* c, char** v),
  (h, o, n, nm, k, c, v))
T(int, db__process_inherited_get_var,
  (db_handle_t * h, db_dbid_t o, const char* n, uint32_t* k, uint32_t* c, char** v),
  (h, o, n, k, c, v))
T(void, db__process_next_vars,
  (db_handle_t * h, db_dbid_t o, db_cursor_t** cur, char** n, uint32_t* k, uint32_t* c, char** v),
  (h, o, cur, n, k, c, v))
T(void, db__process_delete_var, (db_handle_t * h, db_dbid_t o, const char* n), (h, o, n))
T(void, db__process_delete_var_all, (db_handle_t * h, db_dbid_t o), (h, o))
#undef T
void db__process_free_var_54(char* v) {
  db__process_free_var_80(v);
}
void db__process_free_next_vars_54(char* n, char* v) {
  db__process_free_next_vars_80(n, v);
}
