// Automatic macros of a target per dialect group (D and F forms, archive
// members, order-only prerequisites), and the dependency-list expansion
// that uses them, over real makefiles and files.

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "../src/mf_tgt_int.h"
#include "mmake/bldr_macro.h"
#include "mmake/mf.h"
#include "mmake/mf_tgt.h"
#include "mmake_test_util.h"

namespace {

// A heap list of the given names; destroyed with the holder.
struct am_list {
  list_handle_t l = nullptr;
  am_list() = default;
  explicit am_list(const std::vector<const char*>& v) {
    l = list_create(nullptr, 0);
    for (const char* s : v) list_append(l, const_cast<char*>(s));
  }
  ~am_list() { list_destroy(&l); }
};

struct am_case {
  const char* what;
  mf_compat_variant_t variant;
  const char* tgt;
  const char* imp;
  std::vector<const char*> ood;  // empty: no list
  std::vector<const char*> deps;
  std::vector<const char*> extra;
  const char* member;
  int flags;
  const char* stem;
  std::map<std::string, std::string> want;  // "<undef>": not defined
};

std::string am_value(bldr_macro_table_t* t, const char* name) {
  const char* v = bldr_macro_lookup_in_table(t, name, nullptr);
  return v ? v : "<undef>";
}

const std::vector<am_case>& am_cases() {
  static const std::vector<am_case> cases = {
      {"gnu, repeated deps and an order-only one",
       7,
       "sub/prog",
       nullptr,
       {},
       {"a.o", "b.o", "a.o", "|", "dir"},
       {},
       nullptr,
       0,
       nullptr,
       {{"@", "sub/prog"},
        {"@D", "sub"},
        {"@F", "prog"},
        {"^", "a.o b.o | dir"},
        {"^D", ". . . ."},
        {"+", "a.o b.o a.o | dir"},
        {"|", "dir"},
        {"<", "a.o"},
        {"?", ""},
        {"?D", ""},
        {"*", ""},
        {"%", ""},
        {".TARGET", "<undef>"}}},
      // Past a few names the repeats are found through a hash of the names.
      {"gnu, long lists with repeats far apart",
       7,
       "all",
       nullptr,
       {"n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n2"},
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "a", "k"},
       {},
       nullptr,
       0,
       nullptr,
       {{"^", "a b c d e f g h i j k"},
        {"+", "a b c d e f g h i j k a k"},
        {"?", "n1 n2 n3 n4 n5 n6 n7 n8 n9"},
        {"<", "a"}}},
      {"gnu, deps begin with the separator",
       2,
       "t",
       nullptr,
       {"x"},
       {"|", "d1", "d2", "d1"},
       {},
       nullptr,
       0,
       "st/em",
       {{"<", "d1"}, {"|", "d1 d2"}, {"?", "x"}, {"*", "st/em"}, {"*D", "st"}, {"*F", "em"}}},
      {"gnu, archive member with an order-only prerequisite",
       7,
       "libx.a(sub/m.o)",
       nullptr,
       {"m.c", "m.c"},
       {"m.c", "|", "odir"},
       {},
       "sub/m.o",
       0,
       nullptr,
       {{"@", "libx.a"},
        {"@D", "."},
        {"%", "sub/m.o"},
        {"%D", "sub"},
        {"%F", "m.o"},
        {"?", "m.c"},
        {"<", "m.c"},
        {"|", "odir"}}},
      {"gnu, .DEFAULT instance without deps",
       7,
       "lost",
       nullptr,
       {},
       {},
       {},
       nullptr,
       2,
       nullptr,
       {{"<", "lost"}, {"^", ""}, {"+", ""}, {"|", "<undef>"}}},
      {"std, ood followed by the new extra names",
       0,
       "prog",
       "prog.c",
       {"a", "b"},
       {"a", "b"},
       {"b", "c", "c"},
       nullptr,
       0,
       nullptr,
       {{"@D", "."},
        {"@F", "prog"},
        {"?", "a b c"},
        {"<", "prog.c"},
        {"^", "<undef>"},
        {"+", "<undef>"},
        {"*", "<undef>"},
        {"%", "<undef>"}}},
      {"std member is the bare member",
       0,
       "lib.a(m.o)",
       nullptr,
       {},
       {},
       {},
       "m.o",
       0,
       nullptr,
       {{"%", "m.o"}, {"%D", "<undef>"}, {"@", "lib.a"}}},
      {"zarv member has D and F",
       8,
       "lib.a(d/m.o)",
       nullptr,
       {},
       {},
       {},
       "d/m.o",
       0,
       nullptr,
       {{"%D", "d"}, {"%F", "m.o"}}},
      {"sun, a directory named with a backslash",
       3,
       "dir\\",
       nullptr,
       {"a"},
       {},
       {},
       nullptr,
       0,
       nullptr,
       {{"@D", "dir"}, {"@F", ""}, {"?", "a"}}},
      {"sun, pattern instance of an implicit target has no ?",
       3,
       "x.o",
       nullptr,
       {"x.c"},
       {},
       {},
       nullptr,
       1,
       nullptr,
       {{"?", "<undef>"}, {"@", "x.o"}}},
      {"sun, inferred pattern instance keeps ?",
       3,
       "x.o",
       nullptr,
       {"x.c"},
       {},
       {},
       nullptr,
       9,
       nullptr,
       {{"?", "x.c"}}},
      {"std, .DEFAULT copy names the target in <",
       0,
       "goal",
       "goal.c",
       {},
       {},
       {},
       nullptr,
       2,
       nullptr,
       {{"<", "goal"}, {"<D", "."}}},
      {"bsd, archive member",
       1,
       "libx.a(m.o)",
       "m.c",
       {"m.c"},
       {"m.c", "m.h", "m.c"},
       {"extra"},
       "m.o",
       0,
       "m",
       {{"@", "libx.a"},
        {"%", "libx.a(m.o)"},
        {".ARCHIVE", "libx.a(m.o)"},
        {"!", "m.o"},
        {".MEMBER", "m.o"},
        {".TARGET", "m.o"},
        {"?", "m.c extra"},
        {".OODATE", "m.c extra"},
        {">", "m.c m.h m.c"},
        {".ALLSRC", "m.c m.h m.c"},
        {".PREFIX", "m"},
        {".IMPSRC", "m.c"},
        {"^", "<undef>"}}},
      {"bsd without a member",
       5,
       "sub/t",
       nullptr,
       {},
       {},
       {},
       nullptr,
       0,
       nullptr,
       {{".TARGET", "sub/t"}, {"%", "<undef>"}, {"?", "<undef>"}, {">", "<undef>"}}},
  };
  return cases;
}

TEST(automac, TablePerDialectGroup) {
  for (const auto& c : am_cases()) {
    SCOPED_TRACE(c.what);
    am_list ood(c.ood), deps(c.deps), extra(c.extra);
    list_handle_t o = c.ood.empty() ? nullptr : ood.l;
    list_handle_t d = c.deps.empty() ? nullptr : deps.l;
    bldr_macro_table_t* t = mf_tgt_create_special_mactab(c.variant, c.tgt, c.imp, o, d,
                                                         c.extra.empty() ? nullptr : extra.l,
                                                         c.member, c.flags, MF_AREA_HEAP, c.stem);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->origin, BLDR_MACRO_ORIGIN_AUTOMATIC);
    for (const auto& [name, want] : c.want) EXPECT_EQ(am_value(t, name.c_str()), want) << name;
    bldr_macro_term_table(t);
  }
}

// Every name and its value, in the table's definition order.
std::vector<std::pair<std::string, std::string>> am_entries(bldr_macro_table_t* t) {
  std::vector<std::pair<std::string, std::string>> out;
  uint64_t cur = 0;
  char name[256];
  while (const char* v = bldr_macro_lookup_next_macro(t, &cur, sizeof name, name))
    out.emplace_back(name, v);
  return out;
}

// Entries made when first named agree with the whole table, whatever was
// asked first: each value, the definition order, origin and redefinition.
TEST(automac, EntriesMadeOnLookupMatchTheWholeTable) {
  const char* const kNames[] = {
      "@",       "@D",       "@F",      "%",  "%D", "%F",      "?",       "?D",      "?F",
      ">",       ">D",       "^",       "^F", "+",  "+D",      "*",       "*F",      "<",
      "<D",      "<F",       "|",       "|D", "!",  ".TARGET", ".OODATE", ".ALLSRC", ".PREFIX",
      ".IMPSRC", ".ARCHIVE", ".MEMBER", "CC", "",   "@X",      ".D"};
  for (const auto& c : am_cases()) {
    SCOPED_TRACE(c.what);
    am_list ood(c.ood), deps(c.deps), extra(c.extra);
    auto make = [&] {
      return mf_tgt_create_special_mactab(c.variant, c.tgt, c.imp, c.ood.empty() ? nullptr : ood.l,
                                          c.deps.empty() ? nullptr : deps.l,
                                          c.extra.empty() ? nullptr : extra.l, c.member, c.flags,
                                          MF_AREA_HEAP, c.stem);
    };
    bldr_macro_table_t* whole = make();
    bldr_macro_table_t* lazy = make();
    // Over the lists themselves, and once more filled whole after a lookup.
    auto over = [&] {
      return mf_tgt_create_special_mactab_over(
          c.variant, c.tgt, c.imp, c.ood.empty() ? nullptr : ood.l,
          c.deps.empty() ? nullptr : deps.l, c.extra.empty() ? nullptr : extra.l, c.member, c.flags,
          MF_AREA_HEAP, c.stem);
    };
    bldr_macro_table_t* borrowed = over();
    bldr_macro_table_t* borrowed_whole = over();
    ASSERT_TRUE(whole && lazy && borrowed && borrowed_whole);
    const auto entries = am_entries(whole);  // made whole before any lookup
    std::map<std::string, std::string> by_name(entries.begin(), entries.end());
    std::vector<std::string> seen;
    for (const char* n : kNames) {
      auto it = by_name.find(n);
      seen.push_back(am_value(lazy, n));
      EXPECT_EQ(seen.back(), it == by_name.end() ? "<undef>" : it->second) << n;
      EXPECT_EQ(am_value(borrowed, n), seen.back()) << n;
    }
    EXPECT_EQ(am_value(borrowed_whole, "@"), am_value(whole, "@"));
    EXPECT_EQ(am_entries(borrowed_whole), entries);
    // A dependency list's value asked first, while the lists are borrowed;
    // the other names and the whole table after it.
    for (const char* first : {"^", "+"}) {
      bldr_macro_table_t* t = over();
      ASSERT_NE(t, nullptr);
      for (const char* n : {first, first, "?", "^F", "<"}) {
        auto it = by_name.find(n);
        EXPECT_EQ(am_value(t, n), it == by_name.end() ? "<undef>" : it->second) << first << n;
      }
      EXPECT_EQ(am_entries(t), entries) << first;
      bldr_macro_term_table(t);
    }
    bldr_macro_term_table(borrowed_whole);
    bldr_macro_term_table(borrowed);
    list_handle_t scope = list_create(nullptr, 0);
    list_append(scope, lazy);
    EXPECT_EQ(bldr_macro_origin(scope, "@"), BLDR_MACRO_ORIGIN_AUTOMATIC);
    EXPECT_EQ(bldr_macro_origin(scope, "CC"), 0);
    EXPECT_EQ(am_entries(lazy), entries);  // order kept though looked up first
    bldr_macro_define(bldr_macro_nearest_table_for_macro(scope, "@"), "@", "mine", 0);
    EXPECT_EQ(am_value(lazy, "@"), "mine");
    list_destroy(&scope);
    bldr_macro_term_table(lazy);
    bldr_macro_term_table(whole);
  }
  // A definition before any lookup still finds the others made.
  am_list deps({"a/b.c"});
  bldr_macro_table_t* t = mf_tgt_create_special_mactab(7, "o/t", nullptr, nullptr, deps.l, nullptr,
                                                       nullptr, 0, MF_AREA_HEAP, nullptr);
  ASSERT_NE(t, nullptr);
  bldr_macro_define(t, "@", "other", 0);
  EXPECT_EQ(am_value(t, "@"), "other");
  EXPECT_EQ(am_value(t, "<D"), "a");
  bldr_macro_term_table(t);
}

// A table over borrowed lists reads them as they stood once it is told
// to take them (an evaluation may change them), and ends without them.
TEST(automac, BorrowedListsAreTakenWhenAsked) {
  am_list deps({"a/b.c", "d.h"});
  am_list ood({"d.h"});
  bldr_macro_table_t* t = mf_tgt_create_special_mactab_over(
      7, "o/t", nullptr, ood.l, deps.l, nullptr, nullptr, 0, MF_AREA_HEAP, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(am_value(t, "@"), "o/t");
  mf_tgt_take_borrowed_lists();
  list_append(deps.l, const_cast<char*>("late.c"));
  list_append(ood.l, const_cast<char*>("late.c"));
  EXPECT_EQ(am_value(t, "^"), "a/b.c d.h");
  EXPECT_EQ(am_value(t, "?"), "d.h");
  EXPECT_EQ(am_value(t, "<F"), "b.c");
  bldr_macro_term_table(t);
  // Ended before it was asked: the next take does not reach it.
  bldr_macro_table_t* u = mf_tgt_create_special_mactab_over(
      7, "o/u", nullptr, nullptr, deps.l, nullptr, nullptr, 0, MF_AREA_HEAP, nullptr);
  ASSERT_NE(u, nullptr);
  bldr_macro_term_table(u);
  mf_tgt_take_borrowed_lists();
}

// A value too long to split fails the table where it is made.
TEST(automac, LongValueFailsAtCreation) {
  const std::string leaf(300, 'x'), tgt = "d/" + leaf;
  am_list deps({"a.c"});
  testing::internal::CaptureStderr();
  bldr_macro_table_t* t = mf_tgt_create_special_mactab(7, tgt.c_str(), nullptr, nullptr, deps.l,
                                                       nullptr, nullptr, 0, MF_AREA_HEAP, nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(t, nullptr);
  if (t) bldr_macro_term_table(t);
}

TEST(automac, TableInAnArea) {
  stg_area_t a = stg_create_area(0);
  am_list deps({"x/y.c"});
  bldr_macro_table_t* t = mf_tgt_create_special_mactab(7, "o/y.o", nullptr, nullptr, deps.l,
                                                       nullptr, nullptr, 0, a, "y");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(am_value(t, "<D"), "x");
  EXPECT_EQ(am_value(t, "^F"), "y.c");
  bldr_macro_term_table(t);
  stg_delete_area(&a);
}

TEST(automac, SpecialMacdef) {
  struct {
    const char* text;
    mf_compat_variant_t v;
    int want;
  } cases[] = {
      {"@=x", 0, 1},       {"@D=x", 7, 1},      {"@F=", 3, 1},    {"<=a", 8, 1},
      {".TARGET=x", 1, 1}, {".TARGET=x", 0, 0}, {".MEM=x", 5, 1}, {"^=x", 7, 0},
      {"CC=gcc", 7, 0},    {"@X=1", 0, 0},      {"?=y", 4, 1},    {".ALLSRC=z", 7, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(mf_tgt_special_macdef(c.text, c.v), c.want) << c.text;
  captured_messages m;
  EXPECT_EQ(mf_tgt_special_macdef("noequals", 0), 0);
  EXPECT_EQ(mf_tgt_special_macdef("=v", 0), 0);
  EXPECT_EQ(m.count("Malformed macro definition"), 2);
}

// ---- dependency-list expansion ---------------------------------------------

struct deps_fixture : ::testing::Test {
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
  mf_tgt_table_t* parse(const std::string& text, mf_compat_variant_t v) {
    if (h) mf_require_free_mf_st(&h);
    std::ofstream(dir.path + "/Makefile", std::ios::binary) << text;
    char name[] = "Makefile";
    char* makefiles[] = {name, nullptr};
    char* defs[] = {nullptr};
    EXPECT_EQ(mf_parse_bos(makefiles, nullptr, defs, 1, v, &h), 0);
    EXPECT_EQ(mf_parse_ext(makefiles, defs, "/usr/bin/tolvmake", 0, nullptr, nullptr, 0, v, &h), 0);
    return h ? h->tgt_table : nullptr;
  }
  // The expansion of the texts for target tgt, joined by blanks ("<null>").
  std::string expand(mf_tgt_table_t* t, const char* tgt, const std::vector<const char*>& texts) {
    am_list l(texts);
    mf_tgt_ent_t* e = mf_tgt_lookup(t, tgt);
    list_handle_t out = mf_tgt_expand_dep_list(t, e, 1, tgt, l.l, MF_AREA_HEAP);
    if (!out) return "<null>";
    std::string s;
    for (size_t i = 0; i < list_count(out); ++i) {
      if (i) s += ' ';
      const char* n = static_cast<const char*>(list_nth(out, i));
      s += n;
      EXPECT_TRUE(mf_tgt_lookup(t, n) && mf_tgt_lookup(t, n)->is_a_dependency) << n;
    }
    return s;
  }
};

TEST_F(deps_fixture, BsdMakeAndPreciousMarkTheTarget) {
  for (mf_compat_variant_t v : {1ul, 4ul, 5ul}) {
    mf_tgt_table_t* t = parse("prog:\n\techo\n", v);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(expand(t, "prog", {".MAKE", "foo", ".PRECIOUS"}), "foo");
    EXPECT_EQ(mf_tgt_is_recurs_make(t, "prog"), 1);
    EXPECT_EQ(mf_tgt_lookup(t, "prog")->declared_precious, 1);
  }
  mf_tgt_table_t* t = parse("prog:\n\techo\n", 7);
  EXPECT_EQ(expand(t, "prog", {".MAKE", "foo"}), ".MAKE foo");
  EXPECT_EQ(mf_tgt_is_recurs_make(t, "prog"), 0);
}

// A list of the table's own keys, each a dependency's, is its own
// expansion; the same names held elsewhere come back as the keys.
TEST_F(deps_fixture, AListOfTheTablesKeysIsItsOwnExpansion) {
  mf_tgt_table_t* t = parse("prog: a b\n\techo\nall: prog\n", 7);
  ASSERT_NE(t, nullptr);
  mf_tgt_ent_t* e = mf_tgt_lookup(t, "prog");
  list_handle_t deps = mf_tgt_get_dep_list(t, e, 1);
  ASSERT_EQ(list_count(deps), 2u);
  EXPECT_EQ(mf_tgt_expand_dep_list(t, e, 1, "prog", deps, MF_AREA_HEAP), deps);
  std::string a = "a", b = "b";
  am_list copies({a.c_str(), b.c_str()});
  list_handle_t out = mf_tgt_expand_dep_list(t, e, 1, "prog", copies.l, MF_AREA_HEAP);
  ASSERT_NE(out, copies.l);
  ASSERT_EQ(list_count(out), 2u);
  EXPECT_EQ(list_nth(out, 0), list_nth(deps, 0));
  EXPECT_EQ(list_nth(out, 1), list_nth(deps, 1));
}

TEST_F(deps_fixture, MacrosGlobsAndRepeats) {
  dir.write("a.c");
  dir.write("b.c");
  std::filesystem::create_directories(dir.path + "/inc");
  dir.write("inc/h1.h");
  mf_tgt_table_t* t = parse("VPATH = inc\nX = one two\nprog:\n\techo\n", 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(expand(t, "prog", {"$@.c"}), "prog.c");
  EXPECT_EQ(expand(t, "prog", {"*.c"}), "a.c b.c");
  EXPECT_EQ(expand(t, "prog", {"*.h"}), "h1.h");       // from the search directory
  EXPECT_EQ(expand(t, "prog", {"*.none"}), "*.none");  // no match anywhere: as written
  EXPECT_EQ(expand(t, "prog", {"$(X)", "a", "a", "one"}), "one two a");
  EXPECT_EQ(expand(t, "prog", {"it's"}), "it's");  // no wildcard: never matched
  EXPECT_EQ(expand(t, "prog", {}), "<null>");
  t = parse("prog:\n\techo\n", 7);
  EXPECT_EQ(expand(t, "prog", {"a", "a"}), "a a");
}

TEST_F(deps_fixture, ArchiveMembersAndZarvCommands) {
  mf_tgt_table_t* t = parse("prog:\n\techo\n", 8);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(expand(t, "prog", {"`echo x y`", "lib.a(m.o)"}), "x y lib.a()");
  EXPECT_EQ(mf_tgt_lookup(t, "lib.a()")->archive_tgt, 1);
}

TEST_F(deps_fixture, BadPatternFailsWithTheLocation) {
  mf_tgt_table_t* t = parse("prog:\n\techo\n", 0);
  ASSERT_NE(t, nullptr);
  captured_messages m;
  mf_parse_error_flag = 0;
  EXPECT_EQ(expand(t, "prog", {"'*.c"}), "<null>");
  EXPECT_TRUE(m.has("Unable to expand \"'*.c\""));
  EXPECT_EQ(mf_parse_error_flag, 1);
  mf_parse_error_flag = 0;
}

}  // namespace
