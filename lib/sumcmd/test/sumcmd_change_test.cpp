// The change commands chstream, chproject, chactivity and setactivity
// through tolvtool on the world `tvsum demo` makes, in both storage
// schemes: outputs, per-operand errors, and what each change leaves in the
// named variables of the stream or project (read back with `tvsum pvar`).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace {

class ChangeCmd : public sumcmd_test::DemoWorld<::testing::TestWithParam<bool>> {
 protected:
  void SetUp() override { make_world("ch", GetParam()); }

  std::string pvar(const std::string& selector, const std::string& name) {
    auto r = tv_testing::run({tv_testing::test_bin_dir() + "/tvsum", "pvar", pvob, selector, name});
    EXPECT_EQ(0, r.status) << r.out << r.err;
    return r.out;
  }

  struct Step {
    std::vector<std::string> args;
    int status;  // tolvtool's exit status: 2 for a failure
    std::string out, err_part;
  };
  void run_steps(const std::vector<Step>& steps, const std::string& input = "") {
    for (const Step& s : steps) {
      auto r = tool(s.args, input);
      std::string what = s.args[0] + " " + s.args.back();
      EXPECT_EQ(s.status, r.status) << what << ": " << r.out << r.err;
      EXPECT_EQ(s.out, r.out) << what << ": " << r.err;
      EXPECT_NE(std::string::npos, r.err.find(s.err_part)) << what << ": " << r.err;
    }
  }
};

// What making a component modifiable in one stream only says.
std::string nonmod_text(const std::string& stream) {
  return "The modifiability of the component(s) changed for stream \"" + stream +
         "\". The changes made to the component(s) will not be tracked under any WKF activity. "
         "Users will not be allowed to deliver the changes made in stream-modifiable "
         "component(s). The changes will be tracked on non-wkf branch \"" +
         stream + "_nonmod\".\n";
}

TEST_P(ChangeCmd, ChstreamPoliciesTargetsAndOperands) {
  if (GetParam()) GTEST_SKIP() << "no streams are made in the older scheme";
  auto made = tool({"mkstream", "-nc", "-in", at("proj_int"), at("dev")});
  ASSERT_EQ(0, made.status) << made.err;
  const std::string dev = "stream:" + at("dev");
  run_steps({
      {{"chstream", "-nc", "-policy", "POLICY_DELIVER_NCO_DEVSTR", at("dev")},
       0,
       "Updated policies on stream \"dev\".\nChanged stream \"" + at("dev") + "\".\n",
       ""},
      // Already so: nothing to write, and still a success.
      {{"chstream", "-nc", "-policy", "POLICY_DELIVER_NCO_DEVSTR", at("dev")},
       0,
       "No WKF policy change necessary.\nChanged stream \"" + at("dev") + "\".\n",
       ""},
      {{"chstream", "-nc", "-policy", "POLICY_NOSUCH", at("dev")},
       2,
       "",
       "Unable to change all streams.\n"},
      {{"chstream", "-nc", "-target", at("proj_int"), at("dev")},
       2,
       "",
       "Cannot set default deliver target of a non-integration stream\n"},
      // The first operand is unknown: the second is still changed.
      {{"chstream", "-nc", "-npolicy", "POLICY_DELIVER_NCO_DEVSTR", at("nosuch"), at("dev")},
       2,
       "Updated policies on stream \"dev\".\nChanged stream \"" + at("dev") + "\".\n",
       "Unable to find stream \"" + at("nosuch") + "\".\n"},
      {{"chstream", "-nc", "-generate", at("dev")},
       0,
       "Changed stream \"" + at("dev") + "\".\n",
       ""},
      {{"chstream", "-nc", "-amodcomp", "component:" + at("nosuch"), at("dev")},
       2,
       "",
       "Unable to find component \"component:" + at("nosuch") + "\".\n"},
      // The template forms act on the working directory's repository.
      {{"chstream", "-nc", "-template", "-policy", "POLICY_DELIVER_NCO_DEVSTR"},
       2,
       "",
       "Unable to determine VOB for pathname \".\".\n"},
  });
  // mkstream applies its policies and stream-only modifiable components
  // (only a component the project does not make modifiable is one).
  ASSERT_EQ(
      0, tool({"chproject", "-nc", "-amodcomp", "component:" + at("cb"), "project:" + at("proj")})
             .status);
  auto made2 = tool({"mkstream", "-nc", "-policy", "POLICY_DELIVER_REQUIRE_REBASE", "-amodcomp",
                     "component:" + at("ca"), "-in", at("proj_int"), at("dev2")});
  EXPECT_EQ(0, made2.status) << made2.err;
  EXPECT_EQ("Created stream \"dev2\".\n" + nonmod_text("dev2"), made2.out) << made2.err;
  EXPECT_NE(std::string::npos,
            pvar("stream:" + at("dev2"), "POLICY_STREAM_PVAR").find("<4>ENABLED</4>"));
  EXPECT_EQ(0u, pvar("stream:" + at("dev2"), "SUM_STREAM_MOD_COMPS").find(",oid:"));
  made2 = tool({"mkstream", "-nc", "-amodcomp", "component:" + at("nosuch"), "-in", at("proj_int"),
                at("dev3"), at("dev4")});
  EXPECT_EQ(2, made2.status);
  EXPECT_EQ("", made2.out);
  EXPECT_NE(std::string::npos,
            made2.err.find("Unable to find component \"component:" + at("nosuch") + "\".\n"));
  EXPECT_NE(0, tool({"describe", "-short", "stream:" + at("dev3")}).status);
  EXPECT_EQ(
      "<POLICY_STREAM_PVAR><4>DISABLED</4><5>DISABLED</5><6>DISABLED</6><7>DISABLED</7>"
      "<8>DISABLED</8><9>DISABLED</9><10>DISABLED</10><11>DISABLED</11><13>DISABLED</13>"
      "<16>DISABLED</16><17>DISABLED</17></POLICY_STREAM_PVAR>\n",
      pvar(dev, "POLICY_STREAM_PVAR"));
  expect_clean_db();
}

TEST_P(ChangeCmd, ChstreamRecommendedBaselinesAndModifiableComponents) {
  const std::string integ = "stream:" + at("proj_int");
  const std::string ca = "baseline:ca_INITIAL@" + pvob, cb = "baseline:cb_INITIAL@" + pvob;
  auto changed = "Changed stream \"" + at("proj_int") + "\".\n";
  run_steps({
      {{"chstream", "-nc", "-recommended", ca + "," + cb, at("proj_int")}, 0, changed, ""},
      {{"chstream", "-nc", "-recommended", "baseline:nosuch@" + pvob, at("proj_int")},
       2,
       "",
       "Unable to find baseline \"baseline:nosuch@" + pvob + "\".\n"},
  });
  std::string rec = pvar(integ, "WKF_STREAM_RECBLS");
  EXPECT_EQ(0u, rec.find("<recbls><bl>oid:")) << rec;
  EXPECT_NE(std::string::npos, rec.find("</bl><bl>oid:")) << rec;
  run_steps({{{"chstream", "-nc", "-nrecommended", at("proj_int")}, 0, changed, ""},
             {{"chstream", "-nc", "-ntarget", at("proj_int")}, 0, changed, ""},
             {{"chstream", "-nc", "-target", at("nosuch"), at("proj_int")},
              2,
              "",
              "Unable to find stream \"" + at("nosuch") +
                  "\" to set as the integration stream default deliver target.\n"}});
  EXPECT_EQ(std::string::npos, pvar(integ, "WKF_STREAM_RECBLS").find("<bl>"));
  // The default: the stream's own baselines of its foundation's components.
  run_steps({{{"chstream", "-nc", "-recommended", "-default", at("proj_int")}, 0, changed, ""}});
  EXPECT_NE(std::string::npos, pvar(integ, "WKF_STREAM_RECBLS").find("<recbls><bl>"));
  expect_clean_db();
  if (GetParam()) return;  // no streams are made in the older scheme

  auto made = tool({"mkstream", "-nc", "-in", at("proj_int"), at("dev")});
  ASSERT_EQ(0, made.status) << made.err;
  const std::string dev = "stream:" + at("dev");
  ASSERT_EQ(
      0, tool({"chproject", "-nc", "-amodcomp", "component:" + at("cb"), "project:" + at("proj")})
             .status);
  run_steps({
      {{"chstream", "-nc", "-amodcomp", "component:" + at("ca"), at("dev")},
       0,
       nonmod_text("dev") + "Changed stream \"" + at("dev") + "\".\n",
       ""},
      // Already one, and one the project makes modifiable: warnings only.
      {{"chstream", "-nc", "-amodcomp", "component:" + at("ca") + ",component:" + at("cb"),
        at("dev")},
       0,
       "Changed stream \"" + at("dev") + "\".\n",
       "Component \"cb\" is already a modifiable component of stream \"dev\".\n"},
      {{"chstream", "-nc", "-amodcomp", "component:" + at("ca"), at("proj_int")},
       0,
       "Changed stream \"" + at("proj_int") + "\".\n",
       "Changing modifiable component list for integration stream is not allowed.\n"},
  });
  EXPECT_EQ(0, tool({"describe", "-short", "brtype:dev_nonmod@" + pvob}).status);
  std::string mods = pvar(dev, "SUM_STREAM_MOD_COMPS");
  EXPECT_EQ(0u, mods.find(",oid:")) << mods;
  // A parent with stream-only modifiable components has no children.
  EXPECT_EQ(2, tool({"mkstream", "-nc", "-in", at("dev"), at("child")}).status);
  run_steps({
      {{"chstream", "-nc", "-dmodcomp", "component:" + at("ca"), at("dev")},
       0,
       "Changed stream \"" + at("dev") + "\".\n",
       ""},
  });
  EXPECT_EQ("(none)\n", pvar(dev, "SUM_STREAM_MOD_COMPS"));
  expect_clean_db();
}

// A child killed while a component is made stream-modifiable (its branch
// type made, the list stored, the spec's version raised) leaves a database
// the checker passes; running the change again completes it with the one
// branch type.
TEST_P(ChangeCmd, AKilledStreamModifiableChangeIsCompletedByRunningItAgain) {
  if (GetParam()) GTEST_SKIP() << "no streams are made in the older scheme";
  ASSERT_EQ(
      0, tool({"chproject", "-nc", "-amodcomp", "component:" + at("cb"), "project:" + at("proj")})
             .status);
  int n = 0;
  for (const char* point : {"vob.obj.set_process_var", "vob.wkf.stream_set_cspec"}) {
    const std::string name = "k" + std::to_string(++n);
    ASSERT_EQ(0, tool({"mkstream", "-nc", "-in", at("proj_int"), at(name)}).status);
    auto r = tool({"chstream", "-nc", "-amodcomp", "component:" + at("ca"), at(name)}, "",
                  {std::string("TVANE_FAULT_POINT=") + point});
    EXPECT_EQ(128 + 9, r.status) << point << r.out << r.err;
    expect_clean_db();
    r = tool({"chstream", "-nc", "-amodcomp", "component:" + at("ca"), at(name)});
    EXPECT_EQ(0, r.status) << point << r.out << r.err;
    EXPECT_EQ(0u, pvar("stream:" + at(name), "SUM_STREAM_MOD_COMPS").find(",oid:")) << point;
    EXPECT_EQ(0, tool({"describe", "-short", "brtype:" + name + "_nonmod@" + pvob}).status)
        << point;
    expect_clean_db();
  }
}

TEST_P(ChangeCmd, ChprojectFolderComponentsLevelsPoliciesAndTemplate) {
  const std::string proj = "project:" + at("proj");
  ASSERT_EQ(0, tool({"mkfolder", "-nc", "-in", at("RootFolder"), at("f1")}).status);
  ASSERT_EQ(0, tool({"setplevel", "-nc", "-invob", pvob, "-default", "LOW", "LOW", "HIGH"}).status);
  run_steps({
      {{"chproject", "-nc", "-to", at("f1"), proj},
       0,
       "Moved project \"proj\" from parent \"RootFolder\" to new parent \"f1\".\n",
       ""},
      {{"chproject", "-nc", "-to", at("nofolder"), proj},
       2,
       "",
       "Unable to find parent folder \"" + at("nofolder") + "\".\n"},
      // The model's lines first; the rootless cc is skipped with a warning.
      {{"chproject", "-nc", "-amodcomp", "component:" + at("ca") + ",component:" + at("cc"), proj},
       0,
       "Changed modifiable component list for project \"proj\".\nPropagating changes to the "
       "integration stream \"proj_int\".\nChanged modifiable component list and propagated "
       "changes to\nstreams in project \"" +
           proj + "\".\n",
       "Skipping component \"cc\".  This component stores only baselines"},
      {{"chproject", "-nc", "-amodcomp", "component:" + at("nosuch"), proj},
       2,
       "",
       "Unable to construct modifiable component list for project \"" + proj + "\".\n"},
      {{"chproject", "-nc", "-rebase_level", "HIGH", proj},
       0,
       "Changed rebase level for project \"" + proj + "\".\n",
       ""},
      {{"chproject", "-nc", "-rebase_level", "NONE", proj},
       2,
       "",
       "Unable to find rebase level for project \"" + proj + "\".\n"},
      {{"chproject", "-nc", "-policy", "POLICY_CHPROJECT_UNRESTRICTED", "-spolicy",
        "POLICY_DELIVER_NCO_DEVSTR", proj},
       0,
       "Updated policies on project \"proj\".\n",
       ""},
      {{"chproject", "-nc", "-policy", "POLICY_CHPROJECT_UNRESTRICTED", proj},
       0,
       "No WKF policy change necessary.\n",
       ""},
      {{"chproject", "-nc", "-blname_template", "project,basename", proj},
       0,
       "Changed baseline naming template for project \"proj\".\n",
       ""},
      {{"chproject", "-nc", "-blname_template", "project,nosuch", proj},
       2,
       "",
       "Unable to change the baseline naming template for project \"proj\".\n"},
      // One step failing does not stop the others, nor the next project.
      {{"chproject", "-nc", "-rebase_level", "LOW", "project:" + at("nosuch"), proj},
       2,
       "Changed rebase level for project \"" + proj + "\".\n",
       "Unable to find project \"project:" + at("nosuch") + "\".\n"},
      // The template forms act on the working directory's repository.
      {{"chproject", "-nc", "-template", "-policy", "POLICY_CHPROJECT_UNRESTRICTED"},
       2,
       "",
       "Unable to determine VOB for pathname \".\".\n"},
  });
  // Only the components with a root directory are modifiable.
  std::string mods = pvar(proj, "SUM_PROJ_MOD_COMPS");
  EXPECT_EQ(0u, mods.find(",oid:")) << mods;
  EXPECT_EQ(std::string::npos, mods.find(",", 1)) << mods;
  EXPECT_EQ("LOW\n", pvar(proj, "SUM_REBASE_PLEVEL"));
  std::string pol = pvar(proj, "POLICY_PROJECT_PVAR");
  EXPECT_EQ(0u, pol.find("<POLICY_PROJECT_PVAR>")) << pol;
  EXPECT_NE(std::string::npos, pol.find("<12>ENABLED</12>")) << pol;
  EXPECT_NE(std::string::npos, pol.find("<5>ENABLED_BY_STREAM</5>")) << pol;
  EXPECT_NE(std::string::npos, pol.find("<15>project_basename</15>")) << pol;
  run_steps({{{"chproject", "-nc", "-dmodcomp", "component:" + at("ca"), proj},
              0,
              "Changed modifiable component list for project \"proj\".\nPropagating changes to "
              "all streams in project \"proj\"...\nChanged modifiable component list and "
              "propagated changes to\nstreams in project \"" +
                  proj + "\".\n",
              ""},
             {{"chproject", "-nc", "-dmodcomp", "component:" + at("ca"), proj},
              0,
              "Changed modifiable component list and propagated changes to\nstreams in project \"" +
                  proj + "\".\n",
              "Component \"ca\" is not a modifiable component of project \"proj\".\n"}});
  // An emptied list stays a list: no component is modifiable any more.
  EXPECT_EQ(",\n", pvar(proj, "SUM_PROJ_MOD_COMPS"));
  expect_clean_db();
}

// Views of the integration stream: mkactivity there sets the new activity,
// setactivity moves between activities, refuses one current in another
// view and clears; chactivity changes headlines and moves versions.
TEST_P(ChangeCmd, ActivitiesInViewsOfTheStream) {
  namespace fs = std::filesystem;
  const fs::path work = *home / ("work_" + tag);
  fs::create_directories(work);
  auto in = [&](const fs::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                           cwd.string());
  };
  const std::string v1 = tag + "_v1", v2 = tag + "_v2";
  for (const std::string& v : {v1, v2}) {
    auto r = in(work, {"mkview", "-stream", "stream:" + at("proj_int"), "-snapshot", "-tag", v,
                       (work / v).string()});
    ASSERT_EQ(0, r.status) << r.out << r.err;
  }
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string out, err_part;
  };
  const Step steps[] = {
      // One new activity and no -in: made in the view's stream and set there.
      {{"mkactivity", "-nc", "-headline", "fix", at("fix1")},
       0,
       "Created activity \"fix1\".\nSet activity \"fix1\" in view \"" + v1 + "\".\n",
       ""},
      {{"mkactivity", "-nc", "-nset", at("fix2")}, 0, "Created activity \"fix2\".\n", ""},
      {{"setactivity", "-nc", "activity:" + at("act_one")},
       0,
       "Set activity \"act_one\" in view \"" + v1 + "\".\n",
       ""},
      // Current in v1 already: v2 cannot have it.
      {{"setactivity", "-nc", "-view", v2, "activity:" + at("act_one")},
       2,
       "",
       "Unable to set activity \"act_one\".\n"},
      {{"setactivity", "-nc", "-view", v2, "activity:" + at("nosuch")},
       2,
       "",
       "Unable to find activity \"activity:" + at("nosuch") + "\".\n"},
      {{"setactivity", "-nc", "-view", "novw", "activity:" + at("act_one")},
       2,
       "",
       "View tag not found: \"novw\".\n"},
      {{"setactivity", "-nc", "-none"}, 0, "Cleared current activity from view " + v1 + ".\n", ""},
      {{"setactivity", "-nc", "-view", v2, "activity:" + at("act_one")},
       0,
       "Set activity \"act_one\" in view \"" + v2 + "\".\n",
       ""},
      {{"setactivity", "-nc", "activity:" + at("act_one")},
       2,
       "",
       "Unable to set activity \"act_one\".\n"},
      {{"chactivity", "-nc", "-headline", "new words", "activity:" + at("fix2"),
        "activity:" + at("gone")},
       2,
       "Changed activity \"activity:" + at("fix2") + "\".\n",
       "Unable to find activity \"activity:" + at("gone") + "\".\n"},
      {{"chactivity", "-nc", "-fcsets", "activity:" + at("fix1"), "-tcsets",
        "activity:" + at("fix1"), "x"},
       2,
       "",
       "Activities specified by -fcset and -tcset must be different.\n"},
      {{"chactivity", "-nc", "-fcsets", "activity:" + at("act_one"), "-tcsets",
        "activity:" + at("act_empty"), "no/such/version"},
       2,
       "",
       "Unable to change activity \"activity:" + at("act_one") + "\".\n"},
  };
  for (const Step& s : steps) {
    auto r = in(work / v1, s.args);
    std::string what = s.args[0] + " " + s.args.back();
    EXPECT_EQ(s.status, r.status) << what << ": " << r.out << r.err;
    EXPECT_EQ(s.out, r.out) << what << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(s.err_part)) << what << ": " << r.err;
  }
  auto r = tv_testing::run({tv_testing::test_bin_dir() + "/tvsum", "activity", pvob, "fix2"});
  EXPECT_EQ(0, r.status) << r.err;
  // No name: asked first (declined: nothing made), then named by the model
  // from the headline and set in the view.
  r = tv_testing::run(
      {tv_testing::bin_dir() + "/tolvtool", "mkactivity", "-nc", "-headline", "Fix the widget"},
      "no\n", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120), (work / v1).string());
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos,
            (r.out + r.err).find("Create activity with automatically generated name? "))
      << r.out << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("Created activity")) << r.out;
  r = in(work / v1, {"mkactivity", "-nc", "-force", "-headline", "Fix the widget"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Created activity \"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\" in view \"" + v1 + "\".\n")) << r.out;
  // Neither name nor headline: a dated name.
  r = in(work / v1, {"mkactivity", "-nc", "-force", "-nset"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("Created activity \"activity")) << r.out;
  // -cview: the stream, and the project, of the view the command runs in.
  r = in(work / v1, {"chstream", "-nc", "-cview", "-generate"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("Changed stream \"")) << r.out;  // by the stream's selector
  r = in(work / v1, {"chproject", "-nc", "-cview", "-policy", "POLICY_CHPROJECT_UNRESTRICTED"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Updated policies on project \"proj\".\n", r.out);
  r = in(work, {"chstream", "-nc", "-cview", "-generate"});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos, r.err.find("Cannot get view info for current view.\n")) << r.err;
  // Outside any view of a stream there is no stream to make an activity in.
  r = in(work, {"mkactivity", "-nc", at("fix3")});
  EXPECT_EQ(2, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("Stream selector or view context is required to create a new activity.\n"))
      << r.err;
  expect_clean_db();
}

// mkproject gives the new project its settings: modifiable components,
// policies, the baseline naming template and the model; the repository's
// default promotion level becomes its rebase level.
TEST_P(ChangeCmd, MkprojectStoresItsSettings) {
  ASSERT_EQ(0, tool({"mkfolder", "-nc", "-in", at("RootFolder"), at("f1")}).status);
  ASSERT_EQ(0, tool({"setplevel", "-nc", "-invob", pvob, "-default", "LOW", "LOW", "HIGH"}).status);
  run_steps({
      {{"mkproject", "-nc", "-modcomp", "component:" + at("ca"), "-policy",
        "POLICY_CHPROJECT_UNRESTRICTED", "-blname_template", "basename,date", "-model", "SIMPLE",
        "-in", at("f1"), at("p1")},
       0,
       "Changed modifiable component list for project \"p1\".\nCreated project \"p1\".\n",
       ""},
      {{"mkproject", "-nc", "-model", "simple", "-in", at("f1"), at("p2")}, 2, "", ""},
      // A policy that does not exist: the project is made, with a warning.
      {{"mkproject", "-nc", "-policy", "POLICY_NOSUCH", "-in", at("f1"), at("p3")},
       0,
       "",
       "Project \"p3\" created, but some errors or warnings occurred.\n"},
      {{"mkproject", "-nc", "-in", at("f1"), at("p1")}, 2, "", "Unable to create project"},
  });
  const std::string p1 = "project:" + at("p1");
  EXPECT_EQ(0u, pvar(p1, "SUM_PROJ_MOD_COMPS").find(",oid:"));
  EXPECT_EQ("LOW\n", pvar(p1, "SUM_REBASE_PLEVEL"));
  EXPECT_EQ("True\n", pvar(p1, "POLICY_WIN_DEV_SNAP"));
  std::string pol = pvar(p1, "POLICY_PROJECT_PVAR");
  EXPECT_NE(std::string::npos, pol.find("<12>ENABLED</12>")) << pol;
  EXPECT_NE(std::string::npos, pol.find("<14>SIMPLE</14>")) << pol;
  EXPECT_NE(std::string::npos, pol.find("<15>basename_date</15>")) << pol;
  EXPECT_NE(0, tool({"describe", "-short", "project:" + at("p2")}).status);
  auto r = tool({"rmproject", "-nc", "-f", p1, "project:" + at("p3")});
  EXPECT_EQ(0, r.status) << r.err;
  expect_clean_db();
  if (GetParam()) return;  // no streams are made in the older scheme
  // A new integration stream recommends the baselines it is founded on.
  ASSERT_EQ(0, tool({"mkproject", "-nc", "-in", at("f1"), at("p4")}).status);
  r = tool({"mkstream", "-nc", "-integration", "-baseline", "baseline:ca_INITIAL@" + pvob, "-in",
            "project:" + at("p4"), at("p4_int")});
  ASSERT_EQ(0, r.status) << r.err;
  std::string rec = pvar("stream:" + at("p4_int"), "WKF_STREAM_RECBLS");
  EXPECT_EQ(0u, rec.find("<recbls><bl>oid:")) << rec;
  EXPECT_EQ(std::string::npos, rec.find("</bl><bl>")) << rec;
  expect_clean_db();
}

// A child killed while a project or an activity is made leaves a database
// the checker passes; what is left is removed by the matching rm command and
// the same name is made again.
TEST_P(ChangeCmd, KilledCreationsAreFinishedByTheRmCommands) {
  const std::string fault = "TVANE_FAULT_POINT=";
  ASSERT_EQ(0, tool({"mkfolder", "-nc", "-in", at("RootFolder"), at("f1")}).status);
  struct Kill {
    std::vector<std::string> make, remove;
    std::string point, selector;
  };
  const Kill kills[] = {
      {{"mkproject", "-nc", "-in", at("f1"), at("k1")},
       {"rmproject", "-nc", "-f", "project:" + at("k1")},
       "vob.wkf.project_create",
       "project:" + at("k1")},
      // Older scheme: made in the root folder, killed while it moves to its
      // folder (a first-class project is made in its folder at once).
      {{"mkproject", "-nc", "-in", at("f1"), at("k2")},
       {"rmproject", "-nc", "-f", "project:" + at("k2")},
       "vob.wkf.set_parent",
       "project:" + at("k2")},
      // Made, then killed while its settings (policies, model, naming
      // template) are stored.
      {{"mkproject", "-nc", "-in", at("f1"), at("k3")},
       {"rmproject", "-nc", "-f", "project:" + at("k3")},
       "vob.wkf.set_pvar",
       "project:" + at("k3")},
      // Made with its branch type, then killed while its settings are
      // stored.
      {{"mkstream", "-nc", "-in", "stream:" + at("proj_int"), at("ks")},
       {"rmstream", "-nc", "-f", "stream:" + at("ks")},
       "vob.wkf.set_pvar",
       "stream:" + at("ks")},
      {{"mkactivity", "-nc", "-in", "stream:" + at("proj_int"), at("ka")},
       {"rmactivity", "-nc", "-f", "activity:" + at("ka")},
       "vob.wkf.activity_create",
       "activity:" + at("ka")},
  };
  for (const Kill& k : kills) {
    SCOPED_TRACE(k.point);
    if (!GetParam() && k.point == "vob.wkf.set_parent") continue;
    // The older scheme makes no streams.
    if (GetParam() && k.make[0] == "mkstream") continue;
    auto r = tool(k.make, "", {fault + k.point});
    EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
    expect_clean_db();
    if (tool({"describe", "-short", k.selector}).status == 0) {
      r = tool(k.remove);
      EXPECT_EQ(0, r.status) << r.out << r.err;
      expect_clean_db();
    }
    r = tool(k.make);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    expect_clean_db();
  }
}

// A view that has a current activity and is given another (mkactivity's
// new one, or setactivity's), killed between taking the former one off and
// recording the new one: the view keeps its former activity, and the same
// command then sets the new one.  In the first-class scheme mkactivity
// makes and sets its activity in one change: killed while it makes it or
// sets it, it leaves neither and says nothing, and is then run again.
TEST_P(ChangeCmd, AKilledSwitchOfActivityLeavesTheViewItsFormerOne) {
  namespace fs = std::filesystem;
  const fs::path work = *home / ("work_" + tag);
  fs::create_directories(work);
  const std::string v = tag + "_switch";
  auto in = [&](std::vector<std::string> args, std::vector<std::string> env = {}) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    env.push_back("TOLVANE_EDITION=full");
    return tv_testing::run(args, "", env, std::chrono::seconds(120), (work / v).string());
  };
  auto r =
      tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "mkview", "-stream",
                       "stream:" + at("proj_int"), "-snapshot", "-tag", v, (work / v).string()},
                      "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120), work.string());
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const bool one_change = !GetParam();
  auto set_msg = [&](const std::string& act) {
    return "Set activity \"" + act + "\" in view \"" + v + "\".\n";
  };
  if (one_change) {
    // A view with no activity yet, mkactivity killed once it has made it.
    r = in({"mkactivity", "-nc", at("sw_first")}, {"TVANE_FAULT_POINT=vob.wkf.activity_create"});
    EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
    EXPECT_EQ("", r.out);
    expect_clean_db();
    EXPECT_NE(0, tool({"describe", "-short", "activity:" + at("sw_first")}).status);
    r = in({"mkactivity", "-nc", at("sw_first")});
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ("Created activity \"sw_first\".\n" + set_msg("sw_first"), r.out);
  }
  r = in({"setactivity", "-nc", "activity:" + at("act_one")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string kill = "TVANE_FAULT_POINT=sum.view.set_activity_swap";
  struct Switch {
    std::vector<std::string> args;
    std::string before_kill;
    std::vector<std::string> again;
    std::string again_out, after;
  };
  const std::vector<std::string> mk_new = {"mkactivity", "-nc", at("sw_new")};
  const std::vector<std::string> set_empty = {"setactivity", "-nc", "activity:" + at("act_empty")};
  const Switch switches[] = {
      one_change ? Switch{mk_new, "", mk_new, "Created activity \"sw_new\".\n" + set_msg("sw_new"),
                          "sw_new"}
                 : Switch{mk_new,
                          "Created activity \"sw_new\".\n",
                          {"setactivity", "-nc", "activity:" + at("sw_new")},
                          set_msg("sw_new"),
                          "sw_new"},
      {set_empty, "", set_empty, set_msg("act_empty"), "act_empty"},
  };
  std::string former = "act_one";
  for (const auto& s : switches) {
    SCOPED_TRACE(s.args[0]);
    r = in(s.args, {kill});
    EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
    EXPECT_EQ(s.before_kill, r.out);
    expect_clean_db();
    r = in({"lsactivity", "-short", "-cact"});
    EXPECT_EQ(former + "\n", r.out) << r.err;
    r = in(s.again);
    EXPECT_EQ(0, r.status) << r.out << r.err;
    EXPECT_EQ(s.again_out, r.out);
    r = in({"lsactivity", "-short", "-cact"});
    EXPECT_EQ(s.after + "\n", r.out) << r.err;
    former = s.after;
  }
  expect_clean_db();
}

// With a trigger type in the project repository mkactivity makes and sets
// its activity call by call, as its triggers expect: the post-operation
// trigger of setactivity, reading from its own process, finds the new
// activity current in the view.
TEST_P(ChangeCmd, MkactivityTriggersSeeTheActivitySetWritten) {
  namespace fs = std::filesystem;
  const fs::path work = *home / ("work_" + tag);
  fs::create_directories(work);
  const std::string v = tag + "_trig";
  auto in = [&](std::vector<std::string> args) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                           (work / v).string());
  };
  auto r =
      tv_testing::run({tv_testing::bin_dir() + "/tolvtool", "mkview", "-stream",
                       "stream:" + at("proj_int"), "-snapshot", "-tag", v, (work / v).string()},
                      "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120), work.string());
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string log = (work / (v + ".log")).string();
  r = tool({"mktrtype", "-nc", "-wkfobject", "-all", "-postop", "setactivity", "-exec",
            "cd '" + (work / v).string() + "' && TOLVANE_EDITION=full '" + tv_testing::bin_dir() +
                "/tolvtool' lsactivity -cact -short >> '" + log + "'",
            at("seen_set")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = in({"mkactivity", "-nc", at("trig_new")});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("Created activity \"trig_new\".\nSet activity \"trig_new\" in view \"" + v + "\".\n",
            r.out);
  std::ifstream seen(log);
  std::string line;
  EXPECT_TRUE(std::getline(seen, line));
  EXPECT_EQ("trig_new", line);
  ASSERT_EQ(0, tool({"rmtype", "-nc", "-rmall", "trtype:" + at("seen_set")}).status);
  expect_clean_db();
}

// A view whose current activity is a running deliver is busy: its activity
// can be neither replaced nor cleared, and rmview warns before it asks.
TEST_P(ChangeCmd, ABusyViewKeepsItsIntegrationActivity) {
  namespace fs = std::filesystem;
  const fs::path work = *home / ("work_" + tag);
  fs::create_directories(work);
  auto in = [&](const fs::path& cwd, std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, input, {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                           cwd.string());
  };
  const std::string v = tag + "_busy";
  auto r = in(work, {"mkview", "-stream", "stream:" + at("proj_int"), "-snapshot", "-tag", v,
                     (work / v).string()});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = tv_testing::run(
      {tv_testing::test_bin_dir() + "/tvsum", "setact", "-record", v, at("deliver_running")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string busy = "View \"" + v +
                           "\" is set activity to activity\n\"deliver_running\" which is "
                           "currently involved in an\nactive deliver or rebase operation.";
  const struct {
    std::vector<std::string> args;
    std::string refusal;
  } refused[] = {
      {{"setactivity", "-nc", "activity:" + at("act_one")},
       "Unable to set activity \"act_one\".\n"},
      {{"setactivity", "-nc", "-none"}, "Unable to unset activity in view " + v + ".\n"},
  };
  for (const auto& c : refused) {
    r = in(work / v, c.args);
    EXPECT_EQ(2, r.status) << c.args.back();
    EXPECT_TRUE(tv_testing::contains(r.err, busy)) << r.err;
    EXPECT_TRUE(tv_testing::contains(r.err, c.refusal)) << r.err;
  }
  // mkactivity's activity is made, and then refused as the view's: the
  // attempt to make and set it in one change is dropped and made again
  // call by call, which keeps the activity and says both.
  r = in(work / v, {"mkactivity", "-nc", at("act_busy")});
  EXPECT_EQ(2, r.status) << r.out << r.err;
  EXPECT_EQ("Created activity \"act_busy\".\n", r.out);
  EXPECT_TRUE(tv_testing::contains(r.err, busy)) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "Unable to set activity \"act_busy\".\n")) << r.err;
  EXPECT_EQ(0, tool({"describe", "-short", "activity:" + at("act_busy")}).status);
  r = in(work / v, {"lsactivity", "-short", "-cact"});
  EXPECT_EQ("deliver_running\n", r.out) << r.err;
  r = in(work, {"rmview", "-tag", v}, "no\n");
  EXPECT_TRUE(tv_testing::contains(r.err, "Warning: View \"" + v +
                                              "\" has a WKF deliver or rebase operation in "
                                              "progress.\n"))
      << r.err;
  EXPECT_TRUE(fs::is_directory(work / v));
  expect_clean_db();
}

INSTANTIATE_TEST_SUITE_P(BothSchemes, ChangeCmd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Older" : "FirstClass");
                         });

}  // namespace
