// Macro tables, definition operators, reference expansion per flavor and
// pattern substitution.

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "../src/mf_int.h"
#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake_test_util.h"

extern char** environ;

namespace {

// A scope of tables: `tables` in front-to-back order, made on the heap.
struct scope {
  list_handle_t list = list_create(nullptr, 0);
  std::vector<bldr_macro_table_t*> tables;
  bldr_macro_table_t* add(int origin) {
    auto* t = bldr_macro_init_table(16, origin, MF_AREA_HEAP);
    tables.push_back(t);
    list_append(list, t);
    return t;
  }
  ~scope() {
    for (auto* t : tables) bldr_macro_term_table(t);
    list_destroy(&list);
  }
};

std::string expand(list_handle_t l, int flavor, const char* text, int* status = nullptr) {
  char* r = nullptr;
  int st = bldr_macro_expand_line_list(l, flavor, text, 1, MF_AREA_HEAP, &r, nullptr, nullptr);
  if (status) *status = st;
  std::string s = r ? r : "<fail>";
  std::free(r);
  return s;
}

}  // namespace

TEST(BldrMacroTable, FirstTableWithAValueDecides) {
  scope s;
  auto* cl = s.add(BLDR_MACRO_ORIGIN_COMMAND_LINE);
  auto* mf = s.add(BLDR_MACRO_ORIGIN_FILE);
  bldr_macro_define_unique(cl, "N", nullptr);  // present with a null value
  bldr_macro_define(mf, "N", "x", 1);
  int simple = -1;
  EXPECT_STREQ(bldr_macro_lookup(s.list, "N", &simple), "x");
  EXPECT_EQ(simple, 1);
  EXPECT_EQ(bldr_macro_origin(s.list, "N"), BLDR_MACRO_ORIGIN_FILE);
  EXPECT_EQ(bldr_macro_nearest_table_for_macro(s.list, "N"), mf);
  EXPECT_EQ(bldr_macro_origin(s.list, "NONE"), 0);
  EXPECT_EQ(bldr_macro_nearest_table_for_macro(s.list, "NONE"), cl);
  bldr_macro_define(cl, "B", "second", 0);
  bldr_macro_define(mf, "A", "first", 0);
  EXPECT_STREQ(bldr_macro_lookup_with_2_spellings(s.list, "A", "B", nullptr), "second");
  // A redefinition that grows a value many times reuses its storage.
  std::string v;
  for (int i = 0; i < 2000; ++i) {
    v += " w";
    bldr_macro_define(mf, "G", v.c_str(), 0);
  }
  EXPECT_EQ(std::string(bldr_macro_lookup_in_table(mf, "G", nullptr)), v);
}

// At level 4 a lookup says of each table it asks whether the name was
// there, up to the first that has it; below that level nothing.
TEST(BldrMacroTable, LookupTracesEachTableAskedAtLevelFour) {
  scope s;
  s.add(BLDR_MACRO_ORIGIN_COMMAND_LINE);
  bldr_macro_define(s.add(BLDR_MACRO_ORIGIN_FILE), "N", "x", 1);
  bldr_macro_define(s.add(BLDR_MACRO_ORIGIN_ENVIRONMENT), "N", "y", 1);
  for (int level : {4, 3}) {
    SCOPED_TRACE(level);
    mf_verbosity = level;
    captured_messages m;
    EXPECT_STREQ(bldr_macro_lookup(s.list, "N", nullptr), "x");
    EXPECT_EQ(bldr_macro_lookup(s.list, "NONE", nullptr), nullptr);
    const int on = level == 4 ? 1 : 0;
    EXPECT_EQ(m.count("Did not find macro \"N\""), on) << m.all();
    EXPECT_EQ(m.count("Found macro \"N\" with value \"x\""), on) << m.all();
    EXPECT_EQ(m.count("Found macro \"N\" with value \"y\""), 0) << m.all();
    EXPECT_EQ(m.count("Did not find macro \"NONE\""), 3 * on) << m.all();
    EXPECT_EQ(m.count("macro"), 5 * on) << m.all();
  }
  mf_verbosity = 0;
}

TEST(BldrMacroTable, WalkInDefinitionOrderAndNameBuffer) {
  scope s;
  auto* t = s.add(BLDR_MACRO_ORIGIN_FILE);
  bldr_macro_define(t, "zz", "1", 0);
  bldr_macro_define(t, "aa", "2", 0);
  uint64_t cur = 0;
  char name[8];
  EXPECT_STREQ(bldr_macro_lookup_next_macro(t, &cur, sizeof name, name), "1");
  EXPECT_STREQ(name, "zz");
  EXPECT_STREQ(bldr_macro_lookup_next_macro(t, &cur, sizeof name, name), "2");
  EXPECT_EQ(bldr_macro_lookup_next_macro(t, &cur, sizeof name, name), nullptr);
  EXPECT_EQ(cur, 0u);
  bldr_macro_define(t, "averyverylongname", "3", 0);
  captured_messages m;
  cur = 0;
  bldr_macro_lookup_next_macro(t, &cur, sizeof name, name);
  bldr_macro_lookup_next_macro(t, &cur, sizeof name, name);
  EXPECT_EQ(bldr_macro_lookup_next_macro(t, &cur, sizeof name, name), nullptr);
  EXPECT_FALSE(m.lines.empty());
}

TEST(BldrMacroTable, GnuScopedTablesGoBehindTheCommandLine) {
  scope s;
  auto* cl = s.add(BLDR_MACRO_ORIGIN_COMMAND_LINE);
  s.add(BLDR_MACRO_ORIGIN_FILE);
  auto* scoped = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
  list_handle_t ovr = list_create(nullptr, 0);
  char n[] = "O", v[] = "ov";
  mf_macro_def_t d{n, v, MF_MACDEF_SCOPED_OVERRIDE};
  list_append(ovr, &d);
  ASSERT_EQ(bldr_macro_insert_gnu_scoped_macro_list(s.list, scoped, MF_AREA_HEAP, ovr), 0);
  ASSERT_EQ(list_count(s.list), 4u);
  auto* front = static_cast<bldr_macro_table_t*>(list_nth(s.list, 0));
  EXPECT_EQ(front->origin, BLDR_MACRO_ORIGIN_GNU_SCOPED);
  EXPECT_STREQ(bldr_macro_lookup_in_table(front, "O", nullptr), "ov");
  EXPECT_EQ(list_nth(s.list, 1), cl);
  EXPECT_EQ(list_nth(s.list, 2), scoped);
  EXPECT_EQ(scoped->origin, BLDR_MACRO_ORIGIN_GNU_SCOPED);
  EXPECT_STREQ(bldr_macro_origin_word(scoped->origin), "");
  s.tables.push_back(scoped);
  s.tables.push_back(front);
  list_destroy(&ovr);
  // Without a command-line table the table goes first, origin unchanged.
  scope t;
  t.add(BLDR_MACRO_ORIGIN_FILE);
  auto* sc2 = t.add(BLDR_MACRO_ORIGIN_FILE);
  list_remove(t.list, sc2);
  ASSERT_EQ(bldr_macro_insert_gnu_scoped_macro_list(t.list, sc2, MF_AREA_HEAP, nullptr), 0);
  EXPECT_EQ(list_nth(t.list, 0), sc2);
  EXPECT_EQ(sc2->origin, BLDR_MACRO_ORIGIN_FILE);
}

TEST(BldrMacroDef, KindsComputeTheStoredValue) {
  scope s;
  auto* t = s.add(BLDR_MACRO_ORIGIN_FILE);
  bldr_macro_define(t, "OLD", "o", 0);
  bldr_macro_define(t, "SIMPLE", "s", 1);
  bldr_macro_define(t, "EMPTY", "", 0);
  bldr_macro_define(t, "V", "val", 0);
  struct {
    const char *name, *value;
    long kind;
    int flavor;
    const char* want;
    int simple;
    int status;
  } cases[] = {
      {"A", "$(V)", MF_MACDEF_PLAIN, 2, "$(V)", 0, 0},
      {"A", "$(V)", MF_MACDEF_GNU_SIMPLE, 2, "val", 1, 0},
      {"A", "$(V)", MF_MACDEF_BSD_IMMEDIATE, 0, "val", 0, 0},
      {"NEW", "$(V)", MF_MACDEF_APPEND, 2, "$(V)", 0, 0},  // undefined: as written
      {"OLD", "$(V)", MF_MACDEF_APPEND, 2, "o $(V)", 0, 0},
      {"SIMPLE", "$(V)", MF_MACDEF_APPEND, 2, "s val", 1, 0},
      {"OLD", "", MF_MACDEF_APPEND, 2, "o", 0, 0},       // no trailing blank
      {"EMPTY", "x", MF_MACDEF_COND, 2, nullptr, 0, 0},  // defined, even empty
      {"NEW", "x", MF_MACDEF_COND, 2, "x", 0, 0},
      {"A", "echo $(V)", MF_MACDEF_SHELL, 2, "val", 0, 0},
      {"A", "echo '$(V)'", MF_MACDEF_SHELL, 1, "$(V)", 0, 0},  // Sun: not expanded
      {"A", "exit 4", MF_MACDEF_SHELL, 1, nullptr, 0, 1001},   // Sun: an error
      {"A", "echo x; exit 4", MF_MACDEF_SHELL, 2, "x", 0, 0},  // others: a warning
      {"A", "x", 9, 2, nullptr, 0, 0},
  };
  for (auto& c : cases) {
    captured_messages m;
    mf_macro_def_t d{const_cast<char*>(c.name), const_cast<char*>(c.value), c.kind};
    char* v = nullptr;
    int simple = -1;
    int st = bldr_macro_perform_macro_def(&d, s.list, c.flavor, MF_AREA_HEAP, &v, &simple);
    EXPECT_EQ(st, c.status) << c.name << " " << c.value;
    if (c.want)
      EXPECT_STREQ(v, c.want) << c.name << " " << c.value;
    else
      EXPECT_EQ(v, nullptr) << c.name << " " << c.value;
    if (c.status == 0) {
      EXPECT_EQ(simple, c.simple) << c.name << " " << c.value;
    }
    if (c.kind == MF_MACDEF_SHELL && std::strstr(c.value, "exit 4")) {
      EXPECT_TRUE(m.has("returned status 4"));
    }
    std::free(v);
  }
}

TEST(BldrMacroDef, CommandThatCannotStartCountsAsStatus127) {
  scope s;
  mf_utl_set_shcmd_seam([](const char*, char**, int*) { return 1; });
  char n[] = "A", v[] = "whatever";
  mf_macro_def_t d{n, v, MF_MACDEF_SHELL};
  char* out = nullptr;
  int simple;
  {
    captured_messages m;
    EXPECT_EQ(bldr_macro_perform_macro_def(&d, s.list, 1, MF_AREA_HEAP, &out, &simple), 1001);
    EXPECT_TRUE(m.has("returned status 127"));
  }
  {
    captured_messages m;
    EXPECT_EQ(bldr_macro_perform_macro_def(&d, s.list, 0, MF_AREA_HEAP, &out, &simple), 0);
    EXPECT_STREQ(out, "");  // the old value is not kept silently
    EXPECT_TRUE(m.has_kind(IMSG_WARNING));
    std::free(out);
  }
  mf_utl_set_shcmd_seam(nullptr);
}

TEST(BldrMacroExpand, ReferenceFormsPerFlavor) {
  mmake_clean_env();
  scope s;
  auto* t = s.add(BLDR_MACRO_ORIGIN_FILE);
  bldr_macro_define(t, "X", "a.c b.c", 0);
  bldr_macro_define(t, "E", "echo hi", 0);
  bldr_macro_define(t, " ", "blank", 0);
  bldr_macro_define(t, "X:abc", "colon", 0);
  bldr_macro_define(t, "R", "$(X)", 0);
  bldr_macro_define(t, "NAME", "X", 0);
  bldr_macro_define(t, "@", "tgt", 0);
  bldr_macro_define(t, "subst", "macro-subst", 0);
  struct {
    int flavor;
    const char *text, *want;
  } cases[] = {
      {0, "a$", "a"},
      {0, "$()", ""},
      {0, "$( )", ""},
      {2, "$( )", "blank"},
      {0, "$$", "$"},
      {0, "x$@y", "xtgty"},
      {0, "$(X:.c=.o)", "a.o b.o"},
      {1, "$(X:.c=.o)", "a.o b.o"},
      {2, "$(X:.c=.o)", "a.o b.o"},
      {0, "$(X:%.c=%.o)", "a.o b.o"},
      {2, "${X:%.c=obj/%.o}", "obj/a.o obj/b.o"},
      {0, "$(E:sh)", "hi"},
      {0, "$(E:s)", "hi"},
      {1, "$(E:sh)", "hi"},
      {0, "$(X:abc)", "colon"},
      {2, "$(X:abc)", "colon"},
      {0, "$( X )", "a.c b.c"},
      {1, "$( X )", ""},
      {0, "$(R)", "a.c b.c"},
      {0, "$($(NAME))", "a.c b.c"},
      {0, "$(R:.c=.x)", "a.x b.x"},
      {2, "$(subst)", "macro-subst"},
      {0, "$(UNDEF)z", "z"},
      // Plain text before, between and after references, longer than a
      // word and holding bytes above 0x7F.
      {0, "cat d00/i0_0.txt d00/i0_1.txt $(X) | tr a-z A-Z > $@",
       "cat d00/i0_0.txt d00/i0_1.txt a.c b.c | tr a-z A-Z > tgt"},
      {0, "caf\xc3\xa9 \xe2\x82\xac$(X) na\xc3\xafve $@",
       "caf\xc3\xa9 \xe2\x82\xac"
       "a.c b.c na\xc3\xafve tgt"},
  };
  for (auto& c : cases) {
    int st;
    EXPECT_EQ(expand(s.list, c.flavor, c.text, &st), c.want) << c.flavor << " " << c.text;
    EXPECT_EQ(st, 0) << c.text;
  }
}

// A text that is one reference alone expands, warns and fails as the same
// reference does within a longer text.
TEST(BldrMacroExpand, AReferenceAloneAgreesWithOneInsideText) {
  mmake_clean_env();
  scope s;
  auto* t = s.add(BLDR_MACRO_ORIGIN_FILE);
  bldr_macro_define(t, "SIMPLE", "a.c b.c", 1);
  bldr_macro_define(t, "DOLLARS", "$$x $(SIMPLE)", 1);
  bldr_macro_define(t, "REC", "$(SIMPLE:.c=.o) $(UNDEF)", 0);
  bldr_macro_define(t, "EMPTY", "", 0);
  bldr_macro_define(t, "LOOP", "x$(LOOP)", 0);
  bldr_macro_define(t, "MAKEFLAGS", "-k", 0);
  bldr_macro_define(t, "shell", "plain", 0);
  const char* refs[] = {"$(SIMPLE)", "${SIMPLE}", "$(DOLLARS)",   "$(REC)",   "$(EMPTY)",
                        "$(UNDEF)",  "$(LOOP)",   "$(MAKEFLAGS)", "$(shell)", "$(VPATH)"};
  for (int flavor = 0; flavor <= 2; ++flavor)
    for (const char* ref : refs) {
      int alone_st = 0, inside_st = 0;
      std::string alone, inside, alone_msgs, inside_msgs;
      {
        captured_messages m;
        alone = expand(s.list, flavor, ref, &alone_st);
        alone_msgs = m.all();
      }
      {
        captured_messages m;
        inside = expand(s.list, flavor, (std::string("<") + ref + ">").c_str(), &inside_st);
        inside_msgs = m.all();
      }
      EXPECT_EQ(alone_st, inside_st) << flavor << " " << ref;
      EXPECT_EQ(alone_msgs, inside_msgs) << flavor << " " << ref;
      if (alone_st == 0) {
        EXPECT_EQ("<" + alone + ">", inside) << flavor << " " << ref;
      }
      EXPECT_EQ(bldr_macro_recurse_depth, 0);
    }
}

TEST(BldrMacroExpand, ErrorsAreReported) {
  scope s;
  auto* t = s.add(BLDR_MACRO_ORIGIN_FILE);
  bldr_macro_define(t, "A", "$(B)", 0);
  bldr_macro_define(t, "B", "x$(A)", 0);
  bldr_macro_define(t, "X", "v", 0);
  struct {
    int flavor;
    const char *text, *message;
  } cases[] = {
      {0, "abc $(X", "Macro expansion with no ending delimiter: \"$(X\""},
      {2, "${X", "Macro expansion with no ending delimiter"},
      {1, "$(X:abc)", "Malformed macro expansion: \"$(X:abc)\""},
      {0, "$(A)", "Circular definition for macro \"A\"."},
      {1, "$(X:sh)", "returned status 127"},
  };
  for (auto& c : cases) {
    captured_messages m;
    int st;
    expand(s.list, c.flavor, c.text, &st);
    EXPECT_EQ(st, 1001) << c.text;
    EXPECT_TRUE(m.has(c.message)) << c.text << ": " << m.all();
  }
  EXPECT_EQ(bldr_macro_recurse_depth, 0);
}

// At the nesting limit a macro met again in one scope is a circular
// definition, named whatever encloses it (a function call included); a
// chain as deep without a repeat, such as recursion through call, is too
// deep instead.  Either way one message, and the depth is back at 0.
TEST(BldrMacroExpand, NestingLimitNamesTheMacro) {
  scope s;
  auto* t = s.add(BLDR_MACRO_ORIGIN_FILE);
  bldr_macro_define(t, "A", "$(B)", 0);
  bldr_macro_define(t, "B", "x$(A)", 0);
  bldr_macro_define(t, "C", "$(if x,$(A))", 0);
  bldr_macro_define(t, "R", "$(call R)", 0);
  for (int i = 0; i < 1100; ++i)
    bldr_macro_define(t, ("M" + std::to_string(i)).c_str(),
                      ("$(M" + std::to_string(i + 1) + ")").c_str(), 0);
  struct {
    int flavor;
    const char *text, *message;
  } cases[] = {
      {0, "$(A)", "Circular definition for macro \"A\".\n"},
      {2, "$(info $(A))", "Circular definition for macro \"A\".\n"},
      {2, "$(C)", "Circular definition for macro \"A\".\n"},
      {2, "$(R)", "Macro references nested too deeply in \"R\". Maximum is 1024\n"},
      {0, "$(M0)", "Macro references nested too deeply in \"M0\". Maximum is 1024\n"},
  };
  for (auto& c : cases) {
    captured_messages m;
    int st;
    expand(s.list, c.flavor, c.text, &st);
    EXPECT_EQ(st, 1001) << c.text;
    EXPECT_EQ(m.lines.size(), 1u) << c.text << ": " << m.all();
    EXPECT_TRUE(m.has(c.message)) << c.text << ": " << m.all();
    EXPECT_EQ(bldr_macro_recurse_depth, 0);
  }
}

TEST(BldrMacroExpand, PreserveDoubleDollarAndDefinitionList) {
  scope s;
  auto* t = s.add(BLDR_MACRO_ORIGIN_FILE);
  bldr_macro_define(t, "A", "1", 0);
  bldr_macro_preserve_double_dollar = 1;
  EXPECT_EQ(expand(s.list, 0, "a$$b$(A)"), "a$$b1");
  bldr_macro_preserve_double_dollar = 0;
  list_handle_t defs = list_create(nullptr, 0);
  char* r = nullptr;
  ASSERT_EQ(bldr_macro_expand_line_list(s.list, 2, "$(A) $(B) $$", 1, MF_AREA_HEAP, &r, defs,
                                        MF_AREA_HEAP),
            0);
  EXPECT_STREQ(r, "1  $");
  ASSERT_EQ(list_count(defs), 2u);
  EXPECT_STREQ(static_cast<char*>(list_nth(defs, 0)), "A=1");
  EXPECT_STREQ(static_cast<char*>(list_nth(defs, 1)), "B=");
  for (size_t i = 0; i < list_count(defs); ++i) std::free(list_nth(defs, i));
  list_destroy(&defs);
  std::free(r);
}

TEST(BldrMacroExpand, VariablesAndMakeflagsWithCommandLineVariables) {
  mmake_clean_env();
  scope s;
  auto* cl = s.add(BLDR_MACRO_ORIGIN_COMMAND_LINE);
  auto* mf = s.add(BLDR_MACRO_ORIGIN_FILE);
  auto* scoped = s.add(BLDR_MACRO_ORIGIN_GNU_SCOPED);
  bldr_macro_define(cl, "TVANE_CMDL_VARS", "X=1", 0);
  bldr_macro_define(mf, "MAKEFLAGS", "-k", 0);
  bldr_macro_define(scoped, "HIDDEN", "h", 0);
  EXPECT_EQ(expand(s.list, 2, "$(.VARIABLES)"), "TVANE_CMDL_VARS MAKEFLAGS");
  EXPECT_EQ(expand(s.list, 2, "$(MAKEFLAGS)"), "-k -- X=1");
  EXPECT_EQ(expand(s.list, 0, "$(MAKEFLAGS)"), "-k");
  bldr_macro_define(mf, "MAKEFLAGS", "", 0);
  EXPECT_EQ(expand(s.list, 2, "$(MAKEFLAGS)"), "X=1");
  setenv("TVANE_MAKEFLAGS_V6_OBSOLETE", "1", 1);
  EXPECT_EQ(expand(s.list, 2, "$(MAKEFLAGS)"), "");
  unsetenv("TVANE_MAKEFLAGS_V6_OBSOLETE");
}

TEST(BldrMacroExpand, FindAndPreparse) {
  EXPECT_EQ(bldr_macro_find_in_str(0, "cd x && $(MAKE) all", "MAKE"), 0);
  EXPECT_EQ(bldr_macro_find_in_str(0, "echo $(MAKEFLAGS)", "MAKE"), 1);
  {
    captured_messages m;
    EXPECT_EQ(bldr_macro_find_in_str(0, "echo $(MAKE", "MAKE"), 2);
  }
  size_t idx = 0;
  ASSERT_EQ(bldr_macro_preparse_macro_reference(0, "ab$(cd)e", &idx), 0);
  EXPECT_EQ(idx, 6u);
  EXPECT_EQ(bldr_macro_preparse_macro_reference(0, "plain", &idx), 1001);
  struct {
    const char* text;
    size_t end;  // 0: the whole text
    const char* tags;
    int found;
    size_t at;
  } tags[] = {
      {"a$(x:y):z", 0, "$:", 1, 7},  // the reference's own colon is passed over
      {"a$b c", 0, " \t", 1, 3},     // without '$' among the tags a '$' is plain text
      {"$(a b)\tc", 0, "$ \t", 1, 6}, {"$(a b)c", 0, "$ \t", 0, 0},
      {"ab:c", 2, "$:", 0, 0},  // the end bounds the search
  };
  for (auto& c : tags) {
    size_t at = 0;
    EXPECT_EQ(bldr_macro_find_tag(c.text, 0, c.end ? c.end : std::strlen(c.text), c.tags, &at),
              c.found)
        << c.text;
    if (c.found) {
      EXPECT_EQ(at, c.at) << c.text;
    }
  }
}

namespace {

std::string chpat(int flavor, const char* value, const char* pat, const char* repl) {
  mf_flex_inline_t bv, bp, br;
  mf_flex_string_t *v = mf_flex_init(&bv), *p = mf_flex_init(&bp), *r = mf_flex_init(&br);
  mf_flex_append_str(&v, value);
  mf_flex_append_str(&p, pat);
  mf_flex_append_str(&r, repl);
  EXPECT_EQ(bldr_macro_chpat(flavor, &v, p, r, nullptr), 1);
  std::string out = v->chars;
  mf_flex_free(v);
  mf_flex_free(p);
  mf_flex_free(r);
  return out;
}

}  // namespace

TEST(BldrChpat, PatternCases) {
  unsetenv("TVANE_NO_ESC_PATT_CHARS");
  struct {
    int flavor;
    const char *value, *pat, *repl, *want;
  } cases[] = {
      {0, "a.c b.c d.h", ".c", ".o", "a.o b.o d.h"},
      {0, "a.c b.c d.h", "%.c", "obj/%.o", "obj/a.o obj/b.o d.h"},
      {0, "a b", "%", "x%y", "xay xby"},
      {0, "a b", "", ".bak", "a.bak b.bak"},
      {0, "a.c  b.c\tc.c", ".c", ".o", "a.o  b.o\tc.o"},
      {2, "a", "%", "%-%", "a-%"},
      {0, "a", "%", "%-%", "a-a"},
      {0, "a.c", "%.c", "\\%.o", "%.o"},
      {0, "a.c", "%.c", "\\\\%.o", "\\a.o"},
      {0, "c x.c", "x.c", ".o", "c .o"},
      {0, "aba", "ab%ba", "[%]", "aba"},  // prefix and suffix overlap: no match
      {0, "abba", "ab%ba", "[%]", "[]"},
      {0, "lib.a libx.a", "lib%", "L%", "L.a Lx.a"},
  };
  for (auto& c : cases)
    EXPECT_EQ(chpat(c.flavor, c.value, c.pat, c.repl), c.want)
        << c.value << " " << c.pat << " " << c.repl;
  setenv("TVANE_NO_ESC_PATT_CHARS", "1", 1);
  EXPECT_EQ(chpat(0, "a.c", "%.c", "\\%.o"), "\\a.o");
  unsetenv("TVANE_NO_ESC_PATT_CHARS");
}

TEST(BldrChpat, SplitPattern) {
  const char *pre, *suf;
  size_t pl, sl;
  int np;
  bldr_macro_chpat_parse_patstr("%", 1, &pre, &pl, &suf, &sl, &np);
  EXPECT_EQ(pre, nullptr);
  ASSERT_NE(suf, nullptr);
  EXPECT_EQ(sl, 0u);
  EXPECT_EQ(np, 0);
  bldr_macro_chpat_parse_patstr("ab%", 3, &pre, &pl, &suf, &sl, &np);
  EXPECT_EQ(pl, 2u);
  EXPECT_EQ(suf, nullptr);
  bldr_macro_chpat_parse_patstr("a%b%c", 5, &pre, &pl, &suf, &sl, &np);
  EXPECT_EQ(std::string(suf, sl), "b%c");
}

TEST(BldrOpts, ScopedBindingsArePushedAndExpandedThrough) {
  mmake_clean_env();
  bldr_macro_table_t* env = nullptr;
  bldr_opts_handle_t h = bldr_opts_init(MF_COMPAT_VARIANT_GNU, &env);
  ASSERT_NE(h, nullptr);
  scope s;
  auto* cl = s.add(BLDR_MACRO_ORIGIN_COMMAND_LINE);
  auto* mf = s.add(BLDR_MACRO_ORIGIN_FILE);
  bldr_macro_define(mf, "CFLAGS", "-O", 0);
  bldr_macro_define(cl, "FORCED", "cmd", 0);
  bldr_ctl_set_expansion_list(s.list);
  list_handle_t tg = list_create(nullptr, 0);
  char t1[] = "prog", tp[] = "%.o";
  list_append(tg, t1);
  char n1[] = "CFLAGS", v1[] = "-g", n2[] = "FORCED", v2[] = "scoped", n3[] = "PAT", v3[] = "p";
  mf_macro_def_t d1{n1, v1, 0}, d2{n2, v2, 0};
  int imm;
  bldr_opts_tgt_scoped_macro_def(h, BLDR_OPTS_ORIGIN_MF, tg, &d1, &imm);
  bldr_opts_tgt_scoped_macro_def(h, BLDR_OPTS_ORIGIN_MF, tg, &d2, &imm);
  list_handle_t tp_list = list_create(nullptr, 0);
  list_append(tp_list, tp);
  mf_macro_def_t d3{n3, v3, 0};
  bldr_opts_tgt_scoped_macro_def(h, BLDR_OPTS_ORIGIN_BOS, tp_list, &d3, &imm);
  // A ":=" definition sees the first target's scoped values.
  char n4[] = "ALL", v4[] = "$(CFLAGS)";
  mf_macro_def_t d4{n4, v4, MF_MACDEF_SCOPED_SIMPLE};
  bldr_opts_tgt_scoped_macro_def(h, BLDR_OPTS_ORIGIN_MF, tg, &d4, &imm);
  EXPECT_EQ(imm, 1);
  EXPECT_STREQ(d4.value, "-g");

  list_handle_t saved =
      bldr_ctl_push_tgt_scoped_bindings(h, "prog", MF_COMPAT_VARIANT_GNU, MF_AREA_HEAP);
  EXPECT_EQ(saved, s.list);
  list_handle_t cur = bldr_ctl_get_expansion_list();
  EXPECT_NE(cur, s.list);
  EXPECT_EQ(expand(cur, 2, "$(CFLAGS) $(FORCED) $(PAT)"), "-g cmd ");
  bldr_ctl_pop_tgt_scoped_bindings(saved, 2);
  EXPECT_EQ(bldr_ctl_get_expansion_list(), s.list);
  EXPECT_EQ(expand(s.list, 2, "$(CFLAGS)"), "-O");
  // A target with no scoped definitions keeps the current list.
  EXPECT_EQ(bldr_ctl_push_tgt_scoped_bindings(h, "other", MF_COMPAT_VARIANT_GNU, MF_AREA_HEAP),
            s.list);
  EXPECT_EQ(bldr_ctl_get_expansion_list(), s.list);
  saved = bldr_ctl_push_tgt_scoped_bindings(h, "x.o", MF_COMPAT_VARIANT_STD, MF_AREA_HEAP);
  EXPECT_EQ(expand(bldr_ctl_get_expansion_list(), 0, "$(PAT)"), "p");
  bldr_ctl_pop_tgt_scoped_bindings(saved, 2);

  bldr_ctl_set_expansion_list(nullptr);
  list_destroy(&tg);
  list_destroy(&tp_list);
  bldr_opts_term(h);
}

TEST(BldrOpts, ScopedOverridesAndIteration) {
  bldr_macro_table_t* env = nullptr;
  bldr_opts_handle_t h = bldr_opts_init(MF_COMPAT_VARIANT_STD, &env);
  list_handle_t tg = list_create(nullptr, 0);
  char t[] = "t";
  list_append(tg, t);
  char x[] = "X", a[] = "1", b[] = "2", o[] = "ov", c[] = "3";
  mf_macro_def_t d1{x, a, 0}, d2{x, b, 0}, d3{x, o, MF_MACDEF_SCOPED_OVERRIDE}, d4{x, c, 0};
  int imm;
  for (auto* d : {&d1, &d2, &d3, &d4}) bldr_opts_tgt_scoped_macro_def(h, 0, tg, d, &imm);
  bldr_opts_cursor_t* cur = nullptr;
  char buf[16];
  mf_macro_def_t r;
  std::string seen;
  do {
    ASSERT_EQ(bldr_opts_get_next_tgt_scoped_macdef(h, &cur, 0, sizeof buf, buf, &r, "t"), 0);
    if (cur) seen += std::string(r.value) + ",";
  } while (cur);
  EXPECT_EQ(seen, "ov,ov,ov,");  // the override updated both; the plain one after it was dropped
  // A buffer too short for the target fails and keeps the cursor.
  {
    captured_messages m;
    EXPECT_EQ(bldr_opts_get_next_tgt_scoped_macdef(h, &cur, 0, 1, buf, &r, "t"), 1001);
    ASSERT_NE(cur, nullptr);
    std::free(cur);
  }
  list_destroy(&tg);
  bldr_opts_term(h);
}

TEST(BldrOpts, ExportStatesAndEnvironmentLists) {
  mmake_clean_env();
  setenv("OPTS_FROM_ENV", "e", 1);
  // An entry without "=" cannot be made through setenv; put it in place.
  std::vector<char*> envv;
  for (char** e = environ; *e; ++e) envv.push_back(*e);
  char bad[] = "NOEQUALSIGN", drive[] = "=C:=C:\\x";
  envv.push_back(bad);
  envv.push_back(drive);
  envv.push_back(nullptr);
  char** old_environ = environ;
  environ = envv.data();
  bldr_macro_table_t* env = nullptr;
  captured_messages m;
  bldr_opts_handle_t h = bldr_opts_init(MF_COMPAT_VARIANT_GNU, &env);
  environ = old_environ;
  EXPECT_TRUE(m.has("Malformed EV def \"NOEQUALSIGN\""));
  EXPECT_FALSE(m.has("=C:"));
  EXPECT_EQ(bldr_macro_lookup_in_table(env, "SHELL", nullptr), nullptr);
  scope s;
  auto* mf = s.add(BLDR_MACRO_ORIGIN_FILE);
  list_append(s.list, env);
  auto* builtin = s.add(BLDR_MACRO_ORIGIN_DEFAULT);
  bldr_macro_define(mf, "OPTS_FROM_ENV", "mf", 0);
  bldr_macro_define(mf, "B", "b", 0);
  bldr_macro_define(mf, "EXP", "x", 0);
  bldr_macro_define(builtin, "BI", "$(NOT_DEFINED)z", 0);
  bldr_ctl_set_expansion_list(s.list);
  bldr_opts_export_variable(h, "EXP");
  bldr_opts_record_variable(h, "EXP");  // recording keeps the decision
  bldr_opts_record_variable(h, "B");
  bldr_opts_record_variable(h, "OPTS_FROM_ENV");
  bldr_opts_record_variable(h, "BI");
  bldr_opts_export_variable(h, "BI");
  EXPECT_EQ(bldr_opts_variable_state(h, "EXP"), BLDR_OPTS_VAR_EXPORTED);
  list_handle_t mand = nullptr;
  ASSERT_EQ(bldr_opts_get_mand_evs(h, "t", &mand), 0);
  std::string joined;
  for (size_t i = 0; i < list_count(mand); ++i)
    joined += std::string(static_cast<char*>(list_nth(mand, i))) + ";";
  EXPECT_EQ(joined, "EXP=x;OPTS_FROM_ENV=mf;BI=z;");
  EXPECT_EQ(bldr_opts_exporting_macro_defs(), 0);
  list_handle_t cond = nullptr;
  ASSERT_EQ(bldr_opts_get_cond_evs(h, "t", &cond), 0);
  bool found = false;
  for (size_t i = 0; i < list_count(cond); ++i)
    found |= !std::strcmp(static_cast<char*>(list_nth(cond, i)), "OPTS_FROM_ENV=mf");
  EXPECT_TRUE(found);
  list_handle_t crit = reinterpret_cast<list_handle_t>(1);
  EXPECT_EQ(bldr_opts_get_crit_evs(h, "t", &crit), 0);
  EXPECT_EQ(crit, nullptr);
  bldr_ctl_set_expansion_list(nullptr);
  bldr_opts_term(h);
  unsetenv("OPTS_FROM_ENV");
}

// The exported names scripts' environments take follow every change of a
// state, made after the list was last asked for too, in the order the names
// first got a state.
TEST(BldrOpts, ExportedNamesFollowEachChangeOfState) {
  bldr_macro_table_t* env = nullptr;
  bldr_opts_handle_t h = bldr_opts_init(MF_COMPAT_VARIANT_GNU, &env);
  auto names = [&] {
    std::string joined;
    for (std::string_view n : bldr_opts_exported_names(h)) joined.append(n).append(";");
    return joined;
  };
  EXPECT_EQ(names(), "");
  bldr_opts_export_variable(h, "A");
  bldr_opts_record_variable(h, "C");
  bldr_opts_export_variable(h, "B");
  EXPECT_EQ(names(), "A;B;");
  bldr_opts_unexport_variable(h, "A");
  EXPECT_EQ(names(), "B;");
  bldr_opts_export_variable(h, "C");
  bldr_opts_record_variable(h, "A");  // recording keeps the decision
  EXPECT_EQ(names(), "C;B;") << "C got its state before B";
  bldr_opts_export_variable(h, "A");
  EXPECT_EQ(names(), "A;C;B;");
  bldr_opts_term(h);
}

TEST(BldrOpts, ParallelInterferenceAndDollarNames) {
  bldr_macro_table_t* env = nullptr;
  bldr_opts_handle_t h = bldr_opts_init(MF_COMPAT_VARIANT_STD, &env);
  list_handle_t np = list_create(nullptr, 0), grp = list_create(nullptr, 0);
  char a[] = "a", b[] = "b", p1[] = "%.x", p2[] = "%.y";
  list_append(np, a);
  list_append(np, b);
  list_append(grp, p1);
  list_append(grp, p2);
  bldr_opts_add_parallel_interference_set(h, np, 1);
  bldr_opts_add_parallel_interference_set(h, grp, 0);
  list_handle_t sa = nullptr, sb = nullptr, s1 = nullptr, s2 = nullptr, s3 = nullptr;
  ASSERT_EQ(bldr_opts_member_of_parallel_interference_set(h, "a", &sa), 1);
  ASSERT_EQ(bldr_opts_member_of_parallel_interference_set(h, "b", &sb), 1);
  EXPECT_EQ(bldr_opts_parallel_interference_sets_alias(h, "a", sa, "b", sb), 1);
  bldr_opts_member_of_parallel_interference_set(h, "1.x", &s1);
  bldr_opts_member_of_parallel_interference_set(h, "2.x", &s2);
  bldr_opts_member_of_parallel_interference_set(h, "3.y", &s3);
  EXPECT_EQ(bldr_opts_parallel_interference_sets_alias(h, "1.x", s1, "2.x", s2), 0);
  EXPECT_EQ(bldr_opts_parallel_interference_sets_alias(h, "1.x", s1, "3.y", s3), 1);
  for (auto* l : {&sa, &sb, &s1, &s2, &s3}) list_destroy(l);
  char* c = bldr_opts_collapse_double_dollar("A$$B$$(X)$$");
  EXPECT_STREQ(c, "A$B$$(X)$");
  std::free(c);
  EXPECT_EQ(bldr_opts_unique_mfs_name("A$$B.class", h), 0);  // no Java targets
  list_handle_t java = list_create(nullptr, 0);
  char jp[] = "%.class";
  list_append(java, jp);
  bldr_opts_add_patt_list(h, BLDR_OPTS_PATT_JAVA_TGTS, java);
  EXPECT_EQ(bldr_opts_unique_mfs_name("A$$B.class", h), 0);  // nothing entered yet
  // Entering the file-system spelling maps it to the makefile spelling.
  bldr_pname_sep_string_for_scripts = "\\";
  EXPECT_EQ(bldr_opts_mf_pname_ht_action("cls/A$B.class", h, 1, 0), nullptr);
  char* mfs = bldr_opts_mf_pname_ht_action("cls/A$B.class other/x.class", h, 1, 1);
  EXPECT_STREQ(mfs, "cls\\A$$B.class other/x.class");
  std::free(mfs);
  bldr_pname_sep_string_for_scripts = "/";
  EXPECT_EQ(bldr_opts_unique_mfs_name("A$$B.class", h), 1);
  EXPECT_EQ(bldr_tgt_is_java_tgt("x/A.class"), 1);
  EXPECT_EQ(bldr_tgt_is_java_tgt("A.java"), 0);
  list_destroy(&java);
  list_destroy(&np);
  list_destroy(&grp);
  bldr_opts_term(h);
}
