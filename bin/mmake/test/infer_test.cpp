// What a goal stands for: validation with suffix rules, sun/std pattern
// rules and the GNU pattern search, .DEFAULT, library names, archive
// members and search paths, over real makefiles and files; target groups;
// and, when GNU make is installed, the recipe it picks for every goal of
// generated trees against ours.

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../src/mf_tgt_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf.h"
#include "mmake/mf_tgt.h"
#include "mmake_test_util.h"

namespace {

std::string infer_join(list_handle_t l, const char* sep = " ") {
  std::string s;
  for (size_t i = 0; i < list_count(l); ++i) {
    if (i) s += sep;
    s += static_cast<const char*>(list_nth(l, i));
  }
  return s;
}

int infer_run(const std::string& cmd, std::string& out);

struct infer_fixture : ::testing::Test {
  std::unique_ptr<temp_home_cwd> dir;
  mf_st_handle_t* h = nullptr;
  void SetUp() override {
    mmake_clean_env();
    setenv("MAKEFLAGS", "r", 1);
  }
  void TearDown() override {
    if (h) mf_require_free_mf_st(&h);
    mmake_clean_env();
  }
  // A fresh directory holding the makefile and the files; the table.
  mf_tgt_table_t* parse(const std::string& text, mf_compat_variant_t v,
                        const std::vector<std::string>& files = {}) {
    if (h) mf_require_free_mf_st(&h);
    dir.reset();
    dir = std::make_unique<temp_home_cwd>();
    for (const std::string& f : files) {
      std::filesystem::path p = dir->path + "/" + f;
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p) << "";
    }
    std::ofstream(dir->path + "/Makefile", std::ios::binary) << text;
    char name[] = "Makefile";
    char* makefiles[] = {name, nullptr};
    char* defs[] = {nullptr};
    EXPECT_EQ(mf_parse_bos(makefiles, nullptr, defs, 1, v, &h), 0);
    EXPECT_EQ(mf_parse_ext(makefiles, defs, "/usr/bin/tolvmake", 0, nullptr, nullptr, 0, v, &h), 0)
        << text;
    if (!h) return nullptr;
    mf_tgt_set_tgt_table_handle(h->tgt_table);
    return h->tgt_table;
  }
};

// One row: makefile, files present, goal -> result, implied dependency,
// stem and script of the first instance ("-" for no entry), and, when
// given, the dependency list and the target's path.
struct infer_case {
  const char* what;
  const char* makefile;
  std::vector<std::string> files;
  const char* goal;
  int result;
  const char* imp_dep;
  const char* stem;
  const char* script;
  const char* deps = nullptr;
  const char* act = nullptr;
};

void run_table(infer_fixture& f, mf_compat_variant_t v, const std::vector<infer_case>& cases) {
  for (const infer_case& c : cases) {
    SCOPED_TRACE(c.what);
    captured_messages m;
    mf_tgt_table_t* t = f.parse(c.makefile, v, c.files);
    ASSERT_NE(t, nullptr) << m.all();
    mf_tgt_ent_t* e = nullptr;
    EXPECT_EQ(mf_tgt_validate_tgt(t, c.goal, &e), c.result) << m.all();
    if (c.result != 0) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(mf_tgt_next_instance(t, e, 0) != 0, std::string(c.script) != "-");
    EXPECT_EQ(std::string(mf_tgt_get_imp_dep(t, e, 1) ? mf_tgt_get_imp_dep(t, e, 1) : ""),
              c.imp_dep);
    const char* stem = mf_tgt_get_tgt_base_pname(t, e, 1);
    EXPECT_EQ(std::string(stem ? stem : ""), c.stem);
    if (std::string(c.script) != "-") {
      EXPECT_EQ(infer_join(mf_tgt_get_bld_script(t, e, 1), "\n"), c.script);
    }
    if (c.deps) {
      EXPECT_EQ(infer_join(mf_tgt_get_dep_list(t, e, 1)), c.deps);
    }
    if (c.act) {
      EXPECT_EQ(std::string(mf_tgt_act_pn(t, e)), c.act);
    }
    // A second validation answers from the entry.
    mf_tgt_ent_t* again = nullptr;
    EXPECT_EQ(mf_tgt_validate_tgt(t, c.goal, &again), 0);
    EXPECT_EQ(again, e);
  }
}

const char kStdRules[] =
    ".SUFFIXES:\n.SUFFIXES: .o .c .y .a\n"
    ".c.o:\n\tcc -c $<\n.y.c:\n\tyacc $<\n.c.a:\n\tcc -c $<\n\tar r $@ $*.o\n"
    ".c:\n\tcc -o $@ $<\n";

TEST_F(infer_fixture, StdTable) {
  std::string r = kStdRules;
  run_table(
      *this, MF_COMPAT_VARIANT_STD,
      {
          {".c.o suffix rule", kStdRules, {"x.c"}, "x.o", 0, "x.c", "x", "cc -c $<", "x.c"},
          {"implicit target: no chaining at depth 0", kStdRules, {"x.y"}, "x.o", 1, "", "", "-"},
          {"explicit target chains through .y.c at depth 1",
           (r + "x.o:\n").c_str(),
           {"x.y"},
           "x.o",
           0,
           "x.c",
           "x",
           "cc -c $<",
           "x.c"},
          {"explicit script: inferred source kept aside",
           (r + "x.o: h.h\n\tmine\n").c_str(),
           {"x.c", "h.h"},
           "x.o",
           0,
           "x.c",
           "x",
           "mine",
           "h.h"},
          {"single-suffix rule", kStdRules, {"prog.c"}, "prog", 0, "prog.c", "prog", "cc -o $@ $<"},
          {"archive member through .a",
           kStdRules,
           {"m.c"},
           "lib.a(m.o)",
           0,
           "m.c",
           "m",
           "cc -c $<\nar r $@ $*.o",
           "m.c",
           "lib.a"},
          {".DEFAULT for a missing file",
           ".DEFAULT:\n\techo default $@\n",
           {},
           "nosuch",
           0,
           "",
           "",
           "echo default $@",
           "",
           "nosuch"},
          {".DEFAULT not for an existing file",
           ".DEFAULT:\n\techo default $@\n",
           {"there"},
           "there",
           0,
           "",
           "",
           "-",
           nullptr,
           "there"},
          {"neither target nor file", "all:\n", {}, "nosuch", 1, "", "", "-"},
          {"pattern rule before suffix rules",
           (r + "%.o: %.c hdr.h\n\tpcc $<\n").c_str(),
           {"x.c", "hdr.h"},
           "x.o",
           0,
           "x.c",
           "x",
           "pcc $<",
           "x.c hdr.h"},
          {"VPATH finds the source",
           (r + "VPATH = src\n").c_str(),
           {"src/v.c"},
           "v.o",
           0,
           "src/v.c",
           "v",
           "cc -c $<"},
      });
}

TEST_F(infer_fixture, SunTable) {
  run_table(*this, MF_COMPAT_VARIANT_SUN,
            {
                {"pattern rule lists a plain dependency as written and as located",
                 "%.o: %.c hdr.h\n\tcc $<\n",
                 {"x.c", "hdr.h"},
                 "x.o",
                 0,
                 "x.c",
                 "x",
                 "cc $<",
                 "x.c hdr.h"},
                {"archive pattern (%.o)",
                 "(%.o): %.c\n\tcc $<\n",
                 {"m.c"},
                 "lib(m.o)",
                 0,
                 "m.c",
                 "m",
                 "cc $<",
                 "m.c",
                 "lib"},
                {"a rule is not applied to its own dependency",
                 "x%: x%\n\tcp $< $@\n",
                 {},
                 "xa",
                 1,
                 "",
                 "",
                 "-"},
                {"suffix rule",
                 ".SUFFIXES: .o .c\n.c.o:\n\tcc -c $<\n",
                 {"x.c"},
                 "x.o",
                 0,
                 "x.c",
                 "x",
                 "cc -c $<"},
            });
}

TEST_F(infer_fixture, GnuTable) {
  std::string long_dir(1100, 'd');
  run_table(
      *this, MF_COMPAT_VARIANT_GNU,
      {
          {"%.o: %.c", "%.o: %.c\n\tcc -c $<\n", {"a.c"}, "a.o", 0, "a.c", "a", "cc -c $<", "a.c"},
          {"second pass through %.c: %.y",
           "%.o: %.c\n\tcc -c $<\n%.c: %.y\n\tyacc $<\n",
           {"a.y"},
           "a.o",
           0,
           "a.c",
           "a",
           "cc -c $<",
           "a.c"},
          {"no recipe, no rule", "%.o: %.c\n", {"a.c"}, "a.o", 1, "", "", "-"},
          {"match-anything dropped for a specific rule",
           "%.o: %.c\n\tcc $<\n%: %.x\n\tx $<\n",
           {"a.c", "a.o.x"},
           "a.o",
           0,
           "a.c",
           "a",
           "cc $<"},
          {"terminal match-anything kept",
           "% :: %.v\n\tco $<\n",
           {"a.v"},
           "a",
           0,
           "a.v",
           "a",
           "co $<"},
          {"directory of the target goes before the stem",
           "%.o: %.c\n\tcc $<\n",
           {"sub/a.c"},
           "sub/a.o",
           0,
           "sub/a.c",
           "sub/a",
           "cc $<"},
          {"pattern with a directory",
           "sub/%.o: sub/%.c\n\tcc $<\n",
           {"sub/a.c"},
           "sub/a.o",
           0,
           "sub/a.c",
           "a",
           "cc $<"},
          {"-lm through .LIBPATTERNS",
           "prog: -lm\n\tld $^\n",
           {"libm.a"},
           "-lm",
           0,
           "",
           "",
           "-",
           nullptr,
           "libm.a"},
          {"-lm with nothing", "prog: -lm\n\tld $^\n", {}, "-lm", 1, "", "", "-"},
          {".DEFAULT for a missing file",
           ".DEFAULT:\n\techo $@\n",
           {},
           "gone",
           0,
           "",
           "",
           "echo $@",
           "",
           "gone"},
          {".DEFAULT not for an existing file",
           ".DEFAULT:\n\techo $@\n",
           {"there"},
           "there",
           0,
           "",
           "",
           "-",
           nullptr,
           "there"},
          {"static pattern rule",
           "objs = a.o\n$(objs): %.o: %.c\n\tcc -c $<\n",
           {"a.c"},
           "a.o",
           0,
           "",
           "a",
           "cc -c $<",
           "a.c"},
          {"vpath candidate",
           "vpath %.c src\n%.o: %.c\n\tcc $<\n",
           {"src/a.c"},
           "a.o",
           0,
           "src/a.c",
           "a",
           "cc $<",
           "src/a.c"},
          {"VPATH with a too-long element",
           ("VPATH = " + long_dir + ":other\n%.o: %.c\n\tcc $<\n").c_str(),
           {"other/b.c"},
           "b.o",
           0,
           "other/b.c",
           "b",
           "cc $<"},
          {"archive member",
           "(%.o): %.c\n\tcc $<\n\tar r $@ $%\n",
           {"m.c"},
           "lib.a(m.o)",
           0,
           "m.c",
           "m",
           "cc $<\nar r $@ $%",
           "m.c",
           "lib.a"},
      });
}

TEST_F(infer_fixture, BsdAndZarvTables) {
  const char* cycle = ".SUFFIXES: .o .c\n.c.o:\n\tcc $<\n.o.c:\n\tunc $<\n";
  for (mf_compat_variant_t v : {MF_COMPAT_VARIANT_BSDNETR2, MF_COMPAT_VARIANT_SGISMAKE,
                                MF_COMPAT_VARIANT_SGIPMAKE, MF_COMPAT_VARIANT_ZARV}) {
    SCOPED_TRACE(v);
    run_table(*this, v,
              {
                  {"suffix cycle with neither file ends", cycle, {}, "x.o", 1, "", "", "-"},
                  {"suffix cycle with the source", cycle, {"x.c"}, "x.o", 0, "x.c", "x", "cc $<"},
                  {"chain without depth bound",
                   ".SUFFIXES: .o .c .y\n.c.o:\n\tcc $<\n.y.c:\n\tyacc $<\n",
                   {"x.y"},
                   "x.o",
                   0,
                   "x.c",
                   "x",
                   "cc $<"},
              });
  }
  run_table(*this, MF_COMPAT_VARIANT_BSDNETR2,
            {
                {"first explicit dependency's suffix wins",
                 ".SUFFIXES: .o .c .y\n.c.o:\n\tcc $<\n.y.o:\n\tyacc $<\na.o: x.y z.c\n",
                 {"a.c", "a.y"},
                 "a.o",
                 0,
                 "a.y",
                 "a",
                 "yacc $<"},
            });
}

// What validation writes besides the table columns: the source an
// explicit std script keeps aside, the .DEFAULT flag and a phony target's
// plain stem.
TEST_F(infer_fixture, ExplicitInstancesAndDefaults) {
  std::string rules = std::string(kStdRules) + "x.o:\n\tmine\n";
  mf_tgt_table_t* t =
      parse(rules + ".DEFAULT:\n\techo $@\n", MF_COMPAT_VARIANT_STD, {"x.c", "y.c"});
  ASSERT_NE(t, nullptr);
  mf_tgt_ent_t* e = nullptr;
  ASSERT_EQ(mf_tgt_validate_tgt(t, "x.o", &e), 0);
  EXPECT_EQ(infer_join(mf_tgt_get_bogus_dep_list(t, e, 1)), "x.c");
  EXPECT_EQ(infer_join(mf_tgt_get_dep_list(t, e, 1)), "");
  EXPECT_EQ(mf_tgt_get_inst_flags(t, e, 1), MF_TGT_INST_INFERRED);
  ASSERT_EQ(mf_tgt_validate_tgt(t, "gone", &e), 0);
  EXPECT_EQ(mf_tgt_get_inst_flags(t, e, 1), MF_TGT_INST_DEFAULT);
  t = parse(".PHONY: y.o\ny.o:\n%.o: %.c\n\tcc $<\n", MF_COMPAT_VARIANT_GNU, {"y.c"});
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(mf_tgt_validate_tgt(t, "y.o", &e), 0);
  EXPECT_EQ(mf_tgt_get_imp_dep(t, e, 1), nullptr);
  EXPECT_EQ(mf_tgt_get_bld_script(t, e, 1), nullptr);
}

TEST_F(infer_fixture, StemsNeverReachOutsideTheName) {
  char stem[16];
  struct {
    const char* pattern;
    const char* name;
    int result;
    const char* stem;
  } cases[] = {
      {"a%a", "a", 1, ""},        {"a%a", "aa", 0, ""},     {"a%a", "axa", 0, "x"},
      {"%.c", ".c", 0, ""},       {"%.c", "c", 1, ""},      {"%", "", 1, ""},
      {"lib%.a", "lib.a", 0, ""}, {"lib%.a", "lia", 1, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + c.name);
    EXPECT_EQ(mf_tgt_patt_match(7, c.pattern, c.name, nullptr, stem, sizeof stem), c.result);
    if (c.result == 0) {
      EXPECT_STREQ(stem, c.stem);
    }
  }
  captured_messages m;
  EXPECT_EQ(mf_tgt_patt_match(7, "%.c", "0123456789abcdefgh.c", nullptr, stem, sizeof stem), -1);
  EXPECT_TRUE(m.has("too long for internal buffer"));
}

TEST_F(infer_fixture, MultiTargetPatternRuleMakesOneGroup) {
  mf_tgt_table_t* t =
      parse("%.tab.c %.tab.h: %.y\n\tbison -d $<\n", MF_COMPAT_VARIANT_GNU, {"parse.y"});
  ASSERT_NE(t, nullptr);
  size_t sets = list_count(bldr_opts_get_parallel_interference_sets(h->opts));
  mf_tgt_ent_t* e = nullptr;
  ASSERT_EQ(mf_tgt_validate_tgt(t, "parse.tab.c", &e), 0);
  list_handle_t cot = nullptr;
  ASSERT_TRUE(mf_tgt_has_cotargets(t, "parse.tab.c", &cot));
  EXPECT_EQ(infer_join(cot), "parse.tab.h");
  ASSERT_TRUE(mf_tgt_has_cotargets(t, "parse.tab.h", &cot));
  EXPECT_EQ(infer_join(cot), "parse.tab.c");
  EXPECT_EQ(mf_tgt_sibs_affect_reuse(t, "parse.tab.h"), 1);
  mf_tgt_ent_t* s = nullptr;
  ASSERT_EQ(mf_tgt_validate_tgt(t, "parse.tab.h", &s), 0);
  EXPECT_EQ(list_count(s->instances), 1u);  // not grouped twice
  EXPECT_STREQ(mf_tgt_get_imp_dep(t, s, 1), "parse.y");
  EXPECT_EQ(list_count(bldr_opts_get_parallel_interference_sets(h->opts)), sets + 1);

  // A member excluded from sibling reuse dissolves the group.
  list_handle_t pats = list_create(nullptr, 0);
  list_append(pats, const_cast<char*>("%.h"));
  bldr_opts_add_patt_list(h->opts, BLDR_OPTS_PATT_NO_DO_FOR_SIB, pats);
  list_destroy(&pats);
  captured_messages m;
  mf_tgt_require_tgt_group_consistency(t, "parse.tab.c");
  EXPECT_FALSE(mf_tgt_has_cotargets(t, "parse.tab.c", &cot));
  EXPECT_FALSE(mf_tgt_has_cotargets(t, "parse.tab.h", &cot));
  mf_tgt_require_tgt_group_consistency(t, "parse.tab.c");
  EXPECT_TRUE(m.has("is not a member of a target group"));
}

TEST_F(infer_fixture, VpathEquivalenceMovesTheRule) {
  mf_tgt_table_t* t = parse("VPATH = obj\nfoo.o: foo.c\n\tcc $<\nobj/foo.o:\n\tother\n",
                            MF_COMPAT_VARIANT_GNU, {"foo.c", "obj/foo.o"});
  ASSERT_NE(t, nullptr);
  captured_messages m;
  mf_tgt_ent_t* e = nullptr;
  ASSERT_EQ(mf_tgt_validate_tgt(t, "foo.o", &e), 0);
  EXPECT_EQ(e, mf_tgt_lookup(t, "obj/foo.o"));
  EXPECT_EQ(mf_tgt_lookup(t, "foo.o")->validation, -1);
  EXPECT_EQ(infer_join(mf_tgt_get_dep_list(t, e, 1)), "foo.c");
  EXPECT_EQ(infer_join(mf_tgt_get_bld_script(t, e, 1)), "other");
  EXPECT_TRUE(m.has("Build scripts were specified for both \"foo.o\" and \"obj/foo.o\""));
  EXPECT_TRUE(m.has("The script for \"obj/foo.o\" will be used."));
}

TEST_F(infer_fixture, ClassJavaDependencyAndAccessors) {
  mf_tgt_table_t* t = parse(".SUFFIXES: .o .c\n.c.o:\n\tcc $<\nall: x.o\n", 0, {"x.c"});
  ASSERT_NE(t, nullptr);
  mf_tgt_require_class_java_dependency(t, "classes/p/A.class", "/src/p/A.java");
  mf_tgt_require_class_java_dependency(t, "classes/p/A.class", "/src/p/A.java");
  mf_tgt_ent_t* c = mf_tgt_lookup(t, "classes/p/A.class");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(list_count(c->instances), 1u);
  EXPECT_STREQ(mf_tgt_get_tgt_base_pname(t, c, 1), "classes/p/A");
  const char* java = nullptr;
  EXPECT_EQ(mf_tgt_lookup_class_java_dependency(t, "classes/p/A.class", &java), 1);
  EXPECT_STREQ(java, "/src/p/A.java");
  {
    captured_messages m;
    mf_tgt_require_class_java_dependency(t, "classes/p.d/A", "/src/p/A.java");
    EXPECT_TRUE(m.has("Could not find trailing suffix"));
    EXPECT_EQ(list_count(mf_tgt_lookup(t, "classes/p.d/A")->instances), 0u);
  }

  mf_tgt_ent_t* e = nullptr;
  EXPECT_EQ(mf_get_tgt_handle(h, "nosuch", &e), MF_ST_NOT_FOUND);
  EXPECT_EQ(e, nullptr);
  ASSERT_EQ(mf_get_tgt_handle(h, "x.o", &e), 0);
  char buf[64];
  EXPECT_EQ(mf_tgt_inference_dep(h, e, sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "x.c");
  EXPECT_EQ(mf_get_tgt_handle(h, "all", &e), 0);
  EXPECT_EQ(mf_tgt_inference_dep(h, e, sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "");
  mf_tgt_claim_tgt_was_validated(t, "x.c");
  EXPECT_EQ(mf_tgt_lookup(t, "x.c")->validation, 1);
}

// ---- differential against GNU make -----------------------------------------

int infer_run(const std::string& cmd, std::string& out) {
  out.clear();
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The newcomer's view: mfdump --validate among the make arguments prints
// the rule each goal gets; --no-dump validates and prints nothing.
TEST_F(infer_fixture, MfdumpValidatePrintsTheChosenRules) {
  temp_cwd d;
  d.write("Makefile", "all: a.o b.o\n%.o: %.c\n\tcc -c $< -o $@\n%.c: %.y\n\tyacc $<\n");
  d.write("a.c");
  d.write("b.y");
  std::string cmd = "cd " + d.path + " && env -i PATH=/usr/bin:/bin HOME=" + d.path +
                    " TOLVANE_HOME=" + d.path +
                    " TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc " TOLVANE_BIN "/mfdump";
  std::string out;
  ASSERT_EQ(infer_run(cmd + " -C gnu -r -f Makefile --validate all", out), 0) << out;
  EXPECT_NE(out.find("validate: a.o\n  result: 0\n  tgt_act_pn: a.o\n  instance 1 flags 1\n"
                     "  imp_dep: a.c\n  stem: a\n  deps: a.c\n  script:\n\tcc -c $< -o $@\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("validate: b.c\n  result: 0\n  tgt_act_pn: b.c\n  instance 1 flags 1\n"
                     "  imp_dep: b.y\n  stem: b\n  deps: b.y\n  script:\n\tyacc $<\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("variant:"), std::string::npos) << out;
  ASSERT_EQ(infer_run(cmd + " --validate -C gnu -r -f Makefile all nosuch --no-dump", out), 0);
  EXPECT_EQ(out, "");
}

// Generated trees of pattern rules (with directories, a chain and
// multi-target rules) with every file present: for every goal the recipe
// GNU make prints with -n -r equals the inferred script template with the
// stem, target and implied dependency put in its place.  Scripts use only
// $@, $< and $* so the comparison needs no automatic-macro table.
TEST_F(infer_fixture, RecipesMatchGnuMake) {
  std::string ignored;
  if (infer_run("make --version | grep -q 'GNU Make'", ignored) != 0)
    GTEST_SKIP() << "GNU make is not installed";
  std::mt19937 rng(82);
  const char* exts[] = {".c", ".y", ".l", ".s", ".p", ".f"};
  for (int tree = 0; tree < 6; ++tree) {
    SCOPED_TRACE("tree " + std::to_string(tree));
    std::string mk = ".SUFFIXES:\n";
    std::vector<std::string> files, goals;
    // Rules %.o: %.<ext> in a shuffled order; some with a directory.
    std::vector<int> order{0, 1, 2, 3, 4, 5};
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
      if (rng() % 3 == 0)
        mk += std::string("sub/%.o: sub/%") + exts[i] + "\n\tsubcc" + std::to_string(i) +
              " $< -o $@ # $*\n";
      mk += std::string("%.o: %") + exts[i] + "\n\tcc" + std::to_string(i) + " $< -o $@ # $*\n";
    }
    mk += "%.c: %.w\n\twgen $< > $@\n";
    for (int n = 0; n < 12; ++n) {
      std::string base = (rng() % 2 ? "sub/f" : "f") + std::to_string(n);
      int k = static_cast<int>(rng() % 6);
      files.push_back(base + exts[k]);
      if (rng() % 3 == 0) files.push_back(base + exts[(k + 1) % 6]);
      goals.push_back(base + ".o");
    }
    goals.push_back("w.o");
    files.push_back("w.w");
    files.push_back("w.c");
    mk += "all:";
    for (auto& g : goals) mk += " " + g;
    mk += "\n";
    for (auto& g : goals) files.push_back(g);  // every file present
    mf_tgt_table_t* t = parse(mk, MF_COMPAT_VARIANT_GNU, files);
    ASSERT_NE(t, nullptr);
    // The objects (and the source of the chain) are older than the rest,
    // so make remakes each goal alone.
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    for (auto& g : goals) std::filesystem::last_write_time(dir->path + "/" + g, old);
    std::filesystem::last_write_time(dir->path + "/w.w", old);
    for (const std::string& g : goals) {
      SCOPED_TRACE(g);
      std::string theirs;
      ASSERT_EQ(infer_run("cd " + dir->path + " && make -n -r -f Makefile " + g, theirs), 0)
          << theirs;
      mf_tgt_ent_t* e = nullptr;
      ASSERT_EQ(mf_tgt_validate_tgt(t, g.c_str(), &e), 0);
      std::string ours;
      const char* imp = mf_tgt_get_imp_dep(t, e, 1);
      const char* stem = mf_tgt_get_tgt_base_pname(t, e, 1);
      for (size_t i = 0; i < list_count(mf_tgt_get_bld_script(t, e, 1)); ++i) {
        std::string line = static_cast<const char*>(list_nth(mf_tgt_get_bld_script(t, e, 1), i));
        for (auto [from, to] : {std::pair<std::string, std::string>{"$<", imp ? imp : ""},
                                {"$@", g},
                                {"$*", stem ? stem : ""}})
          for (size_t p = 0; (p = line.find(from, p)) != std::string::npos; p += to.size())
            line.replace(p, from.size(), to);
        ours += line + "\n";
      }
      EXPECT_EQ(ours, theirs) << mk;
    }
  }
}

}  // namespace
