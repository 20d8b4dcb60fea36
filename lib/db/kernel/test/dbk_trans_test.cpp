// Transactions over the real kernel: commit and abort through records and
// keys, the crash harness (a child committing numbered transactions killed
// at every fault point, then recovery by the next opener), and damaged
// activity files and journals met at open.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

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
// manager; mode 'C' is 'c' with the journal off; mode 'O' is 'o' over an
// activity file a journaling task once wrote (magic 0x2EAF).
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
    // 'C': the creating mode without the journal.
    uint32_t opts = mode == 'o' || mode == 'O' ? DBK_OPT_FORCE_WRITE
                    : mode == 'C'              ? 0
                                               : DBK_OPT_JOURNAL;
    if (!rc && opts) rc = dbk_options_on(opts, task);
    std::string letter(1, mode == 'C' ? 'c' : mode == 'O' ? 'o' : mode);
    if (!rc) rc = dbk_open(schema.dbname.c_str(), letter.c_str(), task);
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
    if (!rc && mode == 'O') {
      std::vector<uint8_t> taf = dbk_test_read(dir + "tvdbk.taf");
      if (taf.size() < 2) return -1;
      taf[0] = 0xAF, taf[1] = 0x2E;
      dbk_test_write(dir + "tvdbk.taf", taf);
    }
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

  bool present(int32_t key) { return dbk_key_find(fld("item_n"), &key, task, 0) == DBK_OKAY; }

  // Opens the database again and reads its counter: "" or what failed.
  std::string reopened_counter(int32_t* cnt) {
    if (int rc = open()) return "reopen failed: " + std::to_string(rc);
    *cnt = -1;
    if (dbk_rec_scan_first(rec("cnt_rec"), task, 0) ||
        dbk_field_read(fld("cnt_last"), cnt, task, 0))
      return "no counter record";
    return "";
  }

  // "" when the database holds exactly transactions 1..n, every record whole.
  std::string check(uint64_t n) {
    close();
    std::string cmd = tvdb_bin() + " check " + dict() + " " + dir + " > " + dir + "check.out 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      std::vector<uint8_t> out = dbk_test_read(dir + "check.out");
      return "tvdb check: " + std::string(out.begin(), out.end());
    }
    int32_t cnt = -1;
    if (std::string failed = reopened_counter(&cnt); !failed.empty()) return failed;
    if ((uint64_t)cnt != n)
      return "counter holds " + std::to_string(cnt) + ", want " + std::to_string(n);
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
        if (dbk_rec_read(got.data(), task, 0) || got != img)
          return "record " + std::to_string(key) + " damaged";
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

std::ostream& operator<<(std::ostream& os, const crash_case& c) {
  return os << c.mode << "/" << c.point;
}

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
    {'o', "commit.before_taf_add", false}, {'o', "taf_add.before_write", false},
    {'o', "taf_add.after_write", true},    {'o', "commit.after_taf_add", true},
    {'o', "o_update.mid", true},           {'o', "commit.after_o_update", true},
    {'o', "commit.final_flush.mid", true}, {'o', "commit.before_taf_del", true},
    {'o', "commit.after_taf_del", true},   {'c', "commit.before_taf_add", false},
    {'c', "taf_add.before_write", false},  {'c', "taf_add.after_write", false},
    {'c', "commit.after_taf_add", false},  {'c', "commit.after_tjf_commit", true},
    {'c', "o_update.mid", true},           {'c', "commit.after_o_update", true},
    {'c', "commit.final_flush.mid", true}, {'c', "commit.before_taf_del", true},
    {'c', "commit.after_taf_del", true},   {'C', "taf_add.before_write", false},
    {'C', "o_update.mid", true},           {'C', "commit.final_flush.mid", true},
    {'O', "taf_add.before_write", false},  {'O', "o_update.mid", true},
    {'O', "commit.final_flush.mid", true}, {'O', "commit.before_taf_del", true},
};
INSTANTIATE_TEST_SUITE_P(FaultPoints, KernelCrash, ::testing::ValuesIn(kCrashCases));

struct rerun_case {
  char mode;
  const char* recovery_point;  // where the first recovery dies
};

std::ostream& operator<<(std::ostream& os, const rerun_case& c) {
  return os << c.mode << "/" << c.recovery_point;
}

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

// A journaled change that clears bytes: the counter record, all 0x7F after
// transaction 1, is set to 0 by transaction 2, which dies once its journal
// entry is durable (with the pages it created beside it).  Recovery must
// bring back the zeros, whichever copy of the page the journal was
// computed against.
TEST(KernelJournalBase, ClearedBytesSurviveARecoveryFromTheJournal) {
  dbk_set_page_buffers(8, 2);
  for (const char* point : {"commit.after_tjf_commit", "o_update.mid"}) {
    kdb db('c');
    durtest::crash_driver d = driver(db);
    d.txn = [&db](uint64_t i) {
      int rc = db.open();
      if (!rc) rc = dbk_trans_begin("clear", db.task);
      for (int j = 0; !rc && j < kPerTxn; j++) {
        std::vector<uint8_t> img = kdb::image((int32_t)(i * 1000 + j), (int32_t)i);
        rc = dbk_rec_create(db.rec("item_rec"), img.data(), db.task, 0);
      }
      if (!rc) rc = dbk_rec_scan_first(db.rec("cnt_rec"), db.task, 0);
      int32_t v = i % 2 ? 0x7F7F7F7F : 0;
      if (!rc) rc = dbk_field_write(db.fld("cnt_last"), &v, db.task, 0);
      if (!rc) rc = dbk_trans_end(db.task);
      if (rc && db.task && db.task->trans_id[0]) dbk_trans_abort(db.task);
      return rc;
    };
    d.check = [&db](uint64_t n) -> std::string {
      db.close();
      int32_t cnt = -1;
      if (std::string failed = db.reopened_counter(&cnt); !failed.empty()) return failed;
      const int32_t want = n == 0 ? 0 : n % 2 ? 0x7F7F7F7F : 0;
      if (cnt != want)
        return "counter holds " + std::to_string(cnt) + " after " + std::to_string(n);
      for (uint64_t t = 1; t <= n; t++) {
        int32_t key = (int32_t)(t * 1000 + kPerTxn - 1);
        if (!db.present(key)) return "record " + std::to_string(key) + " missing";
      }
      return "";
    };
    EXPECT_EQ(durtest::crash_run(d, 2, point, true), "") << point;
  }
}

// A page logged while its transaction goes on is the base of the changes
// after it: bytes changed before the spill and set back to their committed
// values after it must be journaled again.  The counter is cleared, its page
// spills while the transaction creates many more pages than the pool holds,
// and the counter is set back; the transaction dies once its journal entry is
// durable.
TEST(KernelJournalBase, BytesSetBackAfterASpillSurviveARecoveryFromTheJournal) {
  dbk_set_page_buffers(8, 2);
  kdb db('c');
  durtest::crash_driver d = driver(db);
  const int32_t kCommitted = 0x7F7F7F7F;
  d.txn = [&](uint64_t i) {
    int rc = db.open();
    if (!rc) rc = dbk_trans_begin("set-back", db.task);
    auto set = [&](int32_t v) {
      if (!rc) rc = dbk_rec_scan_first(db.rec("cnt_rec"), db.task, 0);
      if (!rc) rc = dbk_field_write(db.fld("cnt_last"), &v, db.task, 0);
    };
    if (i > 1) set(0);
    for (int j = 0; !rc && j < 5 * kPerTxn; j++) {
      std::vector<uint8_t> img = kdb::image((int32_t)(i * 1000 + j), (int32_t)i);
      rc = dbk_rec_create(db.rec("item_rec"), img.data(), db.task, 0);
    }
    set(kCommitted);
    if (!rc) rc = dbk_trans_end(db.task);
    if (rc && db.task && db.task->trans_id[0]) dbk_trans_abort(db.task);
    return rc;
  };
  d.check = [&](uint64_t n) -> std::string {
    db.close();
    int32_t cnt = -1;
    if (std::string failed = db.reopened_counter(&cnt); !failed.empty()) return failed;
    if (cnt != (n ? kCommitted : 0)) return "counter holds " + std::to_string(cnt);
    for (uint64_t t = 1; t <= n; t++) {
      int32_t key = (int32_t)(t * 1000 + 5 * kPerTxn - 1);
      if (!db.present(key)) return "record " + std::to_string(key) + " missing";
    }
    return "";
  };
  EXPECT_EQ(durtest::crash_run(d, 2, "commit.after_tjf_commit", true), "");
}

// A change to a page the file held before the transaction journals the
// bytes that changed, not the page.
TEST(KernelJournalBase, AChangeToAnEarlierPageJournalsItsChangedBytes) {
  dbk_set_page_buffers(8, 2);
  kdb db('c');
  ASSERT_EQ(0, db.create());
  ASSERT_EQ(0, db.txn(1));
  auto journal_end = [&] { return dbk__get32(dbk_test_read(db.dir + "tvdbk.tjf").data() + 8); };
  const uint32_t before = journal_end();
  ASSERT_EQ(0, dbk_trans_begin("small", db.task));
  ASSERT_EQ(0, dbk_rec_scan_first(db.rec("cnt_rec"), db.task, 0));
  int32_t v = 99;
  ASSERT_EQ(0, dbk_field_write(db.fld("cnt_last"), &v, db.task, 0));
  ASSERT_EQ(0, dbk_trans_end(db.task));
  const uint32_t grew = journal_end() - before;
  EXPECT_GT(grew, 0u);
  EXPECT_LT(grew, 512u) << "a 1,024-byte page journaled whole takes more";
}

// A transaction that changes a few bytes of more committed pages than the
// cache copies as bases (and than the pool holds, so some spill) journals
// each page by its changed bytes, and a recovery from the journal alone
// brings every change back.  Transactions 1..5 create the records (about 15
// pages, those of 1 deleted by 3); transaction 6 rewrites the first pad
// byte of one record a page and dies once its commit entry is durable.
TEST(KernelJournalBase, ChangesToManyCommittedPagesAreJournaledByTheirBytes) {
  dbk_set_page_buffers(8, 2);
  constexpr uint64_t kMade = 5;
  constexpr int kStride = 13;  // records 68 bytes + slot header: at most 14 to a 1,024-byte page
  auto changed = [](uint64_t t, int j) { return ((int)t * 1001 + j) % kStride == 0; };
  uint32_t grew = 0;
  auto make = [&](kdb& db) {
    durtest::crash_driver d = driver(db);
    d.txn = [&](uint64_t i) {
      if (i <= kMade) return db.txn(i);
      int rc = db.open();
      auto journal_end = [&] { return dbk__get32(dbk_test_read(db.dir + "tvdbk.tjf").data() + 8); };
      const uint32_t before = journal_end();
      if (!rc) rc = dbk_trans_begin("bytes", db.task);
      for (uint64_t t = 2; !rc && t <= kMade; t++)
        for (int j = 0; !rc && j < kPerTxn; j++) {
          if (!changed(t, j)) continue;
          int32_t key = (int32_t)(t * 1000 + j);
          std::vector<uint8_t> img = kdb::image(key, (int32_t)t);
          img[8] = 'R';
          rc = dbk_key_find(db.fld("item_n"), &key, db.task, 0);
          if (!rc) rc = dbk_rec_write(img.data(), db.task, 0);
        }
      if (!rc) rc = dbk_trans_end(db.task);
      grew = journal_end() - before;
      return rc;
    };
    d.check = [&](uint64_t n) -> std::string {
      db.close();
      if (int rc = db.open()) return "reopen failed: " + std::to_string(rc);
      for (uint64_t t = 2; t <= std::min(n, kMade); t++)
        for (int j = 0; j < kPerTxn; j++) {
          int32_t key = (int32_t)(t * 1000 + j);
          std::vector<uint8_t> got(68), img = kdb::image(key, (int32_t)t);
          if (n > kMade && changed(t, j)) img[8] = 'R';
          if (dbk_key_find(db.fld("item_n"), &key, db.task, 0) ||
              dbk_rec_read(got.data(), db.task, 0) || got != img)
            return "record " + std::to_string(key) + " is not as committed";
        }
      return "";
    };
    return d;
  };
  {
    kdb db('c');
    durtest::crash_driver d = make(db);
    EXPECT_EQ(durtest::crash_run(d, kMade + 1, "commit.after_tjf_commit", true), "");
  }
  // Run whole in this process, for the journal's growth.
  kdb db('c');
  durtest::crash_driver d = make(db);
  d.setup();
  for (uint64_t i = 1; i <= kMade + 1; i++) ASSERT_EQ(0, d.txn(i)) << i;
  EXPECT_EQ(d.check(kMade + 1), "");
  EXPECT_GT(grew, 0u);
  EXPECT_LT(grew, 4096u) << "each changed page journaled whole takes more";
}

// Two tasks of one process share the page cache: the end of one's
// transaction gives back the copied bases of its own pages, not those of
// the other's transaction still under way (run under the address checker, a
// base given back too early is a use after free when that page is
// journaled), whose commit then journals its changed bytes alone.
TEST(KernelJournalBase, AnotherTasksCommitKeepsTheBasesOfATransactionUnderWay) {
  dbk_set_page_buffers(8, 2);
  kdb a('c'), b('c');
  ASSERT_EQ(0, a.create());
  ASSERT_EQ(0, b.create());
  ASSERT_EQ(0, a.txn(1));
  ASSERT_EQ(0, b.txn(1));
  auto journal_end = [&] { return dbk__get32(dbk_test_read(a.dir + "tvdbk.tjf").data() + 8); };
  const uint32_t before = journal_end();
  auto set_counter = [](kdb& db, int32_t v) {
    int rc = dbk_rec_scan_first(db.rec("cnt_rec"), db.task, 0);
    return rc ? rc : dbk_field_write(db.fld("cnt_last"), &v, db.task, 0);
  };
  ASSERT_EQ(0, dbk_trans_begin("a", a.task));
  ASSERT_EQ(0, set_counter(a, 0x11));
  ASSERT_EQ(0, dbk_trans_begin("b", b.task));
  ASSERT_EQ(0, set_counter(b, 0x22));
  ASSERT_EQ(0, dbk_trans_end(b.task));
  ASSERT_EQ(0, set_counter(a, 0x33));
  ASSERT_EQ(0, dbk_trans_end(a.task));
  const uint32_t grew = journal_end() - before;
  EXPECT_GT(grew, 0u);
  EXPECT_LT(grew, 512u) << "a 1,024-byte page journaled whole takes more";
  int32_t cnt = -1;
  a.close();
  EXPECT_EQ(a.reopened_counter(&cnt), "");
  EXPECT_EQ(cnt, 0x33);
  b.close();
  EXPECT_EQ(b.reopened_counter(&cnt), "");
  EXPECT_EQ(cnt, 0x22);
}

// ---- transactions through the public entries ----

class KernelTrans : public ::testing::Test {
 protected:
  void SetUp() override { dbk_set_page_buffers(8, 2); }
};

TEST_F(KernelTrans, BeginEndAndAbortRefusals) {
  kdb db('o');
  ASSERT_EQ(0, db.create());
  ASSERT_EQ(0, db.open());
  testing::internal::CaptureStderr();
  EXPECT_EQ(DBK_ERR_TRNOTACT, dbk_trans_end(db.task));
  EXPECT_EQ(DBK_ERR_TRNOTACT, dbk_trans_abort(db.task));
  EXPECT_EQ(DBK_ERR_TRANSID, dbk_trans_begin("", db.task));
  ASSERT_EQ(0, dbk_trans_begin("a-transaction-id-of-25ch", db.task));
  EXPECT_STREQ("a-transaction-id-of-", db.task->trans_id);
  EXPECT_EQ(DBK_ERR_TRACTIVE, dbk_trans_begin("another", db.task));
  EXPECT_STREQ("a-transaction-id-of-", db.task->trans_id);
  std::string err = testing::internal::GetCapturedStderr();
  for (const char* m : {"PXDBK0148E", "PXDBK0151E", "PXDBK0146E", "PXDBK0147E"})
    EXPECT_NE(std::string::npos, err.find(m)) << m << " in " << err;
  EXPECT_EQ(0, dbk_trans_abort(db.task));
  EXPECT_EQ(0, db.txn(1));
  EXPECT_EQ("", db.check(1));
}

// Bytes of a file up to `len`.
std::vector<uint8_t> head_of(const std::string& path, size_t len) {
  std::vector<uint8_t> b = dbk_test_read(path);
  if (b.size() > len) b.resize(len);
  return b;
}

TEST_F(KernelTrans, AbortAfterTheCacheSpilledKeepsEveryCommittedPage) {
  for (char mode : {'o', 'c'}) {
    kdb db(mode);
    ASSERT_EQ(0, db.create());
    ASSERT_EQ(0, db.txn(1));
    db.close();
    std::vector<uint8_t> d = dbk_test_read(db.dir + "crash.d01"),
                         k = dbk_test_read(db.dir + "crash.k01");
    ASSERT_EQ(0, db.open());
    ASSERT_EQ(0, dbk_trans_begin("big", db.task));
    for (int j = 0; j < 300; j++) {
      std::vector<uint8_t> img = kdb::image(900000 + j, 9);
      ASSERT_EQ(0, dbk_rec_create(db.rec("item_rec"), img.data(), db.task, 0));
    }
    int32_t key = 1000;
    ASSERT_EQ(0, dbk_key_find(db.fld("item_n"), &key, db.task, 0));
    ASSERT_EQ(0, dbk_rec_disconnect_delete(db.task, 0));
    EXPECT_TRUE(db.task->dur->ovf_used) << "the transaction never reached the log";
    EXPECT_EQ(0, dbk_trans_abort(db.task));
    // Committed pages read back through the cache hold the committed images.
    EXPECT_TRUE(db.present(1000));
    EXPECT_FALSE(db.present(900000));
    EXPECT_EQ("", db.check(1)) << mode;
    db.close();
    EXPECT_EQ(d, head_of(db.dir + "crash.d01", d.size())) << mode;
    EXPECT_EQ(k, head_of(db.dir + "crash.k01", k.size())) << mode;
  }
}

// An abort reads again only what its transaction changed: a record it only
// read is served from the cache, a changed one comes back committed.
TEST_F(KernelTrans, AbortKeepsTheUntouchedPagesAndRereadsTheChanged) {
  for (char mode : {'o', 'c'}) {
    SCOPED_TRACE(mode);
    kdb db(mode);
    ASSERT_EQ(0, db.create());
    ASSERT_EQ(0, db.txn(1));
    ASSERT_EQ(0, db.open());
    auto pad_of = [&](int32_t key) {
      char pad[61] = {0};
      EXPECT_EQ(0, dbk_key_find(db.fld("item_n"), &key, db.task, 0));
      EXPECT_EQ(0, dbk_field_read(db.fld("item_pad"), pad, db.task, 0));
      return std::string(pad);
    };
    ASSERT_EQ(0, dbk_trans_begin("abort", db.task));
    EXPECT_EQ("record 1000 of transaction 1", pad_of(1000));
    EXPECT_EQ("record 1039 of transaction 1", pad_of(1039));
    char changed[60] = "changed and aborted";
    ASSERT_EQ(0, dbk_field_write(db.fld("item_pad"), changed, db.task, 0));
    ASSERT_EQ(0, dbk_trans_abort(db.task));
    int64_t req0, hits0, reads0, req, hits, reads;
    dbk_stats_get(&req0, &hits0, &reads0);
    EXPECT_EQ("record 1000 of transaction 1", pad_of(1000));
    dbk_stats_get(&req, &hits, &reads);
    EXPECT_EQ(reads0, reads) << "a page only read was read again";
    EXPECT_EQ("record 1039 of transaction 1", pad_of(1039));
    dbk_stats_get(&req, &hits, &reads);
    EXPECT_LT(reads0, reads) << "the changed page came from the cache";
    EXPECT_EQ("", db.check(1));
  }
}

TEST_F(KernelTrans, LargeTransactionsCommitThroughTheLog) {
  kdb db('c');
  ASSERT_EQ(0, db.create());
  for (uint64_t i = 1; i <= 6; i++) ASSERT_EQ(0, db.txn(i));
  EXPECT_EQ("", db.check(6));
}

TEST_F(KernelTrans, ChangeOutsideATransactionIsNotUndoneByALaterRollForward) {
  kdb db('c');
  ASSERT_EQ(0, db.create());
  int how = durtest::run_child([&] {
    if (db.txn(1)) _exit(3);
    // One-user modes may change records outside a transaction; the change
    // is written in place, where no journal entry describes it.
    std::vector<uint8_t> img = kdb::image(555, 0);
    if (dbk_rec_create(db.rec("item_rec"), img.data(), db.task, 0)) _exit(3);
    setenv("TVANE_FAULT_POINT", "o_update.mid", 1);
    db.txn(2);
    _exit(4);
  });
  ASSERT_EQ(SIGKILL, how);
  EXPECT_EQ("", db.check(2));
  EXPECT_TRUE(db.present(555));
}

// In the one-user modes the commit's activity-slot delete is written but not
// synced (the commit is durable without it); it is synced before the files
// change outside a commit and at close, so that a slot brought back by a
// crash never replays its log over newer bytes.
TEST_F(KernelTrans, OneUserSlotDeleteIsSyncedBeforeTheFilesChangeOutsideACommit) {
  kdb db('o');
  ASSERT_EQ(0, db.create());
  ASSERT_EQ(0, db.txn(1));
  ASSERT_EQ(1, db.task->dur->taf_unsynced);
  std::vector<uint8_t> taf = dbk_test_read(db.dir + "tvdbk.taf");
  ASSERT_EQ(5154u, taf.size());
  for (int s = 0; s < 5; s++)
    EXPECT_EQ(0, taf[14 + 1028 * s + 2]) << "slot " << s << " still names a log";
  // A change outside a transaction reaches the file only after the sync.
  std::vector<uint8_t> img = kdb::image(555, 0);
  ASSERT_EQ(0, dbk_rec_create(db.rec("item_rec"), img.data(), db.task, 0));
  ASSERT_EQ(0, dbk_trans_begin("flush", db.task));  // writes the change out first
  EXPECT_EQ(0, db.task->dur->taf_unsynced);
  ASSERT_EQ(0, dbk_trans_abort(db.task));
  ASSERT_EQ(0, db.txn(2));
  EXPECT_EQ(1, db.task->dur->taf_unsynced);
  EXPECT_EQ("", db.check(2));
  EXPECT_TRUE(db.present(555));
}

TEST_F(KernelTrans, JournalPastItsLimitIsCheckpointedWithoutALockManager) {
  kdb db('c');
  ASSERT_EQ(0, db.create());
  ASSERT_EQ(0, db.open());
  const struct {
    int64_t asked, kept;
  } limits[] = {
      {0, 0x10000000}, {5, 0x100000}, {0x100000 + 7, 0x100007}, {int64_t(1) << 40, 0x40000000}};
  for (const auto& l : limits) {
    ASSERT_EQ(0, dbk_set_tjf_limit(l.asked, db.task));
    EXPECT_EQ(l.kept, db.task->tjf_limit);
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(DBK_ERR_TJF, dbk_set_tjf_limit(-1, db.task));
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("Invalid TJF checkpoint limit -1"));
  ASSERT_EQ(0, dbk_set_tjf_limit(1, db.task));
  auto journal_end = [&] { return dbk__get32(dbk_test_read(db.dir + "tvdbk.tjf").data() + 8); };
  uint32_t high = 0;
  bool emptied = false;
  for (int t = 0; t < 80 && !emptied; t++) {
    ASSERT_EQ(0, dbk_trans_begin("grow", db.task));
    for (int j = 0; j < 200; j++) {
      std::vector<uint8_t> img = kdb::image(100000 + t * 200 + j, 0);
      ASSERT_EQ(0, dbk_rec_create(db.rec("item_rec"), img.data(), db.task, 0));
    }
    ASSERT_EQ(0, dbk_trans_end(db.task));
    uint32_t end = journal_end();
    emptied = end < high;
    high = std::max(high, end);
  }
  EXPECT_TRUE(emptied) << "the journal grew to " << high << " bytes without a checkpoint";
  EXPECT_GT(high, 0x80000u);  // the file, whole blocks ahead of the entries, reached the limit
  EXPECT_EQ("", db.check(0));
}

TEST_F(KernelTrans, EachTransactionMovesATimestampedFilesCounterOnce) {
  const char* schema =
      "database stamp page 512\n"
      "file 0 stamp.d01 data\n"
      "record 0 ev_rec file 0 timestamp\n"
      "  field 0 ev_n long\n";
  ddl_schema s;
  std::string err;
  ASSERT_TRUE(ddl_compile(schema, &s, &err)) << err;
  std::string dir = dbk_test_tmpdir();
  dbk_test_write(dir + "stamp.dbd", ddl_emit(s));
  dbk_task_t* t = nullptr;
  ASSERT_EQ(0, dbk_task_open(&t));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), t));
  ASSERT_EQ(0, dbk_open("stamp", "o", t));
  ASSERT_EQ(0, dbk_init_files(t, 0));
  uint32_t created[3];
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(0, dbk_trans_begin("stamp", t));
    for (int32_t n = 0; n < 2; n++) ASSERT_EQ(0, dbk_rec_create(10000, &n, t, 0));
    dbk_addr_t a = 0;
    ASSERT_EQ(0, dbk_cur_get_addr(&a, t, 0));
    uint8_t* slot = nullptr;
    ASSERT_EQ(0, dio_get_slot(a, false, false, false, &slot, nullptr, nullptr));
    created[i] = dbk__get32(slot + DBK_SLOT_CTIME);
    ASSERT_EQ(0, dbk_trans_end(t));
  }
  EXPECT_EQ(created[0] + 1, created[1]);
  EXPECT_EQ(created[1] + 1, created[2]);
  ASSERT_EQ(0, dbk_close(t));
  std::vector<uint8_t> pz = dbk_test_read(dir + "stamp.d01");
  EXPECT_EQ(created[2], dbk__get32(&pz[16])) << "the counter reached page zero";
  dbk_task_close(&t);
  dbk_test_rmtree(dir);
}

// ---- damaged files met by the kernel ----

// Runs transactions 1..n in a child killed at `point` of the last one.
void crash_at(kdb& db, uint64_t n, const char* point) {
  ASSERT_EQ(0, db.create());
  int how = durtest::run_child([&] {
    for (uint64_t i = 1; i <= n; i++) {
      if (i == n) setenv("TVANE_FAULT_POINT", point, 1);
      if (db.txn(i)) _exit(3);
    }
  });
  ASSERT_EQ(SIGKILL, how);
}

TEST_F(KernelTrans, ActivitySlotWithABadChecksumIsSkippedWithLine534) {
  kdb db('o');
  ASSERT_EQ(0, db.create());
  std::vector<uint8_t> taf = dbk_test_read(db.dir + "tvdbk.taf");
  ASSERT_EQ(5154u, taf.size());
  uint8_t* slot3 = &taf[14 + 3 * 1028];
  memcpy(slot3 + 2, "logs/nobody.log", 15);
  dbk__put16(slot3, 0x1234);
  dbk_test_write(db.dir + "tvdbk.taf", taf);
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, db.open());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("PXDBK0534W Note:  TAF entry #3 is corrupt, skipping\n"))
      << out;
  EXPECT_EQ("", db.check(0));
}

TEST_F(KernelTrans, OneUserOpenRefusesAJournalingTasksUnfinishedCommit) {
  kdb db('c');
  crash_at(db, 2, "commit.after_tjf_commit");
  testing::internal::CaptureStderr();
  db.mode = 'o';
  EXPECT_EQ(DBK_ERR_NOLOCKMGR, db.open());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find("PXDBK0098E")) << err;
  EXPECT_NE(std::string::npos, err.find("Roll forward recovery needed may be needed")) << err;
  db.mode = 'c';
  EXPECT_EQ("", db.check(2));
}

// Rewrites the journal entry at `pos` with a new type, checksums kept valid.
void retype_entry(const std::string& path, size_t pos, uint16_t type) {
  std::vector<uint8_t> j = dbk_test_read(path);
  ASSERT_GT(j.size(), pos + 12);
  uint8_t* e = &j[pos];
  dbk__put16(e + 6, type);
  uint32_t id = dbk__get32(e);
  uint16_t len = dbk__get16(e + 4), dsum = dbk__get16(e + 8);
  dbk__put16(e + 10, (uint16_t)(id + len + type + dsum + 0x1EAF));
  dbk_test_write(path, j);
}

TEST_F(KernelTrans, JournalWithAnUnknownEntryTypeFailsTheOpenWithItsOffset) {
  kdb db('c');
  crash_at(db, 2, "commit.after_tjf_commit");
  std::vector<uint8_t> before = dbk_test_read(db.dir + "crash.d01");
  retype_entry(db.dir + "tvdbk.tjf", 28, 9);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(DBK_ERR_TJF, db.open());
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, err.find("Unknown tjf entry type (0x0000001C)")) << err;
  EXPECT_NE(std::string::npos, err.find("PXDBK0268E")) << err;
  EXPECT_NE(std::string::npos, out.find("PXDBK0533E Rollforward recovery using")) << out;
  EXPECT_EQ(before, dbk_test_read(db.dir + "crash.d01"));
  EXPECT_EQ(nullptr, db.task);
}

// Lines taken by the output hook, which is restored when the guard goes.
struct hooked_lines {
  struct line {
    int msgno;
    char severity;
    int is_error;
    std::string text;
  };
  std::vector<line> lines;
  hooked_lines() {
    dbk_set_output_hook(
        [](int msgno, char severity, int is_error, const char* text, void* ctx) {
          static_cast<hooked_lines*>(ctx)->lines.push_back({msgno, severity, is_error, text});
        },
        this);
  }
  ~hooked_lines() { dbk_set_output_hook(nullptr, nullptr); }
  const line* find(const std::string& prefix) const {
    for (const line& l : lines)
      if (l.text.rfind(prefix, 0) == 0) return &l;
    return nullptr;
  }
};

TEST_F(KernelTrans, OutputHookTakesRecoveryNoticesAndErrorsInsteadOfTheStreams) {
  struct want {
    int msgno;
    char severity;
    int is_error;
    const char* prefix;
  };
  struct {
    bool damage;  // an unknown journal entry type fails the recovery
    int rc;
    std::vector<want> lines;
  } cases[] = {
      {false,
       0,
       {{532, 'I', 0, "PXDBK0532I Rollforward recovery using \""},
        {605, 'I', 0, "PXDBK0605I Rollforward recovery using \""}}},
      {true,
       DBK_ERR_TJF,
       {{0, 'E', 1, "Unknown tjf entry type (0x"},
        {268, 'E', 1, "PXDBK0268E *** tvdbk database error -925"},
        {533, 'E', 0, "PXDBK0533E Rollforward recovery using"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.damage);
    kdb db('c');
    crash_at(db, 2, "commit.after_tjf_commit");
    if (c.damage) retype_entry(db.dir + "tvdbk.tjf", 28, 9);
    std::string out, err;
    {
      hooked_lines hook;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      EXPECT_EQ(c.rc, db.open());
      err = testing::internal::GetCapturedStderr();
      out = testing::internal::GetCapturedStdout();
      for (const want& w : c.lines) {
        const hooked_lines::line* l = hook.find(w.prefix);
        ASSERT_NE(nullptr, l) << w.prefix;
        EXPECT_EQ(w.msgno, l->msgno);
        EXPECT_EQ(w.severity, l->severity);
        EXPECT_EQ(w.is_error, l->is_error);
        EXPECT_EQ(std::string::npos, l->text.find('\n')) << l->text;
      }
    }
    // Nothing reaches the streams, the recovery code's plain lines included.
    EXPECT_EQ("", out);
    EXPECT_EQ("", err);
  }
  // With the hook gone the notices reach standard output again.
  kdb db('c');
  crash_at(db, 2, "commit.after_tjf_commit");
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, db.open());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find("PXDBK0605I Rollforward recovery using \"")) << out;
}

TEST_F(KernelTrans, DamagedJournalTailAppliesTheEarlierTransactions) {
  kdb db('c');
  crash_at(db, 3, "commit.after_tjf_commit");
  // Cut the last entry (the commit of transaction 3) in half.
  std::vector<uint8_t> j = dbk_test_read(db.dir + "tvdbk.tjf");
  dbk__put32(&j[8], dbk__get32(&j[8]) - 6);
  dbk_test_write(db.dir + "tvdbk.tjf", j);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, db.open());
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, err.find("Ignoring remaining bytes (0x00000006) of TJF\n")) << err;
  EXPECT_NE(std::string::npos, out.find("PXDBK0605I Rollforward recovery using")) << out;
  bool kept = false;
  for (auto& e : std::filesystem::directory_iterator(db.dir))
    kept = kept || e.path().filename().string().rfind("tvdbk.tjf.", 0) == 0;
  EXPECT_TRUE(kept) << "the damaged journal was not kept";
  EXPECT_EQ("", db.check(2));
}

// Bytes added past the journal's last block are never read: the next append
// rounds the file up to whole blocks with a warning, and commits go on.
TEST_F(KernelTrans, JournalOfASuspiciousLengthIsRoundedUpAndCommitsGoOn) {
  kdb db('c');
  ASSERT_EQ(0, db.create());
  ASSERT_EQ(0, db.txn(1));
  db.close();
  std::vector<uint8_t> j = dbk_test_read(db.dir + "tvdbk.tjf");
  j.resize(j.size() + 100, 0);
  dbk_test_write(db.dir + "tvdbk.tjf", j);
  ASSERT_EQ(0, db.open());
  testing::internal::CaptureStdout();
  int rc = dbk_trans_begin("t", db.task);
  for (int n = 0; !rc && n < 300; n++) {
    std::vector<uint8_t> img = kdb::image(800000 + n, 8);
    rc = dbk_rec_create(db.rec("item_rec"), img.data(), db.task, 0);
  }
  if (!rc) rc = dbk_trans_end(db.task);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(0, rc);
  EXPECT_NE(std::string::npos, out.find("PXDBK0210W")) << out;
  EXPECT_NE(std::string::npos, out.find("suspicious length (" + std::to_string(j.size()) + ")"))
      << out;
  EXPECT_TRUE(db.present(800000));
  EXPECT_EQ(0, db.txn(2));
  EXPECT_EQ(0u, dbk_test_read(db.dir + "tvdbk.tjf").size() % 4096);
  db.close();
  EXPECT_EQ("", db.check(2));
}

TEST_F(KernelTrans, FailurePastThePointOfNoReturnEndsTheProcessWith549) {
  kdb db('o');
  ASSERT_EQ(0, db.create());
  ASSERT_EQ(0, db.txn(1));
  db.close();
  testing::internal::CaptureStderr();
  int how = durtest::run_child([&] {
    if (db.open() || dbk_trans_begin("t", db.task)) _exit(3);
    std::vector<uint8_t> img = kdb::image(700000, 7);
    if (dbk_rec_create(db.rec("item_rec"), img.data(), db.task, 0)) _exit(3);
    // The activity file turns unreadable between begin and commit.
    FILE* f = fopen((db.dir + "tvdbk.taf").c_str(), "r+");
    fputs("XX", f);
    fclose(f);
    dbk_trans_end(db.task);
    _exit(0);  // never reached: the commit must not go on silently
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(SIGABRT, how);
  EXPECT_NE(std::string::npos, err.find("PXDBK0672E")) << err;
  EXPECT_NE(std::string::npos, err.find("PXDBK0549E")) << err;
  EXPECT_NE(std::string::npos, err.find("*** tvdbk error during commit, exiting")) << err;
  // The files still hold transaction 1 only.
  unlink((db.dir + "tvdbk.taf").c_str());
  EXPECT_EQ("", db.check(1));
}

// A journaled page's changed stretches, byte for byte as a plain scan
// finds them: runs fewer than 32 equal bytes apart join, at every
// alignment and at the page's ends.
TEST(KernelPageChanges, StretchesMatchAByteScan) {
  auto by_bytes = [](const std::vector<uint8_t>& m, const std::vector<uint8_t>& b) {
    std::vector<std::pair<int, int>> out;
    const int ps = static_cast<int>(m.size());
    for (int i = 4; i < ps;) {
      while (i < ps && m[i] == b[i]) i++;
      if (i >= ps) break;
      int start = i, end = i + 1, same = 0;
      for (int j = end; j < ps && same < 32; j++) {
        if (m[j] != b[j]) {
          end = j + 1;
          same = 0;
        } else {
          same++;
        }
      }
      out.emplace_back(start, end);
      i = end;
    }
    return out;
  };
  auto by_kernel = [](const std::vector<uint8_t>& m, const std::vector<uint8_t>& b) {
    std::vector<std::pair<int, int>> out;
    const int ps = static_cast<int>(m.size());
    for (int i = 4, start, end; (start = dbk__page_change(m.data(), b.data(), ps, i, &end)) < ps;
         i = end)
      out.emplace_back(start, end);
    return out;
  };
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int ps : {1024, 4096, 1000, 40}) {
    std::vector<uint8_t> base(ps);
    for (auto& c : base) c = static_cast<uint8_t>(next());
    // Gaps of 31, 32 and 33 equal bytes (also across a 64-byte step and
    // near the end), the first and last bytes, a whole changed page, then
    // random changes sparse and dense; the last page is shorter than a step.
    std::vector<std::vector<int>> cases = {
        {4},         {ps - 1},    {4, ps - 1},        {100, 132},
        {100, 133},  {100, 131},  {ps - 33, ps - 1},  {7, 8, 9, 64, 97},
        {4, 50, 82}, {4, 50, 83}, {ps - 70, ps - 38}, {ps - 70, ps - 37}};
    // The first change each side of every 32-byte lane of a 128-byte step
    // from byte 4, and in the tails shorter than a step.
    for (int at : {35, 36, 67, 68, 99, 100, 131, 132, 163, ps - 65, ps - 64, ps - 20})
      cases.push_back({at});
    std::vector<int> all;
    for (int i = 4; i < ps; i++) all.push_back(i);
    cases.push_back(all);
    for (int density : {2, 8, 40, 300})
      for (int round = 0; round < 20; round++) {
        std::vector<int> at;
        for (int i = 4; i < ps; i++)
          if (next() % density == 0) at.push_back(i);
        cases.push_back(at);
      }
    for (const auto& at : cases) {
      std::vector<uint8_t> mem = base;
      for (int i : at)
        if (i >= 4 && i < ps) mem[i] ^= static_cast<uint8_t>(1 + next() % 255);
      const auto want = by_bytes(mem, base);
      // Both scans, where the processor has the wide one.
      const bool wide = dbk__wide_scan;
      for (bool on : {false, wide}) {
        dbk__wide_scan = on;
        const auto got = by_kernel(mem, base);
        dbk__wide_scan = wide;
        ASSERT_EQ(want, got) << "page " << ps << (on ? " wide" : " narrow");
      }
    }
  }
}

}  // namespace
