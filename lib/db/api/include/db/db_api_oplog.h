// db/db_api_oplog.h - entry points of the operation log.  Orders are entry
// numbers (one sequence for the whole log); oplog ids number the entries of
// one originating replica.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_oplog.h"

extern "C" {

// The entry's oe_time must be 0 (internal error otherwise); *order is the
// new entry's number.
int32_t db_oplog_append_entry(db_handle_t* h, const db_oplog_entry_t* e, int32_t* order);
// The same for a reload: a nonzero oe_time is kept as given.
int32_t db_dl_utl_oplog_append_entry(db_handle_t* h, const db_oplog_entry_t* e, int32_t* order);
// Up to max entries after (reverse: before) start, 0 meaning the beginning
// (reverse: the end); continue from the last order returned; a count of 0
// is the end.  Release with db_oplog_free_entries.
int32_t db_oplog_next_entries(db_handle_t* h, int32_t reverse, int32_t start, int32_t max,
                              db_oplog_entry_t* out, int32_t* count);
int32_t db_oplog_free_entries(db_handle_t* h, db_oplog_entry_t* entries, int32_t count);
// A forward start for the replica's first entry with a greater oplog id;
// 2147483647 when there is none.
int32_t db_oplog_id_to_order(db_handle_t* h, db_dbid_t replica, uint32_t id, int32_t* order);
// 2 when the replica has no entry with that oplog id (outputs untouched).
int32_t db_oplog_find_entry(db_handle_t* h, db_dbid_t replica, uint32_t id, int32_t* order,
                            int32_t* order_minus_one);
// Deletes in array order; 2 when it stopped at an order that names no
// entry (the earlier ones stay deleted).
int32_t db_oplog_delete_entries(db_handle_t* h, const int32_t* orders, int32_t count);
// The last oplog id handed out.
int32_t db_oplog_get_info(db_handle_t* h, int32_t* last_id);
int32_t db_oplog_reset_oplog_id(db_handle_t* h, int32_t id);

}  // extern "C"
