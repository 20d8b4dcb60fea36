// dbk_stubs.cpp - entry points of the lock-manager client and lock tables
// that are not built yet.  Each answers -901 "system error" with the detail
// "<name>: not available yet".  They are weak so that the module that builds
// one replaces it by defining it; delete the row here when it lands.
#include "dbk_int.h"

#define DBK__NOT_YET(name) \
  dbk_report_error(DBK_ERR_SYSERR, 900, "%s: not available yet", name)


// ---- public lock entries: refusals first, then "not yet" ----

__attribute__((weak)) int dbk_set_taf_retry(int pause_ms, int tries, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  task->taf_pause_ms = pause_ms;
  task->taf_tries = tries;
  return 0;
}

