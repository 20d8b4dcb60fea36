// The broker's answer to a build request: the bldserver.control rules, and
// which hosts are this machine.
#include <gtest/gtest.h>

#include <string>

#include "testing/support.h"
#include "xdr2/brkd.h"

TEST(BrkdBuild, ControlRulesDecideThePermission) {
  struct kase {
    const char* text;
    const char* user;
    const char* group;
    int minute;  // local time of day
    int idle;
    int state;
    int64_t recheck;
  } const cases[] = {
      {"", "u", "g", 600, 0, 1, 60},
      {"# only a comment\n\n", "u", "g", 600, 0, 1, 60},
      {"-idle 30\n-recheck 120\n", "u", "g", 600, 40, 1, 120},
      {"-idle 30\n", "u", "g", 600, 20, 2, 60},
      {"-users a u b\n-idle 30", "u", "g", 600, 20, 2, 60},
      {"-users a b\n", "u", "g", 600, 90, 5, 60},
      {"-idle 101\n", "u", "g", 600, 90, 4, 60},
      {"-idle 10 20\n", "u", "g", 600, 90, 4, 60},
      {"-recheck\n", "u", "g", 600, 90, 4, 60},
      {"-frobnicate\n", "u", "g", 600, 90, 4, 60},
      {"u\n", "u", "g", 600, 90, 4, 60},
      // Groups: the requester's group admits; with users, either list does.
      {"-groups staff g\n", "u", "g", 600, 90, 1, 60},
      {"-groups staff\n", "u", "g", 600, 90, 5, 60},
      {"-groups staff\n-users u\n", "u", "g", 600, 90, 1, 60},
      {"-groups g\n-users a\n", "u", "g", 600, 90, 1, 60},
      {"-groups staff\n-users a\n", "u", "", 600, 90, 5, 60},
      // Times of day: inside a window, one past midnight, outside, bad forms.
      {"-time 09:00-17:00\n", "u", "g", 600, 90, 1, 60},
      {"-time 09:00-17:00\n", "u", "g", 1020, 90, 6, 60},
      {"-time 18:00-07:30\n", "u", "g", 30, 90, 1, 60},
      {"-time 18:00-07:30\n", "u", "g", 600, 90, 6, 60},
      {"-time 18:00-07:30 09:00-11:00\n", "u", "g", 600, 90, 1, 60},
      {"-time 00:00-24:00\n", "u", "g", 1439, 90, 1, 60},
      {"-time 09:00-17:00\n-idle 50\n", "u", "g", 600, 20, 2, 60},
      {"-time 09:00-17:00\n-users a\n", "u", "g", 600, 90, 5, 60},
      {"-time\n", "u", "g", 600, 90, 4, 60},
      {"-time 9:00-17:00\n", "u", "g", 600, 90, 4, 60},
      {"-time 09:00-24:30\n", "u", "g", 600, 90, 4, 60},
      {"-time 09:60-17:00\n", "u", "g", 600, 90, 4, 60},
  };
  for (const kase& k : cases) {
    int32_t state = 0;
    int64_t recheck = 0;
    std::string t = k.text;
    ASSERT_EQ(brkd_build_control_decide(t.data(), t.size(), k.user, k.group, k.minute, k.idle,
                                        &state, &recheck),
              0);
    EXPECT_EQ(state, k.state) << k.text << " at " << k.minute;
    EXPECT_EQ(recheck, k.recheck) << k.text;
  }
}

TEST(BrkdBuild, RequestsAnswerFromTheProductHome) {
  tv_testing::TempHome home;
  tv_testing::write_file((home.etc() / BRKD_HOSTS_FILE).string(),
                         "far.example idle=70 state=6\ngone.example down\nnear.example local\n");
  EXPECT_EQ(brkd_host_is_this_machine("localhost"), 1);
  EXPECT_EQ(brkd_host_is_this_machine("127.0.0.5"), 1);
  EXPECT_EQ(brkd_host_is_this_machine("near.example"), 1);
  EXPECT_EQ(brkd_host_is_this_machine("far.example"), 0);
  brkd_handle_t* h = nullptr;
  EXPECT_EQ(brkd_get_handle("gone.example", &h), BRKD_ST_NO_HOST);
  EXPECT_EQ(brkd_get_handle("unknown.example", &h), BRKD_ST_NO_HOST);
  ASSERT_EQ(brkd_get_handle("far.example", &h), 0);
  int32_t state = 0, idle = 0, ver = 0;
  int64_t recheck = 0;
  char path[BRKD_TEXT_MAX], sep[BRKD_TEXT_MAX], extra[BRKD_TEXT_MAX];
  ASSERT_EQ(
      brkd_remote_build_request_hi(h, "me", 0, 0, &state, &idle, &recheck, &ver, path, sep, extra),
      0);
  brkd_free_handle(h);
  EXPECT_EQ(state, 6);
  EXPECT_EQ(idle, 70);
  EXPECT_EQ(ver, BRKD_INTERFACE_VERSION);
  EXPECT_EQ(std::string(sep), "/");
  EXPECT_EQ(std::string(path), (home.path() / "bin").string());
  // This machine measures its idle share and follows the control file.
  tv_testing::write_file((home.etc() / BRKD_BLDSERVER_CONTROL).string(), "-recheck 5\n");
  ASSERT_EQ(brkd_get_handle("localhost", &h), 0);
  ASSERT_EQ(
      brkd_remote_build_request_hi(h, "me", 0, 0, &state, &idle, &recheck, &ver, path, sep, extra),
      0);
  brkd_free_handle(h);
  EXPECT_EQ(state, 1);
  EXPECT_GE(idle, 0);
  EXPECT_LE(idle, 100);
  EXPECT_EQ(recheck, 5);
}
