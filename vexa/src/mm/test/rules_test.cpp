// Inference rules (naming, candidate order, .SUFFIXES, rejection, the
// built-in rules) and search directories.
#include "am_test_util.h"

namespace {

using am_test::fresh;
using am_test::read;
using am_test::value;
using tv_testing::contains;

std::string candidates(const std::string& name, bool with_source = true) {
  std::string r;
  for (const auto& c : rule_candidates(name, with_source))
    r += (r.empty() ? "" : "|") + c.rule->name + "@" + c.stem;
  return r;
}

TEST(AltmakeRules, NamesAndCandidateOrder) {
  fresh('O');
  read("%.obj : %.c\n\tcc1\nx%.obj : %.c\n\tcc2\n%.exe :\n\tlink\n");
  EXPECT_NE(am_target_find("%.obj : %.c ", nullptr), nullptr);
  EXPECT_NE(am_target_find("%.exe :", nullptr), nullptr);
  EXPECT_EQ(candidates("xa.obj"), "x%.obj : %.c @a|%.obj : %.c @xa");
  EXPECT_EQ(candidates("dir/xa.obj"), "%.obj : %.c @dir/xa");
  EXPECT_EQ(candidates("p.exe", false), "%.exe :@p");
  EXPECT_EQ(candidates("p.exe"), "");
  target_t* r = am_target_find("%.obj : %.c ", nullptr);
  EXPECT_TRUE(r->state & AM_TS_SUFFIX_RULE);
  EXPECT_TRUE(r->state & AM_TS_IS_RULE);
}

TEST(AltmakeRules, RedefinitionReplacesTheScript) {
  fresh('O');
  read("%.o : %.c\n\told\n%.o : %.c\n\tnew\n.c.obj:\n\tsuffix\n");
  EXPECT_EQ(am_test::script("%.o : %.c "), "new\n");
  EXPECT_EQ(am_test::script("%.obj : %.c "), "suffix\n");
}

TEST(AltmakeRules, SuffixOrderAndRejection) {
  fresh('O', true);
  read(".SUFFIXES: .obj .c\n");
  EXPECT_EQ(value(".SUFFIXES"), ".obj .c .c .cpp .asm .for .rc .obj .res .lib .exe");
  rule_order();
  // The built-in rules stay: their suffixes were seeded into the list.
  EXPECT_EQ(candidates("a.obj"),
            "%.obj : %.c @a|%.obj : %.cpp @a|%.obj : %.asm @a|%.obj : %.for @a");
  fresh('N', true);
  read(".SUFFIXES: .obj .c\n");
  EXPECT_EQ(value(".SUFFIXES"), ".c .cpp .asm .for .rc .obj .res .lib .exe .obj .c");
  fresh('O', true);
  // Written without a colon and without words it drops the rules as well.
  read(".SUFFIXES\n%.x : %.y\n\tmake x\n");
  EXPECT_EQ(candidates("a.obj"), "");
  EXPECT_EQ(candidates("a.x"), "%.x : %.y @a");
  EXPECT_EQ(value(".REJECT_RULES"), "1");
  EXPECT_EQ(value("CC"), "cl");
  // A suffix rule whose suffixes the list lacks is dropped by the order.
  fresh('O');
  read(".SUFFIXES: .z\n%.q : %.p\n\tq\n");
  rule_order();
  EXPECT_EQ(candidates("a.q"), "");
}

TEST(AltmakeRules, ReaderWithoutSuffixesKeepsDefinitionOrder) {
  fresh('O', true);
  read("%.obj : %.s\n\tas\n");
  rule_order();
  EXPECT_EQ(candidates("a.obj"),
            "%.obj : %.c @a|%.obj : %.cpp @a|%.obj : %.asm @a|%.obj : %.for @a|%.obj : %.s @a");
}

class AltmakeSearch : public ::testing::Test {
 protected:
  tv_testing::TempDir dir{"am-path"};
  std::string cwd = std::filesystem::current_path().string();
  void SetUp() override {
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "lib");
    tv_testing::write_file(dir / "src" / "a.c", "a");
    tv_testing::write_file(dir / "b.c", "b");
    tv_testing::write_file(dir / "lib" / "b.c", "b");
    std::filesystem::current_path(dir.path());
  }
  void TearDown() override { std::filesystem::current_path(cwd); }
};

TEST_F(AltmakeSearch, PathListsFindFiles) {
  fresh('O');
  read(".PATH.c = src;lib\n");
  am_search_lists_from_macros();
  target_t* a = path_find("a.c");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->name, "a.c");
  EXPECT_EQ(am_path(a), "src/a.c");
  EXPECT_EQ(am_path(path_find("b.c")), "lib/b.c");  // a .PATH list does not try "." first
  fresh('O');
  read("VPATH.c = lib\n");
  am_search_lists_from_macros();
  EXPECT_EQ(am_path(path_find("b.c")), "b.c");  // VPATH tries the current directory first
  EXPECT_EQ(path_find("nothere.c"), nullptr);
  fresh('O');
  read("{src}a.c : x\n");
  am_search_lists_from_macros();
  EXPECT_EQ(am_path(path_find("a.c")), "src/a.c");
}

TEST_F(AltmakeSearch, PathAndVpathForOneKeyIsFatal) {
  fresh('O');
  read(".PATH.c = src\nVPATH.c = lib\n");
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    am_search_lists_from_macros();
  } catch (am_exit_t& e) {
    status = e.status;
  }
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(),
                       "Can't have both .PATH.c and VPATH.c. Stop."));
}

TEST_F(AltmakeSearch, SourceLinesDefineLists) {
  fresh('O');
  read(".SOURCE.c : src\n.SOURCE lib b.c\n");
  am_search_lists_from_macros();
  EXPECT_EQ(am_path(path_find("a.c")), "src/a.c");
  EXPECT_EQ(am_path(path_find("b.c")), "lib/b.c");  // the name key wins over the extension
  testing::internal::CaptureStdout();
  path_list();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n*** Search directories ***\nfor .c            : src\nfor b.c           : lib\n"
            "all other files   : .\n");
  fresh('O');
  am_search_lists_from_macros();
  testing::internal::CaptureStdout();
  path_list();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n*** Search directories ***\nall files         : .\n");
}

}  // namespace
