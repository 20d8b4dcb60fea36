// db/db_obj.h - generic objects (obj_rec) and well-known objects: the part
// of them that the core services need (creation, reading, well-known
// bindings, name resolution).
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "tbs/oid.h"

typedef int32_t vob_mtype_t;
enum {
  VOB_MTYPE_NULL = 0, VOB_MTYPE_VOB = 1, VOB_MTYPE_NSDIR_ELEM = 2, VOB_MTYPE_NSDIR_VERSION = 3,
  VOB_MTYPE_TREE_ELEM = 4, VOB_MTYPE_FILE_ELEM = 5, VOB_MTYPE_DO_VERSION = 6, VOB_MTYPE_SLINK = 7,
  VOB_MTYPE_VERSION = 8, VOB_MTYPE_DO = 9, VOB_MTYPE_HLINK = 10, VOB_MTYPE_BRANCH = 11,
  VOB_MTYPE_POOL = 12, VOB_MTYPE_ELEM_TYPE = 13, VOB_MTYPE_BRANCH_TYPE = 14, VOB_MTYPE_ATTR_TYPE = 15,
  VOB_MTYPE_HLINK_TYPE = 16, VOB_MTYPE_TRIGGER_TYPE = 17, VOB_MTYPE_REPLICA_TYPE = 18,
  VOB_MTYPE_LABEL_TYPE = 20, VOB_MTYPE_REPLICA = 24, VOB_MTYPE_ROLE = 31, VOB_MTYPE_USER = 32,
  VOB_MTYPE_WKF_LEGACY_OBJ = 42, VOB_MTYPE_POLICY = 43, VOB_MTYPE_ROLEMAP = 44,
  VOB_MTYPE_MAX = 44
};

// Well-known object numbers the core uses.
enum { DB_WK_VOB = 1, DB_WK_THIS_REPLICA = 21, DB_WK_FEATURE_LEVEL = 70 };

// Creates an object; `fstat` must be null here (no file status stored).
db_dbid_t db__obj_create_obj_80(db_handle_t* h, const tbs_oid_t* oid, vob_mtype_t mtype, const char* name,
                                db_dbid_t type, db_dbid_t master, const void* fstat, uint32_t flags);
// Reads the object; any output may be null.
void db__obj_get_obj_80(db_handle_t* h, db_dbid_t dbid, tbs_oid_t* oid, vob_mtype_t* mtype, uint64_t* name_id,
                        db_dbid_t* type, uint32_t* flags);
void db__obj_add_wk_obj_80(db_handle_t* h, int32_t number, db_dbid_t dbid);
db_dbid_t db__obj_lookup_wk_obj_80(db_handle_t* h, int32_t number);
// The object of the meta-type with exactly this name, or 0.
db_dbid_t db__obj_resolve_obj_name_80(db_handle_t* h, vob_mtype_t mtype, const char* name, int fold);
// The first object of the meta-type in dbid order, or 0.
db_dbid_t db__obj_first_of_mtype_80(db_handle_t* h, vob_mtype_t mtype);
