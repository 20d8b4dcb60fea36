// Sets: placement in every order, navigation, currency, disconnection and
// the record operations that keep sets in step (delete, sort-field change).
#include <algorithm>
#include <map>
#include <random>

#include "dbk_int.h"
#include "dbk_testutil.h"

namespace {

const char* kSchema =
    "database sets page 1024\n"
    "file 0 sets.d01 data\n"
    "file 1 sets.k01 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 own_rec file 0 timestamp\n"
    "  field 0 own_id long key unique\n"
    "record 2 mem_rec file 0 timestamp\n"
    "  field 0 mem_id long key unique\n"
    "  field 1 mem_sort long\n"
    "set 0 sys_own_set last owner sys_rec\n"
    "  member own_rec\n"
    "set 1 asc_set ascending owner own_rec\n"
    "  member mem_rec sort mem_sort\n"
    "set 2 desc_set descending owner own_rec\n"
    "  member mem_rec sort mem_sort\n"
    "set 3 next_set next owner own_rec\n"
    "  member mem_rec\n"
    "set 4 first_set first owner own_rec timestamp\n"
    "  member mem_rec\n"
    "set 5 last_set last owner own_rec\n"
    "  member mem_rec\n";

class DbkSets : public DbkFixture {
 protected:
  dbk_addr_t owner = 0;
  void SetUp() override {
    Open(kSchema);
    owner = Make("own_rec", 1);
  }
  dbk_addr_t Make(const char* rec, int32_t id, int32_t sort = 0) {
    uint8_t img[8];
    dbk__put32(img, (uint32_t)id);
    dbk__put32(img + 4, (uint32_t)sort);
    EXPECT_EQ(0, dbk_rec_create(Rec(rec), img, task, 0));
    dbk_addr_t a = 0;
    dbk_cur_get_addr(&a, task, 0);
    return a;
  }
  dbk_addr_t Cur() {
    dbk_addr_t a = 0;
    dbk_cur_get_addr(&a, task, 0);
    return a;
  }
  int Connect(const char* set, dbk_addr_t own, dbk_addr_t mem) {
    EXPECT_EQ(0, dbk_cur_set_addr(&own, task, 0));
    EXPECT_EQ(0, dbk_set_owner_from_cur(Set(set), task, 0));
    EXPECT_EQ(0, dbk_cur_set_addr(&mem, task, 0));
    return dbk_set_connect(Set(set), task, 0);
  }
  int32_t Id() {
    uint8_t b[4];
    EXPECT_EQ(0, dbk_field_read(Fld("mem_id"), b, task, 0));
    return (int32_t)dbk__get32(b);
  }
  std::vector<int32_t> Members(const char* set, dbk_addr_t own) {
    std::vector<int32_t> ids;
    EXPECT_EQ(0, dbk_cur_set_addr(&own, task, 0));
    EXPECT_EQ(0, dbk_set_owner_from_cur(Set(set), task, 0));
    for (int rc = dbk_set_find_first(Set(set), task, 0); rc == 0;
         rc = dbk_set_find_next(Set(set), task, 0))
      ids.push_back(Id());
    return ids;
  }
};

TEST_F(DbkSets, SortedPlacementKeepsEqualMembersFirst) {
  struct Case {
    const char* set;
    std::vector<int32_t> sorts;
    int32_t add;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {"asc_set", {1, 2, 2, 3}, 2, {10, 11, 12, 14, 13}},  // after the second 2
      {"desc_set", {3, 2, 1}, 2, {10, 11, 13, 12}},        // between 2 and 1
      {"asc_set", {5}, 1, {11, 10}},
      {"desc_set", {5}, 9, {11, 10}},
  };
  int32_t own_id = 100;
  for (const Case& c : cases) {
    dbk_addr_t o = Make("own_rec", own_id++);
    int32_t id = 10;
    for (int32_t s : c.sorts)
      ASSERT_EQ(0, Connect(c.set, o, Make("mem_rec", own_id * 100 + id++, s)));
    ASSERT_EQ(0, Connect(c.set, o, Make("mem_rec", own_id * 100 + id, c.add)));
    std::vector<int32_t> want;
    for (int32_t w : c.want) want.push_back(own_id * 100 + w);
    EXPECT_EQ(want, Members(c.set, o)) << c.set;
  }
}

TEST_F(DbkSets, FirstLastAndNextOrders) {
  dbk_addr_t a = Make("mem_rec", 1), b = Make("mem_rec", 2), c = Make("mem_rec", 3),
             d = Make("mem_rec", 4);
  for (dbk_addr_t m : {a, b, c}) ASSERT_EQ(0, Connect("first_set", owner, m));
  EXPECT_EQ((std::vector<int32_t>{3, 2, 1}), Members("first_set", owner));
  for (dbk_addr_t m : {a, b, c}) ASSERT_EQ(0, Connect("last_set", owner, m));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), Members("last_set", owner));
  // 'n' without a current member goes first; with one, right after it.
  ASSERT_EQ(0, Connect("next_set", owner, a));
  ASSERT_EQ(0, Connect("next_set", owner, b));  // owner_from_cur cleared the member
  EXPECT_EQ((std::vector<int32_t>{2, 1}), Members("next_set", owner));
  ASSERT_EQ(0, dbk_cur_set_addr(&b, task, 0));
  ASSERT_EQ(0, dbk_set_member_from_cur(Set("next_set"), task, 0));
  ASSERT_EQ(0, dbk_cur_set_addr(&c, task, 0));
  ASSERT_EQ(0, dbk_set_connect(Set("next_set"), task, 0));
  ASSERT_EQ(0, dbk_cur_set_addr(&d, task, 0));
  ASSERT_EQ(0, dbk_set_connect(Set("next_set"), task, 0));  // after c, now current
  EXPECT_EQ((std::vector<int32_t>{2, 3, 4, 1}), Members("next_set", owner));
  int32_t n = 0;
  ASSERT_EQ(0, dbk_set_count_members(Set("next_set"), &n, task, 0));
  EXPECT_EQ(4, n);
  // Connecting a member again is refused.
  testing::internal::CaptureStderr();
  EXPECT_EQ(-14, Connect("next_set", Make("own_rec", 7), a));
  testing::internal::GetCapturedStderr();
}

TEST_F(DbkSets, NavigationAndCurrency) {
  dbk_addr_t a = Make("mem_rec", 1), b = Make("mem_rec", 2);
  ASSERT_EQ(0, Connect("last_set", owner, a));
  // Connecting into an empty occurrence: first = last = a, count 1.
  uint8_t* s;
  ASSERT_EQ(0, dio_get_slot(owner, false, false, false, &s, nullptr, nullptr));
  int off = task->sets[task->dbs[0].sets.start + 5].owner_off;
  EXPECT_EQ(1u, dbk__get64(s + off));
  EXPECT_EQ(a, dbk__get64(s + off + 8));
  EXPECT_EQ(a, dbk__get64(s + off + 16));
  ASSERT_EQ(0, Connect("last_set", owner, b));
  int set = Set("last_set");
  ASSERT_EQ(0, dbk_set_find_first(set, task, 0));
  EXPECT_EQ(a, Cur());
  ASSERT_EQ(0, dbk_set_find_next(set, task, 0));
  EXPECT_EQ(b, Cur());
  EXPECT_EQ(DBK_END_OF_SET, dbk_set_find_next(set, task, 0));
  ASSERT_EQ(0, dbk_set_find_next(set, task, 0));  // starts again
  EXPECT_EQ(a, Cur());
  // Find owner from a member; member and owner from currency.
  ASSERT_EQ(0, dbk_cur_set_addr(&b, task, 0));
  ASSERT_EQ(0, dbk_set_find_owner(set, task, 0));
  EXPECT_EQ(owner, Cur());
  dbk_addr_t o, m;
  ASSERT_EQ(0, dbk_set_get_currency(set, &o, &m, task, 0));
  EXPECT_EQ(owner, o);
  EXPECT_EQ(b, m);
  ASSERT_EQ(0, dbk_cur_set_addr(&b, task, 0));
  EXPECT_EQ(0, dbk_set_is_member(set, task, 0));
  EXPECT_EQ(DBK_END_OF_SET, dbk_set_is_member(Set("asc_set"), task, 0));
  // owner_from_member: the member of sys_own_set becomes owner of last_set.
  dbk_addr_t sys = DBK_ADDR_MAKE(0, 1);
  ASSERT_EQ(0, Connect("sys_own_set", sys, owner));
  ASSERT_EQ(0, dbk_set_owner_from_member(set, Set("sys_own_set"), task, 0));
  ASSERT_EQ(0, dbk_set_get_currency(set, &o, &m, task, 0));
  EXPECT_EQ(owner, o);
  EXPECT_EQ(0u, m);
  ASSERT_EQ(0, dbk_cur_from_set_owner(set, task, 0));
  EXPECT_EQ(owner, Cur());
  // Errors of currency and type come first and change nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(-18,
            dbk_set_owner_from_cur(Set("sys_own_set"), task, 0));  // own_rec is no system record
  EXPECT_EQ(-19, dbk_set_member_from_cur(set, task, 0));
  EXPECT_EQ(-19, dbk_set_is_member(set, task, 0));
  EXPECT_EQ(-2, dbk_set_find_first(20099, task, 0));
  dbk_addr_t fresh = Make("own_rec", 50);
  ASSERT_EQ(0, dbk_set_owner_from_cur(Set("first_set"), task, 0));
  EXPECT_EQ(DBK_END_OF_SET, dbk_set_find_first(Set("first_set"), task, 0));
  EXPECT_EQ(-9, dbk_set_disconnect(Set("first_set"), task, 0));
  EXPECT_EQ(-9, dbk_set_owner_from_member(Set("first_set"), Set("asc_set"), task, 0));
  testing::internal::GetCapturedStderr();
  (void)fresh;
}

TEST_F(DbkSets, DisconnectOnlyMemberAndDeleteRules) {
  dbk_addr_t a = Make("mem_rec", 1);
  ASSERT_EQ(0, Connect("first_set", owner, a));
  int set = Set("first_set");
  ASSERT_EQ(0, dbk_set_find_first(set, task, 0));
  EXPECT_EQ(DBK_END_OF_SET, dbk_set_disconnect(set, task, 0));
  EXPECT_EQ(a, Cur());
  int32_t n = -1;
  ASSERT_EQ(0, dbk_set_count_members(set, &n, task, 0));
  EXPECT_EQ(0, n);
  EXPECT_EQ(DBK_END_OF_SET, dbk_set_is_member(set, task, 0));
  // Owner of a non-empty set: -12 and nothing changes; member: -13.
  dbk_addr_t b = Make("mem_rec", 2), c = Make("mem_rec", 3);
  ASSERT_EQ(0, Connect("first_set", owner, b));
  ASSERT_EQ(0, Connect("asc_set", owner, c));
  ASSERT_EQ(0, dbk_cur_set_addr(&owner, task, 0));
  testing::internal::CaptureStderr();
  EXPECT_EQ(-12, dbk__delete_core());
  ASSERT_EQ(0, dbk_cur_set_addr(&b, task, 0));
  EXPECT_EQ(-13, dbk__delete_core());
  dbk_addr_t sys = DBK_ADDR_MAKE(0, 1);
  ASSERT_EQ(0, dbk_cur_set_addr(&sys, task, 0));
  EXPECT_EQ(-22, dbk_rec_disconnect_delete(task, 0));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ((std::vector<int32_t>{2}), Members("first_set", owner));
  // Disconnect-and-delete empties the owner's occurrences first; the members
  // stay, disconnected, and the set currency no longer names the owner.
  ASSERT_EQ(0, dbk_cur_set_addr(&owner, task, 0));
  ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
  for (dbk_addr_t m : {b, c}) {
    ASSERT_EQ(0, dbk_cur_set_addr(&m, task, 0));
    EXPECT_EQ(DBK_END_OF_SET, dbk_set_is_member(Set("first_set"), task, 0));
    EXPECT_EQ(DBK_END_OF_SET, dbk_set_is_member(Set("asc_set"), task, 0));
  }
  dbk_addr_t o;
  ASSERT_EQ(0, dbk_set_get_currency(set, &o, nullptr, task, 0));
  EXPECT_EQ(0u, o);
  // A member deleted the same way leaves its occurrence.
  dbk_addr_t own2 = Make("own_rec", 9);
  ASSERT_EQ(0, Connect("last_set", own2, b));
  ASSERT_EQ(0, Connect("last_set", own2, c));
  ASSERT_EQ(0, dbk_cur_set_addr(&b, task, 0));
  ASSERT_EQ(0, dbk_rec_disconnect_delete(task, 0));
  EXPECT_EQ((std::vector<int32_t>{3}), Members("last_set", own2));
}

TEST_F(DbkSets, SortFieldChangeMovesMemberAndKeepsCurrency) {
  std::vector<dbk_addr_t> m;
  for (int32_t i = 0; i < 4; i++) {
    m.push_back(Make("mem_rec", i + 1, (i + 1) * 10));
    ASSERT_EQ(0, Connect("asc_set", owner, m.back()));
  }
  // Currency: owner and the second member.
  ASSERT_EQ(0, dbk_cur_set_addr(&m[1], task, 0));
  ASSERT_EQ(0, dbk_set_member_from_cur(Set("asc_set"), task, 0));
  dbk_addr_t o0, m0;
  dbk_set_get_currency(Set("asc_set"), &o0, &m0, task, 0);
  // Member 1 (sort 10) moves to the end with sort 35, through a field write.
  ASSERT_EQ(0, dbk_cur_set_addr(&m[0], task, 0));
  uint8_t v[4];
  dbk__put32(v, 35);
  ASSERT_EQ(0, dbk_field_write(Fld("mem_sort"), v, task, 0));
  EXPECT_EQ(m[0], Cur());
  dbk_addr_t o1, m1;
  dbk_set_get_currency(Set("asc_set"), &o1, &m1, task, 0);
  EXPECT_EQ(o0, o1);
  EXPECT_EQ(m0, m1);
  EXPECT_EQ((std::vector<int32_t>{2, 3, 1, 4}), Members("asc_set", owner));
  // And back to the front through a record rewrite.
  ASSERT_EQ(0, dbk_cur_set_addr(&m[0], task, 0));
  uint8_t img[8];
  dbk__put32(img, 1);
  dbk__put32(img + 4, 5);
  ASSERT_EQ(0, dbk_rec_write(img, task, 0));
  EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), Members("asc_set", owner));
}

TEST_F(DbkSets, RandomizedSortedSetAgainstAModel) {
  // Model: ids in set order; a member goes after every member whose sort
  // value is not greater, also when a changed sort field moves it.
  std::mt19937 rng(7);
  std::vector<std::pair<int32_t, int32_t>> model;  // (sort value, id)
  std::map<int32_t, dbk_addr_t> addr;
  std::vector<int32_t> loose;
  for (int32_t id = 1; id <= 60; id++) {
    addr[id] = Make("mem_rec", id, 0);
    loose.push_back(id);
  }
  auto place = [&](int32_t id, int32_t v) {
    auto it = std::upper_bound(
        model.begin(), model.end(), v,
        [](int32_t x, const std::pair<int32_t, int32_t>& e) { return x < e.first; });
    model.insert(it, {v, id});
  };
  uint8_t b[4];
  for (int step = 0; step < 400; step++) {
    int what = (int)(rng() % 3);
    if (what == 0 && !loose.empty()) {  // connect with a fresh sort value
      size_t k = rng() % loose.size();
      int32_t id = loose[k], v = (int32_t)(rng() % 10);
      loose.erase(loose.begin() + (long)k);
      ASSERT_EQ(0, dbk_cur_set_addr(&addr[id], task, 0));
      dbk__put32(b, (uint32_t)v);
      ASSERT_EQ(0, dbk_field_write(Fld("mem_sort"), b, task, 0));
      ASSERT_EQ(0, Connect("asc_set", owner, addr[id]));
      place(id, v);
    } else if (what == 1 && !model.empty()) {  // disconnect
      size_t k = rng() % model.size();
      int32_t id = model[k].second;
      ASSERT_EQ(0, dbk_cur_set_addr(&addr[id], task, 0));
      ASSERT_EQ(0, dbk_set_member_from_cur(Set("asc_set"), task, 0));
      int rc = dbk_set_disconnect(Set("asc_set"), task, 0);
      ASSERT_EQ(k + 1 == model.size() ? DBK_END_OF_SET : 0, rc);
      model.erase(model.begin() + (long)k);
      loose.push_back(id);
    } else if (!model.empty()) {  // change the sort field of a member
      size_t k = rng() % model.size();
      int32_t id = model[k].second, v = (int32_t)(rng() % 10);
      ASSERT_EQ(0, dbk_cur_set_addr(&addr[id], task, 0));
      dbk__put32(b, (uint32_t)v);
      ASSERT_EQ(0, dbk_field_write(Fld("mem_sort"), b, task, 0));
      if (model[k].first != v) {
        model.erase(model.begin() + (long)k);
        place(id, v);
      }
    }
    if (step % 20 == 0) {
      std::vector<int32_t> want;
      for (auto& e : model) want.push_back(e.second);
      ASSERT_EQ(want, Members("asc_set", owner)) << "step " << step;
      int32_t n = -1;
      ASSERT_EQ(0, dbk_set_count_members(Set("asc_set"), &n, task, 0));
      ASSERT_EQ((int32_t)model.size(), n);
    }
  }
  // The previous links give the same chain backwards.
  const dbk__set& st = task->sets[task->dbs[0].sets.start + Set("asc_set") - 20000];
  const dbk__member& me = task->members[st.first_member];
  uint8_t* s;
  ASSERT_EQ(0, dio_get_slot(owner, false, false, false, &s, nullptr, nullptr));
  dbk_addr_t m = dbk__get64(s + st.owner_off + 16);
  std::vector<int32_t> back;
  while (m && back.size() <= model.size()) {
    ASSERT_EQ(0, dio_get_slot(m, false, false, false, &s, nullptr, nullptr));
    back.push_back((int32_t)dbk__get32(
        s + task->fields[task->recs[task->dbs[0].recs.start + 2].first_field].offset));
    EXPECT_EQ(owner, dbk__get64(s + me.off));
    m = dbk__get64(s + me.off + 8);
  }
  std::vector<int32_t> want;
  for (auto it = model.rbegin(); it != model.rend(); ++it) want.push_back(it->second);
  EXPECT_EQ(want, back);
}

}  // namespace
