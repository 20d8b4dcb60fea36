// Object locks and area locks.
#include <gtest/gtest.h>

#include "db/db_cursor.h"
#include "db/db_lock.h"
#include "db_testutil.h"

namespace {

class DbLock : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    Create();
    Open();
  }
  void Lock(db_dbid_t d, std::vector<const char*> users = {}, uint32_t flags = 0) {
    db_lock_info_t info{(int32_t)users.size(), (char**)users.data()};
    ASSERT_EQ(0, Call([&] { db__lock_set_lock_80(h, d, &info, flags); })) << Messages();
  }
};

}  // namespace

TEST_F(DbLock, SetReadAndDelete) {
  Lock(10, {"alice", "bob"}, 0x5);
  Lock(11);
  db_lock_info_t info{};
  uint32_t flags = 0;
  int r = -1;
  ASSERT_EQ(0, Call([&] { r = db__lock_get_lock_info_80(h, 10, &info, &flags); }));
  ASSERT_EQ(1, r);
  ASSERT_EQ(2, info.count);
  EXPECT_STREQ("alice", info.users[0]);
  EXPECT_STREQ("bob", info.users[1]);
  EXPECT_EQ(0x5u, flags);
  db__lock_free_lock_info_80(h, &info);
  EXPECT_EQ(nullptr, info.users);
  ASSERT_EQ(0, Call([&] { r = db__lock_get_lock_info_80(h, 11, &info, &flags); }));
  EXPECT_EQ(1, r);
  EXPECT_EQ(0, info.count);
  ASSERT_EQ(0, Call([&] { r = db__lock_get_lock_info_80(h, 12, &info, &flags); }));
  EXPECT_EQ(0, r);
  EXPECT_EQ(nullptr, info.users);
  db__lock_free_lock_info_80(h, &info);
  ASSERT_EQ(0, Call([&] { db__lock_delete_lock_80(h, 10); }));
  ASSERT_EQ(0, Call([&] { r = db__lock_get_lock_info_80(h, 10, &info, &flags); }));
  EXPECT_EQ(0, r);
}

TEST_F(DbLock, LockingTwiceOrUnlockingNothingIsRefused) {
  Lock(10);
  db_lock_info_t none{0, nullptr};
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__lock_set_lock_80(h, 10, &none, 0); }));
  EXPECT_TRUE(Printed("Internal error in \"lib/db/db__lock\""));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__lock_delete_lock_80(h, 99); }));
  EXPECT_TRUE(Printed("Internal error in \"lib/db/db__lock\""));
}

TEST_F(DbLock, CheckAnyOfSeveral) {
  Lock(30);
  const db_dbid_t some[] = {10, 20, 30}, others[] = {10, 20};
  EXPECT_EQ(1, db__lock_check_locks_80(h, some, 3));
  EXPECT_EQ(0, db__lock_check_locks_80(h, others, 2));
  EXPECT_EQ(0, db__lock_check_locks_80(h, some, 0));
}

TEST_F(DbLock, ListingResumesAfterTheLastDbid) {
  for (db_dbid_t d : {50u, 10u, 40u, 20u, 30u}) Lock(d);
  db_cursor_t* cur = nullptr;
  db_dbid_t out[2];
  int n = 0;
  std::vector<db_dbid_t> seen;
  std::vector<int> batches;
  do {
    ASSERT_EQ(0, Call([&] { db__lock_next_locks_80(h, &cur, 2, out, &n); }));
    batches.push_back(n);
    seen.insert(seen.end(), out, out + n);
    if (batches.size() == 1) {
      ASSERT_EQ(0, Call([&] { db__lock_delete_lock_80(h, 20); }));  // resumes past it
    }
  } while (cur);
  EXPECT_EQ((std::vector<int>{2, 2, 1}), batches);
  EXPECT_EQ((std::vector<db_dbid_t>{10, 20, 30, 40, 50}), seen);
}

TEST_F(DbLock, AreaLockInExclusiveModeIsGranted) {
  int r = -1;
  for (int area : {0, 1, 2}) {
    ASSERT_EQ(0, Call([&] { r = db__lock_area_80(h, area, 'w', 1); }));
    EXPECT_EQ(1, r) << area;
  }
  // Both areas at once are only ever read.
  ASSERT_EQ(0, Call([&] { r = db__lock_area_80(h, 3, 'r', 1); }));
  EXPECT_EQ(1, r);
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__lock_area_80(h, 3, 'w', 1); }));
  EXPECT_EQ(DB_ABORT_CODE, Call([&] { db__lock_area_80(h, 4, 'r', 1); }));
  Messages();
}
