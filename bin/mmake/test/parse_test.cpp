// The parse sequences: table precedence, predefined and command-line
// macros, built-in makefiles, default makefile names, options specs.

#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_cmd_line.h"
#include "mmake_test_util.h"
#include "../src/mf_int.h"
#include "../src/mf_scan_rules.h"

namespace {

struct parse_fixture : ::testing::Test {
  temp_home_cwd dir;
  void SetUp() override { mmake_clean_env(); }
  void TearDown() override { mmake_clean_env(); }
  // Parses with both entries as the make driver does.
  // A failed makefile parse leaves the options-spec handle, which is
  // released here so that every case starts clean.
  int parse(std::vector<const char*> defs, mf_compat_variant_t v, mf_st_handle_t** h,
            std::vector<const char*> makefiles = {}, int sub_make = 0) {
    std::vector<char*> d, m;
    for (auto* s : defs) d.push_back(const_cast<char*>(s));
    d.push_back(nullptr);
    for (auto* s : makefiles) m.push_back(const_cast<char*>(s));
    m.push_back(nullptr);
    *h = nullptr;
    int st = mf_parse_bos(m.data(), nullptr, d.data(), 1, v, h);
    if (st) return st;
    st = mf_parse_ext(m.data(), d.data(), "/usr/bin/tolvmake", sub_make, nullptr, nullptr, 0, v, h);
    if (st && *h) {
      EXPECT_EQ((*h)->tgt_table, nullptr);
      mf_require_free_mf_st(h);
    }
    return st;
  }
  std::string expand(mf_st_handle_t* h, const char* text) {
    char* r = nullptr;
    EXPECT_EQ(mf_macro_expand_str(h, text, MF_AREA_HEAP, &r), 0);
    std::string s = r ? r : "";
    std::free(r);
    return s;
  }
  // One read of the Makefile in dialect v as the trace shows it: status,
  // traced output, messages and $(A)/$(X) once read.
  std::string traced_read(mf_compat_variant_t v) {
    mf_st_handle_t* h = nullptr;
    captured_messages m;
    testing::internal::CaptureStdout();
    int st = parse({}, v, &h);
    std::string s =
        std::to_string(st) + "|" + testing::internal::GetCapturedStdout() + "|" + m.all();
    if (h) {
      s += "|" + expand(h, "$(A)/$(X)");
      mf_require_free_mf_st(&h);
    }
    return s;
  }
  std::string origins(mf_st_handle_t* h) {
    std::string s;
    for (size_t i = 0; i < list_count(h->macro_tables); ++i)
      s += std::to_string(static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, i))->origin);
    return s;
  }
};

}  // namespace

TEST_F(parse_fixture, TableOrderFollowsTheVariant) {
  dir.write("Makefile");
  struct {
    mf_compat_variant_t v;
    const char *makeflags, *order;
  } cases[] = {
      {0, "", "54421"},   // command line, specs, makefile, environment, built-ins
      {0, "e", "54241"},  // -e: the environment before the makefile
      {7, "", "654421"},  // gnu: override first
      {2, "", "654421"},  // pgnu: no built-in makefiles, still a built-in table
      {3, "r", "54421"},
  };
  for (auto& c : cases) {
    setenv("MAKEFLAGS", c.makeflags, 1);
    if (c.v == 3) setenv("TVANE_MK_BUILTINS", TOLVANE_SOURCE "/bin/mmake/etc", 1);
    mf_st_handle_t* h = nullptr;
    captured_messages m;
    ASSERT_EQ(parse({}, c.v, &h), 0) << c.v << m.all();
    EXPECT_EQ(origins(h), c.order) << c.v << " " << c.makeflags;
    EXPECT_EQ(h->variant, c.v);
    EXPECT_NE(h->stat_cache, nullptr);
    EXPECT_NE(h->tgt_table, nullptr);
    mf_require_free_mf_st(&h);
    EXPECT_EQ(h, nullptr);
  }
  unsetenv("MAKEFLAGS");
}

TEST_F(parse_fixture, MacroPrecedence) {
  dir.write("Makefile");
  setenv("P_ENV", "env", 1);
  setenv("P_CL", "env", 1);
  mf_st_handle_t* h = nullptr;
  ASSERT_EQ(parse({"P_CL=cmd", "CC=mycc"}, 0, &h), 0);
  list_handle_t tables = h->macro_tables;
  auto* mf = static_cast<bldr_macro_table_t*>(list_nth(tables, 2));
  ASSERT_EQ(mf->origin, BLDR_MACRO_ORIGIN_FILE);
  bldr_macro_define(mf, "P_ENV", "file", 0);
  EXPECT_EQ(expand(h, "$(P_CL) $(P_ENV) $(MAKE) $(TVANE_MAKE_COMPAT)"), "cmd file tolvmake std");
  EXPECT_EQ(bldr_macro_origin(tables, "P_CL"), BLDR_MACRO_ORIGIN_COMMAND_LINE);
  EXPECT_EQ(expand(h, "$(MAKEARGS)"), " \"P_CL=cmd\" \"CC=mycc\"");
  mf_require_free_mf_st(&h);
  // With -e the environment beats the makefile.
  setenv("MAKEFLAGS", "e", 1);
  ASSERT_EQ(parse({}, 0, &h), 0);
  auto* mf2 = static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, 3));
  ASSERT_EQ(mf2->origin, BLDR_MACRO_ORIGIN_FILE);
  bldr_macro_define(mf2, "P_ENV", "file", 0);
  EXPECT_EQ(expand(h, "$(P_ENV)"), "env");
  mf_require_free_mf_st(&h);
  unsetenv("P_ENV");
  unsetenv("P_CL");
  unsetenv("MAKEFLAGS");
}

TEST_F(parse_fixture, EveryTableInItsPlace) {
  dir.write("GNUmakefile");
  setenv("PREC", "environment", 1);
  mf_st_handle_t* h = nullptr;
  ASSERT_EQ(parse({"PREC=command line"}, 7, &h), 0);
  ASSERT_EQ(origins(h), "654421");
  auto table = [&](size_t i) {
    return static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, i));
  };
  bldr_macro_define(table(0), "PREC", "override", 0);
  bldr_macro_define(table(2), "PREC", "options spec", 0);
  bldr_macro_define(table(3), "PREC", "makefile", 0);
  bldr_macro_define(table(5), "PREC", "default", 0);
  // Each table in turn loses its value: the next one in the order decides.
  const char* order[] = {"override", "command line", "options spec",
                         "makefile", "environment",  "default"};
  const int origin[] = {6, 5, 4, 4, 2, 1};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(expand(h, "$(PREC)"), order[i]);
    EXPECT_EQ(bldr_macro_origin(h->macro_tables, "PREC"), origin[i]);
    bldr_macro_define_unique(table(i), "PREC", nullptr);
    auto* e = static_cast<bldr_macro_entry_t*>(hash_ostr_lookup(table(i)->hash, "PREC"));
    if (table(i)->area == MF_AREA_HEAP) std::free(e->value);
    e->value = nullptr;
  }
  EXPECT_EQ(expand(h, "$(PREC)"), "");
  mf_require_free_mf_st(&h);
  unsetenv("PREC");
}

TEST_F(parse_fixture, GnuCommandLineDefinitionsAndPredefinedMacros) {
  dir.write("GNUmakefile");
  setenv("MAKECMDGOALS", "all", 1);
  mf_st_handle_t* h = nullptr;
  ASSERT_EQ(parse({"X=a", "X+=b", "Y+=c"}, 7, &h), 0);
  EXPECT_EQ(expand(h, "$(X)|$(Y)|$(MAKE)|$(MAKELEVEL)|$(MAKECMDGOALS)|$(.LIBPATTERNS)"),
            "a b|c|/usr/bin/tolvmake|0|all|lib%.so lib%.a");
  EXPECT_EQ(expand(h, "$(CURDIR)"), dir.path);
  EXPECT_EQ(bldr_opts_variable_state(h->opts, "X"), BLDR_OPTS_VAR_EXPORTED);
  EXPECT_EQ(bldr_opts_variable_state(h->opts, "MAKE"), BLDR_OPTS_VAR_RECORDED);
  EXPECT_NE(h->makefiles_read, nullptr);
  mf_require_free_mf_st(&h);
  // The standard variant has no append definitions: "X+" is a name.
  dir.write("Makefile");
  ASSERT_EQ(parse({"X=a", "X+=b"}, 0, &h), 0);
  EXPECT_EQ(expand(h, "$(X)"), "a");
  EXPECT_NE(bldr_macro_lookup(h->macro_tables, "X+", nullptr), nullptr);
  mf_require_free_mf_st(&h);
  unsetenv("MAKECMDGOALS");
}

TEST_F(parse_fixture, MakelevelFromTheEnvironment) {
  dir.write("Makefile");
  struct {
    const char* env;
    const char* want;
  } cases[] = {{"3", "3"}, {"abc", "7"}, {"0", "0"}};
  for (auto& c : cases) {
    setenv("MAKELEVEL", c.env, 1);
    mf_st_handle_t* h = nullptr;
    ASSERT_EQ(parse({"MAKELEVEL=7"}, 7, &h, {}, 1), 0);
    EXPECT_EQ(expand(h, "$(MAKELEVEL)"), c.want) << c.env;
    EXPECT_EQ(bldr_macro_origin(h->macro_tables, "MAKELEVEL"), BLDR_MACRO_ORIGIN_COMMAND_LINE);
    mf_require_free_mf_st(&h);
  }
  unsetenv("MAKELEVEL");
}

TEST_F(parse_fixture, ScriptPathSeparator) {
  dir.write("Makefile");
  mf_st_handle_t* h = nullptr;
  setenv("TVMAKE_PNAME_SEP", "/", 1);
  ASSERT_EQ(parse({}, 0, &h), 0);
  EXPECT_STREQ(bldr_pname_sep_string_for_scripts, "/");
  EXPECT_EQ(bldr_pname_sep_char_for_scripts, '/');
  mf_require_free_mf_st(&h);
  setenv("TVMAKE_PNAME_SEP", "x", 1);
  ASSERT_EQ(parse({}, 0, &h), 0);
  EXPECT_STREQ(bldr_pname_sep_string_for_scripts, "\\");
  mf_require_free_mf_st(&h);
  unsetenv("TVMAKE_PNAME_SEP");
  bldr_pname_sep_string_for_scripts = "/";
  bldr_pname_sep_char_for_scripts = '/';
}

TEST_F(parse_fixture, BuiltinsAndDefaultNames) {
  mf_st_handle_t* h = nullptr;
  {
    captured_messages m;
    unsetenv("TVANE_MK_BUILTINS");  // and none in the product's etc directory
    dir.write("Makefile");
    EXPECT_EQ(parse({}, 0, &h), 1001);
    // The handle of the options-spec parse stays with the caller.
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(m.has("Unable to access builtin makefile \"" + dir.path + "/etc/builtin.mk\""));
  }
  {
    // The product's etc directory supplies them.
    mkdir((dir.path + "/etc").c_str(), 0700);
    dir.write("etc/builtin.mk");
    EXPECT_EQ(parse({}, 0, &h), 0);
    mf_require_free_mf_st(&h);
  }
  {
    captured_messages m;
    std::remove((dir.path + "/Makefile").c_str());
    setenv("MAKEFLAGS", "r", 1);
    EXPECT_EQ(parse({}, 0, &h), 1001);
    EXPECT_TRUE(m.has("No target description file"));
    unsetenv("MAKEFLAGS");
  }
  {
    captured_messages m;
    dir.write("rules.mk");
    dir.write("Makefile");
    EXPECT_EQ(parse({"MAKERULES=rules.mk"}, 8, &h), 0);
    mf_require_free_mf_st(&h);
    EXPECT_EQ(parse({"MAKERULES=missing.mk"}, 8, &h), 1001);
    EXPECT_TRUE(m.has("Unable to access builtin makefile \"missing.mk\""));
    m.lines.clear();
    // Only the exact name MAKERULES is taken.
    EXPECT_EQ(parse({"MAKERULESX=rules.mk"}, 8, &h), 1001);
    EXPECT_TRUE(m.has("/usr/ccs/lib/zarv.mk"));
  }
  {
    captured_messages m;
    setenv("TOOLROOT", std::string(1100, 'r').c_str(), 1);
    EXPECT_EQ(parse({}, 1, &h), 1001);
    EXPECT_TRUE(m.has("Unable to access builtin makefile"));
    unsetenv("TOOLROOT");
  }
  dir.write("makefile");
  dir.write("GNUmakefile");
  EXPECT_STREQ(mf_init_default_mf(7), "GNUmakefile");
  EXPECT_STREQ(mf_init_default_mf(0), "makefile");
  EXPECT_STREQ(mf_init_default_mf(4), "Makefile");
}

TEST_F(parse_fixture, LongMakeflagsFailTheParse) {
  dir.write("Makefile");
  setenv("TVANE_MAKEFLAGS", std::string(64701, 'k').c_str(), 1);
  captured_messages m;
  mf_st_handle_t* h = nullptr;
  EXPECT_EQ(parse({}, 0, &h), 1001);
  EXPECT_TRUE(m.has("Value of environment variable \"MAKEFLAGS\" is too long"));
  EXPECT_EQ(h, nullptr);
  unsetenv("TVANE_MAKEFLAGS");
}

TEST_F(parse_fixture, OptionsSpecsAreFoundAndRead) {
  dir.write("Makefile");
  mf_st_handle_t* h = nullptr;
  char a[] = "a.opt", b[] = "b.opt";
  char* specs[] = {a, b, nullptr};
  char* none[] = {nullptr};
  captured_messages m;
  EXPECT_EQ(mf_parse_bos(none, specs, none, 1, 0, &h), 1001);
  EXPECT_EQ(h, nullptr);
  EXPECT_TRUE(m.has(dir.path + "/a.opt")) << m.all();
  // A personal spec in the home directory is found and read.
  dir.write(".tolvmake.options", "PERSONAL = yes\n");
  m.lines.clear();
  ASSERT_EQ(mf_parse_bos(none, none, none, 0, 0, &h), 0) << m.all();
  EXPECT_STREQ(bldr_macro_lookup(h->macro_tables, "PERSONAL", nullptr), "yes");
  mf_require_free_mf_st(&h);
  // Without any spec the handle holds the command-line, spec and
  // environment tables only.
  std::remove((dir.path + "/.tolvmake.options").c_str());
  ASSERT_EQ(mf_parse_bos(none, none, none, 0, 0, &h), 0);
  EXPECT_EQ(list_count(h->macro_tables), 3u);
  EXPECT_EQ(h->tgt_table, nullptr);
  EXPECT_EQ(h->stat_cache, nullptr);
  mf_require_free_mf_st(&h);
}

TEST(MfHandle, NullHandleAndValidation) {
  captured_messages m;
  char* r = nullptr;
  EXPECT_EQ(mf_macro_expand_str(nullptr, "x", MF_AREA_HEAP, &r), 1001);
  EXPECT_TRUE(m.has("Null makefile symbol table handle"));
  EXPECT_EQ(mf_macro_validate_def("A=1"), 0);
  EXPECT_EQ(mf_macro_validate_def("=1"), 1001);
  EXPECT_TRUE(m.has("Malformed macro definition \"=1\""));
  mf_st_handle_t* h = nullptr;
  mf_require_free_mf_st(&h);
  EXPECT_EQ(mf_set_can_perform_parallel_builds(1), 1);
  EXPECT_EQ(mf_can_perform_parallel_builds(), 1);
  mf_set_can_perform_parallel_builds(0);
}

// What a makefile scans to in each dialect does not depend on what the
// scanner remembers of the lookahead between matches: the same traced
// tokens, echo, status and definitions with and without it.  The lines
// read far ahead before they fail: runs of characters only the
// one-character rule takes, references, a dollar at the end, escapes and
// continuations.
TEST_F(parse_fixture, RememberedLookaheadScansAlike) {
  std::string bangs(600, '!'), high(600, '\xff'), mixed;
  for (int i = 0; i < 40; ++i) mixed += "ab!c$(A)d;e=f\\g ";
  std::string names;
  for (int i = 0; i < 3000; ++i)
    names += "d" + std::to_string(i % 20) + "/t" + std::to_string(i) + ".out ";
  const std::string lines[] = {
      "A = 1\nall: a.o $(A) b$$@ c$${x}\n",
      "X = $(A) $\n",
      "a\\:b c\\ d: e\\\nf g\n\tcmd $@ $(A\\\n)\n",
      "C:\\dir$$x$A: z\n",
      bangs + "\nX = 1\n",
      "a: " + bangs + "$\nX = 1\n",
      "b: " + bangs + "$(A)" + bangs + "\n",
      high + "\nall: x\n",
      high + "$\n",
      "c: " + mixed + "\n",
      "d: !$!$!$" + bangs + "\\\n" + bangs + "$$\n",
      "# c " + bangs + "$\nx: y\n",
      "A = 1\n$",
      "$(foreach i,1 2,$(eval A = $(i)))" + bangs + "$\nX = $(A)\n",
      // Long enough that the memo drops the positions it has passed.
      "all: " + names + "\nX = 1\n",
  };
  setenv("YYDEBUG", "1", 1);
  for (auto v : {MF_COMPAT_VARIANT_STD, MF_COMPAT_VARIANT_SUN, MF_COMPAT_VARIANT_GNU,
                 MF_COMPAT_VARIANT_BSDNETR2, MF_COMPAT_VARIANT_ZARV}) {
    for (const std::string& text : lines) {
      dir.write("Makefile", text);
      auto seen = read_without_and_with_memo([&] { return traced_read(v); });
      EXPECT_EQ(seen[1], seen[0]) << "variant " << v << ": " << text.substr(0, 60);
    }
  }
  unsetenv("YYDEBUG");
}

// In a multibyte locale a character of several bytes ends a run of
// pushed-back bytes and is read whole: names and values longer than the
// pieces a run is stepped in, with such characters at and across their
// edges, read as they are written, with and without the memo.
TEST_F(parse_fixture, MultibyteCharactersWithinLongRunsReadWhole) {
  const char* old = setlocale(LC_CTYPE, nullptr);
  const std::string saved = old ? old : "C";
  if (!setlocale(LC_CTYPE, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
  std::string word;
  for (int i = 0; i < 70; ++i) word += i % 9 == 4 ? "\xc3\xa9" : "a";
  const std::string value = word + "\xe4\xb8\xad" + word + " " + std::string(63, 'b') + "\xc3\xbc";
  // The scanner takes the names (the values are read as lines): X finds
  // its value only by a name read whole.
  const std::string name = word + "\xc3\xa9" + word;
  dir.write("Makefile", "A = " + value + "\n" + name + " = " + value + "\n" + word +
                            "\xc3\xa9.out: " + word + "\nX = $(" + name + ")\n");
  for (auto v : {MF_COMPAT_VARIANT_STD, MF_COMPAT_VARIANT_GNU}) {
    auto seen = read_without_and_with_memo([&] { return traced_read(v); });
    EXPECT_EQ(seen[1], seen[0]) << "variant " << v;
    EXPECT_EQ(seen[1], "0|||" + value + "/" + value) << "variant " << v;
  }
  setlocale(LC_CTYPE, saved.c_str());
}

// Readers that gave back their automata (as the make driver has them do
// once every makefile is read) read the next makefile as before: the same
// traced tokens, status and definitions in each dialect, released twice
// over and between two reads.
TEST_F(parse_fixture, ReleasedReadersReadAlike) {
  dir.write("Makefile",
            "A = 1\nall: a.o $(A) b$$@\n\tcmd $@ \\\n more\nX := $(A)$(A)\n"
            "a.o: ; @echo $<\n");
  setenv("YYDEBUG", "1", 1);
  for (auto v : {MF_COMPAT_VARIANT_STD, MF_COMPAT_VARIANT_SUN, MF_COMPAT_VARIANT_GNU,
                 MF_COMPAT_VARIANT_BSDNETR2, MF_COMPAT_VARIANT_ZARV}) {
    auto read = [&] { return traced_read(v); };
    const std::string before = read();
    mf_release_scanners();
    mf_release_scanners();
    EXPECT_EQ(read(), before) << "variant " << v;
    mf_release_scanners();
    EXPECT_EQ(read(), before) << "variant " << v;
  }
  unsetenv("YYDEBUG");
}

// A very long line that only the one-character rule takes is read in one
// pass, not once per character: each character is reported once.
TEST_F(parse_fixture, VeryLongUnmatchedLineEnds) {
  dir.write("Makefile", "a: " + std::string(200000, '!') + "$\nX = 1\n");
  mf_st_handle_t* h = nullptr;
  captured_messages m;
  testing::internal::CaptureStdout();
  int st = parse({}, MF_COMPAT_VARIANT_STD, &h);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(st, 0);
  EXPECT_EQ(m.count("Unrecognized character \"!\""), 200000);
  if (h) mf_require_free_mf_st(&h);
}
