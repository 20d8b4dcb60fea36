// nimbotool, the real program: its command table and parser rules, the
// describe program started with the selector as one argument, and a
// record's work started without a tracking product.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/support.h"

namespace {

namespace fs = std::filesystem;
using tv_testing::contains;
using tv_testing::read_file;
using tv_testing::run;
using tv_testing::RunResult;

class Nimbotool : public ::testing::Test {
 protected:
  tv_testing::TempDir user_{"nimbotool_user"};
  tv_testing::TempHome product_;
  tv_testing::ScopedEnv home_{"HOME", user_.str()};
  tv_testing::ScopedEnv xdg_{"XDG_CONFIG_HOME", user_.str()};

  RunResult nimbotool(const std::vector<std::string>& args, const std::string& input = "",
                      const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{tv_testing::bin_dir() + "/nimbotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, input, env);
  }
};

TEST_F(Nimbotool, ParserRulesRefuseWithTheirMessagesAndUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"ModifyActivityHeadline", "-oid", "activity:a@/v", "-headline"},
       "nimbotool: Error: Headline must be specified.\n"
       "Usage: ModifyActivityHeadline -headline headline -oid wkf_object_oid\n"},
      {{"ModifyProjectName", "-headline", "h"},
       "Usage: ModifyProjectName -headline headline -oid wkf_object_oid\n"},
      {{"GetChangeSet", "-view", "v", "-oid"},
       "nimbotool: Error: Object oid is required.\nUsage: GetChangeSet -oid wkf_object_oid\n"},
      {{"DeleteActivity"}, "Usage: DeleteActivity -oid wkf_object_oid\n"},
      {{"DeleteProject", "-x"}, "Usage: DeleteProject -oid wkf_object_oid\n"},
      {{"CheckPermission"}, "Usage: CheckPermission -oid wkf_object_oid\n"},
      {{"UnsetActivityFromViews"}, "Usage: UnsetActivityFromViews -oid wkf_object_oid\n"},
      {{"WorkOn", "-db", "SAMPL", "-entitydef", "defect", "-entityid"},
       "nimbotool: Error: Ostrova entity display name be specified.\n"
       "Usage: WorkOn [-dbset dbset] -db db -entitydef entitydef -entityid display_name\n"},
      {{"WorkOn", "-entitydef", "d", "-entityid", "e", "-db"},
       "nimbotool: Error: Ostrova database name must be specified.\n"},
      {{"help"}, "nimbotool: Error: Unrecognized command: \"help\"\n"},
      {{"quit", "now"}, "Usage: quit\n"},
  };
  for (const Case& c : cases) {
    auto r = nimbotool(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_TRUE(contains(r.err, c.err)) << c.args[0] << ": " << r.err;
  }
}

TEST_F(Nimbotool, NohelpListsTheUsagesAndQEndsTheLoop) {
  auto r = nimbotool({"nohelp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Usage: quit\n"
            "Usage: help  [-graphical] | [command-name]\n"
            "Usage: ModifyActivityHeadline -headline headline -oid wkf_object_oid\n"
            "Usage: GetChangeSet -oid wkf_object_oid\n"
            "Usage: ShowActivityProperties -oid wkf_object_oid\n"
            "Usage: WorkOn [-dbset dbset] -db db -entitydef entitydef -entityid display_name\n"
            "Usage: ModifyProjectName -headline headline -oid wkf_object_oid\n"
            "Usage: DeleteActivity -oid wkf_object_oid\n"
            "Usage: DeleteProject -oid wkf_object_oid\n"
            "Usage: CheckPermission -oid wkf_object_oid\n"
            "Usage: UnsetActivityFromViews -oid wkf_object_oid\n");
  r = nimbotool({"-status"}, "nohelp GetChangeSet\nq\nnohelp\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Usage: GetChangeSet -oid wkf_object_oid\nCommand 1 returned status 0\n");
}

TEST_F(Nimbotool, TheDescribeProgramGetsTheSelectorAsOneArgument) {
  fs::create_directories(product_.path() / "bin");
  const fs::path describe = product_.path() / "bin/tolvdescribe";
  fs::create_symlink(tv_testing::test_bin_dir() + "/tolvdescribe", describe);
  const fs::path log = user_.path() / "stub.log";
  const std::string selector = "activity:a b;rm -rf x$(y)@/pvob";
  // Its result is not examined.
  auto r = nimbotool({"ShowActivityProperties", "-oid", selector}, "",
                     {"TOLVANE_STUB_LOG=" + log.string(), "TOLVANE_STUB_STATUS=4"});
  EXPECT_EQ(r.status, 0) << r.err;
  using namespace std::string_literals;
  EXPECT_EQ(read_file(log),
            describe.string() + "\0-advanced\0/tab\0activities\0"s + selector + "\0\n"s);
}

TEST_F(Nimbotool, WorkOnWithoutAProductFailsAtTheLogon) {
  auto r = nimbotool({"WorkOn", "-db", "SAMPL", "-entitydef", "defect", "-entityid", "SAMPL1"}, "",
                     {"NIMBO_DEBUG_VIEW=v"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.err.empty());
  EXPECT_FALSE(contains(r.err, "Usage:")) << r.err;
}

}  // namespace
