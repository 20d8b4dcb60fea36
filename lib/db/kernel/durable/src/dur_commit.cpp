// dur_commit.cpp -- the commit and abort sequences over the durability files.
//
// The kernel's dbk_trans_begin, Trend (through dbk_trans_end) and
// dbk_trans_abort call these; the steps that need the page cache, the lock
// tables or the lock manager reach the kernel through dur->host.
//
// A commit is durable at tjf_commit when the task journals (the synced
// commit entry), else at taf_add (the log and the activity file are synced
// before any committed page is overwritten). From LM_TRCOMMIT on, a failure
// ends the process and the next opener finishes or discards the commit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include "dur_internal.h"

namespace {

int host_call(int (*fn)(void*, int), void* ctx, int arg) {
  return fn ? fn(ctx, arg) : 0;
}
int host_call(int (*fn)(void*), void* ctx) {
  return fn ? fn(ctx) : 0;
}
int lm(dbk_dur_t* dur, int msg, const char* path) {
  return dur->host.lm_send ? dur->host.lm_send(dur->host.ctx, msg, path) : 0;
}

}  // namespace

int dbk_dur_trans_begin(dbk_dur_t* dur, const char* id) {
  if (!id || !*id) return dbk_dur_report(-25, 146, nullptr);
  if (dur->trans_id[0]) return dbk_dur_report(-26, 147, nullptr);
  int st = dbk_taf_open(dur);
  if (st != 0) return st;
  std::fill(dur->listed.begin(), dur->listed.end(), 0);
  dur->tjf_id = 0;
  st = dbk_ovf_init(dur);
  if (st != 0) return st;
  memset(dur->trans_id, 0, sizeof dur->trans_id);
  strncpy(dur->trans_id, id, 20);
  return 0;
}

int dbk_dur_commit(dbk_dur_t* dur) {
  if (!dur->trans_id[0]) return dbk_dur_report(-27, 148, nullptr);
  const dbk_dur_host_t& h = dur->host;
  if (dur->checkpoint_wanted) {
    dur->checkpoint_wanted = 0;
    lm(dur, DBK_DUR_LM_CHECKPOINT, nullptr);
  }
  int st = host_call(h.flush, h.ctx, 0);
  if (st != 0) {
    dbk_dur_line("Trend, dio_flush failed %s\n", dur->trans_id);
    return st;
  }
  if ((st = host_call(h.sync_written, h.ctx)) != 0) return st;
  if ((st = o_flush(dur)) != 0) {
    dbk_dur_line("Trend, o_flush failed %s\n", dur->trans_id);
    return st;
  }
  if ((st = dbk_tjf_log_files(dur)) != 0) return st;
  if ((st = host_call(h.promote_locks, h.ctx)) != 0) return st;
  // Recovery opens the log only through a real "logs" directory: one that
  // became a symbolic link since the log was opened fails the commit here.
  if (!dur::log_leaf_of(dur, dur->log_name).empty()) {
    struct stat ls;
    std::string dir = dur->db_dir + "logs";
    if (lstat(dir.c_str(), &ls) != 0 || !S_ISDIR(ls.st_mode))
      return dbk_dur_report(
          -907, 354, "\"%s\" is not a real directory of the database; no log is written through it",
          dir.c_str());
  }

  // Point of no return: from here a failure ends the process.
  dur->commit_in_progress = 1;
  std::string log_name = dur->log_name;
  if ((st = lm(dur, DBK_DUR_LM_TRCOMMIT, log_name.c_str())) != 0)
    return dbk_dur_report(st, 513, nullptr);
  DBK_FAULT_POINT("commit.before_taf_add");
  if ((st = taf_add(dur, log_name.c_str())) != 0)
    return dbk_dur_report(st, 672, "Trend, taf_add failed %s\n", dur->trans_id);
  DBK_FAULT_POINT("commit.after_taf_add");
  if ((st = tjf_commit(dur)) != 0)
    return dbk_dur_report(st, 673, "Trend, tjf_commit failed %s\n", dur->trans_id);
  DBK_FAULT_POINT("commit.after_tjf_commit");
  if (dur->ovf_used && (st = O_update(dur)) != 0)
    return dbk_dur_report(st, 674, "Trend, o_update failed %s\n", dur->trans_id);
  DBK_FAULT_POINT("commit.after_o_update");
  if ((st = host_call(h.flush, h.ctx, 1)) != 0)
    return dbk_dur_report(st, 675, "Trend, dio_flush(2) failed %s\n", dur->trans_id);
  DBK_FAULT_POINT("commit.before_taf_del");
  if ((st = dbk_taf_del(dur, log_name.c_str())) != 0)
    return dbk_dur_report(st, 676, "%s", dur->trans_id);
  DBK_FAULT_POINT("commit.after_taf_del");
  if ((st = lm(dur, DBK_DUR_LM_TREND, nullptr)) != 0) return dbk_dur_report(st, 514, nullptr);
  dur->commit_in_progress = 0;
  memset(dur->trans_id, 0, sizeof dur->trans_id);
  return dbk_ovf_init(dur);
}

void dbk_dur_commit_fatal(dbk_dur_t* dur, int status) {
  (void)dur;
  dbk_dur_report(status < 0 ? status : -901, 549, "*** tvdbk error during commit, exiting");
  fflush(stdout);
  fflush(stderr);
  abort();
}

int dbk_dur_abort(dbk_dur_t* dur) {
  if (dur->checkpoint_wanted) {
    lm(dur, DBK_DUR_LM_CHECKPOINT, nullptr);
    dur->checkpoint_wanted = 0;
  }
  if (!dur->trans_id[0]) return dbk_dur_report(-27, 151, nullptr);
  int st = dbk_tjf_abort(dur);
  memset(dur->trans_id, 0, sizeof dur->trans_id);
  dur->commit_in_progress = 0;
  int st2 = dbk_ovf_init(dur);
  return st != 0 ? st : st2;
}
