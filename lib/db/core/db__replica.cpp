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

void db__replica_type_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out, int* n) {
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
  if (h->schema_version != 54) img.set(DB_FLD_REPLICA_VALUE_COPY, (uint32_t)info->value);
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
  db__img img(h);
  load(h, DB_FLD_REPLICA_DBID, replica, img);
  {
    db_inhibit_scope defer;
    DBR_DELETE();
  }
  if (uint64_t id = img.u64(DB_FLD_REPLICA_HOST)) db__str_delete_str_80(h, id);
  return 0;
}

void db__replica_next_objs_80(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max, db_dbid_t* out, int* n) {
  if (!*c && mtype != VOB_MTYPE_REPLICA) DB_INTERNAL(h);
  db__obj_next_objs_util_80(h, mtype, DB_FLD_REPLICA_DBID, 0, c, max, out, n);
}

// ---- epoch rows ----

void db__replica_set_epoch_row_entry_80(db_handle_t* h, db_dbid_t row, const db_epoch_entry_t* entry) {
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

void db__replica_get_epoch_row_80(db_handle_t* h, db_dbid_t row, db_epoch_entry_t** entries, uint32_t* count) {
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
  if (got.empty()) return;
  db_inhibit_scope defer;
  *entries = (db_epoch_entry_t*)stg_malloc(got.size() * sizeof(db_epoch_entry_t));
  if (!*entries) DB_INTERNAL(h);
  memcpy(*entries, got.data(), got.size() * sizeof(db_epoch_entry_t));
  *count = (uint32_t)got.size();
}

void db__replica_free_epoch_row_80(db_epoch_entry_t* entries) {
  db_inhibit_scope defer;
  stg_free(entries);
}

#define T DB__TWIN
T(void, db__replica_type_create_obj, (db_handle_t* h, db_dbid_t t), (h, t))
T(void, db__replica_type_set_info, (db_handle_t* h, db_dbid_t t, const db_rptype_info_t* i), (h, t, i))
T(void, db__replica_type_get_info, (db_handle_t* h, db_dbid_t t, db_rptype_info_t* i), (h, t, i))
T(void, db__replica_type_delete_obj, (db_handle_t* h, db_dbid_t t), (h, t))
T(void, db__replica_type_next_objs, (db_handle_t* h, int32_t m, db_cursor_t** c, int x, db_dbid_t* o, int* n),
  (h, m, c, x, o, n))
T(void, db__replica_create_obj, (db_handle_t* h, db_dbid_t r, int32_t m), (h, r, m))
T(void, db__replica_set_info, (db_handle_t* h, db_dbid_t r, const db_replica_info_t* i), (h, r, i))
T(void, db__replica_get_info, (db_handle_t* h, db_dbid_t r, db_replica_info_t* i), (h, r, i))
T(int, db__replica_delete_obj, (db_handle_t* h, db_dbid_t r, int32_t m), (h, r, m))
T(void, db__replica_next_objs, (db_handle_t* h, int32_t m, db_cursor_t** c, int x, db_dbid_t* o, int* n),
  (h, m, c, x, o, n))
T(void, db__replica_set_epoch_row_entry, (db_handle_t* h, db_dbid_t r, const db_epoch_entry_t* e), (h, r, e))
T(int, db__replica_delete_epoch_row_entry, (db_handle_t* h, db_dbid_t r, db_dbid_t c), (h, r, c))
T(void, db__replica_get_epoch_row, (db_handle_t* h, db_dbid_t r, db_epoch_entry_t** e, uint32_t* n), (h, r, e, n))
#undef T
void db__replica_type_free_info_54(db_rptype_info_t* i) { db__replica_type_free_info_80(i); }
void db__replica_free_info_54(db_replica_info_t* i) { db__replica_free_info_80(i); }
void db__replica_free_epoch_row_54(db_epoch_entry_t* e) { db__replica_free_epoch_row_80(e); }
