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
    int idle;
    int state;
    int64_t recheck;
  } const cases[] = {
      {"", "u", 0, 1, 60},
      {"# only a comment\n\n", "u", 0, 1, 60},
      {"-idle 30\n-recheck 120\n", "u", 40, 1, 120},
      {"-idle 30\n", "u", 20, 2, 60},
      {"-users a u b\n-idle 30", "u", 20, 2, 60},
      {"-users a b\n", "u", 90, 5, 60},
      {"-idle 101\n", "u", 90, 4, 60},
      {"-idle 10 20\n", "u", 90, 4, 60},
      {"-recheck\n", "u", 90, 4, 60},
      {"-frobnicate\n", "u", 90, 4, 60},
      {"u\n", "u", 90, 4, 60},
  };
  for (const kase& k : cases) {
    int32_t state = 0;
    int64_t recheck = 0;
    std::string t = k.text;
    ASSERT_EQ(brkd_build_control_decide(t.data(), t.size(), k.user, k.idle, &state, &recheck), 0);
    EXPECT_EQ(state, k.state) << k.text;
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
