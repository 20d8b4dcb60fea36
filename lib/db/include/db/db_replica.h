// db/db_replica.h - replica types (rptype_rec), replicas (replica_rec)
// epoch rows (epoch_rec) and export rows (export_rec: per export time,
// the same {column, value} pairs as an epoch row).  Every backend exists as _80 and _54.
#pragma once

#include <cstdint>

#include "db/db_handle.h"

typedef struct db_rptype_info {
  int32_t value;
  int32_t count;     // entries of 8 bytes
  uint8_t* entries;  // allocated on read; null when none
} db_rptype_info_t;

typedef struct db_replica_info {
  char* host;  // allocated on read
  int32_t pad;
  int64_t value;  // only the low word is kept
} db_replica_info_t;

typedef struct db_epoch_entry {
  db_dbid_t col;   // the column replica
  uint32_t value;  // its epoch number in the row
} db_epoch_entry_t;

#define DB__REPLICA_DECLARE(sfx)                                                                  \
  void db__replica_type_create_obj_##sfx(db_handle_t* h, db_dbid_t rptype);                       \
  void db__replica_type_set_info_##sfx(db_handle_t* h, db_dbid_t rptype,                          \
                                       const db_rptype_info_t* info);                             \
  void db__replica_type_get_info_##sfx(db_handle_t* h, db_dbid_t rptype, db_rptype_info_t* info); \
  void db__replica_type_free_info_##sfx(db_rptype_info_t* info);                                  \
  void db__replica_type_delete_obj_##sfx(db_handle_t* h, db_dbid_t rptype);                       \
  void db__replica_type_next_objs_##sfx(db_handle_t* h, int32_t mtype, db_cursor_t** c, int max,  \
                                        db_dbid_t* out, int* n);                                  \
  void db__replica_set_info_##sfx(db_handle_t* h, db_dbid_t replica,                              \
                                  const db_replica_info_t* info);                                 \
  void db__replica_get_info_##sfx(db_handle_t* h, db_dbid_t replica, db_replica_info_t* info);    \
  void db__replica_free_info_##sfx(db_replica_info_t* info);                                      \
  void db__replica_set_epoch_row_entry_##sfx(db_handle_t* h, db_dbid_t row,                       \
                                             const db_epoch_entry_t* entry);                      \
  int db__replica_delete_epoch_row_entry_##sfx(db_handle_t* h, db_dbid_t row, db_dbid_t col);     \
  void db__replica_get_epoch_row_##sfx(db_handle_t* h, db_dbid_t row, db_epoch_entry_t** entries, \
                                       uint32_t* count);                                          \
  void db__replica_free_epoch_row_##sfx(db_epoch_entry_t* entries);                               \
  void db__replica_set_export_row_##sfx(db_handle_t* h, db_dbid_t replica, int64_t time,          \
                                        int32_t count, const db_epoch_entry_t* entries);          \
  void db__replica_get_export_row_##sfx(db_handle_t* h, db_dbid_t replica, int64_t time,          \
                                        db_epoch_entry_t** entries, uint32_t* count);             \
  void db__replica_next_export_times_##sfx(db_handle_t* h, db_dbid_t replica, db_cursor_t** c,    \
                                           int max, int64_t* out, int* n);                        \
  int db__replica_delete_export_row_##sfx(db_handle_t* h, db_dbid_t replica, int64_t time);       \
  void db__replica_free_export_row_##sfx(db_epoch_entry_t* entries);

DB__REPLICA_DECLARE(80)
DB__REPLICA_DECLARE(54)
