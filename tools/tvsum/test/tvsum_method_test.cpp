// tvsum's comparison, ancestry, virtual configuration and integration
// commands on the demo world, made once per storage scheme.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/support.h"

namespace {

class TvsumMethod : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    lockmgr = new tv_testing::PrivateLockManager;
    home = new tv_testing::TempHome;
    home->install_templates();
  }
  static void TearDownTestSuite() {
    delete home;
    delete lockmgr;
  }
  static inline tv_testing::PrivateLockManager* lockmgr = nullptr;
  static inline tv_testing::TempHome* home = nullptr;
  static inline std::map<bool, std::string> pvobs;

  std::string tvsum = tv_testing::test_bin_dir() + "/tvsum";
  std::string pvob;

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    std::string tag = GetParam() ? "old" : "fc";
    if (!pvobs.count(GetParam())) {
      std::vector<std::string> argv = {tvsum, "demo", "-tag", tag};
      if (GetParam()) argv.push_back("-older");
      std::filesystem::create_directories(home->path() / tag);
      argv.push_back((home->path() / tag).string());
      auto r = tv_testing::run(argv);
      ASSERT_EQ(0, r.status) << r.err;
      pvobs[GetParam()] = "/vobs/" + tag + "_pvob";
    }
    pvob = pvobs[GetParam()];
  }
  tv_testing::RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), tvsum);
    args.insert(args.begin() + 2, pvob);
    return tv_testing::run(args);
  }
};

TEST_P(TvsumMethod, Commands) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"diffbl", "INT_1", "INT_2"},
       0,
       "second only     act_two (-, 1)\nsecond only     dev_fix (-, 1)\n"},
      // dev_fix was delivered: both streams hold it.
      {{"diffbl", "-stream", "proj_int", "proj_dev"},
       0,
       "first only      act_one (3, -)\nfirst only      act_two (3, -)\n"},
      {{"ancestry", "DEV_1", "INT_2"},
       0,
       "DEV_1 is an ancestor of INT_2\nINT_2 is not an ancestor of DEV_1\n"
       "DEV_1\n  predecessors: ca_INITIAL\n  successors: INT_2\n"
       "INT_2\n  predecessors: INT_1\n  successors:\n"},
      {{"vconfig", "proj_int"},
       0,
       "ca@proj_int (follows INT_2)\n  act_one 2\n  act_two 3\n"
       "cb@proj_int (follows INT_CB)\n  act_one 3\n"},
      // A composite over three components comes after its members.
      {{"vconfig", "proj_rel"},
       0,
       "ca@proj_rel (follows INT_2)\ncb@proj_rel (follows INT_CB)\ncc@proj_rel (follows "
       "REL_ALL)\n"},
      {{"integration", "deliver_dev"},
       0,
       "deliver_dev: complete\ncontributing: DEV_1\nfound: ca in proj_int before entry 2\n"
       "by baseline: no\ncontributing activities:\n\tdev_fix\tdev_fix\n"},
      {{"integration", "rebase_dev"},
       0,
       "rebase_dev: complete\ncontributing: INT_1\nfound: ca_INITIAL\nby baseline: no\n"
       "contributing activities:\n\tact_one\tact_one\n"},
      {{"integration", "deliver_running"}, 0, "deliver_running: in progress\n"},
      {{"integration", "act_one"}, 0, "act_one is not an integration activity\n"},
      {{"diffbl", "INT_1", "no_such"}, 2, ""},
  };
  for (const Case& k : cases) {
    auto r = k.args[1] == "-stream"
                 ? tv_testing::run({tvsum, "diffbl", "-stream", pvob, k.args[2], k.args[3]})
                 : run(k.args);
    EXPECT_EQ(k.status, r.status) << r.err;
    if (k.status == 0) {
      EXPECT_EQ(k.out, r.out) << k.args[0] << " " << k.args[1];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Schemes, TvsumMethod, ::testing::Values(false, true));

}  // namespace
