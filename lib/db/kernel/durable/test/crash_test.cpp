// Crash harness: a child process commits numbered transactions through the
// commit sequence and is killed with SIGKILL at a fault point of the last
// one; the parent then recovers as the next opener would and checks that the
// files hold exactly the transactions that passed their durability point,
// none half-applied. Recovery killed part-way is finished by the next run.
#include <csignal>
#include <memory>
#include <cstdlib>
#include <gtest/gtest.h>

#include "dur_testhost.h"

using namespace durtest;

namespace {

constexpr uint64_t kTxns = 3;

struct crash_case {
  char mode;             // 's' journal with lock manager, 'o' one-user synced
  int duty;              // recovery the opener runs: 0 roll-forward, 1 activity file
  const char* point;     // where the last transaction dies
  bool durable;          // the last transaction passed its durability point
  char setup_mode = 0;   // who made the activity file ('c': a journaling task), 0 = mode
  char opener_mode = 0;  // how the next opener opens, 0 = mode
};

std::ostream& operator<<(std::ostream& os, const crash_case& c) {
  os << c.mode << "/duty" << c.duty << "/" << c.point;
  if (c.setup_mode) os << "/made-by-" << c.setup_mode;
  if (c.opener_mode) os << "/opened-" << c.opener_mode;
  return os;
}

// The crash driver over the plain-file page store: each opener is a fresh
// fake kernel, as each process of the real system has its own task.
struct plain_files {
  temp_dir dir;
  host_options opt;
  int duty;
  char setup_mode = 0, opener_mode = 0;
  uint64_t interim = 0;  // passing writes of each transaction (workload_txn)
  std::unique_ptr<fake_kernel> child, opener;
  crash_driver driver() {
    crash_driver d;
    d.setup = [this] {
      host_options o = opt;
      if (setup_mode) o.mode = setup_mode;
      fake_kernel k(dir.path, o, "setup");
      if (dbk_taf_open(k.dur()) != 0) abort();
      k.create_files();
    };
    d.txn = [this](uint64_t i) {
      fake_kernel* k = opener ? opener.get() : nullptr;
      if (!k) {
        if (!child) child = std::make_unique<fake_kernel>(dir.path, opt, "child");
        k = child.get();
      }
      return workload_txn(*k, i, interim);
    };
    d.recover = [this] {
      host_options o = opt;
      if (opener_mode) o.mode = opener_mode;
      opener = std::make_unique<fake_kernel>(dir.path, o, "opener");
      return opener->recover(duty);
    };
    d.check = [this](uint64_t n) { return workload_check(*opener, n); };
    return d;
  }
};

class CrashHarness : public ::testing::TestWithParam<crash_case> {};

TEST_P(CrashHarness, RecoveryKeepsExactlyTheDurableTransactions) {
  const crash_case& c = GetParam();
  plain_files pf;
  pf.opt.mode = c.mode;
  pf.duty = c.duty;
  pf.setup_mode = c.setup_mode;
  pf.opener_mode = c.opener_mode;
  EXPECT_EQ(crash_run(pf.driver(), kTxns, c.point, c.durable), "");
}

// Journaling ('s'): durable once the commit entry is synced in the journal.
// One-user ('o'): durable once the activity file names the synced log.
const crash_case kCases[] = {
    {'s', 0, "commit.before_taf_add", false},
    {'s', 0, "taf_add.before_write", false},
    {'s', 0, "taf_add.after_write", false},
    {'s', 0, "commit.after_taf_add", false},
    {'s', 0, "commit.after_tjf_commit", true},
    {'s', 0, "o_update.mid", true},
    {'s', 0, "host.final_flush.mid", true},
    {'s', 0, "commit.before_taf_del", true},
    {'s', 0, "commit.after_taf_del", true},
    {'s', 1, "taf_add.after_write", false},
    {'s', 1, "commit.after_tjf_commit", true},
    {'s', 1, "o_update.mid", true},
    {'s', 1, "host.final_flush.mid", true},
    {'s', 1, "commit.before_taf_del", true},
    {'o', 1, "commit.before_taf_add", false},
    {'o', 1, "taf_add.before_write", false},
    {'o', 1, "taf_add.after_write", true},
    {'o', 1, "commit.after_tjf_commit", true},
    {'o', 1, "o_update.mid", true},
    {'o', 1, "host.final_flush.mid", true},
    {'o', 1, "commit.before_taf_del", true},
    {'o', 1, "commit.after_taf_del", true},
    // A one-user commit's log is the only copy of its pages: an activity file
    // a journaling task once wrote, and a first opener that rolls the journal
    // forward, still finish it from the log.
    {'o', 1, "taf_add.before_write", false, 'c'},
    {'o', 1, "o_update.mid", true, 'c'},
    {'o', 1, "host.final_flush.mid", true, 'c'},
    {'o', 0, "taf_add.before_write", false, 0, 's'},
    {'o', 0, "o_update.mid", true, 0, 's'},
    {'o', 0, "host.final_flush.mid", true, 0, 's'},
    {'o', 0, "commit.before_taf_del", true, 'c', 's'},
};

INSTANTIATE_TEST_SUITE_P(FaultPoints, CrashHarness, ::testing::ValuesIn(kCases));

struct rerun_case {
  char mode;
  int duty;
  const char* recovery_point;  // where the first recovery dies
};

class InterruptedRecovery : public ::testing::TestWithParam<rerun_case> {};

TEST_P(InterruptedRecovery, NextRunFinishesIt) {
  const rerun_case& c = GetParam();
  plain_files pf;
  pf.opt.mode = c.mode;
  pf.duty = c.duty;
  EXPECT_EQ(crash_run(pf.driver(), kTxns, "o_update.mid", true, c.recovery_point), "");
}

const rerun_case kReruns[] = {
    {'s', 0, "rollforward.mid"},
    {'s', 0, "rollforward.before_truncate"},
    {'s', 1, "recover_log.mid"},
    {'o', 1, "recover_log.mid"},
};

std::ostream& operator<<(std::ostream& os, const rerun_case& c) {
  return os << c.mode << "/duty" << c.duty << "/" << c.recovery_point;
}

INSTANTIATE_TEST_SUITE_P(FaultPoints, InterruptedRecovery, ::testing::ValuesIn(kReruns));

// The writer names its files in the journal by the checkpoint-file slots it
// remembers; another task's checkpoint renumbers them before the last
// transaction, which dies once durable.  Roll-forward must still put every
// change into the file it belongs to (file 2, which the other task writes,
// is not checked).
TEST(CrashAfterCheckpoint, RollForwardFindsTheFilesTheWriterNamed) {
  for (const char* point : {"commit.after_tjf_commit", "commit.before_taf_del"}) {
    plain_files pf;
    pf.opt.nfiles = 3;
    pf.duty = 0;
    crash_driver d = pf.driver();
    auto txn = d.txn;
    d.txn = [&pf, txn](uint64_t i) {
      int st = txn(i);
      if (st == 0 && i == kTxns - 1) {  // before the fault point is armed
        fake_kernel other(pf.dir.path, pf.opt, "other");
        st = dbk_checkpoint_perform(other.dur());
        if (st == 0) st = other.begin();
        if (st == 0) st = other.write_value(2, 1, 99);
        if (st == 0) st = other.commit();
      }
      return st;
    };
    EXPECT_EQ(crash_run(d, kTxns, point, true), "") << point;
  }
}

// Each transaction's journal entries run several times past the buffer a
// task keeps them in, so most reach the journal before the commit entry: a
// death before the durability point must still leave none of them applied,
// one after it all of them, the last value of each page winning.
TEST(CrashWithLongTransactions, RecoveryKeepsExactlyTheDurableOnes) {
  const crash_case cases[] = {{'s', 0, "commit.before_taf_add", false},
                              {'s', 0, "commit.after_taf_add", false},
                              {'s', 0, "commit.after_tjf_commit", true},
                              {'s', 0, "o_update.mid", true},
                              {'s', 1, "commit.after_tjf_commit", true}};
  for (const crash_case& c : cases) {
    plain_files pf;
    pf.opt.mode = c.mode;
    pf.duty = c.duty;
    pf.interim = 6000;  // 40 bytes an entry
    EXPECT_EQ(crash_run(pf.driver(), kTxns, c.point, c.durable), "") << c;
  }
}

TEST(CommitFailure, PastThePointOfNoReturnEndsTheProcessWith549) {
  temp_dir dir;
  host_options opt;
  opt.mode = 'o';
  {
    fake_kernel setup(dir.path, opt, "setup");
    setup.create_files();
  }
  testing::internal::CaptureStderr();
  int how = run_child([&] {
    fake_kernel k(dir.path, opt, "child");
    if (k.begin() != 0 || k.write_value(0, 1, 1) != 0) _exit(3);
    // The activity file turns unreadable between begin and commit.
    FILE* f = fopen((dir.path + "tvdbk.taf").c_str(), "r+");
    fputs("XX", f);
    fclose(f);
    k.commit();
  });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(how, SIGABRT);
  EXPECT_NE(err.find("PXDBK0672E"), std::string::npos) << err;
  EXPECT_NE(err.find("PXDBK0549E"), std::string::npos) << err;
  EXPECT_NE(err.find("*** tvdbk error during commit, exiting"), std::string::npos) << err;
  fake_kernel k(dir.path, opt, "opener");
  EXPECT_EQ(workload_check(k, 0), "");
}

TEST(CommitFailure, BeforeThePointOfNoReturnLeavesTheTransactionToAbort) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_dur_commit(k.dur()), -27);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("PXDBK0148E"), std::string::npos);
  EXPECT_TRUE(k.lm_messages.empty());
  ASSERT_EQ(k.begin("a-transaction-id-of-25ch"), 0);
  EXPECT_STREQ(k.dur()->trans_id, "a-transaction-id-of-");
  testing::internal::CaptureStderr();
  EXPECT_EQ(k.begin("another"), -26);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(k.dur()->trans_id, "a-transaction-id-of-");
  ASSERT_EQ(k.abort(), 0);
}

}  // namespace
