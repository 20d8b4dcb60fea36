// db/db_msg.h - the database library's message catalog (library "db_lib",
// catalog "libdb", facility 52, 116 texts).  Every message of the engine's
// storage and public layers is printed through this one catalog, by the
// zero-based index of its text; the kernel prints its own error lines.
#pragma once

#include "ks/imsg.h"

extern "C" const imsg_catalog_t* _db_db_msg_table_adr(void);

// Indexes of the texts the engine prints (the rest are used by dump and
// reload and by the public layer).
enum db_msg_index {
  DB_MSG_SCHEMA_NOT_EXPECTED = 0,  // version, expected
  DB_MSG_CANNOT_OPEN = 2,          // directory
  DB_MSG_DBMS_ERROR = 3,           //
  DB_MSG_TVDBK_ERROR = 4,          // kernel status
  DB_MSG_UNEXPECTED = 5,           // (text of the internal-error log record)
  DB_MSG_DBMS_ERROR_AT = 19,       // source unit, line
  DB_MSG_INTERNAL_ERROR = 24,      // source unit, line
  DB_MSG_NESTED_CALLS = 25,        // closing name, open name
  DB_MSG_COMMIT_TROUBLE = 28,      //
  DB_MSG_END_STATISTICS = 31,      // pid
  DB_MSG_TVDBK_ERRNO = 44,         // kernel status, system text
  DB_MSG_NO_CHECKPOINT = 47,       // directory
  DB_MSG_TOO_MANY_DBS = 49,        //
  DB_MSG_DBID_OVERFLOW = 50,       // value
  DB_MSG_DBMS_ERROR_IN = 59,       // directory
  DB_MSG_TIMEOUT_ARG = 60,         // text
  DB_MSG_LOCK_WAITED = 62,         // client, seconds, letter, area name, directory
  DB_MSG_STATISTICS = 65,          // kind, pid, client, VOB, calls, ms/call, cpu %
  DB_MSG_STR_TABLE_FULL = 66,      // directory
  DB_MSG_LOCK_HELD = 71,           // client, call, description, seconds, letter, area, dir
  DB_MSG_NO_SCHEMA_FILE = 77,      // directory, file name
  DB_MSG_SCHEMA_UNSUPPORTED = 85,  // version
  DB_MSG_INVALID_RPC = 87,         // client, directory
  DB_MSG_LOCK_TIMEOUT = 90,        // directory
  DB_MSG_DBID_NOT_FOUND = 103,     // dbid, client, directory, file, line
  DB_MSG_PERMISSION_OPEN = 105,    // directory, login name
  DB_MSG_RPC_TIME_ARG = 107,       // text
  DB_MSG_RPC_TOOK = 108,           // number, milliseconds, data
  DB_MSG_STR_WRITE = 111,          // directory, system text
  DB_MSG_STR_READ = 112,           // directory, system text
  DB_MSG_STR_SEEK = 113,           // directory, system text
  DB_MSG_STR_OPEN = 114,           // directory, system text
  DB_MSG_STR_CLOSE = 115,          // directory, system text
  DB_MSG_COUNT = 116
};

// Shorthand for the engine's own catalog.
#define DB_CAT (_db_db_msg_table_adr())
