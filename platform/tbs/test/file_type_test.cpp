// The file-typing rules as a process that types many files sees them: every
// change of a rule folder shows at the next typing.

#include "tbs/file_type.h"
#include "testing/support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

class TbsFileType : public ::testing::Test {
 protected:
  tv_testing::TempDir dir{"tbs_magic"};
  std::string rules = dir.str() + "/magic";
  std::string outside = dir.str() + "/elsewhere";
  tv_testing::ScopedEnv path{"MAGIC_PATH", rules};
  std::string file = dir.str() + "/x.c";

  void SetUp() override {
    ASSERT_EQ(0, mkdir(rules.c_str(), 0755));
    ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
    put(file, "int x;\n");
  }
  static void put(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::trunc) << text;
  }
  // The first candidate for x.c, typed `times` times in a row.
  std::string first(int times = 1) {
    std::string last;
    for (int i = 0; i < times; i++) {
      char** types = nullptr;
      int count = 0;
      last = tbs_file_type(file.c_str(), -1, &types, &count) == 0 && count > 0 ? types[0] : "-";
      tbs_file_type_free(types, count);
    }
    return last;
  }
};

TEST_F(TbsFileType, EveryChangeOfTheRulesShowsAtTheNextTyping) {
  put(rules + "/b.magic", "text_file : -name *.c\n");
  EXPECT_EQ("text_file", first(80));
  // Rewritten in place at the same size, a rule file earlier in the order,
  // its removal, and a rule file linked from another folder then changed there.
  put(rules + "/b.magic", "aaaa_file : -name *.c\n");
  EXPECT_EQ("aaaa_file", first(3));
  put(rules + "/a.magic", "zzzz_file : -name *.c\n");
  EXPECT_EQ("zzzz_file", first(3));
  ASSERT_EQ(0, unlink((rules + "/a.magic").c_str()));
  EXPECT_EQ("aaaa_file", first(3));
  put(outside + "/0.magic", "link_file : -name *.c\n");
  ASSERT_EQ(0, symlink((outside + "/0.magic").c_str(), (rules + "/0.magic").c_str()));
  EXPECT_EQ("link_file", first(3));
  put(outside + "/0.magic", "moved_file : -name *.c\n");
  EXPECT_EQ("moved_file", first(3));
  ASSERT_EQ(0, unlink((rules + "/0.magic").c_str()));
  EXPECT_EQ("aaaa_file", first(3));
}

// A rule's words are split at any run of the six white-space bytes, and
// only there: each row's rule text, then the candidates it gives x.c.
TEST(TbsFileTypeRules, WordsSplitAtWhiteSpaceOnly) {
  struct Row {
    std::string text, want;
  } rows[] = {
      {"a_file\tb_file :-name *.c\n", "a_file,b_file"},
      {"  \v a_file \f\r b_file\t:\t\t-name\v*.c\r\n", "a_file,b_file"},
      {"x\xa0y : -any\n", "x\xa0y"},              // a byte past ASCII is no space
      {" \t : -any\nnext : -any\n", "next"},      // no types: the next rule
      {"short : -name\nnext : -text\n", "next"},  // a test without its pattern
      {"one:-name\t\t*.h\ntwo:-name *.c", "two"},
      {"\r\n\t\n", "-"},
  };
  for (const Row& r : rows) {
    char** types = nullptr;
    int count = 0;
    std::string got = "-";
    if (tbs_file_type_rules(r.text.data(), r.text.size(), "x.c", 't', -2, &types, &count) == 0) {
      got.clear();
      for (int i = 0; i < count; i++) got += (i ? "," : "") + std::string(types[i]);
    }
    tbs_file_type_free(types, count);
    EXPECT_EQ(r.want, got) << r.text;
  }
}

}  // namespace
