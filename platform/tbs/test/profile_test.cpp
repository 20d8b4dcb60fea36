// The user's profile as commands ask it: the first of the words its line
// for the command (else its "*" line) names, read from TOLVANE_PROFILE or
// the home folder's profile.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tbs/vpath.h"
#include "testing/support.h"

namespace {

TEST(TbsProfile, TheCommandsLineElseTheCommonOneNamesTheWord) {
  tv_testing::TempDir tmp("tbs_profile");
  const std::string path = tmp.str() + "/profile";
  static const char* const words[] = {"-query", "-q"};
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no such file
    int value;
  };
  const Case cases[] = {
      {"no profile", std::nullopt, -1},
      {"empty", "", -1},
      {"last line without its end", "ci -nc\ncheckout -q", 1},
      {"common line, CRLF", "* -query\r\n", 0},
      {"own line wins though it names none", "# mine\ncheckout -nc\n* -query\n", -1},
      {"comment cut, first word named", "checkout  -q\t-query # -x\n", 1},
      {"a word alone is no setting", "checkout\n* -q\n", 1},
      {"a NUL inside a line", std::string("checkout -q\0x\n* -query\n", 23), -1},
  };
  tv_testing::ScopedEnv env("TOLVANE_PROFILE", path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(path.c_str());
    if (c.text) std::ofstream(path, std::ios::binary) << *c.text;
    int value = 7;
    EXPECT_EQ(0, tbs_multi_check_profile("checkout", words, 2, &value));
    EXPECT_EQ(c.value, value);
  }
  // A profile that cannot be read is none.
  std::remove(path.c_str());
  std::filesystem::create_directory(path);
  int value = 7;
  EXPECT_EQ(0, tbs_multi_check_profile("checkout", words, 2, &value));
  EXPECT_EQ(-1, value);
}

}  // namespace
