// The shared command loop, driven through a probe tool whose commands
// answer chosen statuses: -e, -status, the argument scan, 1033, help,
// quit, non-local exits and the exit status.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "testing/support.h"

namespace {

using tv_testing::run;

std::string probe() {
  return tv_testing::test_bin_dir() + "/tool_probe";
}

TEST(ToolMain, StatusLinesCountEveryLineAndLoopEndsWithZero) {
  auto r = run({probe(), "-status"}, "# comment\n\nok\nfail\nsame\necho a  b\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Command 1 returned status 0\n"
            "Command 2 returned status 0\n"
            "Command 3 returned status 0\n"
            "Command 4 returned status 1\n"
            "Command 5 returned status 0\n"
            "[a b]\n"
            "Command 6 returned status 0\n");
  EXPECT_EQ(r.err, "");
}

TEST(ToolMain, ExitOnFailureStopsAtTheFirstFailure) {
  auto r = run({probe(), "-e", "-status"}, "ok\nfail\necho never\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Command 1 returned status 0\nCommand 2 returned status 1\n");
}

TEST(ToolMain, CommandLineModeAndTheArgumentScan) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {{"ok"}, 0, "", ""},
      {{"fail"}, 1, "", ""},
      {{"same"}, 1, "", ""},  // 1033 fails on the command line
      {{"echo", "x y", "z"}, 0, "[x y z]\n", ""},
      {{"-e", "ok"}, 1, "", "probe: Error: Unrecognized command: \"-e\"\n"},
      {{"-status", "-e"}, 0, "", ""},  // switches alone: the loop, empty input
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{probe()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run(argv);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST(ToolMain, QuitEndsAtOnceAndRefusesAnArgument) {
  auto r = run({probe(), "-status"}, "quit extra\nexit\necho never\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Command 1 returned status 1\n");
  EXPECT_EQ(r.err, "probe: Error: Unexpected argument: \"extra\"\nUsage: probe quit\n")
      << "(the extra-argument text is the basic-services catalog's)";
}

TEST(ToolMain, HelpListsEveryCommandButAliases) {
  auto r = run({probe(), "help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Usage: help  [-graphical] | [command-name]\n"
            "Usage: probe ok\nUsage: probe fail\nUsage: probe same\n"
            "Usage: probe raise status\nUsage: probe echo words\nUsage: probe quit\n"
            "Usage: probe cmdline words\n");
  r = run({probe(), "fail", "-help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Usage: probe fail\n");
}

TEST(ToolMain, ANonLocalExitWithoutATerminalEndsTheTool) {
  tv_testing::TempHome home;
  auto r = run({probe(), "-status"}, "ok\nraise 4\necho never\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Command 1 returned status 0\n");
  EXPECT_EQ(r.err, "\nInterrupt\n");
  // Any other status is logged as an internal error.
  r = run({probe(), "raise", "1001"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(tv_testing::contains(tv_testing::read_file(home.path() / "log/internal_error_log"),
                                   "tool_subsys"));
}

TEST(ToolMain, PasswordsAreMaskedInTheExportedCommandLine) {
  const std::string want = "[cmdline -pass ******** -ppassword ******** -user u]\n";
  auto r = run({probe(), "cmdline", "-pass", "s1", "-ppassword", "s2", "-user", "u"});
  EXPECT_EQ(r.out, want);
  r = run({probe()}, "cmdline -pass s1 -ppassword s2 -user u\n");
  EXPECT_EQ(r.out, want);
  EXPECT_FALSE(tv_testing::contains(r.out + r.err, "s1"));
}

TEST(ToolMain, AnInterruptWithoutATerminalEndsTheToolWithOne) {
  tv_testing::Background tool({probe(), "sleep", "30"});
  ASSERT_TRUE(tool.started());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tool.kill(SIGINT);
  EXPECT_EQ(tool.wait(std::chrono::seconds(10)), 1);
}

TEST(ToolMain, ALongLineIsOneCommand) {
  std::string word(3000, 'w');
  auto r = run({probe()}, "echo " + word + " ^\n" + word + "\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "[" + word + " " + word + "]\n");
}

}  // namespace
