// Conditional directives: recognition and evaluation of single lines, and
// the branch selection the input stack makes in the GNU line mode.

#include <string>

#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf.h"
#include "mmake/mf_io.h"
#include "mmake_test_util.h"

namespace {

struct macros {
  list_handle_t list = list_create(nullptr, 0);
  bldr_macro_table_t* t = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
  macros() {
    bldr_macro_define(t, "X", "x", 0);
    bldr_macro_define(t, "EMPTY", "", 0);
    bldr_macro_define(t, "AB", "a,b", 0);
    list_append(list, t);
    bldr_ctl_set_expansion_list(list);
  }
  ~macros() {
    bldr_ctl_set_expansion_list(nullptr);
    bldr_macro_term_table(t);
    list_destroy(&list);
  }
};

}  // namespace

TEST(MfCond, GnuLineKinds) {
  macros m;
  struct Case {
    const char* line;
    int evaluate, alternative, kind, error;
  } cases[] = {
      {"ifeq ($(UNDEF),)\n", 1, 0, 2, 0},
      {"ifeq ($(X),)\n", 1, 0, 3, 0},
      {"ifneq ($(X),)\n", 1, 0, 2, 0},
      {"ifeq ($(X),x)\n", 1, 0, 2, 0},
      {"ifeq (f(a,b),f(a,b))\n", 1, 0, 2, 0},
      {"ifeq \"a\" 'a'\n", 1, 0, 2, 0},
      {"ifeq 'a' \"b\"\n", 1, 0, 3, 0},
      {"  ifeq (a,b\n", 1, 0, 1, 1},
      {"ifeq a b\n", 1, 0, 1, 1},
      {"ifeq 'a'\n", 1, 0, 1, 1},
      {"ifdef X\n", 1, 0, 2, 0},
      {"ifdef EMPTY\n", 1, 0, 3, 0},
      {"ifndef EMPTY\n", 1, 0, 2, 0},
      {"ifdef\n", 1, 0, 1, 1},
      {"ifdef X\n", 0, 0, 3, 0},  // not evaluated while skipping
      {"else\n", 1, 0, 4, 0},
      {"else ifeq (a,a)\n", 0, 1, 4, 0},
      {"else ifeq (a,b)\n", 0, 1, 5, 0},
      {"else ifeq (a,b)\n", 1, 1, 4, 0},  // reading: not evaluated
      {"else ifdef X\n", 0, 0, 4, 0},
      {"endif\n", 1, 0, 6, 0},
      {"elif X\n", 1, 0, 0, 0},
      {"ifmake all\n", 1, 0, 0, 0},
      {"x = ifeq\n", 1, 0, 0, 0},
      {"\tifeq (a,a)\n", 1, 0, 2, 0},
  };
  for (auto& c : cases) {
    captured_messages msgs;
    mf_parse_error_flag = 0;
    int kind = -1;
    EXPECT_EQ(mf_cond_eval_line(c.line, MF_IO_MODE_GNU, nullptr, &kind, c.evaluate, c.alternative),
              0);
    EXPECT_EQ(kind, c.kind) << c.line;
    EXPECT_EQ(mf_parse_error_flag, c.error) << c.line;
    if (c.error) {
      EXPECT_TRUE(msgs.has("Invalid syntax in conditional line")) << c.line;
    }
  }
  mf_parse_error_flag = 0;
}

TEST(MfCond, RecognitionBySyntax) {
  struct Case {
    const char* line;
    int syntax, code;
  } cases[] = {
      {"#ifdef X\n", MF_IO_MODE_SGI, 1},
      {"# if X\n", MF_IO_MODE_SGI, 6},
      {".ifmake all\n", MF_IO_MODE_BSD, 5},
      {" .ifdef X\n", MF_IO_MODE_BSD, 14},
      {".\n", MF_IO_MODE_BSD, 14},
      {".elifndef A\n", MF_IO_MODE_BSD, 8},
      {"ifdefX\n", MF_IO_MODE_GNU, 1},
      {"ifeq (a,b)\n", MF_IO_MODE_BSD, 14},
      {"ifeq (a,b)\n", 0, 14},
      {".endif\n", MF_IO_MODE_BSD, 13},
      {"ifneq (a,b)\n", MF_IO_MODE_GNU, 3},
  };
  for (auto& c : cases)
    EXPECT_EQ(mf_cond_line_is_cond(c.line, c.syntax, nullptr), c.code) << c.line;
  // A malformed BSD expression fails the line and flags the parse.
  captured_messages msgs;
  int kind = -1;
  mf_parse_error_flag = 0;
  mf_cond_eval_line(".if (defined(X)\n", MF_IO_MODE_BSD, nullptr, &kind, 1, 0);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(mf_parse_error_flag, 1);
  mf_parse_error_flag = 0;
}

namespace {

// Reads a file in the GNU line mode; returns the text the scanner sees.
std::string read_gnu(const temp_cwd& dir, const std::string& text, captured_messages* msgs) {
  dir.write("Makefile", text);
  (void)msgs;
  list_handle_t l = list_create(nullptr, 0);
  list_append(l, const_cast<char*>("Makefile"));
  mf_parse_error_flag = 0;
  std::string s;
  if (mf_io_init(l, nullptr, nullptr, MF_IO_MODE_GNU, 0, 0) == 0)
    for (int c; (c = mf_io_input()) != 0;) s.push_back(static_cast<char>(c));
  mf_io_term();
  list_destroy(&l);
  return s;
}

}  // namespace

TEST(MfCond, GnuBranchSelection) {
  macros m;
  temp_cwd dir;
  std::string nest65, close65;
  for (int i = 0; i < 65; ++i) nest65 += "ifeq (a,a)\n", close65 += "endif\n";
  struct Case {
    std::string text, lines, message;
    int error;
  } cases[] = {
      {"ifeq ($(X),x)\nA\nelse\nB\nendif\nC\n", "A\nC\n\n", "", 0},
      {"ifeq ($(X),y)\nA\nelse ifdef X\nB\nelse\nD\nendif\n", "B\n\n", "", 0},
      {"ifdef NOPE\nifeq (a,a)\nA\nendif\nelse\nE\nendif\n", "E\n\n", "", 0},
      {"ifeq (a,\\\n   a)\nJ\nendif\n", "J\n\n", "", 0},
      {"else\nA\n", "A\n\n", "'else' directive without prior 'if'", 0},
      {"endif\nA\n", "A\n\n", "'endif' directive without prior 'if'", 0},
      {"ifeq (a,a)\nA\n", "A\n", "File \"Makefile\", line 3", 1},
      {"ifeq (\nA\nendif\nB\n", "\nA\nB\n\n", "Invalid syntax in conditional line", 1},
      {nest65 + "N\n" + close65, "", "Conditionals nested too deeply. Maximum is 64", 1},
  };
  for (auto& c : cases) {
    captured_messages msgs;
    std::string got = read_gnu(dir, c.text, &msgs);
    if (!c.lines.empty() || c.error == 0) {
      EXPECT_EQ(got, c.lines) << c.text;
    }
    EXPECT_EQ(mf_parse_error_flag, c.error) << c.text;
    if (!c.message.empty()) {
      EXPECT_TRUE(msgs.has(c.message)) << c.text << msgs.all();
    }
  }
  mf_parse_error_flag = 0;
}
