// db__replica.cpp - the kind-specific records of replica types and
// replicas, and the epoch rows of replication: per row replica, the epoch
// number last known of each column replica.
//
// rptype_rec (10059; 54: 10041), 16 bytes: rptype_dbid (59000, unique
//   key) at 0, rptype_value (59001) at 4, rptype_entries (59002: shared
//   string of count 8-byte entries, opaque here) at 8.
// replica_rec (10060; 54: 10042), 24 bytes (54: 20):
//   OFFSET  SIZE  DESCRIPTION
//   0       4     replica_dbid (60000, unique key)
//   4       4     padding
//   8       8     replica_host (60001): shared string, 0 none
//   16      4     replica_value (60002): the low word of the caller's value
//   20      4     replica_value_copy (60003): the same word, never read (not in 54)
// epoch_rec (10061; 54: 10043), 12 bytes: epoch_row (61000) at 0,
//   epoch_col (61001) at 4, epoch_value (61002) at 8; key 61003 (row, col),
//   one record per pair.
// export_rec (10062; 54: 10044), 20 bytes (54: 16): export_replica (62000)
//   at 0, export_time_lo (62001) at 4, export_time_hi (62002, always 0) at
//   8, export_col (62003) at 12, export_value (62004) at 16; key 62005
//   (replica, time lo, time hi, col).  Schema 54 has no high word: col
//   44002, value 44003, key 44004 (replica, time, col).
#include "db/db_replica.h"

#include <cstring>
#include <string>
#include <vector>

#include "db/db_kinds.h"
#include "db/db_obj.h"
#include "db/db_str.h"
#include "db__rec.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__replica"

namespace {

std::string get_bytes(db_handle_t* h, uint64_t id) {
  if (!id) return std::string();
  char* text = nullptr;
  uint32_t len = 0;
  db__str_get_str_80(h, id, &text, &len);
  std::string s(text ? text : "", len);
  db__str_free_str_80(h, &text);
  return s;
}

void load(db_handle_t* h, int key, db_dbid_t dbid, db__img& img) {
  db_inhibit_scope defer;
  DBR_LOAD(img, key, dbid);
}

// Export-record fields and key of the handle's schema, as schema-80
// numbers that DB_FLD maps: schema 54 lacks the high time word, so its
// later fields sit one number lower.
bool s54(const db_handle_t* h) {
  return DB_IS_54(h);
}
int ex_col(const db_handle_t* h) {
  return s54(h) ? DB_FLD_EXPORT_TIME_HI : DB_FLD_EXPORT_COL;
}
int ex_value(const db_handle_t* h) {
  return s54(h) ? DB_FLD_EXPORT_COL : DB_FLD_EXPORT_VALUE;
}
int ex_key(const db_handle_t* h) {
  return s54(h) ? DB_FLD_EXPORT_VALUE : DB_FLD_EXPORT_KEY;
}

db__kv ex_kv(const db_handle_t* h, db_dbid_t replica, uint32_t lo, db_dbid_t col) {
  return s54(h) ? db__kv{replica, lo, col} : db__kv{replica, lo, 0, col};
}
struct ex_cell {
  db_dbid_t replica;
  uint32_t lo;
  db_dbid_t col;
};
ex_cell ex_read(db_handle_t* h, const db__kv& k) {
  return s54(h) ? ex_cell{k.w(0), k.w(1), k.w(2)} : ex_cell{k.w(0), k.w(1), k.w(3)};
}

// Copies pairs into a block the caller frees with the row's free call.
void hand_out(db_handle_t* h, const std::vector<db_epoch_entry_t>& got, db_epoch_entry_t** entries,
              uint32_t* count) {
  if (got.empty()) return;
  db_inhibit_scope defer;
  *entries = (db_epoch_entry_t*)stg_malloc(got.size() * sizeof(db_epoch_entry_t));
  if (!*entries) DB_INTERNAL(h);
  memcpy(*entries, got.data(), got.size() * sizeof(db_epoch_entry_t));
  *count = (uint32_t)got.size();
}

}  // namespace

// ---- replica types ----

void db__replica_type_create_obj_80(db_handle_t* h, db_dbid_t rptype) {
  db__img img(h);
  img.set(DB_FLD_RPTYPE_DBID, rptype);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_RPTYPE, img);
}

void db__replica_type_set_info_80(db_handle_t* h, db_dbid_t rptype, const db_rptype_info_t* info) {
  if (info->count < 0 || (info->count > 0 && !info->entries)) DB_INTERNAL(h);
  uint64_t id = info->count ? db__str_store_str_80(h, info->entries, (size_t)info->count * 8) : 0;
  db__img img(h);
  load(h, DB_FLD_RPTYPE_DBID, rptype, img);
  uint64_t old = img.u64(DB_FLD_RPTYPE_ENTRIES);
  img.set(DB_FLD_RPTYPE_VALUE, (uint32_t)info->value);
  img.set64(DB_FLD_RPTYPE_ENTRIES, id);
  {
    db_inhibit_scope defer;
    DBR_WRITE(img);
  }
  if (old) db__str_delete_str_80(h, old);
}

void db__replica_type_get_info_80(db_handle_t* h, db_dbid_t rptype, db_rptype_info_t* info) {
  db__img img(h);
  load(h, DB_FLD_RPTYPE_DBID, rptype, img);
  info->value = img.i32(DB_FLD_RPTYPE_VALUE);
  std::string e = get_bytes(h, img.u64(DB_FLD_RPTYPE_ENTRIES));
  info->count = (int32_t)(e.size() / 8);
  info->entries = nullptr;
  if (!info->count) return;
  db_inhibit_scope defer;
  info->entries = (uint8_t*)stg_malloc((size_t)info->count * 8);
  if (!info->entries) DB_INTERNAL(h);
  memcpy(info->entries, e.data(), (size_t)info->count * 8);
}

void db__replica_type_free_info_80(db_rptype_info_t* info) {
  db_inhibit_scope defer;
  stg_free(info->entries);
  info->entries = nullptr;
  info->count = 0;
}

void db__replica_type_delete_obj_80(db_handle_t* h, db_dbid_t rptype) {
  db__img img(h);
  load(h, DB_FLD_RPTYPE_DBID, rptype, img);
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  if (uint64_t id = img.u64(DB_FLD_RPTYPE_ENTRIES)) db__str_delete_str_80(h, id);
}

void db__replica_type_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,
                                   db_dbid_t* out, int* n) {
  if (!*c && mtype != VOB_MTYPE_REPLICA_TYPE) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, DB_FLD_RPTYPE_DBID, 0, c, max, out, n);
}

// ---- replicas ----

void db__replica_create_obj_80(db_handle_t* h, db_dbid_t replica, int32_t) {
  db__img img(h);
  img.set(DB_FLD_REPLICA_DBID, replica);
  db_inhibit_scope defer;
  DBR_CREATE(DB_REC_REPLICA, img);
}

void db__replica_set_info_80(db_handle_t* h, db_dbid_t replica, const db_replica_info_t* info) {
  uint64_t id = info->host && *info->host ? db__str_store_ascii_str_80(h, info->host) : 0;
  db__img img(h);
  load(h, DB_FLD_REPLICA_DBID, replica, img);
  uint64_t old = img.u64(DB_FLD_REPLICA_HOST);
  img.set64(DB_FLD_REPLICA_HOST, id);
  img.set(DB_FLD_REPLICA_VALUE, (uint32_t)info->value);
  if (!DB_IS_54(h)) img.set(DB_FLD_REPLICA_VALUE_COPY, (uint32_t)info->value);
  {
    db_inhibit_scope defer;
    DBR_WRITE(img);
  }
  if (old) db__str_delete_str_80(h, old);
}

void db__replica_get_info_80(db_handle_t* h, db_dbid_t replica, db_replica_info_t* info) {
  db__img img(h);
  load(h, DB_FLD_REPLICA_DBID, replica, img);
  std::string host = get_bytes(h, img.u64(DB_FLD_REPLICA_HOST));
  info->value = img.u32(DB_FLD_REPLICA_VALUE);
  db_inhibit_scope defer;
  info->host = (char*)stg_malloc(host.size() + 1);
  if (!info->host) DB_INTERNAL(h);
  memcpy(info->host, host.c_str(), host.size() + 1);
}

void db__replica_free_info_80(db_replica_info_t* info) {
  db_inhibit_scope defer;
  stg_free(info->host);
  info->host = nullptr;
}

int db__replica_delete_obj_80(db_handle_t* h, db_dbid_t replica, int32_t) {
  // Its row and its column in every other row.
  for (bool more = true; more;) {
    more = false;
    db_inhibit_scope defer;
    for (bool ok = DBR_FIRST(DB_FLD_EPOCH_KEY); ok; ok = DBR_NEXT(DB_FLD_EPOCH_KEY)) {
      db__kv v;
      DBR_KREAD(v);
      if (v.w(0) == replica || v.w(1) == replica) {
        DBR_DELETE();
        more = true;  // the key position went with the record: start again
        break;
      }
    }
  }
  for (bool more = true; more;) {
    more = false;
    db_inhibit_scope defer;
    for (bool ok = DBR_FIRST(ex_key(h)); ok; ok = DBR_NEXT(ex_key(h))) {
      db__kv v;
      DBR_KREAD(v);
      ex_cell c = ex_read(h, v);
      if (c.replica == replica || c.col == replica) {
        DBR_DELETE();
        more = true;
        break;
      }
    }
  }
  db__img img(h);
  load(h, DB_FLD_REPLICA_DBID, replica, img);
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  if (uint64_t id = img.u64(DB_FLD_REPLICA_HOST)) db__str_delete_str_80(h, id);
  return 0;
}

void db__replica_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,
                              db_dbid_t* out, int* n) {
  if (!*c && mtype != VOB_MTYPE_REPLICA) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, DB_FLD_REPLICA_DBID, 0, c, max, out, n);
}

// ---- epoch rows ----

void db__replica_set_epoch_row_entry_80(db_handle_t* h, db_dbid_t row,
                                        const db_epoch_entry_t* entry) {
  db__img img(h);
  db_inhibit_scope defer;
  db__kv k{row, entry->col};
  if (!DBR_FIND(DB_FLD_EPOCH_KEY, k)) {
    img.set(DB_FLD_EPOCH_ROW, row);
    img.set(DB_FLD_EPOCH_COL, entry->col);
    img.set(DB_FLD_EPOCH_VALUE, entry->value);
    DBR_CREATE(DB_REC_EPOCH, img);
    return;
  }
  DBR_READ(img);
  img.set(DB_FLD_EPOCH_VALUE, entry->value);
  DBR_WRITE(img);
}

int db__replica_delete_epoch_row_entry_80(db_handle_t* h, db_dbid_t row, db_dbid_t col) {
  db_inhibit_scope defer;
  db__kv k{row, col};
  if (!DBR_FIND(DB_FLD_EPOCH_KEY, k)) return 0;
  DBR_DELETE();
  return 1;
}

void db__replica_get_epoch_row_80(db_handle_t* h, db_dbid_t row, db_epoch_entry_t** entries,
                                  uint32_t* count) {
  *entries = nullptr;
  *count = 0;
  {
    db_inhibit_scope defer;
    DBR_LOCATE(DB_FLD_REPLICA_DBID, row);
  }
  std::vector<db_epoch_entry_t> got;
  {
    db_inhibit_scope defer;
    db__kv k{row, 0};
    // No cell has column 0: a match is damage.
    if (DBR_FIND(DB_FLD_EPOCH_KEY, k)) db__err_dbms(h, DB__UNIT, __LINE__);
    for (bool ok = DBR_NEXT(DB_FLD_EPOCH_KEY); ok; ok = DBR_NEXT(DB_FLD_EPOCH_KEY)) {
      db__img img(h);
      DBR_READ(img);
      if (img.u32(DB_FLD_EPOCH_ROW) != row) break;
      got.push_back({img.u32(DB_FLD_EPOCH_COL), img.u32(DB_FLD_EPOCH_VALUE)});
    }
  }
  hand_out(h, got, entries, count);
}

void db__replica_free_epoch_row_80(db_epoch_entry_t* entries) {
  db_inhibit_scope defer;
  stg_free(entries);
}

// ---- export rows ----
// Only times whose high word is 0 are kept: a set stores the low word, and
// a read or delete under another high word finds nothing.

void db__replica_set_export_row_80(db_handle_t* h, db_dbid_t replica, int64_t time, int32_t count,
                                   const db_epoch_entry_t* entries) {
  const uint32_t lo = (uint32_t)time;
  for (int32_t i = 0; i < count; i++) {
    db__img img(h);
    db_inhibit_scope defer;
    db__kv k = ex_kv(h, replica, lo, entries[i].col);
    if (!DBR_FIND(ex_key(h), k)) {
      img.set(DB_FLD_EXPORT_REPLICA, replica);
      img.set(DB_FLD_EXPORT_TIME_LO, lo);
      if (!s54(h)) img.set(DB_FLD_EXPORT_TIME_HI, 0);
      img.set(ex_col(h), entries[i].col);
      img.set(ex_value(h), entries[i].value);
      DBR_CREATE(DB_REC_EXPORT, img);
      continue;
    }
    DBR_READ(img);
    img.set(ex_value(h), entries[i].value);
    DBR_WRITE(img);
  }
}

void db__replica_get_export_row_80(db_handle_t* h, db_dbid_t replica, int64_t time,
                                   db_epoch_entry_t** entries, uint32_t* count) {
  *entries = nullptr;
  *count = 0;
  {
    db_inhibit_scope defer;
    DBR_LOCATE(DB_FLD_REPLICA_DBID, replica);
  }
  const uint32_t lo = (uint32_t)time;
  std::vector<db_epoch_entry_t> got;
  {
    db_inhibit_scope defer;
    db__kv k = ex_kv(h, replica, lo, 0);
    if (DBR_FIND(ex_key(h), k)) db__err_dbms(h, DB__UNIT, __LINE__);
    for (bool ok = (time >> 32) == 0 && DBR_NEXT(ex_key(h)); ok; ok = DBR_NEXT(ex_key(h))) {
      db__kv v;
      DBR_KREAD(v);
      ex_cell c = ex_read(h, v);
      if (c.replica != replica || c.lo != lo) break;
      db__img img(h);
      DBR_READ(img);
      got.push_back({img.u32(ex_col(h)), img.u32(ex_value(h))});
    }
  }
  hand_out(h, got, entries, count);
}

// Cursor words: 0 the last time handed out, 1 its first column seen, 2
// set once a time was handed out (so that an export time of 0 is listed
// too).
void db__replica_next_export_times_80(db_handle_t* h, db_dbid_t replica, db_cursor_t** c, int max,
                                      int64_t* out, int* n) {
  *n = 0;
  if (!*c) *c = db__cursor_create(h, 0);
  db_cursor_t* cur = *c;
  db_inhibit_scope defer;
  db__kv k = ex_kv(h, replica, (uint32_t)cur->w[0], (db_dbid_t)cur->w[1]);
  (void)DBR_FIND(ex_key(h), k);
  if (max <= 0) return;
  for (int steps = 0;;) {
    if (!DBR_NEXT(ex_key(h))) break;
    db__kv v;
    DBR_KREAD(v);
    ex_cell e = ex_read(h, v);
    if (e.replica != replica) break;
    if (!cur->w[2] || e.lo != (uint32_t)cur->w[0]) {
      cur->w[0] = e.lo;
      cur->w[1] = e.col;
      cur->w[2] = 1;
      out[(*n)++] = (int64_t)e.lo;
      if (steps >= 128) return;
    }
    steps++;
    if (*n >= max) return;
  }
  db__cursor_close(h, c);
}

int db__replica_delete_export_row_80(db_handle_t* h, db_dbid_t replica, int64_t time) {
  const uint32_t lo = (uint32_t)time;
  int deleted = 0;
  db_inhibit_scope defer;
  db__kv k = ex_kv(h, replica, lo, 0);
  if (DBR_FIND(ex_key(h), k)) db__err_dbms(h, DB__UNIT, __LINE__);
  if ((time >> 32) != 0) return 0;
  // Each deletion takes the key position with it: look again from column 0.
  for (bool more = true; more;) {
    more = false;
    db__kv z = ex_kv(h, replica, lo, 0);
    (void)DBR_FIND(ex_key(h), z);
    if (!DBR_NEXT(ex_key(h))) break;
    db__kv v;
    DBR_KREAD(v);
    ex_cell e = ex_read(h, v);
    if (e.replica != replica || e.lo != lo) break;
    DBR_DELETE();
    deleted = 1;
    more = true;
  }
  return deleted;
}

void db__replica_free_export_row_80(db_epoch_entry_t* entries) {
  db_inhibit_scope defer;
  stg_free(entries);
}

#define T DB__TWIN
T(void, db__replica_type_create_obj, (db_handle_t * h, db_dbid_t t), (h, t))
T(void, db__replica_type_set_info, (db_handle_t * h, db_dbid_t t, const db_rptype_info_t* i),
  (h, t, i))
T(void, db__replica_type_get_info, (db_handle_t * h, db_dbid_t t, db_rptype_info_t* i), (h, t, i))
T(void, db__replica_type_delete_obj, (db_handle_t * h, db_dbid_t t), (h, t))
T(void, db__replica_type_next_objs,
  (db_handle_t * h, int32_t m, db_cursor_t** c, int x, db_dbid_t* o, int* n), (h, m, c, x, o, n))
T(void, db__replica_create_obj, (db_handle_t * h, db_dbid_t r, int32_t m), (h, r, m))
T(void, db__replica_set_info, (db_handle_t * h, db_dbid_t r, const db_replica_info_t* i), (h, r, i))
T(void, db__replica_get_info, (db_handle_t * h, db_dbid_t r, db_replica_info_t* i), (h, r, i))
T(int, db__replica_delete_obj, (db_handle_t * h, db_dbid_t r, int32_t m), (h, r, m))
T(void, db__replica_next_objs,
  (db_handle_t * h, int32_t m, db_cursor_t** c, int x, db_dbid_t* o, int* n), (h, m, c, x, o, n))
T(void, db__replica_set_epoch_row_entry, (db_handle_t * h, db_dbid_t r, const db_epoch_entry_t* e),
  (h, r, e))
T(int, db__replica_delete_epoch_row_entry, (db_handle_t * h, db_dbid_t r, db_dbid_t c), (h, r, c))
T(void, db__replica_get_epoch_row,
  (db_handle_t * h, db_dbid_t r, db_epoch_entry_t** e, uint32_t* n), (h, r, e, n))
T(void, db__replica_set_export_row,
  (db_handle_t * h, db_dbid_t r, int64_t t, int32_t n, const db_epoch_entry_t* e), (h, r, t, n, e))
T(void, db__replica_get_export_row,
  (db_handle_t * h, db_dbid_t r, int64_t t, db_epoch_entry_t** e, uint32_t* n), (h, r, t, e, n))
T(void, db__replica_next_export_times,
  (db_handle_t * h, db_dbid_t r, db_cursor_t** c, int x, int64_t* o, int* n), (h, r, c, x, o, n))
T(int, db__replica_delete_export_row, (db_handle_t * h, db_dbid_t r, int64_t t), (h, r, t))
#undef T
void db__replica_type_free_info_54(db_rptype_info_t* i) {
  db__replica_type_free_info_80(i);
}
void db__replica_free_info_54(db_replica_info_t* i) {
  db__replica_free_info_80(i);
}
void db__replica_free_epoch_row_54(db_epoch_entry_t* e) {
  db__replica_free_epoch_row_80(e);
}
void db__replica_free_export_row_54(db_epoch_entry_t* e) {
  db__replica_free_export_row_80(e);
}
