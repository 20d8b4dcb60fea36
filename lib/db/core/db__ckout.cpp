// db__ckout.cpp - checkouts: one record per checkout version, with at most
// one reserved checkout per branch.
//
// ckout_rec image (record type 10030; schema 54: 10012), all 32-bit:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     ckout_ver (30000, unique key): the checkout version
//   4       4     ckout_elem (30001): the branch's element
//   8       4     ckout_bra (30002)
//   12      4     ckout_pred_gen_num (30003): -1 when none
//   16      4     ckout_view (30004)
//   20      4     ckout_reserved (30005): 0 or 1
//   24      4     ckout_info (30006): the caller's word
// Keys: 30007 ckout_bra_view_key (bra, view); 30008 ckout_elem_view_key
// (elem, view, ver).
#include "db/db_kinds.h"
#include "db/db_vtree.h"
#include "db__rec.h"

#define DB__UNIT "lib/db/db__ckout"

namespace {

void load(db_handle_t* h, db_dbid_t ver, db__img& img) {
  db_inhibit_scope defer;
  DBR_LOAD(img, DB_FLD_CKOUT_VER, ver);
}

}  // namespace

void db__ckout_store_ckout_80(db_handle_t* h, db_dbid_t ver, db_dbid_t bra, int32_t pred_gen,
                              db_dbid_t view, int32_t reserved, int32_t info) {
  if (reserved && db__ckout_find_locking_ckout_80(h, bra)) DB_INTERNAL(h);
  db_dbid_t elem = 0;
  db__bra_get_bra_80(h, bra, &elem, nullptr, nullptr, nullptr);
  db__img img(h);
  img.set(DB_FLD_CKOUT_VER, ver);
  img.set(DB_FLD_CKOUT_ELEM, elem);
  img.set(DB_FLD_CKOUT_BRA, bra);
  img.set(DB_FLD_CKOUT_PRED_GEN, (uint32_t)pred_gen);
  img.set(DB_FLD_CKOUT_VIEW, view);
  img.set(DB_FLD_CKOUT_RESERVED, reserved ? 1 : 0);
  img.set(DB_FLD_CKOUT_INFO, (uint32_t)info);
  {
    db_inhibit_scope defer;
    DBR_CREATE(DB_REC_CKOUT, img);
  }
  db__ver_flag_ckout_ver_80(h, ver, bra, 1);
  db__view_add_ref_80(h, view);
}

void db__ckout_set_info_80(db_handle_t* h, db_dbid_t ver, int32_t reserved, int32_t info) {
  db__img img(h);
  load(h, ver, img);
  img.set(DB_FLD_CKOUT_RESERVED, reserved ? 1 : 0);
  img.set(DB_FLD_CKOUT_INFO, (uint32_t)info);
  db_inhibit_scope defer;
  DBR_WRITE(img);
}

void db__ckout_get_ckout_80(db_handle_t* h, db_dbid_t ver, db_dbid_t* bra, db_dbid_t* pred,
                            int32_t* pred_gen, db_dbid_t* view, int32_t* reserved, int32_t* info) {
  db__img img(h);
  load(h, ver, img);
  db_dbid_t b = img.u32(DB_FLD_CKOUT_BRA);
  int32_t g = img.i32(DB_FLD_CKOUT_PRED_GEN);
  if (bra) *bra = b;
  if (pred_gen) *pred_gen = g;
  if (view) *view = img.u32(DB_FLD_CKOUT_VIEW);
  if (reserved) *reserved = img.i32(DB_FLD_CKOUT_RESERVED);
  if (info) *info = img.i32(DB_FLD_CKOUT_INFO);
  if (pred) *pred = g == -1 ? 0 : db__ver_gen_num_to_dbid_80(h, b, g);
}

void db__ckout_delete_ckout_80(db_handle_t* h, db_dbid_t ver) {
  db__img img(h);
  load(h, ver, img);
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  db__ver_flag_ckout_ver_80(h, ver, 0, 0);
  db__view_drop_ref_80(h, img.u32(DB_FLD_CKOUT_VIEW));
}

db_dbid_t db__ckout_find_view_ckout_80(db_handle_t* h, db_dbid_t bra, db_dbid_t view) {
  db_inhibit_scope defer;
  db__kv k{bra, view};
  if (!DBR_FIND(DB_FLD_CKOUT_BRA_VIEW_KEY, k)) return 0;
  db__img img(h);
  DBR_READ(img);
  return img.u32(DB_FLD_CKOUT_VER);
}

db_dbid_t db__ckout_find_locking_ckout_80(db_handle_t* h, db_dbid_t bra) {
  db_inhibit_scope defer;
  db__kv k{bra, 0};
  bool ok = DBR_FIND(DB_FLD_CKOUT_BRA_VIEW_KEY, k) || DBR_NEXT(DB_FLD_CKOUT_BRA_VIEW_KEY);
  for (; ok; ok = DBR_NEXT(DB_FLD_CKOUT_BRA_VIEW_KEY)) {
    db__img img(h);
    DBR_READ(img);
    if (img.u32(DB_FLD_CKOUT_BRA) != bra) return 0;
    if (img.i32(DB_FLD_CKOUT_RESERVED)) return img.u32(DB_FLD_CKOUT_VER);
  }
  return 0;
}

void db__ckout_next_ckouts_80(db_handle_t* h, db_dbid_t elem, db_dbid_t view, db_cursor_t** c,
                              int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = elem, (*c)->w[1] = view, (*c)->w[2] = 0;
    (*c)->w[3] = elem != 0, (*c)->w[4] = view != 0, (*c)->w[5] = view;
  }
  db_cursor_t* k = *c;
  db_inhibit_scope defer;
  db__kv pos{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
  (void)DBR_FIND(DB_FLD_CKOUT_ELEM_VIEW_KEY, pos);
  while (*n < max) {
    if (!DBR_NEXT(DB_FLD_CKOUT_ELEM_VIEW_KEY)) break;
    db__kv v;
    DBR_KREAD(v);
    if (k->w[3]) {
      if (v.w(0) != (uint32_t)k->w[0]) break;
      if (k->w[4] && v.w(1) != (uint32_t)k->w[5]) break;
    } else if (k->w[4] && v.w(1) != (uint32_t)k->w[5]) {
      continue;
    }
    k->w[0] = v.w(0), k->w[1] = v.w(1), k->w[2] = v.w(2);
    out[(*n)++] = v.w(2);
  }
  if (*n < max) db__cursor_close(h, c);
}

#define T DB__TWIN
T(void, db__ckout_store_ckout,
  (db_handle_t * h, db_dbid_t v, db_dbid_t b, int32_t p, db_dbid_t w, int32_t r, int32_t i),
  (h, v, b, p, w, r, i))
T(void, db__ckout_set_info, (db_handle_t * h, db_dbid_t v, int32_t r, int32_t i), (h, v, r, i))
T(void, db__ckout_get_ckout,
  (db_handle_t * h, db_dbid_t v, db_dbid_t* b, db_dbid_t* p, int32_t* g, db_dbid_t* w, int32_t* r,
   int32_t* i),
  (h, v, b, p, g, w, r, i))
T(void, db__ckout_delete_ckout, (db_handle_t * h, db_dbid_t v), (h, v))
T(db_dbid_t, db__ckout_find_view_ckout, (db_handle_t * h, db_dbid_t b, db_dbid_t w), (h, b, w))
T(db_dbid_t, db__ckout_find_locking_ckout, (db_handle_t * h, db_dbid_t b), (h, b))
T(void, db__ckout_next_ckouts,
  (db_handle_t * h, db_dbid_t e, db_dbid_t w, db_cursor_t** c, int m, db_dbid_t* o, int* n),
  (h, e, w, c, m, o, n))
#undef T
