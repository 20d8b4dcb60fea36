// Database files, page zero, slot allocation and the page cache.
#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "dbk_int.h"
#include "dbk_testutil.h"

namespace {

const char* kSchema =
    "database files page 512\n"
    "file 0 files.d01 data\n"
    "file 1 files.d02 data\n"
    "file 2 files.k01 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 a_rec file 1\n"
    "  field 0 a_id long key unique\n"
    "  field 1 a_pad char[100]\n"
    "set 0 sys_a_set last owner sys_rec\n"
    "  member a_rec\n";

class DbkFiles : public DbkFixture {
 protected:
  // n records of a_rec numbered 0.. in their a_id, at *addrs in that order.
  void MakeNumbered(int n, std::vector<dbk_addr_t>* addrs) {
    uint8_t img[104] = {0};
    for (int i = 0; i < n; i++) {
      dbk__put32(img, (uint32_t)i);
      ASSERT_EQ(0, dbk_rec_create(Rec("a_rec"), img, task, 0));
      dbk_addr_t a;
      ASSERT_EQ(0, dbk_cur_get_addr(&a, task, 0));
      addrs->push_back(a);
    }
  }
};

std::vector<uint8_t> page_zero(uint64_t dchain, uint64_t next, uint32_t ts, size_t size) {
  std::vector<uint8_t> p(size, 0);
  dbk__put64(&p[0], dchain);
  dbk__put64(&p[8], next);
  dbk__put32(&p[16], ts);
  memcpy(&p[28], "tvdbk Version 3.20", 19);
  return p;
}

TEST_F(DbkFiles, PageZeroAfterInitByteForByte) {
  Open(kSchema);
  Close();
  struct Case {
    const char* file;
    uint64_t dchain, next;
    uint32_t ts;
    size_t pages;
  };
  const Case cases[] = {
      {"files.d01", 0, 2, 1, 2},  // holds the system record
      {"files.d02", 0, 1, 0 + 1, 1},
      {"files.k01", ~0ull, 2, 0, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = dbk_test_read(Path(c.file));
    ASSERT_EQ(c.pages * 512, b.size()) << c.file;
    std::vector<uint8_t> want = page_zero(c.dchain, c.next, c.ts, 512);
    uint32_t created = dbk__get32(&b[20]);
    EXPECT_NEAR((double)time(nullptr), (double)created, 60.0) << c.file;
    dbk__put32(&want[20], created);
    EXPECT_EQ(want, std::vector<uint8_t>(b.begin(), b.begin() + 512)) << c.file;
    struct stat st;
    ASSERT_EQ(0, stat(Path(c.file).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777) << c.file;
  }
  std::vector<uint8_t> d = dbk_test_read(Path("files.d01"));
  const uint8_t* slot = &d[512 + 4];
  EXPECT_EQ(0, dbk__geti16(slot));                       // system record type 0
  EXPECT_EQ(DBK_ADDR_MAKE(0, 1), dbk__get64(slot + 2));  // its own address
  std::vector<uint8_t> k = dbk_test_read(Path("files.k01"));
  EXPECT_EQ(0, dbk__geti16(&k[512 + 4]));  // empty root
  EXPECT_EQ(~0ull, dbk__get64(&k[512 + 6]));
}

TEST_F(DbkFiles, SlotAllocationAndDeleteChain) {
  Open(kSchema);
  int fa = task->dbs[0].files.start + 1;
  uint64_t s;
  ASSERT_EQ(0, dio_alloc_slot(fa, &s));
  EXPECT_EQ(1u, s);  // no system record in this file: first slot is 1
  // Records through the entry points; slots per page = (512-4)/slot size.
  uint8_t img[104] = {0};
  std::vector<dbk_addr_t> addrs;
  for (int i = 0; i < 6; i++) {
    dbk__put32(img, (uint32_t)i);
    ASSERT_EQ(0, dbk_rec_create(Rec("a_rec"), img, task, 0));
    dbk_addr_t a;
    dbk_cur_get_addr(&a, task, 0);
    addrs.push_back(a);
  }
  EXPECT_EQ(2u, DBK_ADDR_SLOT(addrs[0]));
  // Slots 4 and 5 share a page (3 slots of 138 bytes per page): the
  // page-zero head does not change for the second.
  ASSERT_EQ(3, task->files[fa].slots);
  ASSERT_EQ(0, dbk_cur_set_addr(&addrs[2], task, 0));
  ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
  EXPECT_EQ(DBK_ADDR_SLOT(addrs[2]), task->pz[fa].dchain);
  ASSERT_EQ(0, dbk_cur_set_addr(&addrs[3], task, 0));
  ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
  EXPECT_EQ(DBK_ADDR_SLOT(addrs[2]), task->pz[fa].dchain);
  dbk_addr_t gone = addrs[2];
  uint8_t buf[104];
  testing::internal::CaptureStderr();
  EXPECT_EQ(-7, dbk_rec_read(buf, task, 0));  // deleting cleared the current record
  testing::internal::GetCapturedStderr();
  task->cur_rec = gone;
  EXPECT_EQ(DBK_DELETED, dbk_rec_read(buf, task, 0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-6, dbk_cur_set_addr(&gone, task, 0));
  EXPECT_EQ("", testing::internal::GetCapturedStderr());  // deleted: no message
  EXPECT_EQ(0u, task->cur_rec);
  uint64_t next = task->pz[fa].next;
  // Both freed slots are used again before the file grows.
  for (int i = 0; i < 2; i++) {
    dbk__put32(img, 100u + i);
    ASSERT_EQ(0, dbk_rec_create(Rec("a_rec"), img, task, 0));
    dbk_addr_t a;
    dbk_cur_get_addr(&a, task, 0);
    EXPECT_TRUE(a == addrs[2] || a == addrs[3]);
  }
  EXPECT_EQ(next, task->pz[fa].next);
  EXPECT_EQ(0u, task->pz[fa].dchain);
  // An address at the high-water mark is refused.
  dbk_addr_t high = DBK_ADDR_MAKE(1, next);
  testing::internal::CaptureStderr();
  EXPECT_EQ(-6, dbk_cur_set_addr(&high, task, 0));
  dbk_addr_t badfile = DBK_ADDR_MAKE(7, 1);
  EXPECT_EQ(-6, dbk_cur_set_addr(&badfile, task, 0));
  testing::internal::GetCapturedStderr();
}

TEST_F(DbkFiles, PageBeyondEndReadsZerosAndExtendsFile) {
  Open(kSchema);
  int fa = task->dbs[0].files.start + 1;
  ASSERT_EQ(0, dio__pz_load(fa));
  dbk__pg pg;
  ASSERT_EQ(0, dio_get_page(fa, 5, false, false, &pg));
  for (int i = 0; i < 512; i++) ASSERT_EQ(0, pg.mem[i]);
  // Pages below 4096 bytes first touch the end of their 4096-byte block.
  EXPECT_EQ(4096u, dbk_test_read(Path("files.d02")).size());
}

TEST_F(DbkFiles, TruncatedAndMissingFilesAreErrors) {
  Open(kSchema);
  uint8_t img[104] = {0};
  for (int i = 0; i < 10; i++) {
    dbk__put32(img, (uint32_t)i);
    ASSERT_EQ(0, dbk_rec_create(Rec("a_rec"), img, task, 0));
  }
  Close();
  std::vector<uint8_t> d2 = dbk_test_read(Path("files.d02"));
  ASSERT_GE(d2.size(), 3u * 512);
  struct Case {
    const char* what;
    size_t keep;
    int status;
  };
  const Case cases[] = {{"short page zero", 20, -914}, {"missing data page", 512 + 100, -914}};
  for (const Case& c : cases) {
    dbk_test_write(Path("files.d02"), std::vector<uint8_t>(d2.begin(), d2.begin() + c.keep));
    ASSERT_EQ(0, dbk_task_open(&task));
    ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
    ASSERT_EQ(0, dbk_open("files", "c", task));
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.status, dbk_rec_scan_first(Rec("a_rec"), task, 0)) << c.what;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("error reading")) << c.what << err;
    Close();
    EXPECT_EQ(c.keep, dbk_test_read(Path("files.d02")).size()) << c.what;  // not grown
  }
  unlink(Path("files.d02").c_str());
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  ASSERT_EQ(0, dbk_open("files", "c", task));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-905, dbk_rec_scan_first(Rec("a_rec"), task, 0));
  testing::internal::GetCapturedStderr();
}

TEST_F(DbkFiles, SlotTypedWithAnotherFilesRecordIsRefused) {
  Open(kSchema);
  Close();
  // The system record's slot (files.d01, slot 1) claims to be an a_rec,
  // whose records live in files.d02 and are longer than d01's slots.
  std::vector<uint8_t> d = dbk_test_read(Path("files.d01"));
  dbk__put16(&d[512 + 4], 1);
  dbk_test_write(Path("files.d01"), d);
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  ASSERT_EQ(0, dbk_open("files", "c", task));
  dbk_addr_t sys = DBK_ADDR_MAKE(0, 1);
  ASSERT_EQ(0, dbk_cur_set_addr(&sys, task, 0));
  uint8_t buf[512];
  int type;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-3, dbk_rec_read(buf, task, 0));
  EXPECT_EQ(-3, dbk_cur_get_type(&type, task, 0));
  EXPECT_EQ(-5, dbk_field_read(Fld("a_pad"), buf, task, 0));
  EXPECT_EQ(-3, dbk_rec_write(buf, task, 0));
  EXPECT_EQ(-3, dbk_rec_disconnect_delete(task, 0));
  testing::internal::GetCapturedStderr();
}

TEST_F(DbkFiles, OneOpenFileAtATime) {
  Open(kSchema);
  ASSERT_EQ(0, dbk_set_max_files(1, task));
  uint8_t img[104] = {0};
  for (int i = 0; i < 20; i++) {
    dbk__put32(img, (uint32_t)i);
    ASSERT_EQ(0, dbk_rec_create(Rec("a_rec"), img, task, 0));  // data and key file in turn
    ASSERT_LE(task->nopen, 1);
  }
  for (int i = 0; i < 20; i++) {
    dbk__put32(img, (uint32_t)i);
    ASSERT_EQ(0, dbk_key_find(Fld("a_id"), img, task, 0));
  }
  EXPECT_EQ(0, dbk_set_max_files(300, task));
  EXPECT_EQ(1, task->max_open);
}

int g_calls[2];
int count_io(void* ctx, int kind, int, uint32_t, uint32_t) {
  (void)ctx;
  g_calls[kind]++;
  return 0;
}

TEST_F(DbkFiles, CacheCountersCallbackAndBufferSettings) {
  Open(kSchema);
  EXPECT_EQ(-20, dbk_set_page_buffers(100, 100));  // the cache exists
  Close();
  EXPECT_EQ(0, dbk_set_page_buffers(4, 1));  // raised to 8 and 2
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  ASSERT_EQ(0, dbk_open("files", "c", task));
  dbk_stats_zero();
  dbk_stats_set_io_callback(count_io, nullptr);
  g_calls[0] = g_calls[1] = 0;
  uint8_t img[104] = {0};
  for (int i = 0; i < 40; i++) {
    dbk__put32(img, (uint32_t)i);
    ASSERT_EQ(0, dbk_rec_create(Rec("a_rec"), img, task, 0));
  }
  int64_t req, hits, reads;
  dbk_stats_get(&req, &hits, &reads);
  EXPECT_GT(req, 0);
  EXPECT_GT(hits, 0);
  EXPECT_GT(reads, 8);  // more pages than the 8-page pool
  EXPECT_EQ(reads, g_calls[0]);
  EXPECT_GT(g_calls[1], 0);  // evictions wrote pages in place
  dbk_stats_set_io_callback(nullptr, nullptr);
  Close();
  dbk_set_page_buffers(16, 4);
}

// Key nodes above the leaves stay in the pool while many more record pages
// pass through it (every find walks them for its one leaf and record page),
// yet a pool holding nothing but nodes still gives one up for the next
// page.  A leaf a walk reached is kept as a record page is: a walk over
// every leaf leaves a record page read at each step in the pool.
TEST_F(DbkFiles, KeyNodesOutliveRecordPagesYetLeaveWhenOnlyNodesCompete) {
  Open(kSchema, 8);
  std::vector<dbk_addr_t> addrs;
  ASSERT_NO_FATAL_FAILURE(MakeNumbered(200, &addrs));
  uint8_t img[104] = {0};
  uint8_t key[4];
  dbk__put32(key, 123);
  ASSERT_EQ(0, dbk_key_find(Fld("a_id"), key, task, 0));
  int64_t req, hits, reads;
  dbk_stats_zero();
  for (int i = 0; i < 200; i += 10) {  // far more record pages than the pool holds
    ASSERT_EQ(0, dbk_cur_set_addr(&addrs[i], task, 0));
    ASSERT_EQ(0, dbk_rec_read(img, task, 0));
    ASSERT_EQ((uint32_t)i, dbk__get32(img));
  }
  dbk_stats_get(&req, &hits, &reads);
  ASSERT_GT(reads, 8);
  dbk_stats_zero();
  dbk__put32(key, 124);  // a find asked again of 123 would read no node at all
  ASSERT_EQ(0, dbk_key_find(Fld("a_id"), key, task, 0));
  dbk_stats_get(&req, &hits, &reads);
  EXPECT_EQ(1, reads);  // the root was kept; the leaf, past so many record pages, was not
  // A walk over every leaf: many more nodes than buffers, nothing else read.
  // Then the walk again with one record read at each step: its page is
  // read a few times at most (as the clock's hand happens to stand), not
  // again after each leaf.
  int64_t walk_reads[2] = {0, 0};
  for (int hot = 0; hot < 2; hot++) {
    dbk_stats_zero();
    int n = 0;
    for (int rc = dbk_key_first(Fld("a_id"), task, 0); rc == 0;
         rc = dbk_key_next(Fld("a_id"), task, 0)) {
      ASSERT_EQ(0, dbk_key_read(key, task));
      ASSERT_EQ((uint32_t)n, dbk__get32(key));
      n++;
      if (hot) {
        ASSERT_EQ(0, dbk_cur_set_addr(&addrs[150], task, 0));
        ASSERT_EQ(0, dbk_rec_read(img, task, 0));
        ASSERT_EQ(150u, dbk__get32(img));
      }
    }
    EXPECT_EQ(200, n);
    dbk_stats_get(&req, &hits, &walk_reads[hot]);
  }
  EXPECT_GT(walk_reads[0], 8);
  EXPECT_LE(walk_reads[1], walk_reads[0] + 3);
  Close();
  dbk_set_page_buffers(16, 4);
}

// Finds scattered over a key come back to its leaves while the records
// they read stream through the pool: the leaf a search from the root
// reached outlives as many new record pages as the pool holds beside it and
// the root (a leaf kept as a record page is would not).
TEST_F(DbkFiles, ALeafAFindReachedOutlivesRecordPagesStreamingPast) {
  Open(kSchema, 8);
  std::vector<dbk_addr_t> addrs;
  ASSERT_NO_FATAL_FAILURE(MakeNumbered(200, &addrs));
  uint8_t img[104] = {0};
  int from = 0;
  for (uint32_t k : {5u, 180u, 60u, 123u}) {  // each far from the last: a search from the root
    uint8_t key[4];
    dbk__put32(key, k);
    ASSERT_EQ(0, dbk_key_find(Fld("a_id"), key, task, 0));
    for (int i = 0; i < 6; i++, from = (from + 10) % 200) {  // six record pages, none cached
      ASSERT_EQ(0, dbk_cur_set_addr(&addrs[(size_t)from], task, 0));
      ASSERT_EQ(0, dbk_rec_read(img, task, 0));
    }
    int64_t req, hits, reads;
    dbk_stats_zero();
    ASSERT_EQ(0, dbk_key_find(Fld("a_id"), key, task, 0));
    dbk_stats_get(&req, &hits, &reads);
    EXPECT_EQ(0, reads) << k;
  }
  Close();
  dbk_set_page_buffers(16, 4);
}

// The data pool resized while the cache is in use: a larger pool holds what
// a smaller one read again, a shrink inside a transaction keeps the changed
// pages, and every record reads back after the commit.
TEST_F(DbkFiles, LivePoolResizeKeepsChangedPages) {
  Open(kSchema, 8);
  auto create = [&](int from, int to) {
    uint8_t img[104] = {0};
    for (int i = from; i < to; i++) {
      dbk__put32(img, (uint32_t)i);
      ASSERT_EQ(0, dbk_rec_create(Rec("a_rec"), img, task, 0));
    }
  };
  auto read_all = [&](int n) {
    for (int i = 0; i < n; i++) {
      uint8_t key[4], img[104] = {0};
      dbk__put32(key, (uint32_t)i);
      ASSERT_EQ(0, dbk_key_find(Fld("a_id"), key, task, 0)) << i;
      ASSERT_EQ(0, dbk_rec_read(img, task, 0));
      EXPECT_EQ((uint32_t)i, dbk__get32(img));
    }
  };
  ASSERT_NO_FATAL_FAILURE(create(0, 60));
  ASSERT_EQ(0, dbk_resize_live_page_buffers(256));
  ASSERT_NO_FATAL_FAILURE(read_all(60));
  int64_t req, hits, reads;
  dbk_stats_zero();
  ASSERT_NO_FATAL_FAILURE(read_all(60));
  dbk_stats_get(&req, &hits, &reads);
  EXPECT_EQ(0, reads);  // all held by the larger pool
  ASSERT_EQ(0, dbk_trans_begin("resize-in-a-transaction", task));
  ASSERT_NO_FATAL_FAILURE(create(60, 120));
  ASSERT_EQ(0, dbk_resize_live_page_buffers(0));  // back towards the configured 8
  ASSERT_NO_FATAL_FAILURE(create(120, 160));
  ASSERT_EQ(0, dbk_trans_end(task));
  ASSERT_NO_FATAL_FAILURE(read_all(160));
  ASSERT_EQ(0, dbk_resize_live_page_buffers(0));
  Reopen();
  ASSERT_NO_FATAL_FAILURE(read_all(160));
  Close();
  dbk_set_page_buffers(16, 4);
}

}  // namespace

namespace {

// A dictionary kept from an earlier open is used only while its file is
// unchanged: one rewritten in place (another table set, or cut short) is
// read again.
TEST_F(DbkFiles, DictionaryRewrittenInPlaceIsReadAgain) {
  const int saved = dbk__known_id_settle_seconds;
  dbk__known_id_settle_seconds = 0;  // the dictionary was written a moment ago
  Open(kSchema);
  Reopen();
  ASSERT_EQ(3u, task->files.size());
  std::string path = Path("files.dbd");
  std::vector<uint8_t> first = dbk_test_read(path);
  ddl_schema more;
  std::string err;
  std::string text = kSchema;
  text.insert(text.find("record 0"), "file 3 files.d03 data\n");
  ASSERT_TRUE(ddl_compile(text, &more, &err)) << err;
  // Each rewrite gets a time of its own, so that a coarse clock cannot hide it.
  auto rewrite = [&](const std::vector<uint8_t>& bytes, time_t when) {
    dbk_test_write(path, bytes);
    struct timespec t[2] = {{0, UTIME_OMIT}, {when, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), t, 0));
  };
  rewrite(ddl_emit(more), 2000000000);
  Reopen();
  EXPECT_EQ(4u, task->files.size());
  rewrite(std::vector<uint8_t>(first.begin(), first.begin() + 20), 2000000100);
  ASSERT_EQ(0, dbk_close(task));
  EXPECT_NE(0, dbk_open("files", "c", task));
  dbk__known_id_settle_seconds = saved;
}

// A process that reads a dictionary once keeps none of its bytes: they are
// kept from the second read of the file in the same state on (and served
// from there), and dropped at a read of the file changed since.
TEST_F(DbkFiles, DictionaryBytesKeptFromTheSecondReadOn) {
  const int saved = dbk__known_id_settle_seconds;
  dbk__known_id_settle_seconds = 0;  // the dictionary was written a moment ago
  Open(kSchema);
  EXPECT_EQ(0u, dbk__dict_copy_held()) << "first read";
  const size_t size = dbk_test_read(Path("files.dbd")).size();
  Reopen();
  EXPECT_EQ(size, dbk__dict_copy_held()) << "second read";
  Reopen();
  EXPECT_EQ(size, dbk__dict_copy_held()) << "served from the copy";
  EXPECT_EQ(3u, task->files.size());
  // The same file touched since (to a settled time): read again, and not
  // kept at that read.
  struct timespec t[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, Path("files.dbd").c_str(), t, 0));
  Reopen();
  EXPECT_EQ(0u, dbk__dict_copy_held()) << "changed file";
  EXPECT_EQ(3u, task->files.size());
  Reopen();
  EXPECT_EQ(size, dbk__dict_copy_held()) << "second read in the new state";
  std::string other = kSchema;
  other.insert(other.find("record 0"), "file 3 files.d03 data\n");
  OpenAnother(other);
  EXPECT_EQ(0u, dbk__dict_copy_held()) << "rewritten with other tables";
  EXPECT_EQ(4u, task->files.size());
  dbk__known_id_settle_seconds = saved;
}

// A dictionary whose size the open cannot learn beforehand (here a pipe,
// whose size reads as 0) is read whole through a buffer grown as it fills.
TEST_F(DbkFiles, DictionaryOfUnknownSizeIsReadWhole) {
  std::string text = kSchema;
  std::string fields;
  for (int i = 2; i < 400; i++)
    fields += "  field " + std::to_string(i) + " a_x" + std::to_string(i) + " long\n";
  text.insert(text.find("set 0"), fields);
  text.replace(text.find("page 512"), 8, "page 4096");
  Open(text);
  if (HasFatalFailure()) return;
  const size_t nfields = task->fields.size();
  ASSERT_EQ(0, dbk_close(task));
  std::string path = Path("files.dbd");
  std::vector<uint8_t> bytes = dbk_test_read(path);
  ASSERT_GT(bytes.size(), 2 * 4096u) << "more than one growth";
  ASSERT_EQ(0, unlink(path.c_str()));
  ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
  std::thread writer([&] {
    int fd = open(path.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (size_t at = 0; at < bytes.size();) {
      ssize_t n = write(fd, bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
      if (n <= 0) break;
      at += size_t(n);
    }
    close(fd);
  });
  int rc = dbk_open("files", "c", task);
  writer.join();
  ASSERT_EQ(0, rc);
  EXPECT_EQ(nfields, task->fields.size());
  ASSERT_EQ(0, dbk_close(task));
  unlink(path.c_str());
  dbk_test_write(path, bytes);
}

// Page requests alternating between two data files and a key file through a
// pool far smaller than the pages asked for, against a model of every page's
// stamp: a page read after others of its file, after evictions and after a
// transaction's end or abort answers what was written last.  A request for
// the page asked for just before counts as a last-page hit, and no other.
TEST_F(DbkFiles, AlternatingPageRequestsMatchAModelThroughEvictions) {
  Open(kSchema, 8);
  const int files[3] = {0, 1, 2};  // absolute: files.d01, files.d02, files.k01
  const uint64_t kPages = 10;
  using Model = std::vector<std::vector<uint32_t>>;
  Model model(3, std::vector<uint32_t>(kPages + 1, 0));  // every page's stamp as read first
  // A transaction's abort restores the pages its files held before; pages
  // beyond them hold nothing yet, so the aborted phase changes only the pages
  // of the records made here.
  uint8_t img[104] = {0};
  for (int i = 0; i < 60; i++) {
    dbk__put32(img, (uint32_t)i);
    ASSERT_EQ(0, dbk_rec_create(Rec("a_rec"), img, task, 0));
  }
  dbk__cur = task;
  ASSERT_GT(task->pz[1].next, kPages * task->files[1].slots);
  for (int f = 0; f < 3; f++) {
    for (uint64_t page = 1; page <= kPages; page++) {
      dbk__pg pg;
      ASSERT_EQ(0, dio_get_page(files[f], page, false, false, &pg));
      model[f][page] = dbk__get32(pg.mem + 200);
    }
  }
  uint32_t rng = 12345, stamp = 1;
  auto next = [&](uint32_t n) {
    rng = rng * 1103515245u + 12345u;
    return (rng >> 8) % n;
  };
  struct Phase {
    const char* name;
    bool trans, abort;
  };
  const Phase phases[] = {{"plain", false, false},
                          {"committed", true, false},
                          {"aborted", true, true},
                          {"after", false, false}};
  for (const Phase& ph : phases) {
    SCOPED_TRACE(ph.name);
    if (ph.trans) {
      ASSERT_EQ(0, dbk_trans_begin(ph.name, task));
    }
    Model before = model;
    dbk__cur = task;
    int64_t req0, hits0, reads0;
    dbk_stats_get(&req0, &hits0, &reads0);
    int64_t want_hits = 0, asked = 0;
    int last_f = -1, prev_f = 0;  // last_f: -1 once the last page was dropped
    uint64_t last_p = 0, prev_p = 1;
    for (int step = 0; step < 600; step++) {
      int f = (int)next(3);
      uint64_t page = 1 + next(kPages);
      if (next(4) == 0) f = prev_f, page = prev_p;  // the same page again
      bool write = next(3) == 0 && (!ph.abort || f == 1);
      dbk__pg pg;
      ASSERT_EQ(0, dio_get_page(files[f], page, write, true, &pg)) << step;
      asked++;
      if (f == last_f && page == last_p) want_hits++;
      last_f = prev_f = f, last_p = prev_p = page;
      ASSERT_EQ(model[f][page], dbk__get32(pg.mem + 200))
          << "step " << step << " file " << f << " page " << page;
      if (write) dbk__put32(pg.mem + 200, model[f][page] = stamp++);
      dio_release(pg.ent);
      if (!ph.trans && step % 97 == 96) {  // another process changed a file: its pages go
        ASSERT_EQ(0, dio_flush());
        dio_invalidate_file(files[f]);
        last_f = -1;
      }
    }
    int64_t req, hits, reads;
    dbk_stats_get(&req, &hits, &reads);
    EXPECT_EQ(asked, req - req0);
    EXPECT_EQ(want_hits, hits - hits0);
    EXPECT_GT(reads - reads0, 100);  // the pool of 8 held few of the pages asked for
    if (ph.trans) {
      ASSERT_EQ(0, ph.abort ? dbk_trans_abort(task) : dbk_trans_end(task));
    }
    if (ph.abort) model = before;
  }
  Reopen();
  dbk__cur = task;
  for (int f = 0; f < 3; f++) {
    for (uint64_t page = 1; page <= kPages; page++) {
      dbk__pg pg;
      ASSERT_EQ(0, dio_get_page(files[f], page, false, false, &pg));
      EXPECT_EQ(model[f][page], dbk__get32(pg.mem + 200)) << f << " " << page;
    }
  }
  Close();
  dbk_set_page_buffers(16, 4);
}

// Changed pages go to their files in runs of adjacent pages: whatever order
// the pool holds them in, each page lands at its own place, a run longer
// than one call's share is split, and the callback still hears of every
// page.  Outside a transaction and at a commit.
TEST_F(DbkFiles, ChangedPagesWrittenInRunsLandOnTheirOwnPages) {
  Open(kSchema, 256);
  uint8_t img[104] = {0};
  for (int i = 0; i < 400; i++) {
    dbk__put32(img, (uint32_t)i);
    ASSERT_EQ(0, dbk_rec_create(Rec("a_rec"), img, task, 0));
  }
  const int file = 1;  // files.d02
  dbk__cur = task;
  ASSERT_EQ(0, dio_flush());  // only the pages changed below are left to write
  const uint64_t pages = (task->pz[file].next - 2) / (uint64_t)task->files[file].slots + 1;
  ASSERT_GT(pages, 95u);
  const size_t ps = (size_t)task->files[file].page_size;
  // Read from the last page down, so that the pool holds them against the
  // file's order.
  std::vector<uint32_t> model(pages + 1, 0);
  for (uint64_t page = pages; page >= 1; page--) {
    dbk__pg pg;
    ASSERT_EQ(0, dio_get_page(file, page, false, false, &pg));
    model[page] = dbk__get32(pg.mem + 200);
  }
  std::vector<uint64_t> change;
  for (uint64_t page = 2; page <= 72; page++) change.push_back(page);  // past one call's 64
  for (uint64_t page : {75, 77, 78, 90}) change.push_back(page);
  change.push_back(pages);
  std::reverse(change.begin() + 20, change.end());
  uint32_t stamp = 1000;
  for (bool trans : {false, true}) {
    SCOPED_TRACE(trans ? "commit" : "flush");
    if (trans) {
      ASSERT_EQ(0, dbk_trans_begin("runs", task));
    }
    dbk__cur = task;
    for (uint64_t page : change) {
      dbk__pg pg;
      ASSERT_EQ(0, dio_get_page(file, page, true, true, &pg));
      dbk__put32(pg.mem + 200, model[page] = stamp++);
      dio_release(pg.ent);
    }
    g_calls[0] = g_calls[1] = 0;
    dbk_stats_set_io_callback(count_io, nullptr);
    ASSERT_EQ(0, trans ? dbk_trans_end(task) : dio_flush());
    dbk_stats_set_io_callback(nullptr, nullptr);
    if (!trans) {
      EXPECT_EQ((int)change.size(), g_calls[1]);
    }
    std::vector<uint8_t> bytes = dbk_test_read(Path("files.d02"));
    ASSERT_GE(bytes.size(), (pages + 1) * ps);
    for (uint64_t page = 1; page <= pages; page++)
      EXPECT_EQ(model[page], dbk__get32(&bytes[page * ps + 200])) << "page " << page;
  }
  Close();
  dbk_set_page_buffers(16, 4);
}

// A process that ends with a task still open (an error path that leaves
// without closing) keeps the cache's buffers reachable to the end: the leak
// checker of a sanitized build finds nothing, and the process ends cleanly.
TEST_F(DbkFiles, AProcessEndingWithATaskOpenLeavesItsBuffersReachable) {
  Open(kSchema);
  std::vector<dbk_addr_t> addrs;
  MakeNumbered(200, &addrs);
  fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    uint8_t img[104];
    for (dbk_addr_t a : addrs)
      if (int rec = 0; dbk_rec_read_at(&a, &rec, img, task, 0) != 0) _exit(3);
    std::exit(0);  // static destructors and the leak check run
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  Close();
}

}  // namespace
