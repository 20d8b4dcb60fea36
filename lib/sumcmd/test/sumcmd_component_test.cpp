// The component commands through tolvtool on the world `tvsum demo` makes,
// in both storage schemes: outputs and per-operand errors, the listing
// forms, the question of rmcomp and the -fmt properties of components.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace {

class CompCmd : public sumcmd_test::DemoWorld<::testing::TestWithParam<bool>> {
 public:
  void SetUp() override { make_world("cc", GetParam()); }

  tv_testing::RunResult lscomp_short(const std::string& name) {
    return tool({"lscomp", "-short", name.find('@') == std::string::npos ? at(name) : name});
  }
  // The component's root directory as -fmt shows it ("<none>" without).
  std::string root_of(const std::string& name) {
    auto r = tool({"lscomp", "-fmt", "%[root_dir]p\\n", at(name)});
    return r.out == "\n" ? "<none>\n" : r.out;
  }
};

// Whether the component selector resolves.
bool exists(CompCmd& t, const std::string& name) {
  return t.lscomp_short(name).status == 0;
}

TEST_P(CompCmd, MakeOutputsAndErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string cvob2 = "/vobs/" + tag + "_cvob2";
  const Case cases[] = {
      {{"mkcomp", "-nc", "-nroot", at("c1")}, 0, "Created component \"c1\".\n", ""},
      // A name in use.
      {{"mkcomp", "-nc", "-nroot", at("c1")}, 2, "", "Unable to create component.\n"},
      // Only a project repository holds components.
      {{"mkcomp", "-nc", "-nroot", "c5@" + cvob2},
       2,
       "",
       "tolvtool: Error: A component object can only be created in a project VOB.\n"
       "tolvtool: Error: Unable to create component.\n"},
      // A root whose parent is nowhere either.
      {{"mkcomp", "-nc", "-root", "/nowhere/x", at("c3")},
       2,
       "",
       "tolvtool: Error: Unable to resolve component root directory \"/nowhere/x\": Not found\n"
       "tolvtool: Error: Unable to create component.\n"},
      // A repository root that is already a component's.
      {{"mkcomp", "-nc", "-root", "/vobs/" + tag + "_cvob1", at("c4")},
       2,
       "",
       "tolvtool: Error: Specified directory already contains components\n"
       "tolvtool: Error: Unable to create component.\n"},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(c.status, r.status) << c.args.back() << ": " << r.out << r.err;
    EXPECT_EQ(c.out, r.out) << c.args.back();
    if (c.status == 0)
      EXPECT_EQ("", r.err) << c.args.back();
    else
      EXPECT_TRUE(tv_testing::contains(r.err, c.err)) << c.args.back() << ": " << r.err;
  }
  EXPECT_EQ("<none>\n", root_of("c1"));
  EXPECT_FALSE(exists(*this, "c3"));
  EXPECT_FALSE(exists(*this, "c4"));
  EXPECT_FALSE(exists(*this, "c5@" + cvob2));
  expect_clean_db();
}

TEST_P(CompCmd, ListingForms) {
  auto r = tool({"lscomp", "-short", "-invob", pvob});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("ca\ncb\ncc\n", r.out);

  // The default form: the creation line, then the root directory.
  r = tool({"lscomp", "-invob", pvob});
  EXPECT_EQ(0, r.status) << r.err;
  for (const char* part :
       {"  ca  ", "  root directory: \"/vobs/", "  cc  ", "  root directory: \"<none>\"\n"})
    EXPECT_TRUE(tv_testing::contains(r.out, part)) << part << " in " << r.out;

  // The long form names the kind and adds the description block.
  r = tool({"lscomp", "-long", at("cc")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("component \"cc\"\n")) << r.out;
  EXPECT_TRUE(tv_testing::contains(r.out, "  root directory: \"<none>\"\n")) << r.out;

  // -fmt: the name and the two component properties; X the selector.
  r = tool({"lscomp", "-fmt", "%n|%[root_dir]p|%[initial_bl]p\\n", at("cc"), at("ca")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("cc||cc_INITIAL\nca|/vobs/" + tag + "_cvob1|ca_INITIAL\n", r.out);
  r = tool({"lscomp", "-fmt", "%[initial_bl]Xp\\n", at("cc")});
  EXPECT_EQ(0, r.status) << r.err;
  // The older scheme's baselines are selected by their identifiers.
  EXPECT_TRUE(tv_testing::contains(r.out, GetParam() ? "oid:" : "baseline:cc_INITIAL@")) << r.out;

  // -tree: the name, then its history tree one level deeper.
  r = tool({"lscomp", "-tree", at("cc")});
  EXPECT_EQ(0, r.status) << r.err;
  // The stream founded on the initial baseline one level deeper, its
  // baselines one more; the kind at the column stop.
  EXPECT_EQ(
      "cc\n"
      "  cc_INITIAL                    baseline  (initial)\n"
      "    proj_rel                    stream     \n"
      "      REL_ALL                   baseline   \n",
      r.out);

  // One bad operand: reported, the others listed, the command fails.
  r = tool({"lscomp", "-short", at("ca"), at("nope"), at("cb")});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("ca\ncb\n", r.out);
  EXPECT_TRUE(tv_testing::contains(r.err, "Unable to find component \"" + at("nope") + "\".\n"))
      << r.err;

  // Not a project repository, named or the working directory.
  const std::string cvob1 = "/vobs/" + tag + "_cvob1";
  r = tool({"lscomp", "-invob", cvob1});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Not a WKF PVOB: \"" + cvob1 + "\".\n", r.err);
  r = tool({"lscomp"});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(tv_testing::contains(r.err, "Not a WKF PVOB: \"/")) << r.err;
}

TEST_P(CompCmd, RemoveAsksAndForceDoesNot) {
  for (const char* c : {"r1", "r2"}) ASSERT_EQ(0, tool({"mkcomp", "-nc", "-nroot", at(c)}).status);
  // No: kept, and that is no failure.
  auto r = tool({"rmcomp", "-nc", at("r1")}, "no\n");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out + r.err, "Remove component \"" + at("r1") + "\"? "))
      << r.out << r.err;
  EXPECT_FALSE(tv_testing::contains(r.out, "Removed")) << r.out;
  EXPECT_TRUE(exists(*this, "r1"));
  r = tool({"rmcomp", "-nc", "-force", at("r1"), at("r2")}, "");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Removed component \"" + at("r1") + "\".\nRemoved component \"" + at("r2") + "\".\n",
            r.out);
  for (const char* c : {"r1", "r2"}) EXPECT_FALSE(exists(*this, c)) << c;
  expect_clean_db();
}

// rmvob warns before removing a repository that holds components: one
// rooted at the repository's root (ca) or at a directory below it (cb);
// the project repository holds none.
TEST_P(CompCmd, RmvobWarnsAboutComponents) {
  const std::string var = (*home / "var").string() + "/" + tag;
  for (const char* which : {"_cvob1", "_cvob2", "_pvob"}) {
    SCOPED_TRACE(which);
    auto r = tool({"rmvob", var + which + ".vbs"}, "no\n");
    const bool holds = std::string(which) != "_pvob";
    EXPECT_EQ(holds, tv_testing::contains(r.err, "This VOB contains WKF components."))
        << r.out << r.err;
    EXPECT_TRUE(std::filesystem::exists(var + which + ".vbs"));
  }
  expect_clean_db();
}

// The initial baseline goes with its component: a later removing run in
// the same world searches the baselines again and finds nothing stale, and
// the component's name (and its initial baseline's) can be made again.
TEST_P(CompCmd, RemovalTakesTheInitialBaselineAlong) {
  for (const char* c : {"t1", "t2"}) ASSERT_EQ(0, tool({"mkcomp", "-nc", "-nroot", at(c)}).status);
  ASSERT_EQ(0, tool({"lsbl", "-short", at("t1_INITIAL")}).status);
  for (const char* c : {"t1", "t2"}) {
    auto r = tool({"rmcomp", "-nc", "-force", at(c)});
    EXPECT_EQ(0, r.status) << c << r.err;
    EXPECT_EQ("Removed component \"" + at(c) + "\".\n", r.out) << r.err;
    EXPECT_FALSE(exists(*this, c)) << c;
    EXPECT_NE(0, tool({"lsbl", "-short", at(std::string(c) + "_INITIAL")}).status) << c;
    expect_clean_db();
  }
  auto r = tool({"mkcomp", "-nc", "-nroot", at("t1")});
  EXPECT_EQ(0, r.status) << r.err;
  r = tool({"rmcomp", "-nc", "-force", at("t1")});
  EXPECT_EQ(0, r.status) << r.err;
  expect_clean_db();
}

TEST_P(CompCmd, RemoveGoesOnAfterAMissingOne) {
  ASSERT_EQ(0, tool({"mkcomp", "-nc", "-nroot", at("r1")}).status);
  auto r = tool({"rmcomp", "-nc", at("nope"), at("r1")}, "yes\n");
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(tv_testing::contains(r.out, "Removed component \"" + at("r1") + "\".\n")) << r.out;
  EXPECT_TRUE(tv_testing::contains(
      r.err, "Unable to find component \"" + at("nope") +
                 "\".\ntolvtool: Error: Unable to remove component \"" + at("nope") + "\".\n"))
      << r.err;
  EXPECT_FALSE(exists(*this, "r1"));
}

INSTANTIATE_TEST_SUITE_P(Schemes, CompCmd, ::testing::Bool());

}  // namespace
