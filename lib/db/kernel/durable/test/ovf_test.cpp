// Transaction log file: extents, index areas, page placement, o_flush's
// self-description and O_update's copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "../src/dur_internal.h"
#include "dur_testhost.h"

using namespace durtest;
using namespace dur;

namespace {

struct writes {
  std::map<std::pair<int, uint64_t>, std::vector<uint8_t>> at;  // (file, offset) -> bytes
  std::map<std::pair<int, uint64_t>, int> claimed;              // pages the "cache" holds
};

int record_write(void* ctx, int file, uint64_t off, const void* buf, size_t len) {
  auto* w = static_cast<writes*>(ctx);
  const auto* p = static_cast<const uint8_t*>(buf);
  w->at[{file, off}] = std::vector<uint8_t>(p, p + len);
  return 0;
}
int claim(void* ctx, int file, uint64_t page) {
  auto* w = static_cast<writes*>(ctx);
  return w->claimed.count({file, page}) ? 1 : 0;
}

struct log_fixture {
  temp_dir dir;
  dbk_dur_t dur;
  writes w;
  explicit log_fixture(std::vector<dbk_dur_file_t> files, int pool = 2) {
    dbk_dur_init(&dur);
    dur.db_dir = dir.path;
    dur.log_setting = "logs/";
    dur.user_id = "u1";
    dur.host.ctx = &w;
    dur.host.db_write = record_write;
    dur.host.cache_claim = claim;
    for (auto& f : files) f.name = dir.path + f.name;
    EXPECT_EQ(dbk_dur_set_files(&dur, files), 0);
    dbk_ovf_setup(&dur, pool);
    EXPECT_EQ(dbk_dur_trans_begin(&dur, "tid"), 0);
  }
  ~log_fixture() { dbk_dur_close(&dur); }
  std::string log() const {
    std::string s;
    FILE* f = fopen((dir.path + "logs/u1.log").c_str(), "rb");
    char buf[4096];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    if (f) fclose(f);
    return s;
  }
};

dbk_dur_file_t data_file(const char* name, uint16_t page, uint16_t spp, uint16_t slot) {
  dbk_dur_file_t f;
  f.name = name;
  f.page_size = page;
  f.type = 'd';
  f.slots_per_page = spp;
  f.slot_size = slot;
  return f;
}
dbk_dur_file_t key_file(const char* name, uint16_t page) {
  dbk_dur_file_t f = data_file(name, page, 0, 0);
  f.type = 'k';
  return f;
}

TEST(TransactionLog, ExtentAndIndexAreaFollowPageZero) {
  struct row {
    dbk_dur_file_t file;
    uint64_t next_free;
    uint64_t last_page;
    uint64_t area;  // 4W + 1024B + 28
  };
  const row rows[] = {
      {data_file("d.db", 512, 4, 100), 1, 1, 4 + 1024 + 28},
      {data_file("d.db", 512, 4, 100), 2, 1, 4 + 1024 + 28},
      {data_file("d.db", 512, 4, 100), 10, 3, 4 + 1024 + 28},
      {key_file("k.db", 512), 2, 1, 4 + 1024 + 28},
      {key_file("k.db", 512), 130, 129, 4 + 2048 + 28},
      {key_file("k.db", 512), 4098, 4097, 8 + 1024 * 33 + 28},
  };
  for (const row& r : rows) {
    log_fixture fx({r.file});
    uint64_t before = fx.dur.ovf_cur_end;
    EXPECT_EQ(before, 6u + 1051u);
    ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 0, r.next_free), 0);
    EXPECT_EQ(fx.dur.ovf_desc[0].last_page, r.last_page) << r.next_free;
    EXPECT_EQ(fx.dur.ovf_desc[0].index_pos, before);
    EXPECT_EQ(fx.dur.ovf_cur_end - before, r.area) << r.next_free;
  }
}

TEST(TransactionLog, PagesAreIndexedByBlockAndEntryAndDescribedOnFlush) {
  // Three index blocks through a pool of two: the pool must write back.
  log_fixture fx({key_file("a.db", 512), key_file("b.db", 1024)});
  ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 0, 301), 0);  // P 300: B 3, W 1
  uint64_t area = fx.dur.ovf_desc[0].index_pos;
  std::vector<uint8_t> img(512);
  std::map<uint64_t, uint64_t> pos;
  for (uint64_t page : {129u, 128u, 257u, 1u}) {
    img.assign(512, uint8_t(page));
    uint64_t p = 0;
    ASSERT_EQ(dbk_ovf_write(&fx.dur, 0, page, img.data(), &p), 0);
    pos[page] = p;
  }
  uint8_t pz[28] = {9, 9, 9};
  ASSERT_EQ(dbk_ovf_write_page_zero(&fx.dur, 0, pz), 0);
  fx.dur.tjf_id = 0x01020304;
  ASSERT_EQ(o_flush(&fx.dur), 0);
  std::string s = fx.log();
  auto* l = reinterpret_cast<const uint8_t*>(s.data());
  EXPECT_EQ(os_le16(l), 2u);
  EXPECT_EQ(os_le32(l + 2), 0x01020304u);
  EXPECT_EQ(os_le16(l + 6), 512u);
  EXPECT_STREQ(reinterpret_cast<const char*>(l + 8), "a.db");
  EXPECT_EQ(os_le16(l + 6 + 1027), 1024u);
  const uint8_t* d = l + 6 + 2 * 1027;
  EXPECT_EQ(os_le64(d), 300u);
  EXPECT_EQ(os_le64(d + 8), area);
  EXPECT_EQ(os_le32(d + 16), 1u);
  EXPECT_EQ(os_le32(d + 20), 0u);             // reserved word
  EXPECT_EQ(os_le64(d + 24 + 8), 0u);         // b.db untouched: no index area
  EXPECT_EQ(os_le32(l + area), 0xE0000000u);  // blocks 0, 1 and 2
  const uint8_t* blocks = l + area + 4;
  EXPECT_EQ(os_le64(blocks + 1024 * 1 + 8 * 0), pos[129]);
  EXPECT_EQ(os_le64(blocks + 1024 * 0 + 8 * 127), pos[128]);
  EXPECT_EQ(os_le64(blocks + 1024 * 2 + 8 * 0), pos[257]);
  EXPECT_EQ(os_le64(blocks + 8 * 0), pos[1]);
  EXPECT_EQ(l[area + 4 + 3 * 1024], 9);
  EXPECT_EQ(l[pos[129]], 129);
  for (uint64_t page : {129u, 128u, 257u, 1u, 2u}) {
    uint64_t found = 1;
    ASSERT_EQ(dbk_ovf_search(&fx.dur, 0, page, &found), 0);
    EXPECT_EQ(found, page == 2 ? 0 : pos[page]) << page;
  }
}

TEST(TransactionLog, IndexPoolResizedMidTransactionLosesNoEntry) {
  // Six blocks logged through a pool grown from 2 to 8 and shrunk back to 2
  // with changed blocks in it; then a new transaction reuses the slots.
  log_fixture fx({key_file("a.db", 512)});
  ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 0, 801), 0);  // P 800: B 7
  uint64_t area = fx.dur.ovf_desc[0].index_pos;
  std::vector<uint8_t> img(512);
  std::map<uint64_t, uint64_t> pos;
  auto put = [&](uint64_t page) {
    img.assign(512, uint8_t(page));
    uint64_t p = 0;
    ASSERT_EQ(dbk_ovf_write(&fx.dur, 0, page, img.data(), &p), 0);
    pos[page] = p;
  };
  put(1);
  put(129);
  ASSERT_EQ(dbk_ovf_resize(&fx.dur, 8), 0);
  EXPECT_EQ(fx.dur.ovf_pool.size(), 8u);
  for (uint64_t page : {257u, 385u, 513u, 641u, 2u}) put(page);
  ASSERT_EQ(dbk_ovf_resize(&fx.dur, 0), 0);
  EXPECT_EQ(fx.dur.ovf_pool.size(), 2u);
  put(130);
  ASSERT_EQ(o_flush(&fx.dur), 0);
  std::string s = fx.log();
  auto* l = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* blocks = l + area + 4;
  for (auto [page, at] : pos) {
    uint64_t found = 0;
    ASSERT_EQ(dbk_ovf_search(&fx.dur, 0, page, &found), 0);
    EXPECT_EQ(found, at) << page;
    EXPECT_EQ(os_le64(blocks + 8 * (page - 1)), at) << page;
    EXPECT_EQ(l[at], uint8_t(page)) << page;
  }
  ASSERT_EQ(dbk_ovf_init(&fx.dur), 0);
  ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 0, 801), 0);
  pos.clear();
  put(131);
  ASSERT_EQ(o_flush(&fx.dur), 0);
  s = fx.log();
  l = reinterpret_cast<const uint8_t*>(s.data());
  blocks = l + fx.dur.ovf_desc[0].index_pos + 4;
  for (uint64_t page = 129; page <= 256; page++)
    EXPECT_EQ(os_le64(blocks + 8 * (page - 1)), page == 131 ? pos[131] : 0) << page;
}

TEST(TransactionLog, ImagesWaitingWhileThePoolShrinksReachTheLog) {
  // Images wait for a batch's run while the pool is grown and shrunk under
  // them, and again after a shrink with nothing waiting: each reaches the
  // log at the place it was given.
  log_fixture fx({key_file("a.db", 512)});
  ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 0, 801), 0);
  std::vector<uint8_t> img(512);
  std::map<uint64_t, uint64_t> pos;
  auto put = [&](uint64_t page) {
    img.assign(512, uint8_t(page));
    uint64_t p = 0;
    ASSERT_EQ(dbk_ovf_write(&fx.dur, 0, page, img.data(), &p), 0);
    pos[page] = p;
  };
  auto shrink = [&] {
    ASSERT_EQ(dbk_ovf_resize(&fx.dur, 8), 0);
    ASSERT_EQ(dbk_ovf_resize(&fx.dur, 0), 0);
  };
  ASSERT_EQ(dbk_ovf_batch(&fx.dur, 1), 0);
  put(1);
  put(2);
  ASSERT_NO_FATAL_FAILURE(shrink());
  put(3);
  ASSERT_EQ(dbk_ovf_batch(&fx.dur, 0), 0);
  ASSERT_EQ(o_flush(&fx.dur), 0);
  ASSERT_NO_FATAL_FAILURE(shrink());
  ASSERT_EQ(dbk_ovf_batch(&fx.dur, 1), 0);
  put(4);
  ASSERT_EQ(dbk_ovf_batch(&fx.dur, 0), 0);
  ASSERT_EQ(o_flush(&fx.dur), 0);
  std::string s = fx.log();
  for (auto [page, at] : pos) {
    ASSERT_GE(s.size(), at + 512) << page;
    EXPECT_EQ(std::string(512, char(page)), s.substr(at, 512)) << page;
    uint64_t found = 0;
    ASSERT_EQ(dbk_ovf_search(&fx.dur, 0, page, &found), 0);
    EXPECT_EQ(found, at) << page;
  }
}

TEST(TransactionLog, IndexPoolRegrownWithinItsOldRoomStartsWithFreeSlots) {
  // A pool of 8 with used slots is set up again at 2 and grown back to 8:
  // the slots regained keep their bytes in memory and must read as free.
  log_fixture fx({key_file("a.db", 512)}, 8);
  ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 0, 801), 0);
  std::vector<uint8_t> img(512);
  for (uint64_t page : {1u, 129u, 257u, 385u, 513u, 641u}) {
    img.assign(512, uint8_t(page));
    uint64_t p = 0;
    ASSERT_EQ(dbk_ovf_write(&fx.dur, 0, page, img.data(), &p), 0);
  }
  ASSERT_EQ(o_flush(&fx.dur), 0);
  ASSERT_EQ(dbk_ovf_setup(&fx.dur, 2), 0);
  ASSERT_EQ(dbk_ovf_resize(&fx.dur, 8), 0);
  ASSERT_EQ(fx.dur.ovf_pool.size(), 8u);
  for (const dbk_ovf_block_t& b : fx.dur.ovf_pool) {
    EXPECT_EQ(b.pos, 0u);
    EXPECT_FALSE(b.changed);
    EXPECT_EQ(b.used, 0u);
  }
  ASSERT_EQ(dbk_ovf_init(&fx.dur), 0);
  ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 0, 801), 0);
  img.assign(512, 7);
  uint64_t at = 0;
  ASSERT_EQ(dbk_ovf_write(&fx.dur, 0, 130, img.data(), &at), 0);
  ASSERT_EQ(o_flush(&fx.dur), 0);
  std::string s = fx.log();
  const auto* l = reinterpret_cast<const uint8_t*>(s.data());
  ASSERT_GE(s.size(), fx.dur.ovf_desc[0].index_pos + 4 + 8 * 768);
  const uint8_t* blocks = l + fx.dur.ovf_desc[0].index_pos + 4;
  for (uint64_t page = 1; page <= 768; page++)
    EXPECT_EQ(os_le64(blocks + 8 * (page - 1)), page == 130 ? at : 0) << page;
  uint64_t found = 0;
  ASSERT_EQ(dbk_ovf_search(&fx.dur, 0, 129, &found), 0);
  EXPECT_EQ(found, 0u);
}

TEST(TransactionLog, PageLoggedTwiceKeepsItsPlaceAndNewPagesGoToTheirFile) {
  log_fixture fx({key_file("a.db", 512)});
  ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 0, 3), 0);  // P 2
  std::vector<uint8_t> img(512, 1);
  uint64_t p = 0;
  ASSERT_EQ(dbk_ovf_write(&fx.dur, 0, 2, img.data(), &p), 0);
  uint64_t end = fx.dur.ovf_cur_end;
  img.assign(512, 2);
  uint64_t again = p;
  ASSERT_EQ(dbk_ovf_write(&fx.dur, 0, 2, img.data(), &again), 0);
  EXPECT_EQ(again, p);
  EXPECT_EQ(fx.dur.ovf_cur_end, end);
  EXPECT_EQ(uint8_t(fx.log()[p]), 2);
  uint64_t fresh = 0;
  ASSERT_EQ(dbk_ovf_write(&fx.dur, 0, 3, img.data(), &fresh), 0);
  EXPECT_EQ(fresh, 0u);
  ASSERT_EQ(fx.w.at.count({0, 3 * 512}), 1u);
  uint64_t found = 7;
  ASSERT_EQ(dbk_ovf_search(&fx.dur, 0, 3, &found), 0);
  EXPECT_EQ(found, 0u);
}

// Files synced at commit: a new page the index blocks can hold (up to 128 B)
// is logged, and the descriptor's P grows to it (B unchanged) so that
// recovery replays it; a page past that reach goes to its file.
TEST(TransactionLog, SyncedFilesLogNewPagesTheirIndexBlocksHold) {
  log_fixture fx({key_file("a.db", 512)});
  fx.dur.options |= DBK_DUR_OPT_SYNC;
  ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 0, 3), 0);  // P 2: B 1, pages 1..128
  std::vector<uint8_t> img(512, 7);
  uint64_t at = 0, past = 0, found = 0;
  ASSERT_EQ(dbk_ovf_write(&fx.dur, 0, 128, img.data(), &at), 0);
  EXPECT_NE(at, 0u);
  ASSERT_EQ(dbk_ovf_write(&fx.dur, 0, 129, img.data(), &past), 0);
  EXPECT_EQ(past, 0u);
  EXPECT_EQ(fx.w.at.count({0, 128 * 512}), 0u);
  EXPECT_EQ(fx.w.at.count({0, 129 * 512}), 1u);
  ASSERT_EQ(dbk_ovf_search(&fx.dur, 0, 128, &found), 0);
  EXPECT_EQ(found, at);
  ASSERT_EQ(o_flush(&fx.dur), 0);
  std::string log = fx.log();
  const size_t desc = 6 + 1027;
  EXPECT_EQ(os_le64(reinterpret_cast<const uint8_t*>(log.data()) + desc), 128u);
  EXPECT_EQ(fx.dur.ovf_desc[0].last_page, 2u);
  ASSERT_EQ(O_update(&fx.dur), 0);
  EXPECT_EQ(fx.w.at.count({0, 128 * 512}), 1u);
}

TEST(TransactionLog, OUpdateCopiesLoggedPagesUnlessTheCacheHoldsThem) {
  log_fixture fx({key_file("a.db", 512)});
  ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 0, 10), 0);
  std::vector<uint8_t> img(512, 0x55);
  for (uint64_t page : {5u, 6u}) {
    uint64_t p = 0;
    ASSERT_EQ(dbk_ovf_write(&fx.dur, 0, page, img.data(), &p), 0);
  }
  ASSERT_EQ(o_flush(&fx.dur), 0);
  fx.w.claimed[{0, 5}] = 1;
  ASSERT_EQ(O_update(&fx.dur), 0);
  EXPECT_EQ(fx.w.at.count({0, 5 * 512}), 0u);
  ASSERT_EQ(fx.w.at.count({0, 6 * 512}), 1u);
  const std::vector<uint8_t>& out = fx.w.at[{0, 6 * 512}];
  EXPECT_NE(os_le32(out.data()), 0x55555555u);  // the write time is stamped
  EXPECT_EQ(out[4], 0x55);
}

TEST(TransactionLog, FlushDescribesEveryFileAndUpdateCopiesEachLoggedSlot) {
  log_fixture fx({key_file("a.db", 512), key_file("b.db", 1024)});
  ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 0, 301), 0);   // P 300: B 3, W 1
  ASSERT_EQ(dbk_ovf_file_init(&fx.dur, 1, 5000), 0);  // P 4999: B 40, W 2
  // Pages at both ends of runs of eight slots, next to empty runs, and at
  // both ends of index blocks.
  const std::map<int, std::vector<uint64_t>> pages = {{0, {1, 8, 17, 24, 121, 128, 129, 300}},
                                                      {1, {64, 65, 4097, 4999}}};
  const uint16_t size[2] = {512, 1024};
  for (const auto& [file, list] : pages)
    for (uint64_t page : list) {
      std::vector<uint8_t> img(size[file], uint8_t(page));
      uint64_t p = 0;
      ASSERT_EQ(dbk_ovf_write(&fx.dur, file, page, img.data(), &p), 0);
    }
  ASSERT_EQ(o_flush(&fx.dur), 0);
  std::string s = fx.log();
  auto* l = reinterpret_cast<const uint8_t*>(s.data());
  const uint8_t* d = l + 6 + 2 * 1027;
  EXPECT_EQ(os_le64(d), 300u);
  EXPECT_EQ(os_le64(d + 24), 4999u);
  EXPECT_EQ(os_le64(d + 24 + 8), fx.dur.ovf_desc[1].index_pos);
  EXPECT_EQ(os_le32(l + fx.dur.ovf_desc[0].index_pos), 0xE0000000u);
  EXPECT_EQ(os_le32(l + fx.dur.ovf_desc[1].index_pos), 0x80000000u);      // block 0
  EXPECT_EQ(os_le32(l + fx.dur.ovf_desc[1].index_pos + 4), 0x81000000u);  // blocks 32, 39
  ASSERT_TRUE(fx.w.at.empty());
  ASSERT_EQ(O_update(&fx.dur), 0);
  std::map<int, std::vector<uint64_t>> copied;
  for (const auto& [at, bytes] : fx.w.at) {
    copied[at.first].push_back(at.second / size[at.first]);
    EXPECT_EQ(bytes[4], uint8_t(at.second / size[at.first])) << at.first << " " << at.second;
  }
  EXPECT_EQ(copied, pages);
}

// Areas given back in either order, the last one or one behind it: the log
// still reaches the end of the area left in use, and reads back.
TEST(TransactionLog, AreasGivenBackLeaveALogThatReachesTheAreaInUse) {
  for (const std::vector<int>& order : {std::vector<int>{2, 1}, std::vector<int>{1, 2}}) {
    SCOPED_TRACE(order[0]);
    log_fixture fx({key_file("a.db", 512), key_file("b.db", 512), key_file("c.db", 512)});
    for (int f = 0; f < 3; f++) ASSERT_EQ(dbk_ovf_file_init(&fx.dur, f, 2), 0);
    for (int f : order) EXPECT_EQ(dbk_ovf_file_forget(&fx.dur, f), 1);
    ASSERT_EQ(o_flush(&fx.dur), 0);
    const dbk_ovf_desc_t& d = fx.dur.ovf_desc[0];
    EXPECT_GE(fx.log().size(), d.index_pos + 4 + 1024 + 28);
    for (const char* n : {"a.db", "b.db", "c.db"}) {
      std::ofstream out(fx.dir.path + n, std::ios::binary);
      out << std::string(4096, '\0');
    }
    testing::internal::CaptureStderr();
    const int rec = dbk_recover_log(&fx.dur, "logs/u1.log");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, rec) << said;
  }
}

TEST(TransactionLog, AbortLeavesTheCommittedPagesAndDropsTheLoggedOnes) {
  temp_dir dir;
  host_options opt;
  opt.mode = 'o';
  fake_kernel k(dir.path, opt, "u");
  k.create_files();
  ASSERT_EQ(workload_txn(k, 1), 0);
  ASSERT_EQ(k.begin(), 0);
  for (uint64_t p = 1; p <= 5; p++) ASSERT_EQ(k.write_value(1, p, 99), 0);  // spills into the log
  EXPECT_TRUE(k.dur()->ovf_used);
  ASSERT_EQ(k.abort(), 0);
  EXPECT_EQ(workload_check(k, 1), "");
  EXPECT_FALSE(k.dur()->ovf_used);
  EXPECT_EQ(k.dur()->trans_id[0], 0);
  ASSERT_EQ(workload_txn(k, 2), 0);
  EXPECT_EQ(workload_check(k, 2), "");
}

TEST(TransactionLog, LogIsPrivateAndNeverFollowsASymlink) {
  temp_dir dir;
  std::string target = dir.file("target");
  FILE* f = fopen(target.c_str(), "w");
  fputs("keep", f);
  fclose(f);
  ASSERT_EQ(symlink(target.c_str(), dir.file("logs/u1.log").c_str()), 0);
  dbk_dur_t dur;
  dbk_dur_init(&dur);
  dur.db_dir = dir.path;
  dur.log_setting = "logs/";
  dur.user_id = "u1";
  dbk_dur_set_files(&dur, {key_file((dir.path + "a.db").c_str(), 512)});
  dbk_ovf_setup(&dur, 2);
  testing::internal::CaptureStderr();
  EXPECT_EQ(dbk_ovf_init(&dur), -907);
  testing::internal::GetCapturedStderr();
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
  unlink(dir.file("logs/u1.log").c_str());
  ASSERT_EQ(dbk_ovf_init(&dur), 0);
  ASSERT_EQ(stat(dir.file("logs/u1.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  dbk_dur_close(&dur);
}

}  // namespace
