// rebase through tolvtool on the world of `tvsum demo`: a development
// stream's snapshot view moved onto the integration stream's recommended
// baselines and completed, the status of a stream without a rebase, the
// second rebase that has nothing to do, and the refusals before anything
// starts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

class RebaseCmd : public sumcmd_test::DemoWorld<::testing::Test> {
 protected:
  fs::path work;
  std::string iview, dview;

  void SetUp() override {
    make_world("rb", false);
    if (HasFatalFailure()) return;
    work = *home / ("work_" + tag);
    fs::create_directories(work);
    iview = tag + "_int";
    dview = tag + "_dv";
    auto r = run({"mkview", "-stream", "stream:proj_int@" + pvob, "-snapshot", "-tag", iview,
                  (work / "int").string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = run({"mkview", "-stream", "stream:proj_dev@" + pvob, "-snapshot", "-tag", dview,
             (work / "dv").string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }

  tv_testing::RunResult run(std::vector<std::string> args) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                           work.string());
  }
};

TEST_F(RebaseCmd, RecommendedCompleteThenNothingToDo) {
  const std::string dev = at("proj_dev");
  auto r = run({"rebase", "-status", "-stream", dev});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("No rebase in progress for stream \"proj_dev\".\n", r.out);

  r = run({"mkbl", "-nc", "-view", iview, "-all", "NEXT"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = run({"chstream", "-nc", "-recommended", "-default", at("proj_int")});
  ASSERT_EQ(0, r.status) << r.out << r.err;

  r = run({"rebase", "-recommended", "-view", dview, "-complete", "-force"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Rebase completed.")) << r.out << r.err;
  // The stream is on the new baselines: a second rebase has nothing to do.

  r = run({"rebase", "-status", "-view", dview});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("No rebase in progress for stream \"proj_dev\".\n", r.out);
  r = run({"rebase", "-recommended", "-view", dview});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("No rebase needed: stream \"proj_dev\" is already based on the specified baselines.\n",
            r.out);
  expect_clean_db();
}

TEST_F(RebaseCmd, RefusalsBeforeAnythingStarts) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"rebase", "-recommended"},
       "tolvtool: Error: Cannot determine view context.\ntolvtool: Error: Unable to rebase.\n"},
      {{"rebase", "-recommended", "-view", iview},
       "tolvtool: Error: Cannot rebase -recommended the integration stream.\n"
       "tolvtool: Error: Unable to rebase stream \"proj_int\".\n"},
      {{"rebase", "-resume", "-view", dview},
       "tolvtool: Error: No rebase in progress for stream \"proj_dev\".\n"
       "tolvtool: Error: Unable to resume rebase.\n"},
      {{"rebase", "-cancel", "-view", dview},
       "tolvtool: Error: No rebase in progress for stream \"proj_dev\".\n"
       "tolvtool: Error: Unable to cancel rebase.\n"},
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    EXPECT_NE(0, r.status) << c.args.back();
    EXPECT_EQ(c.err, r.err) << c.args.back() << r.out;
  }
  expect_clean_db();
}

}  // namespace
