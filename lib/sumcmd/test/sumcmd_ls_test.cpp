// The folder listing through tolvtool on the world `tvsum demo` makes, in
// both storage schemes: named folders, -in with and without -recurse (the
// folder's own subtree only), the whole repository, and a bad operand.
#include <gtest/gtest.h>

#include <string>

#include "demo_world.h"
#include "testing/support.h"

namespace {

class LsCmd : public sumcmd_test::DemoWorld<::testing::TestWithParam<bool>> {
 public:
  void SetUp() override {
    make_world("ls", GetParam());
    // F1 holds F2, which holds F3; G stands beside F1.
    for (auto [name, parent] : {std::pair{"F1", "RootFolder"}, {"F2", "F1"}, {"F3", "F2"},
                                {"G", "RootFolder"}})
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

INSTANTIATE_TEST_SUITE_P(Schemes, LsCmd, ::testing::Bool());

}  // namespace
