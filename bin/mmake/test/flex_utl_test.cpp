// Growable strings and the make utilities.

#include <cstdlib>
#include <cstring>

#include "mmake/mf.h"
#include "mmake_test_util.h"

TEST(MfFlex, GrowthKeepsInlineBufferAndDoubles) {
  mf_flex_inline_t b;
  mf_flex_string_t* fs = mf_flex_init(&b);
  ASSERT_EQ(mf_flex_append_str(&fs, std::string(95, 'x').c_str()), 0);
  EXPECT_EQ(mf_utl_grow_flex_string(fs, 4), fs);  // room 5 > 4
  mf_flex_string_t* g = mf_utl_grow_flex_string(fs, 5);
  ASSERT_NE(g, fs);
  EXPECT_EQ(mf_flex_cap(g), 200u);
  EXPECT_EQ(mf_flex_len(g), 95u);
  EXPECT_EQ(b.chars[0], 'x');  // the inline buffer is left as it was
  mf_flex_append_str(&g, std::string(95, 'y').c_str());
  mf_flex_string_t* h = mf_utl_grow_flex_string(g, 500);  // 400 < 700, so 800
  EXPECT_EQ(mf_flex_cap(h), 800u);
  EXPECT_EQ(std::string(h->chars, 3), "xxx");
  mf_flex_free(h);
  mf_flex_string_t zero{nullptr, nullptr};
  zero.end = zero.limit = zero.chars;
  EXPECT_EQ(mf_utl_grow_flex_string(&zero, 1), nullptr);
}

TEST(MfFlex, ModifyInPlace) {
  mf_flex_inline_t b;
  mf_flex_string_t* fs = mf_flex_init(&b);
  mf_flex_append_str(&fs, "abcdefg");
  mf_utl_modify_flex_string(fs, 2, 3, "XY", 2);
  EXPECT_STREQ(fs->chars, "abXYfg");
  EXPECT_EQ(mf_flex_len(fs), 6u);
  fs = mf_utl_grow_flex_string(fs, 2);
  mf_utl_modify_flex_string(fs, 2, 2, "1234", 4);
  EXPECT_STREQ(fs->chars, "ab1234fg");
  // Appending text longer than the inline buffer moves it to the heap.
  ASSERT_EQ(mf_flex_append_str(&fs, std::string(300, 'z').c_str()), 0);
  EXPECT_EQ(mf_flex_len(fs), 308u);
  mf_flex_free(fs);
}

TEST(MfUtl, ShellOutputJoinsLinesAndKeepsStatus) {
  struct {
    const char *cmd, *out;
    int status;
  } cases[] = {
      {"printf 'a\\nb\\n'", "a b", 0},
      {"true", "", 0},
      {"printf 'x\\r\\n'; exit 3", "x", 3},
  };
  for (auto& c : cases) {
    int status = -1;
    char* out = nullptr;
    ASSERT_EQ(mf_utl_fetch_shcmd_output(c.cmd, MF_AREA_HEAP, &status, &out), 0) << c.cmd;
    EXPECT_STREQ(out, c.out) << c.cmd;
    EXPECT_EQ(status, c.status) << c.cmd;
    std::free(out);
  }
  // A line longer than the read buffer is joined without a blank.
  std::string cmd = "head -c 20000 /dev/zero | tr '\\0' 'q'";
  int status;
  char* out = nullptr;
  ASSERT_EQ(mf_utl_fetch_shcmd_output(cmd.c_str(), MF_AREA_HEAP, &status, &out), 0);
  EXPECT_EQ(std::string(out), std::string(20000, 'q'));
  std::free(out);
}

TEST(MfUtl, PutenvForceRemovesAndEmptyIsNoop) {
  setenv("MF_UTL_T", "1", 1);
  EXPECT_EQ(mf_utl_putenv_var("MF_UTL_T", "", 0), 0);
  EXPECT_STREQ(getenv("MF_UTL_T"), "1");
  EXPECT_EQ(mf_utl_putenv_var("MF_UTL_T", "", 1), 0);
  EXPECT_EQ(getenv("MF_UTL_T"), nullptr);
  captured_messages m;
  EXPECT_EQ(mf_utl_putenv_var("", "x", 0), 1001);
  EXPECT_TRUE(m.has("Null macro name - unable to putenv"));
}

TEST(MfUtl, ReplaceOrAppendMacroValue) {
  list_handle_t l = list_create(nullptr, 0);
  char x[] = "X=1", ml[] = "MAKELEVEL=1";
  list_append(l, x);
  list_append(l, ml);
  EXPECT_EQ(mf_utl_replace_or_append_macro_value(l, "MAKELEVEL=2"), 1);
  ASSERT_EQ(list_count(l), 2u);
  EXPECT_STREQ(static_cast<char*>(list_nth(l, 0)), "X=1");
  EXPECT_STREQ(static_cast<char*>(list_nth(l, 1)), "MAKELEVEL=2");
  // White space before "=" never replaces an entry.
  EXPECT_EQ(mf_utl_replace_or_append_macro_value(l, "X =5"), 0);
  EXPECT_EQ(list_count(l), 3u);
  std::free(list_nth(l, 1));
  std::free(list_nth(l, 2));
  list_destroy(&l);
}

TEST(MfUtl, GlobExpandListReplacesPatternsInPlace) {
  temp_cwd d;
  d.write("a.c");
  d.write("b.c");
  stg_area_t area = stg_create_area(0);
  list_handle_t l = list_create(area, 0);
  char p1[] = "first", p2[] = "*.c", p3[] = "last", p4[] = "*.none";
  for (char* p : {p1, p2, p3, p4}) list_append(l, p);
  mf_utl_glob_expand_list(l, area);
  std::string joined;
  for (size_t i = 0; i < list_count(l); ++i)
    joined += std::string(static_cast<char*>(list_nth(l, i))) + ",";
  EXPECT_EQ(joined, "first,a.c,b.c,last,*.none,");
  stg_free_area(area);
}

TEST(MfUtl, BigStringsPrintInPieces) {
  captured_messages m;
  mf_utl_imsg_print_bigstr(IMSG_OUTPUT, std::string(40000, 'a').c_str());
  ASSERT_EQ(m.lines.size(), 3u);
  EXPECT_EQ(m.lines[0].second.size(), 16383u);
  EXPECT_EQ(m.lines[2].second.size(), 7234u);
  mf_utl_imsg_print_bigstr_nl(IMSG_OUTPUT, "x");
  EXPECT_EQ(m.lines.back().second, "\n");
}

TEST(MfEnvRecord, KeepsFirstPositionAndLastValue) {
  captured_messages m;
  ASSERT_EQ(mf_initialize_getenv(), 0);
  unsetenv("MF_REC_UNSET");
  mf_getenv("MF_REC_UNSET");
  mf_printenv();
  EXPECT_TRUE(m.lines.empty());
  setenv("MF_REC_A", "1", 1);
  setenv("MF_REC_B", "2", 1);
  mf_getenv("MF_REC_A");
  mf_getenv("MF_REC_B");
  setenv("MF_REC_A", "3", 1);
  mf_getenv("MF_REC_A");
  mf_printenv();
  EXPECT_EQ(
      m.all(),
      "\n# --- Active make-related environment variables ---\n#\tMF_REC_A=3\n#\tMF_REC_B=2\n");
  mf_finalize_getenv();
}

TEST(MfVerbosity, SetExportsBothVariables) {
  mf_set_verbosity(3);
  EXPECT_EQ(mf_verbosity, 3);
  EXPECT_STREQ(getenv("TVANE_VERBOSITY"), "3");
  EXPECT_STREQ(getenv("TOLVANE_BLD_VERBOSITY"), "3");
  mf_set_verbosity(0);
  unsetenv("TVANE_VERBOSITY");
  unsetenv("TOLVANE_BLD_VERBOSITY");
}
