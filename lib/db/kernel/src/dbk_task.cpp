// dbk_task.cpp - task contexts, the entry check, option bits and the
// kernel's error reporting.
//
// The active task is reached through dbk__cur.  Before any task has been made
// active the working area dbk__wa serves as the active context; it is never
// saved anywhere.  The task list is process-wide.
//
// Error line (standard error), one per reported error:
//   "PXDBK" NNNN L " *** tvdbk database error " CODE " - " TEXT [": " DETAIL] "\n"
// NNNN is the reporting place's message number, L is 'I' for -918 and 'E'
// otherwise.  Log lines go to standard output.  An embedding library may
// take both instead through dbk_set_output_hook.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <mutex>

#include "dbk_int.h"

static dbk_task_t dbk__wa;  // working area before any task is active
dbk_task_t* dbk__cur = &dbk__wa;
static std::vector<dbk_task_t*> dbk__tasks;

static const char* const dbk__user_errors[] = {
    "database not opened",
    "invalid set",
    "invalid record",
    "invalid database",
    "invalid field name",
    "invalid db_address",
    "no current record",
    "set has no current owner",
    "set has no current member",
    "key value required",
    "invalid lock value",
    "record is owner of non-empty set(s)",
    "record is member of set(s)",
    "member already owned",
    "field is a compound key",
    "record not connected to set",
    "field is not a valid key",
    "record not legal owner of set",
    "record not legal member of set",
    "error in dbk_set_pages (database open or bad param)",
    "incompatible dictionary file",
    "illegal attempt to delete system record",
    "illegal attempt to lock locked set/record",
    "attempt to access unlocked set/record",
    "transaction id not supplied",
    "transaction already active",
    "transaction not active",
    "transaction cannot begin due to locked files",
    "cannot free locks within a transaction",
    "too many changed database pages",
    "cannot update database outside a transaction",
    "exclusive access required",
    "write locks not allowed on static files",
    "unspecified or duplicate user id",
    "database, path or file name too long",
    "invalid file number was passed to dbk_rename_file",
    "field is not an optional key field",
    "field is not defined in current record type",
    "record/field has/in a compound key",
    "invalid record or set number",
    "record/set not timestamped",
    "bad DBUSERID (contains non-alphanumeric)",
    "NetBIOS has not been installed on machine",
    "wrong # of elements in DBDPATH",
    "wrong # of elements in DBFPATH",
    "no current record type",
    "invalid country table sort string",
    "database not closed",
    "invalid pointer",
    "invalid internal ID",
};
static const char* const dbk__system_errors[] = {
    "no more space on file",
    "system error",
    "page fault",
    "no working file in dio",
    "unable to allocate sufficient memory",
    "error opening file",
    "unable to get access to database taf file",
    "database taf/log file error",
    "inconsistent database locks",
    "file record limit exceeded",
    "key file inconsistency",
    "maximum concurrent user limit exceeded",
    "error seeking in database file",
    "invalid file specified",
    "error reading from a database/overflow file",
    "lock manager synchronization error",
    "debug check interrupt",
    "network communications error",
    "auto-recovery in process",
    "error writing to a database/overflow file",
    "no lock manager is installed",
    "DBUSERID is already being used",
    "the lock manager is busy",
    "attempt to lock discarded memory",
    "tvdbk Semaphore error",
    "error in Transaction Journaling File",
    "problem in shared memory lock manager",
};

const char* dbk_error_text(int code) {
  if (code <= -1 && code >= -50) return dbk__user_errors[-1 - code];
  if (code <= -900 && code >= -926) return dbk__system_errors[-900 - code];
  return nullptr;
}

namespace {

std::mutex dbk__out_mu;
dbk_output_fn dbk__out_fn = nullptr;
void* dbk__out_ctx = nullptr;

// Hands one finished line to the hook, or writes it with its newline in a
// single write so concurrent processes do not interleave halves.
void dbk__emit(int msgno, char severity, bool is_error, const char* line, size_t n) {
  dbk_output_fn fn;
  void* ctx;
  {
    std::lock_guard<std::mutex> lock(dbk__out_mu);
    fn = dbk__out_fn;
    ctx = dbk__out_ctx;
  }
  if (fn) {
    fn(msgno, severity, is_error ? 1 : 0, line, ctx);
    return;
  }
  FILE* to = is_error ? stderr : stdout;
  fprintf(to, "%.*s\n", (int)n, line);
  fflush(to);
}

}  // namespace

void dbk__plain_line(const char* line) {
  dbk__emit(0, 'E', true, line, strlen(line));
}

void dbk_set_output_hook(dbk_output_fn fn, void* ctx) {
  std::lock_guard<std::mutex> lock(dbk__out_mu);
  dbk__out_fn = fn;
  dbk__out_ctx = fn ? ctx : nullptr;
}

static int dbk__vreport(int code, int msgno, const char* fmt, va_list ap) {
  int saved = errno;
  if (code < 0) {
    const char* text = dbk_error_text(code);
    char line[4096];
    char severity = code == DBK_ERR_RECOVERY ? 'I' : 'E';
    int n = snprintf(line, sizeof line, "%s%04d%c *** tvdbk database error %d - %s", "PXDBK", msgno,
                     severity, code, text ? text : "unknown error");
    if (n < 0) n = 0;
    if ((size_t)n >= sizeof line) n = (int)sizeof line - 1;
    char detail[2048] = "";
    if (fmt && *fmt) vsnprintf(detail, sizeof detail, fmt, ap);
    if (detail[0]) snprintf(line + n, sizeof line - (size_t)n, ": %s", detail);
    dbk__emit(msgno, severity, true, line, strlen(line));
  }
  int status = (code == DBK_ERR_DEBUG) ? 0 : code;
  dbk__cur->status = status;
  errno = saved;
  return status;
}

int dbk_report_error(int code, int msgno, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = dbk__vreport(code, msgno, fmt, ap);
  va_end(ap);
  return r;
}

int dbk__err(int code, int msgno) {
  return dbk_report_error(code, msgno, "%s", "");
}

int dbk_log_line(int msgno, int kind, const char* fmt, ...) {
  char letter = kind == 1 ? 'W' : kind == 2 ? 'I' : 'E';
  char line[4096];
  int n = snprintf(line, sizeof line, "%s%04d%c ", "PXDBK", msgno, letter);
  if (n < 0) n = 0;
  if ((size_t)n >= sizeof line) n = (int)sizeof line - 1;
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line + n, sizeof line - (size_t)n, fmt, ap);
  va_end(ap);
  // Some callers end their text with a newline of their own: one per line.
  size_t len = strlen(line);
  while (len > (size_t)n && line[len - 1] == '\n') line[--len] = '\0';
  dbk__emit(msgno, letter, false, line, len);
  return 0;
}

int dbk_task_status(const dbk_task_t* task) {
  return task ? task->status : DBK_ERR_INVPTR;
}

int dbk__check_rec(int rec, int* abs) {
  dbk__db& db = dbk__db_cur();
  int n = rec - DBK_RECORD_BASE;
  if (n < 0 || n >= db.recs.count) return dbk__err(DBK_ERR_RECORD, 4);
  *abs = db.recs.start + n;
  return 0;
}

int dbk__check_set(int set, int* abs) {
  dbk__db& db = dbk__db_cur();
  int n = set - DBK_SET_BASE;
  if (n < 0 || n >= db.sets.count) return dbk__err(DBK_ERR_SET, 5);
  *abs = db.sets.start + n;
  return 0;
}

int dbk_task_open(dbk_task_t** task) {
  if (!task) return DBK_ERR_INVPTR;
  dbk_task_t* t = new (std::nothrow) dbk_task_t();
  if (!t) return dbk__err(DBK_ERR_NOMEMORY, 7);
  try {
    dbk__tasks.push_back(t);
  } catch (...) {
    delete t;
    return dbk__err(DBK_ERR_NOMEMORY, 7);
  }
  *task = t;
  return 0;
}

int dbk_task_close(dbk_task_t** task) {
  if (!task || !*task) return dbk__err(DBK_ERR_INVPTR, 8);
  dbk_task_t* t = *task;
  if (!t->dbs.empty()) {
    dbk__cur = t;
    return dbk__err(DBK_ERR_DBNOTCLOSED, 9);
  }
  if (dbk__cur == t) {
    dbk__wa = dbk_task_t();
    dbk__cur = &dbk__wa;
  }
  auto it = std::find(dbk__tasks.begin(), dbk__tasks.end(), t);
  if (it != dbk__tasks.end()) dbk__tasks.erase(it);
  delete t;
  *task = nullptr;
  return 0;
}

bool dbk__user_id_in_use(const dbk_task_t* self, const std::string& id) {
  for (const dbk_task_t* t : dbk__tasks)
    if (t != self && !t->dbs.empty() && t->user_id == id) return true;
  return false;
}

int dbk__ctb_ensure() {
  if (!dbk__cur->ctb.empty()) return 0;
  try {
    dbk__cur->ctb.assign(1024, 0);
  } catch (...) {
    return dbk__err(DBK_ERR_NOMEMORY, 10);
  }
  return 0;
}

int dbk_options_on(uint32_t bits, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (bits & DBK_OPT_IGNORECASE) {
    if ((rc = dbk__ctb_ensure())) return rc;
    for (int c = 'a'; c <= 'z'; c++) task->ctb[c * 4 + 1] = (uint8_t)(c - 'a' + 'A');
  }
  task->options |= bits;
  return 0;
}

int dbk_options_off(uint32_t bits, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if ((bits & DBK_OPT_IGNORECASE) && !task->ctb.empty())
    for (int c = 'a'; c <= 'z'; c++) task->ctb[c * 4 + 1] = (uint8_t)c;
  task->options &= ~bits;
  return 0;
}

int dbk_options_get(uint32_t* bits, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  *bits = task->options;
  return 0;
}

// ---- settings given before open ----

static int dbk__setting_check(dbk_task_t* task, int msgno) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (!task->dbs.empty()) return dbk__err(DBK_ERR_DBNOTCLOSED, msgno);
  return 0;
}

int dbk_set_db_dir(const char* path, dbk_task_t* task) {
  int rc = dbk__setting_check(task, 11);
  if (rc) return rc;
  std::string p = path ? path : "";
  if (p.size() > 1023) return dbk__err(DBK_ERR_NAMELEN, 12);
  if (!p.empty() && p.back() != '/') p += '/';
  if (p.size() > 1023) return dbk__err(DBK_ERR_NAMELEN, 12);
  task->db_dir = p;
  task->db_dir_set = true;
  return 0;
}

int dbk_set_log_path(const char* path, dbk_task_t* task) {
  int rc = dbk__setting_check(task, 13);
  if (rc) return rc;
  std::string p = path ? path : "";
  if (p.size() > 1013) return dbk__err(DBK_ERR_NAMELEN, 14);
  task->log_path = p;
  task->log_path_set = true;
  return 0;
}

bool dbk__user_id_valid(const std::string& id) {
  for (unsigned char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

int dbk_set_user_id(const char* id, dbk_task_t* task) {
  int rc = dbk__setting_check(task, 15);
  if (rc) return rc;
  std::string s = id ? id : "";
  if (s.size() > 1024) s.resize(1024);
  if (!dbk__user_id_valid(s)) return dbk__err(DBK_ERR_BADUSERID, 16);
  task->user_id = s;
  task->user_id_set = true;
  return 0;
}

int dbk_set_lockmgr_name(const char* name, dbk_task_t* task) {
  int rc = dbk__setting_check(task, 17);
  if (rc) return rc;
  std::string s = name ? name : "";
  if (s.size() > 1024) s.resize(1024);
  task->lockmgr_name = s;
  task->lockmgr_set = true;
  return 0;
}

// A bulk job's pool of log index blocks: every open task's pool and those
// of tasks opened while it runs take `blocks` (0: back to the setting).
int dbk_resize_live_log_blocks(int blocks) {
  dio__set_live_ovf(std::max(blocks, 0));
  int rc = 0;
  for (dbk_task_t* t : dbk__tasks) {
    int r = dbk__trans_resize_log_blocks(t, dio__ovf_pages());
    if (r && !rc) rc = r;
  }
  return rc;
}

bool dbk__any_task_open() {
  for (const dbk_task_t* t : dbk__tasks)
    if (!t->dbs.empty()) return true;
  return false;
}
