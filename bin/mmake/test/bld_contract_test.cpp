// The services of the makefile reader and model that the build engine
// relies on, checked one function at a time against the contract the engine
// was written to.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake/bldr_script.h"
#include "mmake/bldr_utl.h"
#include "mmake/bsdmake.h"
#include "mmake/mf.h"
#include "mmake/mf_cmd_line.h"
#include "mmake/mf_flex.h"
#include "mmake/mf_stat.h"
#include "mmake/mf_tgt.h"
#include "mmake_test_util.h"

namespace fs = std::filesystem;

namespace {

// A makefile parsed in a private home and working directory.
struct parsed : ::testing::Test {
  temp_home_cwd dir;
  mf_st_handle_t* h = nullptr;
  void SetUp() override {
    mmake_clean_env();
    setenv("MAKEFLAGS", "r", 1);
  }
  void TearDown() override {
    if (h) mf_require_free_mf_st(&h);
    mmake_clean_env();
  }
  int parse(const std::string& text, mf_compat_variant_t v = MF_COMPAT_VARIANT_GNU) {
    std::ofstream(dir.path + "/Makefile") << text;
    char mk[] = "Makefile";
    char* makefiles[] = {mk, nullptr};
    char* defs[] = {nullptr};
    int st = mf_parse_bos(makefiles, nullptr, defs, 1, v, &h);
    if (st) return st;
    st = mf_parse_ext(makefiles, defs, "/usr/bin/tolvmake", 0, nullptr, nullptr, 0, v, &h);
    if (st == 0) {
      mf_tgt_set_tgt_table_handle_from_st_handle(h);
      bldr_ctl_set_expansion_list(h->macro_tables);
    }
    return st;
  }
  mf_tgt_table_t* t() const { return h->tgt_table; }
  mf_tgt_ent_t* valid(const char* name) {
    mf_tgt_ent_t* e = nullptr;
    EXPECT_EQ(mf_tgt_validate_tgt(t(), name, &e), 0) << name;
    return e;
  }
};

std::string join(list_handle_t l) {
  std::string s;
  for (size_t i = 0; i < list_count(l); ++i) {
    if (i) s += ' ';
    s += static_cast<const char*>(list_nth(l, i));
  }
  return s;
}

}  // namespace

// ---- Makefile reading ----

TEST(bld_contract, MfCatalogAndVerbosity) {
  EXPECT_STREQ(imsg_get_text(_mf_mmake_msg_table_adr(), 0), "Null makefile symbol table handle\n");
  EXPECT_EQ(mf_verbosity, 0);
}

TEST(bld_contract, MfGetenv) {
  mf_initialize_getenv();
  setenv("BLD_CONTRACT_X", "1", 1);
  EXPECT_STREQ(mf_getenv("BLD_CONTRACT_X"), "1");
  unsetenv("BLD_CONTRACT_X");
  EXPECT_EQ(mf_getenv("BLD_CONTRACT_X"), nullptr);
  mf_finalize_getenv();
}

TEST_F(parsed, MfParseAndParseBosFillOneHandle) {
  ASSERT_EQ(parse("all: a\na:\n\techo a\n"), 0);
  EXPECT_NE(h->tgt_table, nullptr);
  EXPECT_NE(h->opts, nullptr);
  EXPECT_EQ(h->variant, MF_COMPAT_VARIANT_GNU);
  // mf_parse (without include directories) fills the same handle.
  mf_require_free_mf_st(&h);
  std::ofstream(dir.path + "/Makefile") << "x:\n";
  char mk[] = "Makefile";
  char* makefiles[] = {mk, nullptr};
  char* defs[] = {nullptr};
  ASSERT_EQ(mf_parse_bos(makefiles, nullptr, defs, 1, 0, &h), 0);
  mf_st_handle_t* same = h;
  ASSERT_EQ(mf_parse(makefiles, defs, "tolvmake", 0, 0, 0, &h), 0);
  EXPECT_EQ(h, same);
  EXPECT_NE(mf_tgt_lookup(h->tgt_table, "x"), nullptr);
}

TEST_F(parsed, MfMacroTableAndNextMacro) {
  ASSERT_EQ(parse("A = 1\nB = two\nall:\n"), 0);
  list_handle_t l = nullptr;
  EXPECT_EQ(mf_macro_table(h, &l), 0);
  EXPECT_GE(list_count(l), 2u);
  captured_messages m;
  EXPECT_EQ(mf_macro_table(nullptr, &l), 1001);
  EXPECT_TRUE(m.has("Null makefile symbol table handle"));
  bldr_macro_table_t* mf = nullptr;
  for (size_t i = 0; i < list_count(h->macro_tables) && !mf; ++i) {
    auto* tab = static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, i));
    if (bldr_macro_lookup_in_table(tab, "B", nullptr)) mf = tab;
  }
  ASSERT_NE(mf, nullptr);
  uint64_t cur = 0;
  char name[64];
  bool seen_a = false, seen_b = false;
  while (const char* v = mf_get_next_macro(mf, &cur, sizeof name, name)) {
    if (!std::strcmp(name, "A")) seen_a = !std::strcmp(v, "1");
    if (!std::strcmp(name, "B")) seen_b = !std::strcmp(v, "two");
  }
  EXPECT_TRUE(seen_a && seen_b);
}

TEST(bld_contract, MfParseOptIncluded) {
  EXPECT_EQ(mf_parse_opt_included("ks X=n", 'k', nullptr, nullptr), 1);
  EXPECT_EQ(mf_parse_opt_included("ks X=n", 'n', nullptr, nullptr), 0);
  EXPECT_EQ(mf_parse_opt_included("-C gnu", 'C', nullptr, "gnu"), 1);
  EXPECT_EQ(mf_parse_opt_included("-C gnu", 'C', nullptr, "std"), 0);
  EXPECT_EQ(mf_parse_opt_included("--keep", 0, "--keep-going", nullptr), 1);
}

TEST(bld_contract, MfParseAddFlagToMakeflags) {
  char buf[64] = "";
  EXPECT_EQ(mf_parse_add_flag_to_makeflags(buf, 'k', nullptr, nullptr, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "k");
  EXPECT_EQ(mf_parse_add_flag_to_makeflags(buf, 's', nullptr, nullptr, sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "ks");
  EXPECT_EQ(mf_parse_add_flag_to_makeflags(buf, 'C', nullptr, "gnu", sizeof buf, 0), 0);
  EXPECT_STREQ(buf, "ks -C gnu");
  char tiny[4] = "ks";
  captured_messages m;
  EXPECT_EQ(mf_parse_add_flag_to_makeflags(tiny, 'C', nullptr, "gnu", sizeof tiny, 0), 1001);
}

TEST(bld_contract, MfParseRemoveNonstandardFlags) {
  char* out = mf_parse_remove_nonstandard_flags("kuU X=1");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out).find('u'), std::string::npos);
  EXPECT_EQ(std::string(out).find('U'), std::string::npos);
  EXPECT_NE(std::string(out).find('k'), std::string::npos);
  EXPECT_NE(std::string(out).find("X=1"), std::string::npos);
  stg_free(out);
}

TEST(bld_contract, MfUtlListAndArrays) {
  list_handle_t l = list_create(nullptr, 0);
  char a[] = "a", b[] = "b";
  list_append(l, a);
  list_append(l, b);
  char** arr = mf_utl_list_to_parray(l, MF_AREA_HEAP);
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr[0], a);
  EXPECT_EQ(arr[1], b);
  EXPECT_EQ(arr[2], nullptr);
  stg_free(arr);
  list_handle_t empty = list_create(nullptr, 0);
  EXPECT_EQ(mf_utl_list_to_parray(empty, MF_AREA_HEAP), nullptr);
  list_destroy(&empty);
  char* vals[] = {a, b};
  list_handle_t back = mf_utl_cntd_parray_to_list(vals, 1, MF_AREA_HEAP, 0);
  EXPECT_EQ(list_count(back), 1u);
  EXPECT_EQ(list_nth(back, 0), a);
  EXPECT_EQ(mf_utl_cntd_parray_to_list(vals, 0, MF_AREA_HEAP, 0), nullptr);
  EXPECT_EQ(mf_utl_cntd_parray_to_list(nullptr, 2, MF_AREA_HEAP, 0), nullptr);
  list_destroy(&back);
  list_destroy(&l);
}

TEST(bld_contract, MfUtlFlexStrings) {
  mf_flex_inline_t block;
  mf_flex_string_t* fs = mf_flex_init(&block);
  EXPECT_EQ(mf_utl_grow_flex_string(fs, 10), fs);  // fits: the same string
  fs = mf_utl_grow_flex_string_and_append(fs, "hello", 5);
  ASSERT_NE(fs, nullptr);
  EXPECT_STREQ(fs->chars, "hello");
  std::string big(300, 'x');
  fs = mf_utl_grow_flex_string_and_append(fs, big.c_str(), static_cast<long>(big.size()));
  ASSERT_NE(fs, nullptr);
  EXPECT_NE(static_cast<void*>(fs), static_cast<void*>(&block));
  EXPECT_EQ(std::string(fs->chars), "hello" + big);
  mf_utl_modify_flex_string(fs, 0, 5, "HI", 2);
  EXPECT_EQ(std::string(fs->chars), "HI" + big);
  mf_flex_free(fs);
}

TEST(bld_contract, MfUtlBigStringPrinters) {
  captured_messages m;
  std::string big(40000, 'y');
  mf_utl_imsg_print_bigstr_nl(IMSG_OUTPUT, big.c_str());
  EXPECT_EQ(m.all(), big + "\n");
  m.lines.clear();
  mf_utl_imsg_print_shared_bigstr(IMSG_OUTPUT, "x", "abc");
  EXPECT_EQ(m.all(), "abc");
}

TEST(bld_contract, MfUtlObjExists) {
  tv_testing::TempDir d{"contract"};
  std::string f = d.str() + "/f";
  std::ofstream(f) << "";
  EXPECT_EQ(mf_utl_obj_exists(f.c_str()), 0);
  EXPECT_EQ(mf_utl_obj_exists((d.str() + "/none").c_str()), 1002);
  // A dangling link is an object: it is not followed.
  fs::create_symlink(d.str() + "/none", d.str() + "/link");
  EXPECT_EQ(mf_utl_obj_exists((d.str() + "/link").c_str()), 0);
}

// ---- Macro tables and expansion ----

TEST(bld_contract, MacroTablesDefineLookupTerm) {
  bldr_macro_table_t* a = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
  bldr_macro_table_t* b = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_COMMAND_LINE, MF_AREA_HEAP);
  ASSERT_TRUE(a && b);
  bldr_macro_define(a, "X", "from-a", 0);
  bldr_macro_define(a, "Y", "y", 1);
  bldr_macro_define(b, "X", "from-b", 0);
  bldr_macro_define(a, "X", "again", 0);  // replaces
  EXPECT_STREQ(bldr_macro_lookup_in_table(a, "X", nullptr), "again");
  int kind = -1;
  EXPECT_STREQ(bldr_macro_lookup_in_table(a, "Y", &kind), "y");
  EXPECT_EQ(kind, 1);
  list_handle_t l = list_create(nullptr, 0);
  list_append(l, b);
  list_append(l, a);
  EXPECT_STREQ(bldr_macro_lookup(l, "X", nullptr), "from-b");
  EXPECT_STREQ(bldr_macro_lookup(l, "Y", nullptr), "y");
  EXPECT_EQ(bldr_macro_lookup(l, "Z", nullptr), nullptr);
  EXPECT_STREQ(bldr_macro_lookup_with_2_spellings(l, "Z", "X", nullptr), "from-b");
  EXPECT_STREQ(bldr_macro_lookup_with_2_spellings(l, "Y", "X", nullptr), "from-b");
  EXPECT_EQ(bldr_macro_origin(l, "Y"), BLDR_MACRO_ORIGIN_FILE);
  EXPECT_EQ(bldr_macro_origin(l, "Z"), 0);
  EXPECT_EQ(bldr_macro_nearest_table_for_macro(l, "Y"), a);
  EXPECT_EQ(bldr_macro_nearest_table_for_macro(l, "Z"), b);
  list_destroy(&l);
  EXPECT_EQ(bldr_macro_term_table(a), 0);
  EXPECT_EQ(bldr_macro_term_table(b), 0);
}

TEST(bld_contract, MacroFlavours) {
  EXPECT_EQ(bldr_macro_compat_to_macro_flavor(MF_COMPAT_VARIANT_GNU), 2);
  EXPECT_EQ(bldr_macro_compat_to_macro_flavor(MF_COMPAT_VARIANT_PGNU), 2);
  EXPECT_EQ(bldr_macro_compat_to_macro_flavor(MF_COMPAT_VARIANT_SUN), 1);
  EXPECT_EQ(bldr_macro_compat_to_macro_flavor(MF_COMPAT_VARIANT_STD), 0);
  EXPECT_EQ(bldr_macro_compat_to_macro_flavor(MF_COMPAT_VARIANT_SGISMAKE), 0);
}

TEST(bld_contract, MacroExpansionForms) {
  bldr_macro_table_t* a = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
  bldr_macro_define(a, "N", "name", 0);
  bldr_macro_define(a, "R", "$(N)-x", 0);
  list_handle_t l = list_create(nullptr, 0);
  list_append(l, a);
  char* out = nullptr;
  ASSERT_EQ(bldr_macro_expand_line_list(l, 0, "a $(R) b", 1, MF_AREA_HEAP, &out, nullptr, nullptr),
            0);
  EXPECT_STREQ(out, "a name-x b");
  std::free(out);
  mf_flex_inline_t block;
  mf_flex_string_t* fs = mf_flex_init(&block);
  mf_flex_append_str(&fs, "[$(R)]");
  ASSERT_EQ(bldr_macro_expand_flex_string(l, 0, &fs, 1, nullptr, nullptr), 0);
  EXPECT_STREQ(fs->chars, "[name-x]");
  mf_flex_free(fs);
  out = nullptr;
  ASSERT_EQ(bldr_macutl_expand_line_list(MF_COMPAT_VARIANT_GNU, l, 1, "$(N)", 1, MF_AREA_HEAP, &out,
                                         nullptr, nullptr),
            0);
  EXPECT_STREQ(out, "name");
  std::free(out);
  // The landed search answers as a status: 0 found, 1 not there.
  EXPECT_EQ(bldr_macutl_find_in_str(MF_COMPAT_VARIANT_GNU, 0, "x $(N) y", "N"), 0);
  EXPECT_EQ(bldr_macutl_find_in_str(MF_COMPAT_VARIANT_GNU, 0, "x $(M) y", "N"), 1);
  EXPECT_EQ(bldr_macutl_find_in_str(MF_COMPAT_VARIANT_SGISMAKE, 0, "x ${N} y", "N"), 0);
  list_destroy(&l);
  bldr_macro_term_table(a);
}

TEST(bld_contract, MacroChangePatterns) {
  const char *pre = nullptr, *suf = nullptr;
  size_t pl = 0, sl = 0;
  int none = -1;
  bldr_macro_chpat_parse_patstr("lib%.a", 6, &pre, &pl, &suf, &sl, &none);
  EXPECT_EQ(std::string(pre, pl), "lib");
  EXPECT_EQ(std::string(suf, sl), ".a");
  EXPECT_EQ(none, 0);
  bldr_macro_chpat_parse_patstr("%.o", 3, &pre, &pl, &suf, &sl, &none);
  EXPECT_EQ(pl, 0u);
  bldr_macro_chpat_parse_patstr("plain", 5, &pre, &pl, &suf, &sl, &none);
  EXPECT_EQ(none, 1);
  EXPECT_EQ(std::string(suf, sl), "plain");
  bldr_macro_chpat_parse_patstr("lib%.a", 6, &pre, &pl, &suf, &sl, &none);
  const char* stem = nullptr;
  long stem_len = 0;
  EXPECT_EQ(bldr_macro_chpat_match_pattern("libm.a", 0, 6, pre, pl, suf, sl, &stem, &stem_len), 1);
  EXPECT_EQ(std::string(stem, static_cast<size_t>(stem_len)), "m");
  EXPECT_EQ(bldr_macro_chpat_match_pattern("m.a", 0, 3, pre, pl, suf, sl, &stem, &stem_len), 0);
}

TEST(bld_contract, MacroInsertGnuScopedList) {
  bldr_macro_table_t* cmd = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_COMMAND_LINE, MF_AREA_HEAP);
  bldr_macro_table_t* mf = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
  bldr_macro_table_t* scoped = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
  list_handle_t l = list_create(nullptr, 0);
  list_append(l, cmd);
  list_append(l, mf);
  ASSERT_EQ(bldr_macro_insert_gnu_scoped_macro_list(l, scoped, MF_AREA_HEAP, nullptr), 0);
  ASSERT_EQ(list_count(l), 3u);
  EXPECT_EQ(list_nth(l, 0), cmd);
  EXPECT_EQ(list_nth(l, 1), scoped);
  list_destroy(&l);
  bldr_macro_term_table(cmd);
  bldr_macro_term_table(mf);
  bldr_macro_term_table(scoped);
}

TEST(bld_contract, MacroPerformDefinition) {
  bldr_macro_table_t* a = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
  bldr_macro_define(a, "X", "one", 0);
  list_handle_t l = list_create(nullptr, 0);
  list_append(l, a);
  char name[] = "X", value[] = "two";
  mf_macro_def_t d{name, value, MF_MACDEF_APPEND};
  char* out = nullptr;
  int simple = -1;
  ASSERT_EQ(bldr_macro_perform_macro_def(&d, l, 2, MF_AREA_HEAP, &out, &simple), 0);
  EXPECT_STREQ(out, "one two");
  std::free(out);
  char v2[] = "$(X)!";
  mf_macro_def_t s{name, v2, MF_MACDEF_GNU_SIMPLE};
  out = nullptr;
  ASSERT_EQ(bldr_macro_perform_macro_def(&s, l, 2, MF_AREA_HEAP, &out, &simple), 0);
  EXPECT_STREQ(out, "one!");
  EXPECT_EQ(simple, 1);
  std::free(out);
  list_destroy(&l);
  bldr_macro_term_table(a);
}

TEST(bld_contract, JavaclassesMappingsAbsent) {
  bldr_macro_efunc_forget_javaclasses_mappings();
  EXPECT_EQ(bldr_macro_efunc_have_javaclasses_mappings(), 0);
  EXPECT_EQ(bldr_macro_efunc_apply_javaclasses_to_class_path("a/B.class"), nullptr);
}

// ---- Build-options store ----

TEST_F(parsed, OptsPatternListsAttrsAndExports) {
  ASSERT_EQ(parse(".PHONY: clean\n.NO_CONFIG_REC: %.log\n.INCREMENTAL_TARGET: lib.a\n"
                  "export EXP = 1\nclean:\nall:\n"),
            0);
  EXPECT_EQ(join(bldr_opts_get_patt_list(h->opts, BLDR_OPTS_PATT_NO_CONFIG_REC)), "%.log");
  EXPECT_EQ(join(bldr_opts_get_patt_list(h->opts, BLDR_OPTS_PATT_INCR_TGT)), "lib.a");
  EXPECT_EQ(bldr_opts_get_patt_list(nullptr, 0), nullptr);
  EXPECT_EQ(bldr_opts_get_tgt_attrs(h->opts, "clean") & BLDR_OPTS_TGT_ATTR_PHONY,
            static_cast<uint32_t>(BLDR_OPTS_TGT_ATTR_PHONY));
  EXPECT_EQ(bldr_opts_get_tgt_attrs(h->opts, "all"), 0u);
  EXPECT_EQ(bldr_opts_variable_state(h->opts, "EXP"), BLDR_OPTS_VAR_EXPORTED);
  bldr_opts_export_variable(h->opts, "OTHER");
  EXPECT_EQ(bldr_opts_variable_state(h->opts, "OTHER"), BLDR_OPTS_VAR_EXPORTED);
  list_handle_t mand = nullptr, cond = nullptr;
  EXPECT_EQ(bldr_opts_get_mand_evs(h->opts, "all", &mand), 0);
  EXPECT_EQ(bldr_opts_get_cond_evs(h->opts, "all", &cond), 0);
  list_handle_t again = nullptr;
  EXPECT_EQ(bldr_opts_get_mand_evs(h->opts, "other", &again), 0);
  EXPECT_EQ(again, mand);  // one list for the store, the target not consulted
}

TEST_F(parsed, OptsTargetScopedDefinitions) {
  ASSERT_EQ(parse("x: V = scoped\n%.o: W = patt\nx:\nall:\n"), 0);
  bldr_opts_cursor_t* cur = nullptr;
  char pat[256];
  mf_macro_def_t d;
  std::string seen;
  do {
    ASSERT_EQ(bldr_opts_get_next_tgt_scoped_macdef(h->opts, &cur, 0, sizeof pat, pat, &d, "x"), 0);
    if (cur) seen += std::string(pat) + ":" + d.name + "=" + d.value + ";";
  } while (cur);
  EXPECT_EQ(seen, "%.o:W=patt;x:V=scoped;");  // patterns first, the caller matches them
  cur = nullptr;
  seen.clear();
  do {
    ASSERT_EQ(bldr_opts_get_next_tgt_scoped_macdef(h->opts, &cur, 0, sizeof pat, pat, &d, nullptr),
              0);
    if (cur) seen += std::string(pat) + ";";
  } while (cur);
  EXPECT_EQ(seen, "%.o;x;");  // patterns first
}

TEST_F(parsed, OptsParallelInterferenceSets) {
  ASSERT_EQ(parse(".NOTPARALLEL: a b\nall: a b c\na:\nb:\nc:\n"), 0);
  list_handle_t sets = bldr_opts_get_parallel_interference_sets(h->opts);
  EXPECT_EQ(list_count(sets), 1u);
  list_handle_t sa = nullptr, sb = nullptr, sc = nullptr;
  EXPECT_EQ(bldr_opts_member_of_parallel_interference_set(h->opts, "a", &sa), 1);
  EXPECT_EQ(bldr_opts_member_of_parallel_interference_set(h->opts, "b", &sb), 1);
  EXPECT_EQ(bldr_opts_member_of_parallel_interference_set(h->opts, "c", &sc), 0);
  EXPECT_EQ(sc, nullptr);
  EXPECT_EQ(bldr_opts_parallel_interference_sets_alias(h->opts, "a", sa, "b", sb), 1);
  list_destroy(&sa);
  list_destroy(&sb);
}

// ---- Makefile target table ----

TEST_F(parsed, TgtTableHandleAndFetch) {
  ASSERT_EQ(parse("all: a\na:\n\techo a\n"), 0);
  EXPECT_EQ(mf_tgt_fetch_tgt_table_handle(), h->tgt_table);
  mf_tgt_ent_t* e = valid("a");
  EXPECT_EQ(mf_tgt_fetch_tgt_handle("a"), e);
}

TEST_F(parsed, TgtValidateAndClaim) {
  std::ofstream(dir.path + "/src.c") << "";
  ASSERT_EQ(parse("all: a\na: src.c\n\techo a\n"), 0);
  mf_tgt_ent_t* e = nullptr;
  EXPECT_EQ(mf_tgt_validate_tgt(t(), "a", &e), 0);
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(mf_tgt_validate_tgt(t(), "src.c", &e), 0);  // an existing file has an entry
  EXPECT_EQ(list_count(e->instances), 0u);
  EXPECT_EQ(mf_tgt_validate_tgt(t(), "nothing.c", &e), 1);
  EXPECT_EQ(e, nullptr);
  mf_tgt_enter_dep_in_table(t(), "claimed");
  mf_tgt_claim_tgt_was_validated(t(), "claimed");
  mf_tgt_ent_t* c = mf_tgt_lookup(t(), "claimed");
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(mf_tgt_act_pn(t(), c), "claimed");
}

TEST_F(parsed, TgtInstancesAndTheirLists) {
  ASSERT_EQ(parse("all: d\nd:: x\n\techo one\nd:: y\n\techo two\nx:\ny:\n"), 0);
  mf_tgt_ent_t* e = valid("d");
  EXPECT_NE(mf_tgt_mult_instances_valid(t(), e), 0);
  int c1 = mf_tgt_next_instance(t(), e, 0);
  int c2 = mf_tgt_next_instance(t(), e, c1);
  EXPECT_NE(c1, 0);
  EXPECT_NE(c2, 0);
  EXPECT_EQ(mf_tgt_next_instance(t(), e, c2), 0);
  EXPECT_EQ(join(mf_tgt_get_dep_list(t(), e, c1)), "x");
  EXPECT_EQ(join(mf_tgt_get_dep_list(t(), e, c2)), "y");
  EXPECT_EQ(list_count(mf_tgt_get_bld_script(t(), e, c2)), 1u);
  list_handle_t nl = list_create(nullptr, 0);
  char z[] = "z";
  list_append(nl, z);
  list_handle_t copy = mf_tgt_copy_dep_list(t(), nl, 1);
  list_destroy(&nl);
  mf_tgt_set_dep_list(t(), e, c1, copy);
  EXPECT_EQ(join(mf_tgt_get_dep_list(t(), e, c1)), "z");
  mf_tgt_ent_t* all = valid("all");
  EXPECT_EQ(mf_tgt_next_instance(t(), all, mf_tgt_next_instance(t(), all, 0)), 0);
}

TEST_F(parsed, TgtExpandDepList) {
  std::ofstream(dir.path + "/one.c") << "";
  std::ofstream(dir.path + "/two.c") << "";
  ASSERT_EQ(parse("SRC = one.c\nprog: $(SRC) *.c\n\techo $^\n"), 0);
  mf_tgt_ent_t* e = valid("prog");
  int c = mf_tgt_next_instance(t(), e, 0);
  list_handle_t out = mf_tgt_expand_dep_list(t(), e, c, "prog", mf_tgt_get_dep_list(t(), e, c),
                                             mf_tgt_table_area(t()));
  EXPECT_EQ(join(out), "one.c one.c two.c");
}

TEST_F(parsed, TgtPredicates) {
  ASSERT_EQ(parse(".PHONY: p q\n.PRECIOUS: keep\nall: p q keep lib.a(m.o)\np:\n\techo\n"
                  "keep:\n\ttouch keep\nlib.a(m.o): m.c\n\techo\n"),
            0);
  mf_tgt_ent_t* p = valid("p");
  EXPECT_NE(mf_tgt_is_phony(p), 0);
  EXPECT_NE(mf_tgt_has_script(t(), p), 0);
  EXPECT_NE(mf_tgt_is_precious(valid("keep")), 0);
  EXPECT_NE(mf_tgt_is_undefined_phony_dependency("q"), 0);
  EXPECT_EQ(mf_tgt_is_undefined_phony_dependency("p"), 0);
  EXPECT_EQ(mf_tgt_is_archive(t(), p), 0);
  size_t cur = 0;
  mf_tgt_ent_t* m = nullptr;
  bool archive_seen = false;
  while (mf_tgt_next_name(t(), &cur, &m))
    if (m->archive_tgt) archive_seen = archive_seen || mf_tgt_is_archive(t(), m) != 0;
  EXPECT_TRUE(archive_seen);
}

// Whether a name is a phony target without a rule, with few phony names
// (all with rules or not) and with many, and with one declared twice.
TEST_F(parsed, UndefinedPhonyDependencyAmongFewAndMany) {
  std::string many = ".PHONY:", rules = "all: a1\n";
  for (int i = 1; i <= 9; ++i) {
    many += " a" + std::to_string(i);
    if (i < 9) rules += "a" + std::to_string(i) + ":\n\techo\n";
  }
  const struct {
    std::string text;
    const char* name;
    int undefined;
  } cases[] = {
      {".PHONY: p\nall: p q\np:\n\techo\n", "p", 0},
      {".PHONY: p\nall: p q\np:\n\techo\n", "q", 0},
      {".PHONY: p g\nall: p g\np:\n\techo\n", "g", 1},
      {".PHONY: g\n.PHONY: g\nall: g\n", "g", 1},
      {many + "\n" + rules, "a9", 1},
      {many + "\n" + rules, "a1", 0},
      {many + "\n" + rules, "all", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.name);
    if (h) mf_require_free_mf_st(&h);
    ASSERT_EQ(parse(c.text), 0);
    EXPECT_EQ(mf_tgt_is_undefined_phony_dependency(c.name) != 0, c.undefined != 0);
  }
}

TEST_F(parsed, TgtRecursiveMake) {
  ASSERT_EQ(parse("sub: .MAKE\n\tmake -C x\nother:\n", MF_COMPAT_VARIANT_SGISMAKE), 0);
  mf_tgt_ent_t* s = valid("sub");
  int c = mf_tgt_next_instance(t(), s, 0);
  mf_tgt_expand_dep_list(t(), s, c, "sub", mf_tgt_get_dep_list(t(), s, c), mf_tgt_table_area(t()));
  EXPECT_NE(mf_tgt_is_recurs_make(t(), "sub"), 0);
  EXPECT_EQ(mf_tgt_is_recurs_make(t(), "other"), 0);
}

TEST_F(parsed, TgtCotargetsGroupsAndSiblings) {
  std::ofstream(dir.path + "/p.y") << "";
  ASSERT_EQ(parse("all: p.tab.c\n%.tab.c %.tab.h: %.y\n\ttouch $*.tab.c $*.tab.h\ngen:\n"), 0);
  valid("p.tab.c");
  list_handle_t cot = nullptr;
  EXPECT_EQ(mf_tgt_has_cotargets(t(), "p.tab.c", &cot), 1);
  EXPECT_NE(join(cot).find("p.tab.h"), std::string::npos);
  list_handle_t none = nullptr;
  EXPECT_EQ(mf_tgt_has_cotargets(t(), "gen", &none), 0);
  EXPECT_EQ(mf_tgt_has_cotargets(t(), "absent", &none), 0);
  EXPECT_EQ(mf_tgt_utl_targets_belong_to_same_mf_group(t(), "p.tab.c", "gen"), 0);
  mf_tgt_require_tgt_group_consistency(t(), "p.tab.c");
  EXPECT_EQ(mf_tgt_sibs_affect_reuse(t(), "absent"), 0);
}

TEST_F(parsed, TgtSearchListAndDefaultGoal) {
  ASSERT_EQ(parse("VPATH = src:lib\nfirst: x\nsecond:\n"), 0);
  list_handle_t s = mf_tgt_search_list(t(), "x.c");
  EXPECT_EQ(join(s), "src lib");
  list_destroy(&s);
  EXPECT_EQ(join(mf_tgt_default_goal_list(t())), "first");
}

TEST_F(parsed, TgtSpecialMacrosAndJava) {
  ASSERT_EQ(parse("all:\n"), 0);
  bldr_macro_table_t* m =
      mf_tgt_create_special_mactab(MF_COMPAT_VARIANT_GNU, "out.o", "out.c", nullptr, nullptr,
                                   nullptr, nullptr, 0, MF_AREA_HEAP, "out");
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(bldr_macro_lookup_in_table(m, "@", nullptr), "out.o");
  EXPECT_STREQ(bldr_macro_lookup_in_table(m, "*", nullptr), "out");
  bldr_macro_term_table(m);
  EXPECT_EQ(mf_tgt_special_macdef("@=x", MF_COMPAT_VARIANT_GNU), 1);
  EXPECT_EQ(mf_tgt_special_macdef("X=x", MF_COMPAT_VARIANT_GNU), 0);
  EXPECT_EQ(mf_tgt_special_macdef(".TARGET=x", MF_COMPAT_VARIANT_SGISMAKE), 1);
  EXPECT_EQ(mf_tgt_special_macdef(".TARGET=x", MF_COMPAT_VARIANT_GNU), 0);
  EXPECT_STREQ(mf_tgt_java_cycle_member_build_script_end_string(), "#.JAVAC");
  EXPECT_EQ(mf_tgt_get_java_audits(), 0);
  std::string java = dir.path + "/p/A.java";
  mf_tgt_require_class_java_dependency(t(), "p/A.class", java.c_str());
  const char* found = nullptr;
  EXPECT_EQ(mf_tgt_lookup_class_java_dependency(t(), "p/A.class", &found), 1);
  EXPECT_STREQ(found, java.c_str());
  list_handle_t members = list_create(nullptr, 0), deps = list_create(nullptr, 0);
  char a[] = "p/A.class", b[] = "p/B.class";
  list_append(members, a);
  list_append(members, b);
  EXPECT_EQ(mf_tgt_require_java_class_dependency_cycle_target_group(t(), members, deps), 0);
  list_handle_t cot = nullptr;
  EXPECT_EQ(mf_tgt_has_cotargets(t(), "p/A.class", &cot), 1);
  list_destroy(&members);
  list_destroy(&deps);
}

// ---- File status and directory entries ----

TEST_F(parsed, StatCacheAnswers) {
  ASSERT_EQ(parse("all:\n"), 0);
  std::string f = dir.path + "/f";
  std::ofstream(f) << "x";
  mf_stat_cache_t* c = h->stat_cache;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(mf_stat_obj_exists(c, f.c_str()), 0);
  EXPECT_EQ(mf_stat_obj_exists(c, (dir.path + "/none").c_str()), 1002);
  int64_t t0 = -1;
  EXPECT_EQ(mf_stat_get_dtm(c, (dir.path + "/none").c_str(), 1, &t0), 1002);
  EXPECT_EQ(mf_stat_get_dtm(c, f.c_str(), 1, &t0), 0);
  struct stat st;
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(t0, static_cast<int64_t>(st.st_mtime));
  // Cached until dropped.
  fs::remove(f);
  EXPECT_EQ(mf_stat_obj_exists(c, f.c_str()), 0);
  mf_stat_inval_obj(c, f.c_str());
  EXPECT_EQ(mf_stat_obj_exists(c, f.c_str()), 1002);
  std::ofstream(f) << "x";
  mf_stat_invalidate(c);
  EXPECT_EQ(mf_stat_obj_exists(c, f.c_str()), 0);
  view_vstat_t v;
  EXPECT_EQ(mf_stat_view_info(c, f.c_str(), 1, &v, nullptr, nullptr, nullptr), 1003);
  EXPECT_EQ(mf_stat_view_info(c, (dir.path + "/none").c_str(), 1, &v, nullptr, nullptr, nullptr),
            1002);
  EXPECT_EQ(mf_stat_view_get_xstat(f.c_str(), &v, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(mf_stat_fileutl_stat(f.c_str(), &st), 0);
  EXPECT_NE(mf_stat_fileutl_stat((dir.path + "/none").c_str(), &st), 0);
  EXPECT_NE(mf_stat_kfs_is_case_sens(), 0);
}

TEST(bld_contract, StatResolveAbspnCache) {
  tv_testing::TempDir d{"contract"};
  EXPECT_EQ(mf_stat_init_cached_resolve_abspn(MF_AREA_HEAP), 0);
  char buf[1024];
  EXPECT_EQ(mf_stat_cached_resolve_abspn(d.str().c_str(), buf, sizeof buf, 0), 0);
  EXPECT_EQ(std::string(buf), fs::canonical(d.path()).string());
  char tiny[4];
  captured_messages m;
  EXPECT_EQ(mf_stat_cached_resolve_abspn(d.str().c_str(), tiny, sizeof tiny, 0), 1084);
  EXPECT_EQ(mf_stat_finalize_cached_resolve_abspn(), 0);
}

TEST(bld_contract, DirentCache) {
  tv_testing::TempDir d{"contract"};
  std::string f = d.str() + "/f";
  mf_dirent_init(MF_AREA_HEAP);
  EXPECT_NE(mf_dirent_exists(f.c_str()), 0);
  std::ofstream(f) << "";
  EXPECT_EQ(mf_dirent_update(1, f.c_str()), 0);
  EXPECT_EQ(mf_dirent_exists(f.c_str()), 0);
  EXPECT_EQ(mf_dirent_update(2, f.c_str()), 0);
  EXPECT_NE(mf_dirent_exists(f.c_str()), 0);
  EXPECT_EQ(mf_dirent_update(0, nullptr), 0);
  captured_messages m;
  EXPECT_EQ(mf_dirent_update(9, f.c_str()), 1);
  mf_dirent_term();
}

// ---- BSD-make job shells ----

TEST(bld_contract, BsdmakeJobShells) {
  const char* script = nullptr;
  ASSERT_EQ(bsdmake_job_one_shell_script("/bin/sh", "echo a\necho b\n", 0, 0, 0, &script), 0);
  ASSERT_NE(script, nullptr);
  EXPECT_NE(std::string(script).find("echo a"), std::string::npos);
  captured_messages m;
  EXPECT_EQ(bsdmake_job_one_shell_script("/bin/sh", "echo a", 0, 0, 0, &script), 1001);
  EXPECT_TRUE(m.has("Malformed build script")) << m.all();
  EXPECT_EQ(bsdmake_job_one_shell_script("/bin/ksh", "echo a\n", 0, 0, 0, &script), 1001);
  char* flags = nullptr;
  ASSERT_EQ(bsdmake_job_shell_flags("/bin/sh", 0, 0, &flags), 0);
  EXPECT_STREQ(flags, "-ev");
  std::free(flags);
  ASSERT_EQ(bsdmake_job_shell_flags("/bin/sh", 1, 1, &flags), 0);
  EXPECT_STREQ(flags, "-");
  std::free(flags);
  EXPECT_EQ(bsdmake_job_shell_flags("/bin/ksh", 0, 0, &flags), 1001);
}
