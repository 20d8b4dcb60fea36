// db/db_ctrl.h - the database directory: schema version, open, create,
// close, the replica identity file and the library's version line.
//
// Files of a database directory:
//   vob_db_schema_version  text, the schema version and a newline
//   vob_db.dbd             the kernel dictionary, copied from the template
//                          vob_db_<version>.dbd of the product's lib/ directory
//   vob_db.str_file        the strings file
//   logs/                  per-handle kernel log files, <user id>.log
//   replica_uuid           the replica's UUID as text (written elsewhere)
//   vob_db.d01 ..          the kernel's data and key files
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/db_handle.h"
#include "tbs/oid.h"

#define DB_SCHEMA_VERSION_FILE "vob_db_schema_version"
#define DB_DICTIONARY_FILE "vob_db.dbd"
#define DB_LOGS_DIR "logs"
#define DB_REPLICA_UUID_FILE "replica_uuid"
#define DB_KERNEL_DB_NAME "vob_db"
#define DB_LOCKMGR_NAME "lkmd"
#define DB_SCHEMA_DEFAULT 0x7fffffff  // create: the version new databases get

int32_t db__ctrl_get_schema_version(const char* dir);
int db__ctrl_get_schema_versions(int32_t test, int* supported, int capacity, int32_t* out,
                                 int* count, int* total);
int32_t db__ctrl_schema_version(void);
// 0, 1 after a reported failure, 5 or 6 for an unsupported schema version.
int db__ctrl_open_db(const char* dir, int pages, int exclusive, db_handle_t* h);
int db__ctrl_create_db(const char* dir, int32_t schema);
int db__ctrl_close_db(db_handle_t* h);
int db__ctrl_delete_db(const void* unused1, const void* unused2);
int db__ctrl_read_replica_uuid(const char* dir, tbs_uuid_t* uuid);
int db__ctrl_set_effective_ids_from_db_dir(const char* dir, int uid, int gid);
int db__ctrl_become_vob_owner(db_handle_t* h);
int db__ctrl_become_root(db_handle_t* h);

// The library's version line (libvobdb_ldb, or libvobdb in the schema-53
// engine); into buf, with the length of the whole line.
#ifdef DBK_SCHEMA_53
extern "C" void libvobdb_print_verid(void);
extern "C" int libvobdb_sprint_verid(char* buf, size_t size);
#else
extern "C" void libvobdb_ldb_print_verid(void);
extern "C" int libvobdb_ldb_sprint_verid(char* buf, size_t size);
#endif
