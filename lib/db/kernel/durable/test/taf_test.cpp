// Transaction activity file: layout, slots, old format, lock, and refusal to
// follow a symlink.
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../src/dur_internal.h"
#include "dur_testhost.h"

using namespace durtest;
using namespace dur;

namespace {

struct taf_fixture {
  temp_dir dir;
  dbk_dur_t a, b;
  taf_fixture() {
    for (dbk_dur_t* d : {&a, &b}) {
      dbk_dur_init(d);
      d->db_dir = dir.path;
      d->taf_pause_ms = 1;
    }
  }
  ~taf_fixture() {
    dbk_dur_close(&a);
    dbk_dur_close(&b);
  }
  std::string path() const { return dir.file("tvdbk.taf"); }
};

TEST(ActivityFile, CreatedWithFiveEmptySlotsPrivately) {
  taf_fixture fx;
  ASSERT_EQ(dbk_taf_open(&fx.a), 0);
  std::vector<uint8_t> f = read_file(fx.path());
  ASSERT_EQ(f.size(), 5154u);
  EXPECT_EQ(os_le16(f.data()), 0x3EAF);
  EXPECT_NEAR(double(os_le32(f.data() + 2)), double(time(nullptr)), 5.0);
  EXPECT_TRUE(os_le32(f.data() + 6) != 0 || os_le32(f.data() + 10) != 0);
  for (int s = 0; s < 5; s++) {
    EXPECT_EQ(os_le16(f.data() + 14 + 1028 * s), 0xBEEF) << s;
    EXPECT_EQ(f[14 + 1028 * s + 2], 0) << s;
  }
  struct stat st;
  ASSERT_EQ(stat(fx.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ActivityFile, SlotsFillAndEmptyAndAJournalingWriterMarksTheFile) {
  taf_fixture fx;
  fx.a.options |= DBK_DUR_OPT_JOURNAL;
  ASSERT_EQ(taf_add(&fx.a, "logs/one.log"), 0);
  ASSERT_EQ(taf_add(&fx.a, "logs/two.log"), 0);
  std::vector<uint8_t> f = read_file(fx.path());
  EXPECT_EQ(os_le16(f.data()), 0x2EAF);
  const uint8_t* slot1 = f.data() + 14 + 1028;
  EXPECT_STREQ(reinterpret_cast<const char*>(slot1 + 2), "logs/two.log");
  uint16_t sum = 0xBEEF;
  for (const char* p = "logs/two.log"; *p; p++) sum = uint16_t(sum + uint8_t(*p));
  EXPECT_EQ(os_le16(slot1), sum);
  // Another task reads the same slots; deleting a path no slot holds changes
  // nothing on disk.
  ASSERT_EQ(dbk_taf_open(&fx.b), 0);
  EXPECT_STREQ(fx.b.taf_slots[0], "logs/one.log");
  ASSERT_EQ(dbk_taf_del(&fx.b, "logs/none.log"), 0);
  EXPECT_EQ(read_file(fx.path()), f);
  ASSERT_EQ(dbk_taf_del(&fx.b, "logs/one.log"), 0);
  ASSERT_EQ(dbk_taf_access(&fx.a, 0), 0);
  dbk_taf_release(&fx.a);
  EXPECT_EQ(fx.a.taf_slots[0][0], 0);
  EXPECT_STREQ(fx.a.taf_slots[1], "logs/two.log");
}

TEST(ActivityFile, OldFormatIsReadAndWrittenBackInTheCurrentOne) {
  taf_fixture fx;
  std::vector<uint8_t> old(2 + 5 * 1028, 0);
  os_put_le16(old.data(), 0x1EAF);
  for (int s = 0; s < 5; s++) os_put_le16(old.data() + 2 + 1028 * s, 0xBEEF);
  const char* p = "logs/old.log";
  uint16_t sum = 0xBEEF;
  for (const char* c = p; *c; c++) sum = uint16_t(sum + uint8_t(*c));
  os_put_le16(old.data() + 2 + 1028 * 2, sum);
  memcpy(old.data() + 2 + 1028 * 2 + 2, p, strlen(p));
  int fd = open(fx.path().c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(write(fd, old.data(), old.size()), ssize_t(old.size()));
  close(fd);
  ASSERT_EQ(dbk_taf_open(&fx.a), 0);
  EXPECT_EQ(fx.a.taf_time, 1u);
  EXPECT_STREQ(fx.a.taf_slots[2], "logs/old.log");
  ASSERT_EQ(dbk_taf_access(&fx.a, 0), 0);
  ASSERT_EQ(dbk_taf_release(&fx.a), 0);
  std::vector<uint8_t> f = read_file(fx.path());
  ASSERT_EQ(f.size(), 5154u);
  EXPECT_EQ(os_le16(f.data()), 0x3EAF);
  EXPECT_EQ(os_le32(f.data() + 2), 1u);
  EXPECT_EQ(os_le32(f.data() + 6), fx.a.taf_ident[0]);
  EXPECT_EQ(os_le32(f.data() + 10), fx.a.taf_ident[1]);
  EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + 14 + 1028 * 2 + 2), "logs/old.log");
}

TEST(ActivityFile, SlotWritesKeepOtherSlotsAndConvertAnOldFileWhole) {
  taf_fixture fx;
  std::vector<uint8_t> old(2 + 5 * 1028, 0);
  os_put_le16(old.data(), 0x1EAF);
  for (int s = 0; s < 5; s++) os_put_le16(old.data() + 2 + 1028 * s, 0xBEEF);
  int fd = open(fx.path().c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(write(fd, old.data(), old.size()), ssize_t(old.size()));
  close(fd);
  // The first add meets the old layout and writes the whole file anew.
  ASSERT_EQ(taf_add(&fx.a, "logs/a.log"), 0);
  ASSERT_EQ(read_file(fx.path()).size(), 5154u);
  // Adds and deletes from two descriptions: each keeps the other's slots.
  ASSERT_EQ(taf_add(&fx.b, "logs/b.log"), 0);
  ASSERT_EQ(taf_add(&fx.a, "logs/c.log"), 0);
  ASSERT_EQ(dbk_taf_del(&fx.b, "logs/a.log"), 0);
  std::vector<uint8_t> f = read_file(fx.path());
  ASSERT_EQ(f.size(), 5154u);
  EXPECT_EQ(os_le16(f.data()), 0x3EAF);
  const char* want[5] = {"", "logs/b.log", "logs/c.log", "", ""};
  for (int s = 0; s < 5; s++) {
    const uint8_t* slot = f.data() + 14 + 1028 * s;
    EXPECT_STREQ(reinterpret_cast<const char*>(slot + 2), want[s]) << s;
    uint16_t sum = 0xBEEF;
    for (const char* c = want[s]; *c; c++) sum = uint16_t(sum + uint8_t(*c));
    EXPECT_EQ(os_le16(slot), sum) << s;
  }
}

// An open that only checks the file leaves it unwritten; one that finds
// something to mend (an old layout, a journaling writer's mark, a corrupt
// slot) writes it back.  The file's time is set far back so that any write
// shows.
TEST(ActivityFile, ReleaseAfterACheckWritesOnlyWhatChanges) {
  struct change {
    const char* what;
    std::function<void(const std::string&, dbk_dur_t*)> prepare;
    bool written;
    const char* slot0;  // slot 0 on disk afterwards
  };
  auto put_slot = [](const std::string& path, const char* text, uint16_t sum) {
    int fd = open(path.c_str(), O_RDWR);
    uint8_t slot[1028] = {};
    os_put_le16(slot, sum);
    memcpy(slot + 2, text, strlen(text));
    ASSERT_EQ(pwrite(fd, slot, sizeof slot, 14), ssize_t(sizeof slot));
    close(fd);
  };
  const change cases[] = {
      {"clean", [](const std::string&, dbk_dur_t*) {}, false, ""},
      {"slot in use",
       [&](const std::string& p, dbk_dur_t*) {
         uint16_t sum = 0xBEEF;
         for (const char* c = "logs/x.log"; *c; c++) sum = uint16_t(sum + uint8_t(*c));
         put_slot(p, "logs/x.log", sum);
       },
       false, "logs/x.log"},
      {"corrupt slot", [&](const std::string& p, dbk_dur_t*) { put_slot(p, "logs/x.log", 1); },
       true, ""},
      {"journaling writer",
       [](const std::string&, dbk_dur_t* d) { d->options |= DBK_DUR_OPT_JOURNAL; }, true, ""},
  };
  for (const change& c : cases) {
    SCOPED_TRACE(c.what);
    taf_fixture fx;
    ASSERT_EQ(dbk_taf_open(&fx.a), 0);
    dbk_taf_close(&fx.a);
    c.prepare(fx.path(), &fx.b);
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, fx.path().c_str(), old, 0), 0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(dbk_taf_access(&fx.b, 0), 0);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(dbk_taf_release_if_changed(&fx.b), 0);
    struct stat st;
    ASSERT_EQ(stat(fx.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec != 1000000000, c.written);
    std::vector<uint8_t> f = read_file(fx.path());
    ASSERT_EQ(f.size(), 5154u);
    EXPECT_STREQ(reinterpret_cast<const char*>(f.data() + 16), c.slot0);
    EXPECT_EQ(
        os_le16(f.data()),
        c.written && c.slot0[0] == 0 && (fx.b.options & DBK_DUR_OPT_JOURNAL) ? 0x2EAF : 0x3EAF);
  }
}

// Two quick tries of a held file lock instead of the patient default (or
// the tries and pause given), put back however the test ends.
struct quick_lock_tries {
  int tries = lock_inner_tries, pause = lock_inner_pause_ms;
  explicit quick_lock_tries(int n = 2, int ms = 1) {
    lock_inner_tries = n;
    lock_inner_pause_ms = ms;
  }
  ~quick_lock_tries() {
    lock_inner_tries = tries;
    lock_inner_pause_ms = pause;
  }
};

// A lock its holder frees soon is taken soon after, not at the next of the
// patient tries: another thread frees a's lock 20 ms after b starts waiting
// through one 5-second pause.
TEST(ActivityFile, LockFreedDuringAPauseIsTakenBeforeItsEnd) {
  taf_fixture fx;
  fx.a.use_lockmgr = fx.b.use_lockmgr = 1;
  quick_lock_tries one_long_pause(2, 5000);
  ASSERT_EQ(dbk_taf_open(&fx.a), 0);
  ASSERT_EQ(dbk_taf_open(&fx.b), 0);
  ASSERT_EQ(dbk_taf_access(&fx.a, 0), 0);
  dbk_dur_set_taf_retry(&fx.b, 1, 1);
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    dbk_taf_release(&fx.a);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dbk_taf_access(&fx.b, 0), 0);
  const auto waited = std::chrono::steady_clock::now() - start;
  holder.join();
  EXPECT_LT(waited, std::chrono::milliseconds(2500)) << "taken only at the pause's end";
  dbk_taf_release(&fx.b);
}

TEST(ActivityFile, LockExcludesAnotherOpenFileDescription) {
  taf_fixture fx;
  fx.a.use_lockmgr = fx.b.use_lockmgr = 1;
  quick_lock_tries quick;
  ASSERT_EQ(dbk_taf_open(&fx.a), 0);
  ASSERT_EQ(dbk_taf_open(&fx.b), 0);
  ASSERT_EQ(dbk_taf_access(&fx.a, 0), 0);  // holds the lock
  dbk_dur_set_taf_retry(&fx.b, 1, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_taf_access(&fx.b, 0), -906);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "PXDBK0292E *** tvdbk database error -906 - unable to get access to database taf file: "
            "taf lock failed\n");
  ASSERT_EQ(dbk_taf_release(&fx.a), 0);
  EXPECT_EQ(dbk_taf_access(&fx.b, 0), 0);
  dbk_taf_release(&fx.b);
}

// A commit empties the slot its add filled without reading the file again:
// the slot write must still wait for a whole-file rewriter's lock and keep
// what that rewriter wrote, and a path that another slot also names (left
// by an earlier process under the same name) is cleared everywhere.
TEST(ActivityFile, CommitDeleteOfItsOwnSlotKeepsOtherWritersSlots) {
  taf_fixture fx;
  fx.a.use_lockmgr = fx.b.use_lockmgr = 1;
  quick_lock_tries quick;
  auto slots = [&] {
    std::vector<uint8_t> f = read_file(fx.path());
    std::vector<std::string> out;
    for (int s = 0; s < 5; s++)
      out.push_back(reinterpret_cast<const char*>(f.data() + 14 + 1028 * s + 2));
    return out;
  };
  using names = std::vector<std::string>;
  ASSERT_EQ(taf_add(&fx.a, "logs/a.log"), 0);
  ASSERT_EQ(taf_add(&fx.b, "logs/b.log"), 0);
  ASSERT_EQ(dbk_taf_del(&fx.b, "logs/b.log"), 0);
  ASSERT_EQ(taf_add(&fx.b, "logs/c.log"), 0);
  // b rewrites the whole file under its lock: a's delete waits for it.
  ASSERT_EQ(dbk_taf_access(&fx.b, 0), 0);
  strcpy(fx.b.taf_slots[3], "logs/d.log");
  dbk_dur_set_taf_retry(&fx.a, 1, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_taf_del(&fx.a, "logs/a.log"), -906);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(slots(), (names{"logs/a.log", "logs/c.log", "", "", ""}));
  ASSERT_EQ(dbk_taf_release(&fx.b), 0);
  ASSERT_EQ(taf_add(&fx.a, "logs/a.log"), 0);  // the failed delete's slot is the first free one
  EXPECT_EQ(slots(), (names{"logs/a.log", "logs/c.log", "logs/a.log", "logs/d.log", ""}));
  ASSERT_EQ(dbk_taf_del(&fx.a, "logs/a.log"), 0);
  EXPECT_EQ(slots(), (names{"", "logs/c.log", "", "logs/d.log", ""}));
  ASSERT_EQ(taf_add(&fx.a, "logs/a.log"), 0);
  ASSERT_EQ(dbk_taf_del(&fx.a, "logs/a.log"), 0);
  ASSERT_EQ(dbk_taf_del(&fx.b, "logs/c.log"), 0);
  EXPECT_EQ(slots(), (names{"", "", "", "logs/d.log", ""}));
}

TEST(ActivityFile, SymlinkIsNotFollowed) {
  taf_fixture fx;
  std::string target = fx.dir.file("victim");
  int fd = open(target.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_EQ(write(fd, "data", 4), 4);
  close(fd);
  ASSERT_EQ(symlink(target.c_str(), fx.path().c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_taf_open(&fx.a), -907);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(target).size(), 4u);
}

TEST(ActivityFile, UnknownMagicIsRefused) {
  taf_fixture fx;
  std::vector<uint8_t> junk(5154, 0x41);
  int fd = open(fx.path().c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(write(fd, junk.data(), junk.size()), ssize_t(junk.size()));
  close(fd);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_taf_open(&fx.a), -907);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("PXDBK0286E"), std::string::npos) << err;
}

}  // namespace
