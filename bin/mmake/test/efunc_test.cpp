// Built-in functions of GNU-flavor references: results, argument splitting,
// scopes of foreach and call, report functions and shell.

#include <cstdlib>
#include <cstring>

#include "ks/pfm.h"
#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake_test_util.h"

namespace {

struct fscope {
  list_handle_t list = list_create(nullptr, 0);
  bldr_macro_table_t* t = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
  fscope() { list_append(list, t); }
  ~fscope() {
    bldr_macro_term_table(t);
    list_destroy(&list);
  }
  void def(const char* n, const char* v, int simple = 0) { bldr_macro_define(t, n, v, simple); }
  std::string x(const char* text, int* status = nullptr) {
    char* r = nullptr;
    int st = bldr_macro_expand_line_list(list, BLDR_MACRO_FLAVOR_GNU, text, 1, MF_AREA_HEAP, &r,
                                         nullptr, nullptr);
    if (status) *status = st;
    std::string s = r ? r : "<fail>";
    std::free(r);
    return s;
  }
};

}  // namespace

TEST(BldrMacroEfunc, ResultsTable) {
  fscope s;
  s.def("X", "p,q");
  s.def("F", "$(1)-$(2)");
  s.def("E", "");
  s.def("V", "$(X) raw");
  struct {
    const char *text, *want;
  } cases[] = {
      {"$(filter %.c a.h,a.c b.o a.h)", "a.c a.h"},
      {"$(filter-out %.c a.h,a.c b.o a.h)", "b.o"},
      {"$(findstring b,abc)", "b"},
      {"$(findstring x,abc)", ""},
      {"$(subst ,x,abc)", "abcx"},
      {"$(subst a,b,a,a,a)", "b,b,b"},  // the rest goes to the third argument
      {"$(subst o,0,foo boo)", "f00 b00"},
      {"$(patsubst %.c,%.o,a.c  b.h c.c)", "a.o  b.h c.o"},  // white space kept
      {"$(patsubst ,x,a b)", "a b"},
      {"$(strip   a   b  )", "a b"},
      {"$(join a b c,1 2)", "a1 b2 c"},
      {"$(join a,1 2 3)", "a1 2 3"},
      {"$(addprefix p/,a b)", "p/a p/b"},
      {"$(addsuffix .o,a b)", "a.o b.o"},
      {"$(sort c a b a)", "a b c"},
      {"$(word 2,a b c)", "b"},
      {"$(word 0,a b c)", ""},
      {"$(word 9,a b c)", ""},
      {"$(words )", "0"},
      {"$(words a  b c)", "3"},
      {"$(firstword  x y)", "x"},
      {"$(wordlist 3,2,a b c d)", "b c"},
      {"$(wordlist 0,2,a b c d)", ""},
      {"$(wordlist 2,9,a b c d)", "b c d"},
      {"$(notdir src/ a/b.c)", "b.c"},
      {"$(basename a/b.c d.e/f x)", "a/b d.e/f x"},
      {"$(suffix a.c b c.o)", ".c  .o"},
      {"$(dir a/b /c)", "a/ /"},
      {"$(if  ,t,e)", "e"},
      {"$(if $(E),t)", ""},
      {"$(if x,t,e)", "t"},
      {"$(if $(E) $(E),t,e)", "t"},  // blanks after expansion are true
      {"$(or $(E),x,y)", "x"},
      {"$(and x,$(E),y)", ""},
      {"$(and x,y)", "y"},
      {"$(or )", ""},
      {"$(call F,a,b)", "a-b"},
      {"$(call subst,a,b,aXa)", "bXb"},
      {"$(call F)", "-"},
      {"$(foreach w,a b,<$(w)>)", "<a> <b>"},
      {"$(origin MAKEFLAGS) $(origin NOPE) $(origin F)", "file undefined file"},
      {"$(value V)", "$(X) raw"},
      {"$(subst $(X),r,p,q p,q)", "r r"},  // the comma inside a reference does not split
      {"$(info)", ""},
  };
  for (const auto& c : cases) {
    int st = -1;
    EXPECT_EQ(s.x(c.text, &st), c.want) << c.text;
    EXPECT_EQ(st, 0) << c.text;
  }
}

TEST(BldrMacroEfunc, DirUsesTheScriptSeparatorAndArgumentEdgeCases) {
  fscope s;
  const char* old = bldr_pname_sep_string_for_scripts;
  bldr_pname_sep_string_for_scripts = "\\";
  EXPECT_EQ(s.x("$(dir b)"), ".\\");
  bldr_pname_sep_string_for_scripts = old;
  // A trailing comma gives a final empty argument.
  EXPECT_EQ(s.x("$(join a b,)"), "a b");
  // call hides the arguments of an enclosing call; nested calls see their own.
  s.def("IN", "[$(1)$(2)]");
  s.def("OUT", "$(call IN,$(1)$(1))/$(2)");
  EXPECT_EQ(s.x("$(call OUT,x,y)"), "[xx]/y");
}

TEST(BldrMacroEfunc, BadNumbersAndMissingArgumentsFail) {
  fscope s;
  struct {
    const char *text, *msg;
  } cases[] = {
      {"$(word x,a b)", "Non-numeric first argument to \"word\" function: x."},
      {"$(wordlist 1,y,a b)", "Non-numeric second argument to \"wordlist\" function: y."},
      {"$(wordlist 1,2)", "Insufficient arguments to function \"wordlist\"."},
      {"$(if x)", "Insufficient arguments to function \"if\"."},
  };
  for (const auto& c : cases) {
    captured_messages m;
    int st = 0;
    EXPECT_EQ(s.x(c.text, &st), "<fail>") << c.text;
    EXPECT_EQ(st, MF_ST_ERROR) << c.text;
    EXPECT_TRUE(m.has(c.msg)) << m.all();
  }
}

TEST(BldrMacroEfunc, ReportFunctions) {
  fscope s;
  captured_messages m;
  EXPECT_EQ(s.x("a$(info hello $(words x y))b"), "ab");
  EXPECT_TRUE(m.has("hello 2\n"));
  EXPECT_EQ(s.x("$(warning careful)"), "");
  EXPECT_TRUE(m.has(":careful\n"));
  int code = pfm_cleanup_run([&] { s.x("$(error stop here)"); });
  EXPECT_EQ(code, 2);
  EXPECT_TRUE(m.has(":stop here\n"));
  EXPECT_TRUE(m.has_kind(IMSG_ERROR));
  // The raise leaves no evaluation counted as open: the nesting limit stays
  // as far away for the next expansion.
  s.def("ERR", "$(if x,$(error nested))");
  for (int i = 0; i < 1100; ++i) EXPECT_EQ(pfm_cleanup_run([&] { s.x("$(ERR)"); }), 2);
  EXPECT_EQ(bldr_macro_recurse_depth, 0);
  EXPECT_EQ(s.x("$(words a b)"), "2");
}

TEST(BldrMacroEfunc, ShellRunsTheCommandTextOnceThroughShell) {
  fscope s;
  s.def("SHELL", "/bin/sh");
  // The quotes reach one shell as written: no second shell sees $HOME.
  EXPECT_EQ(s.x("$(shell echo '$$HOME' \"q\")"), "$HOME q");
  EXPECT_EQ(s.x("$(shell printf 'a\\nb\\n'; exit 3)"), "a b");
  // SHELL written with flags runs its program with them: -e stops at false.
  s.def("SHELL", " /bin/sh  -e\t-u ");
  EXPECT_EQ(s.x("$(shell echo hi; false; echo after)"), "hi");
  EXPECT_EQ(s.x("$(shell echo \"$$0\")"), "/bin/sh");
  s.def("SHELL", "/bin/sh");
  temp_cwd d;
  d.write("x.c");
  d.write("y.c");
  EXPECT_EQ(s.x("$(sort $(wildcard *.c none.h))"), "x.c y.c");
}
