// Tests of the session layer over the real storage side and kernel: a
// database created from the build's schema templates in a private product
// home, opened, used and closed through the db_* entry points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "tvdb/call.h"
#include "ks/imsg.h"
#include "ks/rt.h"
#include "testing/support.h"

namespace fs = std::filesystem;

class DbApiRealTest : public ::testing::Test {
 protected:
  tv_testing::TempHome home_;
  fs::path home = home_.path(), dir;
  std::vector<std::string> msgs;

  void SetUp() override {
    home_.install_templates();
    dir = home / "vob" / "db";
    fs::create_directories(dir);
    imsg_set_sink([](int, const char* text,
                     void* ctx) { static_cast<DbApiRealTest*>(ctx)->msgs.push_back(text); },
                  this);
  }
  void TearDown() override {
    db_shut_all_dbs();
    imsg_set_sink(nullptr, nullptr);
  }
  bool saw(const std::string& part) const {
    for (const auto& m : msgs)
      if (m.find(part) != std::string::npos) return true;
    return false;
  }
  std::string all() const {
    std::string s;
    for (const auto& m : msgs) s += m;
    return s;
  }
};

TEST_F(DbApiRealTest, CreateOpenReadClose) {
  ASSERT_EQ(db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG), 0) << all();
  int32_t v = 0, cur = 0;
  EXPECT_EQ(db_get_schema_version(0, dir.c_str(), &v, &cur), 0);
  EXPECT_EQ(v, 80);
  EXPECT_EQ(cur, 80);
  for (int round = 0; round < 2; round++) {
    db_handle_t* h = nullptr;
    ASSERT_EQ(db_open_db_no_trans("real", dir.c_str(), 2, 0, 0, &h), 0) << all();
    EXPECT_EQ(h->schema_version, 80);
    int32_t fl = -1, acl = -1;
    EXPECT_EQ(db_vob_get_min_client_fl(h, &fl), 0) << all();
    EXPECT_EQ(h->trans_kind, 1);  // piggyback read
    EXPECT_EQ(db_vob_get_acl_enforcement(h, &acl), 0);
    EXPECT_EQ(db_end_trans(h), 0);
    EXPECT_EQ(db_start_trans(h, 1, 2), 0);
    int32_t flag = -1;
    EXPECT_EQ(db_area_get_lock(h, 2, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(db_end_trans(h), 0);
    EXPECT_EQ(db_close_db(h), 0) << all();
  }
}

TEST_F(DbApiRealTest, DeadmanAbandonsAnIdleRead) {
  ASSERT_EQ(db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG), 0) << all();
  db_handle_t* h = nullptr;
  ASSERT_EQ(db_open_db_no_trans("idle client", dir.c_str(), 2, 0, 0, &h), 0) << all();
  rt_clock_set(0);
  int32_t saved = db_deadman_timeout;
  db_deadman_timeout = 2;
  ASSERT_EQ(db_start_trans(h, 1, 1), 0);
  for (int s = 0; s < 3; s++) {
    rt_clock_advance(1000000);
    rt_dispatch();
  }
  db_deadman_timeout = saved;
  rt_clock_system();
  EXPECT_TRUE(saw("Deadman lock timeout.  Client \"idle client\" idle while holding locks."));
  EXPECT_EQ(h->trans_kind, 0);
  int32_t fl = 0;
  EXPECT_EQ(db_vob_get_min_client_fl(h, &fl), 1);
  EXPECT_EQ(db_abort_trans(h), 0);
  EXPECT_EQ(db_vob_get_min_client_fl(h, &fl), 0);
  EXPECT_EQ(db_end_trans(h), 0);
  EXPECT_EQ(db_close_db(h), 0);
}

TEST_F(DbApiRealTest, WritesAndPersistentAreaLocks) {
  ASSERT_EQ(db_create_db_schema(0, dir.c_str(), 0, DB_SCHEMA_CURRENT_ARG), 0) << all();
  db_handle_t* h = nullptr;
  ASSERT_EQ(db_open_db_no_trans("writer", dir.c_str(), 2, 0, 0, &h), 0) << all();
  ASSERT_EQ(db_start_trans(h, 2, 1), 0) << all();
  EXPECT_EQ(h->lock_mode, 'i');
  int32_t tid = h->trans_id;
  EXPECT_EQ(db_area_lock(h), 0);
  EXPECT_EQ(db_area_lock(h), 11);
  EXPECT_EQ(db_abort_trans(h), 0);
  ASSERT_EQ(db_start_trans(h, 2, 1), 0);
  EXPECT_EQ(h->trans_id, tid);  // the aborted start's id was not kept
  EXPECT_EQ(db_area_unlock(h), 2);
  EXPECT_EQ(db_area_lock(h), 0);
  EXPECT_EQ(db_end_trans(h), 0) << all();
  EXPECT_EQ(db_close_db(h), 0);
  // The flag was committed: it outlives the handle.
  ASSERT_EQ(db_open_db_no_trans("writer", dir.c_str(), 2, 0, 0, &h), 0) << all();
  EXPECT_EQ(db_start_trans(h, 2, 1), 11);
  EXPECT_EQ(h->trans_kind, 0);
  int32_t flag = 0;
  EXPECT_EQ(db_area_get_lock(h, 1, &flag), 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(db_end_trans(h), 0);
  ASSERT_EQ(db_start_trans(h, 3, 1), 0);
  EXPECT_GT(h->trans_id, tid);
  EXPECT_EQ(db_area_unlock(h), 0);
  EXPECT_EQ(db_end_trans(h), 0);
  EXPECT_EQ(db_start_trans(h, 2, 2), 0);
  EXPECT_EQ(h->lock_mode, 'w');
  EXPECT_EQ(db_end_trans(h), 0);
  EXPECT_EQ(db_start_trans(h, 2, 1), 0);
  EXPECT_EQ(db_end_trans(h), 0);
  EXPECT_EQ(db_close_db(h), 0);
}

TEST_F(DbApiRealTest, UnsupportedSchemaVersionsAreRefused) {
  struct Case {
    int32_t version, status;
  } cases[] = {{53, 5}, {81, 6}};
  for (const auto& c : cases) {
    msgs.clear();
    EXPECT_EQ(db_create_db_schema(0, dir.c_str(), 0, c.version), c.status);
    EXPECT_TRUE(saw("Database schema version (" + std::to_string(c.version) +
                    ") is not supported on this host"))
        << all();
    EXPECT_FALSE(fs::exists(dir / "vob_db_schema_version"));
  }
  ASSERT_EQ(db_create_db(0, dir.c_str()), 0) << all();
  int32_t v = 0, cur = 0;
  EXPECT_EQ(db_get_schema_version(0, dir.c_str(), &v, &cur), 0);
  EXPECT_EQ(v, 54);
  int32_t none = -1;
  EXPECT_EQ(db_get_schema_version(0, (home / "nothing").c_str(), &none, &cur), 1);
  EXPECT_EQ(none, 0);
}

TEST_F(DbApiRealTest, CallDriverRoundTrip) {
  const char* script = "create\nopen_no_trans\nstart 1 1\nend\nget_twins\nend\nclose\n";
  FILE* in = fmemopen(const_cast<char*>(script), strlen(script), "r");
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  EXPECT_EQ(db_call_driver(dir.c_str(), in, out), 0);
  fclose(in);
  fclose(out);
  EXPECT_EQ(std::string(buf),
            "create 0\nopen_no_trans 0\nstart 0\nend 0\nget_twins 0 mode=3 case=1\nend 0\n"
            "close 0\n")
      << all();
  free(buf);
}
