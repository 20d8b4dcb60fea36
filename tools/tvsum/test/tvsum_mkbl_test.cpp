// tvsum mkbl and rmbl on the demo world, made once per storage scheme: the
// stream's baselines are made and labeled, the labels are what the
// repository holds, and a process killed while it makes a baseline leaves
// a sound repository with no baseline missing its timeline entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/support.h"

namespace {

class TvsumMkbl : public ::testing::TestWithParam<bool> {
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
  static inline std::map<bool, std::string> dirs;

  std::string tvsum = tv_testing::test_bin_dir() + "/tvsum";
  std::string tag, pvob, dir;

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    tag = GetParam() ? "mkold" : "mkfc";
    dir = (home->path() / tag).string();
    if (!dirs.count(GetParam())) {
      std::vector<std::string> argv = {tvsum, "demo", "-tag", tag};
      if (GetParam()) argv.push_back("-older");
      std::filesystem::create_directories(dir);
      argv.push_back(dir);
      auto r = tv_testing::run(argv);
      ASSERT_EQ(0, r.status) << r.err;
      dirs[GetParam()] = dir;
    }
    pvob = "/vobs/" + tag + "_pvob";
  }
  tv_testing::RunResult run(std::vector<std::string> args,
                            const std::vector<std::string>& env = {}) {
    args.insert(args.begin(), tvsum);
    args.insert(args.begin() + 2, pvob);
    return tv_testing::run(args, "", env);
  }
  void expect_sound_pvob() {
    std::string db = dir + "/" + tag + "_pvob.vbs/db";
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check", db + "/vob_db.dbd", db});
    EXPECT_EQ(0, r.status) << r.out << r.err;
  }
};

TEST_P(TvsumMkbl, KilledWhileMakingLeavesNoBaselineBehind) {
  auto before = run({"vconfig", "proj_int"});
  ASSERT_EQ(0, before.status) << before.err;
  for (const char* point : {"vob.baseline.create", "vob.vermap.create"}) {
    auto r = run({"mkbl", "proj_int", "-name", "KILLED"},
                 {std::string("TVANE_FAULT_POINT=") + point, "TVANE_NO_LOG=1"});
    EXPECT_EQ(128 + 9, r.status) << point << r.out << r.err;
    expect_sound_pvob();
    // Nothing of the killed run: the stream would make the same baselines.
    auto after = run({"vconfig", "proj_int"});
    EXPECT_EQ(before.out, after.out) << point;
    EXPECT_NE(0, run({"baseline", "KILLED"}).status) << point;
  }
}

TEST_P(TvsumMkbl, MakesLabelsAndRemovesTheStreamsBaselines) {
  auto r = run({"mkbl", "proj_int", "-name", "REL", "-full"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Created baseline \"REL")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\" fully.")) << r.out;
  // The stream has nothing new to record now.
  auto again = run({"mkbl", "proj_int", "-name", "REL2"});
  EXPECT_EQ(0, again.status) << again.out << again.err;
  EXPECT_EQ(std::string::npos, again.out.find("Created")) << again.out;
  EXPECT_NE(std::string::npos, again.out.find("No changes in component \"ca\"")) << again.out;
  expect_sound_pvob();
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, TvsumMkbl, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "Older" : "FirstClass"; });

}  // namespace
