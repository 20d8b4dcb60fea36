// One-user commits: which files a commit syncs, and how often.  This program
// defines fsync and fdatasync itself (they count, then call the C library's),
// so every sync the kernel makes is seen with the file it was made on.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "dbk_testutil.h"

namespace {

bool counting = false;
std::map<std::string, int> synced;  // file name (last component) -> syncs

void count(int fd) {
  if (!counting) return;
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  std::string p = n > 0 ? std::string(path, size_t(n)) : "?";
  std::string leaf = p.substr(p.rfind('/') + 1);
  // Every task's log has its own name: counted under one.
  if (leaf.size() > 4 && leaf.compare(leaf.size() - 4, 4, ".log") == 0) leaf = "log";
  synced[leaf]++;
}

}  // namespace

extern "C" int fsync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  count(fd);
  return real(fd);
}

extern "C" int fdatasync(int fd) {
  static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fdatasync"));
  count(fd);
  return real(fd);
}

namespace {

const char* kSchema =
    "database sy page 1024\n"
    "file 0 sy.d01 data\n"
    "file 1 sy.k01 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 item_rec file 0\n"
    "  field 0 item_n    long key unique\n"
    "  field 1 item_pad  char[60]\n"
    "record 2 cnt_rec file 0\n"
    "  field 0 cnt_last  long\n";

class KernelSyncs : public DbkFixture {
 protected:
  void SetUp() override {
    Open(kSchema);
    uint8_t cnt[4] = {};
    ASSERT_EQ(0, dbk_rec_create(Rec("cnt_rec"), cnt, task, 0));
    ASSERT_EQ(0, dbk_close(task));
    ASSERT_EQ(0, dbk_options_on(DBK_OPT_FORCE_WRITE, task));
    ASSERT_EQ(0, dbk_open(schema.dbname.c_str(), "o", task));
  }
  void TearDown() override {
    counting = false;
    DbkFixture::TearDown();
  }
  // The syncs of one committed transaction that adds `adds` records and
  // sets the counter.
  std::map<std::string, int> Commit(int first, int adds) {
    synced.clear();
    counting = true;
    int rc = dbk_trans_begin("syncs", task);
    for (int j = 0; !rc && j < adds; j++) {
      std::vector<uint8_t> img(64, 0);
      int32_t n = first + j;
      memcpy(img.data(), &n, 4);
      rc = dbk_rec_create(Rec("item_rec"), img.data(), task, 0);
    }
    if (!rc) rc = dbk_rec_scan_first(Rec("cnt_rec"), task, 0);
    int32_t v = first;
    if (!rc) rc = dbk_field_write(Fld("cnt_last"), &v, task, 0);
    if (!rc) rc = dbk_trans_end(task);
    counting = false;
    EXPECT_EQ(0, rc);
    return synced;
  }
};

using Counts = std::map<std::string, int>;

// The log before the activity file names it, the activity file before any
// committed page is overwritten, the data and key files after the copy:
// each once.  The slot's delete waits for a later sync: the next one that
// comes before the log is rewritten, so the activity file's count is two
// from the second commit on.
TEST_F(KernelSyncs, ACommitInPlaceSyncsTheLogTheActivityFileAndEachChangedFileOnce) {
  EXPECT_EQ((Counts{{"log", 1}, {"tvdbk.taf", 1}, {"sy.d01", 1}, {"sy.k01", 1}}), Commit(1, 1));
  EXPECT_EQ((Counts{{"log", 1}, {"tvdbk.taf", 2}, {"sy.d01", 1}}), Commit(2, 0));
  EXPECT_EQ((Counts{{"log", 1}, {"tvdbk.taf", 2}, {"sy.d01", 1}, {"sy.k01", 1}}), Commit(3, 1));
}

// New pages that the log's index blocks can hold go through the log with the
// rest, so their files are synced once, after the copy.  Pages past that
// reach go to their files and are made durable before the commit point as
// well as after the copy.
TEST_F(KernelSyncs, ACommitThatAddsPagesSyncsTheirFilesTwiceOnlyPastTheLogsReach) {
  Commit(1, 1);
  EXPECT_EQ((Counts{{"log", 1}, {"tvdbk.taf", 2}, {"sy.d01", 1}, {"sy.k01", 1}}),
            Commit(1000, 200));
  // About 15 records a data page: 3,000 fill more than the 128 pages one
  // index block holds.
  Counts c = Commit(5000, 3000);
  EXPECT_EQ(1, c["log"]);
  EXPECT_EQ(2, c["tvdbk.taf"]);
  EXPECT_EQ(2, c["sy.d01"]);
}

}  // namespace
