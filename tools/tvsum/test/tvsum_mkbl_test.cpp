// tvsum mkbl and rmbl on the demo world, made once per storage scheme: the
// stream's baselines are made and labeled, the labels are what the
// repository holds, and a process killed while it makes a baseline leaves
// a sound repository with no baseline missing its timeline entry.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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

// The name mkbl gave the component's new baseline.
std::string made_for(const std::string& out, const std::string& comp) {
  std::smatch m;
  std::regex re("Created baseline \"([^\"]+)\" in component \"" + comp + "\"");
  return std::regex_search(out, m, re) ? m[1].str() : "";
}

TEST_P(TvsumMkbl, MakesLabelsAndRemovesTheStreamsBaselines) {
  auto r = run({"mkbl", "proj_int", "-name", "REL", "-full"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string rel = made_for(r.out, "ca");
  ASSERT_NE("", rel) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Labeled \"" + rel + "\" fully.")) << r.out;
  auto shown = run({"baseline", rel});
  EXPECT_NE(std::string::npos, shown.out.find("labeling status: fully labeled")) << shown.out;
  EXPECT_NE(std::string::npos, shown.out.find("configuration: " + rel)) << shown.out;
  // The stream has nothing new to record now.
  auto again = run({"mkbl", "proj_int", "-name", "REL2"});
  EXPECT_EQ(0, again.status) << again.out << again.err;
  EXPECT_EQ(std::string::npos, again.out.find("Created")) << again.out;
  EXPECT_NE(std::string::npos, again.out.find("No changes in component \"ca\"")) << again.out;

  // Removal: each refusal names its reason; the new baseline goes.
  struct Case {
    std::string name;
    int status;
    std::string text;
  } cases[] = {
      {"ca_INITIAL", 2, "Cannot remove baseline that is the initial baseline of a component."},
      {"DEV_1", 2, "Cannot remove baseline that has been delivered."},
      {rel, 0, "Removed baseline \"" + rel + "\"."},
  };
  for (const Case& c : cases) {
    auto rm = run({"rmbl", c.name});
    EXPECT_EQ(c.status, rm.status) << c.name << rm.out << rm.err;
    EXPECT_NE(std::string::npos, (rm.out + rm.err).find(c.text)) << c.name << rm.out << rm.err;
  }
  EXPECT_NE(0, run({"baseline", rel}).status);
  // Its changes are unrecorded again.
  auto remade = run({"mkbl", "proj_int", "-name", "REL3"});
  EXPECT_NE("", made_for(remade.out, "ca")) << remade.out;
  expect_sound_pvob();
}

TEST_P(TvsumMkbl, KilledWhileMakingLeavesNoBaselineWithoutItsEntry) {
  struct Case {
    const char* point;
    bool made;  // the baselines were whole before the kill
  } cases[] = {{"vob.baseline.create", false}, {"vob.vermap.create", true}};
  for (const Case& c : cases) {
    auto before = run({"vconfig", "proj_int"});
    ASSERT_EQ(0, before.status) << before.err;
    std::string name = std::string("K") + (c.made ? "2" : "1");
    auto r = run({"mkbl", "proj_int", "-identical", "-name", name},
                 {std::string("TVANE_FAULT_POINT=") + c.point, "TVANE_NO_LOG=1"});
    EXPECT_EQ(128 + 9, r.status) << c.point << r.out << r.err;
    expect_sound_pvob();
    auto after = run({"vconfig", "proj_int"});
    if (!c.made) {
      // Nothing of the killed run: the stream would make the same baselines.
      EXPECT_EQ(before.out, after.out) << c.point;
      EXPECT_NE(0, run({"baseline", name}).status) << c.point;
    } else {
      // Made with their entries (the stream follows them), not labeled.
      EXPECT_NE(std::string::npos, after.out.find("(follows " + name)) << after.out;
      auto shown = run({"baseline", name});
      EXPECT_NE(std::string::npos, shown.out.find("labeling status: not labeled")) << shown.out;
    }
  }
}

// A newcomer's session: a snapshot view of the component's repository made
// and loaded through tolvtool, a checkout and checkin there, a full
// baseline made, and its label found by find in the view: the baseline's
// versions carry it, the newcomer's new version (in no activity) does not.
TEST_P(TvsumMkbl, ABaselinesLabelIsFoundThroughASnapshotView) {
  const std::string tt = tv_testing::bin_dir() + "/tolvtool";
  // A view names a repository "/vobs/<leaf>" by its leaf.
  const std::string cvob = "/" + tag + "_cvob1";
  const std::string ws = dir + "/nv";
  auto tool = [&](std::vector<std::string> args, const std::string& cwd) {
    args.insert(args.begin(), tt);
    return tv_testing::run(args, "", {"TVANE_NO_LOG=1"}, std::chrono::seconds(60), cwd);
  };
  auto r = tool({"mkview", "-snapshot", "-tag", tag + "_nv", ws}, dir);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string cs = dir + "/nv.cs";
  {
    std::ofstream out(cs);
    out << "element * CHECKEDOUT\nelement * /main/LATEST\nload " << cvob << "\n";
  }
  r = tool({"setcs", cs}, ws);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string top = ws + cvob;
  ASSERT_TRUE(std::filesystem::is_directory(top + "/d2")) << r.out << r.err;
  r = tool({"co", "-nc", "d2"}, top);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = tool({"ci", "-nc", "d2"}, top);
  ASSERT_EQ(0, r.status) << r.out << r.err;

  r = run({"mkbl", "proj_int", "-name", "NEWC", "-comp", "ca", "-identical", "-full"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string made = made_for(r.out, "ca");
  ASSERT_NE("", made) << r.out;
  r = tool({"find", ".", "-version", "lbtype(" + made + ")", "-print"}, top);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // d1's latest version in the recorded activities is act_two's checkout,
  // which carries no label; the root's versions belong to no activity.
  EXPECT_EQ("./d2@@/main/1\n", r.out);
  EXPECT_EQ(0, tool({"rmview", "-force", "-tag", tag + "_nv"}, dir).status);
}

// Baselines of chosen activities: an activity that is not there stops the
// run before anything is made; a known one makes the chosen component's
// baseline, with nothing further to take in where everything is recorded.
TEST_P(TvsumMkbl, ChosenActivitiesMakeTheirBaselines) {
  auto bad = run({"mkbl", "proj_int", "-act", "no_such_act", "-name", "NOPE"});
  EXPECT_EQ(2, bad.status) << bad.out << bad.err;
  EXPECT_NE(std::string::npos, bad.err.find("activity:no_such_act@")) << bad.err;
  EXPECT_EQ(std::string::npos, bad.out.find("Created")) << bad.out;

  auto r =
      run({"mkbl", "proj_int", "-act", "act_two", "-comp", "ca", "-identical", "-name", "PICK"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("Taking in")) << r.out;
  const std::string made = made_for(r.out, "ca");
  ASSERT_NE("", made) << r.out;
  EXPECT_EQ("", made_for(r.out, "cb")) << r.out;
  EXPECT_EQ(0, run({"baseline", made}).status);
  expect_sound_pvob();
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, TvsumMkbl, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "Older" : "FirstClass"; });

}  // namespace
