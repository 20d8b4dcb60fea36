// Makefiles read end to end into the target table: rules, scripts, archive
// members, target groups, special declarations, and the errors of each.

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "mmake/mf.h"
#include "mmake/mf_tgt.h"
#include "mmake_test_util.h"

namespace {

struct tgt_fixture : ::testing::Test {
  temp_home_cwd dir;
  void SetUp() override {
    mmake_clean_env();
    setenv("MAKEFLAGS", "r", 1);
  }
  void TearDown() override { mmake_clean_env(); }
  int parse(const std::string& text, mf_st_handle_t** h, mf_compat_variant_t v = 0) {
    std::ofstream(dir.path + "/Makefile", std::ios::binary) << text;
    return parse_file("Makefile", h, v);
  }
  int parse_file(std::string name, mf_st_handle_t** h, mf_compat_variant_t v) {
    char* makefiles[] = {name.data(), nullptr};
    char* defs[] = {nullptr};
    *h = nullptr;
    int st = mf_parse_bos(makefiles, nullptr, defs, 1, v, h);
    if (st) return st;
    st = mf_parse_ext(makefiles, defs, "/usr/bin/tolvmake", 0, nullptr, nullptr, 0, v, h);
    if (st && *h) {
      EXPECT_EQ((*h)->tgt_table, nullptr);
      mf_require_free_mf_st(h);
    }
    return st;
  }
};

std::string join(list_handle_t l, const char* sep) {
  std::string s;
  for (size_t i = 0; i < list_count(l); ++i) {
    if (i) s += sep;
    s += static_cast<const char*>(list_nth(l, i));
  }
  return s;
}

// One line per instance: "name:" (or "::" for several valid instances),
// the dependencies, the script in braces, the member, the co-targets.
std::string model(mf_st_handle_t* h) {
  std::string out;
  size_t cur = 0;
  mf_tgt_ent_t* e = nullptr;
  while (const char* name = mf_tgt_next_name(h->tgt_table, &cur, &e)) {
    if (!e->defined_as_target) continue;
    for (size_t i = 0; i < list_count(e->instances); ++i) {
      auto* in = static_cast<mf_tgt_inst_t*>(list_nth(e->instances, i));
      out += std::string(name) + (e->multiple_valid ? "::" : ":");
      if (in->dep_list) out += " " + join(in->dep_list, " ");
      if (in->bld_script) out += " {" + join(in->bld_script, "; ") + "}";
      if (in->member_name) out += std::string(" [") + in->member_name + "]";
      if (in->cotargets) out += " +" + join(in->cotargets, " +");
      out += "\n";
    }
  }
  return out;
}

TEST_F(tgt_fixture, RulesEnterTheTable) {
  struct {
    const char *text, *model;
  } cases[] = {
      {"", ""},
      {"# only a comment\n\n   \n", ""},
      {"OBJS = a.o b.o\nprog: $(OBJS)\n\tcc -o $@ $(OBJS)\n", "prog: a.o b.o {cc -o $@ $(OBJS)}\n"},
      {"a: b\na: c b\n", "a: b c\n"},
      {"a:: b\n\tx\na:: c\n\ty\n", "a:: b {x}\na:: c {y}\n"},
      {"a: b ; echo x\n", "a: b {echo x}\n"},
      {"a: b\n\tone\n\ttwo\n\nc: d\n", "a: b {one; two}\nc: d\n"},
      {"a + b: c\n", "a: c +b\nb: c +a\n"},
      {"a + b c:\n", "a:\n+:\nb:\nc:\n"},
      {"lib.a(m.o n.o): m.c\n", "lib.a():: m.c [m.o]\nlib.a():: m.c [n.o]\n"},
      {"lib.a(m.o): x\nlib.a(m.o): y\nlib.a(z.o):\n", "lib.a():: x y [m.o]\nlib.a():: [z.o]\n"},
      {"OBJS = p.o q.o\nlib.a($(OBJS)): x\n", "lib.a():: x [p.o]\nlib.a():: x [q.o]\n"},
      {"./x: y\n", "x: y\n"},
      {"a+=b\nt: $(a+)\n", "t: b\n"},
      {"V = 1\nV += 2\nt: $(V)\n", "t: 1 2\n"},
      {"all: .PRECIOUS\n", "all: .PRECIOUS\n"},
      {"%.o: %.c\n\tcc $<\n", "%.o: %.c {cc $<}\n"},
      {"foo\\:bar: x\n", "foo:bar: x\n"},
      {"Y = 1\nX1 = ok\nall: $(X$(Y)) ${Y}\n", "all: ok 1\n"},
      {"X = x\nall: a$Xb\n", "all: axb\n"},
  };
  for (auto& c : cases) {
    mf_st_handle_t* h = nullptr;
    captured_messages m;
    ASSERT_EQ(parse(c.text, &h), 0) << c.text << m.all();
    EXPECT_EQ(model(h), c.model) << c.text;
    mf_require_free_mf_st(&h);
  }
}

TEST_F(tgt_fixture, ErrorsFailTheParseWithTheirMessage) {
  struct {
    const char *text, *message;
  } cases[] = {
      // A rule's errors name the line of its colon, not where the scanner
      // stopped reading ahead.
      {"a: b\na:: c\n",
       "File \"Makefile\", line 2\nDouble colon rule after earlier single colon rule, target "
       "\"a\"."},
      {"a:: b\n\tx\n\na: c\n\n\n",
       "File \"Makefile\", line 4\nSingle colon rule after earlier double colon rule, target "
       "\"a\"."},
      {"x: y\n.SUFFIXES .c .o\n",
       "Syntax error in file \"Makefile\", line 2, column 12\nsyntax error"},
      {"a b\nc: d\n", "syntax error"},
      {"= foo\n", "Unrecognized character \"=\""},
      {"x ::= y\n", "Unrecognized character \"=\""},
      {"lib.a(m.o: x\n", "Unmatched '('"},
      {": b\n", "Empty target list for dependency rule."},
      {"%.o: %.c %.h\n",
       "File \"Makefile\", line 1\nMore than one % pattern on right hand side of pattern matching "
       "rule"},
      {"all: $(B\n", "Macro expansion with no ending delimiter"},
      {"include nothere.mk\n", "Unable to open include file \"nothere.mk\""},
  };
  for (auto& c : cases) {
    mf_st_handle_t* h = nullptr;
    captured_messages m;
    EXPECT_EQ(parse(c.text, &h), MF_ST_ERROR) << c.text;
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(m.has(c.message)) << c.text << "\n" << m.all();
  }
}

// A "$$" name whose collapsed form is the same text used to be rescanned
// forever; it now ends as a name.
TEST_F(tgt_fixture, DoubleDollarNamesEnd) {
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  ASSERT_EQ(parse("baz$${Y}: dep\nq$$x: d2\n", &h), 0) << m.all();
  EXPECT_NE(mf_tgt_lookup(h->tgt_table, "dep"), nullptr);
  EXPECT_NE(mf_tgt_lookup(h->tgt_table, "q$$x"), nullptr);
  mf_require_free_mf_st(&h);
}

TEST_F(tgt_fixture, NulByteIsAnErrorAtItsPlace) {
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  EXPECT_EQ(parse(std::string("a: b\nc: d\0e\n", 12), &h), MF_ST_ERROR);
  EXPECT_TRUE(m.has("\\000")) << m.all();
}

TEST_F(tgt_fixture, IncludesAndTheirLimits) {
  dir.write("inc.mk", "X = from-inc\n");
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  ASSERT_EQ(parse("include inc.mk\nsinclude none.mk\nall: $(X)\n", &h), 0) << m.all();
  EXPECT_EQ(model(h), "all: from-inc\n");
  mf_require_free_mf_st(&h);
  // A makefile that includes itself ends at the nesting cap.
  EXPECT_EQ(parse("include Makefile\n", &h), MF_ST_ERROR);
  EXPECT_TRUE(m.has("Unable to open include file \"Makefile\"")) << m.all();
  // Including itself twice ends there too, with one message.
  m.lines.clear();
  EXPECT_EQ(parse("all: x\ninclude Makefile\ninclude Makefile\n", &h), MF_ST_ERROR);
  EXPECT_EQ(m.count("Unable to open include file \"Makefile\": Too many open files"), 1) << m.all();
}

TEST_F(tgt_fixture, SpecialDeclarations) {
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  ASSERT_EQ(parse(".SUFFIXES: .c .o\n.SUFFIXES: .x .c\n.PRECIOUS: p\n.MAIN: m1 m2\n"
                  ".NOTPARALLEL:\n.SILENT:\n.IGNORE:\n%.o: %.c\nfirst: x\nsecond: y\n",
                  &h),
            0)
      << m.all();
  mf_tgt_table_t* t = h->tgt_table;
  EXPECT_EQ(join(mf_tgt_suffix_list(t), " "), ".c .o .x .c");
  EXPECT_EQ(join(mf_tgt_main_tgt_list(t), " "), "m1 m2");
  EXPECT_EQ(join(mf_tgt_default_goal_list(t), " "), "m1 m2");
  mf_tgt_ent_t* p = mf_tgt_lookup(t, "p");
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(mf_tgt_is_precious(p));
  EXPECT_FALSE(p->defined_as_target);
  EXPECT_FALSE(p->is_a_dependency);
  EXPECT_EQ(h->not_parallel, 1);
  EXPECT_EQ(h->silent, 1);
  EXPECT_EQ(h->ignore, 1);
  ASSERT_EQ(list_count(mf_tgt_pattern_rules(t)), 1u);
  mf_require_free_mf_st(&h);

  // Without .MAIN the first real target is the goal; ".SUFFIXES" and
  // patterns never are.  An empty .SUFFIXES clears the list.
  ASSERT_EQ(parse(".SUFFIXES: .c\n.SUFFIXES:\n%.o: %.c\nall: x\n", &h), 0);
  EXPECT_EQ(join(mf_tgt_default_goal_list(h->tgt_table), " "), "all");
  EXPECT_EQ(mf_tgt_suffix_list(h->tgt_table), nullptr);
  mf_require_free_mf_st(&h);
}

TEST_F(tgt_fixture, AccessorsWalkInstances) {
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  ASSERT_EQ(parse("a: b\n\tone\na:: c\n", &h), MF_ST_ERROR);
  ASSERT_EQ(parse("d:: x\nd:: y\nlib.a(m.o n.o):\nt: lib.a()\ns: z\ns: w\nu: p lib.a() q r\n", &h),
            0);
  mf_tgt_table_t* t = h->tgt_table;
  mf_tgt_ent_t* d = mf_tgt_lookup(t, "d");
  int c1 = mf_tgt_next_instance(t, d, 0), c2 = mf_tgt_next_instance(t, d, c1);
  EXPECT_EQ(join(mf_tgt_get_dep_list(t, d, c1), " "), "x");
  EXPECT_EQ(join(mf_tgt_get_dep_list(t, d, c2), " "), "y");
  EXPECT_EQ(mf_tgt_next_instance(t, d, c2), 0);
  EXPECT_TRUE(d->multiple_defined);
  // A single-colon entry yields its first instance only.
  mf_tgt_ent_t* s = mf_tgt_lookup(t, "s");
  int c = mf_tgt_next_instance(t, s, 0);
  EXPECT_EQ(mf_tgt_next_instance(t, s, c), 0);
  // The script dependency list names the archive's members.
  mf_tgt_ent_t* te = mf_tgt_lookup(t, "t");
  list_handle_t sd = mf_tgt_get_script_dep_list(t, te, mf_tgt_next_instance(t, te, 0));
  EXPECT_EQ(join(sd, " "), "m.o n.o");
  EXPECT_EQ(mf_tgt_get_script_dep_list(t, te, 1), sd);
  // Around an archive: its members in its place (past the room one name a
  // dependency gives), every other name the table's own key.
  mf_tgt_ent_t* u = mf_tgt_lookup(t, "u");
  const int cu = mf_tgt_next_instance(t, u, 0);
  list_handle_t ud = mf_tgt_get_dep_list(t, u, cu), usd = mf_tgt_get_script_dep_list(t, u, cu);
  EXPECT_EQ(join(usd, " "), "p m.o n.o q r");
  EXPECT_LE(usd->count, usd->cap);  // grown, not written past its room
  for (auto [at, from] : {std::pair<size_t, size_t>{0, 0}, {3, 2}, {4, 3}})
    EXPECT_EQ(list_nth(usd, at), list_nth(ud, from)) << at;
  mf_tgt_ent_t* lib = mf_tgt_lookup(t, "lib.a()");
  EXPECT_STREQ(mf_tgt_act_pn(t, lib), "lib.a");
  EXPECT_TRUE(mf_tgt_is_archive(t, lib));
  list_handle_t roots = mf_tgt_root_tgt_list(t);
  EXPECT_EQ(join(roots, " "), "d t s u");
  mf_require_free_mf_st(&h);
}

// lib(a b) reads as lib(a) lib(b): a dependency list gets one name per
// member, as if the terms were written apart; the BSD-style variants take
// the whole list as one member.
TEST_F(tgt_fixture, ArchiveDependencyOfSeveralMembersIsOneNamePerMember) {
  struct {
    mf_compat_variant_t variant;
    const char* deps;
  } cases[] = {
      {MF_COMPAT_VARIANT_STD, "lib.a(m.o)|lib.a(n.o)|y"},
      {MF_COMPAT_VARIANT_GNU, "lib.a(m.o)|lib.a(n.o)|y"},
      {MF_COMPAT_VARIANT_SUN, "lib.a(m.o)|lib.a(n.o)|y"},
      {MF_COMPAT_VARIANT_BSDNETR2, "lib.a( m.o  n.o )|y"},
  };
  for (auto& c : cases) {
    mf_st_handle_t* h = nullptr;
    ASSERT_EQ(parse("x: lib.a( m.o  n.o ) y\n", &h, c.variant), 0) << c.variant;
    mf_tgt_table_t* t = h->tgt_table;
    mf_tgt_ent_t* x = mf_tgt_lookup(t, "x");
    EXPECT_EQ(join(mf_tgt_get_dep_list(t, x, mf_tgt_next_instance(t, x, 0)), "|"), c.deps)
        << c.variant;
    EXPECT_EQ(mf_tgt_lookup(t, "lib.a(m.o) lib.a(n.o)"), nullptr) << c.variant;
    mf_require_free_mf_st(&h);
  }
}

TEST_F(tgt_fixture, GnuRulesAndSuffixTranslation) {
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  ASSERT_EQ(parse(".SUFFIXES: .o .c\n%.x: %.y\n.c.o:\n\tcc -c $<\nx.o y.c: %.o: %.c %.h\n"
                  "a: b\na: c\n\tdo\n",
                  &h, MF_COMPAT_VARIANT_GNU),
            0)
      << m.all();
  std::string rules;
  list_handle_t pr = mf_tgt_pattern_rules(h->tgt_table);
  for (size_t i = 0; i < list_count(pr); ++i) {
    auto* r = static_cast<mf_tgt_pattern_rule_t*>(list_nth(pr, i));
    rules += std::string(r->pattern) + ":" + join(r->inst->dep_list, " ") + ";";
  }
  // Written pattern rules first, then the suffixes, then the translated rule.
  EXPECT_EQ(rules, "%.x:%.y;%.o:;%.c:;%.o:%.c;");
  std::string mod = model(h);
  EXPECT_NE(mod.find("x.o: x.c x.h\n"), std::string::npos) << mod;
  EXPECT_NE(mod.find("y.c:\n"), std::string::npos) << mod;
  EXPECT_TRUE(m.has("Target \"y.c\" doesn't match the target pattern \"%.o\"."));
  EXPECT_STREQ(mf_tgt_lookup(h->tgt_table, "x.o")->static_stem, "x");
  // GNU puts the dependencies of the rule with the script first.
  EXPECT_NE(mod.find("a: c b {do}\n"), std::string::npos) << mod;
  mf_require_free_mf_st(&h);

  // Static pattern rules belong to the GNU variants.
  EXPECT_EQ(parse("a.o b.o: %.o: %.c\n", &h), MF_ST_ERROR);
  EXPECT_TRUE(m.has("Syntax error in file \"Makefile\" near line 1"));
  EXPECT_EQ(parse("a.o: %.o %.x: %.c\n", &h, MF_COMPAT_VARIANT_GNU), MF_ST_ERROR);
  EXPECT_TRUE(m.has("Static pattern rules must contain precisely one target-pattern."));
  EXPECT_EQ(parse("%.x y: z\n", &h, MF_COMPAT_VARIANT_GNU), MF_ST_ERROR);
  EXPECT_TRUE(m.has("Mixed implicit and normal rules:"));
}

// Evaluated texts are read in the order their evaluations ran, any number
// of them side by side; text that evaluates itself again ends at the depth
// limit with one message naming the macro it came from.
TEST_F(tgt_fixture, EvaluationsRunInOrderAndSelfReproducingOnesEnd) {
  mf_st_handle_t* h = nullptr;
  std::string many;
  for (int i = 0; i < 3000; ++i) many += " w" + std::to_string(i);
  captured_messages m;
  ASSERT_EQ(parse("$(foreach t,c a b,$(eval $(t): ; @:))\n"
                  "$(eval X := 1)$(eval Y := $$(X)2)\n"
                  "$(foreach w," +
                      many + ",$(eval $(w):))\n",
                  &h, MF_COMPAT_VARIANT_GNU),
            0)
      << m.all();
  EXPECT_EQ(join(mf_tgt_default_goal_list(h->tgt_table), " "), "c");
  std::string mod = model(h);
  EXPECT_EQ(mod.rfind("c: {@:}\na: {@:}\nb: {@:}\nw0:\nw1:\n", 0), 0u) << mod.substr(0, 60);
  EXPECT_NE(mf_tgt_lookup(h->tgt_table, "w2999"), nullptr);
  char* r = nullptr;
  ASSERT_EQ(mf_macro_expand_str(h, "$(Y)", MF_AREA_HEAP, &r), 0);
  EXPECT_STREQ(r, "12");
  std::free(r);
  mf_require_free_mf_st(&h);

  struct {
    const char *text, *message;
  } cases[] = {
      {"define E\n$$(eval $$(E))\nendef\n$(eval $(E))\nall:\n",
       "Evaluations nested too deeply in macro \"E\". Maximum is 1023\n"},
      {"define E\nX := $$(eval $$(E))\nendef\n$(eval $(E))\n",
       "Evaluations nested too deeply in macro \"E\". Maximum is 1023\n"},
      {"T = $$(eval $$(call T,x))\n$(foreach i,1 2 3,$(eval $(call T,$(i))))\n",
       "Evaluations nested too deeply in macro \"T\". Maximum is 1023\n"},
      {"E = $(eval x := $(E))\n$(eval $(E))\n", "Circular definition for macro \"E\".\n"},
  };
  for (auto& c : cases) {
    captured_messages mc;
    EXPECT_EQ(parse(c.text, &h, MF_COMPAT_VARIANT_GNU), MF_ST_ERROR) << c.text;
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(mc.count(c.message), 1) << c.text << mc.all();
    EXPECT_EQ(mc.count("nested too deeply") + mc.count("Circular"), 1) << c.text << mc.all();
  }
}

TEST_F(tgt_fixture, ParserDebugTrace) {
  dir.write("Makefile", "a: b\n");
  auto trace = [&](const char* level) {
    auto r = tv_testing::run({TOLVANE_BIN "/mfdump", "--no-dump", "--", "-r"}, "",
                             {std::string("YYDEBUG=") + level, "TOLVANE_HOME=" + dir.path});
    return r.out;
  };
  std::string on = trace("1");
  EXPECT_NE(on.find("mf_yydebug: state 0, reading 261 (FILE_NAME)\n"), std::string::npos) << on;
  EXPECT_NE(on.find("reading 0 (end-of-file)\n"), std::string::npos) << on;
  EXPECT_NE(on.find("reducing by rule 85 (depends_rule_no_script"), std::string::npos) << on;
  EXPECT_EQ(trace("0").find("mf_yydebug"), std::string::npos);
}

TEST_F(tgt_fixture, HandleAccessors) {
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  ASSERT_EQ(parse(".SUFFIXES: .c .o\nall: a b\na:\n\tone\n\ttwo\n.c.o:\n\tcc\n", &h), 0) << m.all();
  char buf[64];
  int cur = 0;
  std::string goals;
  do {
    ASSERT_EQ(mf_next_default_goal_tgt(h, &cur, sizeof buf, buf), 0);
    if (cur) goals += buf;
  } while (cur);
  EXPECT_EQ(goals, "all");
  mf_tgt_ent_t* a = mf_tgt_lookup(h->tgt_table, "a");
  int inst = 0;
  ASSERT_EQ(mf_next_tgt_rule(h, a, &inst), 0);
  ASSERT_NE(inst, 0);
  ASSERT_EQ(mf_tgt_rule_script(h, a, inst, sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "one\ntwo\n");
  // The script and its NUL must fit.
  EXPECT_EQ(mf_tgt_rule_script(h, a, inst, 8, buf), MF_ST_ERROR);
  list_handle_t suffixes = nullptr;
  ASSERT_EQ(mf_get_special_handle(h, ".SUFFIXES", &suffixes), 0);
  EXPECT_EQ(join(suffixes, " "), ".c .o");
  EXPECT_EQ(mf_get_special_handle(h, ".suffixes", &suffixes), MF_ST_ERROR);
  size_t it = 0;
  mf_tgt_ent_t* e = nullptr;
  ASSERT_EQ(mf_next_implicit_tgt(h, &it, sizeof buf, buf, &e), 0);
  EXPECT_STREQ(buf, ".c.o");
  ASSERT_EQ(mf_tgt_next_implicit_tgt(h->tgt_table, &it, sizeof buf, buf, &e), 0);
  EXPECT_EQ(e, nullptr);
  it = 0;
  EXPECT_EQ(mf_next_implicit_tgt(h, &it, 4, buf, &e), MF_ST_ERROR);
  EXPECT_EQ(mf_next_root_tgt(nullptr, &cur, sizeof buf, buf), MF_ST_ERROR);
  EXPECT_TRUE(m.has("Null makefile symbol table handle"));
  mf_require_free_mf_st(&h);
}

TEST_F(tgt_fixture, TwoParsesOfOneMakefileAgree) {
  const char* text = "X = 1\nX += 2\na + b: $(X)\n\tcmd\nlib.a(m.o): c\n.SUFFIXES: .c\n";
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  ASSERT_EQ(parse(text, &h), 0);
  std::string first = model(h);
  mf_require_free_mf_st(&h);
  // A failed parse in between leaves nothing behind.
  ASSERT_EQ(parse("a b\n", &h), MF_ST_ERROR);
  ASSERT_EQ(parse(text, &h), 0);
  EXPECT_EQ(model(h), first);
  mf_require_free_mf_st(&h);
}

TEST_F(tgt_fixture, BuiltinMakefilesParse) {
  unsetenv("MAKEFLAGS");
  for (mf_compat_variant_t v : {0ul}) {
    mf_st_handle_t* h = nullptr;
    captured_messages m;
    ASSERT_EQ(parse("all: x\n", &h, v), 0) << v << m.all();
    // Built-in targets never become the default goal.
    EXPECT_EQ(join(mf_tgt_default_goal_list(h->tgt_table), " "), "all");
    EXPECT_NE(mf_tgt_suffix_list(h->tgt_table), nullptr);
    mf_require_free_mf_st(&h);
  }
}

// A pattern rule given twice with the same prerequisites replaces the
// first in gnu and is kept twice in pgnu.
TEST_F(tgt_fixture, RepeatedPatternRulesByGnuVariant) {
  for (auto [v, want] : {std::pair{MF_COMPAT_VARIANT_GNU, "%.o:%.c{cc2};"},
                         std::pair{MF_COMPAT_VARIANT_PGNU, "%.o:%.c{cc1};%.o:%.c{cc2};"}}) {
    mf_st_handle_t* h = nullptr;
    captured_messages m;
    ASSERT_EQ(parse("%.o: %.c\n\tcc1\n%.o: %.c\n\tcc2\nall: x\n", &h, v), 0) << m.all();
    std::string rules;
    list_handle_t pr = mf_tgt_pattern_rules(h->tgt_table);
    for (size_t i = 0; i < list_count(pr); ++i) {
      auto* r = static_cast<mf_tgt_pattern_rule_t*>(list_nth(pr, i));
      rules += std::string(r->pattern) + ":" + join(r->inst->dep_list, " ") + "{" +
               join(r->inst->bld_script, ";") + "};";
    }
    EXPECT_EQ(rules, want) << v;
    mf_require_free_mf_st(&h);
  }
}

// Small makefiles of the other dialects read end to end: the model, the
// search paths and the macros their own operators defined.
TEST_F(tgt_fixture, EachDialectReadsItsOwnMakefiles) {
  dir.write("defs.mk", "D = from-defs\n");
  auto expand = [](mf_st_handle_t* h, const char* text) {
    char* r = nullptr;
    EXPECT_EQ(mf_macro_expand_str(h, text, MF_AREA_HEAP, &r), 0);
    std::string s = r ? r : "";
    std::free(r);
    return s;
  };
  struct {
    mf_compat_variant_t v;
    const char *text, *model, *macros, *expanded;
  } cases[] = {
      {MF_COMPAT_VARIANT_SUN,
       "include defs.mk\nA += more\nA = a\nA += b\nexport: x\n.NO_PARALLEL:\nprog: $(A)\n\tcc "
       "$(D)\n",
       "export: x\nprog: a b {cc $(D)}\n", "$(A)|$(D)", "a b|from-defs"},
      {MF_COMPAT_VARIANT_BSDNETR2,
       ".include \"defs.mk\"\n#include \"none.mk\"\nA ?= a\nA ?= z\nB := $(A)\nA += c\n.PATH.c: "
       "src\n"
       ".PATH: lib\n.NULL: .out\n.MAKE: sub\nall: $(B) sub\n\n\techo $(A)\n",
       "all: a sub {echo $(A)}\n", "$(A)|$(B)|$(D)", "a c|a|from-defs"},
      {MF_COMPAT_VARIANT_SGISMAKE,
       "#include \"defs.mk\"\ninclude defs.mk\nA != echo shell\nall: $(A) $(D)\n",
       "all: shell from-defs\n", "$(A)", "shell"},
      {MF_COMPAT_VARIANT_ZARV, "a+=b\n.POSIX:\nexport: $(a+)\n\tfoo=bar\n", "export: b {foo=bar}\n",
       "$(a+)", "b"},
  };
  for (auto& c : cases) {
    mf_st_handle_t* h = nullptr;
    captured_messages m;
    ASSERT_EQ(parse(c.text, &h, c.v), 0) << c.text << m.all();
    EXPECT_EQ(model(h), c.model) << c.text;
    EXPECT_EQ(expand(h, c.macros), c.expanded) << c.text;
    if (c.v == MF_COMPAT_VARIANT_BSDNETR2) {
      EXPECT_EQ(join(mf_tgt_path_list(h->tgt_table), " "), "lib");
      auto* sp = mf_tgt_suffix_path(h->tgt_table, ".c");
      ASSERT_NE(sp, nullptr);
      EXPECT_EQ(join(sp->dirs, " "), "src");
      EXPECT_STREQ(mf_tgt_null_suffix(h->tgt_table), ".out");
      EXPECT_TRUE(mf_tgt_is_recurs_make(h->tgt_table, "sub"));
    }
    if (c.v == MF_COMPAT_VARIANT_SUN) {
      EXPECT_TRUE(h->not_parallel);
    }
    if (c.v == MF_COMPAT_VARIANT_ZARV) {
      EXPECT_TRUE(h->posix);
    }
    mf_require_free_mf_st(&h);
  }
  // What one dialect reads is an error in another.
  struct {
    mf_compat_variant_t v;
    const char *text, *message;
  } errors[] = {
      {MF_COMPAT_VARIANT_ZARV, "FOO := x\n", "Unrecognized character \"=\""},
      {MF_COMPAT_VARIANT_SUN, ".include \"defs.mk\"\n", "Unrecognized character \"\"\""},
      {MF_COMPAT_VARIANT_SGISMAKE, "include missing.mk\n", "missing.mk"},
  };
  for (auto& e : errors) {
    mf_st_handle_t* h = nullptr;
    captured_messages m;
    EXPECT_EQ(parse(e.text, &h, e.v), MF_ST_ERROR) << e.text;
    EXPECT_TRUE(m.has(e.message)) << e.text << "\n" << m.all();
  }
}

// ---- the same makefiles read by GNU make ---------------------------------------

// "target: deps" and recipe lines of the rules GNU make prints with -p.
std::map<std::string, std::string> gnu_rules(const std::string& db) {
  std::map<std::string, std::string> rules;
  std::istringstream in(db);
  std::string line, cur;
  bool files = false, skip = false;
  while (std::getline(in, line)) {
    if (line == "# Files") files = true;
    if (!files) continue;
    if (line.rfind("# files hash-table stats", 0) == 0) break;
    if (line == "# Not a target:") {
      skip = true;
      continue;
    }
    if (line.empty()) {
      cur.clear();
      skip = false;
      continue;
    }
    if (line[0] == '#') continue;
    if (line[0] == '\t') {
      // The blanks after ";" stay in GNU's recipe text; they run alike.
      size_t b = line.find_first_not_of(" \t");
      if (!cur.empty() && b != std::string::npos) rules[cur] += "\t" + line.substr(b) + "\n";
      continue;
    }
    size_t colon = line.find(':');
    if (skip || colon == std::string::npos || line[0] == '.') continue;
    cur = line.substr(0, colon);
    std::string deps = line.substr(colon + 1);
    while (!deps.empty() && deps[0] == ' ') deps.erase(0, 1);
    rules[cur] = deps + "\n";
  }
  return rules;
}

std::map<std::string, std::string> our_rules(mf_st_handle_t* h) {
  std::map<std::string, std::string> rules;
  size_t cur = 0;
  mf_tgt_ent_t* e = nullptr;
  while (const char* name = mf_tgt_next_name(h->tgt_table, &cur, &e)) {
    // GNU make prints pattern rules apart from the files.
    if (!e->defined_as_target || name[0] == '.' || std::strchr(name, '%')) continue;
    auto* in = static_cast<mf_tgt_inst_t*>(list_nth(e->instances, 0));
    std::string r = join(in->dep_list, " ") + "\n";
    for (size_t i = 0; i < list_count(in->bld_script); ++i)
      r += std::string("\t") + static_cast<const char*>(list_nth(in->bld_script, i)) + "\n";
    rules[name] = r;
  }
  return rules;
}

std::string generated(unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::string s = "# generated\nCC = cc\n";
  for (int k = 0; k < n; ++k) {
    std::string K = std::to_string(k);
    s += "OBJS" + K + " =";
    for (int w = 0; w < 5; ++w) s += " f" + K + "_" + std::to_string(w) + ".o";
    s += "\nALL += $(OBJS" + K + ")\n";
    s += "f" + K + ".o: f" + K + ".c h" + K + ".h\n\t$(CC) -c f" + K + ".c -o $@\n";
    if (rng() % 3 == 0) s += "f" + K + ".o: extra" + K + ".h\n";
    if (rng() % 4 == 0) s += "\n# note " + K + "\n";
    if (rng() % 5 == 0) s += "x" + K + ": $(OBJS" + K + ") ; echo $^\n";
  }
  s += "all: $(ALL)\n";
  return s;
}

// Reads `text` with GNU make and with the variant `v`; the rules agree.
void same_as_gnu_make(tgt_fixture& f, const std::string& text, mf_compat_variant_t v) {
  f.dir.write("F", text);
  auto r = tv_testing::run({"/usr/bin/make", "-p", "-r", "-R", "-n", "-f", "F", "nothing"}, "", {},
                           std::chrono::seconds(30));
  auto theirs = gnu_rules(r.out);
  ASSERT_FALSE(theirs.empty()) << text << r.err;
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  ASSERT_EQ(f.parse(text, &h, v), 0) << text << m.all();
  auto ours = our_rules(h);
  for (auto& r : theirs) EXPECT_EQ(ours[r.first], r.second) << r.first << " in\n" << text;
  EXPECT_EQ(ours.size(), theirs.size()) << text;
  mf_require_free_mf_st(&h);
}

TEST_F(tgt_fixture, GnuMakeReadsTheCommonSubsetAlike) {
  if (access("/usr/bin/make", X_OK) != 0) GTEST_SKIP() << "no GNU make";
  std::vector<std::string> fixtures = {
      "a: b c\n\techo a\nb:\n\techo b\n",
      "X = x1 x2\nY = $(X) y\nt: $(Y)\n\tcmd $(Y)\n",
      // GNU puts the dependencies of the rule with the recipe first; the
      // standard dialect keeps them in order (left out here).
      "a: b\na: c\nd: a ;inline\n",
      "V = 1\nV += 2\nw: $(V)\n",
      "# c\n\nt1 t2: d\n\tboth\n",
      generated(7, 40),
      generated(11, 25),
  };
  for (const std::string& text : fixtures) {
    same_as_gnu_make(*this, text, MF_COMPAT_VARIANT_STD);
    same_as_gnu_make(*this, text, MF_COMPAT_VARIANT_GNU);
  }
}

// Reads the makefile `name` of the current directory with GNU make and with
// the GNU dialect; the rules agree.
void file_same_as_gnu_make(tgt_fixture& f, const std::string& name) {
  auto r = tv_testing::run({"/usr/bin/make", "-p", "-r", "-R", "-n", "-f", name, "nothing"}, "", {},
                           std::chrono::seconds(30));
  auto theirs = gnu_rules(r.out);
  ASSERT_FALSE(theirs.empty()) << name << r.err;
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  ASSERT_EQ(f.parse_file(name, &h, MF_COMPAT_VARIANT_GNU), 0) << name << m.all();
  auto ours = our_rules(h);
  for (auto& r : theirs) EXPECT_EQ(ours[r.first], r.second) << r.first << " in " << name;
  EXPECT_EQ(ours.size(), theirs.size()) << name;
  mf_require_free_mf_st(&h);
}

// Makefiles as a build generator writes them, read like GNU make reads them.
TEST_F(tgt_fixture, GeneratedMakefilesReadLikeGnuMake) {
  if (access("/usr/bin/make", X_OK) != 0 || access("/usr/bin/cmake", X_OK) != 0)
    GTEST_SKIP() << "no GNU make or cmake";
  std::filesystem::create_directory(dir.path + "/src");
  dir.write("src/CMakeLists.txt",
            "cmake_minimum_required(VERSION 3.20)\nproject(p C)\n"
            "add_library(lib STATIC a.c)\nadd_executable(app m.c)\n"
            "target_link_libraries(app lib)\n");
  dir.write("src/a.c", "int a(void) { return 0; }\n");
  dir.write("src/m.c", "int main(void) { return 0; }\n");
  auto g = tv_testing::run({"/usr/bin/cmake", "-S", "src", "-B", ".", "-G", "Unix Makefiles"}, "",
                           {}, std::chrono::seconds(60));
  if (g.status != 0) GTEST_SKIP() << "cmake cannot generate here: " << g.err;
  for (const char* name : {"Makefile", "CMakeFiles/Makefile2", "CMakeFiles/app.dir/build.make",
                           "CMakeFiles/lib.dir/build.make"})
    file_same_as_gnu_make(*this, name);
}

// The statements only the GNU dialect knows.
TEST_F(tgt_fixture, GnuDialectReadsLikeGnuMake) {
  if (access("/usr/bin/make", X_OK) != 0) GTEST_SKIP() << "no GNU make";
  dir.write("one.mk", "ONE = 1\none: $(ONE)\n");
  dir.write("two.mk", "two: ; echo two\n");
  std::vector<std::string> fixtures = {
      "X ?= 1\nX ?= 9\nX += 2\nY := $(X) y\nZ=z\nZ+=$(Y)\nall: $(X) $(Y) $(Z)\n",
      "override O = o\ndefine BLOCK\necho one\nendef\nt: $(O)\n\t$(BLOCK)\n",
      // Target-scoped definitions leave the rule's own line alone.
      "Y := y\nall: CFLAGS += -g\nall: W := $(Y)\nall: override Q = q\nall: a | b c\n\techo $(W)\n",
      "export X\nunexport Y\nvpath %.c src\nvpath\n.PHONY: all\nall: a\na: ; echo a\n",
      "include one.mk two.mk\n-include none.mk\nsinclude none2.mk\nall: one two\n",
      "  include *.mk\nall: one\n",
      "%.o: %.c\n\tcc -c $<\nx.o y.o: %.o: %.c\n",
      "a: b\na: c\n\tdo\n",
  };
  for (const std::string& text : fixtures) same_as_gnu_make(*this, text, MF_COMPAT_VARIANT_GNU);
}

}  // namespace
