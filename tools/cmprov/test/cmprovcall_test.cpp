// cmprovcall driving the mock provider: the newcomer's first command, the
// exit statuses, and the plug-ins it refuses to load.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/oslcfake.h"
#include "testing/support.h"

namespace {

namespace fs = std::filesystem;

std::string prog() {
  return tv_testing::bin_dir() + "/cmprovcall";
}

TEST(CmProvCall, CommitThroughTheMock) {
  tv_testing::TempHome home;  // an empty product lib/: found beside the program
  auto r = tv_testing::run({prog(), "libcmstubv1_0.so", "COMMIT", "{}"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string doc =
      "{\"info_message\":\"INFORMATION: Mockprovider operation COMMIT\",\"status_code\":\"0\","
      "\"warning_message\":\"WARNING: Mockprovider operation COMMIT\"}";
  EXPECT_EQ(r.out,
            "In getInstance \nINITIALIZE: 0\n[MockProvider#1]getIinstance\n\n"
            "[Commit]Provider id = MockProvider#1, input string = {}, status = 0, message = " +
                doc + "\nCOMMIT: 0\n" + doc + "\n");
}

// The newcomer's first tracker call: the tracking product's plug-in against
// the fake's demo records.
TEST(CmProvCall, GetTaskFromTheTrackingProduct) {
  tv_testing::TempHome home;
  tv_testing::TempDir user("cmprovhome");
  tv_testing::OslcFake fake("", "", "ov", "demo");
  ASSERT_TRUE(fake.started());
  const std::string context = "{\"providername\":\"demo\",\"baseurl\":\"" + fake.base_url() +
                              "/ov\",\"dbset\":\"My Set\",\"userdb\":\"SAMPL\","
                              "\"username\":\"dXNlcg==\",\"password\":\"cHc=\"}";
  auto r = tv_testing::run({prog(), "-init", context, "libcmovv1_0.so", "GET_TASK",
                            "{\"cmtask\":{\"taskid\":\"SAMPL00000042\"}}"},
                           "", {"HOME=" + user.str()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "INITIALIZE: 0\n{\"status_code\":\"0\"}\nGET_TASK: 0\n"
            "{\"cmtask\":{\"task_desc\":\"Fix\\ it\",\"taskid\":\"SAMPL00000042\","
            "\"tv_associations\":[]},\"status_code\":\"0\"}\n");
}

TEST(CmProvCall, ExitStatusesAndRefusals) {
  tv_testing::TempHome home;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    const char* err;  // part of standard error
  } cases[] = {
      {{"libcmstubv1_0.so", "QUERY", "{\"cursor\":\"0\",\"maxcount\":\"1\"}"}, {}, 0, ""},
      {{"libcmstubv1_0.so", "ASSOCIATE", "{}"}, {"RIDUDU_NOOP_ASSOC=1"}, 1, ""},
      {{"libcmstubv1_0.so", "COMMIT", "{}"}, {"RIDUDU_FAIL_COMMIT=1"}, 2, ""},
      {{"-init", "{\"a\":\"b\"}", "libcmstubv1_0.so", "VALIDATE", "x"}, {}, 0, ""},
      {{"libcmstubv1_0.so", "FROB", "{}"}, {}, 2, "has no operation FROB"},
      {{"libnone.so", "COMMIT", "{}"}, {}, 2, "cannot load libnone.so"},
      {{"../lib/libcmstubv1_0.so", "COMMIT"}, {}, 2, "usage:"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{prog()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = tv_testing::run(argv, "", c.env);
    EXPECT_EQ(r.status, c.status) << c.args[1] << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // A plug-in in the product's lib/ that others may change is not loaded.
  // (The copy finds its own needs through the environment: its run path
  // names the folder beside its own.)
  const std::string libs = "LD_LIBRARY_PATH=" + tv_testing::bin_dir() + "/../lib";
  fs::copy_file(tv_testing::bin_dir() + "/../lib/libcmstubv1_0.so",
                home.lib() / "libcmstubv1_0.so");
  fs::permissions(home.lib() / "libcmstubv1_0.so", fs::perms(0777));
  auto r = tv_testing::run({prog(), "libcmstubv1_0.so", "COMMIT", "{}"}, "", {libs});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot load"), std::string::npos) << r.err;
  fs::permissions(home.lib() / "libcmstubv1_0.so", fs::perms(0755));
  r = tv_testing::run({prog(), (home.lib() / "libcmstubv1_0.so").string(), "COMMIT", "{}"}, "",
                      {libs});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
