// Roll-forward of the journal and auto-recovery of logs named in the
// activity file: what is applied, what is refused, what is kept.
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../src/dur_internal.h"
#include "dur_testhost.h"

using namespace durtest;
using namespace dur;

namespace {

std::vector<uint8_t> entry(uint32_t id, uint16_t type, const std::vector<uint8_t>& body) {
  size_t len = 12 + body.size();
  std::vector<uint8_t> e((len + 1) & ~size_t(1), 0);
  uint16_t dsum = 0x1EAF;
  for (uint8_t b : body) dsum = uint16_t(dsum + b);
  os_put_le32(e.data(), id);
  os_put_le16(e.data() + 4, uint16_t(len));
  os_put_le16(e.data() + 6, type);
  os_put_le16(e.data() + 8, dsum);
  os_put_le16(e.data() + 10, uint16_t(id + len + type + dsum + 0x1EAF));
  std::copy(body.begin(), body.end(), e.begin() + 12);
  return e;
}
std::vector<uint8_t> start(uint32_t id) {
  return entry(id, 1, {1, 0, 0, 0});
}
std::vector<uint8_t> change(uint32_t id, uint64_t off, uint16_t file, const std::string& bytes) {
  std::vector<uint8_t> b(20 + bytes.size(), 0);
  os_put_le64(b.data() + 4, off);
  os_put_le16(b.data() + 12, file);
  std::copy(bytes.begin(), bytes.end(), b.begin() + 20);
  return entry(id, 2, b);
}
std::vector<uint8_t> files(uint32_t id, std::vector<std::pair<uint16_t, uint16_t>> pairs) {
  std::vector<uint8_t> b(2 + 4 * pairs.size());
  os_put_le16(b.data(), uint16_t(pairs.size()));
  for (size_t i = 0; i < pairs.size(); i++) {
    os_put_le16(b.data() + 2 + 4 * i, pairs[i].first);
    os_put_le16(b.data() + 4 + 4 * i, pairs[i].second);
  }
  return entry(id, 3, b);
}
std::vector<uint8_t> commit(uint32_t id) {
  return entry(id, 4, {});
}

std::string slurp(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

void spill(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A database of two files with a journal and checkpoint file written by hand:
// the checkpoint file names f0.db (slot 0) and f1.db (slot 1); `last_id` is
// the header's last id given out.
struct journal_fixture {
  temp_dir dir;
  host_options opt;
  journal_fixture() { opt.mode = 's'; }

  void write(const std::vector<std::vector<uint8_t>>& entries, uint32_t last_id,
             size_t cut_tail = 0) {
    std::vector<uint8_t> j(28, 0);
    for (const auto& e : entries) j.insert(j.end(), e.begin(), e.end());
    j.resize(j.size() - cut_tail);
    os_put_le32(j.data(), 0xC0C01EAF);
    os_put_le32(j.data() + 4, 3);
    os_put_le32(j.data() + 8, uint32_t(j.size() + cut_tail));
    os_put_le32(j.data() + 16, last_id);
    j.resize((j.size() + 4095) / 4096 * 4096, 0);
    spill(dir.file("tvdbk.tjf"), j);
    std::vector<uint8_t> c(12, 0);
    for (const char* name : {"f0.db", "f1.db"}) {
      size_t n = strlen(name) + 1;
      std::vector<uint8_t> e(4 + n + ((4 + n) & 1), 0);
      uint16_t sum = 0xBEEF;
      for (const char* p = name; *p; p++) sum = uint16_t(sum + uint8_t(*p));
      os_put_le16(e.data(), uint16_t(n));
      os_put_le16(e.data() + 2, sum);
      memcpy(e.data() + 4, name, n - 1);
      c.insert(c.end(), e.begin(), e.end());
    }
    os_put_le32(c.data(), 0xC0C01EAC);
    os_put_le32(c.data() + 4, 2);
    os_put_le32(c.data() + 8, uint32_t(c.size()));
    c.resize(4096, 0);
    spill(dir.file("tvdbk.tcf"), c);
  }
};

TEST(RollForward, AppliesCommittedTransactionsOnlyAndEmptiesTheJournal) {
  journal_fixture fx;
  fake_kernel k(fx.dir.path, fx.opt, "opener");
  k.create_files();
  fx.write({start(7), change(7, 512 + 4, 1, "SEVEN"), files(7, {{1, 1}}), start(8),
            change(8, 1024 + 4, 0, "EIGHT"), commit(7)},
           8);
  testing::internal::CaptureStdout();
  ASSERT_EQ(dbk_rollforward(k.dur(), 1), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("PXDBK0532I Rollforward recovery using \""), std::string::npos) << out;
  EXPECT_NE(out.find("PXDBK0605I Rollforward recovery using \""), std::string::npos) << out;
  EXPECT_EQ(slurp(k.path(1)).substr(516, 5), "SEVEN");
  EXPECT_EQ(slurp(k.path(0)).substr(1028, 5), std::string(5, '\0'));
  std::string j = slurp(fx.dir.file("tvdbk.tjf"));
  ASSERT_EQ(j.size(), 4096u);
  auto* h = reinterpret_cast<const uint8_t*>(j.data());
  EXPECT_EQ(os_le32(h + 8), 28u);
  EXPECT_EQ(os_le32(h + 16), 8u);  // the last id survives the truncation
  EXPECT_EQ(os_le32(h + 20), 8u);
  EXPECT_EQ(os_le32(reinterpret_cast<const uint8_t*>(slurp(fx.dir.file("tvdbk.tcf")).data()) + 8),
            12u);
}

TEST(RollForward, JournalFormatFaultsFailAndTruncateNothing) {
  struct fault {
    const char* name;
    std::vector<std::vector<uint8_t>> entries;
    const char* line;
  };
  std::vector<uint8_t> unknown = entry(7, 9, {});
  const fault faults[] = {
      {"change before start", {change(7, 516, 1, "X")}, "PXDBK0262E"},
      {"unknown entry type", {start(7), unknown}, "Unknown tjf entry type (0x0000002C)"},
      {"slot out of range", {start(7), files(7, {{1, 5}})}, "PXDBK0266E"},
      {"change of a file not listed",
       {start(7), change(7, 516, 0, "X"), files(7, {{1, 1}}), commit(7)},
       "PXDBK0257E"},
  };
  for (const fault& f : faults) {
    SCOPED_TRACE(f.name);
    journal_fixture fx;
    fake_kernel k(fx.dir.path, fx.opt, "opener");
    k.create_files();
    fx.write(f.entries, 7);
    std::string before = slurp(fx.dir.file("tvdbk.tjf"));
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(dbk_rollforward(k.dur(), 1), -925);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find(f.line), std::string::npos) << err;
    EXPECT_NE(out.find("PXDBK0533E Rollforward recovery using"), std::string::npos) << out;
    EXPECT_EQ(slurp(fx.dir.file("tvdbk.tjf")), before);
  }
}

TEST(RollForward, DamagedTailAppliesEarlierTransactionsAndKeepsTheJournalAside) {
  journal_fixture fx;
  fake_kernel k(fx.dir.path, fx.opt, "opener");
  k.create_files();
  fx.write({start(7), change(7, 516, 1, "SEVEN"), files(7, {{1, 1}}), commit(7), start(8),
            change(8, 516, 1, "EIGHT")},
           8, 6);
  std::string damaged = slurp(fx.dir.file("tvdbk.tjf"));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ASSERT_EQ(dbk_rollforward(k.dur(), 1), 0);
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("Ignoring remaining bytes (0x00000026) of TJF"), std::string::npos) << err;
  EXPECT_EQ(slurp(k.path(1)).substr(516, 5), "SEVEN");
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(fx.dir.path)) {
    std::string name = e.path().filename();
    if (name.rfind("tvdbk.tjf.", 0) == 0) {
      kept++;
      EXPECT_EQ(slurp(e.path()), damaged);
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(slurp(fx.dir.file("tvdbk.tjf")).size(), 4096u);
}

TEST(RollForward, FlippedJournalBytesNeverCrashIt) {
  journal_fixture base;
  base.write({start(7), change(7, 516, 1, "SEVEN"), files(7, {{1, 1}}), commit(7), start(8),
              change(8, 520, 0, "EIGHT"), files(8, {{0, 0}}), commit(8)},
             8);
  std::string good = slurp(base.dir.file("tvdbk.tjf"));
  for (size_t at = 0; at < 28 + 140; at += 5) {
    SCOPED_TRACE(at);
    journal_fixture fx;
    fake_kernel k(fx.dir.path, fx.opt, "opener");
    k.create_files();
    fx.write({}, 0);
    std::string s = good;
    s[at] = char(s[at] ^ 0x5A);
    spill(fx.dir.file("tvdbk.tjf"), std::vector<uint8_t>(s.begin(), s.end()));
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    int st = dbk_rollforward(k.dur(), 1);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(st == 0 || st == -925 || st == -914 || st == -912) << st;
    if (st != 0) {
      EXPECT_TRUE(slurp(fx.dir.file("tvdbk.tjf")) == s);  // a failed roll-forward keeps the journal
    }
  }
}

TEST(RollForward, RefusesToWriteFilesOutsideTheDatabase) {
  journal_fixture fx;
  fake_kernel k(fx.dir.path, fx.opt, "opener");
  k.create_files();
  fx.write({start(7), change(7, 0, 1, "EVIL"), files(7, {{1, 1}}), commit(7)}, 7);
  // Slot 1 now names a file that is not in the database's file table.
  std::string c = slurp(fx.dir.file("tvdbk.tcf"));
  size_t at = c.find("f1.db");
  c.replace(at, 5, "x1.db");
  auto* p = reinterpret_cast<uint8_t*>(c.data());
  os_put_le16(p + at - 2, uint16_t(os_le16(p + at - 2) + ('x' - 'f')));
  spill(fx.dir.file("tvdbk.tcf"), std::vector<uint8_t>(c.begin(), c.end()));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(dbk_rollforward(k.dur(), 1), -925);
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("not a file of this database"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(fx.dir.file("x1.db")));
}

// A committed transaction left in the activity file by a process that died.
struct named_log_fixture {
  temp_dir dir;
  host_options opt;
  std::string log;  // the name the activity file holds
  named_log_fixture(char mode, const char* point) {
    opt.mode = mode;
    {
      fake_kernel setup(dir.path, opt, "setup");
      setup.create_files();
    }
    int how = run_child([&] {
      fake_kernel k(dir.path, opt, "child");
      setenv("TVANE_FAULT_POINT", point, 1);
      workload_txn(k, 1);
    });
    EXPECT_EQ(how, SIGKILL);
    log = "logs/child.log";
  }
};

TEST(AutoRecovery, OneUserOpenRefusesAJournalingTasksSlot) {
  named_log_fixture fx('c', "commit.after_tjf_commit");
  host_options o;
  o.mode = 'o';
  fake_kernel k(fx.dir.path, o, "opener");
  testing::internal::CaptureStderr();
  EXPECT_EQ(k.recover(1), -920);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(
      err.find(
          "PXDBK0098E *** tvdbk database error -920 - no lock manager is installed: Roll forward"),
      std::string::npos)
      << err;
}

TEST(AutoRecovery, AbortedTransactionIsNotReplayedAndItsSlotIsEmptied) {
  // The journal holds an abort entry for the log's id: copy nothing.
  named_log_fixture fx('s', "commit.after_taf_add");
  fake_kernel k(fx.dir.path, fx.opt, "opener");
  ASSERT_EQ(dbk_tjf_open(k.dur()), 0);
  testing::internal::CaptureStderr();
  ASSERT_EQ(k.recover(1), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Auto-recovery of " + fx.dir.path + fx.log), std::string::npos) << err;
  EXPECT_NE(err.find("tfj_tid 1 not commited"), std::string::npos) << err;
  EXPECT_EQ(workload_check(k, 0), "");
  ASSERT_EQ(dbk_taf_access(k.dur(), 0), 0);
  dbk_taf_release(k.dur());
  for (auto& slot : k.dur()->taf_slots) EXPECT_EQ(slot[0], 0);
}

TEST(AutoRecovery, RefusesLogsOutsideTheLogsDirectoryAndKeepsTheSlot) {
  named_log_fixture fx('o', "commit.after_tjf_commit");
  std::string real = fx.dir.file(fx.log);
  std::string elsewhere = fx.dir.file("elsewhere.log");
  std::filesystem::copy_file(real, elsewhere);
  std::filesystem::remove(real);
  std::filesystem::create_symlink(elsewhere, real);
  struct bad {
    const char* why;
    std::string path;  // what the slot names
  };
  const bad cases[] = {
      {"symlink inside logs", fx.log},
      {"outside logs", "elsewhere.log"},
      {"climbing out", "logs/../elsewhere.log"},
      {"absolute elsewhere", elsewhere},
  };
  for (const bad& b : cases) {
    SCOPED_TRACE(b.why);
    fake_kernel k(fx.dir.path, fx.opt, "opener");
    ASSERT_EQ(dbk_taf_access(k.dur(), 0), 0);
    memset(k.dur()->taf_slots, 0, sizeof k.dur()->taf_slots);
    strcpy(k.dur()->taf_slots[0], b.path.c_str());
    ASSERT_EQ(dbk_taf_release(k.dur()), 0);
    testing::internal::CaptureStderr();
    int how = run_child([&] { _exit(k.recover(1) == 0 ? 0 : 1); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(how, 1000) << err;  // refused (or ended), never accepted
    EXPECT_EQ(workload_check(k, 0), "");
    ASSERT_EQ(dbk_taf_access(k.dur(), 0), 0);
    dbk_taf_release(k.dur());
    EXPECT_EQ(std::string(k.dur()->taf_slots[0]), b.path);
  }
}

TEST(AutoRecovery, NamedLogOutsideTheLogsDirectoryEndsTheProcessAndStaysOutOfTheActivityFile) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "opener");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int how = run_child([&] { dbk_recover_named_log(k.dur(), "../other/logs/x.log"); });
  std::string out = testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(how, SIGABRT);
  EXPECT_NE(out.find("PXDBK0548E *** tvdbk auto-recovery of '../other/logs/x.log' failed, exiting"),
            std::string::npos)
      << out;
  ASSERT_EQ(dbk_taf_access(k.dur(), 0), 0);
  dbk_taf_release(k.dur());
  for (auto& slot : k.dur()->taf_slots) EXPECT_EQ(slot[0], 0);
}

TEST(AutoRecovery, RefusesALogNamingFilesOfAnotherDatabase) {
  named_log_fixture fx('o', "commit.after_tjf_commit");
  host_options other = fx.opt;
  other.nfiles = 1;  // this opener's database has only f0.db
  fake_kernel k(fx.dir.path, other, "opener");
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_recover_log(k.dur(), fx.log.c_str()), -907);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("f1.db\", which is not a file of this database"), std::string::npos) << err;
  host_options two = fx.opt;
  fake_kernel check(fx.dir.path, two, "check");
  EXPECT_EQ(workload_check(check, 0), "");
}

TEST(AutoRecovery, LogWithoutJournalIdIsAlwaysReplayed) {
  named_log_fixture fx('o', "commit.after_tjf_commit");
  fake_kernel k(fx.dir.path, fx.opt, "opener");
  testing::internal::CaptureStderr();
  ASSERT_EQ(dbk_recover_log(k.dur(), fx.log.c_str()), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("PXDBK0498I *** tvdbk database error -918 - auto-recovery in process"),
            std::string::npos)
      << err;
  EXPECT_EQ(workload_check(k, 1), "");
}

TEST(AutoRecovery, CutOrFlippedLogsFailCleanlyOrReplayWhole) {
  // A log from a process that died copying its pages, then damaged on disk:
  // recovery must never read or write out of bounds, and whatever it does
  // must leave the database either untouched or fully recovered.
  named_log_fixture fx('o', "o_update.mid");
  std::string good = slurp(fx.dir.file(fx.log));
  ASSERT_GT(good.size(), 3000u);
  std::vector<std::string> damaged;
  for (size_t cut :
       {size_t(0), size_t(3), size_t(6), size_t(1000), size_t(2059), size_t(2100), good.size() - 1})
    damaged.push_back(good.substr(0, cut));
  for (size_t at : {size_t(0), size_t(1), size_t(5), size_t(7), size_t(2054), size_t(2062),
                    size_t(2067), size_t(2080)}) {
    std::string s = good;
    s[at] = char(s[at] ^ 0xFF);
    damaged.push_back(s);
  }
  std::string f0 = slurp(fx.dir.file("f0.db")), f1 = slurp(fx.dir.file("f1.db"));
  for (size_t i = 0; i < damaged.size(); i++) {
    SCOPED_TRACE(i);
    spill(fx.dir.file(fx.log), std::vector<uint8_t>(damaged[i].begin(), damaged[i].end()));
    spill(fx.dir.file("f0.db"), std::vector<uint8_t>(f0.begin(), f0.end()));
    spill(fx.dir.file("f1.db"), std::vector<uint8_t>(f1.begin(), f1.end()));
    fake_kernel k(fx.dir.path, fx.opt, "opener");
    testing::internal::CaptureStderr();
    int st = dbk_recover_log(k.dur(), fx.log.c_str());
    testing::internal::GetCapturedStderr();
    if (st != 0) {
      // Nothing is written unless the whole log checked out.
      EXPECT_TRUE(slurp(fx.dir.file("f0.db")) == f0 && slurp(fx.dir.file("f1.db")) == f1) << st;
    }
  }
}

TEST(ActivityFile, CorruptSlotIsSkippedWithLine534) {
  temp_dir dir;
  host_options opt;
  opt.mode = 'o';
  fake_kernel k(dir.path, opt, "a");
  ASSERT_EQ(taf_add(k.dur(), "logs/a.log"), 0);
  ASSERT_EQ(taf_add(k.dur(), "logs/b.log"), 0);
  ASSERT_EQ(taf_add(k.dur(), "logs/c.log"), 0);
  ASSERT_EQ(taf_add(k.dur(), "logs/d.log"), 0);
  int fd = open(dir.file("tvdbk.taf").c_str(), O_RDWR);
  uint8_t x = 'Z';
  ASSERT_EQ(pwrite(fd, &x, 1, 14 + 3 * 1028 + 2 + 5), 1);  // inside slot 3's path
  close(fd);
  fake_kernel other(dir.path, opt, "b");
  testing::internal::CaptureStdout();
  ASSERT_EQ(dbk_taf_open(other.dur()), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "PXDBK0534W Note:  TAF entry #3 is corrupt, skipping\n");
  EXPECT_STREQ(other.dur()->taf_slots[2], "logs/c.log");
  EXPECT_EQ(other.dur()->taf_slots[3][0], 0);
}

}  // namespace

namespace {

// The writer named the database by an absolute path; an opener naming it by a
// relative one must replay the log into the same files.
TEST(AutoRecovery, OpenerNamingTheDatabaseRelativelyReplaysIntoTheSameFiles) {
  named_log_fixture fx('o', "commit.after_tjf_commit");
  std::filesystem::path abs(fx.dir.path);
  abs = abs.parent_path();  // the trailing '/' leaves an empty leaf
  std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir(abs.parent_path().c_str()), 0);
  std::string rel = abs.filename().string() + "/";
  int st;
  {
    fake_kernel k(rel, fx.opt, "opener");
    testing::internal::CaptureStderr();
    st = dbk_recover_log(k.dur(), fx.log.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(rel + rel), std::string::npos) << err;
  }
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(st, 0);
  fake_kernel check(fx.dir.path, fx.opt, "check");
  EXPECT_EQ(workload_check(check, 1), "");
}

}  // namespace

namespace {

// A "logs" that is a symbolic link is refused on the writer's side too, so
// no commit ever depends on a log that recovery would not open.
TEST(AutoRecovery, WriterRefusesASymlinkedLogsDirectory) {
  temp_dir dir, outside;
  std::filesystem::remove_all(dir.file("logs"));
  std::filesystem::create_symlink(outside.file("logs"), dir.file("logs"));
  host_options opt;
  opt.mode = 'o';
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  testing::internal::CaptureStderr();
  EXPECT_EQ(workload_txn(k, 1), -907);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("is not a real directory of the database"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(outside.file("logs/u.log")));
  EXPECT_EQ(workload_check(k, 0), "");
}

// The link made after the log was opened is caught before the commit's
// point of no return.
TEST(AutoRecovery, CommitRefusesALogsDirectoryReplacedByALink) {
  temp_dir dir, outside;
  host_options opt;
  opt.mode = 'o';
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  ASSERT_EQ(k.begin(), 0);
  ASSERT_EQ(k.write_value(1, 2, 9), 0);
  std::filesystem::rename(dir.file("logs"), outside.file("moved"));
  std::filesystem::create_symlink(outside.file("moved"), dir.file("logs"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(k.commit(), -907);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(k.dur()->commit_in_progress, 0);
  ASSERT_EQ(k.abort(), 0);
  EXPECT_EQ(workload_check(k, 0), "");
}

}  // namespace

namespace {

// Damage that keeps every position inside the log: each must be refused
// before anything is written, and the log kept for a later look.
TEST(AutoRecovery, RefusesLogsWhosePositionsOrDescriptorsAreDamaged) {
  named_log_fixture fx('o', "commit.after_tjf_commit");
  std::string good = slurp(fx.dir.file(fx.log));
  auto* g = reinterpret_cast<const uint8_t*>(good.data());
  ASSERT_EQ(os_le16(g), 2u);
  const size_t desc1 = 6 + 2 * 1027 + 24;  // file 1's descriptor
  uint64_t index1 = os_le64(g + desc1 + 8);
  ASSERT_GT(index1, 0u);
  size_t block1 = size_t(index1) + 4;  // one bitmap word
  auto entry_at = [&](uint64_t page) { return block1 + 8 * size_t(page - 1); };
  ASSERT_NE(os_le64(g + entry_at(2)), 0u);
  ASSERT_NE(os_le64(g + entry_at(3)), 0u);
  struct damage {
    const char* what;
    std::function<void(uint8_t*)> apply;
  } cases[] = {
      {"two pages share one image",
       [&](uint8_t* p) { os_put_le64(p + entry_at(2), os_le64(p + entry_at(3))); }},
      {"an image over the header", [&](uint8_t* p) { os_put_le64(p + entry_at(2), 8); }},
      {"an image over an index area", [&](uint8_t* p) { os_put_le64(p + entry_at(2), index1); }},
      {"a page past the file's last page", [&](uint8_t* p) { os_put_le64(p + desc1, 1); }},
      {"a reserved word set", [&](uint8_t* p) { os_put_le32(p + desc1 + 20, 1); }},
      {"a page-zero flag of 2", [&](uint8_t* p) { os_put_le32(p + desc1 + 16, 2); }},
      {"files listed out of order",
       [&](uint8_t* p) { std::swap_ranges(p + 6, p + 6 + 1027, p + 6 + 1027); }},
  };
  std::string f0 = slurp(fx.dir.file("f0.db")), f1 = slurp(fx.dir.file("f1.db"));
  for (const damage& d : cases) {
    SCOPED_TRACE(d.what);
    std::string bad = good;
    d.apply(reinterpret_cast<uint8_t*>(bad.data()));
    spill(fx.dir.file(fx.log), std::vector<uint8_t>(bad.begin(), bad.end()));
    fake_kernel k(fx.dir.path, fx.opt, "opener");
    testing::internal::CaptureStderr();
    int st = dbk_recover_log(k.dur(), fx.log.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(st, 0) << err;
    EXPECT_TRUE(slurp(fx.dir.file("f0.db")) == f0 && slurp(fx.dir.file("f1.db")) == f1);
    EXPECT_EQ(slurp(fx.dir.file(fx.log)), bad);
  }
  // The undamaged log still replays.
  spill(fx.dir.file(fx.log), std::vector<uint8_t>(good.begin(), good.end()));
  fake_kernel k(fx.dir.path, fx.opt, "opener");
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_recover_log(k.dur(), fx.log.c_str()), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(workload_check(k, 1), "");
}

}  // namespace

namespace {

// A changed byte in the middle is damage, not a torn tail: the roll-forward
// fails and keeps the journal as it is instead of dropping what follows.
TEST(RollForward, DamageWithValidEntriesAfterItIsRefusedAndKept) {
  journal_fixture fx;
  fake_kernel k(fx.dir.path, fx.opt, "opener");
  k.create_files();
  fx.write({start(7), change(7, 516, 1, "SEVEN"), files(7, {{1, 1}}), commit(7), start(8),
            change(8, 520, 0, "EIGHT"), files(8, {{0, 0}}), commit(8)},
           8);
  std::string s = slurp(fx.dir.file("tvdbk.tjf"));
  s[28 + 16 + 12 + 20] ^= 0x01;  // inside the body of 7's change entry
  spill(fx.dir.file("tvdbk.tjf"), std::vector<uint8_t>(s.begin(), s.end()));
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_EQ(dbk_rollforward(k.dur(), 1), -925);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("PXDBK0244E"), std::string::npos) << err;
  EXPECT_EQ(err.find("Ignoring remaining bytes"), std::string::npos) << err;
  EXPECT_NE(out.find("PXDBK0533E"), std::string::npos) << out;
  EXPECT_EQ(slurp(fx.dir.file("tvdbk.tjf")), s);
  for (const auto& e : std::filesystem::directory_iterator(fx.dir.path))
    EXPECT_NE(e.path().filename().string().rfind("tvdbk.tjf.", 0), 0u) << e.path();
}

// Bytes appended past the last block are not a reason to fail commits.
TEST(RollForward, JournalLengthOffTheBlockSizeDoesNotFailLaterCommits) {
  temp_dir dir;
  host_options opt;
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  ASSERT_EQ(workload_txn(k, 1), 0);
  {
    std::string j = slurp(dir.file("tvdbk.tjf"));
    j.append(1000, '\0');
    spill(dir.file("tvdbk.tjf"), std::vector<uint8_t>(j.begin(), j.end()));
  }
  // The task that wrote the journal trusts the size it saw; the next task
  // looks at the file and finds the odd length.
  fake_kernel k2(dir.path, opt, "u");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(workload_txn(k2, 2), 0);
  EXPECT_EQ(workload_txn(k2, 3), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_NE(testing::internal::GetCapturedStdout().find("PXDBK0210W"), std::string::npos);
  EXPECT_EQ(workload_check(k2, 3), "");
  EXPECT_EQ(slurp(dir.file("tvdbk.tjf")).size() % 4096, 0u);
}

}  // namespace

namespace {

// A log naming a journal id the journal never gave out is damaged: it is
// refused and kept, never taken for an uncommitted transaction and dropped.
TEST(AutoRecovery, RefusesALogNamingAJournalIdNeverGivenOut) {
  named_log_fixture fx('s', "commit.after_tjf_commit");
  std::string log = slurp(fx.dir.file(fx.log));
  ASSERT_EQ(os_le32(reinterpret_cast<const uint8_t*>(log.data()) + 2), 1u);
  os_put_le32(reinterpret_cast<uint8_t*>(log.data()) + 2, 1000);
  spill(fx.dir.file(fx.log), std::vector<uint8_t>(log.begin(), log.end()));
  std::string f0 = slurp(fx.dir.file("f0.db")), f1 = slurp(fx.dir.file("f1.db"));
  fake_kernel k(fx.dir.path, fx.opt, "opener");
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_recover_log(k.dur(), fx.log.c_str()), -907);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("names journal transaction 1000"), std::string::npos) << err;
  EXPECT_TRUE(slurp(fx.dir.file("f0.db")) == f0 && slurp(fx.dir.file("f1.db")) == f1);
  EXPECT_EQ(slurp(fx.dir.file(fx.log)), log);
}

}  // namespace
