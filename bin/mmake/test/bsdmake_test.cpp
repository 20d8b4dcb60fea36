// Variables, modifiers, conditions and one-shell job scripts of the
// BSD-style dialects.

#include <cstdlib>
#include <cstring>
#include <string>

#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake/bsdmake.h"
#include "mmake/mf_io.h"
#include "mmake_test_util.h"

namespace {

struct bscope {
  list_handle_t list = list_create(nullptr, 0);
  bldr_macro_table_t* t = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
  bscope() {
    list_append(list, t);
    bldr_ctl_set_expansion_list(list);
    mf_parse_error_flag = 0;
  }
  ~bscope() {
    bldr_ctl_set_expansion_list(nullptr);
    bldr_macro_term_table(t);
    list_destroy(&list);
    mf_parse_error_flag = 0;
  }
  void def(const char* n, const char* v) { bldr_macro_define(t, n, v, 0); }
  std::string x(const char* text, int mode = BSDMAKE_MODE_EMPTY, int* status = nullptr) {
    char* r = nullptr;
    int st = bsdmake_var_expand_line(list, text, mode, MF_AREA_HEAP, &r, nullptr, nullptr, 1);
    if (status) *status = st;
    std::string s = st == 0 ? r : "<fail>";
    if (st == 0) stg_free(r);
    return s;
  }
};

}  // namespace

TEST(BsdmakeVar, ModifiersTable) {
  bscope s;
  s.def("SRCS", "a.c b.h c.c");
  s.def("V", "x.c x.c");
  s.def("W", "x.c y");
  s.def("P", "a/b c");
  s.def("Q", "x.d/y z.c");
  s.def("SP", "  a.c   b.c ");
  s.def("TB", "b a/");
  s.def("B", "b");
  s.def("C", "co:lon plain");
  s.def("R", "$(SRCS:M*.c)");
  struct {
    const char *text, *want;
  } cases[] = {
      {"${SRCS:M*.c}", "a.c c.c"},
      {"${SRCS:N*.c}", "b.h"},
      {"${SRCS:M*.c:R}", "a c"},
      {"${SRCS:.c=.o}", "a.o b.h c.o"},
      {"${SRCS:=.x}", "a.c.x b.h.x c.c.x"},
      {"${V:S/x/y/}", "y.c x.c"},
      {"${V:S/x/y/g}", "y.c y.c"},
      {"${V:S/^/p/}", "px.c x.c"},
      {"${V:S/$/.o/g}", "x.c.o x.c.o"},
      {"${V:S/x/&&/}", "xx.c x.c"},
      {"${V:S/x/$(B)/g}", "b.c b.c"},
      {"${V:S|x|a\\|b|}", "a|b.c x.c"},
      {"${W:S/^x.c$//g}", "y"},
      {"${P:T}", "b c"},
      {"${P:H}", "a ."},
      {"${Q:E}", "d/y c"},
      {"${Q:R}", "x z"},
      {"${SP:R}", "a b"},
      {"${V:}", "x.c x.c"},
      {"${TB:T}", "b "},
      {"${SRCS:M}", ""},
      {"${SRCS:N}", "a.c b.h c.c"},
      {"${C:Mco\\:*}", "co:lon"},
      {"$(R)", "a.c c.c"},
      {"a $$ $(B)b", "a $ bb"},
      {"tail $", "tail $"},
      {"$B$(SRCS:S/.c/.o/g:M*.o)", "ba.o c.o"},
  };
  for (const auto& c : cases) {
    int st = -1;
    EXPECT_EQ(s.x(c.text, BSDMAKE_MODE_EMPTY, &st), c.want) << c.text;
    EXPECT_EQ(st, 0) << c.text;
    EXPECT_EQ(mf_parse_error_flag, 0) << c.text;
  }
}

TEST(BsdmakeVar, ModesAndErrors) {
  bscope s;
  s.def("V", "abc");
  s.def("SELF", "$(SELF)");
  EXPECT_EQ(s.x("a $(U) b", BSDMAKE_MODE_EMPTY), "a  b");
  EXPECT_EQ(s.x("a $(U) b", BSDMAKE_MODE_KEEP), "a $(U) b");
  struct {
    const char *text, *msg;
    int flag;
  } fails[] = {
      {"a $(U) b", "Undefined variable \"$(U)\".", 1},
      {"${V:Q}", "Unknown modifier 'Q'.", 1},
      {"${V:S/a/b/x}", "Unclosed substitution for \"S/a/b/x\" (missing '}').", 1},
      {"$(V", "Unclosed substitution for \"V\" (missing ')').", 1},
      {"$(V:M*", "Unclosed substitution for \"V\" (missing ')').", 1},
      {"$(SELF)", "Circular definition for macro \"SELF\".", 0},
  };
  for (const auto& c : fails) {
    captured_messages m;
    mf_parse_error_flag = 0;
    int st = 0;
    EXPECT_EQ(s.x(c.text, BSDMAKE_MODE_ERROR, &st), "<fail>") << c.text;
    EXPECT_EQ(st, MF_ST_ERROR);
    EXPECT_TRUE(m.has(c.msg)) << c.text << ": " << m.all();
    EXPECT_EQ(mf_parse_error_flag, c.flag) << c.text;
    EXPECT_EQ(m.has("File \""), c.flag == 1) << c.text;
  }
  // The circular definition is reported once, also where a ":S" text
  // drops the failed references at every level.
  s.def("Z", "a");
  s.def("TWICE", "$(Z:S/${TWICE}/${TWICE}/)");
  for (const char* text : {"$(SELF)", "$(TWICE)"}) {
    captured_messages m;
    s.x(text);
    size_t n = 0;
    for (auto& l : m.lines) n += l.second.find("Circular") != std::string::npos;
    EXPECT_EQ(n, 1u);
  }
  // An unclosed :S keeps the value before it and flags the parse.
  captured_messages m;
  mf_parse_error_flag = 0;
  EXPECT_EQ(s.x("${V:S/a/b}"), "abc");
  EXPECT_TRUE(m.has("Unclosed substitution for \"V\" (missing '/')."));
  EXPECT_EQ(mf_parse_error_flag, 1);
  mf_parse_error_flag = 0;
  EXPECT_EQ(s.x("${V:S}"), "abc");
  EXPECT_EQ(mf_parse_error_flag, 1);
}

TEST(BsdmakeVar, EvalLengthDefinitionAndSearch) {
  bscope s;
  s.def("V", "$(W)");
  s.def("W", "w");
  char *r = nullptr, *d = nullptr;
  size_t len = 0;
  ASSERT_EQ(bsdmake_var_eval(s.list, "${V:T} rest", 0, MF_AREA_HEAP, &r, &len, &d, MF_AREA_HEAP, 1),
            0);
  EXPECT_STREQ(r, "w");
  EXPECT_EQ(len, 6u);
  EXPECT_STREQ(d, "V=$(W)");
  stg_free(r);
  stg_free(d);
  ASSERT_EQ(bsdmake_var_eval(s.list, "$(V)", 0, MF_AREA_HEAP, &r, &len, nullptr, nullptr, 0), 0);
  EXPECT_STREQ(r, "$(W)");
  stg_free(r);
  EXPECT_EQ(bsdmake_var_eval(s.list, "$Ux", 0, MF_AREA_HEAP, &r, &len, &d, MF_AREA_HEAP, 1),
            MF_ST_NOT_FOUND);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(len, 2u);
  EXPECT_STREQ(d, "U=");
  stg_free(d);

  EXPECT_EQ(bsdmake_var_find_in_str("cd x && $(MAKE) all", "MAKE"), 0);
  EXPECT_EQ(bsdmake_var_find_in_str("${MAKE:T}", "MAKE"), 0);
  EXPECT_EQ(bsdmake_var_find_in_str("$(MAKEFLAGS)", "MAKE"), MF_ST_NOT_FOUND);
  EXPECT_EQ(bsdmake_var_find_in_str("no refs", "MAKE"), MF_ST_NOT_FOUND);
  EXPECT_EQ(bsdmake_var_find_in_str("$$ $(A", "MAKE"), MF_ST_ERROR);
  EXPECT_EQ(bsdmake_var_find_in_str("x $", "MAKE"), MF_ST_NOT_FOUND);
}

TEST(BsdmakeVar, StrMatch) {
  struct {
    const char *s, *p;
    int want;
  } cases[] = {
      {"a", "a*", 1},      {"a", "a**", 0},   {"ab", "a**", 1},      {"b", "[c-a]", 1},
      {"!", "[!x]", 1},    {"*", "\\*", 1},   {"a", "\\*", 0},       {"a\\", "a\\", 0},
      {"", "*", 1},        {"", "?", 0},      {"x", "[]", 0},        {"b", "[ab", 0},
      {"abc", "a?c", 1},   {"A", "a", 0},     {"a.c", "*.c", 1},     {"xyz", "*y*", 1},
      {"aaab", "*a*b", 1}, {"ab", "*b**", 0}, {"abcabd", "*ab?", 1}, {"", "", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Str_Match(c.s, c.p), c.want) << c.s << " ~ " << c.p;
}

TEST(BsdmakeJob, ScriptsForBothShells) {
  const char* out = nullptr;
  struct {
    const char *shell, *script;
    int silent, ignore, skip;
    const char* want;
  } cases[] = {
      {"/bin/sh", "@echo hi\n", 0, 0, 0, "set -\necho hi\nset -v\n"},
      {"/bin/sh", "-rm x\n", 0, 0, 0, "set -\necho \"rm x\"\nsh -c 'rm x || exit 0'\nset -v\n"},
      {"/bin/sh", "touch a\n", 0, 0, 0, "touch a\n"},
      {"/bin/sh", "-rm x\n", 1, 0, 0, "sh -c 'rm x || exit 0'\n"},
      {"/bin/sh", "-rm x\n", 0, 1, 0, "rm x\n"},
      {"/bin/sh", "\t@-a\n\tb\n", 1, 0, 1, "sh -c 'a || exit 0'\nb\n"},
      {"/bin/sh", "x\n\n", 0, 0, 1, "\n\n"},
      {"/bin/sh", "", 0, 0, 0, ""},
      {"/bin/csh", "-rm x\n", 0, 0, 0,
       "unset verbose\necho \"rm x\"\ncsh -c \"rm x || exit 0\"\nset verbose\n"},
      // Quotes and substitutions are escaped for the shell that reads them.
      {"/bin/sh", "-echo \"$HOME\" 'q' `d`\n", 0, 0, 0,
       "set -\necho \"echo \\\"\\$HOME\\\" 'q' \\`d\\`\"\nsh -c 'echo \"$HOME\" '\\''q'\\'' `d` || "
       "exit 0'\nset -v\n"},
      {"/bin/csh", "-echo $a\n", 0, 0, 0,
       "unset verbose\necho 'echo $a'\ncsh -c 'echo $a || exit 0'\nset verbose\n"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(bsdmake_job_one_shell_script(c.shell, c.script, c.silent, c.ignore, c.skip, &out), 0)
        << c.script;
    EXPECT_EQ(std::string(out), c.want) << c.script;
  }
  captured_messages m;
  EXPECT_EQ(bsdmake_job_one_shell_script("/usr/bin/sh", "a\n", 0, 0, 0, &out), MF_ST_ERROR);
  EXPECT_TRUE(m.has("Shell \"/usr/bin/sh\" not supported"));
  EXPECT_EQ(bsdmake_job_one_shell_script("/bin/sh", "a\nb", 0, 0, 0, &out), MF_ST_ERROR);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(m.has("Malformed build script"));
  char* flags = nullptr;
  struct {
    int silent, ignore;
    const char* want;
  } fl[] = {{0, 0, "-ev"}, {1, 0, "-e"}, {0, 1, "-v"}, {1, 1, "-"}};
  for (const auto& f : fl) {
    ASSERT_EQ(bsdmake_job_shell_flags("/bin/csh", f.silent, f.ignore, &flags), 0);
    EXPECT_STREQ(flags, f.want);
    stg_free(flags);
  }
  EXPECT_EQ(bsdmake_job_shell_flags("sh", 0, 0, &flags), MF_ST_ERROR);
}

TEST(BsdmakeJob, ShScriptsParseAndRunEachCommandOnce) {
  tv_testing::TempDir d("bsdjob");
  const char* out = nullptr;
  std::string file = d.str() + "/log";
  std::string cmd = "echo \"a'b\" `echo c` $(echo d) >> " + file;
  std::string script =
      "-" + cmd + "\n@echo '$x' >> " + file + "\n-false\nfalse\necho never >> " + file + "\n";
  ASSERT_EQ(bsdmake_job_one_shell_script("/bin/sh", script.c_str(), 0, 0, 0, &out), 0);
  std::string text = out;
  auto check = tv_testing::run({"/bin/sh", "-n"}, text);
  EXPECT_EQ(check.status, 0) << text << check.err;
  auto r = tv_testing::run({"/bin/sh", "-ev"}, text);
  EXPECT_EQ(r.status, 1);  // the plain "false" ends the script; "-false" does not
  auto log = tv_testing::run({"/bin/cat", file});
  EXPECT_EQ(log.out, "a'b c d\n$x\n");
  // The echo shows the command as written.
  EXPECT_NE(r.out.find(cmd + "\n"), std::string::npos) << r.out;
}

TEST(BsdmakeCond, ExpressionsTable) {
  bscope s;
  s.def("A", "1");
  s.def("E", "");
  s.def("BL", " ");
  s.def("N", "0x10");
  s.def("M1", "-1");
  s.def("ABC", "abc");
  s.def("ZERO", "0");
  s.def("V", "abc");
  s.def("B", "b");
  s.def("SRCS", "a.c b.h");
  list_handle_t goals = list_create(nullptr, 0);
  list_append(goals, const_cast<char*>("all"));
  struct {
    const char* text;
    int want;
  } cases[] = {
      {"defined(A) && make(all)", 0},
      {"!defined(U)", 0},
      {"defined(A) || exists(x)", 0},
      {"A", 0},
      {"U", 1},
      {"${N}", 0},
      {"${M1}", 0},
      {"${ABC}", 1},
      {"${ZERO}", 1},
      {"${V} == \"abc\"", 0},
      {"${V} != \"abc\"", 1},
      {"${V} == \"a${B}c\"", 0},
      {"${V} == \"abc", 0},
      {"${N} == 16 && ${N} > 15 && ${N} >= 16 && ${N} < 17 && ${N} <= 16", 0},
      {"${N} == ${N}", 0},
      {"empty(E)", 0},
      {"empty(BL)", 1},
      {"empty(SRCS:M*.c)", 1},
      {"empty(SRCS:M*.o)", 0},
      {"target(x)", 1},
      {"!target(x)", 0},
      {"defined(A) )", 0},
      {"(U || A) && !(U)", 0},
      {"make( all )", 0},
      {"make(none)", 1},
      {"defined(${B:S/b/A/})", 0},
      {"U | A & A", 0},
  };
  for (const auto& c : cases) {
    captured_messages m;
    mf_parse_error_flag = 0;
    int kind = -1;
    std::string line = std::string(".if ") + c.text + "\n";
    mf_cond_eval_line(line.c_str(), MF_IO_MODE_BSD, goals, &kind, 1, 0);
    EXPECT_EQ(kind, c.want == 0 ? 2 : 3) << c.text << m.all();
    EXPECT_EQ(mf_parse_error_flag, 0) << c.text << m.all();
    EXPECT_FALSE(m.has("exists")) << c.text;  // a skipped operand is not evaluated
  }
  list_destroy(&goals);
}

TEST(BsdmakeCond, NegationBareFunctionAndMalformed) {
  bscope s;
  s.def("A", "1");
  EXPECT_EQ(bsdmake_cond_eval_expr("A", "defined", 1), 1);
  EXPECT_EQ(bsdmake_cond_eval_expr("!A", "defined", 1), 0);
  EXPECT_EQ(bsdmake_cond_eval_expr("defined(A)", "defined", 1), 0);  // functions are not inverted
  EXPECT_EQ(bsdmake_cond_eval_expr("all", "make", 0), 1);
  EXPECT_EQ(bsdmake_cond_eval_expr("A", "", 0), 1);  // the previous call's "make" stays
  EXPECT_EQ(bsdmake_cond_eval_expr("A", "defined", 0), 0);
  struct {
    const char *text, *msg;
    int result;
  } cases[] = {
      {"", "Malformed conditional \"\".", 2},
      {"(defined(A)", "Malformed conditional", 2},
      {"${A} < \"x\"", "String comparison operator should be either == or !=.", 2},
      {"${A} = 1", "Unknown operator \"= \".", 2},
      {"${A} >", "Missing right-hand-side of operator.", 2},
      {"${U} == 1", "Undefined variable \"${U}\".", 2},
      {"exists(x)", "Unimplemented conditional directive: \"exists\"", 1},
      {"defined(A", "Missing closing parenthesis for defined().", 1},
      {"defined()", "", 1},
      {"&& A", "Malformed conditional", 2},
  };
  for (const auto& c : cases) {
    captured_messages m;
    mf_parse_error_flag = 0;
    EXPECT_EQ(bsdmake_cond_eval_expr(c.text, "defined", 0), c.result) << c.text << m.all();
    EXPECT_TRUE(m.has(c.msg)) << c.text << ": " << m.all();
    if (c.result == 2) {
      EXPECT_EQ(mf_parse_error_flag, 1) << c.text;
    }
  }
}

TEST(BsdmakeCond, EmptyOfAnUndefinedNameDependsOnTheVariant) {
  bscope s;
  captured_messages m;
  EXPECT_EQ(bsdmake_cond_eval_expr("empty(U)", "defined", 0), 2);  // outside sgismake: an error
  EXPECT_TRUE(m.has("Undefined variable"));
}
