// db__elem.cpp - elements: the element record beside the generic object.
//
// elem_rec image (record type 10027; schema 54: 10009):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     elem_dbid (27000, unique key)
//   4       16    elem_info (27001): slot 0 the crde, slots 1..3 pool dbids
//   20      4     elem_info_count (27002): meaningful slots, 0..4
#include "db/db_kinds.h"
#include "db/db_obj.h"
#include "db/db_vtree.h"
#include "db__rec.h"

#define DB__UNIT "lib/db/db__elem"

namespace {

uint32_t slot(db__img& img, int i) {
  return db__get32(img.at(DB_FLD_ELEM_INFO) + 4 * i);
}
void set_slot(db__img& img, int i, uint32_t v) {
  db__put32(img.at(DB_FLD_ELEM_INFO) + 4 * i, v);
}

void load(db_handle_t* h, db_dbid_t elem, db__img& img) {
  DBR_LOAD_KEPT(img, DB_REC_ELEM, DB_FLD_ELEM_DBID, elem);
}

}  // namespace

void db__elem_create_obj_80(db_handle_t* h, db_dbid_t elem) {
  db__img img(h);
  img.set(DB_FLD_ELEM_DBID, elem);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_ELEM, img);
}

void db__elem_set_info_80(db_handle_t* h, db_dbid_t elem, const db_dbid_t* info, int n) {
  if ((unsigned)n > 4) DB_INTERNAL(h);
  if (n < 1) return;
  if (info[0] != 0) DB_INTERNAL(h);
  db__img img(h);
  load(h, elem, img);
  if (img.i32(DB_FLD_ELEM_INFO_COUNT) == 0) set_slot(img, 0, 0);
  for (int i = 1; i < n; i++) set_slot(img, i, info[i]);
  img.set(DB_FLD_ELEM_INFO_COUNT, (uint32_t)n);
  DBR_WRITE_HELD(img);
}

static void info_crde_of(db__img& img, int max, db_dbid_t* info, int* n, db_dbid_t* crde) {
  // What db__elem_get_info_crde gives, from the element's record read by
  // the caller.
  int count = img.i32(DB_FLD_ELEM_INFO_COUNT);
  if (max > 0) info[0] = 0;
  for (int i = 1; i < max && i < count; i++) info[i] = slot(img, i);
  *n = count;
  *crde = count >= 1 ? slot(img, 0) : 0;
}

void db__elem_get_info_80(db_handle_t* h, db_dbid_t elem, int max, db_dbid_t* info, int* n) {
  db_dbid_t crde;
  db__elem_get_info_crde_80(h, elem, max, info, n, &crde);
}

void db__elem_set_crde_80(db_handle_t* h, db_dbid_t elem, db_dbid_t crde) {
  db__img img(h);
  load(h, elem, img);
  set_slot(img, 0, crde);
  if (img.i32(DB_FLD_ELEM_INFO_COUNT) < 1) img.set(DB_FLD_ELEM_INFO_COUNT, 1);
  DBR_WRITE_HELD(img);
}

void db__elem_get_crde_80(db_handle_t* h, db_dbid_t elem, db_dbid_t* crde) {
  db__img img(h);
  load(h, elem, img);
  *crde = img.i32(DB_FLD_ELEM_INFO_COUNT) >= 1 ? slot(img, 0) : 0;
}

// The element's first sub-branch in key order, read off the key without a
// list cursor: every client command asks this.
db_dbid_t db__elem_get_main_bra_80(db_handle_t* h, db_dbid_t elem) {
  db_inhibit_scope defer;
  db__kv k{elem, 0, 0};
  (void)DBR_FIND(DB_FLD_BRA_SUB_KEY, k);
  if (!DBR_NEXT(DB_FLD_BRA_SUB_KEY)) return 0;
  db__kv v;
  DBR_KREAD(v);
  return v.w(0) == elem ? v.w(2) : 0;
}

void db__elem_next_pool_elems_80(db_handle_t* h, db_dbid_t pool, db_cursor_t** c, int max,
                                 db_dbid_t* out, int* n) {
  DBR_LIST_CHECK();
  int limit = max < 128 ? 128 : max, seen = 0;
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[1] = pool;
  }
  db_inhibit_scope defer;
  db__kv k{(uint32_t)(*c)->w[0]};
  (void)DBR_FIND(DB_FLD_ELEM_DBID, k);
  bool ended = false;
  while (*n < max && seen < limit) {
    if (!DBR_NEXT(DB_FLD_ELEM_DBID)) {
      ended = true;
      break;
    }
    seen++;
    db__img img(h);
    DBR_READ(img);
    db_dbid_t d = img.u32(DB_FLD_ELEM_DBID);
    (*c)->w[0] = d;
    int count = img.i32(DB_FLD_ELEM_INFO_COUNT);
    for (int i = 0; i < count && i < 4; i++)
      if (slot(img, i) == (uint32_t)(*c)->w[1]) {
        out[(*n)++] = d;
        break;
      }
  }
  if (ended || (*n < max && seen < limit)) db__cursor_close(h, c);
}

void db__elem_delete_obj_80(db_handle_t* h, db_dbid_t elem) {
  db_dbid_t main = db__elem_get_main_bra_80(h, elem);
  if (main && db__obj_delete_obj_80(h, main)) DB_INTERNAL(h);
  db_inhibit_scope defer;
  DBR_LOCATE(DB_FLD_ELEM_DBID, elem);
  DBR_DELETE();
}

void db__elem_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                           int* n) {
  if (!*c && mtype != VOB_MTYPE_FILE_ELEM && mtype != VOB_MTYPE_NSDIR_ELEM &&
      mtype != VOB_MTYPE_TREE_ELEM)
    DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, DB_FLD_ELEM_DBID, 1, c, max, out, n);
}

#define T DB__TWIN
T(void, db__elem_create_obj, (db_handle_t * h, db_dbid_t e), (h, e))
T(void, db__elem_set_info, (db_handle_t * h, db_dbid_t e, const db_dbid_t* i, int n), (h, e, i, n))
T(void, db__elem_get_info, (db_handle_t * h, db_dbid_t e, int m, db_dbid_t* i, int* n),
  (h, e, m, i, n))
T(void, db__elem_set_crde, (db_handle_t * h, db_dbid_t e, db_dbid_t c), (h, e, c))
T(void, db__elem_get_crde, (db_handle_t * h, db_dbid_t e, db_dbid_t* c), (h, e, c))
T(void, db__elem_get_info_crde,
  (db_handle_t * h, db_dbid_t e, int m, db_dbid_t* i, int* n, db_dbid_t* c), (h, e, m, i, n, c))
T(db_dbid_t, db__elem_get_main_bra, (db_handle_t * h, db_dbid_t e), (h, e))
T(void, db__elem_next_pool_elems,
  (db_handle_t * h, db_dbid_t p, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, p, c, m, o, n))
T(void, db__elem_delete_obj, (db_handle_t * h, db_dbid_t e), (h, e))
T(void, db__elem_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
#undef T

void db__elem_get_info_crde_80(db_handle_t* h, db_dbid_t elem, int max, db_dbid_t* info, int* n,
                               db_dbid_t* crde) {
  dbk_addr_t at = 0;
  db__elem_get_info_crde_at_80(h, elem, &at, max, info, n, crde);
}

void db__elem_get_info_crde_at_80(db_handle_t* h, db_dbid_t elem, dbk_addr_t* at, int max,
                                  db_dbid_t* info, int* n, db_dbid_t* crde) {
  db__img img(h);
  DBR_LOAD_AT(img, DB_REC_ELEM, DB_FLD_ELEM_DBID, elem, at);
  info_crde_of(img, max, info, n, crde);
}

// Each version's element, branch, number and checkout mark as
// db__ver_get_ver gives them, and, when crdes is given, its element's first
// slot as db__elem_get_crde gives it, up to the first version or element
// missing: returns how many were read.  Versions asked together were mostly
// made in turn, and so were their elements: each record is read first at
// the step its kind's records lie at, and taken when it holds the dbid
// asked for (its unique key's record), else found by the key.
int32_t db__ver_get_places_80(db_handle_t* h, const db_dbid_t* vers, int32_t count,
                              db_dbid_t* elems, db_dbid_t* bras, int32_t* nums, int32_t* ckouts,
                              db_dbid_t* crdes) {
  db_inhibit_scope defer;  // one deferral for the whole list
  const int ver_at = db__fld_off(h, DB_FLD_VER_DBID), elem_at = db__fld_off(h, DB_FLD_ELEM_DBID);
  db__stride ver_records, elem_records;
  auto read = [h](db__stride& at, int rec, int dbid_at, int key, db_dbid_t dbid, db__img& img) {
    if (DBR_READ_AT_STEP(at, rec, dbid_at, dbid, img)) {
      at.found(at.guess_cycle());
      return true;
    }
    db__kv k{dbid};
    if (!(DB_K_OK(h, dbk_key_find(DB_FLD(h, key), k.b, h->task, -1), DBK_NOT_FOUND) == 0))
      return false;
    DBR_READ(img);
    at.found(DBR_CUR_ADDR());
    return true;
  };
  for (int32_t i = 0; i < count; i++) {
    db__img v(h);
    if (!read(ver_records, DB_REC_VER, ver_at, DB_FLD_VER_DBID, vers[i], v)) return i;
    elems[i] = v.u32(DB_FLD_VER_ELEM);
    bras[i] = v.u32(DB_FLD_VER_BRA);
    nums[i] = v.i32(DB_FLD_VER_GEN);
    ckouts[i] = v.u32(DB_FLD_VER_CKOUT) ? 1 : 0;
    if (!crdes) continue;
    db__img e(h);
    if (!read(elem_records, DB_REC_ELEM, elem_at, DB_FLD_ELEM_DBID, elems[i], e)) return i;
    crdes[i] = e.i32(DB_FLD_ELEM_INFO_COUNT) >= 1 ? slot(e, 0) : 0;
  }
  return count;
}
int32_t db__ver_get_places_54(db_handle_t* h, const db_dbid_t* vers, int32_t count,
                              db_dbid_t* elems, db_dbid_t* bras, int32_t* nums, int32_t* ckouts,
                              db_dbid_t* crdes) {
  return db__ver_get_places_80(h, vers, count, elems, bras, nums, ckouts, crdes);
}
