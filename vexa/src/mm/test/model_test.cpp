// The catalog and message forms, the buffer pool, the name hash, failure
// marking, shell-line expansion and the audit's macro list.
#include "am_test_util.h"
#include "ks/imsg.h"

namespace {

const int AM_M_MAKE_BEGIN_FOR_TEST = 33;  // ">>> Make %s <<<\n"

using am_test::fresh;
using am_test::read;
using tv_testing::contains;

int exit_of(void (*fn)()) {
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    fn();
  } catch (am_exit_t& e) {
    status = e.status;
  }
  testing::internal::GetCapturedStderr();
  return status;
}

TEST(AltmakeMessages, CatalogAndForms) {
  const imsg_catalog_t* cat = _altmake_altmake_msg_table_adr();
  EXPECT_STREQ(cat->catalog, "altmake");
  EXPECT_STREQ(cat->library, "make_src");
  EXPECT_EQ(cat->facility, 2);
  EXPECT_EQ(cat->count, 185);
  EXPECT_EQ(cat->numbers[136], 137);
  EXPECT_EQ(cat->numbers[137], 139);
  EXPECT_EQ(cat->numbers[184], 186);
  EXPECT_STREQ(cat->texts[184],
               "The length of the name of the target %s exceeds the maximum size.\n");
  fresh();
  am_g->place = "makefile";
  am_g->place_line = 12;
  testing::internal::CaptureStderr();
  try {
    am_fatal(AM_M_UNKNOWN_OPTION, "x");
  } catch (am_exit_t& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "altmake: makefile (line 12): Unknown option 'x'. Stop.\n");
  am_g->place.clear();
  testing::internal::CaptureStderr();
  am_warn(AM_M_CANT_READ_MAKEFILE, "100%s.mk");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "altmake: Can't read makefile '100%s.mk' (warning).\n");
  EXPECT_EQ(am_msg_text(4, "x"), "Can't %do 'x'");
}

TEST(AltmakeMessages, TraceBarsAndCorners) {
  fresh();
  am_g->update_depth = 3;
  testing::internal::CaptureStdout();
  am_trace_msg(AM_M_MAKE_BEGIN_FOR_TEST, "t");
  am_trace_corner(0, AM_M_MAKE_BEGIN_FOR_TEST, "t");
  am_trace_corner(2, AM_M_MAKE_BEGIN_FOR_TEST, "t");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "|   |   |>>> Make t <<<\n|   |   +>>> Make t <<<\n|   |   *>>> Make t <<<\n");
}

TEST(AltmakeMessages, BufferPool) {
  fresh();
  char* a = am_buf_get(64);
  char* b = am_buf_get(128);
  am_buf_release(a);
  EXPECT_EQ(am_buf_get(64), a);   // a free buffer of the same capacity is reused
  char* c = am_buf_grow(a, 100);  // b is in use, so the memory grows
  EXPECT_NE(c, nullptr);
  am_buf_release(c);
  am_buf_release(b);
  static char* twice;
  twice = am_buf_get(16);
  am_buf_release(twice);
  EXPECT_EQ(exit_of([] { am_buf_release(twice); }), 1);
  static char stray[4];
  EXPECT_EQ(exit_of([] { am_buf_release(stray); }), 1);
  EXPECT_EQ(exit_of([] { am_buf_grow(stray, 8); }), 1);
  am_buf_free_all();
}

TEST(AltmakeNames, HashBucketsAndStems) {
  fresh();
  EXPECT_EQ(am_name_hash("a/b"), am_name_hash("A\\B"));
  EXPECT_EQ(am_name_hash("Makefile"), am_name_hash("makefile"));
  EXPECT_EQ(am_pattern_stem("a.obj", "%.obj", 0), 1);
  EXPECT_EQ(am_pattern_stem("obj", "%.obj", 0), 32767);
  EXPECT_EQ(am_pattern_stem("xa.obj", "x%.obj", 1), 1);
  std::vector<std::string> w = am_words("a \"b c\" d", AM_TOK_NMAKE);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[1], "b c");
  am_set_emulation('N');
  w = am_words("\"\" {a b}x y", AM_TOK_QUOTED);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], "\"");
  EXPECT_EQ(w[1], "{a b}x");
  w = am_words("a\\;b;c", AM_TOK_SEP, ';');
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], "a;b");
  std::string src, tgt;
  EXPECT_TRUE(am_parse_suffix_rule_name("{src}.c{obj}.obj", &src, &tgt));
  EXPECT_EQ(src, "src/%.c");
  EXPECT_EQ(tgt, "obj/%.obj");
  EXPECT_FALSE(am_parse_suffix_rule_name(".c/x.obj", &src, &tgt));
}

TEST(AltmakeModel, FailureMarkingReachesDependents) {
  fresh();
  read("top : mid other\nmid : leaf\nother : fine\ng1 g2 + : leaf\n");
  am_mark_failed(am_target_find("leaf", nullptr));
  for (const char* n : {"leaf", "mid", "top", "g1", "g2"})
    EXPECT_TRUE(am_target_find(n, nullptr)->state & AM_TS_FAILED) << n;
  EXPECT_FALSE(am_target_find("other", nullptr)->state & AM_TS_FAILED);
  EXPECT_FALSE(am_target_find("fine", nullptr)->state & AM_TS_FAILED);
}

TEST(AltmakeModel, ScriptExpansionAndMacroList) {
  fresh('N');
  read("A = a\n");
  EXPECT_EQ(mac_expand_script("echo \"$(A)"), "echo \"a\"");
  EXPECT_EQ(mac_expand_script("x 100%% %s"), "x 100% source_directory/");
  fresh('O');
  read(
      "CC = gcc\nFLAGS = -O\nprog : x\n\t$(CC) $(FLAGS:-O=-O2) $@ $(MAKEVERSION)\n\t$(CC) again\n");
  std::vector<std::string> l = getMacroList(am_target_find("prog", nullptr));
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "CC=gcc");
  EXPECT_EQ(l[1], "FLAGS=-O");
  EXPECT_EQ(rule_find(".c.obj"), nullptr);
  fresh('O', true);
  EXPECT_NE(rule_find(".c.obj"), nullptr);
  EXPECT_NE(rule_find("%.exe"), nullptr);
  EXPECT_TRUE(tgt_has_script("a.obj"));
  EXPECT_FALSE(tgt_has_script("a.unknown"));
}

TEST(AltmakeModel, ToolsIniSectionAndWildcards) {
  tv_testing::TempDir dir("am-ini");
  tv_testing::write_file(
      dir / "TOOLS.INI",
      "BEFORE = 1\n[other]\nOTHER = 1\n[NMAKE]\nINNMAKE = yes\n[x]\nAFTER = 1\n");
  tv_testing::write_file(dir / "makefile",
                         "%echo [$(BEFORE)$(OTHER)$(INNMAKE)$(AFTER)]\nall : *.none\n");
  auto r = am_test::run(dir.str(), {"-EN"});
  EXPECT_EQ(r.out, "[yes]\n");
  EXPECT_TRUE(contains(r.err, "Dependency-line wildcard '*.none' is empty (warning)."));
}

}  // namespace
