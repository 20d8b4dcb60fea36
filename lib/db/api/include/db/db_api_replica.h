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
int32_t db_replica_set_epoch_row_entry(db_handle_t* h, db_dbid_t replica, const db_epoch_entry_t* entry);
// 2 when there was no such entry.
int32_t db_replica_delete_epoch_row_entry(db_handle_t* h, db_dbid_t replica, db_dbid_t col);
// *entries null and *count 0 for an empty row.
int32_t db_replica_get_epoch_row(db_handle_t* h, db_dbid_t replica, db_epoch_entry_t** entries, uint32_t* count);
int32_t db_replica_free_epoch_row(db_handle_t* h, db_epoch_entry_t* entries, uint32_t count);

}  // extern "C"
