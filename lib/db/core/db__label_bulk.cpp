// db__label_bulk.cpp - one label type applied to many versions in one call.
//
// The records, ordering values and refusals are those of one
// db__label_apply_label per version, in the list's order.  What differs is
// the work: every version record is read before the first label record is
// written (a read among a transaction's changed pages costs many times a
// read before them), and in repositories ordering labels by sequence 1 the
// counter is read once and written once for the run instead of per label.
//
// The first version that does not read cleanly (no such version, not on a
// branch) ends the run read ahead: the labels before it are made as above,
// and it and those after it go through the single call, which refuses it
// with its own messages.
#include <cstdint>
#include <utility>
#include <vector>

#include "db/db_label.h"
#include "db/db_misc.h"
#include "db__rec.h"

#define DB__UNIT "lib/db/db__label_bulk"

namespace {

// The version's element and branch, without a word on failure: false when
// the version is not found, does not read, or is on no branch.
bool read_quietly(db_handle_t* h, db_dbid_t ver, db_dbid_t* elem, db_dbid_t* bra) {
  db_inhibit_scope defer;
  uint8_t key[4];
  db__put32(key, ver);
  if (dbk_key_find(DB_FLD(h, DB_FLD_VER_DBID), key, h->task, -1) != 0) return false;
  db__img img(h);
  if (dbk_rec_read(img.b, h->task, -1) != 0) return false;
  *elem = img.u32(DB_FLD_VER_ELEM);
  *bra = img.u32(DB_FLD_VER_BRA);
  return *elem && *bra;
}

// Labels vers[0..count) with type, each on its element and branch
// (elem_bra(i)), with the ordering values the single calls would give; in
// repositories ordering by sequence 1 its counter is read and written once.
// How many were labeled: a counter the single call would refuse (or run
// past its end) leaves the rest to it from that label on.
template <class ElemBra>
int store_ahead(db_handle_t* h, db_dbid_t type, const db_dbid_t* vers, int count,
                ElemBra elem_bra) {
  const bool derived = count > 0 && db__label_derived_scheme_80(h);
  int32_t seq = 0;
  int ahead = count;
  if (count > 0 && !derived) {
    seq = db__seq_get_seq_state_80(h, 1);
    if (seq < 0) ahead = 0;
    if (ahead > INT32_MAX - seq) ahead = INT32_MAX - seq;
  }
  int taken = 0;  // sequence values handed out so far
  try {
    for (int i = 0; i < ahead; i++) {
      const auto [elem, bra] = elem_bra(i);
      const int32_t order =
          derived ? db__label_derived_order_80(h, elem, vers[i]) : -(seq + ++taken);
      db__label_store_80(h, type, elem, bra, vers[i], order);
    }
  } catch (...) {
    // The counter as the single calls would have left it: one value for
    // each label up to and including the refused one.
    if (taken) db__seq_set_seq_state_80(h, 1, seq + taken, 0);
    throw;
  }
  if (taken) db__seq_set_seq_state_80(h, 1, seq + taken, 0);
  return ahead;
}

}  // namespace

void db__label_apply_labels_80(db_handle_t* h, db_dbid_t type, const db_dbid_t* vers, int count) {
  if (count < 0 || (count > 0 && !vers)) DB_INTERNAL(h);
  std::vector<db_dbid_t> read(2 * (size_t)count);
  int ahead = 0;
  while (ahead < count &&
         read_quietly(h, vers[ahead], &read[2 * (size_t)ahead], &read[2 * (size_t)ahead + 1]))
    ahead++;
  const int done = store_ahead(h, type, vers, ahead, [&](int i) {
    return std::pair{read[2 * (size_t)i], read[2 * (size_t)i + 1]};
  });
  std::vector<db_dbid_t>().swap(read);
  for (int i = done; i < count; i++) db__label_apply_label_80(h, type, vers[i]);
}

// The instances of label type from on the given elements and branches,
// copied to type to: the records, ordering values and counter are those of
// db__label_apply_labels over their versions in the same order, but each
// version is taken from from's record instead of its own (a baseline's
// versions lie on thousands of object pages; its labels on a few).
void db__label_copy_instances_80(db_handle_t* h, db_dbid_t to, db_dbid_t from,
                                 const db_dbid_t* elems, const db_dbid_t* bras, int count) {
  if (count < 0 || (count > 0 && (!elems || !bras))) DB_INTERNAL(h);
  std::vector<db_dbid_t> vers((size_t)count);
  for (int i = 0; i < count; i++) {
    db_inhibit_scope defer;
    db__kv k{from, elems[i], bras[i]};
    DB_K(h, dbk_key_find(DB_FLD(h, DB_FLD_LABEL_TYPE_KEY), k.b, h->task, -1));
    db__img img(h);
    DBR_READ(img);
    vers[(size_t)i] = img.u32(DB_FLD_LABEL_VER);
  }
  const int done = store_ahead(h, to, vers.data(), count, [&](int i) {
    return std::pair{elems[i], bras[i]};
  });
  for (int i = done; i < count; i++) db__label_apply_label_80(h, to, vers[(size_t)i]);
}

// The type's instances in the order of its key, with their elements and
// branches, a batch per call of a resumable walk.
void db__label_next_instances_80(db_handle_t* h, db_dbid_t type, db_cursor_t** c, int max,
                                 db_dbid_t* vers, db_dbid_t* elems, db_dbid_t* bras, int* n) {
  *n = 0;
  if (max < 0) DB_INTERNAL(h);
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = type, (*c)->w[1] = 0, (*c)->w[2] = 0;
  }
  db_cursor_t* k = *c;
  db_inhibit_scope defer;
  db__kv pos{(uint32_t)k->w[0], (uint32_t)k->w[1], (uint32_t)k->w[2]};
  (void)DBR_FIND(DB_FLD_LABEL_TYPE_KEY, pos);
  for (bool ok = DBR_NEXT(DB_FLD_LABEL_TYPE_KEY); ok && *n < max;
       ok = *n < max && DBR_NEXT(DB_FLD_LABEL_TYPE_KEY)) {
    db__img img(h);
    DBR_READ(img);
    if (img.u32(DB_FLD_LABEL_TYPE) != type) break;
    k->w[1] = img.u32(DB_FLD_LABEL_ELEM), k->w[2] = img.u32(DB_FLD_LABEL_BRA);
    vers[*n] = img.u32(DB_FLD_LABEL_VER);
    elems[*n] = (db_dbid_t)k->w[1];
    bras[(*n)++] = (db_dbid_t)k->w[2];
  }
  if (*n < max) db__cursor_close(h, c);
}

#define T DB__TWIN
T(void, db__label_apply_labels, (db_handle_t * h, db_dbid_t t, const db_dbid_t* v, int n),
  (h, t, v, n))
T(void, db__label_copy_instances,
  (db_handle_t * h, db_dbid_t t, db_dbid_t f, const db_dbid_t* e, const db_dbid_t* b, int n),
  (h, t, f, e, b, n))
T(void, db__label_next_instances,
  (db_handle_t * h, db_dbid_t t, db_cursor_t** c, int m, db_dbid_t* v, db_dbid_t* e, db_dbid_t* b,
   int* n),
  (h, t, c, m, v, e, b, n))
#undef T
