// The older activity model's entry points over the real storage side: legacy
// activities, their users, ancestry, listings and timelines on schema 54;
// checkpoints and the work table on both schemas side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "db_api_fixture.h"
#include "db/db_api.h"
#include "db/db_api_legacy.h"
#include "tvdb/call.h"

namespace {

class DbLegacyApi : public ::testing::TestWithParam<int>, protected DbApiHome {
 protected:
  void SetUp() override { OpenDb("legacytest", GetParam()); }
  void TearDown() override { CloseDb(); }
  bool is54() const { return GetParam() == 54; }
  // Runs an updating call in a write transaction of its own, which commits
  // when the call succeeds.
  int32_t Upd(const std::function<int32_t()>& call) {
    if (h->trans_kind) db_end_trans(h);
    EXPECT_EQ(0, db_start_trans(h, 2, 1)) << all();
    int32_t st = call();
    if (st == 0)
      EXPECT_EQ(0, db_end_trans(h)) << all();
    else if (h->trans_kind)
      db_abort_trans(h);
    return st;
  }
  db_dbid_t Obj(int32_t mtype, db_dbid_t type = 0) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, Upd([&] { return db_obj_create(h, &oid, mtype, nullptr, type, 0, nullptr, &d); }))
        << all();
    return d;
  }
  db_dbid_t View() {
    tbs_uuid_t uuid;
    tbs_uuid_create(&uuid);
    db_dbid_t v = 0;
    int32_t created = 0;
    EXPECT_EQ(0, Upd([&] { return db_view_create(h, &uuid, "host", "/views/v", &v, &created); }))
        << all();
    return v;
  }
  std::vector<db_dbid_t> Scan(const std::function<int32_t(int32_t*, db_dbid_t*, int32_t*)>& step,
                              int max = 4) {
    std::vector<db_dbid_t> all_ids;
    int32_t cid = 0, n = 0;
    std::vector<db_dbid_t> out((size_t)max);
    for (int round = 0; round < 100; round++) {
      EXPECT_EQ(0, step(&cid, out.data(), &n)) << all();
      all_ids.insert(all_ids.end(), out.begin(), out.begin() + n);
      if (!cid) break;
    }
    return all_ids;
  }
};

class DbLegacy54 : public DbLegacyApi {};

}  // namespace

// A new activity, its users and their references, the info fields that go
// to the extension record, and the text replacement.
TEST_P(DbLegacy54, ActivityInfoAndUsers) {
  db_dbid_t a = Obj(VOB_MTYPE_CG_ACTIVITY);
  db_dbid_t u1 = Obj(VOB_MTYPE_USER), u2 = Obj(VOB_MTYPE_USER);
  activity_info_t i{};
  uint64_t t = 0;
  uint32_t counter = 99;
  ASSERT_EQ(0, db_activity_get_info(h, a, 0xffffff, &i, &t, &counter)) << all();
  EXPECT_EQ(0u, i.parent);
  EXPECT_EQ(0u, i.user_count);
  EXPECT_EQ(0xffffffffu, i.word1);
  EXPECT_EQ(0xffffffffu, i.word2);
  EXPECT_EQ(0u, counter);
  EXPECT_LE((uint64_t)time(nullptr) - t, 60u);
  db_activity_free_info(h, &i);

  db_dbid_t users[2] = {u1, u2};
  activity_info_t set{};
  char name[] = "fix-1";
  set.name = name;
  set.users = users;
  set.user_count = 2;
  set.long3 = 7;
  set.word3 = 9;
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, a, 0x1 | 0x8 | 0x10000 | 0x4000, &set); }))
      << all();
  ASSERT_EQ(0, db_activity_get_info(h, a, 0x1 | 0x8 | 0x10000 | 0x4000, &i, nullptr, nullptr))
      << all();
  EXPECT_STREQ("fix-1", i.name);
  ASSERT_EQ(2u, i.user_count);
  EXPECT_EQ((std::vector<db_dbid_t>{u1, u2}), (std::vector<db_dbid_t>{i.users[0], i.users[1]}));
  EXPECT_EQ(7u, i.long3);
  EXPECT_EQ(9u, i.word3);
  db_activity_free_info(h, &i);
  // A referenced user cannot go; once the activity lets go of it, it can.
  EXPECT_EQ(15, Upd([&] { return db_obj_delete(h, u1); }));
  set.user_count = 0;
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, a, 0x8, &set); })) << all();
  ASSERT_EQ(0, db_activity_get_info(h, a, 0x8, &i, nullptr, nullptr)) << all();
  EXPECT_EQ(0u, i.user_count);
  EXPECT_EQ(nullptr, i.users);
  db_activity_free_info(h, &i);
  ASSERT_EQ(0, Upd([&] { return db_obj_delete(h, a); })) << all();
  EXPECT_EQ(DB_ST_NOT_FOUND, db_activity_get_info(h, a, 0x1, &i, nullptr, nullptr));
}

// The tree: ancestry with the isolated stop, children in order, the
// change-set count, the time-ordered listing and the timeline.
TEST_P(DbLegacy54, TreeCountsAndListings) {
  db_dbid_t root = Obj(VOB_MTYPE_CG_ACTIVITY), mid = Obj(VOB_MTYPE_CG_ACTIVITY);
  db_dbid_t leaf = Obj(VOB_MTYPE_CG_ACTIVITY), leaf2 = Obj(VOB_MTYPE_CG_ACTIVITY);
  activity_info_t set{};
  set.parent = root;
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, mid, 0x40000, &set); })) << all();
  set.parent = mid;
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, leaf, 0x40000, &set); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, leaf2, 0x40000, &set); })) << all();

  struct Anc {
    db_dbid_t ancestor, of;
    int32_t want;
  };
  for (const Anc& c :
       {Anc{leaf, leaf, 1}, Anc{root, leaf, 1}, Anc{leaf, root, 0}, Anc{leaf2, leaf, 0}}) {
    int32_t flag = -1;
    ASSERT_EQ(0, db_activity_is_anc_activity(h, c.ancestor, c.of, &flag)) << all();
    EXPECT_EQ(c.want, flag) << c.ancestor << " of " << c.of;
  }
  set.flags = 0x10;  // an isolated middle stops the walk
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, mid, 0x200000, &set); })) << all();
  int32_t flag = -1;
  ASSERT_EQ(0, db_activity_is_anc_activity(h, root, leaf, &flag)) << all();
  EXPECT_EQ(0, flag);

  EXPECT_EQ(
      (std::vector<db_dbid_t>{leaf, leaf2}),
      Scan([&](int32_t* cid, db_dbid_t* out,
               int32_t* n) { return db_activity_next_sub_activities(h, mid, cid, 1, out, n); },
           1));

  ASSERT_EQ(0, Upd([&] { return db_activity_cset_set_count(h, leaf, 4); })) << all();
  if (h->trans_kind) db_end_trans(h);
  ASSERT_EQ(0, db_start_trans(h, 2, 1));
  for (uint32_t want : {5u, 6u}) {
    uint32_t n = 0;
    ASSERT_EQ(0, db_activity_cset_modify(h, leaf, &n)) << all();
    EXPECT_EQ(want, n);
  }
  ASSERT_EQ(0, db_end_trans(h));

  // Time stamps 100, 200, 300: forward from 100 and backward above 100.
  uint32_t stamps[] = {100, 200, 300};
  db_dbid_t order[] = {root, mid, leaf};
  for (int i = 0; i < 3; i++)
    ASSERT_EQ(0, Upd([&] { return db_activity_set_dtsm(h, order[i], stamps[i], 0); })) << all();
  auto listing = [&](int32_t reverse) {
    return Scan([&](int32_t* cid, db_dbid_t* out, int32_t* n) {
      return db_next_order_activities(h, reverse, 100, 0, 0, 0, 0, 0, 0, 0, 0, cid, 4, out, n);
    });
  };
  EXPECT_EQ((std::vector<db_dbid_t>{mid, leaf, leaf2}), listing(0));
  EXPECT_EQ((std::vector<db_dbid_t>{leaf2, leaf, mid}), listing(1));  // leaf2 was stamped now

  uint32_t count = 9;
  wkf_cset_entry_t* e = nullptr;
  ASSERT_EQ(0, db_activity_get_timeline(h, leaf, &count, &e)) << all();
  EXPECT_EQ(0u, count);
  wkf_cset_entry_t two[2] = {{1ull << 40, 3, root}, {5, 1, mid}};
  ASSERT_EQ(0, Upd([&] { return db_activity_set_timeline(h, leaf, 2, two); })) << all();
  ASSERT_EQ(0, db_activity_get_timeline(h, leaf, &count, &e)) << all();
  ASSERT_EQ(2u, count);
  EXPECT_EQ(1ull << 40, e[0].number);
  EXPECT_EQ(mid, e[1].obj);
  EXPECT_EQ(0, db_activity_free_timeline(h, count, e));
}

// A state change rewrites the users' state type, so that the user-filtered
// listing by the new state type finds the activity.
TEST_P(DbLegacy54, UserListingFollowsTheState) {
  db_dbid_t st1 = Obj(VOB_MTYPE_STATE_TYPE), st2 = Obj(VOB_MTYPE_STATE_TYPE);
  db_dbid_t s1 = Obj(VOB_MTYPE_STATE, st1), s2 = Obj(VOB_MTYPE_STATE, st2);
  db_dbid_t u = Obj(VOB_MTYPE_USER), other = Obj(VOB_MTYPE_USER);
  db_dbid_t a = Obj(VOB_MTYPE_CG_ACTIVITY), b = Obj(VOB_MTYPE_CG_ACTIVITY);
  activity_info_t set{};
  db_dbid_t users[2] = {u, other};
  set.users = users;
  set.user_count = 2;
  set.state = s1;
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, a, 0x100008, &set); })) << all();
  set.user_count = 1;
  set.users = &other;
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, b, 0x100008, &set); })) << all();
  set.state = s2;
  ASSERT_EQ(0, Upd([&] { return db_activity_set_info(h, a, 0x100000, &set); })) << all();
  auto by = [&](db_dbid_t state_type, db_dbid_t user) {
    return Scan([&](int32_t* cid, db_dbid_t* out, int32_t* n) {
      return db_activity_next_entries(h, state_type, user, 0, 0, 0, 0, 0, cid, 4, out, n);
    });
  };
  EXPECT_EQ((std::vector<db_dbid_t>{a}), by(st2, u));
  EXPECT_EQ((std::vector<db_dbid_t>{}), by(st1, u));
  EXPECT_EQ((std::vector<db_dbid_t>{b}), by(st1, other));
  EXPECT_EQ((std::vector<db_dbid_t>{b, a}), by(0, other));  // in state-type order
  // The state held a reference while named.
  EXPECT_EQ(15, Upd([&] { return db_obj_delete(h, s2); }));
}

// At most 128 activities are examined per call: a filter that matches
// little comes back in short batches with the cursor still open.
TEST_P(DbLegacy54, EntriesExamineABoundedNumberPerCall) {
  db_dbid_t st = Obj(VOB_MTYPE_STATE_TYPE), s = Obj(VOB_MTYPE_STATE, st);
  std::vector<db_dbid_t> made;
  if (h->trans_kind) db_end_trans(h);
  ASSERT_EQ(0, db_start_trans(h, 2, 1));
  for (int i = 0; i < 300; i++) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    ASSERT_EQ(0, db_obj_create(h, &oid, VOB_MTYPE_CG_ACTIVITY, nullptr, 0, 0, nullptr, &d))
        << all();
    ASSERT_EQ(0, db_activity_set_dtsm(h, d, 1000 + (uint32_t)i, 0)) << all();
    made.push_back(d);
  }
  activity_info_t set{};
  set.state = s;
  ASSERT_EQ(0, db_activity_set_info(h, made[250], 0x100000, &set)) << all();
  ASSERT_EQ(0, db_end_trans(h));
  int32_t cid = 0, n = -1, calls = 0;
  db_dbid_t out[10];
  std::vector<db_dbid_t> found;
  do {
    ASSERT_EQ(0, db_activity_next_entries(h, 0, 0, s, 0, 0, 0, 0, &cid, 10, out, &n)) << all();
    if (calls == 0) {
      EXPECT_EQ(0, n);  // the first 128 examined hold no match
      EXPECT_NE(0, cid);
    }
    found.insert(found.end(), out, out + n);
  } while (cid && ++calls < 10);
  EXPECT_EQ(0, cid);
  EXPECT_EQ((std::vector<db_dbid_t>{made[250]}), found);
}

// The work table: one entry per triple, listings by task and by user and
// view, and deletion.
TEST_P(DbLegacy54, WorkTable) {
  db_dbid_t v1 = View(), v2 = View();
  db_dbid_t u = Obj(VOB_MTYPE_USER), a = Obj(VOB_MTYPE_CG_ACTIVITY), b = Obj(VOB_MTYPE_CG_ACTIVITY);
  db_dbid_t e1 = 0, e2 = 0, e3 = 0;
  ASSERT_EQ(0, Upd([&] { return db_work_create_entry(h, a, u, v1, &e1); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_work_create_entry(h, a, u, v2, &e2); })) << all();
  ASSERT_EQ(0, Upd([&] { return db_work_create_entry(h, b, u, v2, &e3); })) << all();
  EXPECT_EQ(DB_ST_FAIL,
            Upd([&] { return db_work_create_entry(h, a, u, v1, &e1); }));  // the same triple
  all();
  db_dbid_t t = 0, uu = 0, v = 0;
  ASSERT_EQ(0, db_work_get_entry(h, e2, &t, &uu, &v)) << all();
  EXPECT_EQ((std::vector<db_dbid_t>{a, u, v2}), (std::vector<db_dbid_t>{t, uu, v}));
  auto list = [&](db_dbid_t task, db_dbid_t user, db_dbid_t view) {
    auto ids =
        Scan([&](int32_t* cid, db_dbid_t* out,
                 int32_t* n) { return db_work_next_entries(h, task, user, view, cid, 2, out, n); },
             2);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  EXPECT_EQ((std::vector<db_dbid_t>{e1, e2, e3}), list(0, 0, 0));
  EXPECT_EQ((std::vector<db_dbid_t>{e1, e2}), list(a, 0, 0));
  EXPECT_EQ((std::vector<db_dbid_t>{e2}), list(a, u, v2));
  EXPECT_EQ((std::vector<db_dbid_t>{e2, e3}), list(0, u, v2));
  EXPECT_EQ((std::vector<db_dbid_t>{e2, e3}), list(0, 0, v2));
  // The with-work filter of the activity listing sees the entries.
  auto with_work = Scan([&](int32_t* cid, db_dbid_t* out, int32_t* n) {
    return db_next_order_activities(h, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, cid, 4, out, n);
  });
  std::sort(with_work.begin(), with_work.end());
  EXPECT_EQ((std::vector<db_dbid_t>{a, b}), with_work);
  ASSERT_EQ(0, Upd([&] { return db_work_delete_entry(h, e1); })) << all();
  EXPECT_EQ(DB_ST_NOT_FOUND, db_work_get_entry(h, e1, &t, &uu, &v));
}

// Checkpoints on both schemas: the integer is kept only by schema 54, and
// an empty change-set list reads back empty.
TEST_P(DbLegacyApi, CheckpointsSideBySide) {
  // Schema 80 keeps the owner as the owner of a baseline: a component.
  db_dbid_t owner = Obj(is54() ? VOB_MTYPE_USER : VOB_MTYPE_WKF_COMPONENT),
            cp = Obj(VOB_MTYPE_CHECKPOINT);
  char ta[] = "first", tb[] = "second";
  checkpoint_info_t set{owner, ta, 7, tb};
  ASSERT_EQ(0, Upd([&] { return db_checkpoint_set_info(h, cp, &set); })) << all();
  checkpoint_info_t got{};
  ASSERT_EQ(0, db_checkpoint_get_info(h, cp, &got)) << all();
  EXPECT_EQ(owner, got.owner);
  EXPECT_STREQ("first", got.text_a);
  EXPECT_STREQ("second", got.text_b);
  EXPECT_EQ(is54() ? 7 : 0, got.word_b);
  EXPECT_EQ(0, db_checkpoint_free_info(h, &got));

  wkf_baseline_cset_entry_t e[2] = {{owner, 3}, {cp, 4}};
  ASSERT_EQ(0, Upd([&] { return db_checkpoint_set_cset_list(h, cp, 2, e); })) << all();
  uint32_t n = 0;
  wkf_baseline_cset_entry_t* back = nullptr;
  ASSERT_EQ(0, db_checkpoint_get_cset_list(h, cp, &n, &back)) << all();
  ASSERT_EQ(2u, n);
  EXPECT_EQ(cp, back[1].obj);
  EXPECT_EQ(4u, back[1].number);
  EXPECT_EQ(0, db_checkpoint_free_cset_list(h, n, back));
  ASSERT_EQ(0, Upd([&] { return db_checkpoint_set_cset_list(h, cp, 0, nullptr); })) << all();
  ASSERT_EQ(0, db_checkpoint_get_cset_list(h, cp, &n, &back)) << all();
  EXPECT_EQ(0u, n);
  ASSERT_EQ(0, Upd([&] { return db_obj_delete(h, cp); })) << all();
  EXPECT_EQ(DB_ST_NOT_FOUND, db_checkpoint_get_info(h, cp, &got));
}

// Activity types keep two words, an object and two texts on both schemas.
TEST_P(DbLegacyApi, ActivityTypes) {
  db_dbid_t t = Obj(VOB_MTYPE_ACTIVITY_TYPE), obj = Obj(VOB_MTYPE_USER);
  char a[] = "alpha", b[] = "beta";
  actype_info_t set{3, a, 4, obj, b};
  ASSERT_EQ(0, Upd([&] { return db_actype_set_info(h, t, &set); })) << all();
  actype_info_t got{};
  ASSERT_EQ(0, db_actype_get_info(h, t, &got)) << all();
  EXPECT_EQ(3u, got.word_a);
  EXPECT_EQ(4u, got.word_b);
  EXPECT_EQ(obj, got.obj);
  EXPECT_STREQ("alpha", got.text_a);
  EXPECT_STREQ("beta", got.text_b);
  EXPECT_EQ(0, db_actype_free_info(h, &got));
  ASSERT_EQ(0, Upd([&] { return db_obj_delete(h, t); })) << all();
}

// The schema-80 answers: the time stamp calls do nothing, and the count of
// a method activity goes up by one per call.
TEST(DbLegacy80, MethodObjectsAnswerTheOlderModel) {
  struct Home : DbApiHome {
    using DbApiHome::all;
    using DbApiHome::CloseDb;
    using DbApiHome::h;
    using DbApiHome::OpenDb;
  } d;
  d.OpenDb("legacy80", 80);
  db_handle_t* h = d.h;
  tbs_oid_t oid;
  tbs_oid_create(&oid);
  db_dbid_t a = 0;
  ASSERT_EQ(0, db_start_trans(h, 2, 1));
  ASSERT_EQ(0, db_obj_create(h, &oid, VOB_MTYPE_WKF_ACTIVITY, nullptr, 0, 0, nullptr, &a))
      << d.all();
  uint64_t t = 12345;
  ASSERT_EQ(0, db_activity_touch(h, a, &t)) << d.all();
  EXPECT_EQ(12345u, t);
  ASSERT_EQ(0, db_activity_cset_set_count(h, a, 4)) << d.all();
  for (uint32_t want : {5u, 6u}) {
    uint32_t n = 0;
    ASSERT_EQ(0, db_activity_cset_modify(h, a, &n)) << d.all();
    EXPECT_EQ(want, n);
  }
  ASSERT_EQ(0, db_end_trans(h));
  d.CloseDb();
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbLegacyApi, ::testing::Values(54, 80));
INSTANTIATE_TEST_SUITE_P(Schema54, DbLegacy54, ::testing::Values(54));
