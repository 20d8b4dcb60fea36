// db_backend.h - the core-service and storage operations that the public
// session layer calls, as the storage side provides them.  The layer keeps
// its own declarations here so that the two sides meet in one place; every
// call to a schema-specific operation goes through DB_SCHEMA below.
#pragma once

#include <cstdint>

#include "db/db_cursor.h"
#include "db/db_err.h"
#include "db/db_handle.h"
#include "db/db_lock.h"
#include "db/db_misc.h"
#include "db/db_str.h"
#include "db/db_vob.h"
#include "tbs/oid.h"

// Calls the schema-54 variant of a storage operation on a schema-54
// database and the schema-80 variant otherwise.
#define DB_SCHEMA(h, op, ...) \
  ((h)->schema_version == 54 ? op##_54(__VA_ARGS__) : op##_80(__VA_ARGS__))

// ---- database directory and control files ----
int32_t db__ctrl_open_db(const char* db_dir, int32_t page_buffers, int32_t single_user,
                         db_handle_t* h);
int32_t db__ctrl_close_db(db_handle_t* h);
int32_t db__ctrl_create_db(const char* db_dir, int32_t version);
int32_t db__ctrl_delete_db(int32_t unused, const char* db_dir);
int32_t db__ctrl_get_schema_version(const char* db_dir);
int32_t db__ctrl_get_schema_versions(int32_t version, int32_t* supported, int32_t capacity,
                                     int32_t* list, int32_t* count, int32_t* total);
int32_t db__ctrl_read_replica_uuid(const char* storage_dir, tbs_uuid_t* uuid);
int32_t db__ctrl_schema_version(void);
int32_t db__ctrl_set_effective_ids_from_db_dir(const char* db_dir, int32_t a, int32_t b);
int32_t db__ctrl_become_vob_owner(db_handle_t* h);
int32_t db__ctrl_become_root(db_handle_t* h);

// ---- a dump's schema version (dump and reload) ----
int32_t db__load_get_schema_version(const char* db_dir);

// ---- statistics ----
db_stats_t* db__stats_alloc(db_handle_t* h);
void db__stats_collect_test(db_stats_t* s);
void db__stats_print_cond(db_stats_t* s);
void db__stats_start_call(db_stats_t* s, const char* name);
void db__stats_end_call(db_stats_t* s, const char* name);
void db__stats_abort_call(db_stats_t* s, const char* name);
void db__stats_pre_free(db_stats_t* s);
void db__stats_print(db_stats_t* s, int32_t periodic);
void db__stats_free(db_stats_t** s);
void db__stats_request_locks(db_stats_t* s);
void db__stats_locks_granted(db_stats_t* s, db_handle_t* h, int32_t refused, int32_t area,
                             char letter);
void db__stats_locks_promoted(db_stats_t* s, db_handle_t* h);
void db__stats_locks_freed(db_stats_t* s, db_handle_t* h);

// ---- the evil-twin scan of the namespace ----
int32_t db__ns_find_evil_twins_80(db_handle_t* h, db_dbid_t dir_elem, int32_t mtype,
                                  db_cursor_t** cursor, int32_t any_kind, db_dbid_t* elem,
                                  db_dbid_t* ver1, db_dbid_t* ver2, db_dbid_t* obj1,
                                  db_dbid_t* obj2);
int32_t db__ns_find_evil_twins_54(db_handle_t* h, db_dbid_t dir_elem, int32_t mtype,
                                  db_cursor_t** cursor, int32_t any_kind, db_dbid_t* elem,
                                  db_dbid_t* ver1, db_dbid_t* ver2, db_dbid_t* obj1,
                                  db_dbid_t* obj2);
