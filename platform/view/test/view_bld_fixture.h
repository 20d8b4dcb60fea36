// view_bld_fixture.h - a snapshot view tagged "bldview" with its copy area,
// for the tests of builds in a view.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/support.h"
#include "view/view.h"
#include "view/view_bld.h"

class ViewBldFixture : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::TempDir dir{"viewbld"};
  std::string area, stg;
  view_handle_t* h = nullptr;

  // A snapshot view of storage stg and tag, with its copy area at area.
  static void MakeView(const std::string& area, const std::string& stg, const char* tag,
                       view_handle_t** out) {
    ASSERT_EQ(0, ws_create(area.c_str(), nullptr, 0, nullptr)) << view_last_error();
    ASSERT_EQ(0, view_create_from_hostpaths(stg.c_str(), nullptr, nullptr, nullptr, 0, 0, 0,
                                            VIEW_CREATE_SNAPSHOT, 0, nullptr, out))
        << view_last_error();
    ASSERT_EQ(0, view_create_view_tag_uuid(tag, stg.c_str(), "", nullptr, VIEW_NO_GPATH, nullptr,
                                           nullptr, 0, 1, 0, nullptr))
        << view_last_error();
    ASSERT_EQ(0, ws_create(area.c_str(), *out, 0, nullptr)) << view_last_error();
  }

  void SetUp() override {
    area = (dir.path() / "area").string();
    stg = (dir.path() / "view.stg").string();
    MakeView(area, stg, "bldview", &h);
  }
  void TearDown() override { view_free_handle(h); }
};
