// db__do.cpp - derived objects: where their data is held, the names they
// are cataloged under, the reuse searches over those names, and the
// per-view link counts that storage reclamation reads.
//
// do_rec (record type 10044; schema 54: 10026), 24 bytes, one per DO:
//   OFFSET  SIZE  DESCRIPTION
//   0       4     do_dbid (44000): the DO's dbid, found through key 44006
//   4       4     do_in_container (44001): nonzero when a container holds the data
//   8       4     do_holder (44002): the holding view or container; 0 none
//   12      4     do_pool (44003): the container's storage pool; 0 none
//   16      4     do_storage (44004): do_pool when set, else do_holder
//   20      4     do_cr (44005): the configuration record; 0 none
// Key 44006 do_storage_key (do_dbid, do_storage) finds a DO and drives the
// listings by kind and by storage.
//
// do_name_rec (10045; schema 54: 10027), 40 bytes, one per catalog entry,
// member of set 20014 (schema 54: 20001) owned by its do_rec:
//   0       4     do_name_do (45000)
//   4       4     do_name_dir (45001): the directory cataloging the DO
//   8       4     do_name_shop1 (45002): copy of the CR's first matching word
//   12      4     do_name_shop2 (45003): copy of the second
//   16      8     do_name_pairs (45004): the CR's pair list (owned by the CR)
//   24      8     do_name_name (45005): the name, a shared string
//   32      4     do_name_in_container (45006): copy of do_in_container
//   36      4     padding
// Key 45007 (dir, name, shop1, shop2, in_container desc, do desc): shared
// DOs before unshared ones, newer before older.
//
// do_lc_rec (10046; schema 54: 10028, area 2), 24 bytes, one per DO OID:
//   0       16    do_lc_oid (46000)
//   16      4     do_lc_oid_hash (46001, key, not unique)
//   20      4     do_lc_total (46002): sum of the per-view counts
// do_view_lc_rec (10047; schema 54: 10029, area 2), 44 bytes, one per
// (DO, view) with a nonzero count:
//   0       16    do_view_lc_oid (47000)
//   16      4     do_view_lc_oid_hash (47001)
//   20      16    do_view_lc_view (47002): the view's UUID; null: no view
//   36      4     do_view_lc_view_hash (47003)
//   40      4     do_view_lc_count (47004), at least 1
// Keys 47005 (oid hash, view hash) and 47006 (view hash, oid hash).  Link
// counts name the DO and the view by identifier, not dbid, and live apart
// from both; equal hashes are told apart by the full identifiers.
#include "db/db_do.h"

#include <cstring>
#include <vector>

#include "db/db_cr.h"
#include "db/db_kinds.h"
#include "db/db_msg.h"
#include "db/db_ns.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db/db_vtree.h"
#include "db__do_fields.h"
#include "db__rec.h"
#include "dbk/dbk.h"
#include "ks/imsg.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__do"

namespace {

using namespace db__do_fields;

enum {
  R_DO = 10044,
  R_NAME = 10045,
  R_LC = 10046,
  R_VLC = 10047,
};

// Keys a storage or kind listing examines per call at least.
constexpr int STORAGE_SCAN = 1024, KIND_SCAN = 128, VIEWS_SCAN = 1024;

// Makes the DO's record current and reads it; an unknown DO ends the call
// as not found.
void do_load(db_handle_t* h, db_dbid_t dobj, db__img& d) {
  db_inhibit_scope defer;
  db__kv k{dobj, 0};
  if (!DBR_FIND(K_STORAGE, k)) {
    db__kv got;
    if (!DBR_NEXT(K_STORAGE) || (DBR_KREAD(got), got.w(0) != dobj)) {
      dbk_key_find(DB_FLD(h, K_STORAGE), k.b, h->task,
                   -1);  // leaves not-found as the task's status
      db__err_check_dbid_err(h, dobj, DB__UNIT, __LINE__);
    }
  }
  DBR_READ(d);
}

void holder_ref(db_handle_t* h, bool container, db_dbid_t holder, int delta) {
  if (!holder) return;
  if (container) {
    if (delta > 0)
      db__container_add_ref_80(h, holder);
    else
      db__container_drop_ref_80(h, holder);
  } else {
    if (delta > 0)
      db__view_add_ref_80(h, holder);
    else
      db__view_drop_ref_80(h, holder);
  }
}

// Deletes every name record of the DO whose record is current, releasing
// each name.  Leaves the DO record current.
void delete_names(db_handle_t* h) {
  dbk_addr_t dobj = DBR_CUR_ADDR();
  for (;;) {
    uint64_t name;
    {
      db_inhibit_scope defer;
      DBR_SET_CUR(dobj);
      DB_K(h, dbk_set_owner_from_cur(name_set(h), h->task, -1));
      if (DB_K_OK(h, dbk_set_find_first(name_set(h), h->task, -1), DBK_END_OF_SET) != 0) break;
      db__img nr(h);
      DBR_READ(nr);
      name = nr.u64(F_N_NAME);
      DBR_DELETE();
    }
    db__str_delete_str_80(h, name);
  }
  DBR_SET_CUR(dobj);
}

// The pair filter of the reuse search: the stored list (8 bytes a pair)
// accepts the request unless a requested key occurs only with other values.
bool pairs_accept(db_handle_t* h, uint64_t stored_id, const uint32_t* pairs, int32_t npairs) {
  if (npairs <= 0 || !stored_id) return true;
  char* text = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, stored_id, &text, &len);
  const uint8_t* s = (const uint8_t*)text;
  bool ok = true;
  for (int32_t i = 0; ok && i < npairs; i++) {
    bool key_seen = false, equal = false;
    for (uint32_t j = 0; j + 8 <= len; j += 8) {
      if (db__get32(s + j) != pairs[2 * i]) continue;
      key_seen = true;
      if (db__get32(s + j + 4) == pairs[2 * i + 1]) equal = true;
    }
    if (key_seen && !equal) ok = false;
  }
  db__str_free_str_80(h, &text);
  return ok;
}

// ---- link-count records ----

bool oid_eq(const uint8_t* a, const void* b) {
  return memcmp(a, b, 16) == 0;
}

// Makes the OID's total record current and reads it; false when none.
bool lc_find(db_handle_t* h, const tbs_oid_t* oid, db__img& t) {
  uint32_t hash = tbs_oid_to_hash32(oid);
  db_inhibit_scope defer;
  db__kv k{hash};
  for (bool ok = DBR_FIND(F_LC_HASH, k); ok; ok = DBR_NEXT(F_LC_HASH)) {
    DBR_READ(t);
    if (t.u32(F_LC_HASH) != hash) return false;
    if (oid_eq(t.at(F_LC_OID), oid->bytes)) return true;
  }
  return false;
}

// Makes the (OID, view) record current and reads it; false when none.
bool vlc_find(db_handle_t* h, const tbs_oid_t* oid, const tbs_uuid_t* view, db__img& v) {
  uint32_t oh = tbs_oid_to_hash32(oid), vh = tbs_uuid_to_hash32(view);
  db_inhibit_scope defer;
  db__kv k{oh, vh};
  for (bool ok = DBR_FIND(K_VLC_DO, k); ok; ok = DBR_NEXT(K_VLC_DO)) {
    DBR_READ(v);
    if (v.u32(F_VLC_OHASH) != oh || v.u32(F_VLC_VHASH) != vh) return false;
    if (oid_eq(v.at(F_VLC_OID), oid->bytes) && oid_eq(v.at(F_VLC_VIEW), view->bytes)) return true;
  }
  return false;
}

// Walks a two-word link-count key from the cursor's position.  Cursor
// words: 0 and 1 the last key read, 2 the last record's address, 3 set
// once started, 4 whether word 0 must stay fixed.  Records with an equal
// key follow each other in address order, so resuming skips those at or
// below the remembered address.  take(img) consumes one record and says
// whether to go on.  Returns true when the walk reached the end.
template <class Take>
bool lc_walk(db_handle_t* h, int key, db_cursor_t* k, Take&& take) {
  db_inhibit_scope defer;
  const uint32_t w0 = (uint32_t)k->w[0], w1 = (uint32_t)k->w[1];
  const bool started = k->w[3] != 0, fixed = k->w[4] != 0;
  db__kv pos{w0, w1};
  bool ok = DBR_FIND(key, pos) || DBR_NEXT(key);
  for (; ok; ok = DBR_NEXT(key)) {
    db__kv got;
    DBR_KREAD(got);
    if (fixed && got.w(0) != w0) return true;
    dbk_addr_t a = DBR_CUR_ADDR();
    if (started && got.w(0) == w0 && got.w(1) == w1 && a <= (dbk_addr_t)k->w[2]) continue;
    db__img r(h);
    DBR_READ(r);
    k->w[0] = got.w(0), k->w[1] = got.w(1), k->w[2] = (int64_t)a, k->w[3] = 1;
    if (!take(r)) return false;
  }
  return true;
}

// Cursor words of the name searches: 0 dir, 1 name id, 2 shop1, 3 shop2,
// 4 flag position, 5 DO position, 6 whether shop2 must match, 7 whether
// the name must match (named search).  From the position in words 0 to 5,
// each name record in key order goes to visit(nr), which lists it (moving
// the position) or passes it over and answers false once the record lies
// past the search.  Closes the cursor when the walk ended or listed fewer
// than max.
template <class Visit>
void name_walk(db_handle_t* h, db_cursor_t** c, int max, int* n, Visit&& visit) {
  db_cursor_t* k = *c;
  bool ended = false;
  {
    db_inhibit_scope defer;
    db__kv pos = name_key_at(h, k);
    (void)DBR_FIND(K_NAME, pos);
    while (*n < max && !ended) {
      if (!DBR_NEXT(K_NAME)) {
        ended = true;
        break;
      }
      db__img nr(h);
      DBR_READ(nr);
      ended = !visit(nr);
    }
  }
  if (ended || *n < max) db__cursor_close(h, c);
}

}  // namespace

// ---- DO records ----

void db__do_create_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t mtype) {
  db__img d(h);
  d.set(F_DBID, dbid);
  {
    db_inhibit_scope defer;
    DBR_CREATE(R_DO, d);
  }
  if (mtype == VOB_MTYPE_NSDIR_VERSION || mtype == VOB_MTYPE_DO_VERSION ||
      mtype == VOB_MTYPE_VERSION)
    db__ver_create_obj_80(h, dbid);
}

int db__do_delete_obj_80(db_handle_t* h, db_dbid_t dbid, int32_t mtype) {
  db__img d(h);
  do_load(h, dbid, d);
  delete_names(h);
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  holder_ref(h, d.u32(F_IN_CONT) != 0, d.u32(F_HOLDER), -1);
  if (db_dbid_t cr = d.u32(F_CR)) db__cr_drop_ref_80(h, cr);
  if (mtype == VOB_MTYPE_NSDIR_VERSION || mtype == VOB_MTYPE_DO_VERSION ||
      mtype == VOB_MTYPE_VERSION)
    db__ver_delete_obj_80(h, dbid);
  return 0;
}

void db__do_set_info_80(db_handle_t* h, db_dbid_t dobj, const db_dbid_t* dirs,
                        const char* const* names, int32_t n, int32_t in_container, db_dbid_t holder,
                        db_dbid_t pool, db_dbid_t cr) {
  if (n < 1 || !dirs || !names) DB_INTERNAL(h);
  if (pool && (!in_container || !holder)) DB_INTERNAL(h);
  tbs_oid_t oid;
  db__obj_dbid_to_oid_80(h, dobj, &oid);
  if (db__cr_find_do_cr_80(h, &oid) != cr) DB_INTERNAL(h);
  uint32_t shop1 = 0, shop2 = 0;
  uint64_t pairs = 0;
  if (cr) {
    int32_t np = 0;
    db__cr_get_shopping_info_80(h, cr, &shop1, &shop2, &pairs, &np);
  }
  db__img d(h);
  do_load(h, dobj, d);
  delete_names(h);
  const dbk_addr_t at = DBR_CUR_ADDR();
  for (int32_t i = 0; i < n; i++) {
    uint64_t name = db__str_store_ascii_str_80(h, names[i] ? names[i] : "");
    db__img nr(h);
    nr.set(F_N_DO, dobj);
    nr.set(F_N_DIR, dirs[i]);
    nr.set(F_N_SHOP1, shop1);
    nr.set(F_N_SHOP2, shop2);
    nr.set64(F_N_PAIRS, pairs);
    nr.set64(F_N_NAME, name);
    nr.set(F_N_IN_CONT, (uint32_t)in_container);
    db_inhibit_scope defer;
    DBR_SET_CUR(at);
    DB_K(h, dbk_set_owner_from_cur(name_set(h), h->task, -1));
    DBR_CREATE(R_NAME, nr);
    DB_K(h, dbk_set_connect(name_set(h), h->task, -1));
  }
  db_dbid_t old_cr = d.u32(F_CR);
  if (old_cr != cr) {
    if (old_cr) db__cr_drop_ref_80(h, old_cr);
    if (cr) db__cr_add_ref_80(h, cr);
    d.set(F_CR, cr);
  }
  db_dbid_t old_holder = d.u32(F_HOLDER);
  bool old_flag = d.u32(F_IN_CONT) != 0;
  if (old_holder == holder) {
    if (old_flag != (in_container != 0) && holder) DB_INTERNAL(h);
  } else {
    holder_ref(h, old_flag, old_holder, -1);
    holder_ref(h, in_container != 0, holder, 1);
  }
  d.set(F_IN_CONT, (uint32_t)in_container);
  d.set(F_HOLDER, holder);
  d.set(F_POOL, pool);
  d.set(F_STORAGE, pool ? pool : holder);
  db_inhibit_scope defer;
  DBR_SET_CUR(at);
  DBR_WRITE(d);
}

void db__do_move_do_80(db_handle_t* h, db_dbid_t dobj, int32_t in_container, db_dbid_t holder,
                       db_dbid_t pool) {
  if (pool && (!in_container || !holder)) DB_INTERNAL(h);
  db__img d(h);
  do_load(h, dobj, d);
  const db_dbid_t old_holder = d.u32(F_HOLDER);
  const bool old_flag = d.u32(F_IN_CONT) != 0, new_flag = in_container != 0;
  if (holder == old_holder && old_flag != new_flag) DB_INTERNAL(h);
  d.set(F_IN_CONT, (uint32_t)in_container);
  d.set(F_HOLDER, holder);
  d.set(F_POOL, pool);
  d.set(F_STORAGE, pool ? pool : holder);
  {
    db_inhibit_scope defer;
    DBR_WRITE(d);
    if (old_flag != new_flag) {
      DB_K(h, dbk_set_owner_from_cur(name_set(h), h->task, -1));
      for (int st = DB_K_OK(h, dbk_set_find_first(name_set(h), h->task, -1), DBK_END_OF_SET);
           st == 0; st = DB_K_OK(h, dbk_set_find_next(name_set(h), h->task, -1), DBK_END_OF_SET)) {
        db__img nr(h);
        DBR_READ(nr);
        nr.set(F_N_IN_CONT, (uint32_t)in_container);
        DBR_WRITE(nr);
      }
    }
  }
  if (holder != old_holder) {
    holder_ref(h, old_flag, old_holder, -1);
    holder_ref(h, new_flag, holder, 1);
  }
}

void db__do_get_info_80(db_handle_t* h, db_dbid_t dobj, db_dbid_t** dirs, char*** names, int32_t* n,
                        int32_t* in_container, db_dbid_t* holder, db_dbid_t* pool, db_dbid_t* cr) {
  const int given = (dirs != nullptr) + (names != nullptr) + (n != nullptr);
  if (given != 0 && given != 3) DB_INTERNAL(h);
  db__img d(h);
  do_load(h, dobj, d);
  if (in_container) *in_container = (int32_t)d.u32(F_IN_CONT);
  if (holder) *holder = d.u32(F_HOLDER);
  if (pool) *pool = d.u32(F_POOL);
  if (cr) *cr = d.u32(F_CR);
  if (!given) return;
  int32_t count = 0;
  std::vector<std::pair<db_dbid_t, uint64_t>> entries;
  {
    db_inhibit_scope defer;
    DB_K(h, dbk_set_owner_from_cur(name_set(h), h->task, -1));
    DB_K(h, dbk_set_count_members(name_set(h), &count, h->task, -1));
    for (int st = DB_K_OK(h, dbk_set_find_first(name_set(h), h->task, -1), DBK_END_OF_SET); st == 0;
         st = DB_K_OK(h, dbk_set_find_next(name_set(h), h->task, -1), DBK_END_OF_SET)) {
      db__img nr(h);
      DBR_READ(nr);
      entries.emplace_back(nr.u32(F_N_DIR), nr.u64(F_N_NAME));
    }
  }
  if ((size_t)count != entries.size()) DB_INTERNAL(h);
  db_dbid_t* dv = (db_dbid_t*)stg_malloc(sizeof(db_dbid_t) * (size_t)(count ? count : 1));
  char** nv = (char**)stg_malloc(sizeof(char*) * (size_t)(count ? count : 1));
  if (!dv || !nv) {
    stg_free(dv);
    stg_free(nv);
    DB_INTERNAL(h);
  }
  for (int32_t i = 0; i < count; i++) nv[i] = nullptr;
  *dirs = dv, *names = nv, *n = count;
  for (int32_t i = 0; i < count; i++) {
    dv[i] = entries[(size_t)i].first;
    nv[i] = db__str_get_ascii_str_80(h, entries[(size_t)i].second);
  }
}

void db__do_free_do_info_80(db_handle_t*, db_dbid_t* dirs, char** names, int32_t n) {
  if (dirs) stg_free(dirs);
  if (names) {
    for (int32_t i = 0; i < n; i++)
      if (names[i]) stg_free(names[i]);
    stg_free(names);
  }
}

void db__do_containers_80(db_handle_t* h, const tbs_oid_t* oids, int32_t count,
                          db_do_container_info_t* out, int32_t buf_size, char* buf, int32_t* used,
                          int32_t* done) {
  *used = 0, *done = 0;
  for (int32_t i = 0; i < count; i++) {
    db_do_container_info_t e{db__obj_oid_to_dbid_80(h, &oids[i]), 0, 0};
    char* text = nullptr;
    if (e.dbid) {
      if (db__obj_get_obj_mtype_80(h, e.dbid) == VOB_MTYPE_DO) {
        db__img d(h);
        do_load(h, e.dbid, d);
        e.pool = d.u32(F_POOL);
        e.in_container = d.u32(F_IN_CONT) ? 1 : 0;
        if (e.in_container)
          text = db__str_get_ascii_str_80(h, db__container_get_pname_80(h, d.u32(F_HOLDER)));
      } else {
        e.dbid = 0;
      }
    }
    const size_t len = text ? strlen(text) : 0;
    if ((size_t)*used + len + 1 > (size_t)(buf_size > 0 ? buf_size : 0)) {
      if (text) stg_free(text);
      return;
    }
    if (len) memcpy(buf + *used, text, len);
    buf[*used + (int32_t)len] = '\0';
    if (text) stg_free(text);
    *used += (int32_t)len + 1;
    out[i] = e;
    ++*done;
  }
}

// ---- searches ----

// Cursor words: as name_walk says.
void db__do_next_shopping_dos_80(db_handle_t* h, db_dbid_t dir, const char* name, uint32_t shop1,
                                 uint32_t shop2, db_cursor_t** c, const uint32_t* pairs,
                                 int32_t npairs, int max, db_dbid_t* out, int* n) {
  *n = 0;
  if (max < 0 || npairs < 0 || (npairs > 0 && !pairs)) DB_INTERNAL(h);
  if (!*c) {
    uint64_t id = name ? db__str_find_ascii_str_80(h, name) : 0;
    if (!id) return;
    *c = db__cursor_create(h, 0);
    db_cursor_t* k = *c;
    k->w[0] = dir, k->w[1] = (int64_t)id, k->w[2] = shop1, k->w[3] = shop2;
    k->w[4] = FLAG_START, k->w[5] = DO_START, k->w[6] = shop2 != 0;
  }
  db_cursor_t* k = *c;
  name_walk(h, c, max, n, [&](db__img& nr) {
    if (nr.u32(F_N_DIR) != (uint32_t)k->w[0] || nr.u64(F_N_NAME) != (uint64_t)k->w[1] ||
        nr.u32(F_N_SHOP1) != (uint32_t)k->w[2] ||
        (k->w[6] && nr.u32(F_N_SHOP2) != (uint32_t)k->w[3]))
      return false;
    if (!pairs_accept(h, nr.u64(F_N_PAIRS), pairs, npairs)) return true;
    k->w[3] = nr.u32(F_N_SHOP2), k->w[4] = nr.u32(F_N_IN_CONT), k->w[5] = nr.u32(F_N_DO);
    out[(*n)++] = nr.u32(F_N_DO);
    return true;
  });
}

void db__do_next_named_dos_80(db_handle_t* h, db_dbid_t dir, const char* name, db_cursor_t** c,
                              int max, db_dbid_t* out, int* n) {
  DBR_LIST_CHECK();
  if (!*c) {
    uint64_t id = 0;
    if (name && !(id = db__str_find_ascii_str_80(h, name))) return;
    *c = db__cursor_create(h, 0);
    db_cursor_t* k = *c;
    k->w[0] = dir, k->w[1] = (int64_t)id, k->w[4] = FLAG_START, k->w[5] = DO_START,
    k->w[7] = name != nullptr;
  }
  db_cursor_t* k = *c;
  name_walk(h, c, max, n, [&](db__img& nr) {
    if (nr.u32(F_N_DIR) != (uint32_t)k->w[0] || (k->w[7] && nr.u64(F_N_NAME) != (uint64_t)k->w[1]))
      return false;
    k->w[1] = (int64_t)nr.u64(F_N_NAME), k->w[2] = nr.u32(F_N_SHOP1), k->w[3] = nr.u32(F_N_SHOP2);
    k->w[4] = nr.u32(F_N_IN_CONT), k->w[5] = nr.u32(F_N_DO);
    out[(*n)++] = nr.u32(F_N_DO);
    return true;
  });
}

// Cursor words: 0 the storage, 1 and 2 the key position (dbid, storage).
void db__do_next_storage_dos_80(db_handle_t* h, db_dbid_t storage, int32_t, db_cursor_t** c,
                                int max, db_dbid_t* out, int* n) {
  DBR_LIST_CHECK();
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = storage, (*c)->w[1] = DO_START, (*c)->w[2] = 0;
  }
  db_cursor_t* k = *c;
  const int limit = max < STORAGE_SCAN ? STORAGE_SCAN : max;
  int examined = 0;
  {
    db_inhibit_scope defer;
    db__kv pos{(uint32_t)k->w[1], (uint32_t)k->w[2]};
    (void)DBR_FIND(K_STORAGE, pos);
    while (*n < max && examined < limit) {
      if (!DBR_PREV(K_STORAGE)) break;
      db__kv got;
      DBR_KREAD(got);
      examined++;
      k->w[1] = got.w(0), k->w[2] = got.w(1);
      if (got.w(1) == (uint32_t)k->w[0]) out[(*n)++] = got.w(0);
    }
  }
  if (*n < max && examined < limit) db__cursor_close(h, c);
}

// Cursor words: 0 the kind, 1 and 2 the key position (dbid, storage).
void db__do_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out,
                         int* n) {
  if (mtype == VOB_MTYPE_DO_VERSION) return db__ver_next_objs_80(h, mtype, c, max, out, n);
  DBR_LIST_CHECK();
  if (!*c) {
    if (mtype != VOB_MTYPE_DO && mtype != VOB_MTYPE_VIEW_DO && mtype != VOB_MTYPE_NSHAREABLE_DO)
      DB_INTERNAL(h);
    *c = db__cursor_create(h, mtype);
    (*c)->w[0] = mtype;
  }
  db_cursor_t* k = *c;
  const int limit = max < KIND_SCAN ? KIND_SCAN : max;
  int examined = 0;
  while (*n < max && examined < limit) {
    db__kv got;
    {
      db_inhibit_scope defer;
      // No DO has dbid 0, so the first position is never found exactly.
      db__kv pos{(uint32_t)k->w[1], (uint32_t)k->w[2]};
      (void)DBR_FIND(K_STORAGE, pos);
      if (!DBR_NEXT(K_STORAGE)) break;
      DBR_KREAD(got);
    }
    examined++;
    k->w[1] = got.w(0), k->w[2] = got.w(1);
    if (db__obj_get_obj_mtype_80(h, got.w(0)) == (vob_mtype_t)k->w[0]) out[(*n)++] = got.w(0);
  }
  if (*n < max && examined < limit) db__cursor_close(h, c);
}

// ---- link counts ----

void db__do_create_link_count_80(db_handle_t* h, const tbs_oid_t* oid) {
  if (!oid || tbs_oid_is_null(oid)) DB_INTERNAL(h);
  db__img t(h);
  if (lc_find(h, oid, t)) {
    if (t.i32(F_LC_TOTAL) != 0) DB_INTERNAL(h);
    return;
  }
  db__img nt(h);
  memcpy(nt.at(F_LC_OID), oid->bytes, 16);
  nt.set(F_LC_HASH, tbs_oid_to_hash32(oid));
  db_inhibit_scope defer;
  DBR_CREATE(R_LC, nt);
}

int db__do_update_link_count_80(db_handle_t* h, const tbs_oid_t* oid, const tbs_uuid_t* view,
                                int32_t delta) {
  if (delta != 1 && delta != -1) DB_INTERNAL(h);
  if (!oid || !view) DB_INTERNAL(h);
  db__img t(h);
  if (!lc_find(h, oid, t)) {
    if (delta < 0) return 0;
    if (tbs_oid_is_null(oid)) DB_INTERNAL(h);
    memcpy(t.at(F_LC_OID), oid->bytes, 16);
    t.set(F_LC_HASH, tbs_oid_to_hash32(oid));
    t.set(F_LC_TOTAL, 0);
    db_inhibit_scope defer;
    DBR_CREATE(R_LC, t);
  }
  const dbk_addr_t total_at = DBR_CUR_ADDR();
  db__img v(h);
  if (!vlc_find(h, oid, view, v)) {
    if (delta < 0) {
      if (!tbs_uuid_is_null(view)) return db__do_update_link_count_80(h, oid, &TBS_UUID_NULL, -1);
      return 1;
    }
    memcpy(v.at(F_VLC_OID), oid->bytes, 16);
    v.set(F_VLC_OHASH, tbs_oid_to_hash32(oid));
    memcpy(v.at(F_VLC_VIEW), view->bytes, 16);
    v.set(F_VLC_VHASH, tbs_uuid_to_hash32(view));
    v.set(F_VLC_COUNT, 0);
    db_inhibit_scope defer;
    DBR_CREATE(R_VLC, v);
  }
  const int32_t count = v.i32(F_VLC_COUNT) + delta;
  if (count < 0) DB_INTERNAL(h);
  {
    db_inhibit_scope defer;
    if (count == 0) {
      DBR_DELETE();
    } else {
      v.set(F_VLC_COUNT, (uint32_t)count);
      DBR_WRITE(v);
    }
  }
  const int32_t total = t.i32(F_LC_TOTAL) + delta;
  if (total < 0) {
    char text[64];
    tbs_oid_to_str(oid, text, sizeof text);
    imsg_print(IMSG_ERROR, DB_CAT, 35, text, (int)total);
    // The per-view change is already made: the update may only be abandoned.
    if (h->trans_kind == 2) h->trans_doomed = 1;
    db__err_abort_call();
  }
  t.set(F_LC_TOTAL, (uint32_t)total);
  db_inhibit_scope defer;
  DBR_SET_CUR(total_at);
  DBR_WRITE(t);
  return 1;
}

int db__do_delete_link_count_80(db_handle_t* h, const tbs_oid_t* oid) {
  db__img t(h);
  if (!lc_find(h, oid, t)) return 0;
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  for (;;) {
    // Views of this OID, found afresh each time: deleting moves the key.
    const uint32_t oh = tbs_oid_to_hash32(oid);
    bool found = false;
    db_inhibit_scope defer;
    db__kv k{oh, 0};
    for (bool ok = DBR_FIND(K_VLC_DO, k) || DBR_NEXT(K_VLC_DO); ok; ok = DBR_NEXT(K_VLC_DO)) {
      db__img v(h);
      DBR_READ(v);
      if (v.u32(F_VLC_OHASH) != oh) break;
      if (oid_eq(v.at(F_VLC_OID), oid->bytes)) {
        DBR_DELETE();
        found = true;
        break;
      }
    }
    if (!found) break;
  }
  return 1;
}

int db__do_get_link_count_80(db_handle_t* h, const tbs_oid_t* oid, int32_t* total) {
  db__img t(h);
  if (!lc_find(h, oid, t)) return 0;
  *total = t.i32(F_LC_TOTAL);
  return 1;
}

int db__do_link_count_view_80(db_handle_t* h, const tbs_oid_t* oid, const tbs_uuid_t* view,
                              int32_t* count) {
  db__img v(h);
  if (!vlc_find(h, oid, view, v)) {
    *count = 0;
    return 0;
  }
  *count = v.i32(F_VLC_COUNT);
  return 1;
}

// Cursor words: 0 the last hash, 2 the last record's address, 3 started.
void db__do_next_link_counts_80(db_handle_t* h, int32_t max_total, db_cursor_t** c, int max,
                                tbs_oid_t* oids, int32_t* totals, int* n) {
  DBR_LIST_CHECK();
  if (!*c) *c = db__cursor_create(h, 0);
  db_cursor_t* k = *c;
  bool ended = true;
  if (max > 0) {
    db_inhibit_scope defer;
    const uint32_t w0 = (uint32_t)k->w[0];
    const bool started = k->w[3] != 0;
    db__kv pos{w0};
    bool ok = started ? (DBR_FIND(F_LC_HASH, pos) || DBR_NEXT(F_LC_HASH)) : DBR_FIRST(F_LC_HASH);
    for (; ok; ok = DBR_NEXT(F_LC_HASH)) {
      if (*n >= max) {
        ended = false;
        break;
      }
      dbk_addr_t a = DBR_CUR_ADDR();
      db__img t(h);
      DBR_READ(t);
      if (started && t.u32(F_LC_HASH) == w0 && a <= (dbk_addr_t)k->w[2]) continue;
      k->w[0] = t.u32(F_LC_HASH), k->w[2] = (int64_t)a, k->w[3] = 1;
      if (max_total >= 0 && t.i32(F_LC_TOTAL) > max_total) continue;
      memcpy(oids[*n].bytes, t.at(F_LC_OID), 16);
      totals[(*n)++] = t.i32(F_LC_TOTAL);
    }
  } else {
    ended = false;
  }
  if (ended && *n < max) db__cursor_close(h, c);
}

void db__do_next_link_count_views_80(db_handle_t* h, const tbs_oid_t* oid, db_cursor_t** c, int max,
                                     tbs_uuid_t* uuids, int32_t* counts, int* n) {
  DBR_LIST_CHECK();
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = tbs_oid_to_hash32(oid), (*c)->w[4] = 1;
  }
  if (max == 0) return;
  bool end = lc_walk(h, K_VLC_DO, *c, [&](db__img& v) {
    if (!oid_eq(v.at(F_VLC_OID), oid->bytes)) return true;
    memcpy(uuids[*n].bytes, v.at(F_VLC_VIEW), 16);
    counts[(*n)++] = v.i32(F_VLC_COUNT);
    return *n < max;
  });
  if (end) db__cursor_close(h, c);
}

void db__do_next_view_link_counts_80(db_handle_t* h, const tbs_uuid_t* view, db_cursor_t** c,
                                     int max, tbs_oid_t* oids, int32_t* counts, int* n) {
  DBR_LIST_CHECK();
  if (!*c) {
    *c = db__cursor_create(h, 0);
    (*c)->w[0] = tbs_uuid_to_hash32(view), (*c)->w[4] = 1;
  }
  if (max == 0) return;
  bool end = lc_walk(h, K_VLC_VIEW, *c, [&](db__img& v) {
    if (!oid_eq(v.at(F_VLC_VIEW), view->bytes)) return true;
    memcpy(oids[*n].bytes, v.at(F_VLC_OID), 16);
    counts[(*n)++] = v.i32(F_VLC_COUNT);
    return *n < max;
  });
  if (end) db__cursor_close(h, c);
}

// Cursor pointer 0: the last UUID reported (null at first), 16 bytes.
void db__do_all_next_link_count_views_80(db_handle_t* h, db_cursor_t** c, int max,
                                         tbs_uuid_t* uuids, int* n) {
  DBR_LIST_CHECK();
  if (!*c) *c = db__cursor_create(h, 0);
  db_cursor_t* k = *c;
  if (max == 0) return;
  uint8_t* last = (uint8_t*)&k->w[8];  // words 8 and 9 hold the last UUID reported
  int examined = 0;
  bool end = lc_walk(h, K_VLC_VIEW, k, [&](db__img& v) {
    if (!oid_eq(v.at(F_VLC_VIEW), last)) {
      memcpy(last, v.at(F_VLC_VIEW), 16);
      memcpy(uuids[(*n)++].bytes, last, 16);
    }
    return ++examined <= VIEWS_SCAN && *n < max;
  });
  if (end && *n < max) db__cursor_close(h, c);
}

#define T DB__TWIN
T(void, db__do_create_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(int, db__do_delete_obj, (db_handle_t * h, db_dbid_t d, int32_t m), (h, d, m))
T(void, db__do_next_objs,
  (db_handle_t * h, int32_t t, db_cursor_t** c, int m, db_dbid_t* o, int* n), (h, t, c, m, o, n))
T(void, db__do_set_info,
  (db_handle_t * h, db_dbid_t d, const db_dbid_t* dirs, const char* const* names, int32_t n,
   int32_t f, db_dbid_t hd, db_dbid_t p, db_dbid_t cr),
  (h, d, dirs, names, n, f, hd, p, cr))
T(void, db__do_move_do, (db_handle_t * h, db_dbid_t d, int32_t f, db_dbid_t hd, db_dbid_t p),
  (h, d, f, hd, p))
T(void, db__do_get_info,
  (db_handle_t * h, db_dbid_t d, db_dbid_t** dirs, char*** names, int32_t* n, int32_t* f,
   db_dbid_t* hd, db_dbid_t* p, db_dbid_t* cr),
  (h, d, dirs, names, n, f, hd, p, cr))
T(void, db__do_free_do_info, (db_handle_t * h, db_dbid_t* d, char** nm, int32_t n), (h, d, nm, n))
T(void, db__do_containers,
  (db_handle_t * h, const tbs_oid_t* o, int32_t cnt, db_do_container_info_t* out, int32_t bs,
   char* b, int32_t* u, int32_t* dn),
  (h, o, cnt, out, bs, b, u, dn))
T(void, db__do_next_named_dos,
  (db_handle_t * h, db_dbid_t d, const char* nm, db_cursor_t** c, int m, db_dbid_t* o, int* n),
  (h, d, nm, c, m, o, n))
T(void, db__do_next_shopping_dos,
  (db_handle_t * h, db_dbid_t d, const char* nm, uint32_t s1, uint32_t s2, db_cursor_t** c,
   const uint32_t* p, int32_t np, int m, db_dbid_t* o, int* n),
  (h, d, nm, s1, s2, c, p, np, m, o, n))
T(void, db__do_next_storage_dos,
  (db_handle_t * h, db_dbid_t s, int32_t k, db_cursor_t** c, int m, db_dbid_t* o, int* n),
  (h, s, k, c, m, o, n))
T(void, db__do_create_link_count, (db_handle_t * h, const tbs_oid_t* o), (h, o))
T(int, db__do_update_link_count,
  (db_handle_t * h, const tbs_oid_t* o, const tbs_uuid_t* v, int32_t d), (h, o, v, d))
T(int, db__do_delete_link_count, (db_handle_t * h, const tbs_oid_t* o), (h, o))
T(int, db__do_get_link_count, (db_handle_t * h, const tbs_oid_t* o, int32_t* t), (h, o, t))
T(int, db__do_link_count_view,
  (db_handle_t * h, const tbs_oid_t* o, const tbs_uuid_t* v, int32_t* c), (h, o, v, c))
T(void, db__do_next_link_counts,
  (db_handle_t * h, int32_t mt, db_cursor_t** c, int m, tbs_oid_t* o, int32_t* t, int* n),
  (h, mt, c, m, o, t, n))
T(void, db__do_next_link_count_views,
  (db_handle_t * h, const tbs_oid_t* o, db_cursor_t** c, int m, tbs_uuid_t* u, int32_t* ct, int* n),
  (h, o, c, m, u, ct, n))
T(void, db__do_next_view_link_counts,
  (db_handle_t * h, const tbs_uuid_t* v, db_cursor_t** c, int m, tbs_oid_t* o, int32_t* ct, int* n),
  (h, v, c, m, o, ct, n))
T(void, db__do_all_next_link_count_views,
  (db_handle_t * h, db_cursor_t** c, int m, tbs_uuid_t* u, int* n), (h, c, m, u, n))
#undef T
