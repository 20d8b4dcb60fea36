// db__label.cpp - label instances: one record per label type applied to a
// version, at most one of a type per branch, with an ordering value per
// version that puts the most recently applied label first.
//
// label_rec image (record type 10050; schema 54: 10032), all 32-bit:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     label_type (50000): dbid of the label type
//   4       4     label_elem (50001): element of the labelled version
//   8       4     label_bra (50002): branch of the labelled version
//   12      4     label_ver (50003): the labelled version
//   16      4     label_order (50004): signed; the smaller, the newer
// Keys: 50005 label_type_key (type, elem, bra) finds a type's instance on a
// branch; 50006 label_ver_key (elem, ver, order) lists a version's labels
// newest first.  The record has no dbid and belongs to no set.
//
// Ordering values come from sequence 1 (negated) in older repositories;
// newer ones derive them from the labels already on the version, so that
// no shared counter is written by every label.
#include "db/db_label.h"

#include <cstdarg>
#include <cstdio>

#include "db/db_obj.h"
#include "db/db_vob.h"
#include "db/db_vtree.h"
#include "db__rec.h"
#include "ks/imsg.h"

#define DB__UNIT "lib/db/db__label"

namespace {

constexpr uint32_t LOWEST = 0x80000000u;  // the smallest signed ordering value

bool tracing() {
  return imsg_get_desired_verbosity() >= 4 && imsg_should_trace("libdb", 4);
}

void trace(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char line[200];
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  imsg_print(IMSG_TRACE, nullptr, -1, "%s", line);
}

bool derived_scheme(db_handle_t* h) {
  if (h->label_order) return true;
  if (h->family_fl != DB_FAMILY_FL_UNREAD) return h->family_fl >= 9;
  int32_t fam = DB_FAMILY_FL_UNREAD;
  return db__vob_get_family_fl_80(h, &fam) && fam >= 9;
}

// The ordering value of a new label on ver when derived from the labels
// already there: one below the current smallest, -1 for the first.
int32_t derived_order(db_handle_t* h, db_dbid_t elem, db_dbid_t ver) {
  db_inhibit_scope defer;
  const bool tr = tracing();
  uint32_t fallback = 0xFFFFFFFFu;
  if (tr) trace("look for key: el %d v %d order %08x\n", (int)elem, (int)ver, LOWEST);
  db__kv k{elem, ver, LOWEST};
  if (!DBR_FIND(DB_FLD_LABEL_VER_KEY, k)) {
    if (tr) trace("no initial key @%08x (good)\n", LOWEST);
  } else {
    // The lowest value is taken: count down from below the positive ones.
    if (tr)
      trace("ver %d el %d : initial key %08x found, indicates underflow\n", (int)ver, (int)elem,
            LOWEST);
    fallback = 0x7FFFFFFFu;
    db__kv k0{elem, ver, 0};
    if (tr) trace("look for key: el %d v %d order %08x\n", (int)elem, (int)ver, 0u);
    if (!DBR_FIND(DB_FLD_LABEL_VER_KEY, k0) && tr) trace("no revised initial key @%08x\n", 0u);
  }
  if (!DBR_NEXT(DB_FLD_LABEL_VER_KEY)) {
    if (tr) trace("no more keys, using initial order %08x\n", fallback);
    return (int32_t)fallback;
  }
  db__kv v;
  DBR_KREAD(v);
  if (tr) trace("next key: el %d v %d order %08x\n", (int)v.w(0), (int)v.w(1), v.w(2));
  if (v.w(0) != elem || v.w(1) != ver) {
    if (tr)
      trace("other keys, but not on this ver (%d, %d): use initial key order %08x\n", (int)v.w(1),
            (int)ver, fallback);
    return (int32_t)fallback;
  }
  uint32_t order = v.w(2) - 1;
  if (tr) trace("new key: %08x\n", order);
  return (int32_t)order;
}

// Makes the instance of type on the version's branch current.
void locate(db_handle_t* h, db_dbid_t type, db_dbid_t ver) {
  db_dbid_t elem = 0, bra = 0;
  db__ver_get_ver_80(h, ver, &elem, &bra, nullptr, nullptr, nullptr);
  db_inhibit_scope defer;
  db__kv k{type, elem, bra};
  DB_K(h, dbk_key_find(DB_FLD(h, DB_FLD_LABEL_TYPE_KEY), k.b, h->task, -1));
}

}  // namespace

bool db__label_derived_scheme_80(db_handle_t* h) {
  return derived_scheme(h);
}

int32_t db__label_derived_order_80(db_handle_t* h, db_dbid_t elem, db_dbid_t ver) {
  return derived_order(h, elem, ver);
}

void db__label_apply_label_80(db_handle_t* h, db_dbid_t type, db_dbid_t ver) {
  db_dbid_t elem = 0, bra = 0;
  db__ver_get_ver_80(h, ver, &elem, &bra, nullptr, nullptr, nullptr);
  if (!elem || !bra) DB_INTERNAL(h);
  int32_t order = derived_scheme(h) ? derived_order(h, elem, ver) : -db__seq_gen_seq_num_80(h, 1);
  db__label_store_80(h, type, elem, bra, ver, order);
}

void db__label_store_80(db_handle_t* h, db_dbid_t type, db_dbid_t elem, db_dbid_t bra,
                        db_dbid_t ver, int32_t order) {
  db__img img(h);
  img.set(DB_FLD_LABEL_TYPE, type);
  img.set(DB_FLD_LABEL_ELEM, elem);
  img.set(DB_FLD_LABEL_BRA, bra);
  img.set(DB_FLD_LABEL_VER, ver);
  img.set(DB_FLD_LABEL_ORDER, (uint32_t)order);
  db_inhibit_scope defer;
  int st = dbk_rec_create(DB_REC(h, DB_REC_LABEL), img.b, h->task, -1);
  if (st != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "dbk_fill_new failed for label: %d version: %d key: @%08x\n", (int)type, (int)ver,
               (uint32_t)order);
    DB_K(h, st);
  }
}

void db__label_remove_label_80(db_handle_t* h, db_dbid_t type, db_dbid_t ver) {
  locate(h, type, ver);
  db_inhibit_scope defer;
  DBR_DELETE();
}

void db__label_next_ver_labels_80(db_handle_t* h, db_dbid_t ver, db_cursor_t** c, int max,
                                  db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    db_dbid_t elem = 0;
    db__ver_get_ver_80(h, ver, &elem, nullptr, nullptr, nullptr, nullptr);
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = elem, (*c)->w[1] = ver, (*c)->w[2] = LOWEST, (*c)->w[3] = 1;
  }
  db_cursor_t* k = *c;
  db_inhibit_scope defer;
  db__kv pos{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
  // The first call takes a record exactly at the start; later ones step
  // past the last label returned.
  bool ok = DBR_FIND(DB_FLD_LABEL_VER_KEY, pos) && k->w[3];
  if (!ok) ok = DBR_NEXT(DB_FLD_LABEL_VER_KEY);
  k->w[3] = 0;
  for (; ok && *n < max; ok = *n < max && DBR_NEXT(DB_FLD_LABEL_VER_KEY)) {
    db__img img(h);
    DBR_READ(img);
    if (img.u32(DB_FLD_LABEL_ELEM) != (uint32_t)k->w[0] ||
        img.u32(DB_FLD_LABEL_VER) != (uint32_t)k->w[1])
      break;
    k->w[2] = img.u32(DB_FLD_LABEL_ORDER);
    out[(*n)++] = img.u32(DB_FLD_LABEL_TYPE);
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__label_next_elem_vers_80(db_handle_t* h, db_dbid_t elem, db_cursor_t** c, int max,
                                 db_dbid_t* out_vers, db_dbid_t* out_types, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = elem, (*c)->w[1] = 0, (*c)->w[2] = 0x80000001u;
  }
  db_cursor_t* k = *c;
  db_inhibit_scope defer;
  db__kv pos{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
  (void)DBR_FIND(DB_FLD_LABEL_VER_KEY, pos);
  bool ok = DBR_NEXT(DB_FLD_LABEL_VER_KEY);
  for (; ok && *n < max; ok = *n < max && DBR_NEXT(DB_FLD_LABEL_VER_KEY)) {
    db__img img(h);
    DBR_READ(img);
    if (img.u32(DB_FLD_LABEL_ELEM) != elem) break;
    k->w[1] = img.u32(DB_FLD_LABEL_VER), k->w[2] = img.u32(DB_FLD_LABEL_ORDER);
    out_vers[*n] = img.u32(DB_FLD_LABEL_VER);
    out_types[(*n)++] = img.u32(DB_FLD_LABEL_TYPE);
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__label_next_vers_80(db_handle_t* h, db_dbid_t type, db_dbid_t scope, int32_t skip_ckouts,
                            db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  enum { WHOLE = 0, ELEM = 1, BRANCH = 2 };
  if (!*c) {
    db_dbid_t elem = 0, bra = 0;
    int mode = WHOLE;
    if (scope) {
      vob_mtype_t m = db__obj_get_obj_mtype_80(h, scope);
      if (m == VOB_MTYPE_FILE_ELEM || m == VOB_MTYPE_NSDIR_ELEM) {
        elem = scope, mode = ELEM;
      } else if (m == VOB_MTYPE_BRANCH) {
        db__bra_get_bra_80(h, scope, &elem, nullptr, nullptr, nullptr);
        bra = scope, mode = BRANCH;
      } else {
        DB_INTERNAL(h);
      }
    }
    *c = db__cursor_create(h, 0);
    db_cursor_t* k = *c;
    k->w[0] = type, k->w[1] = elem, k->w[2] = bra, k->w[3] = mode, k->w[4] = skip_ckouts,
    k->w[5] = 1;
  }
  db_cursor_t* k = *c;
  const int mode = (int)k->w[3];
  const bool first = k->w[5] != 0;
  k->w[5] = 0;
  bool ok;
  {
    db_inhibit_scope defer;
    db__kv pos{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
    bool found = DBR_FIND(DB_FLD_LABEL_TYPE_KEY, pos);
    // A branch scope reads its one instance where the find lands.
    ok = first && mode == BRANCH ? found : DBR_NEXT(DB_FLD_LABEL_TYPE_KEY);
  }
  for (; ok && *n < max;) {
    db__img img(h);
    {
      db_inhibit_scope defer;
      DBR_READ(img);
    }
    if (img.u32(DB_FLD_LABEL_TYPE) != (uint32_t)k->w[0]) break;
    if (mode != WHOLE && img.u32(DB_FLD_LABEL_ELEM) != (uint32_t)k->w[1]) break;
    if (mode == BRANCH && img.u32(DB_FLD_LABEL_BRA) != (uint32_t)k->w[2]) break;
    db_dbid_t ver = img.u32(DB_FLD_LABEL_VER);
    k->w[1] = img.u32(DB_FLD_LABEL_ELEM), k->w[2] = img.u32(DB_FLD_LABEL_BRA);
    bool take = true;
    if (k->w[4]) {
      int32_t ck = 0;
      db__ver_get_ver_80(h, ver, nullptr, nullptr, nullptr, nullptr, &ck);
      take = !ck;
      // Reading the version moved the key position: find this record again.
      db_inhibit_scope defer;
      db__kv again{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
      (void)DBR_FIND(DB_FLD_LABEL_TYPE_KEY, again);
    }
    if (take) out[(*n)++] = ver;
    if (mode == BRANCH) break;
    db_inhibit_scope defer;
    ok = DBR_NEXT(DB_FLD_LABEL_TYPE_KEY);
  }
  if (*n < max) db__cursor_close(h, c);
}

void db__label_delete_obj_80(db_handle_t* h, db_dbid_t type) {
  for (;;) {
    db_cursor_t* c = nullptr;
    db_dbid_t vers[32];
    int n = 0;
    db__label_next_vers_80(h, type, 0, 0, &c, 32, vers, &n);
    for (int i = 0; i < n; i++) db__label_remove_label_80(h, type, vers[i]);
    if (!c) return;
    db__cursor_close(h, &c);
  }
}

void db__label_next_labeled_vers_80(db_handle_t* h, db__key_walk_t* w, int max, db_dbid_t* out,
                                    int* n) {
  db__misc_key_walk_80(h, DB_FLD_LABEL_VER_KEY, w, 1, max, out, n);
}

namespace {

// The element's first instance of the type past branch bra's (from the
// first when bra is 0): its version and branch; false when there is none.
bool instance_past(db_handle_t* h, db_dbid_t type, db_dbid_t elem, db_dbid_t bra, db_dbid_t* ver,
                   db_dbid_t* at) {
  db_inhibit_scope defer;
  db__kv k{type, elem, bra};
  (void)DBR_FIND(DB_FLD_LABEL_TYPE_KEY, k);
  if (!DBR_NEXT(DB_FLD_LABEL_TYPE_KEY)) return false;
  db__kv v;
  DBR_KREAD(v);
  if (v.w(0) != type || v.w(1) != elem) return false;
  db__img img(h);
  DBR_READ(img);
  *ver = img.u32(DB_FLD_LABEL_VER);
  *at = img.u32(DB_FLD_LABEL_BRA);
  return true;
}

}  // namespace

db_dbid_t db__label_first_on_elem_80(db_handle_t* h, db_dbid_t type, db_dbid_t elem) {
  db_dbid_t ver = 0, bra = 0;
  return instance_past(h, type, elem, 0, &ver, &bra) ? ver : 0;
}

db_dbid_t db__label_first_ckin_on_elem_80(db_handle_t* h, db_dbid_t type, db_dbid_t elem) {
  // After a checked-out instance (whose read moved the key) the walk finds
  // that instance again and steps on.
  db_dbid_t bra = 0;
  for (;;) {
    db_dbid_t ver = 0;
    if (!instance_past(h, type, elem, bra, &ver, &bra)) return 0;
    int32_t ck = 0;
    db__ver_get_ver_80(h, ver, nullptr, nullptr, nullptr, nullptr, &ck);
    if (!ck) return ver;
  }
}

int db__label_type_elems_80(db_handle_t* h, db_dbid_t type, int max, db_dbid_t* elems,
                            db_dbid_t* vers) {
  db_inhibit_scope defer;
  db__kv k{type, 0, 0};
  (void)DBR_FIND(DB_FLD_LABEL_TYPE_KEY, k);
  int n = 0;
  while (DBR_NEXT(DB_FLD_LABEL_TYPE_KEY)) {
    db__kv v;
    DBR_KREAD(v);
    if (v.w(0) != type) break;
    // The element's first instance in key order, as db__label_first_on_elem.
    if (n > 0 && elems[n - 1] == v.w(1)) continue;
    if (n == max) return max + 1;
    db__img img(h);
    DBR_READ(img);
    elems[n] = v.w(1);
    vers[n++] = img.u32(DB_FLD_LABEL_VER);
  }
  return n;
}

#define T DB__TWIN
T(void, db__label_next_labeled_vers,
  (db_handle_t * h, db__key_walk_t* w, int m, db_dbid_t* o, int* n), (h, w, m, o, n))
T(void, db__label_apply_label, (db_handle_t * h, db_dbid_t t, db_dbid_t v), (h, t, v))
T(void, db__label_remove_label, (db_handle_t * h, db_dbid_t t, db_dbid_t v), (h, t, v))
T(void, db__label_next_ver_labels,
  (db_handle_t * h, db_dbid_t v, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, v, c, m, o, n))
T(void, db__label_next_elem_vers,
  (db_handle_t * h, db_dbid_t e, db_cursor_t** c, int m, db_dbid_t* ov, db_dbid_t* ot, int* n),
  (h, e, c, m, ov, ot, n))
T(void, db__label_next_vers,
  (db_handle_t * h, db_dbid_t t, db_dbid_t s, int32_t k, db_cursor_t** c, int m, db_dbid_t* o,
   int* n),
  (h, t, s, k, c, m, o, n))
T(void, db__label_delete_obj, (db_handle_t * h, db_dbid_t t), (h, t))
T(db_dbid_t, db__label_first_on_elem, (db_handle_t * h, db_dbid_t t, db_dbid_t e), (h, t, e))
T(db_dbid_t, db__label_first_ckin_on_elem, (db_handle_t * h, db_dbid_t t, db_dbid_t e), (h, t, e))
T(int, db__label_type_elems, (db_handle_t * h, db_dbid_t t, int m, db_dbid_t* e, db_dbid_t* v),
  (h, t, m, e, v))
#undef T
