// Build-options specs read from real files: definitions, target-scoped
// definitions, reuse and audit special targets, includes, the characters
// the scanner echoes, and syntax errors.

#include <cstdlib>
#include <string>
#include <vector>

#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf.h"
#include "mmake_test_util.h"
#include "../src/mf_int.h"
#include "../src/mf_scan_rules.h"

namespace {

struct spec_fixture : ::testing::Test {
  temp_home_cwd dir;
  mf_st_handle_t* h = nullptr;
  std::string out;  // what the scanner echoed to standard output
  captured_messages msgs;

  void SetUp() override { mmake_clean_env(); }
  void TearDown() override {
    if (h) mf_require_free_mf_st(&h);
    mmake_clean_env();
  }
  // Writes each text as a spec "sN.opts" and reads them all in one parse.
  int read(std::vector<std::string> texts, std::vector<const char*> defs = {}) {
    std::vector<std::string> names;
    for (size_t i = 0; i < texts.size(); ++i) {
      names.push_back("s" + std::to_string(i) + ".opts");
      dir.write(names.back(), texts[i]);
    }
    std::vector<char*> s, d;
    for (auto& n : names) s.push_back(n.data());
    s.push_back(nullptr);
    for (auto* x : defs) d.push_back(const_cast<char*>(x));
    d.push_back(nullptr);
    char* none[] = {nullptr};
    if (h) mf_require_free_mf_st(&h);
    msgs.lines.clear();
    testing::internal::CaptureStdout();
    int st = mf_parse_bos(none, s.data(), d.data(), 1, 0, &h);
    out = testing::internal::GetCapturedStdout();
    return st;
  }
  bldr_macro_table_t* spec_table() {
    return static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, 1));
  }
  // The value in the spec table, expanded through the handle's tables.
  std::string spec_value(const char* name) {
    if (!bldr_macro_lookup_in_table(spec_table(), name, nullptr)) return "<undef>";
    char* r = nullptr;
    EXPECT_EQ(mf_macro_expand_str(h, (std::string("$(") + name + ")").c_str(), MF_AREA_HEAP, &r),
              0);
    std::string v = r ? r : "";
    std::free(r);
    return v;
  }
  std::string patterns(int index) {
    std::string s;
    list_handle_t l = bldr_opts_get_patt_list(h->opts, index);
    for (size_t i = 0; i < list_count(l); ++i)
      s += std::string(static_cast<const char*>(list_nth(l, i))) + ";";
    return s;
  }
  // "target:name=value/kind;" for each target-scoped definition of the specs.
  std::string scoped() {
    std::string s;
    bldr_opts_cursor_t* c = nullptr;
    char target[1024];
    for (;;) {
      mf_macro_def_t d{};
      EXPECT_EQ(mf_get_next_bos_tgt_scoped_def(h, &c, sizeof target, target, &d), 0);
      if (!c) break;
      s += std::string(target) + ":" + d.name + "=" + d.value + "/" + std::to_string(d.kind) + ";";
    }
    return s;
  }
};

}  // namespace

TEST_F(spec_fixture, MacroDefinitions) {
  struct {
    std::string text;
    const char *name, *value;
  } cases[] = {
      {"# only a comment\n\n   \n", "CFLAGS", "<undef>"},
      {"CFLAGS = -g\n", "CFLAGS", "-g"},
      {"X = a\nX += b\n", "X", "a b"},
      {"X+= y\n", "X+", "y"},
      {"X :sh= echo hi\n", "X", "hi"},
      {"X = a\\\n  b\n", "X", "a b"},
      {"A = 1\nB = $(A)2\n", "B", "12"},
      {"X = 1# note\n", "X", "1"},
  };
  for (auto& c : cases) {
    ASSERT_EQ(read({c.text}), 0) << c.text << msgs.all();
    EXPECT_EQ(spec_value(c.name), c.value) << c.text;
    if (std::string(c.value) != "<undef>") {
      EXPECT_EQ(bldr_opts_variable_state(h->opts, c.name), BLDR_OPTS_VAR_EXPORTED) << c.text;
    }
    EXPECT_EQ(out, "") << c.text;
  }
}

TEST_F(spec_fixture, SpecsFormOneInputAndRankBetweenCommandLineAndMakefile) {
  // The second spec sees the first one's definition.
  ASSERT_EQ(read({"A = one\n", "B = $(A) two\n"}), 0) << msgs.all();
  EXPECT_EQ(spec_value("B"), "one two");

  // A full parse: the command line beats the spec, the spec beats the
  // makefile, and flags a spec sets are inherited by the makefile parse.
  dir.write("Makefile", "X = mf\nY = mf\nall:\n");
  ASSERT_EQ(read({"X = spec\nY = spec\n.NOTPARALLEL:\n"}, {"Y=cmd"}), 0) << msgs.all();
  EXPECT_EQ(h->not_parallel, 1);
  char mk[] = "Makefile", y[] = "Y=cmd";
  char *makefiles[] = {mk, nullptr}, *defs[] = {y, nullptr};
  ASSERT_EQ(mf_parse_ext(makefiles, defs, "/usr/bin/tolvmake", 0, nullptr, nullptr, 0, 0, &h), 0)
      << msgs.all();
  char* r = nullptr;
  ASSERT_EQ(mf_macro_expand_str(h, "$(X) $(Y)", MF_AREA_HEAP, &r), 0);
  EXPECT_STREQ(r, "spec cmd");
  std::free(r);
  EXPECT_EQ(h->not_parallel, 1);
}

TEST_F(spec_fixture, TargetScopedDefinitions) {
  ASSERT_EQ(read({"a.o b.o := CFLAGS = -g\n%.o := CFLAGS = -O\n"}), 0) << msgs.all();
  EXPECT_EQ(scoped(), "%.o:CFLAGS=-O/0;a.o:CFLAGS=-g/0;b.o:CFLAGS=-g/0;");
  EXPECT_EQ(spec_value("CFLAGS"), "<undef>");

  // A line end without a colon is no token: the names run on.
  ASSERT_EQ(read({"a b\n:= X = 1\n"}), 0) << msgs.all();
  EXPECT_EQ(scoped(), "a:X=1/0;b:X=1/0;");

  // A reference in target position is expanded and scanned again.
  ASSERT_EQ(read({"$(T) := CFLAGS = -g\n"}, {"T=foo"}), 0) << msgs.all();
  EXPECT_EQ(scoped(), "foo:CFLAGS=-g/0;");

  // A backslash outside a value separates names and is echoed.
  ASSERT_EQ(read({"a\\b := X = 2\n"}), 0) << msgs.all();
  EXPECT_EQ(scoped(), "a:X=2/0;b:X=2/0;");
  EXPECT_EQ(out, "\\");
}

TEST_F(spec_fixture, ReferenceGuardLastsOneLine) {
  // The same reference on two lines is no circular definition.
  ASSERT_EQ(read({"DEF = A = 1\n$(DEF)\n$(DEF)\n"}), 0) << msgs.all();
  EXPECT_EQ(spec_value("A"), "1");
  // A reference that expands to itself on its line still is.
  EXPECT_EQ(read({"T = $$(T)\n$(T)\n"}), 1001);
  EXPECT_TRUE(msgs.has("Circular definition for macro \"$(T)\"")) << msgs.all();
  // A parse that fails right after a reference leaves nothing behind for
  // the next parse's first reference.
  EXPECT_EQ(read({"X = ::\n$(X)\n"}), 1001);
  ASSERT_EQ(read({"$(X) := V = 1\n"}, {"X=a.o"}), 0) << msgs.all();
  EXPECT_EQ(scoped(), "a.o:V=1/0;");
}

TEST_F(spec_fixture, SpecialTargets) {
  ASSERT_EQ(read({".NO_CONFIG_REC: %.o\n"
                  ".NO_CONFIG_MATCH_SLINKS:\n"
                  ".NO_WINK_IN: a.o b.o\n"
                  ".DEPENDENCY_IGNORED_FOR_REUSE:\n"
                  ".NO_SIBLING_DO_CONTAINED_IN:\n"
                  ".INCREMENTAL_TARGET :: lib.a\n"
                  ".SIBLINGS_AFFECT_REUSE:\n"
                  ".MAKEFILES_AFFECT_REUSE:\n"
                  ".JAVAC:\n"
                  ".NOTPARALLEL: x y\n"}),
            0)
      << msgs.all();
  EXPECT_EQ(patterns(BLDR_OPTS_PATT_NO_CONFIG_REC), "%.o;");
  EXPECT_EQ(patterns(BLDR_OPTS_PATT_NO_CONFIG_MATCH_SLINKS), "%;");
  EXPECT_EQ(patterns(BLDR_OPTS_PATT_NO_WINK_IN), "a.o;b.o;");
  EXPECT_EQ(patterns(BLDR_OPTS_PATT_DEP_IGNORED), "");  // no list, no "%"
  EXPECT_EQ(patterns(BLDR_OPTS_PATT_NO_SIB_DO_CONTAINED_IN), "");
  EXPECT_EQ(patterns(BLDR_OPTS_PATT_INCR_TGT), "lib.a;");
  EXPECT_EQ(patterns(BLDR_OPTS_PATT_JAVA_TGTS), "%;");
  EXPECT_EQ(h->siblings_affect_reuse, 1);
  EXPECT_EQ(h->makefiles_affect_reuse, 1);
  EXPECT_EQ(h->javac, 1);
  // A list after .NOTPARALLEL makes an interference set, not the flag.
  EXPECT_EQ(h->not_parallel, 0);
  EXPECT_EQ(list_count(bldr_opts_get_parallel_interference_sets(h->opts)), 1u);
  // A keyword followed by more name characters is a name.
  // An empty pair of parentheses stays part of a name.
  ASSERT_EQ(read({".NOTPARALLELX f() := X = 1\n"}), 0) << msgs.all();
  EXPECT_EQ(scoped(), ".NOTPARALLELX:X=1/0;f():X=1/0;");
}

TEST_F(spec_fixture, SpecialTargetTracesNameTheSpecAction) {
  mf_set_verbosity(4);
  int st = read({".NO_WINK_IN: a.o\n.SIBLINGS_AFFECT_REUSE:\n"});
  mf_set_verbosity(0);
  ASSERT_EQ(st, 0) << msgs.all();
  EXPECT_TRUE(msgs.has("opts_sem_no_wink_in recognized .NO_WINK_IN special target with list:\n"))
      << msgs.all();
  EXPECT_TRUE(msgs.has("a.o\n"));
  EXPECT_TRUE(
      msgs.has("opts_sem_sibs_affect_reuse recognized .SIBLINGS_AFFECT_REUSE special target\n"));
}

TEST_F(spec_fixture, Includes) {
  dir.write("other.opts", "INNER = in\n");
  ASSERT_EQ(read({"include other.opts\nOUTER = $(INNER)out\n"}), 0) << msgs.all();
  EXPECT_EQ(spec_value("OUTER"), "inout");
  ASSERT_EQ(read({"sinclude missing.opts\nX = 1\n"}), 0) << msgs.all();
  EXPECT_EQ(spec_value("X"), "1");
  EXPECT_FALSE(msgs.has("missing.opts"));
  EXPECT_EQ(read({"include missing.opts\nX = 1\n"}), 1001);
  EXPECT_TRUE(msgs.has("missing.opts")) << msgs.all();
  // A spec that includes itself ends at the nesting cap.
  EXPECT_EQ(read({"X = 1\ninclude s0.opts\n"}), 1001);
  EXPECT_TRUE(msgs.has("Unable to open include file \"s0.opts\"")) << msgs.all();
  // So does one that includes itself twice, with one message.
  EXPECT_EQ(read({"X = 1\ninclude s0.opts\ninclude s0.opts\n"}), 1001);
  EXPECT_EQ(msgs.count("Unable to open include file \"s0.opts\""), 1) << msgs.all();
}

TEST_F(spec_fixture, ErrorsFailTheWholeParse) {
  struct {
    std::vector<std::string> texts;
    const char *where, *echoed;
  } cases[] = {
      {{".PHONY: all\n"}, "s0.opts\", line 1", ""},
      {{"all: a.o\n"}, "s0.opts\", line 1", ""},
      {{"X ?= 1\n"}, "s0.opts\", line ", "="},           // names at the end of the input
      {{"  include x.opts\n"}, "s0.opts\", line ", ""},  // an indented include is a name
      {{"A = 1\n", "\nB := C\n"}, "s1.opts\", line 2", ""},
      {{".NO_WINK_IN a.o\n"}, "s0.opts\", line 1", ""},
      {{"a := b\n"}, "s0.opts\", line 1", ""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(read(c.texts), 1001) << c.texts.back();
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(msgs.has(c.where)) << c.texts.back() << msgs.all();
    EXPECT_TRUE(msgs.has("syntax error")) << c.texts.back() << msgs.all();
    EXPECT_EQ(out, c.echoed) << c.texts.back();
  }
  // A carriage return reaches the scanner and is echoed; the definition
  // before it still stands.
  ASSERT_EQ(read({"X = 1\n\r\n"}), 0) << msgs.all();
  EXPECT_EQ(out, "\r");
  // A missing spec fails before any parse.
  char missing[] = "nothere.opts";
  char *s[] = {missing, nullptr}, *none[] = {nullptr};
  mf_require_free_mf_st(&h);
  EXPECT_EQ(mf_parse_bos(none, s, none, 1, 0, &h), 1001);
  EXPECT_EQ(h, nullptr);
}

// What a spec scans to does not depend on what the scanner remembers of
// the lookahead between matches: the same tokens (traced), echo, messages
// and definitions with and without it.
TEST_F(spec_fixture, RememberedLookaheadScansAlike) {
  std::string bangs(800, '!'), high(800, '\xff'), mixed;
  for (int i = 0; i < 50; ++i) mixed += "ab!c$(A)d;e=f\\g ";
  const std::string lines[] = {
      "A = 1\nB = $(A)2 $\n",
      "X = a\\\n  b$(A)\n",
      bangs + "\nX = 1\n",
      bangs + "$\nX = 1\n",
      bangs + "$(A)\n" + bangs,
      high + "\nX = 1\n",
      high + "$\n",
      "a.o b.o := C = $(A) $\n",
      mixed + "\n",
      "!$!$" + bangs + "\\\n" + bangs + "$$\nB = 2\n",
      "# " + bangs + "$\nX = 2\n",
      ".NO_WINK_IN: a" + bangs + " b\n",
      "A = 1\n$",
  };
  setenv("YYDEBUG", "1", 1);
  for (const std::string& text : lines) {
    auto seen = read_without_and_with_memo([&] {
      int st = read({text});
      std::string s = std::to_string(st) + "|" + out + "|" + msgs.all();
      if (st == 0)
        s += "|" + spec_value("A") + spec_value("B") + spec_value("C") + spec_value("X") + scoped();
      return s;
    });
    EXPECT_EQ(seen[1], seen[0]) << text.substr(0, 60);
  }
  unsetenv("YYDEBUG");
}

// A very long line that only the one-character rule takes is read in one
// pass, also at each level of a spec that includes itself.
TEST_F(spec_fixture, VeryLongUnmatchedLineEnds) {
  std::string bangs(200000, '!');
  ASSERT_EQ(read({bangs + "$\nX = 1\n"}), 0) << msgs.all();
  EXPECT_EQ(spec_value("X"), "1");
  EXPECT_GE(out.size(), bangs.size());
  EXPECT_EQ(read({std::string(2000, '\xff') + "$\ninclude s0.opts\n"}), 1001);
}

// Names go into buffers of 1024 bytes wherever a table is walked: a longer
// name fails the spec with one message instead of ending those walks early
// (and dropping the names after it); 1023 characters still fit.
TEST_F(spec_fixture, OverLongMacroNameFailsTheSpec) {
  std::string fits(1023, 'A'), over(1024, 'B'), huge(100000, 'C');
  ASSERT_EQ(read({"X = 1\n" + fits + " = 2\nY = 3\n"}), 0) << msgs.all().substr(0, 300);
  std::vector<char> name(1024);
  std::string walked;
  uint64_t cur = 0;
  while (bldr_macro_lookup_next_macro(spec_table(), &cur, name.size(), name.data()))
    walked += std::string(name.data()).substr(0, 2) + ";";
  EXPECT_EQ(walked, "X;AA;Y;");
  const std::string texts[] = {
      "X = 1\n" + over + " = 2\nY = 3\n",
      "X = 1\n" + huge + " = 2\nY = 3\n",
      "X = 1\na.o b.o := " + over + " = 2\n",
  };
  for (const auto& text : texts) {
    EXPECT_EQ(read({text}), 1001);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(msgs.count("Macro name exceeded length of supplied buffer (1024 bytes)"), 1)
        << text.size();
    EXPECT_TRUE(msgs.has("s0.opts\", line 2\n")) << text.size();
    EXPECT_FALSE(msgs.has("syntax error"));
  }
}
