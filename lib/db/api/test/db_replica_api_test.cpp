// Replica types, replicas and epoch rows through their entry points, on
// both schemas.
#include <cstring>

#include "db_meta_fixture.h"

namespace {

using DbReplicaApi = DbMetaApi;

TEST_P(DbReplicaApi, TypesReplicasAndEpochRows) {
  Update();
  db_dbid_t rt = Obj(VOB_MTYPE_REPLICA_TYPE, "rt");
  db_dbid_t r1 = Obj(VOB_MTYPE_REPLICA, "r1"), r2 = Obj(VOB_MTYPE_REPLICA, "r2"), r3 = Obj(VOB_MTYPE_REPLICA, "r3");
  Commit();
  db_rptype_info_t ti{};
  EXPECT_EQ(0, db_rptype_get_info(h, rt, &ti)) << all();
  EXPECT_EQ(0, ti.value);
  EXPECT_EQ(0, ti.count);
  EXPECT_EQ(nullptr, ti.entries);
  EXPECT_EQ(0, db_end_trans(h));
  Update();
  uint8_t entries[16] = {1, 0, 0, 0};
  memcpy(entries + 4, &r1, 4);
  entries[8] = 1;
  memcpy(entries + 12, &r2, 4);
  db_rptype_info_t set{(int32_t)r3, 2, entries};
  EXPECT_EQ(0, db_rptype_set_info(h, rt, &set)) << all();
  db_replica_info_t ri{(char*)"host1", 0, ((int64_t)7 << 32) | 99};
  EXPECT_EQ(0, db_replica_set_info(h, r1, &ri)) << all();
  // Epoch cells: set twice keeps one, the second value.
  db_epoch_entry_t e{r2, 5};
  EXPECT_EQ(0, db_replica_set_epoch_row_entry(h, r1, &e)) << all();
  e.value = 6;
  EXPECT_EQ(0, db_replica_set_epoch_row_entry(h, r1, &e)) << all();
  e = {r3, 1};
  EXPECT_EQ(0, db_replica_set_epoch_row_entry(h, r1, &e)) << all();
  e = {r1, 2};
  EXPECT_EQ(0, db_replica_set_epoch_row_entry(h, r2, &e)) << all();
  Commit();
  EXPECT_EQ(0, db_rptype_get_info(h, rt, &ti)) << all();
  EXPECT_EQ((int32_t)r3, ti.value);
  ASSERT_EQ(2, ti.count);
  EXPECT_EQ(0, memcmp(entries, ti.entries, 16));
  EXPECT_EQ(0, db_rptype_free_info(h, &ti));
  db_replica_info_t got{};
  EXPECT_EQ(0, db_replica_get_info(h, r1, &got)) << all();
  EXPECT_STREQ("host1", got.host);
  EXPECT_EQ(99, got.value);  // the low word only
  EXPECT_EQ(0, db_replica_free_info(h, &got));
  db_epoch_entry_t* row = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(0, db_replica_get_epoch_row(h, r1, &row, &n)) << all();
  ASSERT_EQ(2u, n);
  EXPECT_EQ(r2, row[0].col);
  EXPECT_EQ(6u, row[0].value);
  EXPECT_EQ(0, db_replica_free_epoch_row(h, row, n));
  EXPECT_EQ(0, db_replica_get_epoch_row(h, r3, &row, &n)) << all();
  EXPECT_EQ(0u, n);
  EXPECT_EQ(nullptr, row);
  EXPECT_EQ(0, db_replica_free_epoch_row(h, row, n));
  EXPECT_EQ(DB_ST_NOT_FOUND, db_replica_get_epoch_row(h, 4242, &row, &n));
  all();
  db_end_trans(h);

  // An entry kind other than 1 is refused and changes nothing.
  Update();
  entries[8] = 2;
  EXPECT_EQ(DB_ST_FAIL, db_rptype_set_info(h, rt, &set));
  EXPECT_NE(std::string::npos, all().find("Internal error"));
  EXPECT_EQ(0, h->trans_kind);
  // Deleting a replica takes its row and its column in other rows.
  Update();
  EXPECT_EQ(DB_ST_NOTHING, db_replica_delete_epoch_row_entry(h, r3, r1));
  EXPECT_EQ(0, db_obj_delete(h, r2)) << all();
  Commit();
  EXPECT_EQ(0, db_replica_get_epoch_row(h, r1, &row, &n)) << all();
  ASSERT_EQ(1u, n);
  EXPECT_EQ(r3, row[0].col);
  EXPECT_EQ(0, db_replica_free_epoch_row(h, row, n));
  db_end_trans(h);
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbReplicaApi, ::testing::Values(80, 54));

}  // namespace
