// db/db_err.h - error reporting of the storage layers and dbid lists.
//
// Every storage routine follows one discipline around kernel calls:
// cancellation deferred, the call, its status tested; an unexpected status
// prints message 19 naming the routine's source unit and line, then the
// kernel failure, and leaves the public call through the abort code 666
// (a pfm raise that the public entry point's frame turns into status 1,
// or 8 when a dbid the client passed was not found).
#pragma once

#include <cstdarg>

#include "db/db_handle.h"

#define DB_ABORT_CODE 666

// Error state of the current public call (process-wide).
typedef struct db_err_info {
  int32_t client_dbid_missing;  // a lookup failed for a dbid the client gave
  db_dbid_t missing_dbid;       // that dbid
} db_err_info_t;
extern db_err_info_t db__err_info;

void db__err_init_call(void);
void db__err_input_dbids(int count, ...);
// One dbid the client passed (0 is none), without the argument list.
void db__err_input_dbid(db_dbid_t dbid);
void db__err_inhibit(void);
void db__err_enable(void);
void db__err_print_err_info(db_handle_t* h);
[[noreturn]] void db__err_really_handle_err(db_handle_t* h);
[[noreturn]] void db__err_abort_call(void);
// An internal error: message 24 with the unit and line, the internal-error
// log record, and the call ends with status 1.  When the handle holds an
// update, the update is marked so that it can only be abandoned.
[[noreturn]] void db__err_internal(db_handle_t* h, const char* unit, int line);
// The same without a message 24 of its own (the caller printed it).
[[noreturn]] void db__err_really_internal_err(db_handle_t* h = nullptr);
// Message 19 with unit and line, the kernel failure, the abort.
[[noreturn]] void db__err_dbms(db_handle_t* h, const char* unit, int line);
// The test after a lookup by dbid (key find): returns only on status 0.
void db__err_check_dbid_err(db_handle_t* h, db_dbid_t dbid, const char* file, int line);
// Returns when the handle's kernel status is 0; otherwise message 19 naming
// this unit, the kernel failure and the abort.
void db__err_check_err_macro(db_handle_t* h);
// Returns status when it is 0, ok1 or ok2; otherwise db__err_dbms.
int db__err_kcheck(db_handle_t* h, int status, const char* unit, int line, int ok1 = 0,
                   int ok2 = 0);

// Defers cancellation for the life of a scope (nests; unwinding re-allows).
struct db_inhibit_scope {
  db_inhibit_scope() { db__err_inhibit(); }
  ~db_inhibit_scope() { db__err_enable(); }
  db_inhibit_scope(const db_inhibit_scope&) = delete;
  db_inhibit_scope& operator=(const db_inhibit_scope&) = delete;
};

// Kernel call with its status test; each module defines DB__UNIT.
#define DB_K(h, call) db__err_kcheck((h), (call), DB__UNIT, __LINE__)
#define DB_K_OK(h, call, ok) db__err_kcheck((h), (call), DB__UNIT, __LINE__, (ok))
#define DB_K_OK2(h, call, ok1, ok2) db__err_kcheck((h), (call), DB__UNIT, __LINE__, (ok1), (ok2))
#define DB_INTERNAL(h) db__err_internal((h), DB__UNIT, __LINE__)

// Message 87 with the handle's client and directory, then the internal
// error: how every schema-54 build of a schema-80-only operation refuses.
[[noreturn]] void db__err_schema_refused(db_handle_t* h, const char* unit, int line);
#define DB_SCHEMA_REFUSED(h) db__err_schema_refused((h), DB__UNIT, __LINE__)

// dbid lists: a head node followed by the dbids, newest first.
typedef struct db_dbid_list {
  db_dbid_t dbid;  // unused in the head node
  struct db_dbid_list* next;
} db_dbid_list_t;

db_dbid_list_t* db__dbid_list_create_list(void);
db_dbid_list_t* db__dbid_list_add_dbid(db_dbid_list_t* list, db_dbid_t dbid);
db_dbid_t db__dbid_list_next_dbid(db_dbid_list_t* list, db_dbid_list_t** position);
void db__dbid_list_free_list(db_dbid_list_t** list);
