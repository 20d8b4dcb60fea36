// The tracking-integration core's product-less answers and its script.
#include <gtest/gtest.h>

#include "nimbocore/nimbo_ca.h"
#include "nimbocore/nimbo_fake.h"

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
