// Index searches and user lookups by name and SID.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ks/strutl_idx.h"
#include "ks/sysutl_user.h"

TEST(StrutlIdx, RightCharAndFindAt) {
  int i = -7;
  EXPECT_TRUE(strutl_right_char("abcabc", 6, 'b', &i));
  EXPECT_EQ(i, 4);
  i = -7;
  EXPECT_FALSE(strutl_right_char("abc", 3, 'z', &i));
  EXPECT_EQ(i, -7);
  EXPECT_TRUE(strutl_right_char("abcabc", 3, 'c', &i));  // only the first len bytes
  EXPECT_EQ(i, 2);

  EXPECT_TRUE(strutl_find_str_at("abcabc", 0, "bc", &i));
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(strutl_find_str_at("abcabc", 2, "bc", &i));
  EXPECT_EQ(i, 4);
  EXPECT_FALSE(strutl_find_str_at("abcabc", 5, "bc", &i));
  EXPECT_FALSE(strutl_find_str_at("abc", 4, "c", &i));  // past the terminator
  EXPECT_FALSE(strutl_find_str_at("abc", -1, "c", &i));
  EXPECT_FALSE(strutl_find_str_at(nullptr, 0, "c", &i));
}

TEST(SysutlUser, CurrentUserRoundTripsThroughItsSid) {
  struct passwd* pw = getpwuid(geteuid());
  if (!pw) GTEST_SKIP() << "process user has no user-database entry";
  credutl_sid_t sid;
  ASSERT_EQ(sysutl_user_to_usid(pw->pw_name, 0, &sid), SYSUTL_USER_OK);
  credutl_sid_t mine;
  credutl_getusid(&mine);
  EXPECT_TRUE(credutl_sid_eq(sid.bytes, mine.bytes));
  char name[256];
  ASSERT_EQ(sysutl_usid_to_user(sid.bytes, 1, 0, name, sizeof name), 0);
  EXPECT_STREQ(name, pw->pw_name);
}

TEST(SysutlUser, UnknownAndRefusedNames) {
  credutl_sid_t sid;
  EXPECT_EQ(sysutl_user_to_usid("no-such-user-tolvane-xq", 0, &sid), SYSUTL_USER_UNKNOWN);
  std::string longname(300, 'a');
  EXPECT_EQ(sysutl_user_to_usid(longname.c_str(), 0, &sid), SYSUTL_USER_FAILED);
  EXPECT_EQ(sysutl_user_to_usid("", 0, &sid), SYSUTL_USER_FAILED);
  char out[64];
  EXPECT_NE(sysutl_user_to_fullname("no-such-user-tolvane-xq", out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  // A group SID is no user.
  credutl_sid_t g;
  credutl_gid_to_sid(0, &g);
  EXPECT_NE(sysutl_usid_to_user(g.bytes, 0, 0, out, sizeof out), 0);
}
