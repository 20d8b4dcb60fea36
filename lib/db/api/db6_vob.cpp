// db6_vob.cpp - repository-level settings kept in the repository object's
// record (schema 80): access-control enforcement, minimum client feature
// level, owner identities, twin detection, the WKF project-repository record
// and the evil-twin scan.  On schema 54 each storage operation refuses the
// call.  One row per entry point; none records an identifier.
#include "db_frame.h"

#define R DB_KIND_READ
#define U DB_KIND_UPDATE
#define Z DB_RESULT_ZERO
#define S DB_RESULT_STATUS

//       entry point                 kind result storage operation          params after the handle
//       args
DB_ENTRY(db_vob_get_acl_enforcement, R, Z, db__vob_get_acl_enforcement, (int32_t * level), (level))
DB_ENTRY(db_vob_set_acl_enforcement, U, Z, db__vob_set_acl_enforcement, (int32_t level), (level))
DB_ENTRY(db_vob_get_min_client_fl, R, Z, db__vob_get_min_client_fl, (int32_t * level), (level))
DB_ENTRY(db_vob_set_min_client_fl, U, Z, db__vob_set_min_client_fl, (int32_t level), (level))
DB_ENTRY(db_vob_get_vob_owner, R, Z, db__vob_get_vob_owner, (vob_owner_info_t * owner), (owner))
DB_ENTRY(db_vob_set_vob_owner, U, Z, db__vob_set_vob_owner, (const vob_owner_info_t* owner),
         (owner))
DB_ENTRY(db_vob_delete_vob_owner, U, Z, db__vob_delete_vob_owner, (), ())
DB_ENTRY(db_vob_get_wkf_pvob_info, R, S, db__vob_get_wkf_pvob_info, (pvob_info_t * info), (info))
DB_ENTRY(db_vob_set_wkf_pvob_info, U, Z, db__vob_set_wkf_pvob_info, (const pvob_info_t* info),
         (info))
DB_ENTRY(db_vob_evil_twin_get_info, R, Z, db__vob_evil_twin_get_info, (vob_evil_twin_info_t * info),
         (info))
DB_ENTRY(db_vob_evil_twin_set_info, U, Z, db__vob_evil_twin_set_info,
         (const vob_evil_twin_info_t* info), (info))

extern "C" int32_t db_ns_find_evil_twins(db_handle_t* h, db_dbid_t dir_elem, int32_t mtype,
                                         int32_t* cursor_id, int32_t any_kind, db_dbid_t* elem,
                                         db_dbid_t* ver1, db_dbid_t* ver2, db_dbid_t* obj1,
                                         db_dbid_t* obj2) {
  static const db_call_spec s = {"db_ns_find_evil_twins", DB_KIND_SCAN};
  return db__scan(s, h, {}, cursor_id, [&](db_cursor_t** c) {
    DB_SCHEMA(h, db__ns_find_evil_twins, h, dir_elem, mtype, c, any_kind, elem, ver1, ver2, obj1,
              obj2);
    return 0;
  });
}
