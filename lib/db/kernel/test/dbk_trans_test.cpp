// Transactions over the real kernel: commit and abort through records and
// keys, the crash harness (a child committing numbered transactions killed
// at every fault point, then recovery by the next opener), and damaged
// activity files and journals met at open.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "dbk_int.h"
#include "dbk_testutil.h"
#include "dur_testhost.h"

namespace {

const char* kSchema =
    "database crash page 1024\n"
    "file 0 crash.d01 data\n"
    "file 1 crash.k01 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 item_rec file 0\n"
    "  field 0 item_n    long key unique\n"
    "  field 1 item_txn  long key duplicate\n"
    "  field 2 item_pad  char[60]\n"
    "record 2 cnt_rec file 0\n"
    "  field 0 cnt_last  long\n";

constexpr int kPerTxn = 40;  // records per transaction: more pages than the cache holds

std::string tvdb_bin() {
  const char* b = getenv("TOLVANE_BIN");
  return std::string(b && *b ? b : TOLVANE_BIN) + "/tvdb";
}

// One database and the kernel task of this process over it.  Mode 'o' syncs
// files at commit and journals nothing; mode 'c' journals without a lock
// manager.
struct kdb {
  std::string dir;
  ddl_schema schema;
  char mode = 'o';
  dbk_task_t* task = nullptr;

  explicit kdb(char m) : mode(m) {
    std::string err;
    if (!ddl_compile(kSchema, &schema, &err)) abort();
    dir = dbk_test_tmpdir();
    dbk_test_write(dir + schema.dbname + ".dbd", ddl_emit(schema));
  }
  ~kdb() {
    close();
    dbk_test_rmtree(dir);
  }
  int rec(const char* n) const { return ddl_record_number(schema, n); }
  int fld(const char* n) const { return ddl_field_number(schema, n); }
  std::string dict() const { return dir + schema.dbname + ".dbd"; }

  int open() {
    if (task) return 0;
    int rc = dbk_task_open(&task);
    if (!rc) rc = dbk_set_db_dir(dir.c_str(), task);
    if (!rc) rc = dbk_options_on(mode == 'o' ? DBK_OPT_FORCE_WRITE : DBK_OPT_JOURNAL, task);
    if (!rc) rc = dbk_open(schema.dbname.c_str(), std::string(1, mode).c_str(), task);
    if (rc) dbk_task_close(&task);
    return rc;
  }
  void close() {
    if (!task) return;
    dbk_close(task);
    dbk_task_close(&task);
  }
  // Fresh files and the counter record (outside any transaction).
  int create() {
    int rc = open();
    if (!rc) rc = dbk_init_files(task, 0);
    uint8_t cnt[4] = {};
    if (!rc) rc = dbk_rec_create(rec("cnt_rec"), cnt, task, 0);
    close();
    return rc;
  }

  static std::vector<uint8_t> image(int32_t n, int32_t txn) {
    std::vector<uint8_t> b(68, 0);
    dbk__put32(&b[0], (uint32_t)n);
    dbk__put32(&b[4], (uint32_t)txn);
    snprintf((char*)&b[8], 60, "record %d of transaction %d", n, txn);
    return b;
  }

  // Transaction i: adds kPerTxn records keyed i*1000+j, deletes those of
  // transaction i-2 when i is a multiple of 3, and sets the counter to i.
  int txn(uint64_t i) {
    int rc = open();
    if (!rc) rc = dbk_trans_begin("crash", task);
    for (int j = 0; !rc && j < kPerTxn; j++) {
      std::vector<uint8_t> img = image((int32_t)(i * 1000 + j), (int32_t)i);
      rc = dbk_rec_create(rec("item_rec"), img.data(), task, 0);
    }
    if (!rc && i % 3 == 0 && i > 2) {
      for (int j = 0; !rc && j < kPerTxn; j++) {
        int32_t key = (int32_t)((i - 2) * 1000 + j);
        rc = dbk_key_find(fld("item_n"), &key, task, 0);
        if (!rc) rc = dbk_rec_disconnect_delete(task, 0);
      }
    }
    if (!rc) rc = dbk_rec_scan_first(rec("cnt_rec"), task, 0);
    int32_t v = (int32_t)i;
    if (!rc) rc = dbk_field_write(fld("cnt_last"), &v, task, 0);
    if (!rc) rc = dbk_trans_end(task);
    if (rc && task && task->trans_id[0]) dbk_trans_abort(task);
    return rc;
  }

  bool present(int32_t key) {
    return dbk_key_find(fld("item_n"), &key, task, 0) == DBK_OKAY;
  }

  // "" when the database holds exactly transactions 1..n, every record whole.
  std::string check(uint64_t n) {
    close();
    std::string cmd = tvdb_bin() + " check " + dict() + " " + dir + " > " + dir + "check.out 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      std::vector<uint8_t> out = dbk_test_read(dir + "check.out");
      return "tvdb check: " + std::string(out.begin(), out.end());
    }
    if (int rc = open()) return "reopen failed: " + std::to_string(rc);
    int32_t cnt = -1;
    if (dbk_rec_scan_first(rec("cnt_rec"), task, 0) || dbk_field_read(fld("cnt_last"), &cnt, task, 0))
      return "no counter record";
    if ((uint64_t)cnt != n) return "counter holds " + std::to_string(cnt) + ", want " + std::to_string(n);
    for (uint64_t t = 1; t <= n + 1; t++) {
      bool deleted = t % 3 == 1 && t + 2 <= n && t + 2 > 2;
      bool want = t <= n && !deleted;
      for (int j = 0; j < kPerTxn; j++) {
        int32_t key = (int32_t)(t * 1000 + j);
        if (present(key) != want)
          return "record " + std::to_string(key) + (want ? " missing" : " present") + " after " +
                 std::to_string(n) + " transactions";
        if (!want) continue;
        std::vector<uint8_t> got(68), img = image(key, (int32_t)t);
        if (dbk_rec_read(got.data(), task, 0) || got != img) return "record " + std::to_string(key) + " damaged";
      }
    }
    return "";
  }
};

durtest::crash_driver driver(kdb& db) {
  durtest::crash_driver d;
  d.setup = [&db] {
    if (db.create()) abort();
  };
  d.txn = [&db](uint64_t i) { return db.txn(i); };
  d.recover = [&db] { return db.open(); };
  d.check = [&db](uint64_t n) { return db.check(n); };
  return d;
}

struct crash_case {
  char mode;
  const char* point;  // where the last transaction dies
  bool durable;       // it passed its durability point
};

std::ostream& operator<<(std::ostream& os, const crash_case& c) { return os << c.mode << "/" << c.point; }

class KernelCrash : public ::testing::TestWithParam<crash_case> {
 protected:
  void SetUp() override { dbk_set_page_buffers(8, 2); }
};

TEST_P(KernelCrash, NextOpenerFindsExactlyTheDurableTransactions) {
  const crash_case& c = GetParam();
  kdb db(c.mode);
  EXPECT_EQ(durtest::crash_run(driver(db), 3, c.point, c.durable), "");
}

// One-user ('o'): durable once the activity file names the synced log.
// Journaling ('c'): durable once the commit entry is synced in the journal.
const crash_case kCrashCases[] = {
    {'o', "commit.before_taf_add", false},   {'o', "taf_add.before_write", false},
    {'o', "taf_add.after_write", true},      {'o', "commit.after_taf_add", true},
    {'o', "o_update.mid", true},             {'o', "commit.after_o_update", true},
    {'o', "commit.final_flush.mid", true},   {'o', "commit.before_taf_del", true},
    {'o', "commit.after_taf_del", true},     {'c', "commit.before_taf_add", false},
    {'c', "taf_add.before_write", false},    {'c', "taf_add.after_write", false},
    {'c', "commit.after_taf_add", false},    {'c', "commit.after_tjf_commit", true},
    {'c', "o_update.mid", true},             {'c', "commit.after_o_update", true},
    {'c', "commit.final_flush.mid", true},   {'c', "commit.before_taf_del", true},
    {'c', "commit.after_taf_del", true},
};
INSTANTIATE_TEST_SUITE_P(FaultPoints, KernelCrash, ::testing::ValuesIn(kCrashCases));

struct rerun_case {
  char mode;
  const char* recovery_point;  // where the first recovery dies
};

std::ostream& operator<<(std::ostream& os, const rerun_case& c) { return os << c.mode << "/" << c.recovery_point; }

class KernelRecoveryKilled : public ::testing::TestWithParam<rerun_case> {
 protected:
  void SetUp() override { dbk_set_page_buffers(8, 2); }
};

TEST_P(KernelRecoveryKilled, NextOpenFinishesIt) {
  const rerun_case& c = GetParam();
  kdb db(c.mode);
  EXPECT_EQ(durtest::crash_run(driver(db), 3, "o_update.mid", true, c.recovery_point), "");
}

const rerun_case kReruns[] = {
    {'o', "recover_log.mid"},
    {'c', "rollforward.mid"},
    {'c', "rollforward.before_truncate"},
};
INSTANTIATE_TEST_SUITE_P(FaultPoints, KernelRecoveryKilled, ::testing::ValuesIn(kReruns));

}  // namespace
