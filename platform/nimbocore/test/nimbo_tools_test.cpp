// The core's calls made by the integration tools: the product-less
// answers, the script, and the web connection check against the loopback
// tracker server.
#include <gtest/gtest.h>

#include "ks/imsg.h"
#include "nimbocore/nimbo_fake.h"
#include "nimbocore/nimbo_tools.h"
#include "sum/sum_activity.h"
#include "sum/sum_stream.h"
#include "testing/oslcfake.h"
#include "testing/support.h"

namespace {

std::string g_messages;
void keep(int, const char* text, void*) {
  g_messages += text;
}

CNimbo_CoreOVCred web(const std::string& url, const std::string& user = "u",
                      const std::string& password = "p") {
  return CNimbo_CoreOVCred("caller", user.c_str(), password.c_str(), "SAMPL", "c", url.c_str(), "",
                           "", "");
}

// The record seals its passwords under the user's key: a private home.
struct PrivateUser {
  tv_testing::TempDir dir{"nimbo_tools_user"};
  tv_testing::ScopedEnv home{"HOME", dir.str()};
  tv_testing::ScopedEnv xdg{"XDG_CONFIG_HOME", dir.str()};
};

TEST(NimboTools, WithoutAProductTheHookCallsAreNotInstalled) {
  PrivateUser user;
  nimbo_fake_reset();
  g_messages.clear();
  imsg_set_sink(keep, nullptr);
  EXPECT_EQ(CNimbo_CA_Init::GlobalInit(), 0);
  EXPECT_EQ(CNimbo_CA_SessionMgmt::Logoff(web("http://h/ov")), 0);
  // Neither logged on nor bound: the record names nothing.
  CNimbo_CoreSession session;
  CNimbo_OVActivity record;
  SUM_Project project;
  SUM_Activity activity;
  SUM_Stream stream;
  SUM_View view;
  EXPECT_EQ(CNimbo_CA_HookEntry::GetOVActivityTVDataBeforeStartWork(session, record, project,
                                                                    activity, stream, view),
            NIMBO_ST_FAILED);
  EXPECT_TRUE(project.is_null() && activity.is_null() && stream.is_null() && view.is_null());
  EXPECT_EQ(CNimbo_CA_HookEntry::StartWork(session, record, "v"), NIMBO_ST_FAILED);
  CNimbo_CA_Init::GlobalCleanup();
  imsg_set_sink(nullptr, nullptr);
  EXPECT_EQ(g_messages,
            "The Ostrova integration core is not installed on this host.\n"
            "The Ostrova integration core is not installed on this host.\n");
  const std::vector<std::string> want = {"GlobalInit", "Logoff|SAMPL|http://h/ov",
                                         "GetOVActivityTVDataBeforeStartWork|||", "StartWork||||v",
                                         "GlobalCleanup"};
  EXPECT_EQ(nimbo_fake_calls(), want);
}

TEST(NimboTools, ScriptedWorkOnData) {
  nimbo_fake_reset();
  nimbo_fake_set_status("GetOVActivityTVDataBeforeStartWork", 0);
  nimbo_fake_set_status("StartWork", 0);
  nimbo_fake_set_start_work_data("", "", "", "v1");
  CNimbo_CoreSession session;
  CNimbo_OVActivity record;
  SUM_Project project;
  SUM_Activity activity;
  SUM_Stream stream;
  SUM_View view;
  ASSERT_EQ(CNimbo_CA_HookEntry::GetOVActivityTVDataBeforeStartWork(session, record, project,
                                                                    activity, stream, view),
            0);
  EXPECT_TRUE(project.is_null() && activity.is_null() && stream.is_null());
  SUM_String tag;
  EXPECT_EQ(view.tag(tag, 0), 0);
  EXPECT_STREQ(tag, "v1");
  EXPECT_EQ(CNimbo_CA_HookEntry::StartWork(session, record, "v1"), 0);
  EXPECT_EQ(nimbo_fake_calls().back(), "StartWork||||v1");
  // A selector that names nothing is the call's failure.
  nimbo_fake_set_start_work_data("project:nowhere@/no/such/vob", "", "", "");
  EXPECT_NE(CNimbo_CA_HookEntry::GetOVActivityTVDataBeforeStartWork(session, record, project,
                                                                    activity, stream, view),
            0);
}

TEST(NimboTools, AWebConnectionIsCheckedByAnAuthenticatedGet) {
  nimbo_fake_reset();
  PrivateUser user;
  tv_testing::TempHome home;
  tv_testing::OslcFake server;
  ASSERT_TRUE(server.started());
  const std::string url = server.base_url() + "/ov";
  int valid = 0;

  ASSERT_TRUE(server.queue(200));
  EXPECT_EQ(CNimbo_CA_GetInfo::IsValidOVCredential(web(url), true, &valid), 0);
  EXPECT_EQ(valid, 1);
  auto log = server.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].target, "/ov");
  EXPECT_EQ(log[0].header("Authorization"), tv_testing::OslcFake::digest("Basic dTpw"));

  // A refused user: the server answered, the connection is not valid.
  ASSERT_TRUE(server.queue(401));
  EXPECT_EQ(CNimbo_CA_GetInfo::IsValidOVCredential(web(url, "u", "bad"), true, &valid), 0);
  EXPECT_EQ(valid, 0);
  // A server error is a failure of the check.
  ASSERT_TRUE(server.queue(500));
  EXPECT_NE(CNimbo_CA_GetInfo::IsValidOVCredential(web(url), true, &valid), 0);
  EXPECT_EQ(valid, 0);
  // A plain connection is the access layer's to check: no product here.
  EXPECT_EQ(CNimbo_CA_GetInfo::IsValidOVCredential(web(""), true, &valid), 0);
  EXPECT_EQ(valid, 0);
  // The record of the calls never holds a password.
  for (const std::string& line : nimbo_fake_calls()) {
    EXPECT_FALSE(tv_testing::contains(line, "|p|") || tv_testing::contains(line, "bad")) << line;
  }
  server.stop();
  EXPECT_NE(CNimbo_CA_GetInfo::IsValidOVCredential(web(url), true, &valid), 0);
  EXPECT_EQ(valid, 0);
}

TEST(NimboTools, AScriptedCheckSendsNothing) {
  PrivateUser user;
  nimbo_fake_reset();
  nimbo_fake_set_status("IsValidOVCredential", 0);
  int valid = 0;
  EXPECT_EQ(CNimbo_CA_GetInfo::IsValidOVCredential(web("http://127.0.0.1:1/ov"), true, &valid), 0);
  EXPECT_EQ(valid, 1);
  nimbo_fake_set_status("IsValidOVCredential", 20005);
  EXPECT_EQ(CNimbo_CA_GetInfo::IsValidOVCredential(web("http://127.0.0.1:1/ov"), true, &valid),
            20005);
  EXPECT_EQ(valid, 0);
}

}  // namespace
