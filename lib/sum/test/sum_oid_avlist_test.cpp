// Identifiers, users and tag/value records.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "ks/sysutl_user.h"
#include "sum/sum_avlist.h"
#include "sum/sum_oid.h"
#include "sum_capture.h"

namespace {

class SumIds : public testing::Test {
 protected:
  void SetUp() override { sum_test_home(); }
};

TEST_F(SumIds, OidAndUuidValues) {
  SUM_Oid null_oid;
  SUM_Uuid null_uuid;
  EXPECT_TRUE(null_oid.is_null());
  EXPECT_TRUE(null_uuid.is_null());

  tbs_oid_t raw;
  ASSERT_EQ(tbs_oid_create(&raw), 0);
  SUM_Oid a(raw), b;
  EXPECT_FALSE(a.is_null());
  ASSERT_EQ(SUM_Oid::construct_from_string(a.string(), b), 0);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  EXPECT_EQ(a.dstring().GetLength(), 35);
  SUM_Oid c(a.uuid());
  EXPECT_TRUE(c == a);
  EXPECT_NE(SUM_Oid::construct_from_string("not an oid", b), 0);
  EXPECT_TRUE(b == a);  // untouched by the failed parse

  SUM_Uuid u(a.uuid()), v;
  ASSERT_EQ(SUM_Uuid::construct_from_string(u.string(), v), 0);
  EXPECT_TRUE(u == v);
  EXPECT_TRUE(u == static_cast<const tbs_uuid_s&>(v));
  EXPECT_NE(SUM_Uuid::construct_from_string("", v), 0);

  SUM_OidList l;
  l.append(a);
  l.append(SUM_Oid());
  EXPECT_EQ(l.find(SUM_Oid()), 1);
  SUM_UuidList ul(2);
  EXPECT_TRUE(ul[1].is_null());
}

TEST_F(SumIds, UsersCompareBySid) {
  SUM_OsUser me, me2, nobody, unknown;
  ASSERT_EQ(SUM_OsUser::current_user(me), 0);
  char name[256] = "untouched";
  EXPECT_EQ(nobody.login_name(name), 1072);
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(nobody.full_name(name), 1072);
  credutl_sid_t sid{};
  EXPECT_EQ(nobody.user_sid(sid), 1072);

  ASSERT_EQ(me.login_name(name), 0);
  ASSERT_EQ(SUM_OsUser::construct_from_login(name, me2), 0);
  if (getpwnam(name) == nullptr) GTEST_SKIP() << "process user has no user-database entry";
  EXPECT_TRUE(me == me2);
  ASSERT_EQ(me.user_sid(sid), 0);
  SUM_OsUser by_sid;
  ASSERT_EQ(SUM_OsUser::construct_from_user_sid(sid, by_sid), 0);
  EXPECT_TRUE(by_sid == me);

  // Unset identifiers never compare equal, not even to each other.
  EXPECT_FALSE(nobody == SUM_OsUser());
  ASSERT_EQ(SUM_OsUser::construct_from_login("no-such-user-tolvane-xq", unknown), 0);
  EXPECT_FALSE(unknown.is_null());
  EXPECT_FALSE(unknown == nobody);
  EXPECT_EQ(unknown.user_sid(sid), 1002);

  // A login name that does not fit is refused and leaves the user alone.
  std::string longname(256, 'a');
  SUM_OsUser keep(me);
  EXPECT_EQ(SUM_OsUser::construct_from_login(longname.c_str(), keep), 1001);
  EXPECT_TRUE(keep == me);
  keep = keep;
  EXPECT_TRUE(keep == me);
}

SUM_AVMapList ver_state_maps() {
  SUM_AVMapList m;
  m.append(SUM_AVMap(0, "ver", 1));
  m.append(SUM_AVMap(1, "state", 1));
  return m;
}

TEST_F(SumIds, AVListRoundTrips) {
  SUM_AVList rec(ver_state_maps());
  rec.values[0] = "3";
  SUM_String text;
  ASSERT_EQ(rec.pack(text), 0);
  EXPECT_STREQ(static_cast<const char*>(text), "ver=3\n");
  SUM_AVList back(ver_state_maps());
  ASSERT_EQ(back.unpack(text), 0);
  EXPECT_STREQ(static_cast<const char*>(back.values[0]), "3");
  EXPECT_TRUE(back.values[1].IsEmpty());

  rec.values[1] = "a=b=c";  // "=" in a value survives
  SUM_String text2("prefix\n");
  ASSERT_EQ(rec.pack(text2), 0);
  EXPECT_STREQ(static_cast<const char*>(text2), "prefix\nver=3\nstate=a=b=c\n");
  SUM_AVList back2(ver_state_maps());
  ASSERT_EQ(back2.unpack(SUM_String("ver=3\nstate=a=b=c\n")), 0);
  EXPECT_STREQ(static_cast<const char*>(back2.values[1]), "a=b=c");
  EXPECT_TRUE(back2.values == rec.values);
}

TEST_F(SumIds, AVListUnpackCases) {
  struct Case {
    const char* text;
    int status;
    const char* ver;
    const char* state;
  };
  const Case cases[] = {
      {"", 0, "old", ""},
      {"ver=\n", 0, "", ""},
      {"ver=1\nstate=x", 1001, "1", ""},     // last line lacks its line feed
      {"ver=1\nnoequals\n", 1001, "1", ""},  // "=" only in no line: missing
      {"ver=1\nbogus=2\n", 1072, "1", ""},
      {"state=s\n=x\n", 1001, "old", "s"},    // the empty tag is not read as such
      {"state=s\n=x=y\n", 1072, "old", "s"},  // ... its tag runs to the next "="
      {"ver=2\nver=5\n", 0, "5", ""},
  };
  for (const Case& c : cases) {
    SUM_AVList rec(ver_state_maps());
    rec.values[0] = "old";
    EXPECT_EQ(rec.unpack(c.text), c.status) << c.text;
    EXPECT_STREQ(static_cast<const char*>(rec.values[0]), c.ver) << c.text;
    EXPECT_STREQ(static_cast<const char*>(rec.values[1]), c.state) << c.text;
  }
}

TEST_F(SumIds, AVListPackRefusesTextsThatWouldReadBackDifferently) {
  struct Case {
    const char* tag;
    const char* value;
  };
  const Case cases[] = {{"ver", "1\nstate=evil"}, {"v=er", "1"}, {"", "1"}, {"v\ner", "1"}};
  for (const Case& c : cases) {
    SUM_AVMapList m;
    m.append(SUM_AVMap(0, c.tag, 1));
    SUM_AVList rec(m);
    rec.values[0] = c.value;
    SUM_String text("keep");
    EXPECT_EQ(rec.pack(text), 1072) << c.tag;
    EXPECT_STREQ(static_cast<const char*>(text), "keep");
  }
}

TEST_F(SumIds, TagLookupAndActiveFlag) {
  SUM_AVMapList m = ver_state_maps();
  int a = -5;
  EXPECT_EQ(SUM_AVMapList_tag2attr(m, "state", a), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(SUM_AVMapList_tag2attr(m, "nope", a), 1072);
  EXPECT_EQ(SUM_AVMapList_set_active(m, 1, 0), 0);
  EXPECT_EQ(m[1].active, 0);
  EXPECT_EQ(SUM_AVMapList_set_active(m, 9, 0), 0);
  SUM_AVMap d;
  EXPECT_EQ(d.attribute, -1);
  EXPECT_TRUE(SUM_AVMap(1, "state", 0) == m[1]);
  SUM_AVMapList grown(2);
  EXPECT_EQ(grown[1].attribute, -1);
}

}  // namespace
