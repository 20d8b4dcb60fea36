// Where names are found: search lists per dialect (vpath directives, the
// VPATH macro, BSD .PATH and suffix paths), the dependency locators and
// the target-file search of validation, over real files.

#include <fstream>
#include <string>
#include <utility>

#include "../src/mf_tgt_int.h"
#include "mmake/bldr_utl.h"
#include "mmake/mf.h"
#include "mmake/mf_tgt.h"
#include "mmake_test_util.h"

namespace {

struct loc_fixture : ::testing::Test {
  temp_home_cwd dir;
  mf_st_handle_t* h = nullptr;
  void SetUp() override {
    mmake_clean_env();
    setenv("MAKEFLAGS", "r", 1);
  }
  void TearDown() override {
    if (h) mf_require_free_mf_st(&h);
    mf_tgt_java_audits = 0;
    mmake_clean_env();
  }
  mf_tgt_table_t* parse(const std::string& text, mf_compat_variant_t v) {
    if (h) mf_require_free_mf_st(&h);
    std::ofstream(dir.path + "/Makefile", std::ios::binary) << text;
    char name[] = "Makefile";
    char* makefiles[] = {name, nullptr};
    char* defs[] = {nullptr};
    EXPECT_EQ(mf_parse_bos(makefiles, nullptr, defs, 1, v, &h), 0);
    EXPECT_EQ(mf_parse_ext(makefiles, defs, "/usr/bin/tolvmake", 0, nullptr, nullptr, 0, v, &h), 0);
    return h ? h->tgt_table : nullptr;
  }
  void mkfile(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(dir.path + "/" + path).parent_path());
    dir.write(path);
  }
};

// The directories of a search list joined by "|" ("<null>" for no list);
// the list is destroyed.
std::string dirs(list_handle_t l) {
  if (!l) return "<null>";
  std::string s;
  for (size_t i = 0; i < list_count(l); ++i) {
    if (i) s += "|";
    s += static_cast<const char*>(list_nth(l, i));
  }
  list_destroy(&l);
  return s;
}

TEST_F(loc_fixture, GnuVpathDirectivesComeBeforeTheVpathMacro) {
  mf_tgt_table_t* t = parse("VPATH = v1 v2\nvpath %.c src\nvpath foo.c alt\nall:\n", 7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(dirs(mf_tgt_search_list(t, "foo.c")), "src|alt");
  EXPECT_EQ(dirs(mf_tgt_search_list(t, "bar.c")), "src");
  EXPECT_EQ(dirs(mf_tgt_search_list(t, "bar.h")), "v1|v2");
  EXPECT_EQ(dirs(mf_tgt_vpath_dirs(t, "bar.h")), "<null>");
}

TEST_F(loc_fixture, VpathPatternStemStaysInsideTheName) {
  mf_tgt_table_t* t = parse("vpath a%a d1\nvpath %.c d2\nall:\n", 7);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(dirs(mf_tgt_vpath_dirs(t, "a")), "<null>");  // prefix and suffix would overlap
  EXPECT_EQ(dirs(mf_tgt_vpath_dirs(t, "aa")), "d1");
  EXPECT_EQ(dirs(mf_tgt_vpath_dirs(t, "axa")), "d1");
  EXPECT_EQ(dirs(mf_tgt_vpath_dirs(t, ".c")), "d2");
  EXPECT_EQ(dirs(mf_tgt_vpath_dirs(t, "c")), "<null>");
  EXPECT_EQ(dirs(mf_tgt_vpath_dirs(t, "")), "<null>");
  captured_messages m;
  std::string huge = std::string(1100, 'x') + ".c";
  EXPECT_EQ(dirs(mf_tgt_vpath_dirs(t, huge.c_str())), "<null>");
  EXPECT_TRUE(m.has("is too long for internal buffer"));
}

TEST_F(loc_fixture, VpathMacroSplitsPerDialect) {
  const std::string big(1030, 'd');
  struct {
    mf_compat_variant_t variant;
    std::string value, dirs, warning;
  } cases[] = {
      {7, "a b;c", "a|b|c", ""},
      {0, "a b;c", "a b|c", ""},
      {7, "a;;b", "a|b", ""},
      {0, "a;;b", "a|b", ""},
      {0, "a; b", "a|b", ""},
      {0, "a ;b", "a |b", ""},
      {0, "a:b", "a|b", ""},
      {7, "a:b", "a|b", ""},
      {3, "a; b", "a|b", ""},
      {8, "a; b", "a| b", ""},
      {0, ";a", "a", "Extra colon in search list \";a\" (from \"VPATH\")"},
      {7, ";a", "a", ""},
      {0, "a;" + big + ";b", "a|b", "Ignoring search list pathname \"" + big},
      {7, "   ", "<null>", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.variant) + " [" + c.value + "]");
    mf_tgt_table_t* t = parse("VPATH = " + c.value + "\nall:\n", c.variant);
    ASSERT_NE(t, nullptr);
    captured_messages m;
    EXPECT_EQ(dirs(mf_tgt_search_list(t, "x.c")), c.dirs);
    if (c.warning.empty()) {
      EXPECT_FALSE(m.has_kind(IMSG_WARNING)) << m.all();
    } else {
      EXPECT_TRUE(m.has(c.warning)) << m.all();
    }
  }
}

TEST_F(loc_fixture, BsdSuffixPathJoinsTheGeneralPathOnce) {
  mf_tgt_table_t* t = parse(".SUFFIXES: .c .o\n.PATH: x\n.PATH.c: y\nall:\n", 5);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(dirs(mf_tgt_search_list(t, "m.c")), "y|x");
  EXPECT_EQ(dirs(mf_tgt_search_list(t, "m.c")), "y|x");
  EXPECT_EQ(dirs(mf_tgt_search_list(t, "m.o")), "x");
}

TEST_F(loc_fixture, SunRefusesToSearchANameWithADirectoryWhenAskedFromOutside) {
  mf_tgt_table_t* t = parse("VPATH = s1\nall:\n", 3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(dirs(mf_tgt_search_list(t, "sub/f.c")), "<null>");
  EXPECT_EQ(dirs(mf_tgt__search_dirs(t, "sub/f.c", false)), "s1");
}

TEST_F(loc_fixture, LocatorsFindFilesTargetsAndSearchedCandidates) {
  mkfile("here.c");
  mkfile("src/there.c");
  mkfile("src/leaf.c");
  mf_tgt_table_t* t = parse("VPATH = src\nprog: mentioned.c gen.c\ngen.c:\n\ttouch gen.c\n", 0);
  ASSERT_NE(t, nullptr);
  struct {
    std::string name;
    int st, gnu_st;
    std::string located;
  } cases[] = {
      {"here.c", 0, 0, "here.c"},
      {"there.c", 0, 0, "src/there.c"},
      {"gen.c", 0, 0, "gen.c"},                 // a target of the makefile
      {"mentioned.c", 1002, 0, "mentioned.c"},  // only the GNU locator counts a mention
      {"$(OBJ).c", 0, 1002, "$(OBJ).c"},        // an unexpanded name stands for itself
      {"nothing.c", 1002, 1002, ""},
      {dir.path + "/leaf.c", 1002, 1002, ""},  // absolute: not searched
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* loc = nullptr;
    EXPECT_EQ(mf_tgt_locate_dep(t, c.name.c_str(), &loc), c.st);
    if (c.st == 0) {
      EXPECT_EQ(std::string(loc), c.located);
    }
    EXPECT_EQ(mf_tgt_locate_gnu_dep(t, c.name.c_str(), &loc), c.gnu_st);
    if (c.gnu_st == 0) {
      EXPECT_EQ(std::string(loc), c.located);
    }
  }
  // With the Java audits on, the leaf of an absolute name is searched.
  mf_tgt_java_audits = 1;
  const char* loc = nullptr;
  EXPECT_EQ(mf_tgt_locate_dep(t, (dir.path + "/elsewhere/leaf.c").c_str(), &loc), 0);
  EXPECT_EQ(std::string(loc), "src/leaf.c");
}

TEST_F(loc_fixture, TargetFileSearchCodes) {
  mkfile("own.c");
  mkfile("d1/found.c");
  mkfile("d2/made.c");
  mf_tgt_table_t* t = parse("VPATH = d1;d2\nd2/made.c:\n\ttouch $@\n", 0);
  ASSERT_NE(t, nullptr);
  struct {
    const char* name;
    int search, table_check, result;
    const char* located;
  } cases[] = {
      {"own.c", 1, 1, 1, "own.c"},
      {"found.c", 1, 1, 3, "d1/found.c"},
      {"found.c", 0, 1, 0, ""},
      {"made.c", 1, 1, 2, "d2/made.c"},
      {"made.c", 1, 0, 3, "d2/made.c"},
      {"none.c", 1, 1, 0, ""},
      {"/nonexistent/abs.c", 1, 1, 0, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const char* loc = nullptr;
    EXPECT_EQ(mf_tgt_va_file(c.name, t, c.search, c.table_check, &loc), c.result);
    EXPECT_EQ(std::string(loc ? loc : ""), c.located);
  }
}

// GNU validation takes the path the file search found: the name's own
// where it is there, the searched directory's where it is not.
TEST_F(loc_fixture, GnuValidationTakesThePathTheSearchFound) {
  mkfile("own.c");
  mkfile("d1/found.c");
  mf_tgt_table_t* t = parse("VPATH = d1\nall: own.c found.c\n", 7);
  ASSERT_NE(t, nullptr);
  for (auto [name, located] : {std::pair{"own.c", "own.c"}, std::pair{"found.c", "d1/found.c"}}) {
    SCOPED_TRACE(name);
    mf_tgt_ent_t* e = nullptr;
    EXPECT_EQ(mf_tgt_validate_tgt(t, name, &e), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->tgt_act_pn, located);
  }
}

// At level 4 a validation traces each of its steps (the explicit check,
// the file search and each probe of it; a name found as named is probed
// again by the default rule's check, as it is shown), below that level none.
TEST_F(loc_fixture, GnuValidationTracesItsStepsAtLevelFour) {
  mkfile("own.c");
  mkfile("d1/found.c");
  mf_tgt_table_t* t = parse("VPATH = d1\nall: own.c found.c\n", 7);
  ASSERT_NE(t, nullptr);
  const std::pair<const char*, int> lines[] = {
      {"mf_tgt_va:entry:own.c", 1},
      {"mf_tgt_va_explicit:entry:own.c", 1},
      {"mf_tgt_va_file:entry:own.c", 1},
      {"mf_tgt_obj_exists(own.c) ==> TRUE", 2},
      {"exit: tgt:own.c, rstatus:1, located_path:own.c", 1},
      {"mf_tgt_va:exit:own.c:0", 1},
      {"mf_tgt_obj_exists(found.c) ==> FALSE", 2},
      {"mf_tgt_obj_exists(d1/found.c) ==> TRUE", 1},
      {"exit: tgt:found.c, rstatus:3, located_path:d1/found.c", 1},
      {"mf_tgt_va:exit:found.c:0", 1},
      {"mf_tgt_obj_exists(d1/gone.c) ==> FALSE", 1},
      {"mf_tgt_va:exit:gone.c:", 1},
  };
  for (int level : {4, 3}) {
    SCOPED_TRACE(level);
    mf_verbosity = level;
    captured_messages m;
    for (const char* name : {"own.c", "found.c", "gone.c"}) {
      mf_tgt_ent_t* e = nullptr;
      mf_tgt_validate_tgt(t, name, &e);
    }
    for (auto [line, times] : lines)
      EXPECT_EQ(m.count(line), level == 4 ? times : 0) << line << "\n" << m.all();
  }
  mf_verbosity = 0;
}

TEST_F(loc_fixture, TooLongCandidateIsSkipped) {
  // The element fits its buffer; the element joined to the name does not,
  // and probing it would be an error rather than "not here".
  std::string deep(1021, 'p');
  mkfile("short/x.c");
  mf_tgt_table_t* t = parse("VPATH = " + deep + ";short\nall:\n", 0);
  ASSERT_NE(t, nullptr);
  captured_messages m;
  const char* loc = nullptr;
  EXPECT_EQ(mf_tgt_va_file("x.c", t, 1, 0, &loc), 3);
  EXPECT_EQ(std::string(loc), "short/x.c");
  EXPECT_EQ(mf_tgt_locate_dep(t, "x.c", &loc), 0);
  EXPECT_EQ(std::string(loc), "short/x.c");
  EXPECT_FALSE(m.has_kind(IMSG_ERROR)) << m.all();
}

TEST(bldr_utl, NameHelpers) {
  temp_cwd here;
  char buf[1024];
  EXPECT_EQ(bldr_utl_cwd_accessible_abs_pn("sub/../a.c", sizeof buf, buf), 0);
  EXPECT_EQ(std::string(buf), here.path + "/a.c");
  EXPECT_EQ(bldr_utl_cwd_accessible_abs_pn("/x/./y", sizeof buf, buf), 0);
  EXPECT_EQ(std::string(buf), "/x/y");
  char small[4];
  EXPECT_EQ(bldr_utl_cwd_accessible_abs_pn("/long/name", sizeof small, small), 1084);
  EXPECT_EQ(small[0], '\0');
  EXPECT_TRUE(bldr_utl_is_dot_class_pn("p/A.class"));
  EXPECT_TRUE(bldr_utl_is_dot_class_pn("A$1.class"));
  EXPECT_FALSE(bldr_utl_is_dot_class_pn("A.java"));
  EXPECT_FALSE(bldr_utl_is_dot_class_pn("A.classes"));
  EXPECT_EQ(bldr_utl_tgt_is_gnu_order_only_specifier("|"), 1);
  EXPECT_EQ(bldr_utl_tgt_is_gnu_order_only_specifier("||"), 0);
  EXPECT_EQ(bldr_utl_tgt_is_gnu_order_only_specifier(""), 0);
}

}  // namespace
