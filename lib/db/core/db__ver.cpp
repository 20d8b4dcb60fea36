// db__ver.cpp - versions: their place on a branch, creation time,
// container and checkout flag; numbering, lookups by number and time,
// predecessors, sprouted branches and deletion.
//
// ver_rec image (record type 10029; schema 54: 10011):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     ver_dbid (29000, unique key)
//   4       4     ver_elem (29001): 0 until placed
//   8       4     ver_bra (29002): 0 until placed
//   12      4     ver_gen_num (29003): -1 at creation and for checkouts
//   16      4     ver_container (29004): 0 none
//   20      8     ver_ctime (29005): seconds (29006), microseconds (29007)
//   28      4     ver_ckout (29008): 1 for the checkout version of ver_bra
// Key 29009 ver_bra_gen_key (bra, gen_num, dbid).
#include "db/db_attr.h"
#include "db/db_label.h"
#include "db/db_msg.h"
#include "db/db_ns.h"
#include "db/db_obj.h"
#include "db/db_vtree.h"
#include "db__rec.h"
#include "ks/imsg.h"

#define DB__UNIT "lib/db/db__ver"

namespace {

void load(db_handle_t* h, db_dbid_t ver, db__img& img) {
  DBR_LOAD_KEPT(img, DB_REC_VER, DB_FLD_VER_DBID, ver);
}

// The version numbered gen_num on the branch (checkouts included), with
// the key left on it; 0 when none.
db_dbid_t by_number(db_handle_t* h, db_dbid_t bra, int32_t gen_num) {
  db__kv k{bra, (uint32_t)gen_num, 0};
  (void)DBR_FIND(DB_FLD_VER_BRA_GEN_KEY, k);
  if (!DBR_NEXT(DB_FLD_VER_BRA_GEN_KEY)) return 0;
  db__kv v;
  DBR_KREAD(v);
  return v.w(0) == bra && v.s(1) == gen_num ? v.w(2) : 0;
}

}  // namespace

void db__ver_create_obj_80(db_handle_t* h, db_dbid_t ver) {
  db__img img(h);
  img.set(DB_FLD_VER_DBID, ver);
  img.set(DB_FLD_VER_GEN, 0xffffffffu);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_VER, img);
}

void db__ver_append_ver_to_bra_80(db_handle_t* h, db_dbid_t ver, db_dbid_t bra,
                                  const db_ctime_t* ctime) {
  int32_t g = 0;
  // The branch's record is read and written once for both steps.
  db_dbid_t elem = db__bra_take_gen_num_80(h, bra, &g);
  if (!elem) DB_INTERNAL(h);
  db__img img(h);
  h->ver_placed_at = 0;  // where the record is found next, for its number
  DBR_LOAD_AT(img, DB_REC_VER, DB_FLD_VER_DBID, ver, &h->ver_placed_at);
  img.set(DB_FLD_VER_ELEM, elem);
  img.set(DB_FLD_VER_BRA, bra);
  img.set(DB_FLD_VER_GEN, (uint32_t)g);
  img.set(DB_FLD_VER_CTIME_SEC, (uint32_t)(ctime ? ctime->sec : 0));
  img.set(DB_FLD_VER_CTIME_USEC, (uint32_t)(ctime ? ctime->usec : 0));
  DBR_WRITE_HELD(img);
  // Values set on the version while it was a checkout move under its number.
  db__attr_append_ver_to_bra_80(h, ver, elem, bra, g);
}

void db__ver_set_ctime_80(db_handle_t* h, db_dbid_t ver, const db_ctime_t* ctime) {
  db__img img(h);
  load(h, ver, img);
  img.set(DB_FLD_VER_CTIME_SEC, (uint32_t)ctime->sec);
  img.set(DB_FLD_VER_CTIME_USEC, (uint32_t)ctime->usec);
  DBR_WRITE_HELD(img);
}

void db__ver_get_ctime_80(db_handle_t* h, db_dbid_t ver, db_ctime_t* ctime) {
  db__img img(h);
  load(h, ver, img);
  ctime->sec = img.i32(DB_FLD_VER_CTIME_SEC);
  ctime->usec = img.i32(DB_FLD_VER_CTIME_USEC);
}

void db__ver_get_ver_80(db_handle_t* h, db_dbid_t ver, db_dbid_t* elem, db_dbid_t* bra,
                        int32_t* gen_num, db_dbid_t* container, int32_t* is_ckout) {
  db__img img(h);
  load(h, ver, img);
  if (elem) *elem = img.u32(DB_FLD_VER_ELEM);
  if (bra) *bra = img.u32(DB_FLD_VER_BRA);
  if (gen_num) *gen_num = img.i32(DB_FLD_VER_GEN);
  if (container) *container = img.u32(DB_FLD_VER_CONTAINER);
  if (is_ckout) *is_ckout = img.u32(DB_FLD_VER_CKOUT) ? 1 : 0;
}

static void dump_fields(db__img& img, db_dbid_t* bra, int32_t* gen_num, db_dbid_t* container,
                        int32_t* is_ckout, db_ctime_t* ctime) {
  // What a dump writes of a version, from its record read by the caller
  // (db__ver_get_ver_dump_at_80).
  *bra = img.u32(DB_FLD_VER_BRA);
  *gen_num = img.i32(DB_FLD_VER_GEN);
  *container = img.u32(DB_FLD_VER_CONTAINER);
  *is_ckout = img.u32(DB_FLD_VER_CKOUT) ? 1 : 0;
  ctime->sec = img.i32(DB_FLD_VER_CTIME_SEC);
  ctime->usec = img.i32(DB_FLD_VER_CTIME_USEC);
}

void db__ver_set_container_80(db_handle_t* h, db_dbid_t ver, db_dbid_t container) {
  db__img img(h);
  load(h, ver, img);
  db_dbid_t old = img.u32(DB_FLD_VER_CONTAINER);
  if (old == container) return;
  img.set(DB_FLD_VER_CONTAINER, container);
  DBR_WRITE_HELD(img);
  if (old) db__container_drop_ref_80(h, old);
  if (container) db__container_add_ref_80(h, container);
}

void db__ver_flag_ckout_ver_80(db_handle_t* h, db_dbid_t ver, db_dbid_t bra, int flag) {
  db_dbid_t elem = 0;
  if (bra) db__bra_get_bra_80(h, bra, &elem, nullptr, nullptr, nullptr);
  db__img img(h);
  load(h, ver, img);
  img.set(DB_FLD_VER_BRA, bra);
  img.set(DB_FLD_VER_ELEM, elem);
  img.set(DB_FLD_VER_CKOUT, flag ? 1 : 0);
  DBR_WRITE_HELD(img);
}

db_dbid_t db__ver_gen_num_to_dbid_80(db_handle_t* h, db_dbid_t bra, int32_t gen_num) {
  db_inhibit_scope defer;
  db_dbid_t v = by_number(h, bra, gen_num);
  if (!v) return 0;
  db__img img(h);
  DBR_READ(img);
  return img.u32(DB_FLD_VER_CKOUT) ? 0 : v;
}

db_dbid_t db__ver_get_latest_bra_ver_modified_80(db_handle_t* h, db_dbid_t bra,
                                                 const db_ctime_t* bound, int32_t* unchanged,
                                                 int32_t* gen_num) {
  db_dbid_t result = 0;
  int32_t same = 1, g = -1;
  {
    db_inhibit_scope defer;
    db__kv k{bra, 0x7fffffffu, 0x7fffffffu};
    (void)DBR_FIND(DB_FLD_VER_BRA_GEN_KEY, k);
    while (DBR_PREV(DB_FLD_VER_BRA_GEN_KEY)) {
      db__img img(h);
      DBR_READ(img);
      if (img.u32(DB_FLD_VER_BRA) != bra) break;
      g = img.i32(DB_FLD_VER_GEN);
      if (img.u32(DB_FLD_VER_CKOUT)) continue;
      if (bound) {
        int32_t s = img.i32(DB_FLD_VER_CTIME_SEC), us = img.i32(DB_FLD_VER_CTIME_USEC);
        if (s > bound->sec || (s == bound->sec && us > bound->usec)) {
          same = 0;
          continue;
        }
      }
      result = img.u32(DB_FLD_VER_DBID);
      break;
    }
  }
  if (unchanged) *unchanged = same;
  if (gen_num) *gen_num = g;
  return result;
}

db_dbid_t db__ver_get_latest_bra_ver_80(db_handle_t* h, db_dbid_t bra, const db_ctime_t* bound,
                                        int32_t* unchanged) {
  return db__ver_get_latest_bra_ver_modified_80(h, bra, bound, unchanged, nullptr);
}

void db__ver_set_gen_num_80(db_handle_t* h, db_dbid_t ver, int32_t gen_num) {
  db_dbid_t bra = 0;
  int32_t cur = 0, ck = 0, next = 0;
  db__ver_get_place_at_80(h, ver, &h->ver_placed_at, &bra, &cur, &ck);
  if (ck) DB_INTERNAL(h);
  if (cur == gen_num) return;
  if (!bra || db__ver_get_latest_bra_ver_80(h, bra, nullptr, nullptr) != ver) DB_INTERNAL(h);
  db__bra_get_bra_80(h, bra, nullptr, nullptr, nullptr, &next);
  if (next > gen_num || (uint32_t)gen_num + 1 >= DB_GEN_NUM_LIMIT) DB_INTERNAL(h);
  db__bra_set_next_gen_num_force_80(h, bra, gen_num + 1, 1);
  db__img img(h);
  load(h, ver, img);
  img.set(DB_FLD_VER_GEN, (uint32_t)gen_num);
  DBR_WRITE_HELD(img);
}

void db__ver_get_pred_ver_80(db_handle_t* h, db_dbid_t ver, db_dbid_t* pred, int32_t* is_ckout,
                             int32_t* same_branch) {
  *same_branch = 1;
  db_dbid_t bra = 0;
  int32_t g = 0, ck = 0;
  db__ver_get_ver_80(h, ver, nullptr, &bra, &g, nullptr, &ck);
  *is_ckout = ck;
  if (ck) {
    db__ckout_get_ckout_80(h, ver, nullptr, pred, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  if (g != 0) {
    db_inhibit_scope defer;
    if (!by_number(h, bra, g)) DB_INTERNAL(h);
    if (DBR_PREV(DB_FLD_VER_BRA_GEN_KEY)) {
      db__kv v;
      DBR_KREAD(v);
      if (v.w(0) == bra && v.s(1) >= 0) {
        *pred = v.w(2);
        return;
      }
    }
  }
  *same_branch = 0;
  db_dbid_t sprout = 0;
  if (bra) db__bra_get_bra_80(h, bra, nullptr, nullptr, &sprout, nullptr);
  *pred = sprout;
}

void db__ver_next_bra_vers_80(db_handle_t* h, db_dbid_t bra, db_cursor_t** c, int max,
                              db_dbid_t* out, int* n) {
  DBR_LIST_CHECK();
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = bra, (*c)->w[1] = 0, (*c)->w[2] = 0;
  }
  db_inhibit_scope defer;
  // Checkouts are numbered -1 and sort before (bra, 0, 0), where the walk
  // starts; no version has dbid 0.
  db__kv k{(uint32_t)(*c)->w[0], (uint32_t)(*c)->w[1], (uint32_t)(*c)->w[2]};
  (void)DBR_FIND(DB_FLD_VER_BRA_GEN_KEY, k);
  while (*n < max) {
    if (!DBR_NEXT(DB_FLD_VER_BRA_GEN_KEY)) break;
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != (uint32_t)(*c)->w[0]) break;
    (*c)->w[1] = v.s(1), (*c)->w[2] = v.w(2);
    if (v.s(1) < 0) continue;
    out[(*n)++] = v.w(2);
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__ver_next_sprouted_bras_80(db_handle_t* h, db_dbid_t ver, db_cursor_t** c, int max,
                                   db_dbid_t* out, int* n) {
  DBR_LIST_CHECK();
  if (!*c) {
    *c = db__cursor_create(h, 0);
    db_dbid_t bra = 0;
    db__ver_get_ver_80(h, ver, nullptr, &bra, nullptr, nullptr, nullptr);
    (*c)->w[0] = ver, (*c)->w[1] = bra;
    (*c)->w[2] = bra == 0;  // nothing can sprout from an unplaced version
  }
  while (!(*c)->w[2] && *n < max) {
    db_dbid_t batch[16];
    int got = 0, want = max - *n < 16 ? max - *n : 16;
    db__bra_next_sub_bras_80(h, (db_dbid_t)(*c)->w[1], &(*c)->nested, want, batch, &got);
    for (int i = 0; i < got; i++) {
      db_dbid_t sprout = 0;
      db__bra_get_bra_80(h, batch[i], nullptr, nullptr, &sprout, nullptr);
      if (sprout == (db_dbid_t)(*c)->w[0]) out[(*n)++] = batch[i];
    }
    if (!(*c)->nested) (*c)->w[2] = 1;
  }
  if ((*c)->w[2]) db__cursor_close(h, c);
}

int db__ver_check_mod_master_80(db_handle_t* h, db_dbid_t) {
  if (!h->modmaster) return 0;
  db_dbid_t me = 0;
  db__misc_access_this_replica_dbid_80(h, 0, &me);
  h->this_replica = me;
  h->this_replica_valid = 1;
  // Labels carry the mastership protection; a version without labels is
  // never protected.
  return 0;
}

void db__ver_delete_obj_80(db_handle_t* h, db_dbid_t ver) {
  DBR_REFUSE_UNMASTERED(db__ver_check_mod_master_80(h, ver));
  db_dbid_list_t* list = db__dbid_list_create_list();
  db_cursor_t* c = nullptr;
  db_dbid_t batch[16];
  int n = 0;
  do {
    db__ver_next_sprouted_bras_80(h, ver, &c, 16, batch, &n);
    for (int i = 0; i < n; i++) db__dbid_list_add_dbid(list, batch[i]);
  } while (c);
  DBR_DELETE_LISTED(list);
  // Its labels, 16 at a time; each round lists afresh.
  for (n = 16; n == 16;) {
    db_dbid_t types[16];
    db__label_next_ver_labels_80(h, ver, &c, 16, types, &n);
    db__cursor_close(h, &c);
    for (int i = 0; i < n; i++) db__label_remove_label_80(h, types[i], ver);
  }
  db_dbid_t container = 0;
  int32_t ck = 0;
  db__ver_get_ver_80(h, ver, nullptr, nullptr, nullptr, &container, &ck);
  if (ck) db__ckout_delete_ckout_80(h, ver);
  if (container) db__container_drop_ref_80(h, container);
  db_inhibit_scope defer;
  DBR_LOCATE(DB_FLD_VER_DBID, ver);
  DBR_DELETE();
}

void db__ver_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                          int* n) {
  if (!*c && mtype != VOB_MTYPE_VERSION && mtype != VOB_MTYPE_DO_VERSION &&
      mtype != VOB_MTYPE_NSDIR_VERSION)
    DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, DB_FLD_VER_DBID, 1, c, max, out, n);
}

#define T DB__TWIN
T(void, db__ver_create_obj, (db_handle_t * h, db_dbid_t v), (h, v))
T(void, db__ver_append_ver_to_bra, (db_handle_t * h, db_dbid_t v, db_dbid_t b, const db_ctime_t* t),
  (h, v, b, t))
T(void, db__ver_set_ctime, (db_handle_t * h, db_dbid_t v, const db_ctime_t* t), (h, v, t))
T(void, db__ver_get_ctime, (db_handle_t * h, db_dbid_t v, db_ctime_t* t), (h, v, t))
T(void, db__ver_get_ver_dump,
  (db_handle_t * h, db_dbid_t v, db_dbid_t* b, int32_t* g, db_dbid_t* c, int32_t* k, db_ctime_t* t),
  (h, v, b, g, c, k, t))
T(void, db__ver_get_ver,
  (db_handle_t * h, db_dbid_t v, db_dbid_t* e, db_dbid_t* b, int32_t* g, db_dbid_t* c, int32_t* k),
  (h, v, e, b, g, c, k))
T(void, db__ver_set_container, (db_handle_t * h, db_dbid_t v, db_dbid_t c), (h, v, c))
T(void, db__ver_flag_ckout_ver, (db_handle_t * h, db_dbid_t v, db_dbid_t b, int f), (h, v, b, f))
T(db_dbid_t, db__ver_gen_num_to_dbid, (db_handle_t * h, db_dbid_t b, int32_t g), (h, b, g))
T(db_dbid_t, db__ver_get_latest_bra_ver_modified,
  (db_handle_t * h, db_dbid_t b, const db_ctime_t* t, int32_t* u, int32_t* g), (h, b, t, u, g))
T(db_dbid_t, db__ver_get_latest_bra_ver,
  (db_handle_t * h, db_dbid_t b, const db_ctime_t* t, int32_t* u), (h, b, t, u))
T(void, db__ver_set_gen_num, (db_handle_t * h, db_dbid_t v, int32_t g), (h, v, g))
T(void, db__ver_get_pred_ver, (db_handle_t * h, db_dbid_t v, db_dbid_t* p, int32_t* k, int32_t* s),
  (h, v, p, k, s))
T(void, db__ver_next_bra_vers,
  (db_handle_t * h, db_dbid_t b, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, b, c, m, o, n))
T(void, db__ver_next_sprouted_bras,
  (db_handle_t * h, db_dbid_t v, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, v, c, m, o, n))
T(int, db__ver_check_mod_master, (db_handle_t * h, db_dbid_t v), (h, v))
T(void, db__ver_delete_obj, (db_handle_t * h, db_dbid_t v), (h, v))
T(void, db__ver_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
#undef T

void db__ver_get_ver_dump_80(db_handle_t* h, db_dbid_t ver, db_dbid_t* bra, int32_t* gen_num,
                             db_dbid_t* container, int32_t* is_ckout, db_ctime_t* ctime) {
  dbk_addr_t at = 0;
  db__ver_get_ver_dump_at_80(h, ver, &at, bra, gen_num, container, is_ckout, ctime);
}

// A version's record is looked for first at *at (0: nowhere) and taken
// while it holds this dbid, else found by key; *at is where it was read.
void db__ver_get_ver_dump_at_80(db_handle_t* h, db_dbid_t ver, dbk_addr_t* at, db_dbid_t* bra,
                                int32_t* gen_num, db_dbid_t* container, int32_t* is_ckout,
                                db_ctime_t* ctime) {
  db__img img(h);
  DBR_LOAD_AT(img, DB_REC_VER, DB_FLD_VER_DBID, ver, at);
  dump_fields(img, bra, gen_num, container, is_ckout, ctime);
}

void db__ver_get_place_at_80(db_handle_t* h, db_dbid_t ver, dbk_addr_t* at, db_dbid_t* bra,
                             int32_t* gen_num, int32_t* is_ckout) {
  db__img img(h);
  DBR_LOAD_AT(img, DB_REC_VER, DB_FLD_VER_DBID, ver, at);
  *bra = img.u32(DB_FLD_VER_BRA);
  *gen_num = img.i32(DB_FLD_VER_GEN);
  *is_ckout = img.u32(DB_FLD_VER_CKOUT) ? 1 : 0;
}

void db__ver_create_placed_80(db_handle_t* h, db_dbid_t ver) {
  db_obj_place* place = h->obj_place;
  int32_t g = 0;
  db_dbid_t elem = db__bra_take_gen_num_80(h, place->bra, &g);
  if (!elem) DB_INTERNAL(h);
  db__img img(h);
  img.set(DB_FLD_VER_DBID, ver);
  img.set(DB_FLD_VER_ELEM, elem);
  img.set(DB_FLD_VER_BRA, place->bra);
  img.set(DB_FLD_VER_GEN, (uint32_t)g);
  img.set(DB_FLD_VER_CTIME_SEC, (uint32_t)place->ctime.sec);
  img.set(DB_FLD_VER_CTIME_USEC, (uint32_t)place->ctime.usec);
  {
    db_inhibit_scope defer;
    DBR_CREATE(DB_REC_VER, img);
  }
  h->ver_placed_at = 0;
  place->gen = g;
}
