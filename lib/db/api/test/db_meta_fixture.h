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

#include "db_api_fixture.h"
#include "db/db_api.h"
#include "ks/imsg.h"

class DbMetaApi : public ::testing::TestWithParam<int>, protected DbApiHome {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenDb("metatest", GetParam())); }
  void TearDown() override { CloseDb(); }
  db_dbid_t Obj(int32_t mtype, const char* name = nullptr, db_dbid_t type = 0) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, db_obj_create(h, &oid, mtype, name, type, 0, nullptr, &d)) << all();
    return d;
  }
  // An element (named when name is given) whose main branch holds n
  // versions; returns the versions.
  std::vector<db_dbid_t> Element(db_dbid_t btype, int n, db_dbid_t* elem = nullptr,
                                 db_dbid_t* bra = nullptr, const char* name = nullptr) {
    db_dbid_t e = Obj(VOB_MTYPE_FILE_ELEM, name), b = Obj(VOB_MTYPE_BRANCH, nullptr, btype);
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
