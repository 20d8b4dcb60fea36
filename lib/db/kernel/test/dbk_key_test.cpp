// B-tree keys: a randomized model check against an ordered set, the split,
// duplicate and position edge cases, compound and case-folded ordering,
// optional keys and damaged nodes.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <fstream>
#include <algorithm>
#include <random>
#include <map>
#include <set>

#include "dbk_int.h"
#include "dbk_testutil.h"

namespace {

// kx.k01 has room for 5 keys per node (m = 5, h = 2), so a few dozen
// entries already make a tree of several levels.
const char* kSchema =
    "database keys page 1024\n"
    "file 0 keys.d01 data\n"
    "file 1 keys.k01 key slots 5\n"
    "file 2 keys.k02 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 item_rec file 0\n"
    "  field 0 item_id   long key unique keyfile keys.k01\n"
    "  field 1 item_val  long key duplicate keyfile keys.k01\n"
    "  field 2 item_name char[12] key duplicate keyfile keys.k02\n"
    "  field 3 item_tag  long key unique optional keyfile keys.k02\n"
    "  field 4 item_w    double\n"
    "  compound 5 item_nv duplicate keyfile keys.k02 = item_name, item_val desc\n"
    "  compound 6 item_wd duplicate keyfile keys.k02 = item_w desc\n"
    "record 2 other_rec file 0\n"
    "  field 0 other_id long key unique keyfile keys.k01\n";

struct Img {
  int32_t id, val;
  char name[12];
  int32_t tag;
  double w;
};

class DbkKeys : public DbkFixture {
 protected:
  void SetUp() override { Open(kSchema); }

  dbk_addr_t Create(int32_t id, int32_t val, const char* name = "", int32_t tag = 0, double w = 0) {
    uint8_t img[32] = {0};
    dbk__put32(img, (uint32_t)id);
    dbk__put32(img + 4, (uint32_t)val);
    snprintf((char*)img + 8, 12, "%s", name);
    dbk__put32(img + 20, (uint32_t)tag);
    memcpy(img + 24, &w, 8);
    int rc = dbk_rec_create(Rec("item_rec"), img, task, 0);
    EXPECT_EQ(0, rc) << id;
    dbk_addr_t a = 0;
    dbk_cur_get_addr(&a, task, 0);
    return a;
  }
  dbk_addr_t Cur() {
    dbk_addr_t a = 0;
    dbk_cur_get_addr(&a, task, 0);
    return a;
  }
  int32_t ReadVal() {
    uint8_t b[4];
    EXPECT_EQ(0, dbk_key_read(b, task));
    return (int32_t)dbk__get32(b);
  }
  int Find(const char* field, int32_t v) {
    uint8_t b[4];
    dbk__put32(b, (uint32_t)v);
    return dbk_key_find(Fld(field), b, task, 0);
  }
  // Walks the key from first to last and back; compares with the model.
  using Entries = std::vector<std::pair<int32_t, dbk_addr_t>>;
  void ExpectKeyEquals(const std::set<std::pair<int32_t, dbk_addr_t>>& model) {
    int f = Fld("item_val");
    Entries got, want(model.begin(), model.end());
    for (int rc = dbk_key_first(f, task, 0); rc == 0; rc = dbk_key_next(f, task, 0))
      got.push_back({ReadVal(), Cur()});
    ASSERT_EQ(want, got);
    got.clear();
    Entries back(model.rbegin(), model.rend());
    for (int rc = dbk_key_last(f, task, 0); rc == 0; rc = dbk_key_prev(f, task, 0))
      got.push_back({ReadVal(), Cur()});
    ASSERT_EQ(back, got);
  }
  // Structure of keys.k01: ordered entries, equal leaf depth, 1..m-1 keys in
  // every node but the root.
  int CheckNode(uint64_t page, int depth, int* leaf_depth) {
    int kf = task->dbs[0].files.start + 1;
    const dbk__file& file = task->files[kf];
    dbk__pg pg;
    EXPECT_EQ(0, dio_get_page(kf, page, false, true, &pg));
    int k = dbk__geti16(pg.mem + 4), entries = k;
    EXPECT_LT(k, file.slots);
    if (page != 1) {
      EXPECT_GE(k, 1) << page;
    }
    for (int i = 0; i <= k; i++) {
      uint64_t child = dbk__get64(pg.mem + 6 + i * file.slot_size);
      if (child == ~0ull) {
        if (*leaf_depth < 0) *leaf_depth = depth;
        EXPECT_EQ(*leaf_depth, depth);
      } else {
        entries += CheckNode(child, depth + 1, leaf_depth);
      }
    }
    dio_release(pg.ent);
    return entries;
  }
  int CheckTree() {
    int leaf = -1;
    return CheckNode(1, 0, &leaf);
  }
};

TEST_F(DbkKeys, RandomizedModelCheckAgainstOrderedSet) {
  std::mt19937 rng(12345);
  std::set<std::pair<int32_t, dbk_addr_t>> model;  // (item_val, address)
  std::map<dbk_addr_t, int32_t> ids;
  int32_t next_id = 1;
  std::vector<int32_t> others;
  for (int32_t i = 0; i < 40; i++) {
    uint8_t o[4];
    dbk__put32(o, (uint32_t)(i * 10));
    ASSERT_EQ(0, dbk_rec_create(Rec("other_rec"), o, task, 0));
    others.push_back(i * 10);
  }
  for (int round = 0; round < 12; round++) {
    // Grow, then shrink, so splits, borrows, merges and root collapses all happen.
    int inserts = round % 3 == 2 ? 10 : 60, deletes = round % 3 == 2 ? 70 : 25;
    for (int i = 0; i < inserts; i++) {
      int32_t v = (int32_t)(rng() % 40) - 20;
      dbk_addr_t a = Create(next_id, v);
      ids[a] = next_id++;
      model.insert({v, a});
    }
    // A position on another key of the same key file, held across the
    // changes, is found again by value and address.
    int32_t held = others[rng() % others.size()];
    ASSERT_EQ(0, Find("other_id", held));
    for (int i = 0; i < deletes && model.size() > 1; i++) {
      auto it = std::next(model.begin(), (long)(rng() % model.size()));
      ASSERT_EQ(0, dbk_cur_set_addr(&it->second, task, 0));
      ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
      ids.erase(it->second);
      model.erase(it);
    }
    Create(next_id, 100);
    ids[Cur()] = next_id++;
    model.insert({100, Cur()});
    auto succ = std::upper_bound(others.begin(), others.end(), held);
    int rc = dbk_key_next(Fld("other_id"), task, 0);
    if (succ == others.end()) {
      EXPECT_EQ(DBK_NOT_FOUND, rc);
    } else {
      ASSERT_EQ(0, rc) << "round " << round;
      EXPECT_EQ(*succ, ReadVal()) << "round " << round;
    }
    ExpectKeyEquals(model);
    // Unique key: every id is found, an absent one is not.
    for (auto& [a, id] : ids) {
      ASSERT_EQ(0, Find("item_id", id));
      ASSERT_EQ(a, Cur());
    }
    EXPECT_EQ(DBK_NOT_FOUND, Find("item_id", 0));
    // item_id and item_val share the key file: entries of both.
    EXPECT_EQ((int)(2 * model.size() + others.size()), CheckTree());
  }
}

// Ascending ids go in through the leaf their key's last insert reached;
// what changes the nodes above that leaf in between (another key's inserts
// and deletes in the same key file, with splits, borrows and merges; an
// aborted transaction whose splits are undone) still leaves every entry
// where a search from the root finds it.
TEST_F(DbkKeys, InsertsInKeyOrderLeaveTheTreeASearchFinds) {
  std::mt19937 rng(7);
  std::set<std::pair<int32_t, dbk_addr_t>> model;         // item_val entries
  std::map<int32_t, std::pair<dbk_addr_t, int32_t>> ids;  // id: address, item_val
  int32_t next = 1;
  auto add = [&](int n) {
    for (int i = 0; i < n; i++) {
      const int32_t v = (int32_t)(rng() % 50);
      const dbk_addr_t a = Create(next, v);
      ids[next++] = {a, v};
      model.insert({v, a});
    }
  };
  auto check = [&](const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_NO_FATAL_FAILURE(ExpectKeyEquals(model));
    for (const auto& [id, e] : ids) {
      ASSERT_EQ(0, Find("item_id", id)) << id;
      ASSERT_EQ(e.first, Cur()) << id;
    }
    EXPECT_EQ(DBK_NOT_FOUND, Find("item_id", next));
    EXPECT_EQ((int)(2 * ids.size()), CheckTree());
  };
  for (int round = 0; round < 6; round++) {
    add(30);
    // Random records, the latest ones (their leaf is the one kept) and those
    // of the smallest values (the next key's first leaf, right of it): the
    // leaves around the kept one borrow and merge.
    for (int i = 0; i < 12; i++) {
      auto it = i < 6   ? std::next(ids.begin(), (long)(rng() % ids.size()))
                : i < 9 ? std::prev(ids.end())
                        : std::find_if(ids.begin(), ids.end(), [&](const auto& e) {
                            return e.second.second == model.begin()->first;
                          });
      ASSERT_EQ(0, dbk_cur_set_addr(&it->second.first, task, 0));
      ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
      model.erase({it->second.second, it->second.first});
      ids.erase(it);
    }
    add(5);
    ASSERT_NO_FATAL_FAILURE(check("round " + std::to_string(round)));
    ASSERT_EQ(0, dbk_trans_begin("keys", task));
    const auto kept_ids = ids;
    const auto kept_model = model;
    const int32_t kept_next = next;
    add(25);
    ASSERT_EQ(0, dbk_trans_abort(task));
    ids = kept_ids;
    model = kept_model;
    next = kept_next + 100;  // the aborted ids stay unused
    add(10);
    ASSERT_NO_FATAL_FAILURE(check("after an abort, round " + std::to_string(round)));
  }
}

// A unique find that stops on an entry of an inner node or a leaf leaves a
// position the next and previous steps go on from; signed values order
// across zero and the extremes.
TEST_F(DbkKeys, UniqueFindLeavesAPositionAtEveryLevel) {
  std::vector<int32_t> vals = {INT32_MIN, INT32_MIN + 1, -70000, -256,          -1,       0, 1,
                               255,       256,           65536,  INT32_MAX - 1, INT32_MAX};
  for (int32_t i = 0; i < 40; i++) vals.push_back(i * 1000 - 20000);
  std::sort(vals.begin(), vals.end());
  vals.erase(std::unique(vals.begin(), vals.end()), vals.end());
  std::vector<int32_t> order = vals;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int32_t v : order) {
    uint8_t o[4];
    dbk__put32(o, (uint32_t)v);
    ASSERT_EQ(0, dbk_rec_create(Rec("other_rec"), o, task, 0)) << v;
  }
  const int f = Fld("other_id");
  for (size_t i = 0; i < vals.size(); i++) {
    ASSERT_EQ(0, Find("other_id", vals[i])) << vals[i];
    EXPECT_EQ(vals[i], ReadVal());
    uint8_t rec[4];
    ASSERT_EQ(0, dbk_rec_read(rec, task, 0));
    EXPECT_EQ(vals[i], (int32_t)dbk__get32(rec));
    int rc = dbk_key_next(f, task, 0);
    if (i + 1 < vals.size()) {
      ASSERT_EQ(0, rc) << vals[i];
      EXPECT_EQ(vals[i + 1], ReadVal());
    } else {
      EXPECT_EQ(DBK_NOT_FOUND, rc);
    }
    ASSERT_EQ(0, Find("other_id", vals[i]));
    rc = dbk_key_prev(f, task, 0);
    if (i > 0) {
      ASSERT_EQ(0, rc) << vals[i];
      EXPECT_EQ(vals[i - 1], ReadVal());
    } else {
      EXPECT_EQ(DBK_NOT_FOUND, rc);
    }
  }
  for (int32_t absent : {INT32_MIN + 2, -2, 2, INT32_MAX - 2})
    EXPECT_EQ(DBK_NOT_FOUND, Find("other_id", absent));
  EXPECT_EQ((int)vals.size(), CheckTree());
}

TEST_F(DbkKeys, RootSplitsIntoTwoLeavesAtTheMthEntry) {
  // Only item_id and item_val use keys.k01: four records fill the root
  // (8 entries) ... so count entries, not records.
  int kf = task->dbs[0].files.start + 1;
  const int m = task->files[kf].slots;
  ASSERT_EQ(5, m);
  // Two entries per record: records 1 and 2 give 4 = m - 1 entries.
  Create(1, 10);
  Create(2, 20);
  dbk__pg pg;
  ASSERT_EQ(0, dio_get_page(kf, 1, false, false, &pg));
  EXPECT_EQ(m - 1, dbk__geti16(pg.mem + 4));
  EXPECT_EQ(~0ull, dbk__get64(pg.mem + 6));  // still a leaf
  Create(3, 30);                             // 5th entry splits, 6th goes into a leaf
  ASSERT_EQ(0, dio_get_page(kf, 1, false, false, &pg));
  EXPECT_EQ(1, dbk__geti16(pg.mem + 4));
  uint64_t left = dbk__get64(pg.mem + 6),
           right = dbk__get64(pg.mem + 6 + task->files[kf].slot_size);
  dbk__pg l, r;
  ASSERT_EQ(0, dio_get_page(kf, left, false, true, &l));
  ASSERT_EQ(0, dio_get_page(kf, right, false, true, &r));
  // The 5th entry made the split: h = 2 left, m - h - 1 = 2 right, then the
  // 6th entry went to the right leaf.
  EXPECT_EQ(2, dbk__geti16(l.mem + 4));
  EXPECT_EQ(3, dbk__geti16(r.mem + 4));
  dio_release(l.ent);
  dio_release(r.ent);
  EXPECT_EQ(6, CheckTree());
}

TEST_F(DbkKeys, UnderfullLeafBorrowsThenCollapsesIntoTheRoot) {
  // Only other_rec entries: m = 5, h = 2.
  int kf = task->dbs[0].files.start + 1;
  const int S = task->files[kf].slot_size;
  std::map<int32_t, dbk_addr_t> a;
  for (int32_t v : {10, 20, 30, 40, 50, 60}) {
    uint8_t o[4];
    dbk__put32(o, (uint32_t)v);
    ASSERT_EQ(0, dbk_rec_create(Rec("other_rec"), o, task, 0));
    a[v] = Cur();
  }
  auto keys = [&](uint64_t page) {
    dbk__pg pg;
    EXPECT_EQ(0, dio_get_page(kf, page, false, false, &pg));
    std::vector<int32_t> v;
    for (int i = 0; i < dbk__geti16(pg.mem + 4); i++)
      v.push_back((int32_t)dbk__get32(pg.mem + 6 + i * S + 10));
    return v;
  };
  auto child = [&](uint64_t page, int i) {
    dbk__pg pg;
    EXPECT_EQ(0, dio_get_page(kf, page, false, false, &pg));
    return dbk__get64(pg.mem + 6 + i * S);
  };
  ASSERT_EQ(std::vector<int32_t>{30}, keys(1));
  uint64_t left = child(1, 0), right = child(1, 1);
  EXPECT_EQ((std::vector<int32_t>{10, 20}), keys(left));
  EXPECT_EQ((std::vector<int32_t>{40, 50, 60}), keys(right));
  auto del = [&](int32_t v) {
    ASSERT_EQ(0, dbk_cur_set_addr(&a[v], task, 0));
    ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
  };
  del(10);  // left has 1 < h; 1 + 3 + 1 >= m and 1 + 1 < 3: the separator moves left
  EXPECT_EQ(std::vector<int32_t>{40}, keys(1));
  EXPECT_EQ((std::vector<int32_t>{20, 30}), keys(left));
  EXPECT_EQ((std::vector<int32_t>{50, 60}), keys(right));
  del(60);  // right has 1; 2 + 1 + 1 < m under a one-key root: the root takes all
  EXPECT_EQ((std::vector<int32_t>{20, 30, 40, 50}), keys(1));
  EXPECT_EQ(~0ull, child(1, 0));
  EXPECT_NE(~0ull, task->pz[kf].dchain);  // both leaves went to the delete chain
  uint8_t o[4];
  dbk__put32(o, 45);
  ASSERT_EQ(0, dbk_rec_create(Rec("other_rec"), o, task, 0));  // splits again, reusing a freed page
  EXPECT_EQ(std::vector<int32_t>{40}, keys(1));
  EXPECT_TRUE(child(1, 0) == left || child(1, 0) == right || child(1, 1) == left ||
              child(1, 1) == right);
}

TEST_F(DbkKeys, DuplicatesInAddressOrderAndAbsentValues) {
  std::vector<dbk_addr_t> a;
  for (int i = 0; i < 9; i++) a.push_back(Create(100 + i, i % 3 == 0 ? 7 : 1000 + i));
  int f = Fld("item_val");
  ASSERT_EQ(0, Find("item_val", 7));
  EXPECT_EQ(a[0], Cur());
  ASSERT_EQ(0, dbk_key_next(f, task, 0));
  EXPECT_EQ(a[3], Cur());
  ASSERT_EQ(0, dbk_key_next(f, task, 0));
  EXPECT_EQ(a[6], Cur());
  ASSERT_EQ(0, dbk_key_next(f, task, 0));
  EXPECT_EQ(1001, ReadVal());
  ASSERT_EQ(0, dbk_key_last(f, task, 0));
  EXPECT_EQ(1008, ReadVal());
  // The next entry in the file belongs to another key number: end of key.
  EXPECT_EQ(DBK_NOT_FOUND, dbk_key_next(f, task, 0));
  EXPECT_EQ(0, dbk_key_next(f, task, 0));  // past the end: starts again
  EXPECT_EQ(7, ReadVal());
  // Absent value: status 2, current record unchanged, next gives the greater.
  dbk_addr_t before = Cur();
  EXPECT_EQ(DBK_NOT_FOUND, Find("item_val", 500));
  EXPECT_EQ(before, Cur());
  ASSERT_EQ(0, dbk_key_next(f, task, 0));
  EXPECT_EQ(1001, ReadVal());
  EXPECT_EQ(DBK_NOT_FOUND, Find("item_val", 500));
  ASSERT_EQ(0, dbk_key_prev(f, task, 0));
  EXPECT_EQ(7, ReadVal());
  EXPECT_EQ(DBK_NOT_FOUND, Find("item_val", -5));
  EXPECT_EQ(DBK_NOT_FOUND, dbk_key_prev(f, task, 0));
  // Reset and read without a position.
  EXPECT_EQ(0, dbk_key_find(f, nullptr, task, 0));
  uint8_t b[4];
  EXPECT_EQ(DBK_NO_KEY_POSITION, dbk_key_read(b, task));
}

TEST_F(DbkKeys, UniquenessAndRewriteKeepKeysInStep) {
  Create(1, 5, "alpha");
  uint8_t img[32] = {0};
  dbk__put32(img, 1);
  snprintf((char*)img + 8, 12, "other");
  int64_t next = task->pz[task->dbs[0].files.start].next;
  EXPECT_EQ(DBK_DUPLICATE, dbk_rec_create(Rec("item_rec"), img, task, 0));
  EXPECT_EQ((uint64_t)next, task->pz[task->dbs[0].files.start].next);
  dbk_addr_t b = Create(2, 6, "beta");
  // Rewrite to a taken unique value: refused, nothing changes.
  dbk__put32(img, 1);
  EXPECT_EQ(DBK_DUPLICATE, dbk_rec_write(img, task, 0));
  ASSERT_EQ(0, Find("item_id", 2));
  EXPECT_EQ(b, Cur());
  // Rewrite to free values moves every key entry.
  dbk__put32(img, 3);
  dbk__put32(img + 4, 60);
  snprintf((char*)img + 8, 12, "gamma");
  ASSERT_EQ(0, dbk_rec_write(img, task, 0));
  EXPECT_EQ(DBK_NOT_FOUND, Find("item_id", 2));
  ASSERT_EQ(0, Find("item_id", 3));
  EXPECT_EQ(b, Cur());
  ASSERT_EQ(0, Find("item_val", 60));
  char name[12] = "gamma";
  ASSERT_EQ(0, dbk_key_find(Fld("item_name"), name, task, 0));
  // Field write of a unique key checks too.
  int32_t one = 1;
  uint8_t v[4];
  dbk__put32(v, (uint32_t)one);
  EXPECT_EQ(DBK_DUPLICATE, dbk_field_write(Fld("item_id"), v, task, 0));
  dbk__put32(v, 77);
  ASSERT_EQ(0, dbk_field_write(Fld("item_id"), v, task, 0));
  ASSERT_EQ(0, Find("item_id", 77));
  EXPECT_EQ(b, Cur());
  testing::internal::CaptureStderr();
  EXPECT_EQ(-15, dbk_field_write(Fld("item_nv"), v, task, 0));
  EXPECT_EQ(-39, dbk_field_write(Fld("item_name"), v, task, 0));  // a compound component
  EXPECT_EQ(-17, dbk_key_find(Fld("item_w"), v, task, 0));
  testing::internal::GetCapturedStderr();
}

TEST_F(DbkKeys, CompoundKeyWithDescendingComponents) {
  // item_nv = item_name ascending, item_val descending.
  Create(1, 1, "b");
  Create(2, 3, "a");
  Create(3, 2, "a");
  Create(4, 9, "a");
  Create(5, 0, "c", 0, -1.5);
  Create(6, 0, "d", 0, 2.5);
  int f = Fld("item_nv");
  std::vector<std::pair<std::string, int32_t>> got;
  for (int rc = dbk_key_first(f, task, 0); rc == 0; rc = dbk_key_next(f, task, 0)) {
    uint8_t b[16];
    ASSERT_EQ(0, dbk_key_read(b, task));
    got.push_back({std::string((char*)b), (int32_t)dbk__get32(b + 12)});
  }
  std::vector<std::pair<std::string, int32_t>> want = {{"a", 9}, {"a", 3}, {"a", 2},
                                                       {"b", 1}, {"c", 0}, {"d", 0}};
  EXPECT_EQ(want, got);
  // Find takes the untransformed value.
  uint8_t k[16] = {0};
  memcpy(k, "a", 2);
  dbk__put32(k + 12, 3);
  ASSERT_EQ(0, dbk_key_find(f, k, task, 0));
  uint8_t id[4];
  ASSERT_EQ(0, dbk_field_read(Fld("item_id"), id, task, 0));
  EXPECT_EQ(2u, dbk__get32(id));
  // Field read of a compound returns its components untransformed.
  uint8_t r[16];
  ASSERT_EQ(0, dbk_field_read(f, r, task, 0));
  EXPECT_STREQ("a", (char*)r);
  EXPECT_EQ(3u, dbk__get32(r + 12));
  // Descending double: 2.5 before -1.5 before 0 ... order by negated value.
  int wd = Fld("item_wd");
  ASSERT_EQ(0, dbk_key_first(wd, task, 0));
  double w;
  ASSERT_EQ(0, dbk_field_read(Fld("item_w"), &w, task, 0));
  EXPECT_EQ(2.5, w);
  ASSERT_EQ(0, dbk_key_last(wd, task, 0));
  ASSERT_EQ(0, dbk_field_read(Fld("item_w"), &w, task, 0));
  EXPECT_EQ(-1.5, w);
}

TEST_F(DbkKeys, IgnorecaseCountryTableFoldsLetters) {
  Close();
  { std::ofstream(dir + "tvdbk.ctb") << "ignorecase\n"; }
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  ASSERT_EQ(0, dbk_open("keys", "c", task));
  dbk_addr_t a = Create(1, 0, "Abc");
  Create(2, 0, "aBC");
  char probe[12] = "ABC";
  EXPECT_EQ(0, dbk_key_find(Fld("item_name"), probe, task, 0));
  EXPECT_EQ(a, Cur());
  ASSERT_EQ(0, dbk_key_next(Fld("item_name"), task, 0));  // an equal value
  char got[12];
  ASSERT_EQ(0, dbk_key_read(got, task));
  EXPECT_STREQ("aBC", got);
  Close();
  unlink((dir + "tvdbk.ctb").c_str());
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  ASSERT_EQ(0, dbk_open("keys", "c", task));
  EXPECT_EQ(DBK_NOT_FOUND, dbk_key_find(Fld("item_name"), probe, task, 0));
}

TEST_F(DbkKeys, CountryTableExpansionAndSubSort) {
  // 'x' sorts as "ss"; 'y' like 'a' but after it.
  Close();
  { std::ofstream(dir + "tvdbk.ctb") << "x,x,0,ss\ny,y,1,a\n"; }
  ASSERT_EQ(0, dbk_task_open(&task));
  ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
  ASSERT_EQ(0, dbk_open("keys", "c", task));
  int f = Fld("item_name");
  int fa = task->dbs[0].fields.start + f % 1000 +
           task->recs[task->dbs[0].recs.start + 1].first_field - task->dbs[0].fields.start;
  char a[12] = "ass", b[12] = "ax", c[12] = "ya", d[12] = "ab";
  EXPECT_EQ(0, dbk__field_cmp(fa, (uint8_t*)a, (uint8_t*)b));
  EXPECT_GT(dbk__field_cmp(fa, (uint8_t*)c, (uint8_t*)d), 0);
  EXPECT_LT(dbk__field_cmp(fa, (uint8_t*)d, (uint8_t*)"yb"), 0);
}

TEST_F(DbkKeys, OptionalKeysAreStoredOnRequest) {
  dbk_addr_t a = Create(1, 0, "", 42);
  int f = Fld("item_tag");
  EXPECT_EQ(DBK_NOT_FOUND, Find("item_tag", 42));
  ASSERT_EQ(0, dbk_cur_set_addr(&a, task, 0));
  EXPECT_EQ(DBK_NOT_FOUND, dbk_key_exists(f, task, 0));
  EXPECT_EQ(0, dbk_key_store(f, task, 0));
  EXPECT_EQ(0, dbk_key_store(f, task, 0));  // already stored
  EXPECT_EQ(0, dbk_key_exists(f, task, 0));
  ASSERT_EQ(0, Find("item_tag", 42));
  EXPECT_EQ(a, Cur());
  dbk_addr_t b = Create(2, 0, "", 42);
  EXPECT_EQ(DBK_DUPLICATE, dbk_key_store(f, task, 0));  // unique optional key
  ASSERT_EQ(0, dbk_cur_set_addr(&a, task, 0));
  EXPECT_EQ(0, dbk_key_delete(f, task, 0));
  EXPECT_EQ(DBK_NOT_FOUND, dbk_key_delete(f, task, 0));
  ASSERT_EQ(0, dbk_cur_set_addr(&b, task, 0));
  EXPECT_EQ(0, dbk_key_store(f, task, 0));
  ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));  // removes the stored entry
  EXPECT_EQ(DBK_NOT_FOUND, Find("item_tag", 42));
  testing::internal::CaptureStderr();
  ASSERT_EQ(0, dbk_cur_set_addr(&a, task, 0));
  EXPECT_EQ(-37, dbk_key_store(Fld("item_id"), task, 0));
  EXPECT_EQ(-17, dbk_key_store(Fld("item_w"), task, 0));
  testing::internal::GetCapturedStderr();
}

TEST_F(DbkKeys, DamagedNodesGiveKeyFileInconsistency) {
  for (int i = 0; i < 30; i++) Create(i, i);
  Close();
  std::string k = Path("keys.k01");
  const std::vector<uint8_t> good = dbk_test_read(k);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> edit;
  };
  const Case cases[] = {
      {"root count above m", [](auto& b) { dbk__put16(&b[1024 + 4], 999); }},
      {"negative count", [](auto& b) { dbk__put16(&b[1024 + 4], 0xFFFF); }},
      {"child 0", [](auto& b) { dbk__put64(&b[1024 + 6], 0); }},
      {"child beyond the file", [](auto& b) { dbk__put64(&b[1024 + 6], 1u << 30); }},
      {"child loops to the root", [](auto& b) { dbk__put64(&b[1024 + 6], 1); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.edit(b);
    dbk_test_write(k, b);
    ASSERT_EQ(0, dbk_task_open(&task));
    ASSERT_EQ(0, dbk_set_db_dir(dir.c_str(), task));
    ASSERT_EQ(0, dbk_open("keys", "c", task));
    testing::internal::CaptureStderr();
    EXPECT_EQ(-910, Find("item_id", 3)) << c.what;
    EXPECT_EQ(-910, dbk_key_first(Fld("item_id"), task, 0)) << c.what;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("key file inconsistency")) << c.what;
    Close();
    EXPECT_EQ(b, dbk_test_read(k)) << c.what;
  }
}

}  // namespace

namespace {

// Nodes of 45 keys hold the three integer keys side by side, so the search
// inside a node meets runs of one key number, runs that end at another,
// clusters, wide gaps and the extremes of signed and unsigned values.
const char* kWideSchema =
    "database wide page 1024\n"
    "file 0 wide.d01 data\n"
    "file 1 wide.k01 key\n"
    "record 0 w_rec file 0\n"
    "  field 0 w_id  long key unique\n"
    "  field 1 w_val long key duplicate\n"
    "  field 2 w_u   long unsigned key duplicate\n";

class DbkWideKeys : public DbkFixture {
 protected:
  void SetUp() override { Open(kWideSchema); }
};

// A scan of the middle key of the file walks thousands of entries through
// leaves and inner nodes in order, stops where the next key number begins,
// and asks the page cache for about one node an entry: a step inside a leaf
// uses the node it already holds.
TEST_F(DbkWideKeys, AScanInKeyOrderAsksForAboutOneNodeAnEntry) {
  const int n = 3000;
  std::mt19937 rng(7);
  for (int i = 0; i < n; i++) {
    uint8_t img[12];
    dbk__put32(img, (uint32_t)i);
    dbk__put32(img + 4, (uint32_t)((int32_t)(rng() % 401) - 200));
    dbk__put32(img + 8, rng());
    ASSERT_EQ(0, dbk_rec_create(10000, img, task, 0));
  }
  for (bool forward : {true, false}) {
    int f = Fld("w_val"), got = 0, rc;
    int64_t prev_v = forward ? INT64_MIN : INT64_MAX;
    dbk_addr_t prev_a = 0;
    int64_t requests;
    dbk_stats_zero();
    for (rc = forward ? dbk_key_first(f, task, 0) : dbk_key_last(f, task, 0); rc == 0;
         rc = forward ? dbk_key_next(f, task, 0) : dbk_key_prev(f, task, 0), got++) {
      uint8_t b[4];
      ASSERT_EQ(0, dbk_key_read(b, task));
      int64_t v = (int32_t)dbk__get32(b);
      dbk_addr_t a;
      ASSERT_EQ(0, dbk_cur_get_addr(&a, task, 0));
      if (got > 0) {
        ASSERT_TRUE(forward ? (v > prev_v || (v == prev_v && a > prev_a))
                            : (v < prev_v || (v == prev_v && a < prev_a)))
            << got;
      }
      prev_v = v;
      prev_a = a;
    }
    dbk_stats_get(&requests, nullptr, nullptr);
    EXPECT_EQ(DBK_NOT_FOUND, rc);
    EXPECT_EQ(n, got);
    EXPECT_LT(requests, n + n / 2) << (forward ? "forward" : "backward");
  }
}

// Finds in key order start from the leaf the previous find left: every
// value, present or absent, gives the answer and the position a search from
// the root gives (the next and previous entries from it), deletes in between
// included, while most finds read a single node.
TEST_F(DbkWideKeys, FindsInKeyOrderAnswerAsFromTheRoot) {
  const int n = 1500;
  std::set<int32_t> ids;
  for (int i = 0; i < n; i++) {
    uint8_t img[12];
    dbk__put32(img, (uint32_t)(2 * i));
    dbk__put32(img + 4, (uint32_t)(i % 7));
    dbk__put32(img + 8, (uint32_t)i);
    ASSERT_EQ(0, dbk_rec_create(10000, img, task, 0));
    ids.insert(2 * i);
  }
  auto key = [&]() {
    uint8_t b[4];
    EXPECT_EQ(0, dbk_key_read(b, task));
    return (int32_t)dbk__get32(b);
  };
  int f = Fld("w_id");
  int64_t requests = 0;
  dbk_stats_zero();
  for (int32_t v = -1; v <= 2 * n; v++) {
    if (v % 97 == 0 && ids.count(v + 2)) {  // a change: the next finds start from the root
      uint8_t b[4];
      dbk__put32(b, (uint32_t)(v + 2));
      ASSERT_EQ(0, dbk_key_find(f, b, task, 0));
      ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
      ids.erase(v + 2);
    }
    uint8_t b[4];
    dbk__put32(b, (uint32_t)v);
    int rc = dbk_key_find(f, b, task, 0);
    ASSERT_EQ(ids.count(v) ? 0 : DBK_NOT_FOUND, rc) << v;
    if (rc == 0) {
      EXPECT_EQ(v, key());
    }
    auto after = ids.upper_bound(v);
    auto before = ids.lower_bound(v);
    if (v % 2 == 0) {
      rc = dbk_key_next(f, task, 0);
      if (after == ids.end()) {
        EXPECT_EQ(DBK_NOT_FOUND, rc) << v;
      } else {
        ASSERT_EQ(0, rc) << v;
        EXPECT_EQ(*after, key()) << v;
      }
    } else {
      rc = dbk_key_prev(f, task, 0);
      if (before == ids.begin()) {
        EXPECT_EQ(DBK_NOT_FOUND, rc) << v;
      } else {
        ASSERT_EQ(0, rc) << v;
        EXPECT_EQ(*std::prev(before), key()) << v;
      }
    }
  }
  dbk_stats_get(&requests, nullptr, nullptr);
  // A find from the root reads three nodes here; a step one or two.
  EXPECT_LT(requests, 3 * (2 * n + 2)) << "page requests";
  // Steps that carried the position into other leaves: a find of a value of
  // the leaf it left is still found, ahead of it and behind it.
  for (int32_t want : {*ids.lower_bound(10), *ids.lower_bound(1500), *ids.lower_bound(2800)}) {
    uint8_t b[4];
    dbk__put32(b, (uint32_t)want);
    ASSERT_EQ(0, dbk_key_find(f, b, task, 0));
    for (int step = 0; step < 100; step++)
      if (dbk_key_next(f, task, 0) != 0) break;
    ASSERT_EQ(0, dbk_key_find(f, b, task, 0)) << want;
    EXPECT_EQ(want, key());
    for (int step = 0; step < 100; step++)
      if (dbk_key_prev(f, task, 0) != 0) break;
    ASSERT_EQ(0, dbk_key_find(f, b, task, 0)) << want;
    EXPECT_EQ(want, key());
  }
}

// A find of a value whose entries run over several leaves lands on its first
// entry wherever the position was left: on the next value's first entry (in a
// leaf that may begin inside this value's run), or steps further on.
TEST_F(DbkWideKeys, FindsOfARunOverLeavesLandOnItsFirstEntry) {
  const int values = 40, per_value = 30;
  std::map<int32_t, dbk_addr_t> first;
  for (int i = 0; i < values * per_value; i++) {
    uint8_t img[12];
    dbk__put32(img, (uint32_t)i);
    dbk__put32(img + 4, (uint32_t)(i % values));
    dbk__put32(img + 8, (uint32_t)(i % 7));
    ASSERT_EQ(0, dbk_rec_create(10000, img, task, 0));
    dbk_addr_t a;
    ASSERT_EQ(0, dbk_cur_get_addr(&a, task, 0));
    if (!first.count(i % values)) first[i % values] = a;
  }
  const int f = Fld("w_val");
  auto find_first = [&](int32_t v) {
    uint8_t b[4];
    dbk__put32(b, (uint32_t)v);
    ASSERT_EQ(0, dbk_key_find(f, b, task, 0)) << v;
    dbk_addr_t a;
    ASSERT_EQ(0, dbk_cur_get_addr(&a, task, 0));
    ASSERT_EQ(first[v], a) << v;
  };
  for (int steps : {0, 10, 25}) {
    for (int32_t v = values - 1; v >= 0; v--) {
      ASSERT_NO_FATAL_FAILURE(find_first(v));
      for (int s = 0; s < steps; s++) ASSERT_EQ(0, dbk_key_next(f, task, 0)) << v;
    }
    for (int32_t v = 0; v < values; v++) ASSERT_NO_FATAL_FAILURE(find_first(v));
  }
}

// A find asked again of the value it was last asked gives the answer the
// tree gives now: after the entry is deleted and stored again, after steps
// moved the position along a run of equal values, and after a find on
// another key made another record current.
TEST_F(DbkWideKeys, AFindAskedAgainAnswersAsTheTreeStandsNow) {
  auto create = [&](int32_t id, int32_t val) {
    uint8_t img[12] = {0};
    dbk__put32(img, (uint32_t)id);
    dbk__put32(img + 4, (uint32_t)val);
    EXPECT_EQ(0, dbk_rec_create(10000, img, task, 0));
    dbk_addr_t a = 0;
    EXPECT_EQ(0, dbk_cur_get_addr(&a, task, 0));
    return a;
  };
  std::map<int32_t, dbk_addr_t> first_of_val;
  std::map<int32_t, dbk_addr_t> by_id;
  for (int32_t i = 0; i < 300; i++) {
    dbk_addr_t a = create(2 * i, i % 5);
    by_id[2 * i] = a;
    if (!first_of_val.count(i % 5)) first_of_val[i % 5] = a;
  }
  const int fid = Fld("w_id"), fval = Fld("w_val");
  // Finds v twice on field f: both give rc, and on a find the address.
  auto find_twice = [&](int f, int32_t v, int rc, dbk_addr_t want) {
    for (int round = 0; round < 2; round++) {
      uint8_t b[4];
      dbk__put32(b, (uint32_t)v);
      ASSERT_EQ(rc, dbk_key_find(f, b, task, 0)) << v << " round " << round;
      if (rc != 0) continue;
      dbk_addr_t a = 0;
      ASSERT_EQ(0, dbk_cur_get_addr(&a, task, 0));
      EXPECT_EQ(want, a) << v << " round " << round;
      ASSERT_EQ(0, dbk_key_read(b, task));
      EXPECT_EQ(v, (int32_t)dbk__get32(b));
    }
  };
  ASSERT_NO_FATAL_FAILURE(find_twice(fid, 100, 0, by_id[100]));
  ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
  ASSERT_NO_FATAL_FAILURE(find_twice(fid, 100, DBK_NOT_FOUND, 0));
  // The position an absent value left stays where a find puts it.
  ASSERT_EQ(0, dbk_key_next(fid, task, 0));
  uint8_t b[4];
  ASSERT_EQ(0, dbk_key_read(b, task));
  EXPECT_EQ(102, (int32_t)dbk__get32(b));
  ASSERT_NO_FATAL_FAILURE(find_twice(fid, 101, DBK_NOT_FOUND, 0));
  dbk_addr_t again = create(101, 3);
  ASSERT_NO_FATAL_FAILURE(find_twice(fid, 101, 0, again));

  // Steps along the run of a duplicate value, then the same find: its first
  // entry again, not where the steps left the position.
  for (int steps : {0, 1, 7}) {
    ASSERT_NO_FATAL_FAILURE(find_twice(fval, 2, 0, first_of_val[2]));
    for (int s = 0; s < steps; s++) ASSERT_EQ(0, dbk_key_next(fval, task, 0));
    ASSERT_NO_FATAL_FAILURE(find_twice(fval, 2, 0, first_of_val[2])) << steps;
  }
  // Another key's find makes its record current; the first find again
  // makes its own record current once more.
  ASSERT_NO_FATAL_FAILURE(find_twice(fid, 200, 0, by_id[200]));
  ASSERT_NO_FATAL_FAILURE(find_twice(fval, 4, 0, first_of_val[4]));
  ASSERT_NO_FATAL_FAILURE(find_twice(fid, 200, 0, by_id[200]));
}

TEST_F(DbkWideKeys, IntegerFindsAgreeWithAnOrderedModel) {
  std::mt19937 rng(99);
  // Per field: value -> record addresses (ordered, as the key orders them).
  using Model = std::map<int64_t, std::set<dbk_addr_t>>;
  Model ids, vals, us;
  std::map<dbk_addr_t, std::array<uint32_t, 3>> recs;
  std::set<int32_t> used;
  auto make_id = [&]() -> int32_t {
    for (;;) {
      int32_t v;
      switch (rng() % 4) {
        case 0:
          v = (int32_t)rng();
          break;  // anywhere
        case 1:
          v = (int32_t)(rng() % 200) - 100;
          break;  // a cluster around zero
        case 2:
          v = INT32_MIN + (int32_t)(rng() % 50);
          break;  // the extremes
        default:
          v = INT32_MAX - (int32_t)(rng() % 50);
          break;
      }
      if (used.insert(v).second) return v;
    }
  };
  auto add = [&](int n) {
    for (int i = 0; i < n; i++) {
      uint32_t f[3] = {(uint32_t)make_id(), (uint32_t)((int32_t)(rng() % 61) - 30),
                       rng() % 3 ? (uint32_t)rng() : (uint32_t)(0x80000000u + rng() % 5)};
      uint8_t img[12];
      for (int j = 0; j < 3; j++) dbk__put32(img + 4 * j, f[j]);
      ASSERT_EQ(0, dbk_rec_create(10000, img, task, 0));
      dbk_addr_t a;
      ASSERT_EQ(0, dbk_cur_get_addr(&a, task, 0));
      recs[a] = {f[0], f[1], f[2]};
      ids[(int32_t)f[0]].insert(a);
      vals[(int32_t)f[1]].insert(a);
      us[f[2]].insert(a);
    }
  };
  auto drop = [&](int n) {
    for (int i = 0; i < n && !recs.empty(); i++) {
      auto it = std::next(recs.begin(), (long)(rng() % recs.size()));
      dbk_addr_t a = it->first;
      ASSERT_EQ(0, dbk_cur_set_addr(&a, task, 0));
      ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
      auto erase = [&](Model& m, int64_t v) {
        m[v].erase(a);
        if (m[v].empty()) m.erase(v);
      };
      erase(ids, (int32_t)it->second[0]);
      erase(vals, (int32_t)it->second[1]);
      erase(us, it->second[2]);
      used.erase((int32_t)it->second[0]);
      recs.erase(it);
    }
  };
  // Every value held, its neighbours and the ends of the range: a find lands
  // on the first entry of the value, or between its neighbours.
  auto check = [&](int field, const Model& m, bool is_unsigned) {
    std::set<int64_t> probes = {is_unsigned ? 0 : INT32_MIN,
                                is_unsigned ? 0xFFFFFFFFll : INT32_MAX};
    for (auto& [v, as] : m)
      for (int64_t d : {-1, 0, 1}) probes.insert(v + d);
    for (int64_t p : probes) {
      if (p < (is_unsigned ? 0 : INT32_MIN) || p > (is_unsigned ? 0xFFFFFFFFll : INT32_MAX))
        continue;
      uint8_t b[4];
      dbk__put32(b, (uint32_t)p);
      int rc = dbk_key_find(field, b, task, 0);
      auto it = m.lower_bound(p);
      if (it != m.end() && it->first == p) {
        ASSERT_EQ(0, rc) << field << " " << p;
        dbk_addr_t a;
        ASSERT_EQ(0, dbk_cur_get_addr(&a, task, 0));
        ASSERT_EQ(*it->second.begin(), a) << field << " " << p;
        continue;
      }
      ASSERT_EQ(DBK_NOT_FOUND, rc) << field << " " << p;
      rc = dbk_key_next(field, task, 0);
      if (it == m.end()) {
        ASSERT_EQ(DBK_NOT_FOUND, rc) << field << " " << p;
      } else {
        ASSERT_EQ(0, rc) << field << " " << p;
        ASSERT_EQ(0, dbk_key_read(b, task));
        ASSERT_EQ((uint32_t)it->first, dbk__get32(b)) << field << " " << p;
      }
    }
  };
  for (int round = 0; round < 3; round++) {
    ASSERT_NO_FATAL_FAILURE(add(700));
    ASSERT_NO_FATAL_FAILURE(drop(250));
    ASSERT_NO_FATAL_FAILURE(check(Fld("w_id"), ids, false));
    ASSERT_NO_FATAL_FAILURE(check(Fld("w_val"), vals, false));
    ASSERT_NO_FATAL_FAILURE(check(Fld("w_u"), us, true));
  }
}

}  // namespace

namespace {

// A compound of a signed, a descending unsigned and a signed integer part,
// with values from small sets and the extremes so that entries tie on their
// first parts and signs decide.
const char* kTupleSchema =
    "database tuple page 1024\n"
    "file 0 tuple.d01 data\n"
    "file 1 tuple.k01 key\n"
    "record 0 t_rec file 0\n"
    "  field 0 t_a long\n"
    "  field 1 t_u long unsigned\n"
    "  field 2 t_b long\n"
    "  compound 3 t_key duplicate keyfile tuple.k01 = t_a, t_u desc, t_b\n";

class DbkTupleKeys : public DbkFixture {
 protected:
  void SetUp() override { Open(kTupleSchema); }
};

TEST_F(DbkTupleKeys, IntegerPartsOrderAndFindAsTheirTypesSay) {
  std::mt19937 rng(7);
  const int32_t signed_vals[] = {INT32_MIN, -2, -1, 0, 1, 2, INT32_MAX};
  const uint32_t unsigned_vals[] = {0, 1, 0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu};
  struct Tuple {
    int32_t a;
    uint32_t u;
    int32_t b;
  };
  // The key's order: a ascending, u descending, b ascending, then address.
  auto before = [](const Tuple& x, const Tuple& y) {
    if (x.a != y.a) return x.a < y.a;
    if (x.u != y.u) return x.u > y.u;
    return x.b < y.b;
  };
  using Entry = std::pair<Tuple, dbk_addr_t>;
  std::vector<Entry> model;
  for (int i = 0; i < 600; i++) {
    Tuple t{signed_vals[rng() % 7], unsigned_vals[rng() % 6], signed_vals[rng() % 7]};
    uint8_t img[12];
    dbk__put32(img, (uint32_t)t.a);
    dbk__put32(img + 4, t.u);
    dbk__put32(img + 8, (uint32_t)t.b);
    ASSERT_EQ(0, dbk_rec_create(Rec("t_rec"), img, task, 0));
    dbk_addr_t a;
    ASSERT_EQ(0, dbk_cur_get_addr(&a, task, 0));
    model.push_back({t, a});
  }
  std::sort(model.begin(), model.end(), [&](const Entry& x, const Entry& y) {
    return before(x.first, y.first) || (!before(y.first, x.first) && x.second < y.second);
  });
  int f = Fld("t_key");
  auto read = [&] {
    uint8_t b[12];
    EXPECT_EQ(0, dbk_key_read(b, task));
    return Tuple{(int32_t)dbk__get32(b), dbk__get32(b + 4), (int32_t)dbk__get32(b + 8)};
  };
  auto same = [&](const Tuple& x, const Tuple& y) { return !before(x, y) && !before(y, x); };
  size_t n = 0;
  for (int rc = dbk_key_first(f, task, 0); rc == 0; rc = dbk_key_next(f, task, 0), n++) {
    ASSERT_LT(n, model.size());
    ASSERT_TRUE(same(model[n].first, read())) << n;
    dbk_addr_t a;
    ASSERT_EQ(0, dbk_cur_get_addr(&a, task, 0));
    ASSERT_EQ(model[n].second, a) << n;
  }
  ASSERT_EQ(model.size(), n);
  // Every combination of the values, held or not: a find lands on the first
  // entry of the tuple, or before the next one in the key's order.
  for (int32_t a : signed_vals)
    for (uint32_t u : unsigned_vals)
      for (int32_t b : signed_vals) {
        Tuple t{a, u, b};
        uint8_t k[12];
        dbk__put32(k, (uint32_t)a);
        dbk__put32(k + 4, u);
        dbk__put32(k + 8, (uint32_t)b);
        int rc = dbk_key_find(f, k, task, 0);
        auto it =
            std::lower_bound(model.begin(), model.end(), t,
                             [&](const Entry& e, const Tuple& v) { return before(e.first, v); });
        if (it != model.end() && same(it->first, t)) {
          ASSERT_EQ(0, rc) << a << " " << u << " " << b;
          dbk_addr_t at;
          ASSERT_EQ(0, dbk_cur_get_addr(&at, task, 0));
          ASSERT_EQ(it->second, at) << a << " " << u << " " << b;
          continue;
        }
        ASSERT_EQ(DBK_NOT_FOUND, rc) << a << " " << u << " " << b;
        rc = dbk_key_next(f, task, 0);
        if (it == model.end()) {
          ASSERT_EQ(DBK_NOT_FOUND, rc);
        } else {
          ASSERT_EQ(0, rc) << a << " " << u << " " << b;
          ASSERT_TRUE(same(it->first, read())) << a << " " << u << " " << b;
        }
      }
}

// The same task opens a database of another dictionary, where the same
// record and field number is a text key in a key file of another node size:
// a key call then works from the new dictionary, not from what the first
// one's calls left behind.
TEST_F(DbkKeys, KeyCallsFollowTheDictionaryOfTheDatabaseOpenNow) {
  for (int32_t id = 1; id <= 40; id++) Create(id, id * 3);
  const int item_id = Fld("item_id");
  ASSERT_EQ(0, Find("item_id", 17));
  ASSERT_EQ(17, ReadVal());
  ASSERT_EQ(0, dbk_key_next(Fld("item_id"), task, 0));
  ASSERT_EQ(18, ReadVal());

  const char* names =
      "database names page 1024\n"
      "file 0 names.d01 data\n"
      "file 1 names.k01 key\n"
      "record 0 sys_rec file 0 system\n"
      "record 1 name_rec file 0\n"
      "  field 0 name_text char[12] key unique keyfile names.k01\n"
      "  field 1 name_n    long\n";
  ASSERT_NO_FATAL_FAILURE(OpenAnother(names));
  ASSERT_EQ(item_id, Fld("name_text"));
  std::vector<std::string> texts;
  for (int i = 0; i < 30; i++) texts.push_back("n" + std::to_string(1000 - i * 7));
  for (size_t i = 0; i < texts.size(); i++) {
    uint8_t img[16] = {0};
    memcpy(img, texts[i].data(), texts[i].size());
    dbk__put32(img + 12, (uint32_t)i);
    ASSERT_EQ(0, dbk_rec_create(Rec("name_rec"), img, task, 0)) << texts[i];
  }
  std::vector<std::string> sorted = texts;
  std::sort(sorted.begin(), sorted.end());
  const int f = Fld("name_text");
  for (size_t i = 0; i < texts.size(); i++) {
    char want[12] = {0};
    memcpy(want, texts[i].data(), texts[i].size());
    ASSERT_EQ(0, dbk_key_find(f, want, task, 0)) << texts[i];
    uint8_t img[16];
    ASSERT_EQ(0, dbk_rec_read(img, task, 0));
    ASSERT_EQ(i, dbk__get32(img + 12)) << texts[i];
  }
  std::vector<std::string> walked;
  for (int rc = dbk_key_first(f, task, 0); rc == 0; rc = dbk_key_next(f, task, 0)) {
    char got[13] = {0};
    ASSERT_EQ(0, dbk_key_read(got, task));
    walked.push_back(got);
  }
  ASSERT_EQ(sorted, walked);
  ASSERT_EQ(DBK_NOT_FOUND, dbk_key_find(f, "n0000\0\0\0\0\0\0", task, 0));
}

// A later open takes the key positions over: that of a database with fewer
// fields, then this one's again, finds no position of the first open left.
TEST_F(DbkKeys, AnOpenTakesNoPositionOverFromAnEarlierOne) {
  for (int32_t v : {10, 20, 30}) {
    uint8_t o[4];
    dbk__put32(o, (uint32_t)v);
    ASSERT_EQ(0, dbk_rec_create(Rec("other_rec"), o, task, 0));
  }
  ASSERT_EQ(0, Find("other_id", 20));
  const size_t fields = task->fields.size();  // other_id's is the last
  std::string err;
  ddl_schema one;
  ASSERT_TRUE(
      ddl_compile("database one page 1024\n"
                  "file 0 one.d01 data\n"
                  "file 1 one.k01 key\n"
                  "record 0 sys_rec file 0 system\n"
                  "record 1 one_rec file 0\n"
                  "  field 0 one_id long key unique keyfile one.k01\n",
                  &one, &err))
      << err;
  dbk_test_write(dir + "one.dbd", ddl_emit(one));
  ASSERT_EQ(0, dbk_close(task));
  ASSERT_EQ(0, dbk_open("one", "c", task));
  ASSERT_EQ(0, dbk_init_files(task, 0));
  ASSERT_LT(task->fields.size(), fields - 1);
  uint8_t k[4];
  dbk__put32(k, 5);
  ASSERT_EQ(0, dbk_rec_create(ddl_record_number(one, "one_rec"), k, task, 0));
  ASSERT_EQ(0, dbk_key_find(ddl_field_number(one, "one_id"), k, task, 0));
  ASSERT_EQ(0, dbk_close(task));
  ASSERT_EQ(0, dbk_open(schema.dbname.c_str(), "c", task));
  ASSERT_EQ(0, dbk_key_next(Fld("other_id"), task, 0));
  EXPECT_EQ(10, ReadVal());
  ASSERT_EQ(0, Find("other_id", 30));
  EXPECT_EQ(DBK_NOT_FOUND, dbk_key_next(Fld("other_id"), task, 0));
}

}  // namespace

namespace {

// More key fields in one key file than a change keeps by name: positions on
// every one of them are dropped by a change of that file.
std::string ManyKeysSchema(int n) {
  std::string s =
      "database many page 1024\n"
      "file 0 many.d01 data\n"
      "file 1 many.k01 key\n"
      "record 0 a_rec file 0\n";
  for (int i = 0; i < n; i++)
    s += "  field " + std::to_string(i) + " a" + std::to_string(i) + " long key duplicate\n";
  s += "record 1 b_rec file 0\n  field 0 b0 long key duplicate\n";
  return s;
}

class DbkManyKeys : public DbkFixture {
 protected:
  static constexpr int kFields = 40;
  void SetUp() override { Open(ManyKeysSchema(kFields)); }
};

TEST_F(DbkManyKeys, AChangeOfTheKeyFileDropsEveryPositionInIt) {
  for (int r = 0; r < 20; r++) {
    uint8_t img[4 * kFields];
    for (int i = 0; i < kFields; i++) dbk__put32(img + 4 * i, (uint32_t)(10 * r));
    ASSERT_EQ(0, dbk_rec_create(Rec("a_rec"), img, task, 0));
  }
  for (int changes = 0; changes < 2; changes++) {
    std::vector<int> held;  // absolute fields positioned on an entry
    for (int i = 0; i < kFields; i++) {
      uint8_t b[4];
      dbk__put32(b, 50);
      ASSERT_EQ(0, dbk_key_find(Fld("a" + std::to_string(i)), b, task, 0));
      held.push_back(task->last_key_field);
      ASSERT_EQ(1, task->keypos[(size_t)held.back()].state) << i;
    }
    uint8_t b[4];
    dbk__put32(b, (uint32_t)(7 + changes));
    ASSERT_EQ(0, dbk_rec_create(Rec("b_rec"), b, task, 0));
    for (size_t i = 0; i < held.size(); i++) {
      EXPECT_EQ(3, task->keypos[(size_t)held[i]].state) << "a" << i;
      ASSERT_EQ(0, dbk_key_next(Fld("a" + std::to_string(i)), task, 0)) << i;
      ASSERT_EQ(0, dbk_key_read(b, task));
      EXPECT_EQ(60u, dbk__get32(b)) << "a" << i;
    }
  }
}

}  // namespace

namespace {

// Records of 100 bytes, eight to a page of 1024; a pool of 8 pages holds a
// fraction of them.
const char* kWalkSchema =
    "database walk page 1024\n"
    "file 0 walk.d01 data\n"
    "file 1 walk.k01 key\n"
    "record 0 w_rec file 0\n"
    "  field 0 w_id  long key unique\n"
    "  field 1 w_tag long\n"
    "  field 2 w_pad char[92]\n";

class DbkWalks : public DbkFixture {
 protected:
  void SetUp() override { Open(kWalkSchema, 8); }
  static void Fill(uint8_t* img, uint32_t id, uint32_t tag) {
    memset(img, 0, 100);
    dbk__put32(img, id);
    dbk__put32(img + 4, tag);
    for (int i = 8; i < 100; i++) img[i] = (uint8_t)('a' + (id + tag + i) % 26);
  }
  // Walks w_id forward, then backward, checking every image against model.
  void ExpectWalk(const std::map<uint32_t, uint32_t>& model, const char* what) {
    const int f = Fld("w_id");
    for (bool forward : {true, false}) {
      auto it = model.begin();
      auto rit = model.rbegin();
      int rc = forward ? dbk_key_first(f, task, 0) : dbk_key_last(f, task, 0);
      size_t seen = 0;
      for (; rc == 0; rc = forward ? dbk_key_next(f, task, 0) : dbk_key_prev(f, task, 0)) {
        uint8_t img[100], want[100];
        ASSERT_EQ(0, dbk_rec_read(img, task, 0)) << what;
        const auto& e = forward ? *it++ : *rit++;
        Fill(want, e.first, e.second);
        ASSERT_EQ(0, memcmp(want, img, 100)) << what << " id " << e.first;
        seen++;
      }
      EXPECT_EQ(DBK_NOT_FOUND, rc) << what;
      EXPECT_EQ(model.size(), seen) << what;
    }
  }
};

// A walk through a key whose records lie scattered over the file reads what
// was written last: a page changed in the cache and not yet written, a
// transaction's changes spilled to its log, what an abort restored.
TEST_F(DbkWalks, ScatteredRecordsReadAsLastWritten) {
  const int n = 400;
  std::vector<uint32_t> ids(n);
  for (int i = 0; i < n; i++) ids[(size_t)i] = (uint32_t)(3 * i + 1);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(5));
  // The first record changed has eight before it in key order.
  std::swap(ids[0], *std::find_if(ids.begin(), ids.end(), [](uint32_t v) { return v > 100; }));
  std::map<uint32_t, uint32_t> model;
  for (uint32_t id : ids) {
    uint8_t img[100];
    Fill(img, id, 0);
    ASSERT_EQ(0, dbk_rec_create(Rec("w_rec"), img, task, 0));
    model[id] = 0;
  }
  auto rewrite = [&](uint32_t tag, int every) {
    for (int i = 0; i < n; i += every) {
      uint8_t b[4], img[100];
      dbk__put32(b, ids[(size_t)i]);
      ASSERT_EQ(0, dbk_key_find(Fld("w_id"), b, task, 0));
      Fill(img, ids[(size_t)i], tag);
      ASSERT_EQ(0, dbk_rec_write(img, task, 0));
      model[ids[(size_t)i]] = tag;
    }
  };
  Reopen();
  ASSERT_NO_FATAL_FAILURE(ExpectWalk(model, "after reopen"));
  // One change: its page stays in the cache, changed, and a walk from
  // entries before it reads it there.
  ASSERT_NO_FATAL_FAILURE(rewrite(1, n));
  {
    uint8_t b[4], img[100], want[100];
    for (int i : {n / 2, n / 3}) {  // pages read since, as a walk's last ones
      dbk__put32(b, ids[(size_t)i]);
      ASSERT_EQ(0, dbk_key_find(Fld("w_id"), b, task, 0));
      ASSERT_EQ(0, dbk_rec_read(img, task, 0));
    }
    dbk__put32(b, ids[0] - 3 * 8);
    ASSERT_EQ(0, dbk_key_find(Fld("w_id"), b, task, 0));
    for (int i = 0; i < 8; i++) ASSERT_EQ(0, dbk_key_next(Fld("w_id"), task, 0));
    ASSERT_EQ(0, dbk_rec_read(img, task, 0));
    Fill(want, ids[0], 1);
    EXPECT_EQ(0, memcmp(want, img, 100));
  }
  ASSERT_NO_FATAL_FAILURE(ExpectWalk(model, "one page changed in the cache"));
  ASSERT_NO_FATAL_FAILURE(rewrite(2, 3));
  ASSERT_NO_FATAL_FAILURE(ExpectWalk(model, "pages written in place"));
  std::map<uint32_t, uint32_t> before = model;
  ASSERT_EQ(0, dbk_trans_begin("walk", task));
  ASSERT_NO_FATAL_FAILURE(rewrite(3, 2));
  EXPECT_TRUE(task->trans_spilled);
  ASSERT_NO_FATAL_FAILURE(ExpectWalk(model, "inside a transaction"));
  ASSERT_EQ(0, dbk_trans_abort(task));
  model = before;
  ASSERT_NO_FATAL_FAILURE(ExpectWalk(model, "after the abort"));
}

// A walk's scattered records come from a mapping of the data file: records
// added after it was made are read too, and a file cut short under it by
// another program gives an error on the first record lost, not a fault, and
// no record that is not the one stored.
TEST_F(DbkWalks, ScatteredRecordsThroughAFileThatGrowsAndIsCutShort) {
  std::mt19937 rng(9);
  std::map<uint32_t, uint32_t> model;
  auto add = [&](int n) {
    std::vector<uint32_t> ids;
    while ((int)ids.size() < n) {
      uint32_t id = 1 + rng() % 100000;
      if (model.emplace(id, id % 7).second) ids.push_back(id);
    }
    for (uint32_t id : ids) {
      uint8_t img[100];
      Fill(img, id, id % 7);
      ASSERT_EQ(0, dbk_rec_create(Rec("w_rec"), img, task, 0));
    }
  };
  ASSERT_NO_FATAL_FAILURE(add(400));
  Reopen();
  ASSERT_NO_FATAL_FAILURE(ExpectWalk(model, "first walk"));
  dbk__cur = task;
  const dbk__file& d = task->files[(size_t)task->dbs[0].files.start];
  ASSERT_NE(nullptr, d.map) << "the walk read no record through the mapping";
  const size_t mapped = d.map_len;
  ASSERT_NO_FATAL_FAILURE(add(400));  // most of their pages leave the pool for the file
  ASSERT_NO_FATAL_FAILURE(ExpectWalk(model, "after the file grew"));
  EXPECT_GT(d.map_len, mapped);
  // Twenty records into a walk, the file is cut to its first 4 KiB: every
  // later page of the mapping is gone.
  testing::internal::CaptureStderr();
  int rc = dbk_key_first(Fld("w_id"), task, 0), read = 0;
  for (auto it = model.begin(); rc == 0 && it != model.end(); ++it, read++) {
    if (read == 20) {
      ASSERT_EQ(0, truncate(Path("walk.d01").c_str(), 4096));
    }
    uint8_t img[100], want[100];
    if ((rc = dbk_rec_read(img, task, 0)) != 0) break;
    Fill(want, it->first, it->second);
    ASSERT_EQ(0, memcmp(want, img, 100)) << it->first;
    rc = dbk_key_next(Fld("w_id"), task, 0);
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_GE(read, 20);
  EXPECT_EQ(DBK_ERR_READ, rc) << err;
  EXPECT_NE(std::string::npos, err.find("missing")) << err;
  EXPECT_EQ(nullptr, d.map);
  EXPECT_TRUE(d.map_refused);  // the copy faulted, and the file is read from now on
  // A SIGBUS the copy did not cause still ends the process.
  EXPECT_DEATH(raise(SIGBUS), "");
}

// Records of a walk that share their pages are read a page at a time, not
// a record at a time: made in key order, and with four pages' records taken
// in turn (as one directory's entries in the order of their names' hashes).
TEST_F(DbkWalks, RecordsSharingPagesAreReadAPageAtATime) {
  const int n = 400;
  dbk__cur = task;
  const int spp = task->files[0].slots;
  struct Layout {
    const char* what;
    uint32_t (*id)(int r, int spp);
  };
  const Layout layouts[] = {
      {"in key order", [](int r, int) { return (uint32_t)r; }},
      {"four pages in turn",
       [](int r, int spp) {
         int g = r / (4 * spp), in = r % (4 * spp);
         return (uint32_t)(g * 4 * spp + in % spp * 4 + in / spp);
       }},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.what);
    Close();
    Open(kWalkSchema, 8);
    std::map<uint32_t, uint32_t> model;
    for (int r = 0; r < n; r++) {
      uint8_t img[100];
      Fill(img, l.id(r, spp), 7);
      ASSERT_EQ(0, dbk_rec_create(Rec("w_rec"), img, task, 0));
      model[l.id(r, spp)] = 7;
    }
    ASSERT_EQ((size_t)n, model.size());
    Reopen();
    dbk_stats_zero();
    ASSERT_NO_FATAL_FAILURE(ExpectWalk(model, l.what));
    int64_t requests, hits, reads;
    dbk_stats_get(&requests, &hits, &reads);
    dbk__cur = task;
    const int kf = task->dbs[0].files.start + 1;
    const int64_t data_pages = (n + spp - 1) / spp;
    const int64_t key_pages = (int64_t)task->pz[(size_t)kf].next - 1;
    // Two walks, each reading a page about once.
    EXPECT_LE(reads, 2 * (data_pages + key_pages) + 8) << data_pages << " data pages";
  }
}

}  // namespace

namespace {

// Two unique keys in key files of their own whose fields (0 and 65) fold
// onto one set of kept leaf paths: finds, inserts and deletes through either
// keep to its own tree.
std::string SharedPathSlotSchema() {
  std::string s =
      "database share page 1024\n"
      "file 0 share.d01 data\n"
      "file 1 share.k01 key slots 5\n"
      "file 2 share.k02 key slots 5\n"
      "record 0 s_rec file 0\n"
      "  field 0 s_a long key unique keyfile share.k01\n";
  for (int i = 1; i < 65; i++)
    s += "  field " + std::to_string(i) + " s_p" + std::to_string(i) + " long\n";
  return s + "  field 65 s_b long key unique keyfile share.k02\n";
}

// Finds in random order, each reading its record, through a pool of 8
// pages and a file of many more: the pages a find shares with every other
// (the key's root, read first) stay cached, while leaves and record pages
// come and go, whichever buffer the clock's hand stands at.
TEST_F(DbkWalks, TheKeysRootOutlastsRandomFindsAndTheirRecords) {
  const int n = 3000;
  for (int r = 0; r < n; r++) {
    uint8_t img[100];
    Fill(img, (uint32_t)r, 1);
    ASSERT_EQ(0, dbk_rec_create(Rec("w_rec"), img, task, 0));
  }
  Reopen();
  dbk__cur = task;
  static std::vector<uint64_t> key_reads;  // key pages in the order read
  static int key_file;
  key_reads.clear();
  key_file = task->dbs[0].files.start + 1;
  dbk_stats_set_io_callback(
      [](void*, int kind, int file, uint32_t lo, uint32_t hi) {
        if (kind == 0 && file == key_file) key_reads.push_back((uint64_t)hi << 32 | lo);
        return 0;
      },
      nullptr);
  std::mt19937 rng(7);
  uint64_t root = UINT64_MAX;
  for (int i = 0; i < 1500; i++) {
    const uint32_t id = rng() % n;
    uint8_t b[4], img[100], want[100];
    dbk__put32(b, id);
    ASSERT_EQ(0, dbk_key_find(Fld("w_id"), b, task, 0)) << id;
    if (root == UINT64_MAX) {
      ASSERT_GE(key_reads.size(), 2u);  // a root and a leaf at least
      root = key_reads[0];
    }
    ASSERT_EQ(0, dbk_rec_read(img, task, 0));
    Fill(want, id, 1);
    ASSERT_EQ(0, memcmp(want, img, 100)) << id;
  }
  dbk_stats_set_io_callback(nullptr, nullptr);
  std::map<uint64_t, int> reads;
  for (uint64_t page : key_reads) reads[page]++;
  ASSERT_GT(reads.size(), 8u);                    // the key alone is larger than the pool
  EXPECT_GT(key_reads.size(), 2 * reads.size());  // its leaves were read again and again
  EXPECT_EQ(1, reads[root]);
}

class DbkSharedPathSlot : public DbkFixture {
 protected:
  void SetUp() override { Open(SharedPathSlotSchema()); }
};

TEST_F(DbkSharedPathSlot, KeysWhosePathsShareAPlaceKeepToTheirOwnTrees) {
  const int fa = Fld("s_a"), fb = Fld("s_b");
  std::mt19937 rng(11);
  std::map<uint32_t, uint32_t> by_a;  // a -> b of the records alive
  std::set<uint32_t> bs;
  auto find = [&](int f, uint32_t v) {
    uint8_t k[4];
    dbk__put32(k, v);
    return dbk_key_find(f, k, task, 0);
  };
  for (int i = 0; i < 400; i++) {
    const uint32_t a = (uint32_t)(rng() % 5000) * 2 + 1, b = (uint32_t)(rng() % 5000) * 2 + 1;
    if (by_a.count(a) || bs.count(b)) continue;
    uint8_t img[66 * 4] = {};
    dbk__put32(img, a);
    dbk__put32(img + 65 * 4, b);
    ASSERT_EQ(0, dbk_rec_create(Rec("s_rec"), img, task, 0));
    by_a[a] = b;
    bs.insert(b);
    // Finds through both keys between the inserts, now and then a delete.
    EXPECT_EQ(DBK_NOT_FOUND, find(fb, b + 1));
    EXPECT_EQ(DBK_NOT_FOUND, find(fa, a + 1));
    if (i % 5 == 4) {
      auto it = std::next(by_a.begin(), (long)(rng() % by_a.size()));
      ASSERT_EQ(0, find(fa, it->first));
      ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
      bs.erase(it->second);
      by_a.erase(it);
    }
  }
  auto walk = [&](int f) {
    std::vector<uint32_t> got;
    for (int rc = dbk_key_first(f, task, 0); rc == 0; rc = dbk_key_next(f, task, 0)) {
      uint8_t k[4];
      EXPECT_EQ(0, dbk_key_read(k, task));
      got.push_back(dbk__get32(k));
    }
    return got;
  };
  std::vector<uint32_t> want_a, want_b(bs.begin(), bs.end());
  for (const auto& e : by_a) want_a.push_back(e.first);
  EXPECT_EQ(want_a, walk(fa));
  EXPECT_EQ(want_b, walk(fb));
  for (const auto& e : by_a) {
    ASSERT_EQ(0, find(fb, e.second)) << e.second;
    uint8_t img[66 * 4];
    ASSERT_EQ(0, dbk_rec_read(img, task, 0));
    EXPECT_EQ(e.first, dbk__get32(img));
  }
}

// Finds that take turns between the low and the high values of one key (and
// now and then the other key of the set), with inserts and deletes on both
// sides splitting and joining leaves: each answer is the tree's.
TEST_F(DbkSharedPathSlot, FindsTakingTurnsBetweenTwoPartsOfOneKeyAnswerAsItsEntries) {
  const int fa = Fld("s_a"), fb = Fld("s_b");
  std::mt19937 rng(5);
  std::map<uint32_t, uint32_t> by_a;  // a -> b of the records alive
  uint32_t next_b = 1;
  auto find = [&](int f, uint32_t v) {
    uint8_t k[4];
    dbk__put32(k, v);
    return dbk_key_find(f, k, task, 0);
  };
  auto create = [&](uint32_t a) {
    uint8_t img[66 * 4] = {};
    dbk__put32(img, a);
    dbk__put32(img + 65 * 4, next_b);
    ASSERT_EQ(0, dbk_rec_create(Rec("s_rec"), img, task, 0));
    by_a[a] = next_b++;
  };
  for (uint32_t a = 2; a <= 240; a += 2) create(a), create(a + 10000);
  for (int i = 0; i < 3000; i++) {
    const uint32_t a = (uint32_t)(rng() % 250) + (i % 2 ? 10000 : 0);
    const auto it = by_a.find(a);
    const int rc = find(fa, a);
    ASSERT_EQ(it != by_a.end() ? 0 : DBK_NOT_FOUND, rc) << i << " a " << a;
    if (rc == 0) {
      uint8_t img[66 * 4];
      ASSERT_EQ(0, dbk_rec_read(img, task, 0));
      ASSERT_EQ(it->second, dbk__get32(img + 65 * 4)) << a;
    }
    switch (rng() % 4) {
      case 0:  // a change on this side
        if (it == by_a.end()) {
          create(a);
        } else {
          ASSERT_EQ(0, find(fa, a));
          ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
          by_a.erase(it);
        }
        break;
      case 1:  // the other key of the set
        ASSERT_EQ(DBK_NOT_FOUND, find(fb, next_b + 7));
        break;
      default:
        break;
    }
  }
}

}  // namespace

namespace {

// Three slots a node: a few thousand texts make a tree many levels deep.
const char* kDeepSchema =
    "database deep page 1024\n"
    "file 0 deep.d01 data\n"
    "file 1 deep.k01 key slots 3\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 word_rec file 0\n"
    "  field 0 word_text char[200] key unique keyfile deep.k01\n"
    "  field 1 word_n    long\n";

class DbkDeepKeys : public DbkFixture {
 protected:
  // First a database whose field in the same place is a short key, its
  // position used: the deep one takes its table over.
  void SetUp() override {
    Open(
        "database shortk page 1024\n"
        "file 0 shortk.d01 data\n"
        "file 1 shortk.k01 key\n"
        "record 0 sys_rec file 0 system\n"
        "record 1 s_rec file 0\n"
        "  field 0 s_id long key unique keyfile shortk.k01\n"
        "  field 1 s_n  long\n");
    CreateIdText("s_rec", 7, "");
    uint8_t k[4];
    dbk__put32(k, 7);
    ASSERT_EQ(0, dbk_key_find(Fld("s_id"), k, task, 0));
    const int short_fld = Fld("s_id");
    ASSERT_NO_FATAL_FAILURE(OpenAnother(kDeepSchema));
    ASSERT_EQ(short_fld, Fld("word_text"));
  }
  // Levels from the root of deep.k01 down to its leaves.
  int Depth() {
    const int kf = task->dbs[0].files.start + 1;
    int depth = 0;
    for (uint64_t page = 1; page != ~0ull; depth++) {
      dbk__pg pg;
      EXPECT_EQ(0, dio_get_page(kf, page, false, false, &pg));
      page = dbk__get64(pg.mem + 6);
    }
    return depth;
  }
  // Distinct texts of 180 characters, in no order of i.
  static std::string Text(int i) {
    char head[8];
    snprintf(head, sizeof head, "w%05d", i * 7919 % 10007);
    return head + std::string(174, 'x');
  }
};

// A tree deeper than a position's first room and a value longer than the
// one its entry held before: finds, steps and walks keep the whole path and
// the whole value.
TEST_F(DbkDeepKeys, PositionsGrowPastTheirFirstRoom) {
  const int f = Fld("word_text");
  std::map<std::string, int> words;
  for (int i = 0; i < 2500; i++) {
    uint8_t img[204] = {0};
    const std::string w = Text(i);
    memcpy(img, w.data(), w.size());
    dbk__put32(img + 200, (uint32_t)i);
    ASSERT_EQ(0, dbk_rec_create(Rec("word_rec"), img, task, 0)) << i;
    words[w] = i;
  }
  ASSERT_GT(Depth(), 2 * 4);
  auto read_key = [&] {
    char got[201] = {0};
    EXPECT_EQ(0, dbk_key_read(got, task));
    return std::string(got);
  };
  std::vector<std::string> sorted;
  for (const auto& e : words) sorted.push_back(e.first);
  for (int rc = dbk_key_last(f, task, 0); rc == 0; rc = dbk_key_prev(f, task, 0)) {
    ASSERT_FALSE(sorted.empty());
    ASSERT_EQ(sorted.back(), read_key());
    sorted.pop_back();
  }
  ASSERT_TRUE(sorted.empty());
  for (const auto& e : words) sorted.push_back(e.first);
  for (size_t i = 0; i < sorted.size(); i += 7) {
    char want[200] = {0};
    memcpy(want, sorted[i].data(), sorted[i].size());
    ASSERT_EQ(0, dbk_key_find(f, want, task, 0)) << sorted[i];
    uint8_t img[204];
    ASSERT_EQ(0, dbk_rec_read(img, task, 0));
    ASSERT_EQ(words[sorted[i]], (int)dbk__get32(img + 200));
    EXPECT_EQ(sorted[i], read_key());
    if (i + 1 < sorted.size()) {
      ASSERT_EQ(0, dbk_key_next(f, task, 0));
      EXPECT_EQ(sorted[i + 1], read_key());
    }
  }
  std::vector<std::string> walked;
  for (int rc = dbk_key_first(f, task, 0); rc == 0; rc = dbk_key_next(f, task, 0))
    walked.push_back(read_key());
  EXPECT_EQ(sorted, walked);
}

}  // namespace
