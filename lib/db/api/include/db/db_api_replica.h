// db/db_api_replica.h - entry points of replica types, replicas and epoch
// rows.  A replica-type entry is 8 bytes: a kind (only 1 is defined) and an
// object dbid.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_replica.h"

extern "C" {

// An entry of a kind other than 1 fails (1) and changes nothing.
int32_t db_rptype_set_info(db_handle_t* h, db_dbid_t rptype, const db_rptype_info_t* info);
int32_t db_rptype_get_info(db_handle_t* h, db_dbid_t rptype, db_rptype_info_t* info);
int32_t db_rptype_free_info(db_handle_t* h, db_rptype_info_t* info);
int32_t db_replica_set_info(db_handle_t* h, db_dbid_t replica, const db_replica_info_t* info);
int32_t db_replica_get_info(db_handle_t* h, db_dbid_t replica, db_replica_info_t* info);
int32_t db_replica_free_info(db_handle_t* h, db_replica_info_t* info);
int32_t db_replica_set_epoch_row_entry(db_handle_t* h, db_dbid_t replica,
                                       const db_epoch_entry_t* entry);
// 2 when there was no such entry.
int32_t db_replica_delete_epoch_row_entry(db_handle_t* h, db_dbid_t replica, db_dbid_t col);
// *entries null and *count 0 for an empty row.
int32_t db_replica_get_epoch_row(db_handle_t* h, db_dbid_t replica, db_epoch_entry_t** entries,
                                 uint32_t* count);
int32_t db_replica_free_epoch_row(db_handle_t* h, db_epoch_entry_t* entries, uint32_t count);

// Export rows: per (replica, export time) the {object, number} entries of
// that export.  Times come as low and high word; only a high word of 0 is
// kept (set stores the low word; get and delete under another find nothing).
typedef db_epoch_entry_t db_export_entry_t;
// Creates missing entries and sets the numbers; other entries of the row stay.
int32_t db_replica_set_exprt_row(db_handle_t* h, db_dbid_t replica, uint32_t time_lo,
                                 int32_t time_hi, int32_t count, const db_export_entry_t* entries);
// *entries null and *count 0 for an empty row; released by db_replica_free_export_row.
int32_t db_replica_get_exprt_row(db_handle_t* h, db_dbid_t replica, uint32_t time_lo,
                                 int32_t time_hi, db_export_entry_t** entries, uint32_t* count);
// The replica's distinct export times, ascending; *cursor_id back to 0 at the end.
int32_t db_replica_next_exprt_times(db_handle_t* h, db_dbid_t replica, int32_t* cursor_id,
                                    int32_t max, int64_t* out, int32_t* count);
// 2 when the row had no entries.
int32_t db_replica_delete_exprt_row(db_handle_t* h, db_dbid_t replica, uint32_t time_lo,
                                    int32_t time_hi);
int32_t db_replica_free_export_row(db_handle_t* h, db_export_entry_t* entries, uint32_t count);
// *flag 1 when some object of the meta-type is mastered by the replica.
int32_t db_obj_mastered_by_replica(db_handle_t* h, int32_t mtype, db_dbid_t replica, int32_t* flag);

}  // extern "C"
