// The folder commands and the renaming of method objects through tolvtool,
// on the world `tvsum demo` makes, in both storage schemes: the newcomer's
// walk, outputs and per-operand errors, comment prompts, the question of
// rmfolder, and a child killed inside a change leaving a whole repository.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace {

namespace fs = std::filesystem;

class FolderCmd : public sumcmd_test::DemoWorld<::testing::TestWithParam<bool>> {
 protected:
  void SetUp() override { make_world("fc", GetParam()); }

  // Whether the folder selector resolves.
  bool exists(const std::string& folder) {
    return tool({"describe", "-short", "folder:" + at(folder)}).status == 0;
  }
};

TEST_P(FolderCmd, TheNewcomersWalk) {
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Step steps[] = {
      // Bare names go to the parent's project repository.
      {{"mkfolder", "-nc", "-in", at("RootFolder"), "f1", "f2"},
       0,
       "Created folder \"f1\".\nCreated folder \"f2\".\n"},
      {{"chfolder", "-nc", "-to", at("f1"), at("f2")}, 0, "Changed folder \"" + at("f2") + "\".\n"},
      {{"rename", "stream:" + at("proj_dev"), "dev1"}, 0, ""},
      {{"rmfolder", "-nc", at("f2")}, 0, ""},
  };
  for (const auto& s : steps) {
    auto r = tool(s.args, "yes\n");
    EXPECT_EQ(s.status, r.status) << s.args[0] << ": " << r.out << r.err;
    if (!s.out.empty()) {
      EXPECT_EQ(s.out, r.out) << s.args[0];
    }
  }
  EXPECT_TRUE(exists("f1"));
  EXPECT_FALSE(exists("f2"));
  EXPECT_EQ(0, tool({"describe", "-short", "stream:" + at("dev1")}).status);
  EXPECT_NE(0, tool({"describe", "-short", "stream:" + at("proj_dev")}).status);
}

TEST_P(FolderCmd, OutputsAndPerOperandErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err_part;
  };
  const Case cases[] = {
      // No operand: one folder with a generated name.
      {{"mkfolder", "-nc", "-in", at("RootFolder")}, 0, "Created folder \"folder_1\".\n", ""},
      // A missing parent: both messages for each new folder.
      {{"mkfolder", "-nc", "-in", at("nope"), at("a"), at("b")},
       1,
       "",
       "Unable to find parent folder \"" + at("nope") + "\".\n"},
      // One bad name among good ones: the others are made.
      {{"mkfolder", "-nc", "-in", at("RootFolder"), at("g1"), at("12345"), at("g2")},
       1,
       "Created folder \"g1\".\nCreated folder \"g2\".\n",
       "Unable to create folder.\n"},
      // A name in use.
      {{"mkfolder", "-nc", "-in", at("RootFolder"), at("g1")},
       1,
       "",
       "The name is already in use.\n"},
      // Moves into itself or below itself are refused; the others go.
      {{"mkfolder", "-nc", "-in", at("g1"), at("g1a")}, 0, "Created folder \"g1a\".\n", ""},
      {{"chfolder", "-nc", "-to", at("g1a"), at("g1")},
       1,
       "",
       "Unable to change folder \"" + at("g1") + "\".\n"},
      {{"chfolder", "-nc", "-to", at("g1"), at("g1")}, 1, "", "Unable to change folder"},
      {{"chfolder", "-nc", "-to", at("g1"), at("missing"), at("g2")},
       1,
       "Changed folder \"" + at("g2") + "\".\n",
       "Unable to find folder \"" + at("missing") + "\".\n"},
      // Removal refusals: children, the root folder (only its own message).
      {{"rmfolder", "-nc", "-f", at("g1")},
       1,
       "",
       "Cannot remove folder that has sub projects or folders.\n"},
      {{"rmfolder", "-nc", "-f", at("RootFolder")}, 1, "", "Cannot remove root folder.\n"},
      {{"rmfolder", "-nc", "-f", at("g2"), at("missing")},
       1,
       "Removed folder \"" + at("g2") + "\".\n",
       "Unable to remove folder \"" + at("missing") + "\".\n"},
      // Renames: ".." is refused, an existing name too.
      {{"rename", "folder:" + at("g1a"), ".."}, 1, "", "The name is not permitted.\n"},
      {{"rename", "folder:" + at("g1a"), "g1"}, 1, "", "The name is already in use.\n"},
      {{"rename", "folder:" + at("g1a"), "g1b"},
       0,
       "Renamed folder from \"g1a\" to \"g1b\".\n",
       ""},
      {{"rename", "project:" + at("proj"), "..."}, 1, "", "The name is not permitted.\n"},
      {{"rename", "stream:" + at("proj_rel"), "12345"},
       1,
       "",
       "Tolvane does not support names that are integers: \"12345\".\n"},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    EXPECT_EQ(c.status, r.status != 0) << what << r.out << r.err;
    EXPECT_EQ(c.out, r.out) << what << r.err;
    EXPECT_TRUE(tv_testing::contains(r.err, c.err_part)) << what << r.err;
  }
  EXPECT_TRUE(exists("g1b"));
  EXPECT_FALSE(exists("g1a"));
  // "RootFolder" still there, with its folders.
  EXPECT_TRUE(exists("RootFolder"));
  EXPECT_TRUE(exists("g1"));
}

// A method object is changed only by its creator or a method
// administrator: another user is refused until a file the superuser keeps
// names a group of theirs.
TEST_P(FolderCmd, AnotherUsersChangeNeedsTheAdministratorsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run a child as another user";
  sumcmd_test::OtherUser other(home->path());
  ASSERT_TRUE(other.ready());
  const std::string project = "project:" + at("proj");
  auto r = other.tool({"rename", project, "proj_theirs"});
  EXPECT_NE(0, r.status) << r.out << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err,
                                   "Only the object's creator, the repository's owner or a "
                                   "method administrator may change it.\n"))
      << r.err;
  EXPECT_EQ(0, tool({"describe", "-short", project}).status);
  const fs::path group_file = home->path() / "etc" / "method_admin_group";
  tv_testing::write_file(group_file, "nogroup\n");
  ASSERT_EQ(0, ::chmod(group_file.c_str(), 0644));
  r = other.tool({"rename", project, "proj_theirs"});
  fs::remove(group_file);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(0, tool({"describe", "-short", "project:" + at("proj_theirs")}).status);
}

TEST_P(FolderCmd, CommentPromptsAndTheRemovalQuestion) {
  // -cq asks once for all new folders.
  auto r = tool({"mkfolder", "-cq", "-in", at("RootFolder"), at("q1"), at("q2")}, "shared\n.\n");
  EXPECT_EQ(0, r.status) << r.err;
  const std::string once = "Comment for all listed objects:";
  const size_t first = r.err.find(once);
  EXPECT_NE(std::string::npos, first) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find(once, first + 1)) << r.err;
  EXPECT_TRUE(exists("q1") && exists("q2"));
  // -cqe asks per folder, naming it.
  r = tool({"mkfolder", "-cqe", "-in", at("RootFolder"), at("q3"), at("q4")}, "a\n.\nb\n.\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "Comments for \"q3\"")) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "Comments for \"q4\"")) << r.err;
  // rmfolder asks; "no" keeps the folder and is no failure.
  r = tool({"rmfolder", "-nc", at("q1")}, "no\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.err, "Remove folder \"" + at("q1") + "\"?")) << r.err;
  EXPECT_TRUE(exists("q1"));
  r = tool({"rmfolder", "-nc", at("q1")}, "yes\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(exists("q1"));
  // chfolder without -to does nothing.
  r = tool({"chfolder", "-nc", at("q2")});
  EXPECT_NE(0, r.status);  // the parser asks for -to
}

// A child killed inside the change's transaction leaves the old state and
// a database the checker passes.
TEST_P(FolderCmd, AKilledChangeLeavesTheOldState) {
  ASSERT_EQ(0, tool({"mkfolder", "-nc", "-in", at("RootFolder"), at("k1"), at("k2")}).status);
  struct Kill {
    const char* point;
    std::vector<std::string> args;
  };
  const Kill kills[] = {
      {"vob.wkf.folder_create", {"mkfolder", "-nc", "-in", at("RootFolder"), at("k3")}},
      {"vob.wkf.set_parent", {"chfolder", "-nc", "-to", at("k1"), at("k2")}},
      {"vob.obj.set_name", {"rename", "folder:" + at("k2"), "k2b"}},
      {"vob.wkf.object_delete", {"rmfolder", "-nc", "-f", at("k2")}},
  };
  for (const auto& k : kills) {
    auto r = tool(k.args, "", {std::string("TVANE_FAULT_POINT=") + k.point});
    EXPECT_EQ(128 + 9, r.status) << k.point << r.out << r.err;
    expect_clean_db();
  }
  EXPECT_FALSE(exists("k3"));
  EXPECT_TRUE(exists("k2"));
  EXPECT_FALSE(exists("k2b"));
  // k2 is still under the root folder: removing k1 (now childless) works.
  EXPECT_EQ(0, tool({"rmfolder", "-nc", "-f", at("k1")}).status);
}

// Types made by mktrtype for method objects: a refusing pre-operation
// trigger leaves mkfolder, a move and a rename undone; a post-operation one
// sees the operation and the folders in its environment only.
TEST_P(FolderCmd, TriggersRefuseOrWatchFolderChanges) {
  ASSERT_EQ(0, tool({"mkfolder", "-nc", "-in", at("RootFolder"), at("t1"), at("t2")}).status);
  tv_testing::TempDir scratch("trig");
  const std::string log = scratch.str() + "/log";
  auto r = tool({"mktrtype", "-nc", "-wkfobject", "-all", "-preop", "mkfolder,chfolder", "-exec",
                 "exit 4", at("guard")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = tool({"mkfolder", "-nc", "-in", at("RootFolder"), at("t3")});
  EXPECT_NE(0, r.status) << r.out;
  r = tool({"chfolder", "-nc", "-to", at("t1"), at("t2")});
  EXPECT_NE(0, r.status) << r.out;
  r = tool({"rename", "folder:" + at("t2"), "t2b"});
  EXPECT_NE(0, r.status) << r.out;
  EXPECT_FALSE(exists("t3"));
  EXPECT_TRUE(exists("t2"));
  EXPECT_FALSE(exists("t2b"));
  // t2 is still beside t1: t1 has no child to keep it.
  ASSERT_EQ(0, tool({"rmtype", "-nc", "-rmall", "trtype:" + at("guard")}).status);
  r = tool({"mktrtype", "-nc", "-wkfobject", "-all", "-postop", "mkfolder", "-exec",
            "printf '%s|%s\\n' \"$TOLVANE_OP_KIND\" \"$TOLVANE_FOLDER\" >> " + log, at("watch")});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  ASSERT_EQ(0, tool({"mkfolder", "-nc", "-in", at("t1"), at("t4")}).status);
  std::string seen = tv_testing::read_file(log);
  // The older scheme names the made node by its own identifier.
  if (GetParam()) {
    EXPECT_TRUE(tv_testing::contains(seen, "mkfolder|")) << seen;
  } else {
    EXPECT_EQ("mkfolder|" + at("t4") + "\n", seen);
  }
  EXPECT_EQ(0, tool({"rmfolder", "-nc", "-f", at("t2")}).status);
  EXPECT_EQ(0, tool({"rmfolder", "-nc", "-f", at("t4")}).status);
  EXPECT_EQ(0, tool({"rmfolder", "-nc", "-f", at("t1")}).status);
  expect_clean_db();
}

// A project made in a folder below the root is made there: no project
// change takes place, so a refusing change-project trigger does not stop it
// and a watching one sees nothing.
TEST_P(FolderCmd, AProjectMadeInAFolderIsNoProjectChange) {
  ASSERT_EQ(0, tool({"mkfolder", "-nc", "-in", at("RootFolder"), at("pf")}).status);
  tv_testing::TempDir scratch("trig");
  const std::string log = scratch.str() + "/log";
  ASSERT_EQ(0, tool({"mktrtype", "-nc", "-wkfobject", "-all", "-preop", "chproject", "-exec",
                     "echo pre >> " + log + "; exit 4", at("noch")})
                   .status);
  auto r = tool({"mkproject", "-nc", "-in", at("pf"), at("inpf")});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_FALSE(fs::exists(log)) << tv_testing::read_file(log);
  r = tool({"lsproject", "-short", "-in", at("pf")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("inpf\n", r.out);
  // A real move still meets the trigger.
  r = tool({"chproject", "-nc", "-to", at("RootFolder"), at("inpf")});
  EXPECT_NE(0, r.status) << r.out;
  EXPECT_EQ("pre\n", tv_testing::read_file(log));
  expect_clean_db();
}

INSTANTIATE_TEST_SUITE_P(Schemes, FolderCmd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "older" : "first_class"; });

}  // namespace
