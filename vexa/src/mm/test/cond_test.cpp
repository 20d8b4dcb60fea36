// Conditionals, loops and the test-expression language.
#include "am_test_util.h"

namespace {

using am_test::fresh;
using am_test::read;
using am_test::value;
using tv_testing::contains;

struct ExprCase {
  const char* expr;
  int want;
};

TEST(AltmakeCond, TestExpressions) {
  tv_testing::TempDir dir("am-expr");
  tv_testing::write_file(dir / "full", "x");
  tv_testing::write_file(dir / "empty", "");
  std::string d = dir.str();
  fresh('O');
  read("X = 1\nL = a b c\nE =\n");
  const ExprCase cases[] = {
      {"10 > 9", 1},
      {"10 > 9a", 0},
      {"abc == ABC", 0},  // target names keep their case here
      {"\"a b\" == 'a b'", 1},
      {"!defined(Y) && 1", 1},
      {"0 && 0 || 1", 0},  // a && (b || c)
      {"1 || 0 && 0", 1},
      {"(0 && 0) || 1", 1},
      {"defined(X)", 1},
      {"%defined(X)", 1},
      {"null(E)", 1},
      {"null(X)", 0},
      {"length(L)", 5},
      {"member(b, $(L))", 1},
      {"member(z, $(L))", 0},
      {"abc", 1},
      {"0", 0},
      {"\"\"", 0},
      {"007", 1},
      {"1 != 2", 1},
      {"2 <= 2", 1},
      {"3 >= 4", 0},
      {"! 0", 1},
      {"%status == 0", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(expr_eval(am_test::expand(c.expr)), c.want != 0) << c.expr;
  const ExprCase files[] = {
      {"-f full", 1},       {"-d .", 1},      {"-d full", 0},    {"-e nothere", 0},
      {"-z empty", 1},      {"-z full", 0},   {"-r full", 1},    {"-w full", 1},
      {"exists(full)", 1},  {"dir(full)", 0}, {"file(full)", 1}, {"empty(empty)", 1},
      {"time(nothere)", 0},
  };
  std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  for (const auto& c : files) EXPECT_EQ(expr_eval(c.expr), c.want) << c.expr;
  std::filesystem::current_path(cwd);
}

TEST(AltmakeCond, ExpressionErrorsAreFatal) {
  const std::pair<const char*, const char*> cases[] = {
      {"a & b", "Test: bad operator \"& b\""},
      {"\"abc", "Test: unmatched quote \"\"abc\""},
      {"nosuch(x)", "Test: unknown function \"nosuch(x)\""},
      {"defined()", "Test: no operand before \"defined()\""},
      {"(1", "Test: ')' expected; got \"<end of line>\""},
      {"1 ==", "Test: bad second operand \"<end of line>\""},
      {"1 2", "Test: unexpected \"2\""},
      {"", "Test: bad expression \"<end of line>\""},
  };
  for (const auto& c : cases) {
    fresh('O');
    auto r = read(std::string("%if ") + c.first + "\n%endif\n");
    EXPECT_EQ(r.status, 1) << c.first;
    EXPECT_EQ(r.err, std::string("altmake: t.mk (line 1): ") + c.second + ". Stop.\n") << c.first;
  }
}

TEST(AltmakeCond, BranchesPickOneLine) {
  fresh('O');
  read(
      "%if 0\nA = if\n%elif 1\nA = elif\n%elif 1\nA = elif2\n%else\nA = else\n%endif\n"
      "%ifdef A\nB = def\n%endif\n%ifndef A\nB = undef\n%endif\n"
      "!if 1\nC = bang\n!endif\n"
      "%if 0\n%if 1\nD = inner\n%endif\n%else\nD = outer\n%endif\n");
  EXPECT_EQ(value("A"), "elif");
  EXPECT_EQ(value("B"), "def");
  EXPECT_EQ(value("C"), "bang");
  EXPECT_EQ(value("D"), "outer");
  fresh('N');
  read("!if 0\nA = 0\n!else if 1\nA = 1\n!endif\n!if 0\n!elseifdef OS\nB = os\n!endif\n");
  EXPECT_EQ(value("A"), "1");
  EXPECT_EQ(value("B"), "os");
  fresh('P');
  read("%if 1\nA = pm\n%end\n");
  EXPECT_EQ(value("A"), "pm");
}

TEST(AltmakeCond, NestingStopsAt33) {
  std::string in32, out32, in33, out33;
  for (int i = 0; i < 32; i++) {
    in32 += "%if 1\n";
    out32 += "%endif\n";
  }
  fresh('O');
  auto r = read(in32 + "A = deep\n" + out32);
  EXPECT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(value("A"), "deep");
  fresh('O');
  r = read(in32 + "%if 1\n" + out32 + "%endif\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "altmake: t.mk (line 33): Directive nesting too deep.  Max 32 levels. Stop.\n");
}

TEST(AltmakeCond, WrongBlockMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {"%else\n", "else without if"},
      {"%elif 1\n", "elseif without if"},
      {"%endif\n", "endif without if"},
      {"%end\n", "end without while/foreach"},
      {"%break\n", "break/continue without while/foreach"},
      {"%while 1\n%end\n", "end without while/foreach"},  // a makefile %while opens no block
      {"%foreach x a\n%endif\n", "Unterminated 'foreach' from line 1"},
      {"%if 1\n%end\n", "Unterminated 'if' from line 1"},
      {"%foreach\n%end\n", "Bad foreach ''"},
  };
  for (const auto& c : cases) {
    fresh('O');
    auto r = read(c.first);
    EXPECT_EQ(r.status, 1) << c.first;
    EXPECT_TRUE(contains(r.err, std::string(c.second) + ". Stop.")) << c.first << r.err;
  }
}

TEST(AltmakeCond, ForeachReplaysItsBody) {
  fresh('O');
  auto r = read(
      "L =\n"
      "%foreach w in a b c d\n"
      "%if $(w) == b\n%continue\n%endif\n"
      "%if $(w) == d\n%break\n%endif\n"
      "L += $(w)\n"
      "t_$(w) : $(w).c\n"
      "%end\n"
      "%foreach v\n%end\n"
      "AFTER = $(w)\n");
  EXPECT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(value("L"), " a c");  // += onto an empty value keeps the blank
  EXPECT_EQ(am_test::deps("t_a"), "a.c");
  EXPECT_EQ(am_test::deps("t_c"), "c.c");
  EXPECT_EQ(am_test::deps("t_b"), "<none>");
  EXPECT_EQ(value("AFTER"), "");  // the loop variable is gone again
  fresh('O');
  read("w = kept\n%foreach w\n%end\n%foreach w in\nX = never\n%end\n");
  EXPECT_EQ(value("w"), "kept");
  EXPECT_EQ(value("X"), "<undefined>");
}

TEST(AltmakeCond, ActionDirectives) {
  fresh('O');
  testing::internal::CaptureStdout();
  auto r = read(
      "%set A = 1\n%setenv AM_TEST_VAR = %AM_TEST_NONE%;x\n%getenv AM_TEST_VAR GOT\n"
      "%echo -n no newline\n%message hello\n%undef A\n%chdir /\n");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "no newlinehello\n");
  EXPECT_EQ(value("A"), "<undefined>");
  EXPECT_EQ(value("GOT"), "%AM_TEST_NONE%;x");
  EXPECT_EQ(r.err, "altmake: t.mk (line 7): Directive failed: %chdir / (warning).\n");
  fresh('O');
  setenv("AM_TEST_PATHX", "/p1", 1);
  read("%setenv AM_TEST_PATHX = %AM_TEST_PATHX%;/p2\n");
  EXPECT_STREQ(getenv("AM_TEST_PATHX"), "/p1;/p2");
  fresh('O');
  r = read("%error 3 stop here\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "stop here\n");
  fresh('O');
  r = read("%exit\n");
  EXPECT_EQ(r.status, 1);
  fresh('O');
  r = read("%abort -4 x\n");
  EXPECT_EQ(r.status, 0);
  fresh('O');
  read("%exec exit 3\nS = $(status)\n");
  EXPECT_EQ(value("S"), "3");
}

}  // namespace
