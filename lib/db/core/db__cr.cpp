// db__cr.cpp - configuration records: one per build step, with the
// derived-object identifiers it produced, the records it refers to, two
// matching words and a pair list that the reuse search compares, and a
// body held by a view or kept in the strings file.
//
// cr_rec (record type 10048; schema 54: 10030, 72 bytes), 80 bytes:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     cr_dbid (48000, unique key)
//   4       4     cr_view (48001): view holding the body; 0 when in the strings file
//   8       4     cr_ref_count (48002): references by DOs, other CRs, oplog entries
//   12      4     padding
//   16      8     cr_data_loc (48003): body's offset in the strings file; 0 none
//   24      4     cr_data_len (48004): body length; 0 when in a view
//   28      4     cr_sub_count (48005): referenced CRs
//   32      4     cr_do_count (48006): DO identifiers ever associated
//   36      4     cr_shop1 (48007), 40 4 cr_shop2 (48008): matching words
//   44      4     cr_pair_count (48009)
//   48      8     cr_pairs (48010): unshared string, pairs of 32-bit {key, value}
//   56      8     cr_subs (48011): unshared string of referenced CR dbids
//   64      4     cr_time (48012): creation time (low 32 bits); 0 once stranded
//                 by losing its last reference
//   68      4     cr_reserved (48013): 0 (schema 80 only)
//   72      4     cr_data_kind (48014; schema 54: 30013 at 68): caller's
//                 format word, -1 when the body is in a view
//   76      4     padding
// cr_do_rec (10049; schema 54: 10031), 20 bytes: cr_do_oid (49000) at 0,
// cr_do_oid_hash (49001, key, not unique) at 16.
//
// Sets: 20015 cr_stranded_set (schema 54: 20002), owned by the system
// record, holds every CR whose count is 0; 20016 cr_do_set (20003) links a
// CR to its cr_do_recs.  A CR whose time, reserved word and shop2 are all
// 0 (schema 54: time and shop2) is cleared: it lost its last reference and
// may not be read or referenced again.
#include "db/db_cr.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "db/db_kinds.h"
#include "db/db_str.h"
#include "db__rec.h"
#include "dbk/dbk.h"
#include "ks/imsg.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__cr"

namespace {

enum {
  R_CR = 10048,
  R_CR_DO = 10049,
  F_DBID = 48000,
  F_VIEW = 48001,
  F_REFS = 48002,
  F_LOC = 48003,
  F_LEN = 48004,
  F_SUB_COUNT = 48005,
  F_DO_COUNT = 48006,
  F_SHOP1 = 48007,
  F_SHOP2 = 48008,
  F_PAIR_COUNT = 48009,
  F_PAIRS = 48010,
  F_SUBS = 48011,
  F_TIME = 48012,
  F_RESERVED = 48013,
  F_DO_OID = 49000,
  F_DO_HASH = 49001,
};

// Deletions of one removal-by-view call.
constexpr int REMOVE_BATCH = 32;

bool is54(const db_handle_t* h) {
  return DB_IS_54(h);
}
int stranded_set(const db_handle_t* h) {
  return is54(h) ? 20002 : 20015;
}
int do_set(const db_handle_t* h) {
  return is54(h) ? 20003 : 20016;
}
// Schema 54 has no reserved word: its kind is field 13.
int f_kind(const db_handle_t* h) {
  return is54(h) ? 48013 : 48014;
}

void load(db_handle_t* h, db_dbid_t cr, db__img& r) {
  db_inhibit_scope defer;
  DBR_LOAD(r, F_DBID, cr);
}

bool cleared(db_handle_t* h, db__img& r) {
  return r.u32(F_TIME) == 0 && r.u32(F_SHOP2) == 0 && (is54(h) || r.u32(F_RESERVED) == 0);
}

// A cleared record refused: the fixed line when asked, then the DBMS-error
// path with the kernel's not-found status.
[[noreturn]] void refuse_cleared(db_handle_t* h, bool print) {
  if (print) imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", DB_CR_BAD_TEXT);
  {
    db_inhibit_scope defer;
    db__kv none{0u};
    dbk_key_find(DB_FLD(h, F_DBID), none.b, h->task, -1);  // no record has dbid 0: status 2
  }
  db__err_dbms(h, DB__UNIT, __LINE__);
}

std::vector<uint8_t> words_bytes(const uint32_t* w, size_t n) {
  std::vector<uint8_t> b(n * 4);
  for (size_t i = 0; i < n; i++) db__put32(b.data() + 4 * i, w[i]);
  return b;
}

uint64_t store_words(db_handle_t* h, const uint32_t* w, size_t n) {
  if (!n) return 0;
  std::vector<uint8_t> b = words_bytes(w, n);
  return db__str_store_unshared_str_80(h, b.data(), b.size());
}

// The 32-bit words of a stored list; its length must be `count` items of
// `item` bytes.
std::vector<uint32_t> read_words(db_handle_t* h, uint64_t id, uint32_t count, uint32_t item) {
  std::vector<uint32_t> w;
  if (!id) {
    if (count) DB_INTERNAL(h);
    return w;
  }
  char* text = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, id, &text, &len);
  if (len % item || len / item != count) {
    db__str_free_str_80(h, &text);
    DB_INTERNAL(h);
  }
  w.resize(len / 4);
  for (size_t i = 0; i < w.size(); i++) w[i] = db__get32((const uint8_t*)text + 4 * i);
  db__str_free_str_80(h, &text);
  return w;
}

// Deletes the cr_do_recs of the CR whose record is current; leaves it
// current.
void delete_dos(db_handle_t* h) {
  db_inhibit_scope defer;
  const dbk_addr_t at = DBR_CUR_ADDR();
  for (;;) {
    DBR_SET_CUR(at);
    DB_K(h, dbk_set_owner_from_cur(do_set(h), h->task, -1));
    if (DB_K_OK(h, dbk_set_find_first(do_set(h), h->task, -1), DBK_END_OF_SET) != 0) break;
    DBR_DELETE();
  }
  DBR_SET_CUR(at);
}

// Deletes a CR completely: its pair list, associations, record, list of
// referenced CRs, body and view reference.  References it holds on other
// CRs are the caller's business.
void delete_whole(db_handle_t* h, db_dbid_t cr) {
  db__img r(h);
  load(h, cr, r);
  delete_dos(h);
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  db__str_delete_str_80(h, r.u64(F_PAIRS));
  db__str_delete_str_80(h, r.u64(F_SUBS));
  if (r.u32(F_LEN)) db__str_file_rm_80(h, r.u64(F_LOC), r.u32(F_LEN));
  if (r.u32(F_VIEW)) db__view_drop_ref_80(h, r.u32(F_VIEW));
}

int32_t stranded_count(db_handle_t* h) {
  int32_t n = 0;
  db_inhibit_scope defer;
  DB_K(h, dbk_set_count_members(stranded_set(h), &n, h->task, -1));
  return n;
}

}  // namespace

int db__cr_create_cr_80(db_handle_t* h, db_dbid_t view, uint32_t time_lo, uint32_t,
                        const db_cr_data_t* data, int32_t n_dos, const tbs_oid_t* dos,
                        int32_t n_subs, const db_dbid_t* subs, uint32_t shop1, uint32_t shop2,
                        int32_t n_pairs, const uint32_t* pairs, db_dbid_t* cr) {
  if (n_dos <= 0 || !dos || (view && data) || n_subs < 0 || (n_subs && !subs) || n_pairs < 0 ||
      (n_pairs && !pairs) || !cr)
    DB_INTERNAL(h);
  if (data && (data->length == 0 || !data->data)) DB_INTERNAL(h);
  for (int32_t i = 0; i < n_dos; i++)
    if (db__cr_find_do_cr_80(h, &dos[i])) {
      *cr = 0;
      return 16;
    }
  const db_dbid_t dbid = db__misc_gen_dbid_80(h);
  const uint64_t pairs_id = store_words(h, pairs, (size_t)n_pairs * 2);
  uint64_t loc = 0;
  uint32_t len = 0;
  int32_t kind = -1;
  if (view) {
    db__view_add_ref_80(h, view);
  } else if (data) {
    loc = db__str_file_save_80(h, data->data, data->length);
    len = data->length;
    kind = data->kind;
  }
  const uint64_t subs_id = store_words(h, subs, (size_t)n_subs);
  db__img r(h);
  r.set(F_DBID, dbid);
  r.set(F_VIEW, view);
  r.set64(F_LOC, loc);
  r.set(F_LEN, len);
  r.set(F_SUB_COUNT, (uint32_t)n_subs);
  r.set(F_DO_COUNT, (uint32_t)n_dos);
  r.set(F_SHOP1, shop1);
  r.set(F_SHOP2, shop2);
  r.set(F_PAIR_COUNT, (uint32_t)n_pairs);
  r.set64(F_PAIRS, pairs_id);
  r.set64(F_SUBS, subs_id);
  r.set(F_TIME, time_lo);
  r.set(f_kind(h), (uint32_t)kind);
  {
    db_inhibit_scope defer;
    DBR_CREATE(R_CR, r);
    DB_K(h, dbk_set_connect(stranded_set(h), h->task, -1));
    DB_K(h, dbk_set_owner_from_cur(do_set(h), h->task, -1));
    for (int32_t i = 0; i < n_dos; i++) {
      db__img d(h);
      memcpy(d.at(F_DO_OID), dos[i].bytes, 16);
      d.set(F_DO_HASH, tbs_oid_to_hash32(&dos[i]));
      DBR_CREATE(R_CR_DO, d);
      DB_K(h, dbk_set_connect(do_set(h), h->task, -1));
    }
  }
  for (int32_t i = 0; i < n_subs; i++) db__cr_add_ref_80(h, subs[i]);
  *cr = dbid;
  return 0;
}

void db__cr_add_do_80(db_handle_t* h, db_dbid_t cr, const tbs_oid_t* oid) {
  if (!oid || db__cr_find_do_cr_80(h, oid)) DB_INTERNAL(h);
  db__img r(h);
  load(h, cr, r);
  db_inhibit_scope defer;
  DB_K(h, dbk_set_owner_from_cur(do_set(h), h->task, -1));
  uint8_t count[4];
  DB_K(h, dbk_field_read(DB_FLD(h, F_DO_COUNT), count, h->task, -1));
  db__put32(count, db__get32(count) + 1);
  DB_K(h, dbk_field_write(DB_FLD(h, F_DO_COUNT), count, h->task, -1));
  db__img d(h);
  memcpy(d.at(F_DO_OID), oid->bytes, 16);
  d.set(F_DO_HASH, tbs_oid_to_hash32(oid));
  DBR_CREATE(R_CR_DO, d);
  DB_K(h, dbk_set_connect(do_set(h), h->task, -1));
}

db_dbid_t db__cr_find_do_cr_80(db_handle_t* h, const tbs_oid_t* oid) {
  const uint32_t hash = tbs_oid_to_hash32(oid);
  db_inhibit_scope defer;
  db__kv k{hash};
  for (bool ok = DBR_FIND(F_DO_HASH, k); ok; ok = DBR_NEXT(F_DO_HASH)) {
    db__img d(h);
    DBR_READ(d);
    if (d.u32(F_DO_HASH) != hash) break;
    if (memcmp(d.at(F_DO_OID), oid->bytes, 16)) continue;
    DB_K(h, dbk_set_find_owner(do_set(h), h->task, -1));
    db__img r(h);
    DBR_READ(r);
    return r.u32(F_DBID);
  }
  return 0;
}

int db__cr_find_dos_crs_80(db_handle_t* h, int32_t n, const tbs_oid_t* const* oids, db_dbid_t* crs,
                           int32_t* count) {
  for (int32_t i = 0; i < n; i++) {
    crs[i] = db__cr_find_do_cr_80(h, oids[i]);
    ++*count;
  }
  return 0;
}

void db__cr_set_cr_data_80(db_handle_t* h, db_dbid_t cr, db_dbid_t view, const db_cr_data_t* data) {
  if ((view != 0) == (data != nullptr)) DB_INTERNAL(h);
  if (data && (data->length == 0 || !data->data)) DB_INTERNAL(h);
  uint64_t loc = 0;
  if (data)
    loc = db__str_file_save_80(h, data->data, data->length);
  else
    db__view_add_ref_80(h, view);
  db__img r(h);
  load(h, cr, r);
  const uint64_t old_loc = r.u64(F_LOC);
  const uint32_t old_len = r.u32(F_LEN);
  const db_dbid_t old_view = r.u32(F_VIEW);
  r.set(F_VIEW, view);
  r.set64(F_LOC, loc);
  r.set(F_LEN, data ? data->length : 0);
  r.set(f_kind(h), data ? (uint32_t)data->kind : 0xffffffffu);
  {
    db_inhibit_scope defer;
    DBR_WRITE(r);
  }
  if (old_len) db__str_file_rm_80(h, old_loc, old_len);
  if (old_view) db__view_drop_ref_80(h, old_view);
}

void db__cr_get_cr_80(db_handle_t* h, db_dbid_t cr, db_dbid_t* view, db_cr_data_t** data,
                      tbs_oid_t** oids, int32_t* n_oids, db_dbid_t** subs, int32_t* n_subs,
                      uint32_t* shop1, uint32_t* shop2, uint32_t** pairs, int32_t* n_pairs) {
  if ((oids == nullptr) != (n_oids == nullptr) || (subs == nullptr) != (n_subs == nullptr) ||
      (pairs == nullptr) != (n_pairs == nullptr))
    DB_INTERNAL(h);
  db__img r(h);
  load(h, cr, r);
  const dbk_addr_t at = DBR_CUR_ADDR();
  if (cleared(h, r)) refuse_cleared(h, true);
  const uint32_t len = r.u32(F_LEN);
  if ((r.u32(F_VIEW) != 0) == (len != 0)) DB_INTERNAL(h);
  if (view) *view = r.u32(F_VIEW);
  if (shop1) *shop1 = r.u32(F_SHOP1);
  if (shop2) *shop2 = r.u32(F_SHOP2);
  // Everything is read before anything is handed out, so a failure leaks
  // nothing to the caller.
  std::vector<uint32_t> pw, sw;
  if (pairs) pw = read_words(h, r.u64(F_PAIRS), r.u32(F_PAIR_COUNT), 8);
  if (subs) sw = read_words(h, r.u64(F_SUBS), r.u32(F_SUB_COUNT), 4);
  std::vector<tbs_oid_t> ov;
  if (oids) {
    const uint32_t want = r.u32(F_DO_COUNT);
    db_inhibit_scope defer;
    DBR_SET_CUR(at);
    DB_K(h, dbk_set_owner_from_cur(do_set(h), h->task, -1));
    for (int st = DB_K_OK(h, dbk_set_find_first(do_set(h), h->task, -1), DBK_END_OF_SET); st == 0;
         st = DB_K_OK(h, dbk_set_find_next(do_set(h), h->task, -1), DBK_END_OF_SET)) {
      db__img d(h);
      DBR_READ(d);
      tbs_oid_t o;
      memcpy(o.bytes, d.at(F_DO_OID), 16);
      ov.push_back(o);
    }
    if (ov.size() != want) DB_INTERNAL(h);
  }
  std::vector<uint8_t> body;
  if (data && len) {
    // A body reaching past the end of the strings file is a damaged record.
    struct stat st;
    if (h->str_fd < 0 || fstat(h->str_fd, &st) != 0 || r.u64(F_LOC) + len > (uint64_t)st.st_size)
      DB_INTERNAL(h);
    body.resize(len);
    db__str_file_read_80(h, r.u64(F_LOC), len, body.data());
  }
  auto dup = [&](const void* src, size_t bytes) -> void* {
    if (!bytes) return nullptr;
    void* p = stg_malloc(bytes);
    if (!p) DB_INTERNAL(h);
    memcpy(p, src, bytes);
    return p;
  };
  if (data) {
    *data = nullptr;
    if (len) {
      db_cr_data_t* d = (db_cr_data_t*)stg_malloc(sizeof *d);
      if (!d) DB_INTERNAL(h);
      d->kind = r.i32(f_kind(h));
      d->length = len;
      d->data = stg_malloc(len);
      if (!d->data) {
        stg_free(d);
        DB_INTERNAL(h);
      }
      memcpy(d->data, body.data(), len);
      *data = d;
    }
  }
  if (pairs) *n_pairs = (int32_t)(pw.size() / 2), *pairs = (uint32_t*)dup(pw.data(), pw.size() * 4);
  if (subs) *n_subs = (int32_t)sw.size(), *subs = (db_dbid_t*)dup(sw.data(), sw.size() * 4);
  if (oids)
    *n_oids = (int32_t)ov.size(), *oids = (tbs_oid_t*)dup(ov.data(), ov.size() * sizeof(tbs_oid_t));
}

void db__cr_get_head_80(db_handle_t* h, db_dbid_t cr, uint32_t max, db_cr_data_t** data,
                        uint32_t* whole) {
  if (!data) DB_INTERNAL(h);
  *data = nullptr;
  db__img r(h);
  load(h, cr, r);
  if (cleared(h, r)) refuse_cleared(h, true);
  const uint32_t len = r.u32(F_LEN);
  if ((r.u32(F_VIEW) != 0) == (len != 0)) DB_INTERNAL(h);
  if (whole) *whole = len;
  if (!len) return;
  // The same refusal of a damaged record as the whole read's.
  struct stat st;
  if (h->str_fd < 0 || fstat(h->str_fd, &st) != 0 || r.u64(F_LOC) + len > (uint64_t)st.st_size)
    DB_INTERNAL(h);
  const uint32_t n = std::min(len, max);
  std::vector<uint8_t> body(n);
  if (n) db__str_file_read_80(h, r.u64(F_LOC), n, body.data());
  db_cr_data_t* d = (db_cr_data_t*)stg_malloc(sizeof *d);
  if (!d) DB_INTERNAL(h);
  d->kind = r.i32(f_kind(h));
  d->length = n;
  d->data = n ? stg_malloc(n) : nullptr;
  if (n && !d->data) {
    stg_free(d);
    DB_INTERNAL(h);
  }
  if (n) memcpy(d->data, body.data(), n);
  *data = d;
}

void db__cr_free_cr_80(db_handle_t*, db_cr_data_t* data, tbs_oid_t* oids, db_dbid_t* subs,
                       uint32_t* pairs) {
  if (data) {
    if (data->data) stg_free(data->data);
    stg_free(data);
  }
  if (oids) stg_free(oids);
  if (subs) stg_free(subs);
  if (pairs) stg_free(pairs);
}

void db__cr_get_shopping_info_80(db_handle_t* h, db_dbid_t cr, uint32_t* shop1, uint32_t* shop2,
                                 uint64_t* pairs_id, int32_t* n_pairs) {
  db__img r(h);
  load(h, cr, r);
  *shop1 = r.u32(F_SHOP1);
  *shop2 = r.u32(F_SHOP2);
  *pairs_id = r.u64(F_PAIRS);
  *n_pairs = (int32_t)r.u32(F_PAIR_COUNT);
}

void db__cr_add_ref_80(db_handle_t* h, db_dbid_t cr) {
  db__img r(h);
  load(h, cr, r);
  const int32_t count = r.i32(F_REFS);
  if (cleared(h, r)) refuse_cleared(h, count > 0);
  db_inhibit_scope defer;
  uint8_t v[4];
  db__put32(v, (uint32_t)(count + 1));
  DB_K(h, dbk_field_write(DB_FLD(h, F_REFS), v, h->task, -1));
  if (count + 1 == 1) {
    DB_K(h, dbk_set_member_from_cur(stranded_set(h), h->task, -1));
    DB_K_OK(h, dbk_set_disconnect(stranded_set(h), h->task, -1), DBK_END_OF_SET);
  }
}

void db__cr_drop_ref_80(db_handle_t* h, db_dbid_t cr) {
  db__img r(h);
  load(h, cr, r);
  const int32_t count = r.i32(F_REFS) - 1;
  if (count < 0) DB_INTERNAL(h);
  if (count > 0) {
    db_inhibit_scope defer;
    r.set(F_REFS, (uint32_t)count);
    DBR_WRITE(r);
    return;
  }
  for (int f : {F_REFS, F_SHOP1, F_SHOP2, F_PAIR_COUNT, F_TIME}) r.set(f, 0);
  if (!is54(h)) r.set(F_RESERVED, 0);
  {
    db_inhibit_scope defer;
    DBR_WRITE(r);
    DB_K(h, dbk_set_connect(stranded_set(h), h->task, -1));
  }
  delete_dos(h);
}

void db__cr_delete_stranded_crs_80(db_handle_t* h, db_dbid_t view, int32_t min_age, int32_t max,
                                   int32_t* deleted, int32_t* remaining) {
  *deleted = 0;
  if (max > 0) {
    const uint32_t now = (uint32_t)time(nullptr);
    std::vector<db_dbid_t> chosen;
    int st;
    {
      db_inhibit_scope defer;
      st = DB_K_OK(h, dbk_set_find_first(stranded_set(h), h->task, -1), DBK_END_OF_SET);
    }
    while (st == 0) {
      db__img r(h);
      dbk_addr_t at;
      {
        db_inhibit_scope defer;
        at = DBR_CUR_ADDR();
        DBR_READ(r);
      }
      const uint32_t t = r.u32(F_TIME);
      const uint32_t age = t < now ? now - t : 0;
      if ((min_age < 1 || age >= (uint32_t)min_age) && (!view || r.u32(F_VIEW) == view)) {
        chosen.push_back(r.u32(F_DBID));
        for (uint32_t sub : read_words(h, r.u64(F_SUBS), r.u32(F_SUB_COUNT), 4))
          db__cr_drop_ref_80(h, sub);
        if (++*deleted >= max) break;
      }
      // Dropping references may have connected other records to the set:
      // the walk resumes from this member.
      db_inhibit_scope defer;
      DBR_SET_CUR(at);
      DB_K(h, dbk_set_member_from_cur(stranded_set(h), h->task, -1));
      st = DB_K_OK(h, dbk_set_find_next(stranded_set(h), h->task, -1), DBK_END_OF_SET);
    }
    for (db_dbid_t cr : chosen) delete_whole(h, cr);
  }
  *remaining = stranded_count(h);
}

void db__cr_remove_by_view_80(db_handle_t* h, db_dbid_t view, db_cursor_t** c, int32_t* deleted) {
  *deleted = 0;
  if (!*c) *c = db__cursor_create(h, 0);
  std::vector<db_dbid_t> found;
  bool ended = false;
  {
    db_inhibit_scope defer;
    db__kv pos{0u};
    bool ok = DBR_FIND(F_DBID, pos) || DBR_NEXT(F_DBID);
    for (; ok && (int)found.size() < REMOVE_BATCH; ok = DBR_NEXT(F_DBID)) {
      db__img r(h);
      DBR_READ(r);
      if (r.u32(F_VIEW) == view) found.push_back(r.u32(F_DBID));
    }
    ended = !ok;
  }
  for (db_dbid_t cr : found) delete_whole(h, cr);
  *deleted = (int32_t)found.size();
  if (ended && *deleted < REMOVE_BATCH) db__cursor_close(h, c);
}

#define T DB__TWIN
T(int, db__cr_create_cr,
  (db_handle_t * h, db_dbid_t v, uint32_t tl, uint32_t th, const db_cr_data_t* d, int32_t nd,
   const tbs_oid_t* dos, int32_t ns, const db_dbid_t* s, uint32_t s1, uint32_t s2, int32_t np,
   const uint32_t* p, db_dbid_t* cr),
  (h, v, tl, th, d, nd, dos, ns, s, s1, s2, np, p, cr))
T(void, db__cr_add_do, (db_handle_t * h, db_dbid_t cr, const tbs_oid_t* o), (h, cr, o))
T(db_dbid_t, db__cr_find_do_cr, (db_handle_t * h, const tbs_oid_t* o), (h, o))
T(int, db__cr_find_dos_crs,
  (db_handle_t * h, int32_t n, const tbs_oid_t* const* o, db_dbid_t* c, int32_t* cnt),
  (h, n, o, c, cnt))
T(void, db__cr_set_cr_data, (db_handle_t * h, db_dbid_t cr, db_dbid_t v, const db_cr_data_t* d),
  (h, cr, v, d))
T(void, db__cr_get_cr,
  (db_handle_t * h, db_dbid_t cr, db_dbid_t* v, db_cr_data_t** d, tbs_oid_t** o, int32_t* no,
   db_dbid_t** s, int32_t* ns, uint32_t* s1, uint32_t* s2, uint32_t** p, int32_t* np),
  (h, cr, v, d, o, no, s, ns, s1, s2, p, np))
T(void, db__cr_get_head, (db_handle_t * h, db_dbid_t cr, uint32_t m, db_cr_data_t** d, uint32_t* w),
  (h, cr, m, d, w))
T(void, db__cr_free_cr, (db_handle_t * h, db_cr_data_t* d, tbs_oid_t* o, db_dbid_t* s, uint32_t* p),
  (h, d, o, s, p))
T(void, db__cr_get_shopping_info,
  (db_handle_t * h, db_dbid_t cr, uint32_t* s1, uint32_t* s2, uint64_t* p, int32_t* np),
  (h, cr, s1, s2, p, np))
T(void, db__cr_add_ref, (db_handle_t * h, db_dbid_t cr), (h, cr))
T(void, db__cr_drop_ref, (db_handle_t * h, db_dbid_t cr), (h, cr))
T(void, db__cr_delete_stranded_crs,
  (db_handle_t * h, db_dbid_t v, int32_t a, int32_t m, int32_t* d, int32_t* r), (h, v, a, m, d, r))
T(void, db__cr_remove_by_view, (db_handle_t * h, db_dbid_t v, db_cursor_t** c, int32_t* d),
  (h, v, c, d))
#undef T
