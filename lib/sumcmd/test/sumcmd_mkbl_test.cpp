// mkbl through tolvtool on the world of `tvsum demo`, in both storage
// schemes, from a snapshot view of the integration stream: the view
// context and naming refusals, regular creation with its labeling and
// completion trigger, nothing to do, -identical, -nlabel, -full, chosen
// components, a baseline removed again, and a child killed while it makes
// a baseline.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

class MkblCmd : public sumcmd_test::DemoWorld<::testing::TestWithParam<bool>> {
 protected:
  fs::path work;
  std::string view;

  void SetUp() override {
    make_world("mb", GetParam());
    if (HasFatalFailure()) return;
    work = *home / ("work_" + tag);
    fs::create_directories(work);
    view = tag + "_int";
    auto r = run({"mkview", "-stream", "stream:proj_int@" + pvob, "-snapshot", "-tag", view,
                  (work / "int").string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }

  tv_testing::RunResult run(std::vector<std::string> args, const fs::path& cwd = {},
                            std::vector<std::string> env = {}) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    env.push_back("TOLVANE_EDITION=full");
    return tv_testing::run(args, "", env, std::chrono::seconds(120),
                           (cwd.empty() ? work : cwd).string());
  }
  // The labeling status the model reads ("not labeled", ...).
  std::string label_status(const std::string& bl) {
    auto r = tv_testing::run({tv_testing::test_bin_dir() + "/tvsum", "baseline", pvob, bl});
    std::smatch m;
    std::regex re("labeling status: ([^\n]*)\n");
    return std::regex_search(r.out, m, re) ? m[1].str() : r.out + r.err;
  }
  // The baselines of the stream, one name a line.
  std::string baselines(const std::string& stream = "proj_int") {
    return run({"lsbl", "-short", "-stream", at(stream)}).out;
  }
};

// The name mkbl gave the component's new baseline.
std::string made_for(const std::string& out, const std::string& comp) {
  std::smatch m;
  std::regex re("Created baseline \"([^\"]+)\" in component \"" + comp + "\"");
  return std::regex_search(out, m, re) ? m[1].str() : "";
}

TEST_P(MkblCmd, RefusalsBeforeAnythingIsMade) {
  const std::string before = baselines();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      // Outside any view and without -view.
      {{"mkbl", "-nc", "B"},
       "tolvtool: Error: Cannot determine view context.\n"
       "tolvtool: Error: Unable to create baselines.\n"},
      {{"mkbl", "-nc", "-view", "no_such_view", "B"},
       "tolvtool: Error: View \"no_such_view\" is not a WKF view.\n"
       "tolvtool: Error: Unable to create baselines.\n"},
      // The project's naming scheme is the basename alone.
      {{"mkbl", "-nc", "-view", view},
       "tolvtool: Error: The current baseline naming scheme for project \"proj\" requires that a "
       "basename is provided.\ntolvtool: Error: Unable to create baselines.\n"},
      {{"mkbl", "-nc", "-view", view, "-component", at("nope"), "B"},
       "tolvtool: Error: Object not found: \"" + at("nope") +
           "\".\ntolvtool: Error: Unable to create baselines.\n"},
      // Clone: a name is required; the source must be the view's stream's.
      {{"mkbl", "-nc", "-view", view, "-clone", at("INT_1")},
       "tolvtool: Error: A name is required when cloning a baseline.\n"
       "tolvtool: Error: Unable to create baselines.\n"},
      {{"mkbl", "-nc", "-view", view, "-clone", at("DEV_1"), "C"},
       "tolvtool: Error: The source of the cloned baseline, \"DEV_1\" must be in the current "
       "stream.\ntolvtool: Error: Unable to create baselines.\n"},
      {{"mkbl", "-nc", "-view", view, "-clone", at("nope"), "C"},
       "tolvtool: Error: Unable to find baseline \"" + at("nope") +
           "\".\ntolvtool: Error: Unable to create baselines.\n"
           "tolvtool: Error: Unable to create baselines.\n"},
  };
  for (const Case& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(2, r.status) << c.args.back() << r.out << r.err;
    EXPECT_EQ("", r.out) << c.args.back();
    // The warning about the view's checkouts may come first.
    const std::string err = std::regex_replace(
        r.err, std::regex("tolvtool: Warning: There are checkouts in view \"[^\"]*\"\\.\n"), "");
    EXPECT_EQ(c.err, err) << c.args.back();
  }
  EXPECT_EQ(before, baselines());
  expect_clean_db();
}

TEST_P(MkblCmd, RegularCreationLabelsAndFiresItsTriggerOnce) {
  const std::string log = (work / "complete.log").string();
  auto tr = run({"mktrtype", "-nc", "-wkfobject", "-all", "-postop", "mkbl_complete", "-exec",
                 "printf '%s\\n' \"$TOLVANE_OP_KIND\" >> '" + log + "'", at("done")});
  ASSERT_EQ(0, tr.status) << tr.out << tr.err;

  // From inside the view: its stream's changes since its latest baselines
  // (the deliver of DEV_1, act_one's e1) make baselines of ca and cb,
  // labeled incrementally; the names are unique in the repository.
  auto r = run({"mkbl", "-nc", "REL"}, work / "int");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string rel = made_for(r.out, "ca");
  ASSERT_NE("", rel) << r.out;
  EXPECT_EQ(0u, rel.find("REL")) << rel;
  EXPECT_NE("", made_for(r.out, "cb")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Begin incrementally labeling baseline \"" + rel +
                                          "\".\nDone "
                                          "incrementally labeling baseline \"" +
                                          rel + "\".\n"))
      << r.out;
  // act_two keeps d1 checked out, but in no view: this view has none.
  EXPECT_EQ(std::string::npos, r.err.find("Warning: There are checkouts in view \"" + view))
      << r.err;
  EXPECT_NE(std::string::npos, baselines().find(rel + "\n"));
  // lsbl in the view lists its stream's baselines.
  auto in_view = run({"lsbl", "-short"}, work / "int");
  EXPECT_EQ(baselines(), in_view.out) << in_view.err;
  EXPECT_EQ("incrementally labeled", label_status(rel));

  // Nothing new: no baseline, no labeling, no trigger.
  r = run({"mkbl", "-nc", "-view", view, "REL2"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("Created")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("labeling")) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("No changes in component \"ca\" since last baseline; no baseline "
                       "created.\n"))
      << r.out;
  EXPECT_EQ("mkbl_complete\n", tv_testing::read_file(log));

  // -identical -nlabel: every component of the stream, none labeled.
  r = run({"mkbl", "-nc", "-view", view, "-identical", "-nlabel", "SAME"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  const std::string same_ca = made_for(r.out, "ca"), same_cb = made_for(r.out, "cb");
  EXPECT_NE("", same_ca) << r.out;
  EXPECT_NE("", same_cb) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("labeling")) << r.out;
  EXPECT_EQ("not labeled", label_status(same_cb));

  // A chosen component, fully labeled: the unlabeled latest baseline of
  // the other component is named.
  r = run({"mkbl", "-nc", "-view", view, "-identical", "-full", "-component", at("ca"), "FULL"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  const std::string full = made_for(r.out, "ca");
  EXPECT_NE("", full) << r.out;
  EXPECT_EQ("", made_for(r.out, "cb")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Done fully labeling baseline \"" + full + "\"."))
      << r.out;
  EXPECT_NE(std::string::npos, r.err.find("Warning: Some of stream \"proj_int\"'s latest "
                                          "baselines are not labeled\n"))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Note:   " + same_cb + " (component cb)\n")) << r.err;
  EXPECT_EQ("fully labeled", label_status(full));
  EXPECT_EQ("mkbl_complete\nmkbl_complete\nmkbl_complete\n", tv_testing::read_file(log));

  // Now that baselines can be made, one is removed again.
  r = run({"rmbl", "-nc", "-force", at(full)});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("Removed baseline \"" + at(full) + "\".\n", r.out);
  EXPECT_EQ(std::string::npos, baselines().find(full + "\n"));
  expect_clean_db();
}

TEST_P(MkblCmd, CloneCopiesABaselineOfTheStream) {
  auto r = run({"mkbl", "-nc", "-view", view, "-clone", at("INT_1"), "COPY"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string copy = made_for(r.out, "ca");
  EXPECT_NE("", copy) << r.out;
  EXPECT_NE(std::string::npos, baselines().find(copy + "\n"));
  expect_clean_db();
}

// A child killed while it makes a baseline leaves a sound repository with
// no baseline missing from its timeline; the next mkbl works.
TEST_P(MkblCmd, KilledWhileMakingLeavesASoundRepository) {
  const std::string before = baselines();
  auto r = run({"mkbl", "-nc", "-view", view, "-identical", "K1"}, {},
               {"TVANE_FAULT_POINT=vob.baseline.create", "TVANE_NO_LOG=1"});
  EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
  expect_clean_db();
  EXPECT_EQ(before, baselines());
  EXPECT_NE(0, run({"lsbl", "-short", at("K1")}).status);
  r = run({"mkbl", "-nc", "-view", view, "-identical", "K2"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  const std::string k2 = made_for(r.out, "ca");
  EXPECT_NE("", k2) << r.out;
  EXPECT_NE(std::string::npos, baselines().find(k2 + "\n"));
  // Killed while labeling: the baselines stand whole with their entries,
  // unlabeled, and labeling them again works.
  r = run({"mkbl", "-nc", "-view", view, "-identical", "K3"}, {},
          {"TVANE_FAULT_POINT=vob.vermap.create", "TVANE_NO_LOG=1"});
  EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
  expect_clean_db();
  const std::string k3 = made_for(r.out, "ca");
  ASSERT_NE("", k3) << r.out;
  EXPECT_NE(std::string::npos, baselines().find(k3 + "\n"));
  EXPECT_EQ("not labeled", label_status(k3));
  r = run({"chbl", "-nc", "-incremental", at(k3)});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("incrementally labeled", label_status(k3));
  expect_clean_db();
}

// -graphical refuses selectors the program's command line cannot hold,
// without cutting them and without starting the program.
TEST_P(MkblCmd, GraphicalRefusesOverlongSelectors) {
  // The older scheme's selectors are identifiers, never that long.
  if (GetParam()) GTEST_SKIP();
  const std::string longname(240, 'L');
  auto r = run({"mkbl", "-nc", "-view", view, "-identical", "-nlabel", longname});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string a = made_for(r.out, "ca"), b = made_for(r.out, "cb");
  ASSERT_NE("", a) << r.out;
  ASSERT_NE("", b) << r.out;
  // The same product home, reached through a path of some 800 bytes.
  const std::string hop(200, 'h');
  std::error_code ec;
  fs::create_directory_symlink(".", *home / hop, ec);
  std::string long_home = home->path().string();
  for (int i = 0; i < 4; i++) long_home += "/" + hop;
  fs::create_directories(*home / "bin");
  const std::string log = (work / "diffbl.args").string();
  fs::copy_file(tv_testing::test_bin_dir() + "/tolvdescribe", *home / "bin" / "tolvdiffbl",
                fs::copy_options::overwrite_existing);
  r = run({"diffbl", "-graphical", at(a), at(b)}, {},
          {"TOLVANE_HOME=" + long_home, "TOLVANE_STUB_LOG=" + log});
  fs::remove(*home / "bin" / "tolvdiffbl");
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ("tolvtool: Error: The baseline selectors are too long for \"tolvdiffbl\".\n", r.err);
  EXPECT_FALSE(fs::exists(log));
}

// An activity changed in a plain snapshot view it is set in: its version
// of d2 follows act_two's, so choosing it alone is refused.
TEST_P(MkblCmd, ChosenActivitiesMustBeClosed) {
  const std::string tvsum = tv_testing::test_bin_dir() + "/tvsum";
  const fs::path ws = work / "plain";
  auto r = run({"mkview", "-snapshot", "-tag", tag + "_plain", ws.string()});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  {
    std::ofstream cs(work / "plain.cs");
    cs << "element * CHECKEDOUT\nelement * /main/LATEST\nload /" << tag << "_cvob1\n";
  }
  r = run({"setcs", (work / "plain.cs").string()}, ws);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const fs::path top = ws / (tag + "_cvob1");
  ASSERT_TRUE(fs::is_directory(top / "d2")) << top;
  for (const char* act : {"a1"}) {
    r = tv_testing::run({tvsum, "mkact", pvob, "proj_int", act});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = tv_testing::run({tvsum, "setact", "-record", tag + "_plain", at(act)});
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = run({"co", "-nc", "d2"}, top);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    r = run({"ci", "-nc", "d2"}, top);
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  const std::string before = baselines();
  r = run({"mkbl", "-nc", "-view", view, "-activities", at("a1"), "PART"});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Error: The list of activities specified is incomplete.\n"
                                          "tolvtool: Error: Unable to create baselines.\n"))
      << r.err;
  EXPECT_EQ(before, baselines());
  r = run({"mkbl", "-nc", "-view", view, "-activities", at("a1") + "," + at("act_two"), "PART"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE("", made_for(r.out, "ca")) << r.out;
  EXPECT_EQ(0, run({"rmview", "-force", "-tag", tag + "_plain"}).status);
  expect_clean_db();
}

// Label types imported as baselines, without a view: one that does not
// exist and one outside a VOB-level component do not stop the others.
TEST_P(MkblCmd, ImportMakesBaselinesOfLabelTypes) {
  const std::string cvob1 = "/vobs/" + tag + "_cvob1", cvob2 = "/vobs/" + tag + "_cvob2";
  for (const std::string& lb : {"IMP@" + cvob1, "SUB@" + cvob2}) {
    auto r = run({"mklbtype", "-nc", lb});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  auto r = run({"mkbl", "-nc", "-import", "nope@" + cvob1, "SUB@" + cvob2, "IMP@" + cvob1});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  const std::string made = made_for(r.out, "ca");
  EXPECT_NE("", made) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("in component \"ca\" from lbtype \"IMP\".\n")) << r.out;
  EXPECT_NE(std::string::npos, r.err.find("Error: Unable to find label type \"nope@" + cvob1))
      << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("Error: Label type \"SUB\" must be in a VOB-level component VOB.\n"))
      << r.err;
  EXPECT_NE(std::string::npos, r.err.find("Error: Unable to create baselines.\n")) << r.err;
  // An imported baseline lies on the component's main timeline.
  EXPECT_NE(std::string::npos,
            run({"lsbl", "-short", "-component", at("ca")}).out.find(made + "\n"));
  expect_clean_db();
}

// Dependencies added first: the component's baseline becomes a composite
// of the other's, and only its dependency scope is made.
TEST_P(MkblCmd, DependencyEdits) {
  auto r =
      run({"mkbl", "-nc", "-view", view, "-component", at("ca"), "-adepends_on", at("cb"), "COMP"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string comp = made_for(r.out, "ca");
  ASSERT_NE("", comp) << r.out;
  const std::string member = made_for(r.out, "cb");
  EXPECT_NE("", member) << r.out;
  auto members = tv_testing::run({tv_testing::test_bin_dir() + "/tvsum", "baseline", pvob, comp});
  EXPECT_NE(std::string::npos, members.out.find("depends on:\n  " + member + "\n")) << members.out;
  // The other way round would close a cycle: the model refuses the edit.
  r = run({"mkbl", "-nc", "-view", view, "-component", at("cb"), "-adepends_on", at("ca"), "CYC"});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_NE(std::string::npos,
            r.err.find("Error: Making \"cb@proj_int\" depend on \"ca@proj_int\"\nwould create "
                       "a cycle in the dependency graph.\ntolvtool: Error: Unable to create "
                       "baselines.\n"))
      << r.err;
  expect_clean_db();
}

INSTANTIATE_TEST_SUITE_P(Schemes, MkblCmd, ::testing::Bool());

}  // namespace
