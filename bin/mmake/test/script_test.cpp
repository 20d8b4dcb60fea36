// Actual build scripts: expansion with the target's automatic macros,
// deferred lines, prefixes, silent embedded lines, search-path
// substitution, the hash, and comparison and difference against recorded
// scripts.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

#include <fstream>
#include <string>
#include <vector>

#include "../src/mf_tgt_int.h"
#include "ks/hash.h"
#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake/bldr_script.h"
#include "mmake/mf.h"
#include "mmake/mf_tgt.h"
#include "mmake_test_util.h"

namespace {

struct sc_list {
  list_handle_t l = nullptr;
  explicit sc_list(const std::vector<const char*>& v) {
    l = list_create(nullptr, 0);
    for (const char* s : v) list_append(l, const_cast<char*>(s));
  }
  ~sc_list() { list_destroy(&l); }
};

std::vector<std::string> sc_texts(list_handle_t sc_lines) {
  std::vector<std::string> v;
  for (size_t i = 0; i < list_count(sc_lines); ++i)
    v.emplace_back(static_cast<bldr_script_line_t*>(list_nth(sc_lines, i))->text);
  return v;
}

std::vector<uint32_t> sc_attrs(list_handle_t sc_lines) {
  std::vector<uint32_t> v;
  for (size_t i = 0; i < list_count(sc_lines); ++i)
    v.push_back(static_cast<bldr_script_line_t*>(list_nth(sc_lines, i))->attr);
  return v;
}

struct script_fixture : ::testing::Test {
  temp_home_cwd dir;
  mf_st_handle_t* h = nullptr;
  void SetUp() override {
    mmake_clean_env();
    setenv("MAKEFLAGS", "r", 1);
  }
  void TearDown() override {
    mf_tgt_set_tgt_table_handle(nullptr);
    if (h) mf_require_free_mf_st(&h);
    mmake_clean_env();
  }
  void parse(const std::string& text, mf_compat_variant_t v) {
    if (h) mf_require_free_mf_st(&h);
    std::ofstream(dir.path + "/Makefile", std::ios::binary) << text;
    char name[] = "Makefile";
    char* makefiles[] = {name, nullptr};
    char* defs[] = {nullptr};
    ASSERT_EQ(mf_parse_bos(makefiles, nullptr, defs, 1, v, &h), 0);
    ASSERT_EQ(mf_parse_ext(makefiles, defs, "/usr/bin/tolvmake", 0, nullptr, nullptr, 0, v, &h), 0);
    mf_tgt_set_tgt_table_handle_from_st_handle(h);
  }
  // Actual and deferred sc_lines of a template for target tgt (deps a.c b.c).
  void compute(const std::vector<const char*>& tmpl, std::vector<std::string>* actual,
               std::vector<std::string>* deferred, std::vector<uint32_t>* at = nullptr) {
    sc_list t(tmpl), deps({"a.c", "b.c"});
    list_handle_t a = nullptr, d = nullptr;
    ASSERT_EQ(bldr_script_compute_actual(t.l, "tgt", "a.c", deps.l, deps.l, nullptr, nullptr, 0,
                                         MF_AREA_HEAP, nullptr, "stem", &a, &d),
              0);
    *actual = sc_texts(a);
    if (deferred) *deferred = sc_texts(d);
    if (at) *at = sc_attrs(a);
    bldr_script_free_lines(&a, MF_AREA_HEAP);
    bldr_script_free_lines(&d, MF_AREA_HEAP);
  }
};

using sc_lines = std::vector<std::string>;

TEST_F(script_fixture, DeferredLinesOfTheBsdStyleDialects) {
  for (mf_compat_variant_t v : {1ul, 4ul, 5ul}) {
    parse("all:\n", v);
    sc_lines a, d;
    compute({"cl -c a.c", "...", "lib /out:a.lib a.obj", "..."}, &a, &d);
    EXPECT_EQ(a, sc_lines({"cl -c a.c"}));
    EXPECT_EQ(d, sc_lines({"lib /out:a.lib a.obj", "..."}));
  }
  parse("all:\n", 7);
  sc_lines a, d;
  compute({"cl -c a.c", "..."}, &a, &d);
  EXPECT_EQ(a, sc_lines({"cl -c a.c", "..."}));
  EXPECT_TRUE(d.empty());
}

// Lines and lists a released script leaves are taken by the next scripts:
// a long script's grown list and silenced lines must not show through.
TEST_F(script_fixture, NextScriptsStartFromReleasedOnesEmpty) {
  parse("all:\n", 7);
  std::vector<std::string> texts, want;
  for (int i = 0; i < 40; ++i) texts.push_back("@echo " + std::to_string(i));
  std::vector<const char*> tmpl;
  for (const std::string& t : texts) tmpl.push_back(t.c_str());
  sc_lines a;
  std::vector<uint32_t> at;
  compute(tmpl, &a, nullptr, &at);
  ASSERT_EQ(a.size(), 40u);
  EXPECT_EQ(a[39], "@echo 39");
  for (int round = 0; round < 3; ++round) {
    compute({"echo $@"}, &a, nullptr, &at);
    EXPECT_EQ(a, sc_lines({"echo tgt"}));
    EXPECT_EQ(at, std::vector<uint32_t>({0}));
    compute({"$(MAKE) sub", "echo $<"}, &a, nullptr, &at);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1], "echo a.c");
    EXPECT_EQ(at, std::vector<uint32_t>({BLDR_SCRIPT_LINE_ALWAYS, 0}));
  }
}

TEST_F(script_fixture, AutomaticMacrosAndEmptyLines) {
  parse("CC = cc\nE =\n", 7);
  sc_lines a, d;
  compute({"$(CC) -o $@ $^ $<", "$(E)", "echo $* $?"}, &a, &d);
  EXPECT_EQ(a, sc_lines({"cc -o tgt a.c b.c a.c", "echo stem a.c b.c"}));
  // A template that expands to nothing gives no list.
  sc_list t({"$(E)"});
  list_handle_t x = nullptr, y = nullptr;
  ASSERT_EQ(bldr_script_compute_actual(t.l, "tgt", nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                       MF_AREA_HEAP, nullptr, nullptr, &x, &y),
            0);
  EXPECT_EQ(x, nullptr);
  EXPECT_EQ(y, nullptr);
}

TEST_F(script_fixture, EmptyTemplateAndFailedExpansion) {
  parse("all:\n", 7);
  captured_messages m;
  sc_list empty({});
  list_handle_t a = nullptr, d = nullptr;
  EXPECT_EQ(bldr_script_compute_actual(empty.l, "tgt", nullptr, nullptr, nullptr, nullptr, nullptr,
                                       0, MF_AREA_HEAP, nullptr, nullptr, &a, &d),
            1);
  EXPECT_TRUE(m.has("Build script template was empty for target \"tgt\""));
  sc_list bad({"echo ok", "echo $(unclosed"});
  EXPECT_EQ(bldr_script_compute_actual(bad.l, "tgt", nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                       MF_AREA_HEAP, nullptr, nullptr, &a, &d),
            1);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(d, nullptr);
}

TEST_F(script_fixture, SunDropsQuestionAndBang) {
  parse("all:\n", 3);
  sc_lines a;
  compute({"?@-!echo hi", "echo ?!"}, &a, nullptr);
  EXPECT_EQ(a, sc_lines({"@-echo hi", "echo ?!"}));
}

TEST_F(script_fixture, SilentLinesStaySilentOverEmbeddedNewlines) {
  parse("Q = @\n", 7);
  bldr_macro_define(static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, 0)), "M",
                    "x\ny\n@z\n\nw", 0);
  sc_lines a;
  compute({"@echo $(M)", "echo $(M)", "$(Q)echo $(M)", "-@ $(M)"}, &a, nullptr);
  EXPECT_EQ(a[0], "@echo x\n@y\n@z\n\n@w");
  EXPECT_EQ(a[1], "echo x\ny\n@z\n\nw");   // not silent: unchanged
  EXPECT_EQ(a[2], "@echo x\ny\n@z\n\nw");  // began with "$" in GNU
  EXPECT_EQ(a[3], "-@ x\n@y\n@z\n\n@w");
  parse("Q = @\n", 0);
  bldr_macro_define(static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, 0)), "M", "x\ny", 0);
  compute({"$(Q)echo $(M)"}, &a, nullptr);
  EXPECT_EQ(a[0], "@echo x\n@y");
}

TEST_F(script_fixture, LinesThatRunAlways) {
  struct {
    mf_compat_variant_t v;
    std::vector<uint32_t> want;
  } cases[] = {{7, {1, 1, 0, 1}},
               {0, {1, 0, 0, 1}},
               {8, {1, 1, 0, 1}},
               {1, {0, 0, 0, 0}},
               {3, {1, 0, 0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    parse("all:\n", c.v);
    sc_lines a;
    std::vector<uint32_t> at;
    // The last names MAKE past other capitals M.
    compute({"$(MAKE) sub", "+echo plus", "echo MAKE", "cd MM/M && $(MAKE) sub"}, &a, nullptr, &at);
    EXPECT_EQ(at, c.want);
  }
  parse(".POSIX:\nall:\n", 8);
  bldr_script_set_posix(1);
  sc_lines a;
  std::vector<uint32_t> at;
  compute({"$(MAKE) sub"}, &a, nullptr, &at);
  bldr_script_set_posix(0);
  EXPECT_EQ(at, std::vector<uint32_t>({0}));
}

TEST_F(script_fixture, MacrosUsedAreCollectedOnce) {
  parse("CC = cc\nFLAGS = -O\nEMPTY =\n", 0);
  stg_area_t area = stg_create_area(0);
  list_handle_t used = list_create(area, 0);
  sc_list t({"$(CC) $(FLAGS) $@", "$(CC) $(EMPTY)"});
  list_handle_t a = nullptr, d = nullptr;
  ASSERT_EQ(bldr_script_compute_actual(t.l, "tgt", nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                       area, used, nullptr, &a, &d),
            0);
  std::vector<std::string> got;
  for (size_t i = 0; i < list_count(used); ++i)
    got.emplace_back(static_cast<const char*>(list_nth(used, i)));
  EXPECT_EQ(got, std::vector<std::string>({"CC=cc", "FLAGS=-O", "EMPTY="}));
  stg_delete_area(&area);
}

// Scripts in a row expand each through its own tables: its own target's
// automatic macros, and the make's tables as the expansion list stands
// then, longer, shorter or reordered.
TEST_F(script_fixture, EachScriptExpandsThroughItsOwnTables) {
  parse("M = make\n", 0);
  bldr_macro_table_t* scoped = bldr_macro_init_table(4, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
  ASSERT_NE(scoped, nullptr);
  bldr_macro_define(scoped, "ONLY", "scoped", 0);
  bldr_macro_define(scoped, "M", "shadow", 0);
  auto* make_tab = static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, 0));
  sc_list first({}), last({});
  list_append(first.l, scoped);
  list_append(last.l, make_tab);
  for (size_t i = 0; i < list_count(h->macro_tables); ++i) {
    list_append(first.l, list_nth(h->macro_tables, i));
    if (i) list_append(last.l, list_nth(h->macro_tables, i));
  }
  list_append(last.l, scoped);
  const list_handle_t saved = bldr_ctl_get_expansion_list();
  struct {
    const char* tgt;
    list_handle_t tables;
    const char* want;
  } cases[] = {
      {"one", first.l, "one scoped shadow"},   {"two", nullptr, "two  make"},
      {"three", last.l, "three scoped make"},  {"four", nullptr, "four  make"},
      {"five", first.l, "five scoped shadow"},
  };
  sc_list t({"$@ $(ONLY) $(M)"});
  for (const auto& c : cases) {
    bldr_ctl_set_expansion_list(c.tables);
    list_handle_t a = nullptr, d = nullptr;
    EXPECT_EQ(bldr_script_compute_actual(t.l, c.tgt, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                         MF_AREA_HEAP, nullptr, nullptr, &a, &d),
              0)
        << c.tgt;
    EXPECT_EQ(sc_texts(a), sc_lines({c.want})) << c.tgt;
    bldr_script_free_lines(&a, MF_AREA_HEAP);
    bldr_script_free_lines(&d, MF_AREA_HEAP);
  }
  bldr_ctl_set_expansion_list(saved);
  bldr_macro_term_table(scoped);
}

// ---- substitution, hash, comparison, difference -----------------------------

// A script in the heap built from instance line texts.
using sc_insts = std::vector<std::vector<std::string>>;
struct sc_script {
  list_handle_t s = nullptr;
  explicit sc_script(const std::vector<std::vector<std::string>>& inst) {
    s = list_create(nullptr, 0);
    for (const auto& sc_lines : inst) {
      list_handle_t l = list_create(nullptr, 0);
      for (const auto& t : sc_lines) {
        auto* x = static_cast<bldr_script_line_t*>(stg_malloc(sizeof(bldr_script_line_t)));
        x->text = stg_strdup(t.c_str());
        x->attr = 0;
        list_append(l, x);
      }
      list_append(s, l);
    }
  }
  ~sc_script() { bldr_script_free(&s, MF_AREA_HEAP); }
};

struct sc_subst {
  hash_table_t* t = hash_str_create(8, sizeof(const char*));
  void add(const char* k, const char* v) {
    void* slot = nullptr;
    hash_str_enter(t, k, &slot);
    *static_cast<const char**>(slot) = v;
  }
  ~sc_subst() { hash_delete_ht(t); }
};

TEST(script_subst, WholeWordsAndLimits) {
  sc_subst st;
  st.add("main.obj", "obj/main.obj");
  char line[256] = "link main.obj\txmain.obj main.obj";
  EXPECT_EQ(bldr_script_vpath_subst_line(line, sizeof line, st.t), 0);
  EXPECT_STREQ(line, "link obj/main.obj\txmain.obj obj/main.obj");

  captured_messages m;
  char small[24] = "x main.obj";
  EXPECT_EQ(bldr_script_vpath_subst_line(small, 14, st.t), -1);
  EXPECT_TRUE(m.has("Unable to substitute \"obj/main.obj\" for \"main.obj\""));
  std::string word(1024, 'w');
  std::vector<char> buf(word.begin(), word.end());
  buf.push_back('\0');
  EXPECT_EQ(bldr_script_vpath_subst_line(buf.data(), buf.size(), st.t), -1);
  EXPECT_TRUE(m.has("Word in build script too long"));
  word.resize(1023);
  std::vector<char> ok(word.begin(), word.end());
  ok.push_back('\0');
  EXPECT_EQ(bldr_script_vpath_subst_line(ok.data(), ok.size(), st.t), 0);
}

TEST(script_subst, DeepCopyOfTheScript) {
  sc_subst st;
  st.add("a.o", "o/a.o");
  std::string long_line;
  for (int i = 0; i < 40000; ++i) long_line += "x ";  // 80000 characters of short words
  sc_script s(sc_insts{{"cc a.o", "echo a.o.c"}, {"ld a.o"}});
  list_handle_t out = nullptr;
  ASSERT_EQ(bldr_script_vpath_subst(s.s, st.t, MF_AREA_HEAP, &out), 0);
  EXPECT_EQ(sc_texts(static_cast<list_handle_t>(list_nth(out, 0))),
            sc_lines({"cc o/a.o", "echo a.o.c"}));
  EXPECT_EQ(sc_texts(static_cast<list_handle_t>(list_nth(out, 1))), sc_lines({"ld o/a.o"}));
  EXPECT_EQ(sc_texts(static_cast<list_handle_t>(list_nth(s.s, 0)))[0], "cc a.o");  // untouched
  bldr_script_free(&out, MF_AREA_HEAP);

  captured_messages m;
  sc_script fits(sc_insts{{long_line}}), too_long(sc_insts{{long_line + "x"}});
  ASSERT_EQ(bldr_script_vpath_subst(fits.s, st.t, MF_AREA_HEAP, &out), 0);
  bldr_script_free(&out, MF_AREA_HEAP);
  EXPECT_EQ(bldr_script_vpath_subst(too_long.s, st.t, MF_AREA_HEAP, &out), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(m.has("Line of build script too long"));
  EXPECT_EQ(bldr_script_vpath_subst(nullptr, st.t, MF_AREA_HEAP, &out), -1);
  EXPECT_TRUE(m.has("Attempt to copy null build script list"));
}

TEST(script_hash, StableAndOrderSensitive) {
  sc_script a(sc_insts{{"cc -c a.c", "echo done"}, {"ld"}}),
      b(sc_insts{{"ld"}, {"cc -c a.c", "echo done"}}),
      c(sc_insts{{"cc -c a.c"}, {"echo done", "ld"}});
  uint32_t ha = 0, hb = 0, hc = 0, again = 0;
  ASSERT_EQ(bldr_script_hash(a.s, &ha), 0);
  ASSERT_EQ(bldr_script_hash(b.s, &hb), 0);
  ASSERT_EQ(bldr_script_hash(c.s, &hc), 0);
  ASSERT_EQ(bldr_script_hash(a.s, &again), 0);
  // Stored with derived objects: the value must not change between runs.
  EXPECT_EQ(ha, 0xa8c76f0cu);
  EXPECT_EQ(ha, again);
  EXPECT_NE(ha, hb);
  EXPECT_NE(ha, hc);
}

TEST(script_compare, AgainstRecordedStrings) {
  sc_script s(sc_insts{{"cc -c a.c", "echo x\ny"}, {"ld a.o"}});
  const char* same[] = {"cc -c a.c\necho x\ny\n", "ld a.o\n"};
  const char* swapped[] = {"ld a.o\n", "cc -c a.c\necho x\ny\n"};
  const char* extra[] = {"cc -c a.c\necho x\ny\n", "ld a.o\nstrip a.out\n"};
  const char* continued[] = {"cc\\\n   -c a.c\necho x\ny\n", "ld a.o\n"};
  const char* unended[] = {"cc -c a.c\necho x\ny", "ld a.o\n"};
  const char* one_null[] = {"cc -c a.c\necho x\ny\n", nullptr};
  EXPECT_EQ(bldr_script_compare(s.s, same, 2), 0);
  EXPECT_EQ(bldr_script_compare(s.s, swapped, 2), 1);
  EXPECT_EQ(bldr_script_compare(s.s, extra, 2), 1);
  EXPECT_EQ(bldr_script_compare(s.s, continued, 2), 0);
  EXPECT_EQ(bldr_script_compare(s.s, same, 1), 1);
  EXPECT_EQ(bldr_script_compare(s.s, one_null, 2), 1);
  {
    captured_messages m;
    EXPECT_EQ(bldr_script_compare(s.s, unended, 2), 1);
    EXPECT_TRUE(m.has("Malformed build script in config record"));
  }
  sc_script empty(sc_insts{});
  const char* none[] = {nullptr};
  EXPECT_EQ(bldr_script_compare(empty.s, none, 0), 0);
  EXPECT_EQ(bldr_script_compare(empty.s, nullptr, 0), 1);
  EXPECT_EQ(bldr_script_compare(nullptr, nullptr, 0), 0);
  EXPECT_EQ(bldr_script_compare(nullptr, none, 0), 1);
}

// Standard output of fn, read back from a file.
template <class F>
std::string sc_stdout_of(F fn) {
  std::fflush(stdout);
  char name[] = "/tmp/script_test_outXXXXXX";
  int fd = mkstemp(name);
  int saved = dup(1);
  dup2(fd, 1);
  fn();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::ifstream in(name);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  close(fd);
  unlink(name);
  return s;
}

TEST(script_diff, PrintsTheDifferenceAndLeavesNoFiles) {
  tv_testing::TempDir tmp{"scriptdiff"};
  tv_testing::ScopedEnv ev{"TVANE_AUDIT_TMPDIR", tmp.str()};
  sc_script s(sc_insts{{"cc -O2 -c a.c", "ld a.o"}});
  const char* rec[] = {"cc\\\n  -c a.c\nld a.o\n"};
  std::string out = sc_stdout_of([&] { bldr_script_diff(s.s, rec, 1); });
  EXPECT_NE(out.find("< cc -c a.c"), std::string::npos) << out;
  EXPECT_NE(out.find("> cc -O2 -c a.c"), std::string::npos) << out;
  EXPECT_EQ(out.find("ld a.o"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::is_empty(tmp.str()));

  const char* equal[] = {"cc -O2 -c a.c\nld a.o\n"};
  EXPECT_EQ(sc_stdout_of([&] { bldr_script_diff(s.s, equal, 1); }), "");
  EXPECT_TRUE(std::filesystem::is_empty(tmp.str()));

  captured_messages m;
  tv_testing::ScopedEnv gone{"TVANE_AUDIT_TMPDIR", tmp.str() + "/missing"};
  bldr_script_diff(s.s, rec, 1);
  EXPECT_TRUE(m.has("no temp directory"));
}

// ---- mfdump --scripts --------------------------------------------------------

int sc_run(const std::string& cmd, std::string& out) {
  out.clear();
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(script_mfdump, PrintsActualScriptsAndHashesPerGoal) {
  temp_cwd d;
  d.write("Makefile",
          "CC = cc\nprog: a.o b.o a.o | odir\n\t$(CC) -o $@ $^ ($|)\n\t+$(MAKE) sub\n"
          "a.o: a.c\n\t$(CC) -c $<\nlibx.a(m.o): m.c\n\tar r $@ $%\nnothing:\n");
  std::string cmd = "cd " + d.path + " && env -i PATH=/usr/bin:/bin HOME=" + d.path +
                    " TOLVANE_HOME=" + d.path +
                    " TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc " TOLVANE_BIN
                    "/mfdump -C gnu -r -f Makefile --scripts prog a.o 'libx.a()' nothing nosuch";
  std::string out, again;
  ASSERT_EQ(sc_run(cmd, out), 0) << out;
  EXPECT_NE(out.find("goal: prog\n  instance 1:\n    cc -o prog a.o b.o | odir (odir)\n"
                     "    + +tolvmake sub\n  hash: "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("goal: a.o\n  instance 1:\n    cc -c a.c\n  hash: "), std::string::npos);
  EXPECT_NE(out.find("goal: libx.a()\n  instance 1:\n    ar r libx.a m.o\n"), std::string::npos);
  EXPECT_NE(out.find("goal: nothing\n  instance 1:\n  hash: "), std::string::npos) << out;
  EXPECT_NE(out.find("goal: nosuch\n  no rule\n"), std::string::npos);
  EXPECT_EQ(out.find("name: "), std::string::npos);  // no model dump
  ASSERT_EQ(sc_run(cmd, again), 0);
  EXPECT_EQ(out, again);  // hashes are the same in every run

  // A goal the makefile names only through a pattern rule is validated
  // first, so its inferred script is the one shown.
  d.write("Makefile", "%.o: %.c\n\tcc -c $< -o $@\n");
  d.write("p.c", "");
  std::string inferred = cmd.substr(0, cmd.find("--scripts")) + "--scripts p.o";
  ASSERT_EQ(sc_run(inferred, out), 0) << out;
  EXPECT_NE(out.find("goal: p.o\n  instance 1:\n    cc -c p.c -o p.o\n  hash: "), std::string::npos)
      << out;
}

// Explicit rules whose recipes use the automatic macros, every source
// present: the lines make -n -r prints equal our actual scripts.
TEST(script_mfdump, SameRecipesAsGnuMake) {
  std::string probe;
  if (sc_run("make --version", probe) != 0 || probe.find("GNU Make") == std::string::npos)
    GTEST_SKIP() << "GNU make is not installed";
  temp_cwd d;
  std::string mk = "CC = cc\nCFLAGS = -O2\nSRCS = s1.c s2.c\n";
  std::string goals;
  for (int k = 0; k < 20; ++k) {
    std::string n = std::to_string(k);
    d.write("s" + n + ".c");
    d.write("h" + n + ".h");
    mkdir((d.path + "/sub").c_str(), 0755);
    std::string t = (k % 3 ? "o" : "sub/o") + n + ".o";
    goals += " " + t;
    mk += t + ": s" + n + ".c h" + n + ".h s" + n + ".c $(SRCS)\n";
    mk += "\t$(CC) $(CFLAGS) -c $< -o $@ # $^ | $+ | $(@D) $(@F) $(<D) $(^F) $?\n";
    if (k % 4 == 0) mk += "\t@echo built $(@F) $(words $^)\n";
  }
  d.write("Makefile", mk);
  std::string env = "cd " + d.path + " && env -i PATH=/usr/bin:/bin HOME=" + d.path +
                    " TOLVANE_HOME=" + d.path +
                    " TVANE_MK_BUILTINS=" TOLVANE_SOURCE "/bin/mmake/etc ";
  std::string ours, theirs;
  ASSERT_EQ(sc_run(env + TOLVANE_BIN "/mfdump -C gnu -r -f Makefile --scripts" + goals, ours), 0)
      << ours;
  ASSERT_EQ(sc_run(env + "make -r -R -n -f Makefile" + goals, theirs), 0) << theirs;
  std::string lines;
  size_t at = 0;
  while (at < ours.size()) {
    size_t nl = ours.find('\n', at);
    if (nl == std::string::npos) nl = ours.size();
    std::string l = ours.substr(at, nl - at);
    at = nl + 1;
    if (l.compare(0, 4, "    ") != 0) continue;
    l.erase(0, 4);
    if (!l.empty() && l[0] == '@') l.erase(0, 1);  // make -n shows the command bare
    lines += l + "\n";
  }
  EXPECT_EQ(lines, theirs);
}

}  // namespace
