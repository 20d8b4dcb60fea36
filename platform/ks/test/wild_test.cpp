// Wildcard expansion of command lines against a real directory.
#include "ks/stg.h"
#include "ks/wild.h"
#include "testing/support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct WildDir : ::testing::Test {
  tv_testing::TempDir tmp{"wild_test"};
  fs::path dir = tmp.path();
  void SetUp() override {
    for (const char* n : {"a.c", "b.c", "c.h", "my file.c"}) std::ofstream(dir / n) << "x";
  }
  // Expands line; "=" when the line is left as it is.
  std::string expand(const char* line, int expect = WILD_OK) {
    char* out = nullptr;
    EXPECT_EQ(wild_glob(line, dir.c_str(), &out), expect) << line;
    std::string s = out ? out : "=";
    stg_free(out);
    return s;
  }
};

TEST_F(WildDir, PatternsExpandSortedAndOtherItemsStayAsWritten) {
  struct {
    const char *line, *want;
  } cases[] = {
      {"ls *.c", "ls a.c b.c 'my file.c'"},
      {"ls  -l   ?.h x", "ls  -l   c.h x"},
      {"ls [ab].c", "ls a.c b.c"},
      {"ls 'q x' \"*.c\"", "="},  // quoted wildcards are no patterns
      {"ls a\\*.c", "="},
      {"co -c 'a b' *.h", "co -c 'a b' c.h"},
  };
  for (auto& c : cases) EXPECT_EQ(expand(c.line), c.want) << c.line;
}

TEST_F(WildDir, NoMatchAndBadLinesFail) {
  EXPECT_EQ(expand("ls *.zz", WILD_NO_MATCH), "=");
  EXPECT_EQ(expand("ls 'open *.c", WILD_ERROR), "=");
  EXPECT_TRUE(wild_has_wildcard("ls *.c"));
  EXPECT_FALSE(wild_has_wildcard("ls '*.c'"));
}

}  // namespace
