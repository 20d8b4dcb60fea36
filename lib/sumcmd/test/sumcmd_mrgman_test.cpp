// rebase -graphical's merge manager: started from the product's tool
// directory by argument vector (a recording stand-in in its place here),
// its failure the command's, and arguments too long for its line refused
// before anything runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sumcmd_cmd_int.h"
#include "testing/support.h"

namespace {

namespace fs = std::filesystem;

TEST(SumcmdMergeManager, ArgumentsAndOutcomes) {
  tv_testing::TempHome home;
  EXPECT_EQ(
      (std::vector<std::string>{"-rebase", "-stream", "stream:dev@/pv", "-toview", "dv", "-qall"}),
      sumcmd__rebase_mrgman_args("stream:dev@/pv", "dv", 11));
  EXPECT_EQ((std::vector<std::string>{"-rebase", "-query"}),
            sumcmd__rebase_mrgman_args(nullptr, "", 9));
  EXPECT_EQ((std::vector<std::string>{"-rebase", "-qntrivial"}),
            sumcmd__rebase_mrgman_args("", nullptr, 13));
  EXPECT_EQ(std::vector<std::string>{"-rebase"}, sumcmd__rebase_mrgman_args("", "", 12));

  // No program: a failure, with the reason.
  EXPECT_EQ(1001, sumcmd__start_merge_manager({"-rebase"}));

  fs::create_directories(home / "bin");
  const fs::path prog = home / "bin" / "tolvmrgman";
  fs::copy_file(tv_testing::test_bin_dir() + "/tolvdescribe", prog);
  const std::string log = (home / "mrgman.args").string();
  setenv("TOLVANE_STUB_LOG", log.c_str(), 1);
  // A hostile selector stays one argument: no shell reads it.
  const std::string hostile = "stream:a b;$(touch INJ)@/pv";
  EXPECT_EQ(0, sumcmd__start_merge_manager(sumcmd__rebase_mrgman_args(hostile.c_str(), "dv", 0)));
  setenv("TOLVANE_STUB_STATUS", "3", 1);
  EXPECT_EQ(1001, sumcmd__start_merge_manager({"-rebase"}));
  unsetenv("TOLVANE_STUB_STATUS");
  // A selector that would make the line longer than 1280 bytes is refused
  // whole: the program does not run.
  const std::string long_sel = "stream:" + std::string(1300, 'x') + "@/pv";
  EXPECT_EQ(1001, sumcmd__start_merge_manager(sumcmd__rebase_mrgman_args(long_sel.c_str(), "", 0)));
  unsetenv("TOLVANE_STUB_LOG");
  std::string got = tv_testing::read_file(log);
  for (char& ch : got)
    if (ch == '\0') ch = '|';
  EXPECT_EQ(prog.string() + "|-rebase|-stream|" + hostile + "|-toview|dv|\n" + prog.string() +
                "|-rebase|\n",
            got);
  EXPECT_FALSE(fs::exists("INJ"));
}

}  // namespace
