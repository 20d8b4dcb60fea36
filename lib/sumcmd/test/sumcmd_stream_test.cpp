// The stream commands through tolvtool on the world `tvsum demo` makes:
// development streams below the integration stream and below each other,
// outputs and per-operand errors, the question of rmstream, and a removed
// stream's name made again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace {

class StreamCmd : public sumcmd_test::DemoWorld<::testing::Test> {
 protected:
  void SetUp() override { make_world("st", false); }
};

TEST_F(StreamCmd, OutputsAndPerOperandErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;  // tolvtool's exit status: 2 for a failure
    std::string out, err_part;
  };
  const Case cases[] = {
      {{"mkstream", "-nc", "-in", at("proj_int"), at("s1")}, "", 0, "Created stream \"s1\".\n", ""},
      // Below a development stream (the repository is of feature level 3 or above).
      {{"mkstream", "-nc", "-in", "stream:" + at("s1"), at("s1a")},
       "",
       0,
       "Created stream \"s1a\".\n",
       ""},
      // The project as parent: below its integration stream.
      {{"mkstream", "-nc", "-in", "project:" + at("proj"), at("s2")},
       "",
       0,
       "Created stream \"s2\".\n",
       ""},
      {{"mkstream", "-nc", "-integration", "-in", "project:" + at("proj"), at("int2")},
       "",
       2,
       "",
       "Project \"project:" + at("proj") + "\" already has an integration stream \"proj_int\".\n"},
      {{"mkstream", "-nc", "-in", at("nope"), at("s3")},
       "",
       2,
       "",
       "Unable to find parent object \"" + at("nope") + "\".\n"},
      // One bad name among good ones: the others are made.
      {{"mkstream", "-nc", "-in", at("proj_int"), at("s4"), at("a b"), at("s5")},
       "",
       2,
       "Created stream \"s4\".\nCreated stream \"s5\".\n",
       "Unable to create stream \"" + at("a b") + "\".\n"},
      {{"mkstream", "-nc", "-in", at("proj_int"), at("s4")}, "", 2, "", "already in use"},
      // A stream with children stays; answering no skips without failing.
      {{"rmstream", "-nc", "-f", at("s1")}, "", 2, "", "Unable to remove stream"},
      {{"rmstream", "-nc", at("s1a")}, "no\n", 0, "", ""},
      {{"rmstream", "-nc", "-f", at("s1a"), at("missing"), at("s1")},
       "",
       2,
       "Removed stream \"" + at("s1a") + "\".\nRemoved stream \"" + at("s1") + "\".\n",
       "Unable to find stream \"" + at("missing") + "\".\n"},
      // The name and its branch type are free again.
      {{"mkstream", "-nc", "-in", at("proj_int"), at("s1")}, "", 0, "Created stream \"s1\".\n", ""},
  };
  for (const Case& c : cases) {
    auto r = tool(c.args, c.input);
    std::string what = c.args[0] + " " + c.args.back();
    EXPECT_EQ(c.status, r.status) << what << ": " << r.out << r.err;
    EXPECT_EQ(c.out, r.out) << what;
    EXPECT_NE(std::string::npos, r.err.find(c.err_part)) << what << ": " << r.err;
  }
  EXPECT_EQ(0, tool({"describe", "-short", "brtype:s1@" + pvob}).status);
  EXPECT_NE(0, tool({"describe", "-short", "brtype:s1a@" + pvob}).status);
  auto r = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", storage() + "/db/vob_db.dbd", storage() + "/db"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// A newcomer's walk as far as it is built: a project in a folder, its
// integration stream, a development stream below it; the project stays
// while it has streams and goes once they are removed, and its name can be
// used again.
TEST_F(StreamCmd, TheNewcomersWalk) {
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string out, err_part;
  };
  const Step steps[] = {
      {{"mkfolder", "-nc", "-in", at("RootFolder"), at("f1")}, 0, "Created folder \"f1\".\n", ""},
      {{"mkproject", "-nc", "-modcomp", "component:" + at("nosuch"), "-in", at("f1"), at("p1")},
       2,
       "",
       "Unable to find component \"component:" + at("nosuch") + "\".\n"},
      {{"mkproject", "-nc", "-modcomp", "component:" + at("ca"), "-in", at("f1"), at("p1")},
       0,
       "Changed modifiable component list for project \"p1\".\nCreated project \"p1\".\n",
       ""},
      {{"mkproject", "-nc", "-in", at("nofolder"), at("p2")},
       2,
       "",
       "Unable to find parent folder \"" + at("nofolder") + "\".\n"},
      {{"mkstream", "-nc", "-integration", "-in", "project:" + at("p1"), at("int")},
       0,
       "Created stream \"int\".\n",
       ""},
      {{"mkstream", "-nc", "-in", at("int"), at("dev")}, 0, "Created stream \"dev\".\n", ""},
      {{"rmproject", "-nc", "-f", "project:" + at("p1")}, 2, "", "Unable to remove project"},
      {{"rmstream", "-nc", "-f", at("dev"), at("int")},
       0,
       "Removed stream \"" + at("dev") + "\".\nRemoved stream \"" + at("int") + "\".\n",
       ""},
      {{"rmproject", "-nc", "project:" + at("p1")}, 0, "", ""},  // answered no
      {{"rmproject", "-nc", "-f", "project:" + at("p1"), "project:" + at("gone")},
       2,
       "Removed project \"project:" + at("p1") + "\".\n",
       "Unable to find project \"project:" + at("gone") + "\".\n"},
      {{"mkproject", "-nc", "-in", at("f1"), at("p1")}, 0, "Created project \"p1\".\n", ""},
      // Activities in a named stream.
      {{"mkstream", "-nc", "-in", at("proj_int"), at("dv")}, 0, "Created stream \"dv\".\n", ""},
      {{"mkactivity", "-nc", "-headline", "fix", "-in", "stream:" + at("dv"), at("fix1")},
       0,
       "Created activity \"fix1\".\n",
       ""},
      {{"mkactivity", "-nc", "-in", "stream:" + at("nodv"), at("fix2")},
       2,
       "",
       "Unable to find parent stream \"stream:" + at("nodv") + "\".\n"},
      {{"mkactivity", "-nc", at("fix3")},
       2,
       "",
       "Stream selector or view context is required to create a new activity.\n"},
      {{"rmstream", "-nc", "-f", at("dv")}, 2, "", "Unable to remove stream"},
      {{"rmactivity", "-nc", "-f", "activity:" + at("fix1"), "activity:" + at("nofix")},
       2,
       "Removed activity \"activity:" + at("fix1") + "\".\n",
       "Unable to find activity \"activity:" + at("nofix") + "\".\n"},
      {{"rmstream", "-nc", "-f", at("dv")}, 0, "Removed stream \"" + at("dv") + "\".\n", ""},
      // Promotion levels of the project repository, lowest first.
      {{"setplevel", "-nc", "-invob", pvob, "-default", "LOW", "BAD", "LOW", "HIGH"},
       0,
       "Set promotion levels.\n",
       ""},
      {{"setplevel", "-nc", "-invob", "/vobs/none", "-default", "A", "A"},
       2,
       "",
       "Unable to set promotion levels.\n"},
  };
  for (const Step& s : steps) {
    auto r = tool(s.args, "no\n");
    std::string what = s.args[0] + " " + s.args.back();
    EXPECT_EQ(s.status, r.status) << what << ": " << r.out << r.err;
    EXPECT_EQ(s.out, r.out) << what;
    EXPECT_NE(std::string::npos, r.err.find(s.err_part)) << what << ": " << r.err;
  }
  auto r = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", storage() + "/db/vob_db.dbd", storage() + "/db"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

// An activity that goes is told to the integration layer, which the method
// commands load only when first needed: rmactivity reaches it through
// libsum's hook alone, and the layer's trace shows that it ran. A listing
// before it runs without the layer.
TEST_F(StreamCmd, RmactivityTellsTheIntegrationLayer) {
  const std::vector<std::string> trace = {"TOLVANE_TRACE=CMI:3", "TOLVANE_VERBOSITY=3"};
  const std::string entered = "TRACE::CMI::CMI::cmi_update_activity_task::Entering";
  ASSERT_EQ(0, tool({"mkactivity", "-nc", "-in", "stream:" + at("proj_int"), at("gone")}).status);
  auto r = tool({"lsactivity", "-short", "-in", "stream:" + at("proj_int")}, "", trace);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(std::string::npos, (r.out + r.err).find("TRACE::CMI::")) << r.out << r.err;
  r = tool({"rmactivity", "-nc", "-f", "activity:" + at("gone")}, "", trace);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, (r.out + r.err).find(entered)) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Removed activity \"activity:" + at("gone") + "\".\n"))
      << r.out;
}

// A child killed while a stream is made or removed leaves a database the
// checker passes; what is left is finished off by rmstream, after which the
// same name is made again.
TEST_F(StreamCmd, AKilledChangeIsFinishedByRmstream) {
  auto clean = [&] {
    auto r = tv_testing::run({tv_testing::bin_dir() + "/tvdb", "check",
                              storage() + "/db/vob_db.dbd", storage() + "/db"});
    EXPECT_EQ(0, r.status) << r.out << r.err;
  };
  const std::string fault = "TVANE_FAULT_POINT=";
  auto r = tool({"mkstream", "-nc", "-in", at("proj_int"), at("k1")}, "",
                {fault + "vob.wkf.stream_create"});
  EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
  clean();
  EXPECT_NE(0, tool({"describe", "-short", "stream:" + at("k1")}).status);
  ASSERT_EQ(0, tool({"mkstream", "-nc", "-in", at("proj_int"), at("k1")}).status);
  r = tool({"rmstream", "-nc", "-f", at("k1")}, "", {fault + "vob.wkf.object_delete"});
  EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
  clean();
  // Whatever the kill left of it goes with a second rmstream.
  if (tool({"describe", "-short", "stream:" + at("k1")}).status == 0) {
    r = tool({"rmstream", "-nc", "-f", at("k1")});
    EXPECT_EQ(0, r.status) << r.out << r.err;
  }
  clean();
  r = tool({"mkstream", "-nc", "-in", at("proj_int"), at("k1")});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("Created stream \"k1\".\n", r.out);
  clean();
  // Killed between the branch type and its link: rmstream takes both.
  r = tool({"mkstream", "-nc", "-in", at("proj_int"), at("k2")}, "",
           {fault + "vob.wkf.bind_brtype"});
  EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
  clean();
  r = tool({"rmstream", "-nc", "-f", at("k2")});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(0, tool({"describe", "-short", "brtype:k2@" + pvob}).status);
  r = tool({"mkstream", "-nc", "-in", at("proj_int"), at("k2")});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  clean();
}

// The project lets go of its integration stream before the stream goes: a
// kill in the removal leaves an ordinary stream that a second rmstream
// finishes, and the project takes a new integration stream.
TEST_F(StreamCmd, AKilledRemovalOfTheIntegrationStream) {
  ASSERT_EQ(0, tool({"mkproject", "-nc", "-in", at("RootFolder"), at("p9")}).status);
  ASSERT_EQ(
      0,
      tool({"mkstream", "-nc", "-integration", "-in", "project:" + at("p9"), at("int9")}).status);
  auto r =
      tool({"rmstream", "-nc", "-f", at("int9")}, "", {"TVANE_FAULT_POINT=vob.wkf.object_delete"});
  EXPECT_EQ(128 + 9, r.status) << r.out << r.err;
  auto check = tv_testing::run(
      {tv_testing::bin_dir() + "/tvdb", "check", storage() + "/db/vob_db.dbd", storage() + "/db"});
  EXPECT_EQ(0, check.status) << check.out << check.err;
  if (tool({"describe", "-short", "stream:" + at("int9")}).status == 0) {
    r = tool({"rmstream", "-nc", "-f", at("int9")});
    EXPECT_EQ(0, r.status) << r.out << r.err;
  }
  EXPECT_NE(0, tool({"describe", "-short", "brtype:int9@" + pvob}).status);
  r = tool({"mkstream", "-nc", "-integration", "-in", "project:" + at("p9"), at("int9b")});
  EXPECT_EQ(0, r.status) << r.out << r.err;
}

}  // namespace
