// tvsum's making, moving and removing commands on the demo world, made once
// for the program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/support.h"

namespace {

class TvsumLife : public ::testing::Test {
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
  static inline bool made = false;

  std::string tvsum = tv_testing::test_bin_dir() + "/tvsum";
  const std::string pvob = "/vobs/life_pvob";

  void SetUp() override {
    ASSERT_TRUE(lockmgr->started());
    if (!made) {
      std::filesystem::create_directories(home->path() / "life");
      auto r = tv_testing::run({tvsum, "demo", "-tag", "life", (home->path() / "life").string()});
      ASSERT_EQ(0, r.status) << r.err;
      made = true;
    }
  }
  tv_testing::RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), tvsum);
    return tv_testing::run(args);
  }
};

TEST_F(TvsumLife, MakeMoveAndRemove) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // the whole output, or in the errors when the status is not 0
  };
  const Case cases[] = {
      {{"mkact", pvob, "proj_int", "-title", "Parser fix"}, 0, "Parser_fix\n"},
      {{"mkact", pvob, "proj_int", "-title", "Parser fix"}, 0, "Parser_fix.1\n"},
      {{"mkact", pvob, "proj_int", "-title", "??"}, 2, "Cannot make an activity name"},
      {{"mkact", pvob, "proj_int", "plain"}, 0, "plain\n"},
      // act_one's first version moves into plain; then act_one still has two.
      {{"mvver", pvob, "act_one", "plain", "1"}, 0, ""},
      {{"mvver", pvob, "act_one", "plain", "9"}, 2, "find version"},
      {{"rmact", pvob, "plain"}, 2, "versions in its change set"},
      {{"rmact", pvob, "Parser_fix.1"}, 0, ""},
      {{"rmact", pvob, "Parser_fix.1"}, 2, "find activity"},
      {{"mkcomp", pvob, "loose_comp", "-vob", "/vobs/life_cvob2", "-entry", "loose"},
       0,
       "Processing subdirectory elements...\nDone processing subdirectory elements.\n"
       "loose_comp\n"},
      {{"mkcomp", pvob, "again", "-vob", "/vobs/life_cvob1"}, 2, "already contains components"},
      {{"mkcomp", pvob, "floating"}, 0, "floating\n"},
      {{"rmcomp", pvob, "loose_comp"}, 0, ""},
      {{"rmcomp", pvob, "ca"}, 2, "Cannot remove component"},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    auto r = run(c.args);
    EXPECT_EQ(c.status, r.status) << r.err;
    if (c.status == 0)
      EXPECT_EQ(c.out, r.out);
    else
      EXPECT_NE(std::string::npos, r.err.find(c.out)) << r.err;
  }
  auto r = run({"activity", pvob, "act_one"});
  EXPECT_EQ(0, r.status) << r.err;
}

}  // namespace
