// Lexer support: the rest of a logical line through continuations, define
// bodies and comments, line ends, script lines and the line buffer.

#include <cstdlib>
#include <string>

#include "../src/mf_int.h"
#include "mmake/mf_io.h"
#include "mmake/mf_lex.h"
#include "mmake_test_util.h"

namespace {

struct lex_fixture : ::testing::Test {
  temp_cwd dir;
  mf_parse_params_t params{};
  list_handle_t files = nullptr;
  void open(const std::string& text, mf_compat_variant_t v = MF_COMPAT_VARIANT_STD) {
    dir.write("Makefile", text);
    params = mf_parse_params_t{};
    params.variant = v;
    mf_parse_params = &params;
    mf_parse_error_flag = 0;
    files = list_create(nullptr, 0);
    list_append(files, const_cast<char*>("Makefile"));
    ASSERT_EQ(mf_io_init(files, nullptr, nullptr, MF_IO_MODE_STREAM, 0, 0), 0);
    mf_lex_init();
  }
  std::string rest() {
    std::string s;
    for (int c; (c = mf_io_input()) != 0;) s.push_back(static_cast<char>(c));
    return s;
  }
  void TearDown() override {
    mf_io_term();
    list_destroy(&files);
    mf_parse_params = nullptr;
    mf_parse_error_flag = 0;
    unsetenv("TVANE_RFE46184");
  }
};

}  // namespace

TEST_F(lex_fixture, ContinuationsByDialect) {
  struct Case {
    const char* text;
    mf_compat_variant_t v;
    int keep_state;
    const char *line, *left;
  } cases[] = {
      {"a   \\\n   b\nnext\n", MF_COMPAT_VARIANT_GNU, 0, "a b", "\nnext\n\n"},
      {"a   \\\n   b\nnext\n", MF_COMPAT_VARIANT_STD, 1, "a    b", "\nnext\n\n"},
      {"v \\\n\nb\nz\n", MF_COMPAT_VARIANT_STD, 1, "v   b", "\nz\n\n"},  // empty line joined too
      {"a\\\\\nb\n", MF_COMPAT_VARIANT_STD, 1, "a\\\\", "\nb\n\n"},      // escaped backslash
      {"last", MF_COMPAT_VARIANT_STD, 1, "last", "\n"},
  };
  for (auto& c : cases) {
    open(c.text, c.v);
    const char* got = mf_lex_fetch_line(1, c.keep_state, 0, 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), c.line) << c.text;
    EXPECT_EQ(rest(), c.left) << c.text;
    TearDown();
  }
}

TEST_F(lex_fixture, BackslashBlankWarnsAndRfeStopsAtEmptyLine) {
  {
    captured_messages msgs;
    open("a \\  \nb\n");
    EXPECT_STREQ(mf_lex_fetch_line(1, 1, 0, 0), "a \\  ");
    EXPECT_TRUE(msgs.has("Possible continuation character (\\) followed by whitespace"))
        << msgs.all();
    TearDown();
  }
  setenv("TVANE_RFE46184", "1", 1);
  open("v \\\n\nb\n");
  EXPECT_STREQ(mf_lex_fetch_line(1, 1, 0, 0), "v  ");
}

TEST_F(lex_fixture, DefineBodies) {
  open("\nx:\n\tcmd\n  # gone\n  y = 1\nendef\nafter\n", MF_COMPAT_VARIANT_GNU);
  mf_lex_set_in_define_body(1);
  const char* body = mf_lex_fetch_line(1, 0, 0, 0);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(std::string(body), "x:\n\tcmd\n\ny = 1");  // the comment leaves its line end
  mf_lex_set_in_define_body(0);
  EXPECT_EQ(rest(), "\nafter\n\n");
  TearDown();
  open("\nnever ends\n", MF_COMPAT_VARIANT_GNU);
  mf_lex_set_in_define_body(1);
  EXPECT_EQ(mf_lex_fetch_line(1, 0, 0, 0), nullptr);
  EXPECT_EQ(mf_parse_error_flag, 1);
  mf_lex_set_in_define_body(0);
}

TEST_F(lex_fixture, CommentsScriptLinesAndLineEnds) {
  open("# c \\\nstill comment\nreal\n");
  mf_lex_comment();
  EXPECT_EQ(rest(), "\nreal\n\n");
  TearDown();

  open("\tcc -o $@ # kept\nx\n");
  EXPECT_EQ(mf_lex_script_line(""), 1);
  EXPECT_STREQ(mf_script_line, "cc -o $@ # kept");
  TearDown();

  open("\n");
  mf_lex_single_colon();
  EXPECT_EQ(mf_lex_eol("\n"), 1);
  EXPECT_EQ(mf_io_input(), '\n');  // pushed back, then silent
  EXPECT_EQ(mf_lex_eol("\n"), 0);
  TearDown();

  open(" command\n", MF_COMPAT_VARIANT_GNU);
  EXPECT_EQ(mf_lex_eol(";"), 0);
  EXPECT_EQ(mf_lex_semicolon_seen(), 1);
  EXPECT_EQ(mf_lex_script_line(""), 1);
  EXPECT_STREQ(mf_script_line, "command");
}

TEST_F(lex_fixture, LineBufferAndSmallHelpers) {
  open("abc: def ghi\n");
  for (int i = 0; i < 3; ++i) mf_io_input();
  ASSERT_EQ(mf_lex_fill_linebuf("abc"), 0);
  EXPECT_STREQ(mf_lex_linebuf(), "abc: def ghi");
  mf_lex_unfill_linebuf(5);
  EXPECT_STREQ(mf_lex_linebuf(), "abc: ");
  EXPECT_EQ(mf_io_spos_column(), 5);
  EXPECT_EQ(rest(), "def ghi\n\n");

  struct Strip {
    const char* in;
    int esc, sun;
    const char* out;
  } strips[] = {
      {"a b # c", 1, 0, "a b "},
      {"a\\#b#c", 1, 0, "a#b"},
      {"a\\#b#c", 0, 1, "a\\#b"},
      {"a\\#b", 0, 0, "a\\"},
  };
  for (auto& s : strips) {
    char* r = mf_lex_strip_comment(s.in, s.esc, s.sun);
    EXPECT_STREQ(r, s.out) << s.in;
    stg_free(r);
  }
  EXPECT_STREQ(mf_lex_utl_printified_string("a\tb\n\001"), "a\\tb\\n\\001");
  char nl[] = "a\n b\n\nc\n";
  EXPECT_EQ(mf_lex_compress_nl(nl), 1);
  EXPECT_STREQ(nl, "a b\nc");
  captured_messages msgs;
  mf_lex_output("\x01");
  EXPECT_TRUE(msgs.has("Unrecognized character \"\\001\""));
  EXPECT_EQ(mf_parse_error_flag, 1);
}

TEST_F(lex_fixture, MacroDefinitions) {
  struct Case {
    const char *matched, *rest;
    int kind;
    mf_compat_variant_t v;
    const char *name, *value;
  } cases[] = {
      {"X+=", " a b\n", MF_MACDEF_APPEND, MF_COMPAT_VARIANT_STD, "X", "a b"},
      {"a+ =", " b\n", MF_MACDEF_PLAIN, MF_COMPAT_VARIANT_STD, "a+", "b"},
      {"V =", " a # c\n", MF_MACDEF_PLAIN, MF_COMPAT_VARIANT_SUN, "V", "a"},
      {"V =", " a # c\n", MF_MACDEF_PLAIN, MF_COMPAT_VARIANT_STD, "V", "a "},
      {"V =", " a\\#b\n", MF_MACDEF_PLAIN, MF_COMPAT_VARIANT_SUN, "V", "a\\#b"},
      {"V =", " a\\#b\n", MF_MACDEF_PLAIN, MF_COMPAT_VARIANT_GNU, "V", "a#b"},
      {"define", " D\n  one\n  two\nendef\n", MF_MACDEF_DEFINE, MF_COMPAT_VARIANT_GNU, "D",
       "one\ntwo"},
  };
  for (auto& c : cases) {
    open(c.rest, c.v);
    ASSERT_EQ(mf_lex_macro_def(c.matched, c.kind), 1) << c.matched << c.rest;
    EXPECT_STREQ(mf_macro_definition.name, c.name) << c.matched << c.rest;
    EXPECT_STREQ(mf_macro_definition.value, c.value) << c.matched << c.rest;
    EXPECT_EQ(mf_macro_definition.kind, c.kind);
    TearDown();
  }
  {
    captured_messages msgs;
    open("   \nx\n", MF_COMPAT_VARIANT_GNU);
    EXPECT_EQ(mf_lex_macro_def("define", MF_MACDEF_DEFINE), 0);
    EXPECT_EQ(msgs.lines.size(), 0u);
    TearDown();
  }
  captured_messages msgs;
  open(" lib%.a\n", MF_COMPAT_VARIANT_GNU);
  EXPECT_EQ(mf_lex_macro_def(".LIBPATTERNS =", MF_MACDEF_PLAIN), 1);
  EXPECT_FALSE(msgs.has("not a good pattern"));
  TearDown();
  open(" libx.a\n", MF_COMPAT_VARIANT_GNU);
  EXPECT_EQ(mf_lex_macro_def(".LIBPATTERNS =", MF_MACDEF_PLAIN), 1);
  EXPECT_TRUE(msgs.has(".LIBPATTERNS element `libx.a' is not a good pattern"));
}

TEST_F(lex_fixture, IncludeDirectives) {
  dir.write("a.mk", "A\n");
  dir.write("b.mk", "B\n");
  struct Case {
    const char* rest;
    mf_compat_variant_t v;
    int must, syntax;
    const char *read, *message;
  } cases[] = {
      {" a.mk b.mk\nz\n", MF_COMPAT_VARIANT_STD, 1, 0, "\nA\n\n\nz\n\n", nullptr},
      {" a.mk b.mk\nz\n", MF_COMPAT_VARIANT_GNU, 1, 4, "\nA\n\nB\n\n\nz\n\n", nullptr},
      {" ?.mk\nz\n", MF_COMPAT_VARIANT_GNU, 1, 4, "\nA\n\nB\n\n\nz\n\n", nullptr},
      {" $(NOTHING)\nz\n", MF_COMPAT_VARIANT_GNU, 1, 4, "\nz\n\n", "No file name for 'include'"},
      {" missing.mk\nz\n", MF_COMPAT_VARIANT_GNU, 0, 4, "\nz\n\n", nullptr},
      {" missing.mk\nz\n", MF_COMPAT_VARIANT_STD, 1, 0, "\nz\n\n",
       "Unable to open include file \"missing.mk\""},
      {" \"a.mk\"\nz\n", MF_COMPAT_VARIANT_SGISMAKE, 1, 2, "\nA\n\n\nz\n\n", nullptr},
      {" a.mk\nz\n", MF_COMPAT_VARIANT_SGISMAKE, 1, 1, "\nz\n\n", nullptr},
      {" \nz\n", MF_COMPAT_VARIANT_STD, 1, 0, "\nz\n\n", "Include directive with no filename"},
  };
  for (auto& c : cases) {
    captured_messages msgs;
    open(c.rest, c.v);
    mf_lex_include(c.must, c.syntax);
    EXPECT_EQ(rest(), c.read) << c.rest << c.syntax;
    if (c.message) {
      EXPECT_TRUE(msgs.has(c.message)) << msgs.all();
    }
    TearDown();
  }
}
