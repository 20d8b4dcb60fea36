// Macros: precedence levels, recursion, modifiers, substitutions and the
// bracketed functions; the regular expressions with their groups and errors.
#include "am_test_util.h"

namespace {

using am_test::expand;
using am_test::fresh;
using am_test::read;
using am_test::value;
using tv_testing::contains;

struct ExpandCase {
  char mode;
  const char* text;
  const char* want;
};

TEST(AltmakeMacros, ModifiersAndFunctions) {
  const char* defs =
      "F = a b c\n"
      "P = dir/x.y.c src/main.c plain\n"
      "S = a.c b.h c.c\n"
      "Q = \"a b\" c\n"
      "B = x.c  \"q r.c\"\tab.c a.c xa.c\n";
  const ExpandCase cases[] = {
      {'O', "$(F,2)", "b"},
      {'O', "$(F,5)", ""},
      {'O', "$(F,0)", "a b c"},
      {'O', "$(P,F)", "x.y.c main.c plain"},
      {'O', "$(P,B)", "x.y main plain"},
      {'P', "$(P,B)", "x main plain"},
      {'O', "$(P,D)", "dir src ."},
      {'P', "$(P,D)", "dir src "},
      {'O', "$(P,E)", ".c .c "},
      {'O', "$(P,P)", "dir/ src/ "},
      {'O', "$(P,R)", "dir/x.y src/main plain"},
      {'O', "$(F,<pre)", "prea preb prec"},
      {'O', "$(F,>.o)", "a.o b.o c.o"},
      {'O', "$(F,UC)", "A B C"},
      {'O', "$(F,UC,LC)", "a b c"},
      {'O', "$(F,W+)", "a+b+c"},
      {'O', "$(F,W\\t)", "a\tb\tc"},
      {'O', "$(S,M\\.c$)", "a.c c.c"},
      {'O', "$(S,N\\.c$)", "b.h"},
      {'O', "$(S,M\"*.h\")", "b.h"},
      {'O', "$(S,S/\\(.\\)\\.c/\\1.o/)", "a.o b.h c.o"},
      {'O', "$(S,S/c/[&]/)", "a.[c] b.h [c].c"},
      {'O', "$(S:.c=.o)", "a.o b.h c.o"},
      {'O', "$(S:%.c=%.o)", "a.o b.h c.o"},
      {'O', "$(P:%.c=obj/%.o)", "obj/dir/x.y.o obj/src/main.o plain"},
      // The blanks between words stay; a quoted word keeps its blank and
      // does not end in ".c"; the prefix may stand anywhere in the word.
      {'O', "$(B:%.c=%.o)", "x.o  \"q r.c\"\tab.o a.o xa.o"},
      {'O', "$(B:a%.c=z%)", "x.c  \"q r.c\"\tzb z xz"},
      {'O', "$(B:%.c=obj)", "obj  \"q r.c\"\tobj obj obj"},
      {'O', "$(B:x%=y)", "y  \"q r.c\"\tab.c a.c y"},
      {'O', "$(S:.C=.X)", "a.c b.h c.c"},  // names keep their case here (.CASE_TARGET on)
      {'P', "$(S:.C=.X)", "a.c b.h c.c"},
      {'O', "$(S:c=)", "a. b.h ."},
      {'O', "$(Q,2)", "c"},
      {'O', "$(Q,1)", "\"a b\""},
      {'O', "$(F,1,>x)", "ax"},
      {'O', "$[Clip,abcdef,2,4]", "bcd"},
      {'O', "$[Clip,abcdef,2]", ""},
      {'O', "$[Clip,abcdef,2,]", "bcdef"},
      {'O', "$[Clip,abcdef,0,99]", "abcdef"},
      {'O', "$[C,abcdef]", ""},
      {'O', "$[Clip,abcdef,4,2]", ""},
      {'O', "$[Translate,ab,xy,abcab]", "xycxy"},
      {'O', "$[T,ab,,abcab]", "c"},
      {'O', "$[Filename,out,$(P)]", "out/x.y.c out/main.c out/plain"},
      {'O', "$[F,,$(P),obj]", "dir/x.y.obj src/main.obj plain.obj"},
      {'O', "$[F,\"\",$(P),\"\"]", "x.y main plain"},
      {'O', "$[Directory,$(P)]", "dir"},
      {'O', "$[Extension,$(P)]", "c"},
      {'O', "$[Base,$(P)]", "x.y"},
      {'O', "$[Root,$(P)]", "dir/x.y"},
      {'O', "$[Path,$(P)]", "dir/"},
      {'O', "$[Upper,$(F)]", "A B C"},
      {'O', "$[L,ABC]", "abc"},
      {'O', "$[Match,*.c,$(S)]", "a.c c.c"},
      {'O', "$[Match,*,$(P)]", "plain"},  // a wildcard without extension matches only such words
      {'O', "$[Separators,;,$(F)]", "a;b;c"},
      {'O', "$[Nosuch,x]", "$[Nosuch,x]"},
      {'O', "$[Normalize,/a/./b/../c]", "/a/c"},
      {'O', "$$(F)", "$(F)"},
      {'O', "${F}", "a b c"},
      {'O', "$(**)", ""},
  };
  for (const auto& c : cases) {
    fresh(c.mode);
    read(defs);
    EXPECT_EQ(expand(c.text), c.want) << c.mode << " " << c.text;
  }
}

TEST(AltmakeMacros, TransformationsWithoutListAreFatal) {
  for (const char* t : {"$[Filename,x]", "$[Match,x]", "$[Separators,x]", "$[Translate,a,b]"}) {
    fresh('O');
    auto r = read(std::string("A := ") + t + "\n");
    EXPECT_EQ(r.status, 1) << t;
    EXPECT_TRUE(contains(r.err, "Bad transformation macro. Stop.")) << t;
  }
  fresh('O');
  auto r = read("A := $(B\n");
  EXPECT_EQ(r.err, "altmake: t.mk (line 1): Missing ) in '$(B'. Stop.\n");
  fresh('O');
  r = read("A := $(B,X)\n");
  EXPECT_TRUE(contains(r.err, "Can't use 'X' modifier at read time. Stop."));
}

TEST(AltmakeMacros, PrecedenceLevels) {
  fresh('O');
  mac_define("CMD", "cmdline", 0, 5);
  mac_define("ENVV", "env", 0, 1);
  mac_define("ENVV2", "env", 0, 1);
  auto r = read("CMD = makefile\nENVV = makefile\nMAKEVERSION = 1\n%set ENVV2 = set\n");
  EXPECT_EQ(value("CMD"), "cmdline");
  EXPECT_EQ(value("ENVV"), "makefile");
  EXPECT_EQ(value("ENVV2"), "set");
  EXPECT_EQ(value("MAKEVERSION"), "9.0.1.2");
  EXPECT_EQ(r.err,
            "altmake: t.mk (line 3): Predefined macro 'MAKEVERSION' not redefined (warning).\n");
  // With -e the environment beats the makefile.
  fresh('O');
  am_g->f_env_override = 1;
  mac_define("ENVV", "env", 0, 1);
  read("ENVV = makefile\n");
  EXPECT_EQ(value("ENVV"), "env");
  // %set appending to a command-line macro leaves it.
  fresh('O');
  mac_define("C", "cmd", 0, 5);
  read("%set C += more\n%set D = d\n%set D += e\n");
  EXPECT_EQ(value("C"), "cmd");
  EXPECT_EQ(value("D"), "d e");
}

TEST(AltmakeMacros, NamesCompareByCaseMacro) {
  fresh('O');
  read("abc = 1\n");
  EXPECT_EQ(value("ABC"), "1");
  fresh('N');
  read("abc = 1\n");
  EXPECT_EQ(value("ABC"), "<undefined>");
  // Without .CASE_TARGET a native plain substitution ignores case.
  fresh('O');
  read(".NOCASE_TARGET:\nS = a.c b.h\n");
  EXPECT_EQ(am_test::expand("$(S:.C=.X)"), "a.X b.h");
}

TEST(AltmakeMacros, RecursiveDefinitionExpandsToNothing) {
  fresh('O');
  read("A = x $(A) y\n");
  testing::internal::CaptureStderr();
  std::string v = mac_expand("$(A)");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(v, "x  y");
  EXPECT_EQ(err, "altmake: Recursive macro 'A=x $(A) y' (warning).\n");
  fresh('O');
  read("A = $(B)\nB = $(A)\n");
  testing::internal::CaptureStderr();
  mac_expand("$(A)");
  EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(), "Recursive macro"));
}

TEST(AltmakeMacros, DynamicMacrosAtReadTimeAndForSources) {
  fresh('O');
  read("prog : $@.c\n");
  EXPECT_EQ(am_test::deps("prog"), "prog.c");
  EXPECT_EQ(expand("$<"), "source_directory/");
  EXPECT_EQ(expand("$@"), "");
}

TEST(AltmakeMacros, StateMacrosFollowDirectives) {
  fresh('O');
  read(
      ".VEXA_52X:\n.NOVEXA_52X: do\n.MACRO_CHAR: &\nX = 1\nY := &(X)\n.MACRO_CHAR: "
      "$\n.NOMACRO_WARN:\n");
  EXPECT_EQ(value(".VEXA_52X"), "comment infer noiterate twopass");
  EXPECT_EQ(value("Y"), "1");
  EXPECT_EQ(value(".DEBUG"), "2");
  fresh('O');
  read(".AUTODEPEND_MODE: Search ig2sec\n.DEBUG: c\n");
  EXPECT_EQ(value(".AUTODEPEND_MODE"), "Search NotEqual Ignore2Sec");
  EXPECT_EQ(value(".DEBUG"), "12");
}

struct RegexCase {
  const char* pattern;
  const char* text;
  bool match;
  long start, end;  // of the whole match
  int group;        // a group to check, 0 for none
  const char* group_text;
};

TEST(AltmakeRegex, MatchesAndGroups) {
  const RegexCase cases[] = {
      {"a\\(b*\\)c", "xabbcx", true, 1, 5, 1, "bb"},
      {"x**", "xxx", true, 0, 3, 0, nullptr},
      {"^ab", "cab", false, 0, 0, 0, nullptr},
      {"ab$", "xab", true, 1, 3, 0, nullptr},
      {"a$b", "a$b", true, 0, 3, 0, nullptr},
      {"x^y", "x^y", true, 0, 3, 0, nullptr},
      {"[a-c]+", "zzbcaz", true, 2, 5, 0, nullptr},
      {"[^a-c]", "abcd", true, 3, 4, 0, nullptr},
      {"[]x]", "a]", true, 1, 2, 0, nullptr},
      {"\\(a\\)\\(b\\)\\2\\1", "abba", true, 0, 4, 2, "b"},
      {"a.c", "abc", true, 0, 3, 0, nullptr},
      {"a\\.c", "abc", false, 0, 0, 0, nullptr},
      {"b+", "aaa", false, 0, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    fresh('O');
    ASSERT_EQ(regex_compile(c.pattern), nullptr) << c.pattern;
    EXPECT_EQ(regex_match(c.text), c.match) << c.pattern;
    if (!c.match) continue;
    long s, e;
    regex_group(0, &s, &e);
    EXPECT_EQ(s, c.start) << c.pattern;
    EXPECT_EQ(e, c.end) << c.pattern;
    if (c.group) {
      regex_group(c.group, &s, &e);
      EXPECT_EQ(std::string(c.text).substr(static_cast<size_t>(s), static_cast<size_t>(e - s)),
                c.group_text);
    }
  }
}

TEST(AltmakeRegex, CompileErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"*x", "Empty closure"},
      {"^*", "Illegal closure"},
      {"\\(*a\\)", "Illegal closure"},
      {"\\(a\\)\\(b\\)\\(c\\)\\(d\\)\\(e\\)\\(f\\)\\(g\\)\\(h\\)\\(i\\)\\(j\\)",
       "Too many \\(\\) pairs"},
      {"\\(\\)", "Null pattern inside \\(\\)"},
      {"a\\)", "Unmatched \\)"},
      {"\\(a", "Unmatched \\("},
      {"\\(a\\1\\)", "Cyclical reference"},
      {"\\1", "Undetermined reference"},
      {"[abc", "Missing ]"},
  };
  for (const auto& c : cases) {
    fresh('O');
    const char* err = regex_compile(c.first);
    ASSERT_NE(err, nullptr) << c.first;
    EXPECT_STREQ(err, c.second) << c.first;
  }
  fresh('O');
  EXPECT_STREQ(regex_compile(""), "No previous regular expression");
  ASSERT_EQ(regex_compile("b"), nullptr);
  EXPECT_EQ(regex_compile(""), nullptr);
  EXPECT_TRUE(regex_match("abc"));
  // A program over 1024 bytes is refused.
  std::string big;
  for (int i = 0; i < 80; i++) big += "[ab]";
  EXPECT_STREQ(regex_compile(big), "Regular expression too long");
  // A bad expression in a modifier warns and leaves the words.
  fresh('O');
  read("S = a b\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(mac_expand("$(S,M*x)"), "a b");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "altmake: Regex: Empty closure (warning).\n");
}

TEST(AltmakeRegex, NestedClosuresStayFast) {
  fresh('O');
  std::string pat;
  for (int i = 0; i < 30; i++) pat += "a*";
  pat += "b";
  ASSERT_EQ(regex_compile(pat), nullptr);
  EXPECT_FALSE(regex_match(std::string(200, 'a')));
  ASSERT_STREQ(regex_compile("\\(a*\\)*b"), "Illegal closure");
  ASSERT_EQ(regex_compile("\\(a*\\)a*a*a*a*a*a*\\1c"), nullptr);
  EXPECT_FALSE(regex_match(std::string(300, 'a')));  // bounded by the step budget
}

}  // namespace
