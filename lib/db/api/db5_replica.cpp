// db5_replica.cpp - replica-type, replica and epoch-row entry points.
#include "db/db_obj.h"
#include "db/db_replica.h"
#include "db/db_schema.h"
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO

DB_ENTRY_IDS(db_rptype_get_info, R, Z, db__replica_type_get_info,
             (db_dbid_t t, db_rptype_info_t* info), (t, info), {t})
DB_ENTRY_IDS(db_replica_set_info, U, Z, db__replica_set_info,
             (db_dbid_t r, const db_replica_info_t* info), (r, info), {r})
DB_ENTRY_IDS(db_replica_get_info, R, Z, db__replica_get_info,
             (db_dbid_t r, db_replica_info_t* info), (r, info), {r})
DB_ENTRY_IDS(db_replica_get_epoch_row, R, Z, db__replica_get_epoch_row,
             (db_dbid_t r, db_epoch_entry_t** entries, uint32_t* count), (r, entries, count), {r})

extern "C" int32_t db_rptype_set_info(db_handle_t* h, db_dbid_t rptype,
                                      const db_rptype_info_t* info) {
  static const db_call_spec s = {"db_rptype_set_info", U};
  return db__call(s, h, {rptype}, [&]() -> int32_t {
    if (!info || info->count < 0 || (info->count > 0 && !info->entries))
      DB_CALLER_ERR(h, DB_UNIT_FRAME);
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

extern "C" int32_t db_replica_set_epoch_row_entry(db_handle_t* h, db_dbid_t replica,
                                                  const db_epoch_entry_t* entry) {
  static const db_call_spec s = {"db_replica_set_epoch_row_entry", U};
  return db__call(s, h, {replica}, [&]() -> int32_t {
    if (!entry) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    db__frame_record_ids({entry->col});
    DB_SCHEMA(h, db__replica_set_epoch_row_entry, h, replica, entry);
    return 0;
  });
}

extern "C" int32_t db_replica_delete_epoch_row_entry(db_handle_t* h, db_dbid_t replica,
                                                     db_dbid_t col) {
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

// ---- export rows ----
// An export time comes as two words, low first; db__replica_* keep only
// times whose high word is 0.

namespace {
int64_t export_time(uint32_t lo, int32_t hi) {
  return (int64_t)(((uint64_t)(uint32_t)hi << 32) | lo);
}
}  // namespace

extern "C" int32_t db_replica_set_exprt_row(db_handle_t* h, db_dbid_t replica, uint32_t time_lo,
                                            int32_t time_hi, int32_t count,
                                            const db_export_entry_t* entries) {
  static const db_call_spec s = {"db_replica_set_exprt_row", U};
  return db__call(s, h, {replica}, [&]() -> int32_t {
    if (count < 0 || (count > 0 && !entries)) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    for (int32_t i = 0; i < count; i++) db__frame_record_ids({entries[i].col});
    DB_SCHEMA(h, db__replica_set_export_row, h, replica, export_time(time_lo, time_hi), count,
              entries);
    return 0;
  });
}

extern "C" int32_t db_replica_get_exprt_row(db_handle_t* h, db_dbid_t replica, uint32_t time_lo,
                                            int32_t time_hi, db_export_entry_t** entries,
                                            uint32_t* count) {
  static const db_call_spec s = {"db_replica_get_exprt_row", R};
  return db__call(s, h, {replica}, [&]() -> int32_t {
    if (!entries || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__replica_get_export_row, h, replica, export_time(time_lo, time_hi), entries,
              count);
    return 0;
  });
}

extern "C" int32_t db_replica_next_exprt_times(db_handle_t* h, db_dbid_t replica,
                                               int32_t* cursor_id, int32_t max, int64_t* out,
                                               int32_t* count) {
  static const db_call_spec s = {"db_replica_next_exprt_times", DB_KIND_SCAN, 1, true, true};
  return db__scan(s, h, {replica}, cursor_id, [&](db_cursor_t** c) -> int32_t {
    if (max < 0 || (max > 0 && !out) || !count) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    int n = 0;
    DB_SCHEMA(h, db__replica_next_export_times, h, replica, c, max, out, &n);
    *count = n;
    return 0;
  });
}

extern "C" int32_t db_replica_delete_exprt_row(db_handle_t* h, db_dbid_t replica, uint32_t time_lo,
                                               int32_t time_hi) {
  static const db_call_spec s = {"db_replica_delete_exprt_row", U};
  return db__call(s, h, {replica}, [&]() -> int32_t {
    return DB_SCHEMA(h, db__replica_delete_export_row, h, replica, export_time(time_lo, time_hi))
               ? 0
               : DB_ST_NOTHING;
  });
}

extern "C" int32_t db_replica_free_export_row(db_handle_t* h, db_export_entry_t* entries,
                                              uint32_t) {
  static const db_call_spec s = {"db_replica_free_export_row", DB_KIND_FREE};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (entries) DB_SCHEMA(h, db__replica_free_export_row, entries);
    return 0;
  });
}

// Walks every object of the class: the replica is not looked up, so one
// that names nothing simply masters nothing.
extern "C" int32_t db_obj_mastered_by_replica(db_handle_t* h, int32_t mtype, db_dbid_t replica,
                                              int32_t* flag) {
  static const db_call_spec s = {"db_obj_mastered_by_replica", R};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!flag) DB_CALLER_ERR(h, DB_UNIT_FRAME);
    DB_SCHEMA(h, db__obj_mastered_by_replica, h, (vob_mtype_t)mtype, replica, flag);
    return 0;
  });
}
