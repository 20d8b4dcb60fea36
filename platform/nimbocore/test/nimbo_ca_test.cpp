// The tracking-integration core's product-less answers and its script.
#include <gtest/gtest.h>

#include <filesystem>

#include "nimbocore/nimbo_ca.h"
#include "nimbocore/nimbo_fake.h"
#include "testing/support.h"

TEST(NimboCa, WithoutAProductNothingIsSupportedAndPoliciesAreOff) {
  nimbo_fake_reset();
  EXPECT_EQ(CNimbo_CA_GetInfo::ChkForOstrovaSupport(), NIMBO_ST_NOT_SUPPORTED);
  std::string conn = "x";
  EXPECT_NE(CNimbo_CA_GetInfo::GetConnectionByUserDatabase("db", conn), 0);
  EXPECT_EQ(conn, "");
  int on = 1, ok = 0;
  EXPECT_EQ(CNimbo_CA_Policy::DoOVActionBeforeChact_IsPolicyEnabled("p", on), 0);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(CNimbo_CA_Policy::DoOVTransAfterChact_IsPolicyEnabled("p", on), 0);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(CNimbo_CA_Sync::SUM2OV_OKToDestroyAct("rec", ok), 0);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(CNimbo_CA_Sync::SUM2OV_ActDestroy("rec", 0), 0);
  EXPECT_EQ(CNimbo_CA_StartWork::ValidateCanMoveVersion("a", "b"), 0);
}

TEST(NimboCa, ScriptedAnswersAndTheRecordOfCalls) {
  nimbo_fake_reset();
  nimbo_fake_set_status("ChkForOstrovaSupport", 0);
  nimbo_fake_set_status("ValidateCanMoveVersion", 7);
  nimbo_fake_set_policy("DoOVActionAfterChact", 1);
  nimbo_fake_set_ok_to_destroy(0);
  nimbo_fake_set_connection("db", "conn1");
  EXPECT_EQ(CNimbo_CA_GetInfo::ChkForOstrovaSupport(), 0);
  EXPECT_EQ(CNimbo_CA_StartWork::ValidateCanMoveVersion("a", "b"), 7);
  int on = 0, ok = 1;
  EXPECT_EQ(CNimbo_CA_Policy::DoOVActionAfterChact_IsPolicyEnabled("p", on), 0);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(CNimbo_CA_Sync::SUM2OV_OKToDestroyAct("rec", ok), 0);
  EXPECT_EQ(ok, 0);
  std::string conn;
  EXPECT_EQ(CNimbo_CA_GetInfo::GetConnectionByUserDatabase("db", conn), 0);
  EXPECT_EQ(conn, "conn1");
  // A failing policy question leaves the policy off.
  nimbo_fake_set_status("DoOVActionAfterChact_IsPolicyEnabled", 3);
  EXPECT_EQ(CNimbo_CA_Policy::DoOVActionAfterChact_IsPolicyEnabled("p", on), 3);
  EXPECT_EQ(on, 0);
  const std::vector<std::string> want = {"ChkForOstrovaSupport",
                                         "ValidateCanMoveVersion|a|b",
                                         "DoOVActionAfterChact_IsPolicyEnabled|p",
                                         "SUM2OV_OKToDestroyAct|rec",
                                         "GetConnectionByUserDatabase|db",
                                         "DoOVActionAfterChact_IsPolicyEnabled|p"};
  EXPECT_EQ(nimbo_fake_calls(), want);
  nimbo_fake_reset();
  EXPECT_TRUE(nimbo_fake_calls().empty());
  EXPECT_EQ(CNimbo_CA_GetInfo::ChkForOstrovaSupport(), NIMBO_ST_NOT_SUPPORTED);
}

// The integration activity's record calls: not supported without a
// product, scripted and recorded in tests.
TEST(NimboCa, IntegrationActivityRecords) {
  nimbo_fake_reset();
  EXPECT_EQ(CNimbo_CA_LiteOVAct::CreateAndBindSetView("activity:int@/pv", "dv"),
            NIMBO_ST_NOT_SUPPORTED);
  EXPECT_EQ(CNimbo_CA_LiteOVAct::TransitionToComplete("activity:int@/pv"), NIMBO_ST_NOT_SUPPORTED);
  nimbo_fake_set_status("CreateAndBindSetView", 0);
  nimbo_fake_set_status("TransitionToComplete", 0);
  EXPECT_EQ(CNimbo_CA_LiteOVAct::CreateAndBindSetView("activity:int@/pv", "dv"), 0);
  EXPECT_EQ(CNimbo_CA_LiteOVAct::TransitionToComplete("activity:int@/pv"), 0);
  EXPECT_EQ(
      (std::vector<std::string>{
          "CreateAndBindSetView|activity:int@/pv|dv", "TransitionToComplete|activity:int@/pv",
          "CreateAndBindSetView|activity:int@/pv|dv", "TransitionToComplete|activity:int@/pv"}),
      nimbo_fake_calls());
  nimbo_fake_reset();
}

namespace {

// The method's side as the core sees it, kept in memory.
class FakeHost : public CNimbo_SUMProjectHost {
 public:
  int bound = 0;
  std::vector<Activity> acts;
  std::vector<std::string> calls;
  std::string selector() const override { return "project:p@/pv"; }
  std::string title() const override { return "p"; }
  int is_bound(int& b) override {
    b = bound;
    return 0;
  }
  int activities(std::vector<Activity>& out) override {
    out = acts;
    return 0;
  }
  int bind(const std::string& db, const std::string& def, const std::string& disp) override {
    calls.push_back("bind|" + db + "|" + def + "|" + disp);
    bound = 1;
    return 0;
  }
  int unbind() override {
    calls.push_back("unbind");
    bound = 0;
    return 0;
  }
  int link(const std::string& a, const std::string& db, const std::string& def,
           const std::string& id) override {
    calls.push_back("link|" + a + "|" + db + "|" + def + "|" + id);
    for (auto& x : acts)
      if (x.selector == a) x.linked = true;
    return 0;
  }
  int unlink(const std::string& a) override {
    calls.push_back("unlink|" + a);
    for (auto& x : acts)
      if (x.selector == a) x.linked = false;
    return 0;
  }
};

}  // namespace

// Binding and unbinding a project against the local tracker: records made
// for the unlinked activities mastered here, the others counted with their
// replicas; a scripted failure leaves the project untouched.
TEST(NimboCa, EnableAndDisableAProjectInTheLocalTracker) {
  nimbo_fake_reset();
  tv_testing::TempHome home;
  const std::filesystem::path dir = home.path() / "var" / "ostrova" / "DB";
  std::filesystem::create_directories(dir);
  tv_testing::write_file(dir / "records", "Defect|R00000002|taken");
  EXPECT_NE(0, CNimbo_CA_GetInfo::IsOstrovaInstalled("DB", 0));
  EXPECT_NE(0, CNimbo_CA_GetInfo::IsOstrovaInstalled("", 0));
  EXPECT_EQ(0, CNimbo_CA_GetInfo::IsOstrovaInstalled("OTHER", 0));
  EXPECT_EQ(0, CNimbo_CA_GetInfo::IsOstrovaInstalled("../DB", 0));

  FakeHost host;
  host.acts = {{"activity:a@/pv", "fix\tit", false, true, ""},
               {"activity:b@/pv", "done", true, true, ""},
               {"activity:c@/pv", "far", false, false, "west"},
               {"activity:d@/pv", "far too", false, false, "west"}};
  int has = 0;
  ASSERT_EQ(0, CNimbo_CA_SUMProject::SUMProjectContainsSUMActivities(host, has));
  EXPECT_EQ(1, has);
  int created = -1, linked = -1, far = -1;
  std::string replicas;
  nimbo_fake_set_status("EnableProject", 5);
  EXPECT_EQ(5, CNimbo_CA_SUMProject::EnableProject(host, "DB", 1, "Activity", created, linked, far,
                                                   replicas, ""));
  EXPECT_TRUE(host.calls.empty());
  nimbo_fake_reset();
  ASSERT_EQ(0, CNimbo_CA_SUMProject::EnableProject(host, "DB", 1, "Activity", created, linked, far,
                                                   replicas, ""));
  EXPECT_EQ(1, created);
  EXPECT_EQ(1, linked);
  EXPECT_EQ(2, far);
  EXPECT_EQ("   west", replicas);
  EXPECT_EQ(
      (std::vector<std::string>{"bind|DB|Project|p", "link|activity:a@/pv|DB|Activity|R00000003"}),
      host.calls);
  // A used identifier is skipped, the title's tab became a blank, the
  // file gained its line end.
  EXPECT_EQ("Defect|R00000002|taken\nActivity|R00000003|fix it\n",
            tv_testing::read_file(dir / "records"));
  // No local tracker of that name: nothing can be made.
  FakeHost other;
  EXPECT_EQ(NIMBO_ST_NOT_SUPPORTED,
            CNimbo_CA_SUMProject::EnableProject(other, "OTHER", 1, "Activity", created, linked, far,
                                                replicas, ""));
  EXPECT_TRUE(other.calls.empty());

  host.calls.clear();
  int unlinked = -1, already = -1;
  nimbo_fake_set_status("DisableProject", 7);
  EXPECT_EQ(7, CNimbo_CA_SUMProject::DisableProject(host, 1, unlinked, already, far, replicas));
  EXPECT_TRUE(host.calls.empty());
  nimbo_fake_reset();
  ASSERT_EQ(0, CNimbo_CA_SUMProject::DisableProject(host, 1, unlinked, already, far, replicas));
  EXPECT_EQ(2, unlinked);
  EXPECT_EQ(2, already);
  EXPECT_EQ(0, far);
  EXPECT_EQ((std::vector<std::string>{"unbind", "unlink|activity:a@/pv", "unlink|activity:b@/pv"}),
            host.calls);
  nimbo_fake_set_status("SUMProjectContainsSUMActivities", 3);
  EXPECT_EQ(3, CNimbo_CA_SUMProject::SUMProjectContainsSUMActivities(host, has));
  nimbo_fake_reset();
}
