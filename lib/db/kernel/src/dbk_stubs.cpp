// dbk_stubs.cpp - entry points of the transaction, journal, recovery,
// lock-manager, transaction-log and activity-file modules, which are not
// built yet.  Each answers -901 "system error" with the detail
// "<name>: not available yet".  They are weak so that the module that builds
// one replaces it by defining it; delete the row here when it lands.
#include "dbk_int.h"

#define DBK__NOT_YET(name) \
  dbk_report_error(DBK_ERR_SYSERR, 900, "%s: not available yet", name)

__attribute__((weak)) int dbk_tjf_open(void) { return DBK__NOT_YET("dbk_tjf_open"); }
__attribute__((weak)) int dbk_tjf_start(void) { return DBK__NOT_YET("dbk_tjf_start"); }
__attribute__((weak)) int dbk_tjf_log_record_change(dbk_addr_t, const uint8_t*, const uint8_t*, int, int) { return DBK__NOT_YET("dbk_tjf_log_record_change"); }
__attribute__((weak)) int dbk_tjf_log_page_change(int, const uint8_t*, const uint8_t*, int, uint64_t, int) { return DBK__NOT_YET("dbk_tjf_log_page_change"); }
__attribute__((weak)) int dbk_tjf_log_files(void) { return DBK__NOT_YET("dbk_tjf_log_files"); }
__attribute__((weak)) int dbk_tjf_commit(void) { return DBK__NOT_YET("dbk_tjf_commit"); }
__attribute__((weak)) int dbk_tjf_abort(void) { return DBK__NOT_YET("dbk_tjf_abort"); }
__attribute__((weak)) int dbk_tjf_find_outcome(const char*) { return DBK__NOT_YET("dbk_tjf_find_outcome"); }
__attribute__((weak)) int dbk_checkpoint_perform(void) { return DBK__NOT_YET("dbk_checkpoint_perform"); }
__attribute__((weak)) int dbk_tjf_close(void) { return DBK__NOT_YET("dbk_tjf_close"); }
__attribute__((weak)) int dbk_recovery_first_open(void) { return DBK__NOT_YET("dbk_recovery_first_open"); }
__attribute__((weak)) int dbk_recovery_check_taf(void) { return DBK__NOT_YET("dbk_recovery_check_taf"); }
__attribute__((weak)) int dbk_recover_named_log(const char*) { return DBK__NOT_YET("dbk_recover_named_log"); }
__attribute__((weak)) int dbk_recover_log_or_exit(const char*) { return DBK__NOT_YET("dbk_recover_log_or_exit"); }
__attribute__((weak)) int dbk_recover_log(const char*, dbk_task_t*) { return DBK__NOT_YET("dbk_recover_log"); }
__attribute__((weak)) int dbk_rollforward(int) { return DBK__NOT_YET("dbk_rollforward"); }
__attribute__((weak)) int dbk_ovf_setup(void) { return DBK__NOT_YET("dbk_ovf_setup"); }
__attribute__((weak)) int dbk_ovf_init(void) { return DBK__NOT_YET("dbk_ovf_init"); }
__attribute__((weak)) int dbk_ovf_file_init(int) { return DBK__NOT_YET("dbk_ovf_file_init"); }
__attribute__((weak)) int dbk_ovf_write(int, const uint8_t*) { return DBK__NOT_YET("dbk_ovf_write"); }
__attribute__((weak)) int dbk_ovf_search(int, uint64_t, uint64_t*) { return DBK__NOT_YET("dbk_ovf_search"); }
__attribute__((weak)) int dbk_ovf_write_page_zero(int) { return DBK__NOT_YET("dbk_ovf_write_page_zero"); }
__attribute__((weak)) int dbk_taf_open(void) { return DBK__NOT_YET("dbk_taf_open"); }
__attribute__((weak)) int dbk_taf_access(int) { return DBK__NOT_YET("dbk_taf_access"); }
__attribute__((weak)) int dbk_taf_release(void) { return DBK__NOT_YET("dbk_taf_release"); }
__attribute__((weak)) int dbk_taf_add(const char*) { return DBK__NOT_YET("dbk_taf_add"); }
__attribute__((weak)) int dbk_taf_del(const char*) { return DBK__NOT_YET("dbk_taf_del"); }
__attribute__((weak)) int dbk_taf_sync(void) { return DBK__NOT_YET("dbk_taf_sync"); }
__attribute__((weak)) int dbk_taf_close(void) { return DBK__NOT_YET("dbk_taf_close"); }

// ---- public transaction and lock entries: refusals first, then "not yet" ----

__attribute__((weak)) int dbk_trans_begin(const char* id, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (task->dbs.empty()) return dbk__err(DBK_ERR_DBOPEN, 145);
  if (!id || !*id) return dbk__err(DBK_ERR_TRANSID, 146);
  if (task->trans_id[0]) return dbk__err(DBK_ERR_TRACTIVE, 147);
  return DBK__NOT_YET("dbk_trans_begin");
}

__attribute__((weak)) int dbk_trans_end(dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (!task->trans_id[0]) return dbk__err(DBK_ERR_TRNOTACT, 148);
  return DBK__NOT_YET("dbk_trans_end");
}

__attribute__((weak)) int dbk_trans_abort(dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (!task->trans_id[0]) return dbk__err(DBK_ERR_TRNOTACT, 151);
  return DBK__NOT_YET("dbk_trans_abort");
}

__attribute__((weak)) int dbk_set_taf_retry(int pause_ms, int tries, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  task->taf_pause_ms = pause_ms;
  task->taf_tries = tries;
  return 0;
}

__attribute__((weak)) int dbk_set_tjf_limit(int64_t bytes, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (task->dbs.empty()) return dbk__err(DBK_ERR_DBOPEN, 158);
  if (bytes < 0) return dbk_report_error(DBK_ERR_TJF, 206, "Invalid TJF checkpoint limit %lld", (long long)bytes);
  if (bytes == 0) bytes = 0x10000000;
  if (bytes < 0x100000) bytes = 0x100000;
  if (bytes > 0x40000000) bytes = 0x40000000;
  task->tjf_limit = bytes;
  return 0;
}

