// db/db_oplog.h - the operation log (oplog_rec).  Every backend exists as
// _80 and _54 (the same code over that schema's record numbers).
#pragma once

#include <cstdint>

#include "db/db_handle.h"

// An entry as appended and as read back.  On append: oe_id 0 takes the
// next oplog id, oe_op_time 0 the entry time, oe_time 0 the current time,
// oe_number must be 0.  On read every field is filled, both times with a
// high word of 0; oe_events (null when the count is 0) and oe_data (always
// zero-terminated) are allocated and released by db__oplog_free_entries.
typedef struct db_oplog_entry {
  db_dbid_t oe_replica;    // originating replica
  uint32_t oe_id;          // that replica's oplog id
  int64_t oe_op_time;      // operation time, seconds
  db_dbid_t oe_cr;         // configuration record referenced, or 0
  int32_t oe_event_count;  // events of the operation
  db_dbid_t* oe_events;    // oe_event_count event dbids
  uint32_t oe_data_len;    // bytes of oe_data
  char* oe_data;           // the operation's data
  int64_t oe_time;         // entry time, seconds
  int32_t oe_number;       // entry number (order in the log)
} db_oplog_entry_t;

#define DB__OPLOG_DECLARE(sfx)                                                                    \
  void db__oplog_append_entry_##sfx(db_handle_t* h, const db_oplog_entry_t* e, int32_t* number);  \
  void db__oplog_next_entries_##sfx(db_handle_t* h, int32_t reverse, int32_t start, int max,      \
                                    db_oplog_entry_t* out, int* n);                               \
  void db__oplog_free_entries_##sfx(db_oplog_entry_t* entries, int count);                        \
  void db__oplog_id_to_order_##sfx(db_handle_t* h, db_dbid_t replica, uint32_t id,                \
                                   int32_t* number);                                              \
  int db__oplog_find_entry_##sfx(db_handle_t* h, db_dbid_t replica, uint32_t id, int32_t* number, \
                                 int32_t* before);                                                \
  int db__oplog_delete_entries_##sfx(db_handle_t* h, const int32_t* numbers, int count);          \
  void db__oplog_reset_oplog_id_##sfx(db_handle_t* h, int32_t id);

DB__OPLOG_DECLARE(80)
DB__OPLOG_DECLARE(54)

// References held on configuration records by their users.
void db__cr_add_ref_80(db_handle_t* h, db_dbid_t cr);
void db__cr_drop_ref_80(db_handle_t* h, db_dbid_t cr);
