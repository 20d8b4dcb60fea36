// Call and lock statistics driven by the db.conf settings.
#include <gtest/gtest.h>

#include "db/db_settings.h"
#include "db/db_stats.h"
#include "db_testutil.h"

namespace {

class DbStats : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    saved = db_stats_state;
  }
  void TearDown() override {
    db_stats_state = saved;
    DbTest::TearDown();
  }
  db_stats_state_t saved;
};

}  // namespace

TEST_F(DbStats, OverallSummaryShortensCallNames) {
  db_stats_state.collect = 1;
  db_stats_state.interval = 0;
  db_stats_t* s = db__stats_alloc(h);
  db__stats_collect_test(s);
  const char* names[] = {"db_obj_get_info", "db_abcdefghijklmnopqrstuvwxyz1234"};
  for (const char* n : names) {
    db__stats_start_call(s, n);
    db__stats_end_call(s, n);
  }
  testing::internal::CaptureStdout();
  db__stats_print(s, 0);
  std::string out = testing::internal::GetCapturedStdout() + Messages();
  EXPECT_NE(std::string::npos, out.find("Overall statistics (pid ")) << out;
  EXPECT_NE(std::string::npos, out.find("client test-client VOB " + dir + "), 2 calls")) << out;
  EXPECT_NE(std::string::npos, out.find(" obj_get_info             :      1 calls")) << out;
  EXPECT_NE(std::string::npos, out.find(" abcdefghijklmnopqrstuvwx$:")) << out;
  EXPECT_NE(std::string::npos, out.find("End statistics (pid")) << out;
  // Nothing new: a delta prints nothing.
  testing::internal::CaptureStdout();
  db__stats_print(s, 1);
  EXPECT_EQ("", testing::internal::GetCapturedStdout() + Messages());
  db__stats_free(&s);
  EXPECT_EQ(nullptr, s);
}

TEST_F(DbStats, NestedCallIsReported) {
  db_stats_state.collect = 1;
  db_stats_t* s = db__stats_alloc(h);
  db__stats_collect_test(s);
  db__stats_start_call(s, "db_outer");
  db__stats_end_call(s, "db_inner");
  EXPECT_TRUE(Printed("Nested libdb calls (db_inner, db_outer)"));
  db__stats_free(&s);
}

TEST_F(DbStats, FailedLockIsReportedWhateverTheWait) {
  db_stats_state.locks = 1;
  db_stats_t* s = db__stats_alloc(h);
  db__stats_request_locks(s);
  db__stats_locks_granted(s, h, 1, 2, 'w');
  EXPECT_TRUE(
      Printed("\"test-client\" waited 0 seconds for a \"w\" lock in the DO link counts area in " +
              dir + "!"));
  db__stats_locks_granted(s, h, 0, 1, 'i');
  EXPECT_EQ("", Messages());
  db__stats_locks_promoted(s, h);
  db__stats_locks_freed(s, h);
  EXPECT_EQ("", Messages());
  db__stats_free(&s);
}

TEST_F(DbStats, RetainedRecordsWaitForTheQuery) {
  db_stats_state.retain = 1;
  db_stats_t* s = db__stats_alloc(h);
  db__stats_pre_free(s);
  db__stats_free(&s);
  int n = 0;
  db_stats_query_t* q = nullptr;
  stg_area_t area = stg_create_area(0);
  db__stats_get_all_stats(area, &n, &q);
  ASSERT_EQ(1, n);
  EXPECT_STREQ(dir.c_str(), (const char*)q[0].bytes);
  EXPECT_STREQ("test-client", (const char*)q[0].bytes + 1024);
  db__stats_get_all_stats(area, &n, &q);
  EXPECT_EQ(0, n);
  EXPECT_EQ(nullptr, q);
  stg_free_area(area);
}
