// db_backend.h - the core-service and storage operations that the public
// session layer calls, as the storage side provides them.  The layer keeps
// its own declarations here so that the two sides meet in one place; every
// call to a schema-specific operation goes through DB_SCHEMA (db/db_handle.h).
#pragma once

#include <cstdint>

#include "db/db_ctrl.h"
#include "db/db_cursor.h"
#include "db/db_err.h"
#include "db/db_handle.h"
#include "db/db_lock.h"
#include "db/db_misc.h"
#include "db/db_stats.h"
#include "db/db_str.h"
#include "db/db_vob.h"
#include "tbs/oid.h"

// ---- a dump's schema version (dump and reload) ----
int32_t db__load_get_schema_version(const char* db_dir);

// ---- the evil-twin scan of the namespace ----
int32_t db__ns_find_evil_twins_80(db_handle_t* h, db_dbid_t dir_elem, int32_t mtype,
                                  db_cursor_t** cursor, int32_t any_kind, db_dbid_t* elem,
                                  db_dbid_t* ver1, db_dbid_t* ver2, db_dbid_t* obj1,
                                  db_dbid_t* obj2);
int32_t db__ns_find_evil_twins_54(db_handle_t* h, db_dbid_t dir_elem, int32_t mtype,
                                  db_cursor_t** cursor, int32_t any_kind, db_dbid_t* elem,
                                  db_dbid_t* ver1, db_dbid_t* ver2, db_dbid_t* obj1,
                                  db_dbid_t* obj2);
