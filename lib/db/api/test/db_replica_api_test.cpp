// Replica types, replicas and epoch rows through their entry points, on
// both schemas.
#include <cstring>
#include <string>
#include <vector>

#include "db_meta_fixture.h"

namespace {

using DbReplicaApi = DbMetaApi;

TEST_P(DbReplicaApi, TypesReplicasAndEpochRows) {
  Update();
  db_dbid_t rt = Obj(VOB_MTYPE_REPLICA_TYPE, "rt");
  db_dbid_t r1 = Obj(VOB_MTYPE_REPLICA, "r1"), r2 = Obj(VOB_MTYPE_REPLICA, "r2"),
            r3 = Obj(VOB_MTYPE_REPLICA, "r3");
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

// All export times of a replica, listed in batches of max.
std::vector<int64_t> ExportTimes(db_handle_t* h, db_dbid_t r, int32_t max, int* calls = nullptr) {
  std::vector<int64_t> all;
  int32_t cursor = 0;
  std::vector<int64_t> batch(max > 0 ? max : 1);
  int k = 0;
  do {
    int32_t n = -1;
    EXPECT_EQ(0, db_replica_next_exprt_times(h, r, &cursor, max, batch.data(), &n));
    all.insert(all.end(), batch.begin(), batch.begin() + n);
    k++;
  } while (cursor && k < 1000);
  if (calls) *calls = k;
  return all;
}

TEST_P(DbReplicaApi, ExportRows) {
  Update();
  db_dbid_t r1 = Obj(VOB_MTYPE_REPLICA, "r1"), r2 = Obj(VOB_MTYPE_REPLICA, "r2"),
            r3 = Obj(VOB_MTYPE_REPLICA, "r3");
  // Times set out of order, one of them 0; a second set on a row adds and
  // overwrites entries.
  db_export_entry_t row[] = {{r3, 7}, {r2, 5}};
  EXPECT_EQ(0, db_replica_set_exprt_row(h, r1, 300, 0, 2, row)) << all();
  EXPECT_EQ(0, db_replica_set_exprt_row(h, r1, 0, 0, 1, row)) << all();
  db_export_entry_t more[] = {{r2, 9}, {r1, 1}};
  EXPECT_EQ(0, db_replica_set_exprt_row(h, r1, 100, 0, 2, more)) << all();
  EXPECT_EQ(0, db_replica_set_exprt_row(h, r1, 300, 0, 1, more)) << all();
  EXPECT_EQ(0, db_replica_set_exprt_row(h, r2, 200, 0, 1, row)) << all();
  Commit();

  db_export_entry_t* got = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(0, db_replica_get_exprt_row(h, r1, 300, 0, &got, &n)) << all();
  ASSERT_EQ(2u, n);
  EXPECT_EQ(r2, got[0].col);  // ascending columns; the later set's number
  EXPECT_EQ(9u, got[0].value);
  EXPECT_EQ(r3, got[1].col);
  EXPECT_EQ(7u, got[1].value);
  EXPECT_EQ(0, db_replica_free_export_row(h, got, n));
  // A non-zero high word names no stored row.
  EXPECT_EQ(0, db_replica_get_exprt_row(h, r1, 300, 1, &got, &n)) << all();
  EXPECT_EQ(0u, n);
  EXPECT_EQ(nullptr, got);
  EXPECT_EQ(0, db_replica_free_export_row(h, got, n));
  EXPECT_EQ(DB_ST_NOT_FOUND, db_replica_get_exprt_row(h, 4242, 300, 0, &got, &n));
  all();

  EXPECT_EQ((std::vector<int64_t>{0, 100, 300}), ExportTimes(h, r1, 50));
  EXPECT_EQ((std::vector<int64_t>{0, 100, 300}), ExportTimes(h, r1, 1));
  EXPECT_EQ((std::vector<int64_t>{200}), ExportTimes(h, r2, 50));
  EXPECT_EQ((std::vector<int64_t>{}), ExportTimes(h, r3, 50));
  db_end_trans(h);

  // Deleting: a high word or an empty row deletes nothing.
  Update();
  EXPECT_EQ(DB_ST_NOTHING, db_replica_delete_exprt_row(h, r1, 300, 1)) << all();
  EXPECT_EQ(DB_ST_NOTHING, db_replica_delete_exprt_row(h, r1, 301, 0)) << all();
  EXPECT_EQ(0, db_replica_delete_exprt_row(h, r1, 300, 0)) << all();
  Commit();
  EXPECT_EQ((std::vector<int64_t>{0, 100}), ExportTimes(h, r1, 50));
  db_end_trans(h);

  // Deleting a replica takes its rows and its column in other rows.
  Update();
  EXPECT_EQ(0, db_obj_delete(h, r2)) << all();
  Commit();
  EXPECT_EQ((std::vector<int64_t>{0, 100}), ExportTimes(h, r1, 50));
  EXPECT_EQ(0, db_replica_get_exprt_row(h, r1, 100, 0, &got, &n)) << all();
  ASSERT_EQ(1u, n);
  EXPECT_EQ(r1, got[0].col);
  EXPECT_EQ(0, db_replica_free_export_row(h, got, n));
  db_end_trans(h);
}

// A time with many entries makes the listing take several calls, yet every
// time comes once, in order.
TEST_P(DbReplicaApi, ExportTimesOverManyEntries) {
  Update();
  db_dbid_t r = Obj(VOB_MTYPE_REPLICA, "r");
  std::vector<db_export_entry_t> wide;
  for (int i = 0; i < 200; i++) wide.push_back({(db_dbid_t)(1000 + i), (uint32_t)i});
  for (uint32_t t : {5u, 6u, 7u})
    EXPECT_EQ(0, db_replica_set_exprt_row(h, r, t, 0, 200, wide.data())) << all();
  Commit();
  int calls = 0;
  EXPECT_EQ((std::vector<int64_t>{5, 6, 7}), ExportTimes(h, r, 50, &calls));
  EXPECT_GT(calls, 1);
  db_end_trans(h);
}

TEST_P(DbReplicaApi, MasteredByReplica) {
  Update();
  db_dbid_t r = Obj(VOB_MTYPE_REPLICA, "r");
  // More label types than one listing batch, the last one mastered by r.
  db_dbid_t last = 0;
  for (int i = 0; i < 130; i++)
    last = Obj(VOB_MTYPE_LABEL_TYPE, ("lt" + std::to_string(i)).c_str());
  Obj(VOB_MTYPE_ATTR_TYPE, "at");
  EXPECT_EQ(0, db_obj_set_master(h, last, r)) << all();
  Commit();
  struct {
    int32_t mtype;
    db_dbid_t replica;
    int32_t flag;
  } cases[] = {
      {VOB_MTYPE_LABEL_TYPE, r, 1},
      {VOB_MTYPE_ATTR_TYPE, r, 0},
      {VOB_MTYPE_LABEL_TYPE, 4242, 0},  // names nothing: masters nothing
      {VOB_MTYPE_HLINK_TYPE, r, 0},     // no objects of the class
  };
  for (auto& c : cases) {
    int32_t flag = -1;
    ASSERT_EQ(0, db_obj_mastered_by_replica(h, c.mtype, c.replica, &flag)) << c.mtype << all();
    EXPECT_EQ(c.flag, flag) << c.mtype << " " << c.replica;
  }
  db_end_trans(h);
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbReplicaApi, ::testing::Values(80, 54));

}  // namespace
