// db/db_vob.h - the VOB object's settings (vob_rec) and the method record
// (pvob_rec).  Schema 54 has neither record: there every operation but the
// family feature level prints message 87 and ends as an internal error.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "tbs/oid.h"

#define DB_IDENTITY_BYTES 34
#define DB_VOB_MAX_GROUPS 32

// Owner identities, 1160 bytes, filled and read in place.
typedef struct vob_owner_info {
  uint8_t owner[DB_IDENTITY_BYTES];                      // at 0
  uint8_t group[DB_IDENTITY_BYTES];                      // at 34
  int32_t ngroups;                                       // at 68, 0..32
  uint8_t groups[DB_VOB_MAX_GROUPS][DB_IDENTITY_BYTES];  // at 72
} vob_owner_info_t;

// The method record's contents, 136 bytes.
typedef struct pvob_info {
  db_dbid_t root_activity;     // first legacy object recorded
  db_dbid_t component_folder;  // second legacy object recorded
  tbs_uuid_t kind_uuids[8];    // activity, timeline, stream, project, folder,
                               // component, legacy object, eighth
} pvob_info_t;

typedef struct vob_evil_twin_info {
  int32_t mode;  // checks in modes 1 and 2; 3 by default
  int32_t flag;  // 1: exact comparison
} vob_evil_twin_info_t;

#define DB__VOB_DECLARE(sfx)                                                                   \
  void db__vob_set_default_info_##sfx(db_handle_t* h, db_dbid_t vob);                          \
  void db__vob_get_acl_enforcement_##sfx(db_handle_t* h, int32_t* level);                      \
  void db__vob_set_acl_enforcement_##sfx(db_handle_t* h, int32_t level);                       \
  int db__vob_acl_enforced_##sfx(db_handle_t* h, int32_t level);                               \
  void db__vob_get_min_client_fl_##sfx(db_handle_t* h, int32_t* level);                        \
  void db__vob_set_min_client_fl_##sfx(db_handle_t* h, int32_t level);                         \
  void db__vob_get_vob_owner_##sfx(db_handle_t* h, vob_owner_info_t* info);                    \
  void db__vob_set_vob_owner_##sfx(db_handle_t* h, const vob_owner_info_t* info);              \
  void db__vob_delete_vob_owner_##sfx(db_handle_t* h);                                         \
  void db__vob_evil_twin_get_info_##sfx(db_handle_t* h, vob_evil_twin_info_t* info);           \
  void db__vob_evil_twin_set_info_##sfx(db_handle_t* h, const vob_evil_twin_info_t* info);     \
  int db__vob_get_family_fl_##sfx(db_handle_t* h, int32_t* level);                             \
  void db__vob_find_pvob_instance_##sfx(db_handle_t* h);                                       \
  int db__vob_get_wkf_pvob_info_##sfx(db_handle_t* h, pvob_info_t* info);                      \
  void db__vob_set_wkf_pvob_info_##sfx(db_handle_t* h, const pvob_info_t* info);               \
  void db__vob_create_wkf_legacy_obj_##sfx(db_handle_t* h, db_dbid_t dbid);                    \
  void db__vob_delete_wkf_legacy_obj_##sfx(db_handle_t* h, db_dbid_t dbid);                    \
  void db__vob_next_wkf_legacy_objs_##sfx(db_handle_t* h, int32_t mtype, db_cursor_t** cursor, \
                                          int max, db_dbid_t* out, int* count);

DB__VOB_DECLARE(80)
DB__VOB_DECLARE(54)
