// chproject's tracking steps in this process against the scripted core, on
// the method fixture's project: each refusal of the core gives the
// command's own message and a failure, and the project keeps its binding.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cmd/sumcmd_args.h"
#include "nimbocore/nimbo_fake.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_stream.h"
#include "sum_capture.h"
#include "sumcmd/sumcmd.h"
#include "testing/method_fixture.h"
#include "testing/support.h"

namespace {

using tv_testing::MethodFixture;
using tv_testing::MethodScheme;

TEST(SumcmdTrackingFake, RefusalsOfTheCoreAreReportedPerProject) {
  tv_testing::PrivateLockManager lockmgr;
  ASSERT_TRUE(lockmgr.started());
  tv_testing::TempHome home;
  home.install_templates();
  MethodFixture f;
  std::string why;
  ASSERT_EQ(0,
            MethodFixture::make((home / "var").string(), "tf", MethodScheme::first_class, &f, &why))
      << why;
  std::filesystem::create_directories(home / "var" / "ostrova" / "SAMPL");
  std::string sel = "project:proj@/vobs/tf_pvob";
  char* vec[1] = {sel.data()};
  char db[] = "SAMPL";
  auto run = [&](int enable, const char* call, int status) {
    nimbo_fake_reset();
    if (call) nimbo_fake_set_status(call, status);
    sumcmd_chproject_args_t a{};
    a.revision = SUMCMD_CHPROJECT_ARGS_REVISION;
    a.projects.vec = vec;
    a.projects.count = 1;
    a.pxm_enable = enable;
    a.pxm_disable = !enable;
    a.pxm_database = enable ? db : nullptr;
    a.force = 1;
    a.comment.mode = CMD_COMMENT_NONE;
    PrintCapture cap;
    int st = sumcmd_chproject(&a);
    { SUM_CacheControl flush; }
    return std::make_pair(st, cap.all(IMSG_ERROR) + "|" + cap.all(IMSG_OUTPUT));
  };
  SUM_Project p(SUM_Vob(f.pvob), f.project);
  auto bound = [&] {
    SUM_Project::SUM_OVEnableStatus s = SUM_Project::OV_NOT_ENABLED;
    EXPECT_EQ(0, p.get_ov_status(s));
    return s != SUM_Project::OV_NOT_ENABLED;
  };
  const std::string cannot_enable =
      "Unable to Ostrova-enable project \"" + sel + "\" for Ostrova user database \"SAMPL\".\n|";
  // The scripted status is 3; IsOstrovaInstalled answers 0, "not installed".
  struct Case {
    int enable;
    const char* call;
    std::string messages;
    bool bound_after;
  } cases[] = {
      {1, "IsOstrovaInstalled", "|", false},
      {1, "SUMProjectContainsSUMActivities",
       "Unable to get information on project \"" + sel + "\"'s activities.\n|", false},
      {1, "EnableProject", cannot_enable, false},
      {1, nullptr, "", true},
      {0, "DisableProject", "Unable to turn off Ostrova-enabling for project \"" + sel + "\".\n|",
       true},
      {0, nullptr, "", false},
  };
  for (const Case& c : cases) {
    const bool not_installed = c.call && std::string(c.call) == "IsOstrovaInstalled";
    auto [st, messages] = run(c.enable, c.call, not_installed ? 0 : 3);
    const std::string what = c.call ? c.call : "none";
    if (c.call) {
      EXPECT_EQ(1001, st) << what;
      EXPECT_EQ(c.messages, messages) << what;
    } else {
      EXPECT_EQ(0, st) << what << ": " << messages;
    }
    EXPECT_EQ(c.bound_after, bound()) << what;
  }
  nimbo_fake_reset();
  vob_ob_close_all();
}

}  // namespace
