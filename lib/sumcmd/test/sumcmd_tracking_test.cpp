// chproject's tracking steps through tolvtool on the world `tvsum demo`
// makes, against the local tracker of the product home: enabling with and
// without activities (the records made and linked), the scans of an
// enabled and a disabled project, disabling, suspending twice, resuming
// with its repair, and the refusals.  The demo project holds seven
// activities.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace {

using tv_testing::contains;

class Tracking : public sumcmd_test::DemoWorld<::testing::Test> {
 protected:
  void SetUp() override {
    make_world("tr", false);
    db = "DB" + tag;
    const std::filesystem::path dir = *home / "var" / "ostrova" / db;
    std::filesystem::create_directories(dir);
    tv_testing::write_file(dir / "records", "Defect|D1|one\n");
  }
  std::string records() {
    return tv_testing::read_file(*home / "var" / "ostrova" / db / "records");
  }
  std::string pvar(const std::string& selector, const std::string& name) {
    auto r = tv_testing::run({tv_testing::test_bin_dir() + "/tvsum", "pvar", pvob, selector, name});
    EXPECT_EQ(0, r.status) << r.out << r.err;
    std::string v = r.out;
    if (!v.empty() && v.back() == '\n') v.pop_back();
    return v == "(none)" ? std::string() : v;
  }
  std::string proj() const { return "project:" + at("proj"); }
  std::string db;
};

TEST_F(Tracking, EnableScanAndDisableAProjectWithActivities) {
  const std::string p = proj();
  // Declined: nothing is bound.
  auto r = tool({"chproject", "-nc", "-pxmenable", db, p}, "no\n");
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out + r.err,
                       "the system will create a new record of type \"Activity\"\nin the Ostrova "
                       "user database and will link that record\nto the activity. This process "
                       "may take a while.\n\nOstrova-enable project \"" +
                           p + "\"?"))
      << r.out << r.err;
  EXPECT_EQ("", pvar("project:proj", "NIMBO_PROJ_ENTITYDEF_NAME"));

  r = tool({"chproject", "-nc", "-pxmenable", db, p}, "yes\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Project \"" + p +
                                  "\" is now Ostrova-enabled and\nlinked to Ostrova "
                                  "database \"" +
                                  db + "\".\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "   7 new Ostrova records were created and linked to an activity\n"))
      << r.out;
  EXPECT_EQ(db, pvar("project:proj", "NIMBO_VOB_USER_DATABASE_NAME"));
  EXPECT_EQ("Project", pvar("project:proj", "NIMBO_PROJ_ENTITYDEF_NAME"));
  EXPECT_EQ("Activity", pvar("activity:act_one", "NIMBO_ACT_ENTITYDEF_NAME"));
  const std::string linked = pvar("activity:act_one", "NIMBO_ACT_DISPLAY_NAME");
  EXPECT_TRUE(contains(records(), "Activity|" + linked + "|")) << records();
  EXPECT_TRUE(contains(records(), "Defect|D1|one\n")) << records();

  // Enabled again: a scan, every activity already linked.
  r = tool({"chproject", "-nc", "-force", "-pxmenable", db, p});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "   0 new Ostrova records were created and linked to an activity\n"
      "   7 activities were found to be already linked to a Ostrova record\n",
      r.out);

  // A project bound to the tracker takes no activity from mkactivity.
  r = tool({"mkactivity", "-nc", "-in", "stream:" + at("proj_int"), at("late")});
  EXPECT_NE(0, r.status);
  EXPECT_TRUE(contains(r.err,
                       "can not be used in a stream which is\ncontained in a "
                       "Ostrova-enabled project."))
      << r.err;

  r = tool({"chproject", "-nc", "-npxmenable", p}, "yes\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out + r.err, "Turn off Ostrova-enabling for project \"" + p + "\"?"));
  EXPECT_TRUE(contains(r.out, "Ostrova-enabling for project \"" + p +
                                  "\" is now turned off.\n"
                                  "   7 activities were unlinked from their Ostrova records\n"))
      << r.out;
  EXPECT_EQ("", pvar("project:proj", "NIMBO_PROJ_ENTITYDEF_NAME"));
  EXPECT_EQ("", pvar("activity:act_one", "NIMBO_ACT_DISPLAY_NAME"));

  // Disabled again: a scan that finds nothing linked.
  r = tool({"chproject", "-nc", "-force", "-npxmenable", p});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "   0 activities were unlinked from their Ostrova records\n"
      "   7 activities were found to be already unlinked\n",
      r.out);
  expect_clean_db();
}

// A child killed between two links leaves the project bound with one
// activity linked; the same command again scans and links the others.
TEST_F(Tracking, AKilledEnableIsFinishedByItsScan) {
  const std::string p = proj();
  auto r = tool({"chproject", "-nc", "-force", "-pxmenable", db, p}, "",
                {"TVANE_FAULT_POINT=nimbo.enable.linked"});
  EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
  expect_clean_db();
  EXPECT_EQ("Project", pvar("project:proj", "NIMBO_PROJ_ENTITYDEF_NAME"));
  r = tool({"chproject", "-nc", "-force", "-pxmenable", db, p});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "   6 new Ostrova records were created and linked to an activity\n"
      "   1 activities were found to be already linked to a Ostrova record\n",
      r.out);
  expect_clean_db();
}

TEST_F(Tracking, AProjectWithoutActivitiesAndTheRefusals) {
  auto r = tool({"mkproject", "-nc", "-in", "folder:" + at("RootFolder"), at("p2")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string p = "project:" + at("p2");
  // Nothing to ask and nothing to count.
  r = tool({"chproject", "-nc", "-pxmenable", db, p});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Project \"" + p + "\" is now Ostrova-enabled and\nlinked to Ostrova database \"" + db +
                "\".\n",
            r.out);
  // Bound when made; a database the tracker does not keep leaves the
  // project made and unbound, and the command failed.
  r = tool({"mkproject", "-nc", "-pxmenable", db, "-in", "folder:" + at("RootFolder"), at("p3")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "Created project \"p3\".\nProject \"p3\" is now Ostrova-enabled and\nlinked to "
      "Ostrova database \"" +
          db + "\".\n",
      r.out);
  EXPECT_EQ(db, pvar("project:p3", "NIMBO_VOB_USER_DATABASE_NAME"));
  r = tool({"mkproject", "-nc", "-pxmenable", "NOSUCHDB", "-in", "folder:" + at("RootFolder"),
            at("p4")});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err,
                       "Unable to Ostrova-enable project \"p4\" for Ostrova user database "
                       "\"NOSUCHDB\".\n"))
      << r.err;
  EXPECT_EQ("", pvar("project:p4", "NIMBO_PROJ_ENTITYDEF_NAME"));
  // Enabled and without activities: nothing to scan.
  r = tool({"chproject", "-nc", "-pxmenable", db, p});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Project \"" + p + "\" is already Ostrova-enabled.\n")) << r.err;
  r = tool({"chproject", "-nc", "-npxmenable", p});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Ostrova-enabling for project \"" + p + "\" is now turned off.\n", r.out);
  r = tool({"chproject", "-nc", "-npxmenable", p});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(
      contains(r.err, "Ostrova-enabling is already turned off for project \"" + p + "\".\n"))
      << r.err;
  // A user database the tracker does not keep: failed without a message
  // of the command's own.
  r = tool({"chproject", "-nc", "-pxmenable", "NOSUCHDB", p});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_FALSE(contains(r.err, "Ostrova-enabled")) << r.err;
  EXPECT_EQ("", pvar("project:p2", "NIMBO_PROJ_ENTITYDEF_NAME"));
}

TEST_F(Tracking, SuspendTwiceRefuseDisableAndResume) {
  const std::string p = proj();
  ASSERT_EQ(0, tool({"chproject", "-nc", "-force", "-pxmenable", db, p}).status);
  // Declined: still enabled.
  auto r = tool({"chproject", "-nc", "-pxmenable", db, "-suspend", p}, "no\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(contains(r.out + r.err,
                       "This will temporarily suspend the Ostrova enablement for "
                       "project, \"" +
                           p +
                           "\".\n\n Suspend the Ostrova "
                           "integration?"))
      << r.out << r.err;
  EXPECT_EQ("", pvar("project:proj", "NIMBO_PROJ_ENABLED_SUSPENDED"));
  r = tool({"chproject", "-nc", "-pxmenable", db, "-suspend", p}, "yes\n");
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("EnabledButSuspended", pvar("project:proj", "NIMBO_PROJ_ENABLED_SUSPENDED"));
  // Suspended twice: the model's warning, then "not modified".
  r = tool({"chproject", "-nc", "-force", "-pxmenable", db, "-suspend", p});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.out, "Project, \"" + p + "\", was not modified.\n")) << r.out;
  // A suspended project is resumed before it is disabled.
  r = tool({"chproject", "-nc", "-force", "-npxmenable", p});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Cannot disable Ostrova integration for project, \"" + p +
                                  "\".\nYou must first resume the Ostrova integration from the "
                                  "suspended mode.\n"))
      << r.err;
  // An existing log: refused before anything changes.
  const std::string log = (*home / ("resume_" + tag + ".log")).string();
  tv_testing::write_file(log, "keep\n");
  r = tool({"chproject", "-nc", "-force", "-pxmenable", db, "-resume", "-view", "wkf_view", "-log",
            log, p});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Log file " + log + " already exists.\n")) << r.err;
  EXPECT_TRUE(contains(r.out, "Project, \"" + p + "\", was not modified.\n")) << r.out;
  EXPECT_EQ("keep\n", tv_testing::read_file(log));
  EXPECT_EQ("EnabledButSuspended", pvar("project:proj", "NIMBO_PROJ_ENABLED_SUSPENDED"));
  // Made while suspended: marked, linked when the project resumes.
  r = tool({"mkactivity", "-nc", "-in", "stream:" + at("proj_int"), at("late")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("ModifiedWhileOVSuspended",
            pvar("activity:late", "NIMBO_ACT_MODIFIED_WHILE_OV_SUSPENDED"));
  EXPECT_EQ("", pvar("activity:late", "NIMBO_ACT_DISPLAY_NAME"));
  // Resumed, with the repair's log.
  const std::string log2 = (*home / ("resume2_" + tag + ".log")).string();
  r = tool({"chproject", "-nc", "-pxmenable", db, "-resume", "-view", "wkf_view", "-log", log2, p},
           "yes\n");
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(contains(r.out + r.err, "Resume the Ostrova integration?")) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "The session's log file is \"" + log2 + "\".\n")) << r.out;
  EXPECT_EQ("", pvar("project:proj", "NIMBO_PROJ_ENABLED_SUSPENDED"));
  EXPECT_TRUE(std::filesystem::exists(log2));
  const std::string late = pvar("activity:late", "NIMBO_ACT_DISPLAY_NAME");
  EXPECT_FALSE(late.empty());
  EXPECT_TRUE(contains(records(), "Activity|" + late + "|late\n")) << records();
  EXPECT_EQ("", pvar("activity:late", "NIMBO_ACT_MODIFIED_WHILE_OV_SUSPENDED"));
  // Resumed twice: the model's warning, the repair's failure.
  r = tool({"chproject", "-nc", "-force", "-pxmenable", db, "-resume", "-view", "wkf_view", p});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.out, "Project, \"proj\", was not modified.\n")) << r.out;
  expect_clean_db();
}

// chactivity -ovaction runs the tracking product's action of a linked
// activity: refused while unlinked and while the project is suspended.
TEST_F(Tracking, OvactionNeedsALinkedActivityOfAnActiveProject) {
  const std::string act = "activity:" + at("act_empty");
  const std::vector<std::string> ovaction = {"chactivity", "-nc",      "-ovaction",
                                             "-view",      "wkf_view", act};
  auto r = tool(ovaction);
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_TRUE(contains(r.err, "Unable to change activity \"" + act + "\".\n")) << r.err;
  ASSERT_EQ(0, tool({"chproject", "-nc", "-force", "-pxmenable", db, proj()}).status);
  r = tool(ovaction);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Changed activity \"" + act + "\".\n", r.out);
  ASSERT_EQ(0, tool({"chproject", "-nc", "-force", "-pxmenable", db, "-suspend", proj()}).status);
  r = tool(ovaction);
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to change activity \"" + act + "\".\n")) << r.err;
}

// In a view of a bound project an activity is set by its record: a
// record of the tracker gets a new activity linked to it (once), an
// activity starts work on its own record, an unknown record is refused;
// -ovaction -cact acts on the view's activity.
TEST_F(Tracking, SetactivityByRecordInABoundView) {
  namespace fs = std::filesystem;
  const fs::path work = *home / ("work_" + tag);
  fs::create_directories(work);
  auto in = [&](const fs::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                           cwd.string());
  };
  const std::string v = tag + "_v";
  auto r = in(work, {"mkview", "-stream", "stream:" + at("proj_int"), "-snapshot", "-tag", v,
                     (work / v).string()});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ASSERT_EQ(0, tool({"chproject", "-nc", "-force", "-pxmenable", db, proj()}).status);
  r = in(work / v, {"setactivity", "-nc", "D1"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Set activity \"one\" in view \"" + v + "\".\n", r.out);
  EXPECT_EQ("D1", pvar("activity:one", "NIMBO_ACT_DISPLAY_NAME"));
  EXPECT_EQ("Defect", pvar("activity:one", "NIMBO_ACT_ENTITYDEF_NAME"));
  r = in(work / v, {"setactivity", "-nc", "-none"});
  EXPECT_EQ(0, r.status) << r.err;
  r = in(work / v, {"setactivity", "-nc", "D1"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Set activity \"one\" in view \"" + v + "\".\n", r.out);
  r = in(work / v, {"setactivity", "-nc", "activity:" + at("act_empty")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Set activity \"act_empty\" in view \"" + v + "\".\n", r.out);
  r = in(work / v, {"setactivity", "-nc", "NOREC"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(contains(r.err, "Unable to set activity.\n")) << r.err;
  r = in(work / v, {"chactivity", "-nc", "-ovaction", "-cact"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Changed activity \"act_empty\".\n", r.out);
  expect_clean_db();
}

// -from_pxm_query lists the bound database's records no activity of the
// project is linked to, from any of the four listings; work started on a
// record takes it off the list, and an unbound project has none.
TEST_F(Tracking, RecordsOpenForWorkInTheView) {
  namespace fs = std::filesystem;
  const fs::path work = *home / ("work_" + tag);
  fs::create_directories(work);
  auto in = [&](const fs::path& cwd, std::vector<std::string> args) {
    args.insert(args.begin(), tv_testing::bin_dir() + "/tolvtool");
    return tv_testing::run(args, "", {"TOLVANE_EDITION=full"}, std::chrono::seconds(120),
                           cwd.string());
  };
  const std::string v = tag + "_v";
  auto r = in(work, {"mkview", "-stream", "stream:" + at("proj_int"), "-snapshot", "-tag", v,
                     (work / v).string()});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = in(work, {"lsactivity", "-from_pxm_query", "-view", v});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Not in a ostrova-enabled context.\n", r.err);

  // Enabling links the seven activities to new records: D1 stays open.
  ASSERT_EQ(0, tool({"chproject", "-nc", "-force", "-pxmenable", db, proj()}).status);
  tv_testing::write_file(*home / "var" / "ostrova" / db / "records",
                         records() + "Defect|D2|two words\n");
  for (const char* cmd : {"lsactivity", "lsstream", "lsproject", "lsfolder"}) {
    r = in(work, {cmd, "-from_pxm_query", "-view", v});
    EXPECT_EQ(0, r.status) << cmd << r.err;
    EXPECT_EQ("D1 one\nD2 two words\n", r.out) << cmd;
  }
  ASSERT_EQ(0, in(work / v, {"setactivity", "-nc", "D1"}).status);
  r = in(work / v, {"lsactivity", "-from_pxm_query", "-cview"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("D2 two words\n", r.out);

  // A damaged database fails the query without a listing.
  tv_testing::write_file(*home / "var" / "ostrova" / db / "records", "not a record\n");
  r = in(work, {"lsactivity", "-from_pxm_query", "-view", v});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("", r.out);
}

}  // namespace
