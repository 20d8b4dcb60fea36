// The folder, project and stream listings through tolvtool on the world `tvsum demo` makes, in
// both storage schemes: named folders, -in with and without -recurse (the
// folder's own subtree only), the whole repository, and a bad operand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_world.h"
#include "testing/support.h"

namespace {

class LsCmd : public sumcmd_test::DemoWorld<::testing::TestWithParam<bool>> {
 public:
  void SetUp() override {
    make_world("ls", GetParam());
    // F1 holds F2, which holds F3; G stands beside F1.
    for (auto [name, parent] :
         {std::pair{"F1", "RootFolder"}, {"F2", "F1"}, {"F3", "F2"}, {"G", "RootFolder"}})
      ASSERT_EQ(0, tool({"mkfolder", "-nc", "-in", at(parent), at(name)}).status) << name;
  }
};

TEST_P(LsCmd, FolderForms) {
  auto r = tool({"lsfolder", "-short", "-in", at("F1")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("F2\n", r.out);

  // -recurse: F1's subtree only, G stays out.
  r = tool({"lsfolder", "-short", "-in", at("F1"), "-recurse"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("F2\nF3\n", r.out);

  r = tool({"lsfolder", "-short", "-invob", pvob});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, "RootFolder\n")) << r.out;
  for (const char* f : {"F1\n", "F2\n", "F3\n", "G\n"})
    EXPECT_TRUE(tv_testing::contains(r.out, f)) << f << " in " << r.out;

  r = tool({"lsfolder", "-fmt", "%n|\\n", at("F3"), at("G")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("F3|\nG|\n", r.out);

  // The default line: date, name, user.
  r = tool({"lsfolder", at("F2")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, "  F2  ")) << r.out;

  // One bad operand: reported, the others listed, the command fails.
  r = tool({"lsfolder", "-short", at("F1"), at("nope"), at("G")});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("F1\nG\n", r.out);
  EXPECT_TRUE(tv_testing::contains(r.err, "Unable to find folder \"" + at("nope") + "\".\n"))
      << r.err;

  const std::string cvob1 = "/vobs/" + tag + "_cvob1";
  r = tool({"lsfolder", "-invob", cvob1});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Not a WKF PVOB: \"" + cvob1 + "\".\n", r.err);
}

TEST_P(LsCmd, ProjectAndStreamForms) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
  };
  const Case cases[] = {
      {{"lsproject", "-short", "-invob", pvob}, 0, "proj\n"},
      {{"lsproject", "-short", "-in", at("RootFolder"), "-recurse"}, 0, "proj\n"},
      // F1 holds no project, nor does its subtree.
      {{"lsproject", "-short", "-in", at("F1"), "-recurse"}, 0, ""},
      {{"lsproject", "-fmt", "%n|\\n", at("proj")}, 0, "proj|\n"},
      {{"lsstream", "-short", "-invob", pvob}, 0, "proj_int\nproj_dev\nproj_rel\n"},
      {{"lsstream", "-short", "-in", at("proj_int")}, 0, "proj_dev\nproj_rel\n"},
      {{"lsstream", "-short", "-in", "project:proj@" + pvob}, 0, "proj_int\nproj_dev\nproj_rel\n"},
      {{"lsstream", "-short", at("proj_rel"), at("proj_dev")}, 0, "proj_rel\nproj_dev\n"},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    EXPECT_EQ(c.status, r.status) << c.args.back() << ": " << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[0] << " " << c.args.back();
  }
  // The default line: date, name, user.
  auto r = tool({"lsproject", "-invob", pvob});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(tv_testing::contains(r.out, "  proj  ")) << r.out;
  r = tool({"lsstream", "-long", at("proj_int")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("stream \"proj_int\"\n")) << r.out;

  // Per-operand errors, and a container that is neither project nor stream.
  r = tool({"lsstream", "-short", at("proj_dev"), at("nope")});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("proj_dev\n", r.out);
  EXPECT_TRUE(tv_testing::contains(r.err, "Unable to find stream \"" + at("nope") + "\".\n"))
      << r.err;
  r = tool({"lsproject", "-short", at("nope")});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(tv_testing::contains(r.err, "Unable to find project \"" + at("nope") + "\".\n"))
      << r.err;
  r = tool({"lsstream", "-in", at("nope")});
  EXPECT_EQ(2, r.status);
  EXPECT_TRUE(tv_testing::contains(r.err, "Unable to find parent object \"" + at("nope") + "\".\n"))
      << r.err;
  // No stream template: nothing to list, and no failure.
  r = tool({"lsstream", "-template", "-invob", pvob});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  // No stream view here: the view's listing has no context.
  r = tool({"lsstream"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ("tolvtool: Error: Cannot determine view context.\n", r.err);
}

INSTANTIATE_TEST_SUITE_P(Schemes, LsCmd, ::testing::Bool());

}  // namespace
