// db__err.cpp - error reporting of the storage layers, the per-call error
// state and dbid lists.
//
// The error state is process-wide and reset by every public entry point
// (db__err_init_call): the engine serves one call at a time per process.
// A failure leaves the public call by raising DB_ABORT_CODE to the entry
// point's cleanup frame; the entry point returns 8 when db__err_info names a
// dbid the client passed, else 1.
//
// Internal errors (a stored value or an argument that cannot be) print
// message 24 and write the internal-error log record, then end the call the
// same way with status 1 rather than ending the process: stored data or a
// client's arguments can bring them about.  An update in progress is marked
// so that the public layer abandons it instead of committing it.
#include "db/db_err.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "db/db_msg.h"
#include "ks/imsg.h"
#include "ks/pfm.h"
#include "ks/stg.h"
#include "tbs/log.h"

#define DB__UNIT "lib/db/db__err"

// Dbids the client passed in this call; kept from call to call so that a call
// allocates nothing for them, and never destroyed: a call made while the
// process exits still finds it.
static std::vector<db_dbid_t>& db__err_inputs_of() {
  static std::vector<db_dbid_t>* v = new std::vector<db_dbid_t>();
  return *v;
}

void db__err_init_call(void) {
  db__err_info.client_dbid_missing = 0;
  db__err_inputs_of().clear();
  errno = 0;
}

void db__err_input_dbids(int count, ...) {
  if (count < 1) return;
  va_list ap;
  va_start(ap, count);
  for (int i = 0; i < count; i++) {
    db_dbid_t d = va_arg(ap, db_dbid_t);
    if (d) db__err_inputs_of().push_back(d);
  }
  va_end(ap);
}

void db__err_input_dbid(db_dbid_t dbid) {
  if (dbid) db__err_inputs_of().push_back(dbid);
}

void db__err_inhibit(void) {
  pfm_inhibit();
}
void db__err_enable(void) {
  pfm_enable();
}

void db__err_print_err_info(db_handle_t* h) {
  int saved = errno;
  fflush(stdout);
  fflush(stderr);
  int status = h && h->task ? dbk_task_status(h->task) : 0;
  if (h)
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_DBMS_ERROR_IN, h->db_dir ? h->db_dir : "<unknown>");
  else
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_DBMS_ERROR);
  if (saved)
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_TVDBK_ERRNO, status, imsg_strerror(saved));
  else
    imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_TVDBK_ERROR, status);
}

void db__err_really_handle_err(db_handle_t* h) {
  db__err_print_err_info(h);
  pfm_raise(DB_ABORT_CODE);
}

void db__err_abort_call(void) {
  pfm_raise(DB_ABORT_CODE);
}

void db__err_really_internal_err(db_handle_t* h) {
  const imsg_catalog_t* cat = DB_CAT;
  tbs_log_int_error("libdb", cat->texts[DB_MSG_UNEXPECTED], DB__UNIT, __LINE__);
  if (h && h->trans_kind == 2) h->trans_doomed = 1;
  pfm_raise(DB_ABORT_CODE);
}

void db__err_internal(db_handle_t* h, const char* unit, int line) {
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_INTERNAL_ERROR, unit, line);
  db__err_really_internal_err(h);
}

void db__err_schema_refused(db_handle_t* h, const char* unit, int line) {
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_INVALID_RPC, h && h->client ? h->client : "<unknown>",
             h && h->db_dir ? h->db_dir : "<unknown>");
  db__err_internal(h, unit, line);
}

void db__err_dbms(db_handle_t* h, const char* unit, int line) {
  int saved = errno;
  imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_DBMS_ERROR_AT, unit, line);
  errno = saved;
  db__err_really_handle_err(h);
}

void db__err_check_err_macro(db_handle_t* h) {
  if (h && h->task && dbk_task_status(h->task) != 0) db__err_dbms(h, DB__UNIT, __LINE__);
}

int db__err_kcheck(db_handle_t* h, int status, const char* unit, int line, int ok1, int ok2) {
  if (status == 0 || status == ok1 || status == ok2) return status;
  db__err_dbms(h, unit, line);
}

void db__err_check_dbid_err(db_handle_t* h, db_dbid_t dbid, const char* file, int line) {
  int status = h && h->task ? dbk_task_status(h->task) : 0;
  if (status == DBK_NOT_FOUND) {
    const std::vector<db_dbid_t>& in = db__err_inputs_of();
    bool given = dbid && std::find(in.begin(), in.end(), dbid) != in.end();
    if (given) {
      db__err_info.client_dbid_missing = 1;
      db__err_info.missing_dbid = dbid;
    } else {
      imsg_print(IMSG_ERROR, DB_CAT, DB_MSG_DBID_NOT_FOUND, (long)dbid,
                 h && h->client ? h->client : "<unknown>", h && h->db_dir ? h->db_dir : "<unknown>",
                 file, line);
    }
    pfm_raise(DB_ABORT_CODE);
  }
  if (status) db__err_dbms(h, DB__UNIT, __LINE__);
}

// ---- dbid lists ----

db_dbid_list_t* db__dbid_list_create_list(void) {
  db_dbid_list_t* head = (db_dbid_list_t*)stg_malloc(sizeof *head);
  if (!head) DB_INTERNAL(nullptr);
  head->dbid = 0;
  head->next = nullptr;
  return head;
}

db_dbid_list_t* db__dbid_list_add_dbid(db_dbid_list_t* list, db_dbid_t dbid) {
  db_dbid_list_t* n = (db_dbid_list_t*)stg_malloc(sizeof *n);
  if (!n) DB_INTERNAL(nullptr);
  n->dbid = dbid;
  n->next = list->next;
  list->next = n;
  return list;
}

db_dbid_t db__dbid_list_next_dbid(db_dbid_list_t* list, db_dbid_list_t** position) {
  if (!list) return 0;
  db_dbid_list_t* n = *position ? (*position)->next : list->next;
  if (!n) {
    *position = nullptr;
    return 0;
  }
  *position = n;
  return n->dbid;
}

void db__dbid_list_free_list(db_dbid_list_t** list) {
  db_inhibit_scope defer;
  db_dbid_list_t* n = *list;
  while (n) {
    db_dbid_list_t* next = n->next;
    stg_free(n);
    n = next;
  }
  *list = nullptr;
}
