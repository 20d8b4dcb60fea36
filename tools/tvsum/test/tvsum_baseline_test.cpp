// tvsum's baseline commands on the method fixture's world (`tvsum demo`),
// both storage schemes, and the naming templates it expands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/support.h"

namespace {

class TvsumBaseline : public ::testing::TestWithParam<bool> {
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
    ASSERT_EQ(0, tv_testing::run(argv).status);
  }
  tv_testing::RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), tvsum);
    return tv_testing::run(args);
  }
};

TEST_P(TvsumBaseline, ShowsAnInitialBaselineAndItsDependents) {
  auto r = run({"baseline", "/vobs/demo_pvob", "cc_INITIAL"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "baseline \"cc_INITIAL\"\ncomponent: cc\nstream: none (the component's main timeline)\n"
      "promotion level: (none)\nlabeling status: initial baseline\nconfiguration: (none)\n"
      "foundation of a stream: no\ndepends on: nothing\n",
      r.out);
  r = run({"baseline", "/vobs/demo_pvob", "ca_INITIAL"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("configuration: /main/0\n")) << r.out;
  r = run({"revdeps", "-r", "/vobs/demo_pvob", "ca_INITIAL"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("baseline \"ca_INITIAL\"\n", r.out);
  r = run({"baseline", "/vobs/demo_pvob", "no_such_baseline"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("find baseline")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Schemes, TvsumBaseline, ::testing::Values(false, true));

TEST(TvsumBlname, ExpandsTemplates) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"-template", "project_basename_stream", "-project", "P", "-basename", "B", "-stream", "S"},
       0,
       "P_B_S\n"},
      {{"-template", "basename_component"}, 0, "basename_<component>\n"},
      {{"-template", "basename_component", "-component", "C"}, 0, "basename_C\n"},
      {{"-template", "basename__stream"}, 2, ""},
      {{"-template", "version"}, 2, ""},
      {{"-basename", "x"}, 2, ""},
  };
  const std::string tvsum = tv_testing::test_bin_dir() + "/tvsum";
  for (const auto& c : cases) {
    std::vector<std::string> argv = {tvsum, "blname"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = tv_testing::run(argv);
    EXPECT_EQ(c.status, r.status) << c.args[1] << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[1];
  }
}

}  // namespace
