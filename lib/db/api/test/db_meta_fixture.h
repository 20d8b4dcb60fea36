// Fixture of the metadata entry-point tests: a private product home with
// the schema templates, a database of the test's schema opened for write,
// captured messages, and helpers that build a small version tree through
// the public calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "db/db_api.h"
#include "ks/imsg.h"

class DbMetaApi : public ::testing::TestWithParam<int> {
 protected:
  std::filesystem::path home, dir;
  std::vector<std::string> msgs;
  db_handle_t* h = nullptr;

  void SetUp() override {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/dbapi-meta-XXXXXX";
    home = mkdtemp(tmpl);
    fs::create_directories(home / "etc");
    fs::create_directories(home / "lib");
    fs::path lib = fs::path(TOLVANE_BIN) / ".." / "lib";
    for (const char* t : {"vob_db_80.dbd", "vob_db_54.dbd"}) fs::copy_file(lib / t, home / "lib" / t);
    setenv("TOLVANE_HOME", home.c_str(), 1);
    dir = home / "vob" / "db";
    fs::create_directories(dir);
    imsg_set_sink([](int, const char* text, void* ctx) { static_cast<DbMetaApi*>(ctx)->msgs.push_back(text); },
                  this);
    ASSERT_EQ(0, db_create_db_schema(0, dir.c_str(), 0, GetParam())) << all();
    ASSERT_EQ(0, db_open_db_no_trans("metatest", dir.c_str(), 2, 0, 0, &h)) << all();
    h->client_fl = h->family_fl = 9;
  }
  void TearDown() override {
    db_shut_all_dbs();
    imsg_set_sink(nullptr, nullptr);
    std::filesystem::remove_all(home);
  }
  std::string all() {
    std::string s;
    for (auto& m : msgs) s += m;
    msgs.clear();
    return s;
  }
  db_dbid_t Obj(int32_t mtype, const char* name = nullptr, db_dbid_t type = 0) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, db_obj_create(h, &oid, mtype, name, type, 0, nullptr, &d)) << all();
    return d;
  }
  // An element whose main branch holds n versions; returns the versions.
  std::vector<db_dbid_t> Element(db_dbid_t btype, int n, db_dbid_t* elem = nullptr, db_dbid_t* bra = nullptr) {
    db_dbid_t e = Obj(VOB_MTYPE_FILE_ELEM), b = Obj(VOB_MTYPE_BRANCH, nullptr, btype);
    EXPECT_EQ(0, db_elem_sprout_main_branch(h, e, b)) << all();
    std::vector<db_dbid_t> vers;
    for (int i = 0; i < n; i++) {
      vers.push_back(Obj(VOB_MTYPE_VERSION));
      db_ctime_t t{100 + i, 0};
      EXPECT_EQ(0, db_branch_add_ver(h, b, vers.back(), &t)) << all();
    }
    if (elem) *elem = e;
    if (bra) *bra = b;
    return vers;
  }
  void Update() { ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all(); }
  void Commit() { ASSERT_EQ(0, db_end_trans(h)) << all(); }
};
