// The record cache ".tvmake.state": its bytes after each step, duplicates,
// superseded and revived records, compaction, corrupt files reset, a
// compaction killed half way, two processes adding to one file, and crdump.
#include "mmake/bldr_cr_cache.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ks/fileutl.h"
#include "testing/support.h"

namespace {

using tv_testing::read_file;
using tv_testing::TempDir;

tbs_oid_t oid_of(uint8_t n) {
  tbs_oid_t o{};
  for (int i = 0; i < 16; ++i) o.bytes[i] = static_cast<uint8_t>(n + i);
  return o;
}

// A small record for `target` that made the derived objects `dos`.
struct rec {
  std::string target;
  std::vector<tbs_cr_mfs_obj_t> objs;
  std::vector<std::string> names;
  tbs_cr_t cr{};
  rec(const std::string& t, const std::vector<uint8_t>& dos) : target(t) {
    names.reserve(dos.size() + 1);
    names.push_back("src/hello.c");
    tbs_cr_mfs_obj_t dep{};
    dep.oid = oid_of(200);
    dep.vob_index = TBS_CR_VOB_NONE;
    dep.flags = TBS_CR_OBJ_DETECTED_DEP;
    dep.ftype = TBS_CR_FTYPE_FILE;
    dep.name = names.back().data();
    objs.push_back(dep);
    for (uint8_t d : dos) {
      names.push_back(t + "." + std::to_string(d));
      tbs_cr_mfs_obj_t o{};
      o.oid = oid_of(d);
      o.vob_index = TBS_CR_VOB_NONE;
      o.flags = TBS_CR_OBJ_BUILT_DO;
      o.ftype = TBS_CR_FTYPE_FILE;
      o.name = names.back().data();
      objs.push_back(o);
    }
    static char empty[] = "";
    cr.format = TBS_CR_FORMAT;
    cr.build_time = 1700000000;
    cr.user = cr.group = cr.host = cr.platform = cr.where_dir = empty;
    cr.view_tag = cr.view_loc = empty;
    cr.target = target.data();
    cr.n_mfs = static_cast<uint32_t>(objs.size());
    cr.mfs_objs = objs.data();
  }
  std::string bytes() const {
    void* buf = nullptr;
    size_t len = 0;
    EXPECT_EQ(tbs_cr_encode(&cr, &buf, &len), 0);
    std::string s(static_cast<char*>(buf), len);
    std::free(buf);
    return s;
  }
};

std::string be32(uint32_t v) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>(v >> (24 - 8 * i));
  return b;
}
std::string be64(uint64_t v) {
  return be32(static_cast<uint32_t>(v >> 32)) + be32(static_cast<uint32_t>(v));
}

std::string dir_bytes(uint32_t count, uint32_t max, const std::vector<std::string>& ents) {
  std::string d = be32(count) + be32(max);
  for (const auto& e : ents) d += e;
  d.append(size_t(BLDR_CR_CACHE_ENT_LEN) * (max - ents.size()), '\0');
  return d;
}

std::string ent_bytes(uint8_t oid, uint64_t off, const std::string& r, uint32_t hash) {
  tbs_oid_t o = oid_of(oid);
  return std::string(reinterpret_cast<char*>(o.bytes), 16) + be64(off) +
         be32(static_cast<uint32_t>(r.size())) + be32(fileutl_crc_buffer(r.data(), r.size())) +
         be32(hash);
}

std::string hdr_bytes(int64_t off, const std::string& dir) {
  return be32(7) + be64(static_cast<uint64_t>(off)) + be32(static_cast<uint32_t>(dir.size())) +
         be32(off == -1 ? 0 : fileutl_crc_buffer(dir.data(), dir.size()));
}

struct cache_file {
  TempDir dir{"crc"};
  std::string path = (dir / BLDR_CR_CACHE_NAME).string();
  bldr_cr_cache_t* c = nullptr;
  void open() { ASSERT_EQ(bldr_cr_cache_read(path.c_str(), &c), 0); }
  void close() {
    ASSERT_EQ(bldr_cr_cache_close(c), 0);
    c = nullptr;
  }
  ~cache_file() {
    if (c) bldr_cr_cache_close(c);
  }
  bldr_cr_cache_stats_t stats() const {
    bldr_cr_cache_stats_t s;
    bldr_cr_cache_get_stats(c, &s);
    return s;
  }
};

TEST(CrCacheTest, NameHashOfSignedBytes) {
  EXPECT_EQ(bldr_cr_cache_name_hash(""), 0u);
  EXPECT_EQ(bldr_cr_cache_name_hash("a"), 97u);
  EXPECT_EQ(bldr_cr_cache_name_hash("ab"), 97u + ((97u << 7) ^ 98u));
  // A byte over 0x7f counts as negative.
  EXPECT_EQ(bldr_cr_cache_name_hash("\xc3"), 0xFFFFFFC3u);
}

TEST(CrCacheTest, GoldenBytesFromNewFileToTwoRecords) {
  cache_file f;
  f.open();
  EXPECT_EQ(read_file(f.path), hdr_bytes(-1, ""));
  struct stat st;
  ASSERT_EQ(stat(f.path.c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

  rec a("/v/src/hello.o", {1});
  ASSERT_EQ(bldr_cr_cache_add(f.c, &a.cr), 0);
  std::string ra = a.bytes();
  uint32_t ha = bldr_cr_cache_name_hash("/v/src/hello.o");
  std::string d1 = dir_bytes(1, 20, {ent_bytes(1, 20, ra, ha)});
  int64_t d1_at = 20 + static_cast<int64_t>(ra.size());
  EXPECT_EQ(read_file(f.path), hdr_bytes(d1_at, d1) + ra + d1);

  // Two more derived objects still fit: the directory is rewritten in place.
  rec b("/v/src/lib.a", {2, 3});
  ASSERT_EQ(bldr_cr_cache_add(f.c, &b.cr), 0);
  std::string rb = b.bytes();
  uint32_t hb = bldr_cr_cache_name_hash("/v/src/lib.a");
  uint64_t rb_at = static_cast<uint64_t>(d1_at) + d1.size();
  std::string d2 = dir_bytes(
      3, 20, {ent_bytes(1, 20, ra, ha), ent_bytes(2, rb_at, rb, hb), ent_bytes(3, rb_at, rb, hb)});
  EXPECT_EQ(read_file(f.path), hdr_bytes(d1_at, d2) + ra + d2 + rb);
  EXPECT_EQ(f.stats().adds, 2u);
  EXPECT_EQ(f.stats().movs, 1u);

  // Read back by a second instance.
  f.close();
  f.open();
  tbs_cr_t got{};
  ASSERT_EQ(bldr_cr_cache_fetch(f.c, &b.cr.mfs_objs[2].oid, &got), 1);
  EXPECT_STREQ(got.target, "/v/src/lib.a");
  ASSERT_EQ(got.n_mfs, 3u);
  EXPECT_STREQ(got.mfs_objs[0].name, "src/hello.c");
  tbs_oid_t none = oid_of(99);
  EXPECT_EQ(bldr_cr_cache_fetch(f.c, &none, &got), 0);
  EXPECT_EQ(f.stats().hits, 1u);
  EXPECT_EQ(f.stats().misses, 1u);
}

TEST(CrCacheTest, GrowingDirectoryMovesToTheEnd) {
  cache_file f;
  f.open();
  std::vector<uint8_t> many;
  for (uint8_t i = 1; i <= 21; ++i) many.push_back(i);
  rec a("/v/big", many);
  ASSERT_EQ(bldr_cr_cache_add(f.c, &a.cr), 0);
  int64_t off;
  uint32_t len, crc, count, max;
  bldr_cr_cache_get_header(f.c, nullptr, &off, &len, &crc, &count, &max);
  EXPECT_EQ(count, 21u);
  EXPECT_EQ(max, 41u);
  EXPECT_EQ(len, 8u + 41u * BLDR_CR_CACHE_ENT_LEN);
  EXPECT_EQ(static_cast<size_t>(off), 20 + a.bytes().size());
  // The sum of a directory whose length is no multiple of eight.
  const std::string bytes = read_file(f.path);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(off) + len);
  EXPECT_EQ(crc, fileutl_crc_buffer(bytes.data() + off, len));
}

TEST(CrCacheTest, DuplicateSupersededAndRevived) {
  cache_file f;
  f.open();
  // Enough live neighbours that one dead entry does not compact the file.
  for (uint8_t i = 0; i < 8; ++i) {
    rec r("/v/other" + std::to_string(i), {static_cast<uint8_t>(100 + i)});
    ASSERT_EQ(bldr_cr_cache_add(f.c, &r.cr), 0);
  }
  rec first("/v/hello.o", {1});
  ASSERT_EQ(bldr_cr_cache_add(f.c, &first.cr), 0);
  ASSERT_EQ(bldr_cr_cache_add(f.c, &first.cr), 0);
  EXPECT_EQ(f.stats().dups, 1u);
  EXPECT_EQ(f.stats().adds, 9u);

  rec second("/v/hello.o", {2});
  ASSERT_EQ(bldr_cr_cache_add(f.c, &second.cr), 0);
  EXPECT_EQ(f.stats().kills, 1u);
  std::vector<std::pair<uint8_t, int>> seen;
  bldr_cr_cache_foreach(
      f.c,
      [](void* ctx, const bldr_cr_cache_ent_t* e, int live) {
        if (e->do_oid.bytes[0] < 100)
          static_cast<std::vector<std::pair<uint8_t, int>>*>(ctx)->push_back(
              {e->do_oid.bytes[0], live});
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, int>>{{1, 0}, {2, 1}}));

  // The superseded record is still found, and its entry lives again.
  tbs_cr_t got{};
  ASSERT_EQ(bldr_cr_cache_fetch(f.c, &first.cr.mfs_objs[1].oid, &got), 1);
  EXPECT_STREQ(got.target, "/v/hello.o");
  EXPECT_EQ(f.stats().revs, 1u);
  seen.clear();
  bldr_cr_cache_foreach(
      f.c,
      [](void* ctx, const bldr_cr_cache_ent_t* e, int live) {
        if (e->do_oid.bytes[0] < 100)
          static_cast<std::vector<std::pair<uint8_t, int>>*>(ctx)->push_back(
              {e->do_oid.bytes[0], live});
      },
      &seen);
  EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, int>>{{1, 1}, {2, 1}}));
}

// 16 live of 21 used entries compacts the file; 17 live does not.  One
// target added again and again leaves a dead entry per superseded record.
TEST(CrCacheTest, CompactionThreshold) {
  for (int dead : {5, 4}) {
    SCOPED_TRACE(dead);
    cache_file f;
    f.open();
    int others = 20 - dead;
    uint8_t n = 1;
    for (int i = 0; i < others; ++i) {
      rec r("/v/t" + std::to_string(i), {n++});
      ASSERT_EQ(bldr_cr_cache_add(f.c, &r.cr), 0);
    }
    for (int i = 0; i <= dead; ++i) {
      ASSERT_EQ(f.stats().rwts, 0u) << i;
      rec r("/v/again", {n++});
      ASSERT_EQ(bldr_cr_cache_add(f.c, &r.cr), 0);
    }
    uint32_t count, max;
    bldr_cr_cache_get_header(f.c, nullptr, nullptr, nullptr, nullptr, &count, &max);
    if (dead == 5) {
      EXPECT_EQ(f.stats().rwts, 1u);
      EXPECT_EQ(count, 16u);  // the dead five left behind
      EXPECT_EQ(max, 36u);
    } else {
      EXPECT_EQ(f.stats().rwts, 0u);
      EXPECT_EQ(count, 21u);
    }
    // Whatever the layout now, the records read back from a fresh open.
    f.close();
    f.open();
    tbs_cr_t got{};
    tbs_oid_t last = oid_of(static_cast<uint8_t>(n - 1)), first = oid_of(1);
    ASSERT_EQ(bldr_cr_cache_fetch(f.c, &last, &got), 1);
    EXPECT_STREQ(got.target, "/v/again");
    ASSERT_EQ(bldr_cr_cache_fetch(f.c, &first, &got), 1);
    EXPECT_STREQ(got.target, "/v/t0");
    EXPECT_EQ(f.stats().resets, 0u);
  }
}

TEST(CrCacheTest, CorruptFilesAreReset) {
  struct bad {
    const char* name;
    void (*damage)(std::string* bytes);
  };
  const bad cases[] = {
      {"version 6", [](std::string* b) { (*b)[3] = 6; }},
      {"directory checksum", [](std::string* b) { (*b)[19] ^= 1; }},
      {"directory past the end", [](std::string* b) { (*b)[12] = 0x7f; }},
      {"directory offset inside header", [](std::string* b) { b->replace(4, 8, be64(4)); }},
      {"truncated", [](std::string* b) { b->resize(b->size() - 10); }},
      {"short header", [](std::string* b) { b->resize(7); }},
  };
  for (const bad& k : cases) {
    SCOPED_TRACE(k.name);
    cache_file f;
    f.open();
    rec a("/v/hello.o", {1});
    ASSERT_EQ(bldr_cr_cache_add(f.c, &a.cr), 0);
    f.close();
    std::string b = read_file(f.path);
    k.damage(&b);
    tv_testing::write_file(f.path, b);
    f.open();
    EXPECT_EQ(f.stats().resets, 1u);
    EXPECT_EQ(read_file(f.path), hdr_bytes(-1, ""));
    ASSERT_EQ(bldr_cr_cache_add(f.c, &a.cr), 0);  // usable again
  }
}

TEST(CrCacheTest, DamagedRecordIsAMissAndResets) {
  cache_file f;
  f.open();
  rec a("/v/hello.o", {1});
  ASSERT_EQ(bldr_cr_cache_add(f.c, &a.cr), 0);
  f.close();
  std::string b = read_file(f.path);
  b[24] ^= 0x40;  // inside the record: its checksum no longer matches
  tv_testing::write_file(f.path, b);
  f.open();
  tbs_cr_t got{};
  EXPECT_EQ(bldr_cr_cache_fetch(f.c, &a.cr.mfs_objs[1].oid, &got), 0);
  EXPECT_EQ(f.stats().resets, 1u);
}

// A record too long for the read-ahead is read on its own: fetched whole,
// and once damaged on disk a miss and a reset, as a short one is.
TEST(CrCacheTest, LongRecordIsReadAlone) {
  // Name lengths and objects made: about 50 bytes, 24 KB and 75 KB a record.
  for (const auto& [len, made] : {std::pair{40, 1}, std::pair{300, 80}, std::pair{300, 250}}) {
    SCOPED_TRACE(made);
    std::vector<uint8_t> dos;
    for (int i = 1; i <= made; ++i) dos.push_back(static_cast<uint8_t>(i));
    cache_file f;
    f.open();
    rec a("/v/" + std::string(static_cast<size_t>(len), 'x'), dos);
    ASSERT_EQ(a.bytes().size() > 16384, made > 1);
    ASSERT_EQ(bldr_cr_cache_add(f.c, &a.cr), 0);
    f.close();
    f.open();
    tbs_cr_t got{};
    ASSERT_EQ(bldr_cr_cache_fetch(f.c, &a.cr.mfs_objs[1].oid, &got), 1);
    ASSERT_NE(got.target, nullptr);
    EXPECT_EQ(std::string(got.target), a.target);
    ASSERT_EQ(got.n_mfs, a.cr.n_mfs);
    EXPECT_STREQ(got.mfs_objs[got.n_mfs - 1].name, a.names.back().c_str());
    EXPECT_EQ(f.stats().resets, 0u);
    f.close();
    std::string b = read_file(f.path);
    const size_t at = b.find(a.target);
    ASSERT_NE(at, std::string::npos);
    b[at + static_cast<size_t>(len) / 2] ^= 0x01;
    tv_testing::write_file(f.path, b);
    f.open();
    tbs_cr_t again{};
    EXPECT_EQ(bldr_cr_cache_fetch(f.c, &a.cr.mfs_objs[1].oid, &again), 0);
    EXPECT_EQ(f.stats().resets, 1u);
  }
}

// Records fetched in file order, backwards, and with records added and a
// record damaged on disk between the fetches, are each the one asked for:
// what is read ahead of a fetch never stands for the file.
TEST(CrCacheTest, FetchesInAnyOrderGiveTheirOwnRecords) {
  cache_file f;
  f.open();
  std::vector<std::unique_ptr<rec>> recs;
  for (int i = 0; i < 60; ++i) {
    recs.push_back(std::make_unique<rec>("/v/t" + std::to_string(i),
                                         std::vector<uint8_t>{static_cast<uint8_t>(i + 1)}));
    ASSERT_EQ(bldr_cr_cache_add(f.c, &recs.back()->cr), 0);
  }
  f.close();
  f.open();
  auto fetch = [&](int i) {
    tbs_cr_t got{};
    tbs_oid_t o = oid_of(static_cast<uint8_t>(i + 1));
    if (bldr_cr_cache_fetch(f.c, &o, &got) != 1 || !got.target) return std::string("(none)");
    return std::string(got.target);
  };
  std::vector<int> order;
  for (int i = 0; i < 60; ++i) order.push_back(i);
  for (int i = 59; i >= 0; --i) order.push_back(i);
  for (int i = 0; i < 60; i += 7) order.push_back(i);
  for (int i : order) EXPECT_EQ(fetch(i), "/v/t" + std::to_string(i)) << i;
  // An addition between fetches, then the next record damaged on disk: a
  // miss and a reset, as when the record is read alone.
  EXPECT_EQ(fetch(10), "/v/t10");
  rec more("/v/more", {200});
  ASSERT_EQ(bldr_cr_cache_add(f.c, &more.cr), 0);
  EXPECT_EQ(fetch(11), "/v/t11");
  EXPECT_EQ(f.stats().resets, 0u);
  f.close();
  std::string b = read_file(f.path);
  const std::string target = "/v/t31";
  const size_t at = b.find(target);
  ASSERT_NE(at, std::string::npos);
  b[at + 3] ^= 0x01;
  tv_testing::write_file(f.path, b);
  f.open();
  EXPECT_EQ(fetch(30), "/v/t30");
  EXPECT_EQ(fetch(31), "(none)");
  EXPECT_EQ(f.stats().resets, 1u);
}

TEST(CrCacheTest, UnwritableFileIsReplaced) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  cache_file f;
  tv_testing::write_file(f.path, "junk");
  ASSERT_EQ(chmod(f.path.c_str(), 0444), 0);
  f.open();
  EXPECT_EQ(read_file(f.path), hdr_bytes(-1, ""));
}

// Another process compacted the file (a new file renamed over it) or
// removed it: the next addition follows the file at the pathname.
TEST(CrCacheTest, AdditionFollowsAReplacedOrRemovedFile) {
  cache_file f;
  f.open();
  rec a("/v/a.o", {1}), b("/v/b.o", {2}), c("/v/c.o", {3});
  ASSERT_EQ(bldr_cr_cache_add(f.c, &a.cr), 0);
  bldr_cr_cache_t* second = nullptr;
  ASSERT_EQ(bldr_cr_cache_read(f.path.c_str(), &second), 0);
  ASSERT_EQ(bldr_cr_cache_rewrite(second), 0);
  ASSERT_EQ(bldr_cr_cache_add(second, &b.cr), 0);
  ASSERT_EQ(bldr_cr_cache_close(second), 0);
  ASSERT_EQ(bldr_cr_cache_add(f.c, &c.cr), 0);
  tbs_cr_t got{};
  EXPECT_EQ(bldr_cr_cache_fetch(f.c, &b.cr.mfs_objs[1].oid, &got), 1);
  f.close();
  f.open();
  for (const rec* r : {&a, &b, &c})
    EXPECT_EQ(bldr_cr_cache_fetch(f.c, &r->cr.mfs_objs[1].oid, &got), 1);

  ASSERT_EQ(unlink(f.path.c_str()), 0);
  ASSERT_EQ(bldr_cr_cache_add(f.c, &a.cr), 0);
  EXPECT_TRUE(std::filesystem::exists(f.path));
}

TEST(CrCacheTest, MergeAddsEveryRecordOnce) {
  cache_file a, b;
  a.open();
  b.open();
  rec r1("/v/x.o", {1}), r2("/v/lib.a", {2, 3});
  ASSERT_EQ(bldr_cr_cache_add(a.c, &r1.cr), 0);
  ASSERT_EQ(bldr_cr_cache_add(a.c, &r2.cr), 0);
  ASSERT_EQ(bldr_cr_cache_merge(a.c, b.c), 0);
  EXPECT_EQ(b.stats().adds, 2u);
  tbs_cr_t got{};
  EXPECT_EQ(bldr_cr_cache_fetch(b.c, &r2.cr.mfs_objs[2].oid, &got), 1);
  EXPECT_EQ(bldr_cr_cache_merge(nullptr, nullptr), 1072);
}

// An executor's hundreds of records join the builder's file in one go:
// the directory grows past its room once, records already there are not
// added again, and every record reads back after the file is opened anew.
TEST(CrCacheTest, MergeOfManyRecordsWritesTheDirectoryOnce) {
  cache_file a, b;
  a.open();
  b.open();
  std::vector<std::unique_ptr<rec>> recs;
  for (int i = 0; i < 45; ++i) {
    recs.push_back(std::make_unique<rec>("/v/t" + std::to_string(i) + ".o",
                                         std::vector<uint8_t>{static_cast<uint8_t>(i + 1)}));
    ASSERT_EQ(bldr_cr_cache_add(a.c, &recs.back()->cr), 0);
  }
  for (int i : {0, 7, 44}) ASSERT_EQ(bldr_cr_cache_add(b.c, &recs[i]->cr), 0);
  const bldr_cr_cache_stats_t before = b.stats();
  ASSERT_EQ(bldr_cr_cache_merge(a.c, b.c), 0);
  const bldr_cr_cache_stats_t after = b.stats();
  EXPECT_EQ(after.adds - before.adds, 42u);
  EXPECT_EQ(after.dups - before.dups, 3u);
  EXPECT_EQ(after.movs - before.movs, 1u) << "one directory write for the whole merge";
  b.close();
  b.open();
  tbs_cr_t got{};
  for (const auto& r : recs) {
    EXPECT_EQ(bldr_cr_cache_fetch(b.c, &r->cr.mfs_objs[1].oid, &got), 1) << r->target;
  }
}

// Two processes add to one file: each sees the other's records, none is
// lost and the file stays sound.
TEST(CrCacheTest, TwoProcessesShareOneFile) {
  cache_file f;
  f.open();
  pid_t kids[2];
  for (int k = 0; k < 2; ++k) {
    kids[k] = fork();
    ASSERT_GE(kids[k], 0);
    if (kids[k] == 0) {
      bldr_cr_cache_t* c = nullptr;
      if (bldr_cr_cache_read(f.path.c_str(), &c) != 0) _exit(1);
      for (int i = 0; i < 30; ++i) {
        rec r("/v/p" + std::to_string(k) + "/" + std::to_string(i),
              {static_cast<uint8_t>(1 + k * 100 + i)});
        if (bldr_cr_cache_add(c, &r.cr) != 0) _exit(2);
      }
      _exit(bldr_cr_cache_close(c) == 0 ? 0 : 3);
    }
  }
  for (pid_t p : kids) {
    int st = 0;
    ASSERT_EQ(waitpid(p, &st, 0), p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
  }
  f.close();
  f.open();
  EXPECT_EQ(f.stats().resets, 0u);
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 30; ++i) {
      tbs_oid_t o = oid_of(static_cast<uint8_t>(1 + k * 100 + i));
      tbs_cr_t got{};
      EXPECT_EQ(bldr_cr_cache_fetch(f.c, &o, &got), 1) << k << " " << i;
    }
}

// The directory as the instance holds it, in the file's bytes.
std::string dir_of(bldr_cr_cache_t* c) {
  uint32_t count = 0, max = 0;
  bldr_cr_cache_get_header(c, nullptr, nullptr, nullptr, nullptr, &count, &max);
  std::string d = be32(count) + be32(max);
  bldr_cr_cache_foreach(
      c,
      [](void* ctx, const bldr_cr_cache_ent_t* e, int) {
        auto* out = static_cast<std::string*>(ctx);
        out->append(reinterpret_cast<const char*>(e->do_oid.bytes), 16);
        *out += be64(static_cast<uint64_t>(e->cr_offset)) + be32(e->cr_len) + be32(e->cr_crc) +
                be32(e->name_hash);
      },
      &d);
  d.resize(8 + size_t(BLDR_CR_CACHE_ENT_LEN) * max, '\0');
  return d;
}

// A directory that stays in place is written only where it changed: new
// entries, superseded ones near its start and far from it, a revival, and
// entries read back after another process added its own.  After each the
// file's directory is the instance's, entry by entry, under a true sum.
TEST(CrCacheTest, DirectoryWrittenWhereItChangedStaysWhole) {
  cache_file f;
  f.open();
  bldr_cr_cache_t* other = nullptr;
  ASSERT_EQ(bldr_cr_cache_read(f.path.c_str(), &other), 0);
  auto check = [&](const std::string& step) {
    SCOPED_TRACE(step);
    int64_t off = 0;
    uint32_t len = 0, crc = 0;
    bldr_cr_cache_get_header(f.c, nullptr, &off, &len, &crc, nullptr, nullptr);
    const std::string bytes = read_file(f.path);
    ASSERT_GE(off, 20);
    ASSERT_LE(static_cast<size_t>(off) + len, bytes.size());
    const std::string disk = bytes.substr(static_cast<size_t>(off), len);
    EXPECT_EQ(disk, dir_of(f.c));
    EXPECT_EQ(bytes.substr(0, 20), hdr_bytes(off, disk));
    EXPECT_EQ(crc, fileutl_crc_buffer(disk.data(), disk.size()));
  };
  auto add = [&](bldr_cr_cache_t* c, const std::string& target, uint8_t d) {
    rec r(target, {d});
    ASSERT_EQ(bldr_cr_cache_add(c, &r.cr), 0);
  };
  for (int i = 0; i < 150; ++i) {
    add(f.c, "/v/t" + std::to_string(i), static_cast<uint8_t>(i + 1));
    check("add " + std::to_string(i));
  }
  EXPECT_GT(f.stats().movs, 5u);
  add(f.c, "/v/t120", 201);  // supersedes an entry some 4 KiB in
  check("far kill");
  tbs_cr_t got{};
  tbs_oid_t superseded = oid_of(121);
  ASSERT_EQ(bldr_cr_cache_fetch(f.c, &superseded, &got), 1);
  add(f.c, "/v/t3", 202);  // the revival goes out with this one
  check("near kill and revival");
  add(other, "/v/o", 203);
  add(f.c, "/v/t4", 204);
  check("after another's addition");
  ASSERT_EQ(bldr_cr_cache_close(other), 0);
  f.close();
  f.open();
  EXPECT_EQ(f.stats().resets, 0u);
  for (uint8_t d : {1, 121, 150, 201, 202, 203, 204}) {
    tbs_oid_t o = oid_of(d);
    EXPECT_EQ(bldr_cr_cache_fetch(f.c, &o, &got), 1) << int(d);
  }
  check("read back");
}

// A compaction killed at any point leaves the old file or the new one.
TEST(CrCacheTest, KilledCompactionLeavesAWholeFile) {
  cache_file f;
  f.open();
  for (int i = 0; i < 40; ++i) {
    rec r("/v/t" + std::to_string(i), {static_cast<uint8_t>(i + 1)});
    ASSERT_EQ(bldr_cr_cache_add(f.c, &r.cr), 0);
  }
  f.close();
  for (int delay_us : {0, 50, 200, 1000}) {
    pid_t p = fork();
    ASSERT_GE(p, 0);
    if (p == 0) {
      bldr_cr_cache_t* c = nullptr;
      if (bldr_cr_cache_read(f.path.c_str(), &c) != 0) _exit(1);
      for (;;) bldr_cr_cache_rewrite(c);
    }
    usleep(static_cast<useconds_t>(2000 + delay_us));
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
    bldr_cr_cache_t* c = nullptr;
    ASSERT_EQ(bldr_cr_cache_inspect(f.path.c_str(), &c), 0) << delay_us;
    uint32_t count;
    bldr_cr_cache_get_header(c, nullptr, nullptr, nullptr, nullptr, &count, nullptr);
    EXPECT_EQ(count, 40u);
    tbs_oid_t o = oid_of(40);
    tbs_cr_t got{};
    EXPECT_EQ(bldr_cr_cache_fetch(c, &o, &got), 1);
    bldr_cr_cache_close(c);
  }
}

TEST(CrCacheTest, CrdumpListsAndLeavesDamageAlone) {
  cache_file f;
  f.open();
  rec a("/v/src/hello.o", {1});
  ASSERT_EQ(bldr_cr_cache_add(f.c, &a.cr), 0);
  f.close();
  std::string crdump = tv_testing::bin_dir() + "/crdump";
  auto r = tv_testing::run({crdump, "-state", f.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, "version 7")) << r.out;
  EXPECT_TRUE(tv_testing::contains(r.out, "live")) << r.out;
  EXPECT_TRUE(tv_testing::contains(r.out, "target: /v/src/hello.o")) << r.out;
  r = tv_testing::run({crdump, "hello.o"}, "", {}, std::chrono::seconds(60), f.dir.str());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, "object 0: src/hello.c")) << r.out;
  r = tv_testing::run({crdump, "nothere.o"}, "", {}, std::chrono::seconds(60), f.dir.str());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(tv_testing::contains(r.err, "No configuration record for \"nothere.o\"")) << r.err;

  std::string b = read_file(f.path);
  b[19] ^= 1;
  tv_testing::write_file(f.path, b);
  r = tv_testing::run({crdump, "-state", f.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(f.path), b);  // listed, never reset
}

}  // namespace
