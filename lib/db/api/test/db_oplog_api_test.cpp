// Operation-log entry points over the real storage side, on both schemas:
// numbering, the two sequences, listing both ways, lookups, deletion and
// resetting the oplog-id counter.
#include <cstring>
#include <functional>

#include "db_meta_fixture.h"

namespace {

class DbOplogApi : public DbMetaApi {
 protected:
  // Appends an entry of replica r with oplog id (0: the next one).
  int32_t Append(db_dbid_t r, uint32_t id, std::vector<db_dbid_t> events = {},
                 std::string data = "op") {
    db_oplog_entry_t e{};
    e.oe_replica = r;
    e.oe_id = id;
    e.oe_event_count = (int32_t)events.size();
    e.oe_events = events.empty() ? nullptr : events.data();
    e.oe_data_len = (uint32_t)data.size();
    e.oe_data = data.data();
    int32_t order = -1;
    EXPECT_EQ(0, db_oplog_append_entry(h, &e, &order)) << all();
    return order;
  }
  // (order, replica, oplog id) of entries read from start, max at a time.
  std::vector<std::vector<int64_t>> List(int32_t reverse, int32_t start, int32_t max) {
    std::vector<db_oplog_entry_t> out((size_t)max + 1);
    int32_t n = -1;
    EXPECT_EQ(0, db_oplog_next_entries(h, reverse, start, max, out.data(), &n)) << all();
    std::vector<std::vector<int64_t>> rows;
    for (int32_t i = 0; i < n; i++)
      rows.push_back({out[i].oe_number, out[i].oe_replica, out[i].oe_id});
    EXPECT_EQ(0, db_oplog_free_entries(h, out.data(), n));
    return rows;
  }
};

TEST_P(DbOplogApi, AppendNumbersAndReadsBack) {
  Update();
  EXPECT_EQ(1, Append(7, 0));
  EXPECT_EQ(2, Append(7, 0, {41}));
  EXPECT_EQ(3, Append(9, 500, {41, 42, 43}, ""));
  Commit();
  int32_t last = 0;
  EXPECT_EQ(0, db_oplog_get_info(h, &last));
  EXPECT_EQ(2, last);  // the explicit id left the counter alone
  std::vector<db_oplog_entry_t> out(4);
  int32_t n = 0;
  ASSERT_EQ(0, db_oplog_next_entries(h, 0, 0, 50 > 4 ? 4 : 50, out.data(), &n)) << all();
  ASSERT_EQ(3, n);
  EXPECT_EQ(1u, out[0].oe_id);
  EXPECT_EQ(0, out[0].oe_event_count);
  EXPECT_EQ(nullptr, out[0].oe_events);
  EXPECT_STREQ("op", out[0].oe_data);
  EXPECT_EQ(2u, out[0].oe_data_len);
  EXPECT_NE(0, out[0].oe_time);
  EXPECT_EQ(out[0].oe_time, out[0].oe_op_time);  // both taken from now
  ASSERT_EQ(1, out[1].oe_event_count);
  EXPECT_EQ(41u, out[1].oe_events[0]);
  ASSERT_EQ(3, out[2].oe_event_count);
  EXPECT_EQ((std::vector<db_dbid_t>{41, 42, 43}),
            std::vector<db_dbid_t>(out[2].oe_events, out[2].oe_events + 3));
  EXPECT_STREQ("", out[2].oe_data);
  EXPECT_EQ(500u, out[2].oe_id);
  EXPECT_EQ(0, db_oplog_free_entries(h, out.data(), n));
  using Rows = std::vector<std::vector<int64_t>>;
  EXPECT_TRUE(List(0, 3, 50).empty());
  EXPECT_EQ((Rows{{3, 9, 500}, {2, 7, 2}}), List(1, 0, 2));
  EXPECT_EQ((Rows{{1, 7, 1}}), List(1, 2, 5));
  EXPECT_EQ(0, db_end_trans(h));
}

TEST_P(DbOplogApi, LookupsByOplogId) {
  Update();
  for (int i = 0; i < 3; i++) Append(7, 0);
  Append(9, 1);
  Commit();
  int32_t order = 0, before = 0;
  EXPECT_EQ(0, db_oplog_id_to_order(h, 7, 1, &order)) << all();
  EXPECT_EQ(1, order);  // the entry with id 2, minus one
  EXPECT_EQ(0, db_oplog_id_to_order(h, 7, 3, &order)) << all();
  EXPECT_EQ(2147483647, order);  // highest id, though replica 9 follows
  EXPECT_EQ(0, db_oplog_id_to_order(h, 55, 0, &order));
  EXPECT_EQ(2147483647, order);
  EXPECT_EQ(0, db_oplog_find_entry(h, 7, 2, &order, &before)) << all();
  EXPECT_EQ(2, order);
  EXPECT_EQ(1, before);
  EXPECT_EQ(2u, List(0, before, 1)[0][0]);
  order = before = 99;
  EXPECT_EQ(DB_ST_NOTHING, db_oplog_find_entry(h, 7, 8, &order, &before));
  EXPECT_EQ(99, order);
  EXPECT_EQ(0, db_end_trans(h));
}

TEST_P(DbOplogApi, DeleteStopsAtAMissingOrder) {
  Update();
  for (int i = 0; i < 4; i++) Append(7, 0, {1, 2});
  Commit();
  Update();
  int32_t orders[] = {1, 9, 3};
  EXPECT_EQ(DB_ST_NOTHING, db_oplog_delete_entries(h, orders, 3)) << all();
  EXPECT_EQ(0, db_oplog_delete_entries(h, orders, 0));
  Commit();
  using Rows = std::vector<std::vector<int64_t>>;
  EXPECT_EQ((Rows{{2, 7, 2}, {3, 7, 3}, {4, 7, 4}}), List(0, 0, 10));
  // Listing from a deleted order continues with the next one.
  EXPECT_EQ((Rows{{2, 7, 2}}), List(0, 1, 1));
  EXPECT_EQ(0, db_end_trans(h));
}

TEST_P(DbOplogApi, RefusedRequests) {
  db_dbid_t me = 0;  // a new repository's own replica
  Update();
  Append(me, 0);
  Append(me, 0);
  Commit();
  struct Case {
    const char* what;
    std::function<int32_t()> call;
  } cases[] = {
      {"a live append with a time",
       [&] {
         db_oplog_entry_t e{};
         e.oe_time = 5;
         int32_t o = 0;
         return db_oplog_append_entry(h, &e, &o);
       }},
      {"an append with an order",
       [&] {
         db_oplog_entry_t e{};
         e.oe_number = 3;
         int32_t o = 0;
         return db_dl_utl_oplog_append_entry(h, &e, &o);
       }},
      {"a negative oplog id", [&] { return db_oplog_reset_oplog_id(h, -1); }},
      {"an oplog id below an own entry", [&] { return db_oplog_reset_oplog_id(h, 1); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Update();
    EXPECT_EQ(DB_ST_FAIL, c.call());
    EXPECT_NE(std::string::npos, all().find("Internal error"));
    EXPECT_EQ(0, h->trans_kind);
  }
  // Resetting to the highest own id is allowed; the next id follows it.
  Update();
  EXPECT_EQ(0, db_oplog_reset_oplog_id(h, 2)) << all();
  db_oplog_entry_t e{};
  e.oe_replica = me;
  e.oe_time = 12345;
  int32_t o = 0;
  EXPECT_EQ(0, db_dl_utl_oplog_append_entry(h, &e, &o)) << all();
  Commit();
  std::vector<db_oplog_entry_t> out(1);
  int32_t n = 0;
  ASSERT_EQ(0, db_oplog_next_entries(h, 1, 0, 1, out.data(), &n));
  ASSERT_EQ(1, n);
  EXPECT_EQ(3u, out[0].oe_id);
  EXPECT_EQ(12345, out[0].oe_time);
  EXPECT_EQ(12345, out[0].oe_op_time);
  db_oplog_free_entries(h, out.data(), n);
  EXPECT_EQ(0, db_end_trans(h));
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbOplogApi, ::testing::Values(80, 54));

}  // namespace
