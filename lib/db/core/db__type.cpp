// db__type.cpp - type objects: the record every type carries, its ordered
// supertypes and the attribute types joined to it.
//
// type_rec image (record type 10037; schema 54: 10019), 24 bytes:
//   0   4   type_dbid (37000, unique key)
//   4   4   type_info_a (37001)
//   8   4   type_mtype (37002): the type's kind (schema 80 only)
//   12  4   type_info_b (37003)
//   16  8   type_text (37004): string id, 0 none
// Key 37005 type_kind_key (mtype, dbid), schema 80 only.  Schema 54: info_b
// at 8, padding at 12, text at 16, numbered one lower from info_b on.
// supertype_rec (10038; 54: 10020): type, super, index; key 38003 (type,
// index).  type_atype_rec (10042; 54: 10024): type, atype; key 42002.
#include "db/db_type.h"

#include "db/db_kinds.h"
#include "db/db_obj.h"
#include "db/db_label.h"
#include "db/db_str.h"
#include "db__rec.h"

#define DB__UNIT "lib/db/db__type"

namespace {

bool is54(db_handle_t* h) {
  return DB_IS_54(h);
}
int TF(db_handle_t* h, int f80) {
  return is54(h) && f80 >= DB_FLD_TYPE_INFO_B ? f80 - 1 : f80;
}

// Kinds whose own storage keeps records beside the type record.
bool own_storage(int32_t m) {
  return m == VOB_MTYPE_ATTR_TYPE || m == VOB_MTYPE_HLINK_TYPE || m == VOB_MTYPE_TRIGGER_TYPE ||
         m == VOB_MTYPE_REPLICA_TYPE || m == VOB_MTYPE_ACTIVITY_TYPE || m == VOB_MTYPE_POLICY ||
         m == VOB_MTYPE_ROLEMAP;
}

bool plain_kind(int32_t m) {
  return m == VOB_MTYPE_ELEM_TYPE || m == VOB_MTYPE_BRANCH_TYPE || m == VOB_MTYPE_LABEL_TYPE ||
         m == VOB_MTYPE_STATE_TYPE;
}

void load(db_handle_t* h, db_dbid_t type, db__img& img) {
  db_inhibit_scope defer;
  DBR_LOAD_KEPT(img, DB_REC_TYPE, DB_FLD_TYPE_DBID, type);
}

// Deletes every record of a (type, n) keyed list from (type, from) on.
void drop_all(db_handle_t* h, int key, db_dbid_t type, int32_t from) {
  db_inhibit_scope defer;
  for (;;) {
    db__kv k{type, (uint32_t)from};
    if (!DBR_FIND(key, k) && !DBR_NEXT(key)) return;
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != type) return;
    DBR_DELETE();
  }
}

}  // namespace

void db__type_create_obj_80(db_handle_t* h, db_dbid_t type, int32_t mtype) {
  if (!plain_kind(mtype) && !own_storage(mtype)) DB_INTERNAL(h);
  db__img img(h);
  img.set(DB_FLD_TYPE_DBID, type);
  if (!is54(h)) img.set(DB_FLD_TYPE_MTYPE, (uint32_t)mtype);
  {
    db_inhibit_scope defer;
    DBR_CREATE(DB_REC_TYPE, img);
  }
  if (own_storage(mtype)) db__type_own_create_obj_80(h, type, mtype);
}

void db__type_delete_obj_80(db_handle_t* h, db_dbid_t type, int32_t mtype) {
  if (own_storage(mtype))
    db__type_own_delete_obj_80(h, type, mtype);
  else if (!plain_kind(mtype))
    DB_INTERNAL(h);
  if (mtype == VOB_MTYPE_LABEL_TYPE) db__label_delete_obj_80(h, type);
  drop_all(h, DB_FLD_SUPERTYPE_KEY, type, -1);
  drop_all(h, DB_FLD_TYPE_ATYPE_KEY, type, 0);
  db__img img(h);
  load(h, type, img);
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  db__str_delete_str_80(h, img.u64(TF(h, DB_FLD_TYPE_TEXT)));
}

void db__type_set_info_80(db_handle_t* h, db_dbid_t type, int32_t info_a, int32_t info_b,
                          const char* text) {
  uint64_t id = text ? db__str_store_ascii_str_80(h, text) : 0;
  db__img img(h);
  load(h, type, img);
  uint64_t old = img.u64(TF(h, DB_FLD_TYPE_TEXT));
  img.set(DB_FLD_TYPE_INFO_A, (uint32_t)info_a);
  img.set(TF(h, DB_FLD_TYPE_INFO_B), (uint32_t)info_b);
  img.set64(TF(h, DB_FLD_TYPE_TEXT), id);
  {
    db_inhibit_scope defer;
    DBR_WRITE(img);
  }
  db__str_delete_str_80(h, old);
}

void db__type_get_info_80(db_handle_t* h, db_dbid_t type, int32_t* info_a, int32_t* info_b,
                          uint64_t* text_id) {
  db__img img(h);
  load(h, type, img);
  if (info_a) *info_a = img.i32(DB_FLD_TYPE_INFO_A);
  if (info_b) *info_b = img.i32(TF(h, DB_FLD_TYPE_INFO_B));
  if (text_id) *text_id = img.u64(TF(h, DB_FLD_TYPE_TEXT));
}

void db__type_set_supertypes_80(db_handle_t* h, db_dbid_t type, const db_dbid_t* supers, int n) {
  if (n < 0) DB_INTERNAL(h);
  drop_all(h, DB_FLD_SUPERTYPE_KEY, type, -1);
  db_inhibit_scope defer;
  for (int i = 0; i < n; i++) {
    db__img img(h);
    img.set(DB_FLD_SUPERTYPE_TYPE, type);
    img.set(DB_FLD_SUPERTYPE_SUPER, supers[i]);
    img.set(DB_FLD_SUPERTYPE_INDEX, (uint32_t)i);
    DBR_CREATE(DB_REC_SUPERTYPE, img);
  }
}

void db__type_next_supertypes_80(db_handle_t* h, db_dbid_t type, db_cursor_t** c, int max,
                                 db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = type, (*c)->w[1] = -1;
  }
  db_inhibit_scope defer;
  db__kv k{(uint32_t)(*c)->w[0], (uint32_t)(*c)->w[1]};
  (void)DBR_FIND(DB_FLD_SUPERTYPE_KEY, k);
  while (*n < max) {
    if (!DBR_NEXT(DB_FLD_SUPERTYPE_KEY)) break;
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != (uint32_t)(*c)->w[0]) break;
    db__img img(h);
    DBR_READ(img);
    (*c)->w[1] = v.s(1);
    out[(*n)++] = img.u32(DB_FLD_SUPERTYPE_SUPER);
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__type_add_atype_80(db_handle_t* h, db_dbid_t type, db_dbid_t atype) {
  db_inhibit_scope defer;
  db__kv k{type, atype};
  if (DBR_FIND(DB_FLD_TYPE_ATYPE_KEY, k)) return;
  db__img img(h);
  img.set(DB_FLD_TYPE_ATYPE_TYPE, type);
  img.set(DB_FLD_TYPE_ATYPE_ATYPE, atype);
  DBR_CREATE(DB_REC_TYPE_ATYPE, img);
}

int db__type_drop_atype_80(db_handle_t* h, db_dbid_t type, db_dbid_t atype) {
  db_inhibit_scope defer;
  db__kv k{type, atype};
  if (!DBR_FIND(DB_FLD_TYPE_ATYPE_KEY, k)) return 0;
  DBR_DELETE();
  return 1;
}

void db__type_next_atypes_80(db_handle_t* h, db_dbid_t type, db_cursor_t** c, int max,
                             db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = type;
  }
  db_inhibit_scope defer;
  db__kv k{(uint32_t)(*c)->w[0], (uint32_t)(*c)->w[1]};
  (void)DBR_FIND(DB_FLD_TYPE_ATYPE_KEY, k);
  while (*n < max) {
    if (!DBR_NEXT(DB_FLD_TYPE_ATYPE_KEY)) break;
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != (uint32_t)(*c)->w[0]) break;
    (*c)->w[1] = v.w(1);
    out[(*n)++] = v.w(1);
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__type_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                           int* n) {
  if (*c) mtype = (int32_t)(*c)->w[5];
  // Policies and role maps keep no listing of their own: they are listed
  // by the type kind key like the plain kinds.
  const bool by_kind = plain_kind(mtype) || mtype == VOB_MTYPE_POLICY || mtype == VOB_MTYPE_ROLEMAP;
  if (own_storage(mtype) && !by_kind) return db__type_own_next_objs_80(h, mtype, c, max, out, n);
  if (!by_kind) DB_INTERNAL(h);
  if (is54(h)) {
    db__obj_next_objs_util_80(h, mtype, DB_FLD_TYPE_DBID, 1, c, max, out, n);
    if (*c) (*c)->w[5] = mtype;
    return;
  }
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[5] = mtype;
  }
  int limit = max < 128 ? 128 : max, seen = 0;
  db_inhibit_scope defer;
  db__kv k{(uint32_t)mtype, (uint32_t)(*c)->w[0]};
  (void)DBR_FIND(DB_FLD_TYPE_KIND_KEY, k);
  bool ended = false;
  while (*n < max && seen < limit) {
    if (!DBR_NEXT(DB_FLD_TYPE_KIND_KEY)) {
      ended = true;
      break;
    }
    seen++;
    db__kv v;
    DBR_KREAD(v);
    if (v.s(0) != mtype) {
      ended = true;
      break;
    }
    (*c)->w[0] = v.w(1);
    out[(*n)++] = v.w(1);
  }
  if (ended || (*n < max && seen < limit)) db__cursor_close(h, c);
}

#define T DB__TWIN
T(void, db__type_create_obj, (db_handle_t * h, db_dbid_t t, int32_t m), (h, t, m))
T(void, db__type_delete_obj, (db_handle_t * h, db_dbid_t t, int32_t m), (h, t, m))
T(void, db__type_set_info, (db_handle_t * h, db_dbid_t t, int32_t a, int32_t b, const char* x),
  (h, t, a, b, x))
T(void, db__type_get_info, (db_handle_t * h, db_dbid_t t, int32_t* a, int32_t* b, uint64_t* x),
  (h, t, a, b, x))
T(void, db__type_set_supertypes, (db_handle_t * h, db_dbid_t t, const db_dbid_t* s, int n),
  (h, t, s, n))
T(void, db__type_next_supertypes,
  (db_handle_t * h, db_dbid_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
T(void, db__type_add_atype, (db_handle_t * h, db_dbid_t t, db_dbid_t a), (h, t, a))
T(int, db__type_drop_atype, (db_handle_t * h, db_dbid_t t, db_dbid_t a), (h, t, a))
T(void, db__type_next_atypes,
  (db_handle_t * h, db_dbid_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
T(void, db__type_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
#undef T
