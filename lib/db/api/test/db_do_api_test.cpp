// Derived objects, link counts, configuration records and the request
// statistics through the db_* entry points, over the real storage side on
// both schemas.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "db_api_fixture.h"
#include "db/db_api.h"
#include "db/db_settings.h"
#include "ks/imsg.h"
#include "ks/stg.h"

namespace fs = std::filesystem;

namespace {

class DbDoApi : public ::testing::TestWithParam<int>, protected DbApiHome {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDb("dotest", GetParam())); }
  void TearDown() override { CloseDb(); }
  db_dbid_t Obj(int32_t mtype, tbs_oid_t* oid_out = nullptr) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    if (oid_out) *oid_out = oid;
    db_dbid_t d = 0;
    EXPECT_EQ(0, db_obj_create(h, &oid, mtype, nullptr, 0, 0, nullptr, &d)) << all();
    return d;
  }
  db_dbid_t View() {
    tbs_uuid_t u;
    tbs_uuid_create(&u);
    db_dbid_t v = 0;
    int32_t created = 0;
    EXPECT_EQ(0, db_view_create(h, &u, "host", "/v", &v, &created)) << all();
    return v;
  }
  void Update(int area = 1) { ASSERT_EQ(0, db_start_trans(h, 2, area)) << all(); }
  void Commit() { ASSERT_EQ(0, db_end_trans(h)) << all(); }
  db_dbid_t Cr(const tbs_oid_t& oid, db_dbid_t view = 0, uint32_t shop1 = 1,
               std::vector<uint32_t> pairs = {}, int64_t ctime = 0) {
    db_dbid_t cr = 0;
    static char body[] = "rules";
    db_cr_data_t data{3, 5, body};
    EXPECT_EQ(0, db_cr_create2(h, view, view ? nullptr : &data, &oid, 1, nullptr, 0, shop1, 2,
                               pairs.data(), (int32_t)pairs.size() / 2, ctime, &cr))
        << all();
    return cr;
  }
  std::vector<db_dbid_t> Listing(int32_t (*fn)(db_handle_t*, db_dbid_t, int32_t*, int32_t,
                                               db_dbid_t*, int32_t*),
                                 db_dbid_t of) {
    std::vector<db_dbid_t> all_out;
    int32_t cur = 0;
    do {
      db_dbid_t buf[4];
      int32_t n = -1;
      EXPECT_EQ(0, fn(h, of, &cur, 4, buf, &n)) << all();
      all_out.insert(all_out.end(), buf, buf + n);
    } while (cur);
    db_end_trans(h);
    return all_out;
  }
};

}  // namespace

TEST_P(DbDoApi, MovedToAContainerTheDoIsListedByItsPool) {
  Update();
  tbs_oid_t oid;
  db_dbid_t d = Obj(VOB_MTYPE_DO, &oid), dir_elem = Obj(VOB_MTYPE_NSDIR_ELEM),
            pool = Obj(VOB_MTYPE_POOL);
  db_dbid_t view = View(), cr = Cr(oid);
  db_dbid_t cont = 0;
  ASSERT_EQ(0, db_container_create(h, "/pools/p/c1", &cont)) << all();
  const char* names[] = {"prog"};
  ASSERT_EQ(0, db_do_set_info(h, d, &dir_elem, names, 1, 0, view, 0, cr)) << all();
  Commit();
  EXPECT_EQ(std::vector<db_dbid_t>{d}, Listing(db_view_next_dos, view));
  EXPECT_TRUE(Listing(db_pool_next_dos, pool).empty());
  Update();
  ASSERT_EQ(0, db_do_move(h, d, 1, cont, pool)) << all();
  Commit();
  EXPECT_EQ(std::vector<db_dbid_t>{d}, Listing(db_pool_next_dos, pool));
  EXPECT_TRUE(Listing(db_view_next_dos, view).empty());

  int32_t flag = -1, n = -1;
  db_dbid_t holder = 0, p = 0, c = 0, *dirs = nullptr;
  char** got = nullptr;
  ASSERT_EQ(0, db_do_get_info(h, d, &dirs, &got, &n, &flag, &holder, &p, &c)) << all();
  ASSERT_EQ(1, n);
  EXPECT_STREQ("prog", got[0]);
  EXPECT_EQ(1, flag);
  EXPECT_EQ(cont, holder);
  EXPECT_EQ(pool, p);
  EXPECT_EQ(cr, c);
  EXPECT_EQ(0, db_do_free_info(h, dirs, got, n));
  EXPECT_EQ(0, db_do_get_info(h, d, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  // An unknown DO the caller named is status 8; a count below 1 is refused.
  EXPECT_EQ(
      8, db_do_get_info(h, d + 500, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  db_end_trans(h);
  Update();
  EXPECT_EQ(1, db_do_set_info(h, d, &dir_elem, names, 0, 0, view, 0, cr));
  EXPECT_NE(std::string::npos, all().find("Internal error"));
  db_end_trans(h);
}

// The reuse search, one candidate per call, under the pair-conflict rule.
TEST_P(DbDoApi, ShoppingPairConflict) {
  Update();
  tbs_oid_t o1, o2;
  db_dbid_t d1 = Obj(VOB_MTYPE_DO, &o1), d2 = Obj(VOB_MTYPE_DO, &o2),
            dir_elem = Obj(VOB_MTYPE_NSDIR_ELEM);
  db_dbid_t view = View();
  const char* names[] = {"lib.a"};
  ASSERT_EQ(0, db_do_set_info(h, d1, &dir_elem, names, 1, 0, view, 0, Cr(o1, 0, 9, {5, 7, 6, 8})))
      << all();
  ASSERT_EQ(0, db_do_set_info(h, d2, &dir_elem, names, 1, 0, view, 0, Cr(o2, 0, 9, {5, 1})))
      << all();
  Commit();
  auto shop = [&](std::vector<uint32_t> pairs, const char* name = "lib.a") {
    std::vector<db_dbid_t> found;
    int32_t cur = 0;
    do {
      db_dbid_t one = 0;
      EXPECT_EQ(0, db_next_shopping_dos(h, dir_elem, name, 9, 0, &cur, pairs.data(),
                                        (int32_t)pairs.size() / 2, &one))
          << all();
      if (cur) found.push_back(one);
    } while (cur);
    db_end_trans(h);
    return found;
  };
  struct {
    std::vector<uint32_t> pairs;
    std::vector<db_dbid_t> want;
  } cases[] = {
      {{}, {d2, d1}},                      // newer first
      {{5, 7}, {d1}},                      // d2 holds key 5 only with 1
      {{5, 1}, {d2}}, {{6, 8}, {d2, d1}},  // d2 lacks key 6: no conflict
      {{6, 9}, {d2}}, {{4, 4}, {d2, d1}},
  };
  for (auto& c : cases) EXPECT_EQ(c.want, shop(c.pairs)) << c.pairs.size();
  EXPECT_TRUE(shop({}, "unknown-name").empty());
}

TEST_P(DbDoApi, LinkCountsInArea2) {
  tbs_oid_t a, b;
  tbs_oid_create(&a);
  tbs_oid_create(&b);
  tbs_uuid_t v1, v2;
  tbs_uuid_create(&v1);
  tbs_uuid_create(&v2);
  int32_t total = -7;
  Update(2);
  EXPECT_EQ(2, db_do_lc_update(h, &a, &v1, -1));
  EXPECT_EQ(2, db_do_lc_get(h, &a, &total));
  EXPECT_EQ(-7, total);
  EXPECT_EQ(0, db_do_lc_update(h, &a, &v1, 1)) << all();
  EXPECT_EQ(0, db_do_lc_get(h, &a, &total));
  EXPECT_EQ(1, total);
  // A batch whose first element finds no record still applies the second.
  tbs_oid_t batch[2] = {b, a};
  int32_t deltas[2] = {-1, 1};
  EXPECT_EQ(2, db_do_lc_update_batch(h, batch, &v2, deltas, 2)) << all();
  EXPECT_EQ(0, db_do_lc_update(h, &a, &TBS_UUID_NULL, 1));
  EXPECT_EQ(0, db_do_lc_update(h, &b, &v1, 1));
  // -1 for a view without an entry goes to the null view.
  tbs_uuid_t v3;
  tbs_uuid_create(&v3);
  EXPECT_EQ(0, db_do_lc_update(h, &a, &v3, -1));
  Commit();
  int32_t counts[3] = {-1, -1, -1}, n = -1;
  tbs_oid_t both[3] = {a, b, a};
  ASSERT_EQ(0, db_do_get_view_link_counts(h, &v1, both, 3, counts, &n)) << all();
  EXPECT_EQ(3, n);
  EXPECT_EQ(1, counts[0]);
  EXPECT_EQ(1, counts[1]);
  ASSERT_EQ(0, db_do_get_view_link_counts(h, &v2, both, 3, counts, &n));
  EXPECT_EQ((std::vector<int32_t>{1, 0, 1}), std::vector<int32_t>(counts, counts + 3));
  ASSERT_EQ(0, db_do_lc_get(h, &a, &total));
  EXPECT_EQ(2, total);  // v1 1, v2 1; the null view's 1 went
  int32_t cur = 0, got = 0;
  tbs_uuid_t views[8];
  int32_t vc[8];
  ASSERT_EQ(0, db_do_lc_next_views(h, &a, &cur, 8, views, vc, &got));
  EXPECT_EQ(2, got);
  EXPECT_EQ(0, cur);
  ASSERT_EQ(0, db_do_lc_all_next_views(h, &cur, 8, views, &got));
  EXPECT_EQ(2, got);
  tbs_oid_t oids[8];
  ASSERT_EQ(0, db_do_lc_next_link_counts(h, 1, &cur, 8, oids, vc, &got));
  ASSERT_EQ(1, got);  // b only
  EXPECT_EQ(0, memcmp(b.bytes, oids[0].bytes, 16));
  ASSERT_EQ(0, db_do_lc_next_view_link_counts(h, &v1, &cur, 8, oids, vc, &got));
  EXPECT_EQ(2, got);
  db_end_trans(h);

  // One read of both areas answers the counts and the objects; both are
  // never changed at once.
  Update(1);
  db_dbid_t obj = Obj(VOB_MTYPE_DO);
  Commit();
  ASSERT_EQ(0, db_start_trans(h, 1, 3)) << all();
  ASSERT_EQ(0, db_do_lc_get(h, &a, &total)) << all();
  EXPECT_EQ(2, total);
  int32_t mtype = 0;
  ASSERT_EQ(0, db_obj_get_mtype(h, obj, &mtype)) << all();
  EXPECT_EQ(VOB_MTYPE_DO, mtype);
  ASSERT_EQ(0, db_end_trans(h)) << all();
  EXPECT_NE(0, db_start_trans(h, 2, 3));
  EXPECT_EQ(0, h->trans_kind);

  // Area 2 inside an area-1 transaction is refused.
  Update(1);
  EXPECT_EQ(1, db_do_lc_update(h, &a, &v1, 1));
  EXPECT_NE(std::string::npos, all().find("Internal error"));
  db_end_trans(h);
  Update(2);
  EXPECT_EQ(0, db_do_lc_delete(h, &a));
  EXPECT_EQ(2, db_do_lc_delete(h, &a));
  EXPECT_EQ(0, db_do_lc_create(h, &a));
  EXPECT_EQ(0, db_do_lc_create(h, &a));
  Commit();
  ASSERT_EQ(0, db_do_lc_get(h, &a, &total));
  EXPECT_EQ(0, total);
  db_end_trans(h);
}

TEST_P(DbDoApi, ConfigRecordsStrandedAndRemoved) {
  Update();
  tbs_oid_t o1, o2, o3;
  db_dbid_t d1 = Obj(VOB_MTYPE_DO, &o1), dir_elem = Obj(VOB_MTYPE_NSDIR_ELEM);
  tbs_oid_create(&o2);
  tbs_oid_create(&o3);
  db_dbid_t view = View();
  db_dbid_t c1 = Cr(o1), c2 = Cr(o2);
  db_dbid_t old = Cr(o3, 0, 1, {}, (int64_t)time(nullptr) - 7200);  // reloaded with its age
  // A second record for o1: 16, dbid 0, nothing stored.
  tbs_oid_t dup[2];
  tbs_oid_create(&dup[0]);
  dup[1] = o1;
  db_dbid_t none = 77;
  EXPECT_EQ(16, db_cr_create(h, 0, nullptr, dup, 2, nullptr, 0, 0, 0, nullptr, 0, &none));
  EXPECT_EQ(0u, none);
  db_dbid_t found = 0;
  EXPECT_EQ(2, db_cr_lookup_by_do(h, &dup[0], &found));
  // Tied to d1 and released again: c1 lost its last reference.
  const char* names[] = {"out"};
  ASSERT_EQ(0, db_do_set_info(h, d1, &dir_elem, names, 1, 0, view, 0, c1)) << all();
  ASSERT_EQ(0, db_obj_delete(h, d1)) << all();
  int32_t deleted = -1, left = -1;
  ASSERT_EQ(0, db_cr_delete_strands(h, 0, 3600, 100, &deleted, &left)) << all();
  EXPECT_EQ(2, deleted);  // c1 and the old one
  EXPECT_EQ(1, left);     // c2, a new record, is kept
  EXPECT_EQ(8, db_cr_get(h, old, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr));
  db_end_trans(h);
  Update();
  EXPECT_EQ(0, db_cr_get(h, c2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr));
  const tbs_oid_t* ptrs[2] = {&o2, &o1};
  db_dbid_t crs[2] = {9, 9};
  int32_t count = -1;
  EXPECT_EQ(0, db_cr_lookup_by_dos(h, 2, ptrs, crs, &count));
  EXPECT_EQ(2, count);
  EXPECT_EQ(c2, crs[0]);
  EXPECT_EQ(0u, crs[1]);
  // Both a view and data: message 24, status 1.
  char b[] = "x";
  db_cr_data_t data{1, 1, b};
  db_dbid_t cr = 0;
  EXPECT_EQ(1, db_cr_create(h, view, &data, &o3, 1, nullptr, 0, 0, 0, nullptr, 0, &cr));
  EXPECT_NE(std::string::npos, all().find("Internal error"));
  db_end_trans(h);

  Update();
  view = View();  // the first went with the DO's reference, its last
  for (int i = 0; i < 70; i++) {
    tbs_oid_t o;
    tbs_oid_create(&o);
    Cr(o, view);
  }
  Commit();
  Update();
  std::vector<int32_t> batches;
  int32_t cur = 0;
  do {
    int32_t removed = -1;
    ASSERT_EQ(0, db_cr_remove_by_view(h, view, &cur, &removed)) << all();
    batches.push_back(removed);
  } while (cur);
  Commit();
  EXPECT_EQ((std::vector<int32_t>{32, 32, 6}), batches);
}

// The head of a record's body: its first bytes as the whole read gives
// them, all of a shorter body, none of a view's record; a cleared record
// is refused as the whole read refuses it.
TEST_P(DbDoApi, ConfigRecordBodyHead) {
  Update();
  tbs_oid_t o1, o2, o3;
  tbs_oid_create(&o1);
  tbs_oid_create(&o2);
  tbs_oid_create(&o3);
  std::string text(3000, '\0');
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>('a' + i % 26);
  db_cr_data_t body{7, static_cast<uint32_t>(text.size()), text.data()};
  db_dbid_t cr = 0;
  ASSERT_EQ(0, db_cr_create(h, 0, &body, &o1, 1, nullptr, 0, 1, 2, nullptr, 0, &cr)) << all();
  const db_dbid_t in_view = Cr(o2, View());
  const db_dbid_t old = Cr(o3, 0, 1, {}, (int64_t)time(nullptr) - 7200);
  Commit();
  Update();
  struct {
    uint32_t max, got;
  } cases[] = {{1024, 1024}, {3000, 3000}, {5000, 3000}, {0, 0}};
  for (const auto& c : cases) {
    db_cr_data_t* head = nullptr;
    uint32_t whole = 0;
    ASSERT_EQ(0, db_cr_get_head(h, cr, c.max, &head, &whole)) << all();
    ASSERT_NE(nullptr, head);
    EXPECT_EQ(3000u, whole);
    EXPECT_EQ(7, head->kind);
    ASSERT_EQ(c.got, head->length) << c.max;
    if (c.got) {
      EXPECT_EQ(0, std::memcmp(text.data(), head->data, c.got));
    }
    db_cr_free(h, head, nullptr, 0, nullptr, 0, nullptr, 0);
  }
  db_cr_data_t* head = nullptr;
  uint32_t whole = 9;
  ASSERT_EQ(0, db_cr_get_head(h, in_view, 1024, &head, &whole)) << all();
  EXPECT_EQ(nullptr, head);
  EXPECT_EQ(0u, whole);
  db_end_trans(h);
  // Stranded and removed: refused with the whole read's status.
  Update();
  int32_t deleted = -1, left = -1;
  ASSERT_EQ(0, db_cr_delete_strands(h, 0, 3600, 100, &deleted, &left)) << all();
  EXPECT_EQ(8, db_cr_get(h, old, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr));
  EXPECT_EQ(8, db_cr_get_head(h, old, 1024, &head, &whole));
  db_end_trans(h);
}

// The slow-request report and the statistics queries.
TEST_P(DbDoApi, SlowRequestReport) {
  db_stats_state.rpc_time = 1;
  db_stats_state.rpc_threshold = 0;
  auto tick = [] {
    struct timeval a, b;
    gettimeofday(&a, nullptr);
    do gettimeofday(&b, nullptr);
    while (a.tv_sec == b.tv_sec && a.tv_usec == b.tv_usec);
  };
  auto report = [&](const std::vector<uint8_t>& data, bool hand_over) {
    all();
    db_start_handle_rpc();
    if (hand_over) db_stats_rpc_copy_Sover(42, data.data(), data.size());
    tick();
    db_end_handle_rpc();
    return all();
  };
  std::string r = report({0xde, 0xad, 0xbe, 0xef, 0x01}, true);
  EXPECT_NE(std::string::npos,
            r.find("RPC Number 42 took 0 millisecond(s) to run. Data: de ad be ef 01 "))
      << r;
  EXPECT_EQ("", report({1, 2, 3}, false));
  EXPECT_EQ("", report({}, true));
  std::vector<uint8_t> big(129, 0xab);
  big[128] = 0xcd;
  r = report(big, true);
  size_t shown = 0;
  for (size_t p = r.find("ab "); p != std::string::npos; p = r.find("ab ", p + 3)) shown++;
  EXPECT_EQ(128u, shown);
  EXPECT_EQ(std::string::npos, r.find("cd"));
  // An end without a start reports nothing.
  db_stats_rpc_copy_Sover(42, big.data(), 4);
  tick();
  db_end_handle_rpc();
  EXPECT_EQ("", all());
  db_stats_state.rpc_time = 0;
  EXPECT_EQ(nullptr, db_stats_rpc_copy_Sover(42, big.data(), 4));

  stg_area_t area = stg_create_area(4096);
  int32_t n = -1;
  db_stats_debug_t* dbg = nullptr;
  ASSERT_EQ(0, db_stats_get_debug(area, &n, &dbg));
  EXPECT_EQ(1, n);
  EXPECT_STREQ("No Debug String", dbg->request);
  db_stats_query_t* q = nullptr;
  ASSERT_EQ(0, db_stats_get_all_stats(area, &n, &q));
  EXPECT_GE(n, 0);
  stg_delete_area(&area);
  EXPECT_EQ(2, db_debug_dump_str_table(h));
  db_end_trans(h);
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbDoApi, ::testing::Values(80, 54));
