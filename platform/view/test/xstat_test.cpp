// Extended status: types, links followed or not, missing objects.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testing/support.h"
#include "view/xstat.h"

TEST(ViewXstat, TypesLinksAndMissing) {
  tv_testing::TempDir tmp("vxst");
  const char* dir = tmp.path().c_str();
  std::string f = std::string(dir) + "/f", l = std::string(dir) + "/l",
              d = std::string(dir) + "/dangling";
  std::fclose(std::fopen(f.c_str(), "w"));
  ASSERT_EQ(symlink(f.c_str(), l.c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/x", d.c_str()), 0);
  view_vstat_t v;
  EXPECT_EQ(view_get_xstat_vobextpn(l.c_str(), 1, &v, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(v.fstat.type, unsigned(VIEW_FTYPE_REG));
  EXPECT_EQ(v.mtype, unsigned(VOB_MTYPE_NULL));
  EXPECT_EQ(view_lget_xstat_vobextpn(l.c_str(), 1, &v, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(v.fstat.type, unsigned(VIEW_FTYPE_LNK));
  EXPECT_EQ(view_lget_xstat_vobextpn(dir, 1, &v, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(v.fstat.type, unsigned(VIEW_FTYPE_DIR));
  EXPECT_EQ(view_get_xstat_vobextpn(d.c_str(), 1, &v, nullptr, nullptr, nullptr, nullptr),
            VIEW_ST_NOT_FOUND);
  EXPECT_EQ(view_lget_xstat_vobextpn(d.c_str(), 1, &v, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(
      view_lget_xstat_vobextpn((f + "/sub").c_str(), 1, &v, nullptr, nullptr, nullptr, nullptr),
      VIEW_ST_NOT_FOUND);
  char buf[8];
  EXPECT_EQ(view_get_vwextpn_from_vobextpn("/a/b", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "/a/b");
  EXPECT_EQ(view_get_vwextpn_from_vobextpn("/abcdefgh", buf, sizeof buf), 1084);
}
