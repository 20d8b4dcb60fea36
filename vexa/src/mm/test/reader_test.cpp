// The makefile reader: continuations, comments and escapes per mode, the
// definition operators, includes, shell lines and dependency lines.
#include "am_test_util.h"

namespace {

using am_test::deps;
using am_test::fresh;
using am_test::read;
using am_test::script;
using am_test::value;
using tv_testing::contains;

struct MacroCase {
  char mode;
  const char* text;
  const char* name;
  const char* value;
};

TEST(AltmakeReader, FragmentsGiveTheseMacrosPerMode) {
  const MacroCase cases[] = {
      // continuations
      {'O', "A = one \\\n   two\n", "A", "one two"},
      {'O', "A = x\\\\\nB = y\n", "A", "x\\"},  // two backslashes: no continuation, one kept
      {'O', "A = x\\\\\nB = y\n", "B", "y"},
      {'N', "A = x\\\\\nB = y\n", "A", "x\\\\"},  // even count in NMAKE: kept, not continued
      {'P', "A = x\\\\\nB = y\n", "A", "x\\"},    // PM/CB drops one of the pair
      {'N', "A = one\\\n#comment\n two\n", "A", "one two"},
      {'N', "A = one \\\n two\n", "A", "one  two"},  // emulation keeps the blank before the join
      {'P', "A = one\\\n  two\n", "A", "one  two"},  // PM/CB appends the next line unchanged
      // comments and escapes
      {'O', "A = b \\#c\n", "A", "b #c"},
      {'N', "A = b \\#c\n", "A", "b \\"},
      {'O', "A = 1 # note \\\nB = 2\n", "B", "2"},
      {'O', "A = x ^# y\n", "A", "x ^# y"},
      {'N', "A = x ^# y\n", "A", "x # y"},
      {'N', "B = 1\nA = a^$(B)\n", "A", "a$(B)"},
      {'P', "A = a^zb\n", "A", "azb"},
      {'O', "A = a^\nb\n", "A", "a\nb"},
      {'O', "A = x\r\nB = y\r\n", "A", "x"},
      {'O', "A = x\x1a", "A", "x"},
      // definition operators
      {'O', "A = one\nA += two\n", "A", "one two"},
      {'O', "A = one\nA +=two\n", "A", "onetwo"},
      {'P', "A = one\nA =+ zero\n", "A", "zero one"},
      {'O', "B = 1\nA := $(B)\nB = 2\n", "A", "1"},
      {'O', "B = 1\nA = $(B)\nB = 2\n", "A", "2"},
      {'O', "A = 1\nA ?= 2\nC ?= 3\n", "A", "1"},
      {'O', "A = 1\nA ?= 2\nC ?= 3\n", "C", "3"},
      {'O', "N = A\n$(N)B = named\n", "AB", "named"},
      {'O', ".NR_EXPAND:\nB = 1\nA = $(B)\nB = 2\n", "A", "1"},
      {'O', ".OPTIONS: MacroRecursiveDef\nA = x\nA = $(A) y\n", "A", "x y"},
      {'O', "empty =\n", "empty", ""},
      {'O', "   \n\n# only comments\n", "A", "<undefined>"},
  };
  for (const auto& c : cases) {
    fresh(c.mode);
    auto r = read(c.text);
    EXPECT_EQ(r.status, -1) << c.text << r.err;
    EXPECT_EQ(value(c.name), c.value) << c.mode << " " << c.text;
  }
}

TEST(AltmakeReader, DependencyLinesSourcesAndScripts) {
  fresh('O');
  auto r = read(
      "x : y y\n"
      "a b : c ; echo semi\n"
      "\techo tab\n"
      "d :: e\n"
      "\techo one\n"
      "d :: f\n"
      "\techo two\n"
      "C:/dir/file : g\n");
  ASSERT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(deps("x"), "y");  // native mode adds a source once
  EXPECT_EQ(script("a"), "echo semi\necho tab\n");
  EXPECT_EQ(am_target_find("a", nullptr)->script, am_target_find("b", nullptr)->script);
  target_t* d = am_target_find("d", nullptr);
  ASSERT_NE(d->colon_next, nullptr);
  EXPECT_EQ(d->script->lines[0].text, "echo one");
  EXPECT_EQ(d->colon_next->script->lines[0].text, "echo two");
  EXPECT_EQ(deps("C:/dir/file"), "g");  // the drive-letter colon is not the dependency colon
  EXPECT_EQ(am_g->default_goal->name, "x");
  fresh('N');
  read("x : y y\n");
  EXPECT_EQ(deps("x"), "y y");
}

TEST(AltmakeReader, ShellLinesWithoutTargetAndSecondScripts) {
  fresh('O');
  auto r = read("A = 1\n\techo lost\n");
  EXPECT_EQ(r.err, "altmake: t.mk (line 2): Shell line without target (warning).\n");
  fresh('O');
  r = read("t : a\n\techo 1\nt : b\n\techo 2\n");
  EXPECT_EQ(r.err, "altmake: t.mk (line 4): Too many shell lines for 't' (warning).\n");
  EXPECT_EQ(deps("t"), "a b");
  EXPECT_EQ(script("t"), "echo 1\n");
}

TEST(AltmakeReader, InlineFilesStayInTheScript) {
  fresh('N');
  auto r = read("prog : a.obj\n\tlink @<<\na.obj # kept\n/OUT:prog.exe\n<<KEEP\nnext : x\n");
  EXPECT_EQ(r.status, -1) << r.err;
  EXPECT_EQ(am_test::script("prog"), "link @<<\na.obj # kept\n/OUT:prog.exe\n<<KEEP\n");
  EXPECT_EQ(am_target_find("/OUT", nullptr), nullptr);
  EXPECT_EQ(deps("next"), "x");
  fresh('O');
  r = read("p :\n\tcat <<\nx\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Unterminated inline from line 2. Stop.")) << r.err;
}

TEST(AltmakeReader, IncludesAndMissingIncludes) {
  tv_testing::TempDir dir("am-inc");
  tv_testing::write_file(dir / "sub" / "inner.mk", "");
  std::filesystem::create_directories(dir / "sub");
  tv_testing::write_file(dir / "sub" / "inner.mk", "INNER = yes\ninclude more.mk\n");
  tv_testing::write_file(dir / "sub" / "more.mk", "MORE = $(INNER)\n");
  tv_testing::write_file(dir / "top.mk",
                         "include sub/inner.mk\n%include \"sub/more.mk\"\n.INCLUDE: nothere.mk\n");
  fresh('O');
  testing::internal::CaptureStderr();
  bool ok = parse_read_makefile((dir / "top.mk").string(), false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ok);
  EXPECT_EQ(value("INNER"), "yes");
  EXPECT_EQ(value("MORE"), "yes");  // found beside the including makefile
  EXPECT_TRUE(contains(err, "Can't read makefile 'nothere.mk' (warning).")) << err;
  EXPECT_EQ(am_g->status_value, 1);  // the last makefile tried could not be read
}

TEST(AltmakeReader, IncludeRecursionIsBounded) {
  tv_testing::TempDir dir("am-rec");
  tv_testing::write_file(dir / "self.mk", "include " + (dir / "self.mk").string() + "\n");
  fresh('O');
  testing::internal::CaptureStderr();
  int status = -1;
  try {
    parse_read_makefile((dir / "self.mk").string(), false);
  } catch (am_exit_t& e) {
    status = e.status;
  }
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(contains(err, "Directive nesting too deep.  Max 64 levels. Stop.")) << err;
  EXPECT_EQ(am_g->read_depth, 0);
}

TEST(AltmakeReader, LongLinesAndNamesAreNeverCut) {
  fresh('O');
  std::string big(100000, 'v');
  read("A = " + big + "\n");
  EXPECT_EQ(value("A"), big);
  std::string name(1025, 'n');
  auto r = read(name + " : x\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "The length of the name of the target " + name +
                                  " exceeds the maximum size.\n. Stop."));
  fresh('O');
  r = read(std::string(1024, 'n') + " : x\n");
  EXPECT_EQ(r.status, -1);
}

TEST(AltmakeReader, FatalMessagesCarryThePlace) {
  fresh('O');
  auto r = read("\n\n\n\n\n\n\n\n\n\n\n%if 1\n");
  EXPECT_EQ(r.err, "altmake: t.mk (line 12): Unterminated 'if' from line 12. Stop.\n");
  fresh('O');
  r = read("%echo 100%done '$(X)'\n");
  EXPECT_EQ(r.status, -1);
}

TEST(AltmakeReader, TargetNamesCompareAsFileNames) {
  fresh('O');
  read(".NOCASE_TARGET:\nFoo.C : a\nfoo.c : b\n");
  EXPECT_EQ(deps("foo.c"), "a b");
  fresh('O');
  read("a/b : x\na\\b : y\n");
  EXPECT_EQ(deps("a/b"), "x");
  fresh('O');
  read(".OPTIONS: TargetSlashEq\na/b : x\na\\b : y\n");
  EXPECT_EQ(deps("a/b"), "x y");
  fresh('O');
  read("{src;inc}foo.c : x\n");
  target_t* t = am_target_find("foo.c", nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(am_search_dirs(t), ".;src;inc");
}

TEST(AltmakeReader, AttributesGroupsAndGlobalMasks) {
  fresh('O');
  read(".PRECIOUS .NOIGNORE: a b\n.IGNORE:\nc : d\nx y + : z\n\techo both\n.PHONY: p\n");
  target_t* a = am_target_find("a", nullptr);
  EXPECT_TRUE(a->attr_set & AM_A_PRECIOUS);
  EXPECT_TRUE(a->attr_clear & AM_A_IGNORE);
  EXPECT_TRUE(am_target_find("c", nullptr)->attr_set & AM_A_IGNORE);
  EXPECT_FALSE(a->attr_set & AM_A_IGNORE);
  target_t* x = am_target_find("x", nullptr);
  target_t* y = am_target_find("y", nullptr);
  EXPECT_EQ(x->group_next, y);
  EXPECT_EQ(y->group_next, x);
  EXPECT_TRUE(x->state & AM_TS_GROUP_HEAD);
  EXPECT_EQ(x->script, y->script);
  target_t* p = am_target_find("p", nullptr);
  EXPECT_TRUE(p->attr_set & AM_A_ALWAYS);
  EXPECT_TRUE(p->attr_clear & AM_A_COMPARE);
  fresh('O');
  auto r = read("a : b\na :: c\n");
  EXPECT_TRUE(contains(r.err, "Can't have : and :: dependencies for 'a' (warning)."));
}

TEST(AltmakeReader, QuotedTargetsAndArchiveMembers) {
  fresh('O');
  read(".OPTIONS: TargetQuoted\n\"with blank\" : x\nlib.a(m1.o m2.o) : y\n");
  EXPECT_EQ(deps("\"with blank"), "x");
  EXPECT_EQ(deps("lib.a"), "m1.o m2.o y");
  EXPECT_TRUE(am_target_find("lib.a", nullptr)->attr_set & AM_A_LIBRARY);
}

// The reuse directives fill the session's pattern lists with the words of
// their expanded values: the "NO" forms of the negative-only directives,
// an empty MAKEFILES_IN_CONFIG_REC as "%", and a value without words as a
// warning that adds nothing.
TEST(AltmakeReader, ReuseDirectivesFillThePatternLists) {
  fresh('O');
  auto r = read(
      "H = a.h\n"
      ".DEPENDENCY_IGNORED_FOR_REUSE : $(H) x.h\n"
      ".WINK_IN : w.o\n"
      ".NOWINK_IN : n.o\n"
      ".NOCMP_SCRIPT : s.o\n"
      ".MAKEFILES_IN_CONFIG_REC :\n"
      ".SIBLING_IGNORED_FOR_REUSE : $(EMPTY)\n");
  using L = std::vector<std::string>;
  EXPECT_EQ(am_audit_list(0), (L{"a.h", "x.h"}));
  EXPECT_EQ(am_audit_list(8), (L{"n.o"}));
  EXPECT_EQ(am_audit_list(9), (L{"s.o"}));
  EXPECT_EQ(am_audit_list(12), (L{"%"}));
  EXPECT_TRUE(am_audit_list(5).empty());
  EXPECT_TRUE(contains(r.err, "Empty pattern list\n (warning).")) << r.err;
}

}  // namespace
