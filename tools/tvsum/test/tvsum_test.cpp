// tvsum on the method fixture's world, made by `tvsum demo` itself, on
// both storage schemes: what the classes return, printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/support.h"

namespace {

class Tvsum : public ::testing::TestWithParam<bool> {
 protected:
  tv_testing::TempHome home;
  tv_testing::PrivateLockManager lockmgr;
  std::string tvsum = tv_testing::test_bin_dir() + "/tvsum";

  void SetUp() override {
    ASSERT_TRUE(lockmgr.started());
    home.install_templates();
    std::vector<std::string> argv = {tvsum, "demo"};
    if (GetParam()) argv.push_back("-older");
    argv.push_back((home / "var").string());
    auto r = tv_testing::run(argv);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("/vobs/demo_pvob\n/vobs/demo_cvob1\n/vobs/demo_cvob2\n", r.out);
  }
  tv_testing::RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), tvsum);
    return tv_testing::run(args);
  }
};

TEST_P(Tvsum, PrintsActivitiesComponentsAndLevels) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"activity", "/vobs/demo_pvob", "act_two"},
       "activity \"act_two\"\nstream: proj_int\nmodification count: 3\nchange set:\n"
       "  /vobs/demo_cvob1/d2@@/main/1\n  /vobs/demo_cvob2/loose@@/main/1\n"
       "  /vobs/demo_cvob1/d1@@/main/CHECKEDOUT\ncheckouts:\n"
       "  /vobs/demo_cvob1/d1@@/main/CHECKEDOUT\ncomponents:\n  ca (count 3)\n"},
      {{"activity", "/vobs/demo_pvob", "act_empty"},
       "activity \"act_empty\"\nstream: proj_int\nmodification count: 0\nchange set:\n"
       "checkouts:\ncomponents:\n"},
      {{"component", "/vobs/demo_pvob"},
       "component \"ca\"\nkind: VOB-level\nroot directory: /vobs/demo_cvob1\n"
       "component \"cb\"\nkind: sub-VOB\nroot directory: /vobs/demo_cvob2/cb_root\n"
       "entry in the VOB root: cb_root\ncomponent \"cc\"\nkind: rootless\n"},
      {{"plevels", "/vobs/demo_pvob"}, "REJECTED\nINITIAL (default)\nBUILT\nTESTED\nRELEASED\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(0, r.status) << c.args[0] << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[0];
  }
}

TEST_P(Tvsum, FailuresSayWhatAndExit2) {
  auto r = run({"activity", "/vobs/demo_pvob", "nosuch"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("find activity \"activity:nosuch@/vobs/demo_pvob\""))
      << r.err;
  r = run({"plevels", "/vobs/demo_cvob1"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Operation not valid in non-WKF project VOB.")) << r.err;
  EXPECT_EQ(2, run({"component"}).status);
  EXPECT_EQ(2, run({"nosuch"}).status);
}

INSTANTIATE_TEST_SUITE_P(Schemes, Tvsum, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Older" : "FirstClass"; });

}  // namespace
