// db__branch.cpp - branches: their place in an element's version tree and
// the number the next appended version receives.
//
// bra_rec image (record type 10028; schema 54: 10010), all i32:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     bra_dbid (28000, unique key)
//   4       4     bra_type (28001): the branch type
//   8       4     bra_elem (28002): the element
//   12      4     bra_parent (28003): parent branch; the element for a main branch
//   16      4     bra_sprout_ver (28004): version sprouted from; 0 main branch
//   20      4     bra_next_gen_num (28005): number of the next appended version
// Keys: 28006 bra_sub_key (parent, type, dbid); 28007 bra_named_key (type,
// elem, dbid).
#include "db/db_lock.h"
#include "db/db_obj.h"
#include "db/db_vtree.h"
#include "db__rec.h"

#define DB__UNIT "lib/db/db__bra"

namespace {

void load(db_handle_t* h, db_dbid_t bra, db__img& img) {
  DBR_LOAD_KEPT(img, DB_REC_BRA, DB_FLD_BRA_DBID, bra);
}

// The third word of the first entry of key fld at or after (a, b, 0) when
// that entry begins with a and b, else 0: read off the key with no cursor.
db_dbid_t first_under(db_handle_t* h, int fld, db_dbid_t a, db_dbid_t b) {
  db_inhibit_scope defer;
  db__kv k{a, b, 0};
  (void)DBR_FIND(fld, k);
  if (!DBR_NEXT(fld)) return 0;
  db__kv v;
  DBR_KREAD(v);
  return v.w(0) == a && v.w(1) == b ? v.w(2) : 0;
}

}  // namespace

void db__bra_create_obj_80(db_handle_t* h, db_dbid_t bra) {
  db__img img(h);
  img.set(DB_FLD_BRA_DBID, bra);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_BRA, img);
}

void db__bra_set_type_80(db_handle_t* h, db_dbid_t bra, db_dbid_t type) {
  db__img img(h);
  load(h, bra, img);
  img.set(DB_FLD_BRA_TYPE, type);
  DBR_WRITE_HELD(img);
}

void db__bra_sprout_bra_80(db_handle_t* h, db_dbid_t bra, db_dbid_t parent, db_dbid_t ver) {
  db_dbid_t elem = parent;
  if (ver) {
    db__bra_get_bra_80(h, parent, &elem, nullptr, nullptr, nullptr);
    db_lock_info_t li{};
    uint32_t flags = 0;
    int locked = db__lock_get_lock_info_80(h, ver, &li, &flags);
    db__lock_free_lock_info_80(h, &li);
    if (locked && (flags & 0x1000000u)) DB_INTERNAL(h);
  }
  db__img img(h);
  load(h, bra, img);
  img.set(DB_FLD_BRA_ELEM, elem);
  img.set(DB_FLD_BRA_PARENT, parent);
  img.set(DB_FLD_BRA_SPROUT_VER, ver);
  DBR_WRITE_HELD(img);
}

static void bra_fields(db__img& img, db_dbid_t* elem, db_dbid_t* parent, db_dbid_t* sprout_ver,
                       int32_t* next_gen) {
  // What db__bra_get_bra gives, from the branch's record read by the caller.
  if (elem) *elem = img.u32(DB_FLD_BRA_ELEM);
  if (parent) *parent = img.u32(DB_FLD_BRA_PARENT);
  if (sprout_ver) *sprout_ver = img.u32(DB_FLD_BRA_SPROUT_VER);
  if (next_gen) *next_gen = img.i32(DB_FLD_BRA_NEXT_GEN);
}

db_dbid_t db__bra_lookup_sub_bra_80(db_handle_t* h, db_dbid_t parent, db_dbid_t type) {
  return first_under(h, DB_FLD_BRA_SUB_KEY, parent, type);
}

void db__bra_next_sub_bras_80(db_handle_t* h, db_dbid_t parent, db_cursor_t** c, int max,
                              db_dbid_t* out, int* n) {
  DBR_LIST_CHECK();
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = parent;
  }
  db_inhibit_scope defer;
  db__kv k{(uint32_t)(*c)->w[0], (uint32_t)(*c)->w[1], (uint32_t)(*c)->w[2]};
  (void)DBR_FIND(DB_FLD_BRA_SUB_KEY, k);
  while (*n < max) {
    if (!DBR_NEXT(DB_FLD_BRA_SUB_KEY)) break;
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != (uint32_t)(*c)->w[0]) break;
    (*c)->w[1] = v.w(1), (*c)->w[2] = v.w(2);
    out[(*n)++] = v.w(2);
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__bra_next_named_bras_80(db_handle_t* h, db_dbid_t type, db_dbid_t elem, db_cursor_t** c,
                                int max, db_dbid_t* out, int* n) {
  DBR_LIST_CHECK();
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = type, (*c)->w[1] = elem, (*c)->w[3] = elem != 0;
  }
  db_inhibit_scope defer;
  db__kv k{(uint32_t)(*c)->w[0], (uint32_t)(*c)->w[1], (uint32_t)(*c)->w[2]};
  (void)DBR_FIND(DB_FLD_BRA_NAMED_KEY, k);
  while (*n < max) {
    if (!DBR_NEXT(DB_FLD_BRA_NAMED_KEY)) break;
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != (uint32_t)(*c)->w[0]) break;
    if ((*c)->w[3] && v.w(1) != (uint32_t)(*c)->w[1]) break;
    (*c)->w[1] = v.w(1), (*c)->w[2] = v.w(2);
    out[(*n)++] = v.w(2);
  }
  if (*n < max) db__cursor_close(h, c);
}

// The element's first branch of the type in key order.
db_dbid_t db__bra_lookup_named_bra_80(db_handle_t* h, db_dbid_t type, db_dbid_t elem) {
  return first_under(h, DB_FLD_BRA_NAMED_KEY, type, elem);
}

int db__bra_type_elems_80(db_handle_t* h, db_dbid_t type, int max, db_dbid_t* elems,
                          db_dbid_t* bras) {
  db_inhibit_scope defer;
  db__kv k{type, 0, 0};
  (void)DBR_FIND(DB_FLD_BRA_NAMED_KEY, k);
  int n = 0;
  while (DBR_NEXT(DB_FLD_BRA_NAMED_KEY)) {
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != type) break;
    // The element's first branch in key order, as db__bra_lookup_named_bra.
    if (n > 0 && elems[n - 1] == v.w(1)) continue;
    if (n == max) return max + 1;
    elems[n] = v.w(1);
    bras[n++] = v.w(2);
  }
  return n;
}

void db__bra_set_next_gen_num_force_80(db_handle_t* h, db_dbid_t bra, int32_t n, int force) {
  if ((uint32_t)n >= DB_GEN_NUM_LIMIT) DB_INTERNAL(h);
  db__img img(h);
  load(h, bra, img);
  int32_t cur = img.i32(DB_FLD_BRA_NEXT_GEN);
  if (!force) {
    if (n < cur) DB_INTERNAL(h);
    if (n == cur) return;
  }
  img.set(DB_FLD_BRA_NEXT_GEN, (uint32_t)n);
  DBR_WRITE_HELD(img);
}

void db__bra_set_next_gen_num_80(db_handle_t* h, db_dbid_t bra, int32_t n) {
  db__bra_set_next_gen_num_force_80(h, bra, n, 0);
}

void db__bra_delete_obj_80(db_handle_t* h, db_dbid_t bra) {
  db_dbid_t elem = 0;
  db__bra_get_bra_80(h, bra, &elem, nullptr, nullptr, nullptr);
  db_dbid_list_t* list = db__dbid_list_create_list();
  db_dbid_t batch[32];
  int n = 0;
  db_cursor_t* c = nullptr;
  if (elem) {
    do {
      db__ckout_next_ckouts_80(h, elem, 0, &c, 32, batch, &n);
      for (int i = 0; i < n; i++) {
        db_dbid_t vb = 0;
        int32_t is_ckout = 0;
        db__ver_get_ver_80(h, batch[i], nullptr, &vb, nullptr, nullptr, &is_ckout);
        if (!is_ckout) {
          db__cursor_close(h, &c);
          db__dbid_list_free_list(&list);
          DB_INTERNAL(h);
        }
        if (vb == bra) db__dbid_list_add_dbid(list, batch[i]);
      }
    } while (c);
  }
  do {
    db__ver_next_bra_vers_80(h, bra, &c, 32, batch, &n);
    for (int i = 0; i < n; i++) db__dbid_list_add_dbid(list, batch[i]);
  } while (c);
  DBR_DELETE_LISTED(list);
  db_inhibit_scope defer;
  DBR_LOCATE(DB_FLD_BRA_DBID, bra);
  DBR_DELETE();
}

void db__bra_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                          int* n) {
  if (!*c && mtype != VOB_MTYPE_BRANCH) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, DB_FLD_BRA_DBID, 0, c, max, out, n);
}

#define T DB__TWIN
T(void, db__bra_create_obj, (db_handle_t * h, db_dbid_t b), (h, b))
T(void, db__bra_set_type, (db_handle_t * h, db_dbid_t b, db_dbid_t t), (h, b, t))
T(void, db__bra_sprout_bra, (db_handle_t * h, db_dbid_t b, db_dbid_t p, db_dbid_t v), (h, b, p, v))
T(void, db__bra_get_bra,
  (db_handle_t * h, db_dbid_t b, db_dbid_t* e, db_dbid_t* p, db_dbid_t* s, int32_t* g),
  (h, b, e, p, s, g))
T(db_dbid_t, db__bra_lookup_sub_bra, (db_handle_t * h, db_dbid_t p, db_dbid_t t), (h, p, t))
T(void, db__bra_next_sub_bras,
  (db_handle_t * h, db_dbid_t p, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, p, c, m, o, n))
T(void, db__bra_next_named_bras,
  (db_handle_t * h, db_dbid_t t, db_dbid_t e, db_cursor_t** c, int m, db_dbid_t* o, int* n),
  (h, t, e, c, m, o, n))
T(db_dbid_t, db__bra_lookup_named_bra, (db_handle_t * h, db_dbid_t t, db_dbid_t e), (h, t, e))
T(int, db__bra_type_elems, (db_handle_t * h, db_dbid_t t, int m, db_dbid_t* e, db_dbid_t* b),
  (h, t, m, e, b))
T(void, db__bra_set_next_gen_num_force, (db_handle_t * h, db_dbid_t b, int32_t g, int f),
  (h, b, g, f))
T(void, db__bra_set_next_gen_num, (db_handle_t * h, db_dbid_t b, int32_t g), (h, b, g))
T(void, db__bra_delete_obj, (db_handle_t * h, db_dbid_t b), (h, b))
T(void, db__bra_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
#undef T

void db__bra_get_bra_80(db_handle_t* h, db_dbid_t bra, db_dbid_t* elem, db_dbid_t* parent,
                        db_dbid_t* sprout_ver, int32_t* next_gen) {
  dbk_addr_t at = 0;
  db__bra_get_bra_at_80(h, bra, &at, elem, parent, sprout_ver, next_gen);
}

void db__bra_get_bra_at_80(db_handle_t* h, db_dbid_t bra, dbk_addr_t* at, db_dbid_t* elem,
                           db_dbid_t* parent, db_dbid_t* sprout_ver, int32_t* next_gen) {
  db__img img(h);
  DBR_LOAD_AT(img, DB_REC_BRA, DB_FLD_BRA_DBID, bra, at);
  bra_fields(img, elem, parent, sprout_ver, next_gen);
}

db_dbid_t db__bra_take_gen_num_80(db_handle_t* h, db_dbid_t bra, int32_t* gen) {
  db__img img(h);
  DBR_LOAD_AT(img, DB_REC_BRA, DB_FLD_BRA_DBID, bra, &h->bra_taken_at);
  const db_dbid_t elem = img.u32(DB_FLD_BRA_ELEM);
  *gen = img.i32(DB_FLD_BRA_NEXT_GEN);
  if (!elem) return 0;
  const uint32_t next = (uint32_t)*gen + 1u;
  if (next >= DB_GEN_NUM_LIMIT) DB_INTERNAL(h);
  // The number is no key field: it alone is written, the rest as read.
  uint8_t le[4];
  db__put32(le, next);
  db_inhibit_scope defer;
  DB_K(h, dbk_field_write(DB_FLD(h, DB_FLD_BRA_NEXT_GEN), le, h->task, -1));
  return elem;
}

void db__bra_create_placed_80(db_handle_t* h, db_dbid_t bra, db_dbid_t type) {
  const db_obj_place* place = h->obj_place;
  db__img img(h);
  img.set(DB_FLD_BRA_DBID, bra);
  img.set(DB_FLD_BRA_TYPE, type);
  img.set(DB_FLD_BRA_ELEM, place->elem);
  img.set(DB_FLD_BRA_PARENT, place->elem);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_BRA, img);
}
