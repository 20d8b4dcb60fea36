// db5_replica.cpp - replica-type, replica and epoch-row entry points.
#include "db/db_replica.h"
#include "db/db_schema.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

DB_ENTRY_IDS(db_rptype_get_info, R, Z, db__replica_type_get_info, (db_dbid_t t, db_rptype_info_t* info), (t, info),
             {t})
DB_ENTRY_IDS(db_replica_set_info, U, Z, db__replica_set_info, (db_dbid_t r, const db_replica_info_t* info),
             (r, info), {r})
DB_ENTRY_IDS(db_replica_get_info, R, Z, db__replica_get_info, (db_dbid_t r, db_replica_info_t* info), (r, info), {r})
DB_ENTRY_IDS(db_replica_get_epoch_row, R, Z, db__replica_get_epoch_row,
             (db_dbid_t r, db_epoch_entry_t** entries, uint32_t* count), (r, entries, count), {r})

extern "C" int32_t db_rptype_set_info(db_handle_t* h, db_dbid_t rptype, const db_rptype_info_t* info) {
  static const db_call_spec s = {"db_rptype_set_info", U};
  return db__call(s, h, {rptype}, [&]() -> int32_t {
    if (!info || info->count < 0 || (info->count > 0 && !info->entries)) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db__frame_record_ids({(db_dbid_t)info->value});
    for (int32_t i = 0; i < info->count; i++) {
      const uint8_t* e = info->entries + 8 * i;
      // Only entries of kind 1 are defined.
      if (db__get32(e) != 1) DB_CALLER_ERR(h, DB_UNIT_FRAME);
      db__frame_record_ids({db__get32(e + 4)});
    }
    DB_SCHEMA(h, db__replica_type_set_info, h, rptype, info);
    return 0;
  });
}

extern "C" int32_t db_rptype_free_info(db_handle_t* h, db_rptype_info_t* info) {
  static const db_call_spec s = {"db_rptype_free_info", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (info) DB_SCHEMA(h, db__replica_type_free_info, info);
    return 0;
  });
}

extern "C" int32_t db_replica_free_info(db_handle_t* h, db_replica_info_t* info) {
  static const db_call_spec s = {"db_replica_free_info", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (info) DB_SCHEMA(h, db__replica_free_info, info);
    return 0;
  });
}

extern "C" int32_t db_replica_set_epoch_row_entry(db_handle_t* h, db_dbid_t replica, const db_epoch_entry_t* entry) {
  static const db_call_spec s = {"db_replica_set_epoch_row_entry", U};
  return db__call(s, h, {replica}, [&]() -> int32_t {
    if (!entry) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db__frame_record_ids({entry->col});
    DB_SCHEMA(h, db__replica_set_epoch_row_entry, h, replica, entry);
    return 0;
  });
}

extern "C" int32_t db_replica_delete_epoch_row_entry(db_handle_t* h, db_dbid_t replica, db_dbid_t col) {
  static const db_call_spec s = {"db_replica_delete_epoch_row_entry", U};
  return db__call(s, h, {replica, col}, [&]() -> int32_t {
    return DB_SCHEMA(h, db__replica_delete_epoch_row_entry, h, replica, col) ? 0 : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_replica_free_epoch_row(db_handle_t* h, db_epoch_entry_t* entries, uint32_t) {
  static const db_call_spec s = {"db_replica_free_epoch_row", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (entries) DB_SCHEMA(h, db__replica_free_epoch_row, entries);
    return 0;
  });
}
