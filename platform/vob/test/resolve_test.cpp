// Lexical resolution of relative and absolute names.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "vob/resolve.h"

TEST(VobResolve, RelativeAbsoluteAndTooLong) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  char buf[4096];
  ASSERT_EQ(vob_resolve_abspn_cond("a/./b/../c", buf, sizeof buf, 0), 0);
  EXPECT_EQ(std::string(buf), std::string(cwd == std::string("/") ? "" : cwd) + "/a/c");
  ASSERT_EQ(vob_resolve_abspn_cond("/x/../../y", buf, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "/y");
  errno = 0;
  EXPECT_EQ(vob_resolve_abspn_cond("/abcdef", buf, 4, 0), -1);
  EXPECT_EQ(errno, ERANGE);
}
