// db/db_api_meta.h - entry points of object locks and feature levels.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_lock.h"

extern "C" {

// ---- object locks ----
// Locking a locked object, or deleting a lock that is not there, fails (1).
int32_t db_obj_set_lock(db_handle_t* h, db_dbid_t obj, const db_lock_info_t* info, uint32_t word);
int32_t db_obj_check_locks(db_handle_t* h, const db_dbid_t* objs, int32_t count, int32_t* locked);
// 2 when the object has no lock (info->users null, word untouched).
int32_t db_obj_get_lock_info(db_handle_t* h, db_dbid_t obj, db_lock_info_t* info, uint32_t* word);
int32_t db_free_lock_info(db_handle_t* h, db_lock_info_t* info);
int32_t db_obj_delete_lock(db_handle_t* h, db_dbid_t obj);
int32_t db_next_locked_objs(db_handle_t* h, int32_t* cursor_id, int32_t max, db_dbid_t* out,
                            int32_t* count);

// ---- feature levels ----
// Sets the family level on the repository object; from level 2 on the
// "FeatureLevel" type becomes well-known object 70.
int32_t db_ob_raise_feature_level(db_handle_t* h, int32_t level);
// Replica 0 is this replica; level 1 when no "FeatureLevel" type exists.
int32_t db_replica_get_feature_level(db_handle_t* h, db_dbid_t replica, int32_t* level);
int32_t db_replica_raise_feature_level(db_handle_t* h, db_dbid_t replica, int32_t level);
// The schema a client of this feature level sees: 54 up to level 6.
int32_t db_get_release_info(db_handle_t* h, int32_t* client_fl, int32_t* flag, int32_t* schema);

}  // extern "C"
