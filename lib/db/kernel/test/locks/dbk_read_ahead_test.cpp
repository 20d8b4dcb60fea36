// Pages read ahead: a walk through a file in order reads its next pages in
// one call, other orders and transactions read page by page, every record
// reads back the same, and a page read ahead that another process changes
// before it is used is read again, never served stale.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "../dbk_testutil.h"
#include "dbk_int.h"
#include "lm_test_client.h"
#include "page_records_schema.h"

namespace {

constexpr int kRecords = 40;
constexpr int kPool = 64;  // runs of up to 8 pages

// Pages of the record file read from disk, in the order the kernel read
// them, with the record read that asked for each.
struct PageReads {
  static PageReads* cur;
  int file = -1;
  int call = 0;                                 // the record read under way
  std::vector<std::pair<int, uint64_t>> reads;  // (call, page)
  explicit PageReads(int f) : file(f) {
    cur = this;
    dbk_stats_set_io_callback(
        [](void*, int kind, int f, uint32_t lo, uint32_t hi) {
          if (kind == 0 && cur && f == cur->file)
            cur->reads.emplace_back(cur->call, (uint64_t)hi << 32 | lo);
          return 0;
        },
        nullptr);
  }
  ~PageReads() {
    dbk_stats_set_io_callback(nullptr, nullptr);
    cur = nullptr;
  }
  // The most pages one record read brought in.
  int MostInOneCall() const {
    std::vector<int> per(call + 1, 0);
    int most = 0;
    for (auto& [c, p] : reads) most = std::max(most, ++per[c]);
    return most;
  }
};
PageReads* PageReads::cur = nullptr;

class ReadAhead : public DbkFixture {
 protected:
  std::vector<dbk_addr_t> addrs;  // record n at addrs[n - 1]

  void SetUp() override {
    Open(kPageRecordsSchema, kPool);
    mkdir((dir + "logs").c_str(), 0700);
    for (int32_t id = 1; id <= kRecords; id++) {
      ASSERT_NO_FATAL_FAILURE(CreateIdText("a_rec", id, "pad" + std::to_string(id)));
      dbk_addr_t a;
      ASSERT_EQ(0, dbk_cur_get_addr(&a, task, 0));
      addrs.push_back(a);
    }
  }
  void TearDown() override {
    DbkFixture::TearDown();
    dbk_set_page_buffers(16, 4);
  }
  int DataFile() const { return task->recs[1].file; }
  // Reads record id through task t by its address: its id and pad.
  static std::string Read(dbk_task_t* t, dbk_addr_t a, int32_t* id) {
    std::vector<uint8_t> img(t->recs[1].length - t->recs[1].data_off, 0);
    if (dbk_cur_set_addr(&a, t, 0) || dbk_rec_read(img.data(), t, 0)) return "<failed>";
    memcpy(id, img.data(), 4);
    return std::string((const char*)img.data() + 4);
  }
  void ExpectRecord(dbk_task_t* t, int32_t n, const std::string& pad) {
    int32_t id = 0;
    EXPECT_EQ(pad, Read(t, addrs[n - 1], &id)) << "record " << n;
    EXPECT_EQ(n, id);
  }
};

// In file order (one walk or two taking turns) each record page is read
// once, most of them several to a call; in another order, or inside a
// transaction, one page a call.
TEST_F(ReadAhead, WalkReadsRunsOtherOrdersReadPageByPage) {
  struct Case {
    const char* name;
    std::vector<int> order;
    bool in_trans;
    bool runs;
  };
  std::vector<int> forward, scattered, two_walks;
  for (int n = 1; n <= kRecords; n++) forward.push_back(n);
  // Two walks in file order taking turns, as a listing reading one file
  // in two places does: each reads its pages ahead.
  for (int n = 1; n <= kRecords / 2; n++) {
    two_walks.push_back(n);
    two_walks.push_back(kRecords / 2 + n);
  }
  for (int n = 1; n <= kRecords; n += 4) scattered.push_back(n);  // gaps of 3
  for (int n = kRecords; n >= 1; n -= 4) scattered.push_back(n);
  const Case cases[] = {{"forward", forward, false, true},
                        {"scattered", scattered, false, false},
                        {"two walks taking turns", two_walks, false, true},
                        {"forward in a transaction", forward, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();  // nothing cached
    PageReads pr(DataFile());
    if (c.in_trans) {
      ASSERT_EQ(0, dbk_trans_begin("tid", task));
    }
    for (int n : c.order) {
      pr.call++;
      ExpectRecord(task, n, "pad" + std::to_string(n));
    }
    if (c.in_trans) {
      ASSERT_EQ(0, dbk_trans_end(task));
    }
    std::vector<uint64_t> pages;
    for (auto& [call, p] : pr.reads) pages.push_back(p);
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages.end(), std::unique(pages.begin(), pages.end())) << "a page read twice";
    if (c.runs) {
      EXPECT_EQ((size_t)kRecords, pages.size());
      EXPECT_GE(pr.MostInOneCall(), 4);
    } else {
      EXPECT_EQ(c.order.size(), pages.size());
      EXPECT_EQ(1, pr.MostInOneCall());
    }
  }
}

// A large pool reads a walk's pages in longer runs (a small pool's share
// stops at 8), still each page once and every record as written.
TEST_F(ReadAhead, LargePoolReadsLongerRuns) {
  for (int pool : {kPool, 512}) {
    SCOPED_TRACE(pool);
    Reopen();  // nothing cached
    ASSERT_EQ(0, dbk_resize_live_page_buffers(pool));
    PageReads pr(DataFile());
    for (int n = 1; n <= kRecords; n++) {
      pr.call++;
      ExpectRecord(task, n, "pad" + std::to_string(n));
    }
    std::vector<uint64_t> pages;
    for (auto& [call, p] : pr.reads) pages.push_back(p);
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages.end(), std::unique(pages.begin(), pages.end())) << "a page read twice";
    EXPECT_EQ((size_t)kRecords, pages.size());
    if (pool == kPool)
      EXPECT_EQ(8, pr.MostInOneCall());
    else
      EXPECT_GT(pr.MostInOneCall(), 16);
    ASSERT_EQ(0, dbk_resize_live_page_buffers(0));
  }
}

// A reader walks the first records (reading the next pages ahead), another
// process changes a record on a page read ahead and commits, and the reader
// walking on sees the change.
TEST_F(ReadAhead, PageReadAheadThenChangedByAnotherProcessIsReadAgain) {
  Close();
  LmDaemon daemon;
  ASSERT_TRUE(daemon.started());
  dbk_task_t* r = nullptr;
  ASSERT_EQ(0, dbk_test_open_shared(&r, dir, kPageRecordsDb, "reader", daemon.name()));
  dbk_lock_item_t lock{Rec("a_rec"), 'r'};
  ASSERT_EQ(0, dbk_lock_group(1, &lock, r, 0));
  PageReads pr(r->recs[1].file);
  for (int n = 1; n <= 3; n++) ExpectRecord(r, n, "pad" + std::to_string(n));
  bool six_read = false;
  for (auto& [call, p] : pr.reads) six_read |= p == 6;
  ASSERT_TRUE(six_read) << "record 6's page was read ahead";
  ASSERT_EQ(0, dbk_lock_free_all(r));

  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    dbk_task_t* w = nullptr;
    int rc = dbk_test_open_shared(&w, dir, kPageRecordsDb, "writer", daemon.name());
    dbk_lock_item_t wl{ddl_record_number(schema, "a_rec"), 'w'};
    int32_t id = 6;
    char pad[20] = "changed";
    if (!rc) rc = dbk_trans_begin("tid", w);
    if (!rc) rc = dbk_lock_group(1, &wl, w, 0);
    if (!rc) rc = dbk_key_find(ddl_field_number(schema, "a_id"), &id, w, 0);
    if (!rc) rc = dbk_field_write(ddl_field_number(schema, "a_pad"), pad, w, 0);
    if (!rc) rc = dbk_trans_end(w);
    if (!rc) rc = dbk_close(w);
    _exit(rc == 0 ? 0 : 100);
  }
  ASSERT_GT(pid, 0);
  int st = 0;
  ASSERT_EQ(pid, waitpid(pid, &st, 0));
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;

  ASSERT_EQ(0, dbk_lock_group(1, &lock, r, 0));
  for (int n = 4; n <= kRecords; n++)
    ExpectRecord(r, n, n == 6 ? "changed" : "pad" + std::to_string(n));
  ASSERT_EQ(0, dbk_lock_free_all(r));
  ASSERT_EQ(0, dbk_close(r));
  dbk_task_close(&r);
}

}  // namespace
