// Object locks and feature levels through their entry points, on both
// schemas.
#include <cstring>

#include "db_meta_fixture.h"

namespace {

using DbLockApi = DbMetaApi;

TEST_P(DbLockApi, LocksSetTestedReadAndListed) {
  Update();
  db_dbid_t a = Obj(VOB_MTYPE_ELEM_TYPE), b = Obj(VOB_MTYPE_ELEM_TYPE),
            c = Obj(VOB_MTYPE_ELEM_TYPE);
  char alice[] = "alice", bob[] = "bob";
  char* users[] = {alice, bob};
  db_lock_info_t two{2, users}, none{0, nullptr};
  ASSERT_EQ(0, db_obj_set_lock(h, c, &two, 0x1000000)) << all();
  ASSERT_EQ(0, db_obj_set_lock(h, b, &none, 7)) << all();
  Commit();
  int32_t locked = -1;
  db_dbid_t objs[] = {a, b, c};
  EXPECT_EQ(0, db_obj_check_locks(h, objs, 0, &locked));
  EXPECT_EQ(0, locked);
  EXPECT_EQ(0, db_obj_check_locks(h, objs, 1, &locked)) << all();
  EXPECT_EQ(0, locked);
  EXPECT_EQ(0, db_obj_check_locks(h, objs, 3, &locked)) << all();
  EXPECT_EQ(1, locked);
  db_lock_info_t info{};
  uint32_t word = 0;
  ASSERT_EQ(0, db_obj_get_lock_info(h, c, &info, &word)) << all();
  ASSERT_EQ(2, info.count);
  EXPECT_STREQ("bob", info.users[1]);
  EXPECT_EQ(0x1000000u, word);
  EXPECT_EQ(0, db_free_lock_info(h, &info));
  ASSERT_EQ(0, db_obj_get_lock_info(h, b, &info, &word)) << all();
  EXPECT_EQ(0, info.count);
  EXPECT_EQ(0, db_free_lock_info(h, &info));
  word = 99;
  EXPECT_EQ(DB_ST_NOTHING, db_obj_get_lock_info(h, a, &info, &word));
  EXPECT_EQ(nullptr, info.users);
  EXPECT_EQ(99u, word);
  EXPECT_EQ(0, db_free_lock_info(h, &info));
  // One per call; the id comes back 0 when nothing follows.
  std::vector<db_dbid_t> listed;
  int32_t cursor = 0, n = 0;
  db_dbid_t one[1];
  do {
    ASSERT_EQ(0, db_next_locked_objs(h, &cursor, 1, one, &n)) << all();
    listed.insert(listed.end(), one, one + n);
  } while (cursor);
  EXPECT_EQ((std::vector<db_dbid_t>{b, c}), listed);
  EXPECT_EQ(0, db_end_trans(h));
  // A second lock, or deleting a lock that is not there, fails and
  // abandons the transaction.
  Update();
  EXPECT_EQ(DB_ST_FAIL, db_obj_set_lock(h, c, &none, 0));
  EXPECT_NE(std::string::npos, all().find("Internal error"));
  EXPECT_EQ(0, h->trans_kind);
  Update();
  EXPECT_EQ(0, db_obj_delete_lock(h, c)) << all();
  EXPECT_EQ(DB_ST_FAIL, db_obj_delete_lock(h, c));
  EXPECT_EQ(0, h->trans_kind);
  all();
}

TEST_P(DbLockApi, FeatureLevels) {
  Update();
  db_dbid_t vob = Obj(VOB_MTYPE_VOB, "repo");
  ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_VOB, vob)) << all();
  Commit();
  int32_t level = 0;
  EXPECT_EQ(0, db_replica_get_feature_level(h, vob, &level)) << all();
  EXPECT_EQ(1, level);  // no "FeatureLevel" type at all
  EXPECT_EQ(0, db_end_trans(h));
  Update();
  db_dbid_t fl = Obj(VOB_MTYPE_ATTR_TYPE, "FeatureLevel");
  ASSERT_EQ(0, db_attr_type_set_info(h, fl, DB_ATTR_INT, 0)) << all();
  ASSERT_EQ(0, db_ob_raise_feature_level(h, 1)) << all();
  db_dbid_t wk = 0;
  EXPECT_EQ(DB_ST_NOTHING, db_get_wk_obj(h, DB_WK_FEATURE_LEVEL, &wk));
  ASSERT_EQ(0, db_ob_raise_feature_level(h, 2)) << all();
  EXPECT_EQ(0, db_get_wk_obj(h, DB_WK_FEATURE_LEVEL, &wk)) << all();
  EXPECT_EQ(fl, wk);
  uint32_t info = 0;
  int32_t mtype = 0;
  db_dbid_t type = 0;
  EXPECT_EQ(0, db_obj_get_info(h, fl, &info, &mtype, &type, nullptr)) << all();
  EXPECT_EQ(2u, info & 2u);
  ASSERT_EQ(0, db_ob_raise_feature_level(h, 9)) << all();
  EXPECT_EQ(0, db_replica_get_feature_level(h, vob, &level)) << all();
  EXPECT_EQ(9, level);
  Commit();

  struct Case {
    int32_t client_fl, schema;
  } cases[] = {{6, 54}, {7, 80}};
  for (const auto& c : cases) {
    h->client_fl = c.client_fl;
    int32_t got_fl = 0, flag = 0, schema = 0;
    EXPECT_EQ(0, db_get_release_info(h, &got_fl, &flag, &schema));
    EXPECT_EQ(c.client_fl, got_fl);
    EXPECT_EQ(1, flag);
    EXPECT_EQ(c.schema, schema);
  }
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbLockApi, ::testing::Values(80, 54));

}  // namespace
