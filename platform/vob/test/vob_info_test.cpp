// The reads description blocks print, against a real repository in a
// private product home: repository settings written and read back, owner
// identities, well-known objects, walks that end at once, hyperlink texts
// and the words of values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "testing/support.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_replica.h"
#include "vob/vob_ver.h"

namespace {

class VobInfo : public ::testing::Test {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  vob_vob_h_t_struct* vob = nullptr;
  std::string storage;
  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    storage = (home / "var/i.vbs").string();
    ASSERT_EQ(0, vob_ob_create_fl_schema(storage.c_str(), "/vobs/i", "test", 0, 0, &vob));
  }
  void TearDown() override { vob_ob_close_all(); }
};

TEST_F(VobInfo, SettingsAndOwnerReadBackAsWritten) {
  vob_evil_twin_t et{};
  ASSERT_EQ(0, vob_ob_evil_twin_get_info(vob, &et));
  EXPECT_EQ(3, et.mode);  // disabled by default
  vob_evil_twin_t set{2, 1};
  ASSERT_EQ(0, vob_ob_evil_twin_set_info(vob, &set));
  ASSERT_EQ(0, vob_ob_evil_twin_get_info(vob, &et));
  EXPECT_EQ(2, et.mode);
  EXPECT_EQ(1, et.case_sensitive);

  int32_t level = -1;
  ASSERT_EQ(0, vob_ob_set_acl_enforcement(vob, 2));
  ASSERT_EQ(0, vob_ob_get_acl_enforcement(vob, &level));
  EXPECT_EQ(2, level);

  credutl_whole_credentials_t c{};
  credutl_uid_to_sid(getuid(), &c.user);
  credutl_gid_to_sid(getgid(), &c.group);
  credutl_sid_t groups[2];
  credutl_gid_to_sid(1, &groups[0]);
  credutl_gid_to_sid(2, &groups[1]);
  c.ngroups = 2;
  c.groups = groups;
  ASSERT_EQ(0, vob_ob_set_vob_owner_creds(vob, &c));
  credutl_whole_credentials_t* got = nullptr;
  ASSERT_EQ(0, vob_ob_get_vob_owner_creds(vob, &got));
  ASSERT_EQ(2u, got->ngroups);
  EXPECT_EQ(0, memcmp(got->user.bytes, c.user.bytes, CREDUTL_SID_MAX));
  EXPECT_EQ(0, memcmp(got->groups[1].bytes, groups[1].bytes, CREDUTL_SID_MAX));
  credutl_string_credentials_t* names = nullptr;
  ASSERT_EQ(0, credutl_sid_credentials_to_string_credentials(got, &names));
  EXPECT_EQ(2u, names->ngroups);
  EXPECT_NE('\0', names->user[0]);
  credutl_free_string_credentials(names);
  credutl_free_whole_credentials(got);
}

// A registered tag is mounted, nothing else is; the replica record is
// cleared by its free.
TEST_F(VobInfo, MountedTagsAndReplicaInfo) {
  EXPECT_NE(0, vob_utl_is_mounted_vob_pname("/vobs/i"));
  for (const char* other : {"/vobs/none", "/vobs", "/vobs/i/", ""})
    EXPECT_EQ(0, vob_utl_is_mounted_vob_pname(other)) << other;
  EXPECT_EQ(0, vob_utl_is_mounted_vob_pname(nullptr));

  uint32_t self = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &self));
  vob_replica_info_t info;
  ASSERT_EQ(0, vob_replica_get_info(vob, self, &info));
  EXPECT_EQ(1, info.is_this);
  EXPECT_NE('\0', info.hpath[0]);
  vob_replica_free_info(&info);
  EXPECT_EQ('\0', info.hpath[0]);
  EXPECT_EQ(0, info.is_this);
  vob_replica_free_info(nullptr);
}

TEST_F(VobInfo, WellKnownObjectsWalksAndTexts) {
  uint32_t latest = 0, n = 0;
  ASSERT_EQ(0, vob_ob_get_wk_obj(vob, VOB_WKOBJ_LBTYPE_LATEST, &latest));
  vob_wkobj_t number = 0;
  ASSERT_EQ(0, vob_obj_find_wkobj(vob, latest, &number));
  EXPECT_EQ(VOB_WKOBJ_LBTYPE_LATEST, number);
  int pre = 0;
  ASSERT_EQ(0, vob_obj_is_predefined(vob, latest, &pre));
  EXPECT_EQ(1, pre);

  // A label type has no supertypes and no views hold objects yet.
  vob_cursor_h_t_struct* cur = nullptr;
  int count = -1;
  ASSERT_EQ(0, vob_type_next_supertypes(vob, latest, &cur, 1, &n, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(nullptr, cur);
  uint32_t views[4];
  ASSERT_EQ(0, vob_ob_next_views(vob, &cur, 4, views, &count));
  EXPECT_EQ(0, count);

  vob_hlink_info_t info{};
  info.hlink = 7;
  char* text = nullptr;
  ASSERT_EQ(0, vob_hlink_fmt_info(&info, "a", nullptr, nullptr, &text));
  EXPECT_STREQ("?@7 \"a\" -> \"?\"", text);
  stg_free(text);
  info.from_end_only = 1;  // nothing to name at the to end
  ASSERT_EQ(0, vob_hlink_fmt_info(&info, "a", nullptr, nullptr, &text));
  EXPECT_STREQ("?@7 \"a\" ->", text);
  stg_free(text);
  info.from_end_only = 0;
  ASSERT_EQ(0, vob_hlink_fmt_single_ended_info(&info, 1, "b", nullptr, &text));
  EXPECT_STREQ("?@7 \"b\" ->", text);
  stg_free(text);

  char buf[64];
  EXPECT_EQ(0, vob_val_vtype_to_str(4, sizeof buf, buf));
  EXPECT_STREQ("string", buf);
  EXPECT_EQ(1072, vob_val_vtype_to_str(9, sizeof buf, buf));
  EXPECT_STREQ("Element", vob_utl_policy_acl_type_to_str(5));
  EXPECT_EQ(nullptr, vob_utl_policy_acl_type_to_str(2));
  EXPECT_DOUBLE_EQ(1.5, vob_utl_duration_to_days(129600));

  // A policy without an ACL of a kind answers 1002; a kind outside the four
  // is refused.
  vob_policy_info_t p{};
  vob_acl_entry_t e{};
  EXPECT_EQ(1002, vob_utl_get_obj_acl_from_policy_info(5, &p, &e));
  EXPECT_EQ(1072, vob_utl_get_obj_acl_from_policy_info(2, &p, &e));
}

}  // namespace
