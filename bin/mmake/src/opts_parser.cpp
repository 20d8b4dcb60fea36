// opts_parser.cpp - the build-options spec reader: its scanner (rule
// patterns kept as data and compiled by mf_dfa, like the dialect
// scanners), its grammar and the statement actions that fill the
// options-spec macro table and the build options.
//
// The grammar is a handful of line statements, so it is parsed by
// predictive descent over one token of lookahead, as the makefile grammar
// is.  Each statement's action runs as soon as its last token is read and
// before the next token is requested: a later line may refer to a macro
// that an earlier line defined.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "mf_descent.h"
#include "mf_dfa.h"
#include "mf_int.h"
#include "mf_scan_rules.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_io.h"
#include "mmake/mf_lex.h"
#include "mmake/mf_parser.h"
#include "mmake/mf_tgt.h"
#include "mmake/opts_parser.h"

namespace {

const char kProg[] = "mf/mf_parser";
const char kCategory[] = "opts_parser";
const imsg_catalog_t* pcat() {
  return _mf_parser_mmake_msg_table_adr();
}

// ---- scanner -------------------------------------------------------------------

enum Family {
  F_COMMENT = 1,
  F_MACRO_REF,
  F_SINCLUDE,
  F_INCLUDE,
  F_MACRO_DEF,  // a: kind
  F_TGT_SCOPED,
  F_SPECIAL,  // a: token
  F_DOUBLE_COLON,
  F_SINGLE_COLON,
  F_NAME,
  F_CONTINUATION,
  F_EOL,
  F_WHITE,
  F_OTHER
};

struct Rule {
  std::string pattern;
  int family, a;
};

const MfDfa::Defs kDefs = {
    {"OPTNAME", R"([A-Za-z0-9+\-./_])"},
    {"OPTWORD", R"([A-Za-z0-9+\-./_%*,?~])"},
    {"OPTBL", R"([ \t\v])"},
};

struct Keyword {
  const char* text;
  int token;
};

// In rule order: a keyword wins over a name of the same length.
const Keyword kKeywords[] = {
    {".NO_CONFIG_REC", OPTS_NO_CONFIG_REC},
    {".NO_WINK_IN", OPTS_NO_WINK_IN},
    {".NO_CMP_SCRIPT", OPTS_NO_CMP_SCRIPT},
    {".NO_PRINT_CMP_SCRIPT", OPTS_NO_PRINT_CMP_SCRIPT},
    {".NO_CMP_NON_MF_DEPS", OPTS_NO_CMP_NON_MF_DEPS},
    {".NO_CONFIG_MATCH_SLINKS", OPTS_NO_CONFIG_MATCH_SLINKS},
    {".SIBLINGS_AFFECT_REUSE", OPTS_SIBS_AFFECT_REUSE},
    {".MAKEFILES_IN_CONFIG_REC", OPTS_MAKEFILES_IN_CONFIG_REC},
    {".MAKEFILES_AFFECT_REUSE", OPTS_MAKEFILES_AFFECT_REUSE},
    {".DEPENDENCY_IGNORED_FOR_REUSE", OPTS_DEP_IGNORED},
    {".DIRECTORY_IGNORED_FOR_REUSE", OPTS_DIR_IGNORED},
    {".DIRECTORY_AFFECTS_REUSE", OPTS_DIR_AFFECTS},
    {".DO_OID_IGNORED_FOR_REUSE", OPTS_DO_OID_IGNORED},
    {".SIBLING_IGNORED_FOR_REUSE", OPTS_SIB_IGNORED},
    {".NO_DO_FOR_SIBLING", OPTS_NO_DO_FOR_SIB},
    {".NO_SIBLING_DO_CONTAINED_IN", OPTS_NO_SIB_DO_CONTAINED_IN},
    {".INCREMENTAL_TARGET", OPTS_INCR_TGT},
    {".INCREMENTAL_REPOSITORY_SIBLING", OPTS_INCR_REPOSITORY_SIB},
    {".NOTPARALLEL", OPTS_NOT_PARALLEL_TGT},
    {".JAVAC", OPTS_JAVAC},
    {".JAVA_TGTS", OPTS_JAVA_TGTS},
};

std::vector<Rule> rules() {
  std::vector<Rule> r = {
      {R"(#)", F_COMMENT, 0},
      {R"([^\t\n #$;=]*\$[^\n$;]*)", F_MACRO_REF, 0},
      {R"(^sinclude{OPTBL}+)", F_SINCLUDE, 0},
      {R"(^include{OPTBL}+)", F_INCLUDE, 0},
      {R"({OPTNAME}+{OPTBL}*=)", F_MACRO_DEF, MF_MACDEF_PLAIN},
      {R"({OPTNAME}+[ \t]+\+=[ \t]*)", F_MACRO_DEF, MF_MACDEF_APPEND},
      {R"({OPTNAME}+[ \t]*:[ \t]*sh[ \t]*=)", F_MACRO_DEF, MF_MACDEF_SHELL},
      {R"({OPTBL}*:={OPTBL}*)", F_TGT_SCOPED, 0},
  };
  for (const auto& k : kKeywords)
    r.push_back({std::string("\"") + k.text + "\"", F_SPECIAL, k.token});
  const std::vector<Rule> tail = {
      {R"({OPTBL}*::{OPTBL}*)", F_DOUBLE_COLON, 0},
      {R"({OPTBL}*:{OPTBL}*)", F_SINGLE_COLON, 0},
      {R"({OPTWORD}+)", F_NAME, 0},
      {R"({OPTWORD}+\(\))", F_NAME, 0},
      {R"(\\\n)", F_CONTINUATION, 0},
      {R"(\n)", F_EOL, 0},
      {R"({OPTBL}+)", F_WHITE, 0},
      {R"(.)", F_OTHER, 0},
  };
  r.insert(r.end(), tail.begin(), tail.end());
  return r;
}

// Where the name of the last definition was read: the value is fetched to
// the end of its line before the grammar sees the definition.
const char* g_def_file = nullptr;
int32_t g_def_line = 0;

struct Scanner {
  std::vector<Rule> rules_ = rules();
  MfDfa dfa_;
  bool built_ = false;
  bool bol_ = true;
  MfScanMemo memo_;

  void build() {
    if (built_) return;
    mf_scan_build(dfa_, kDefs, rules_);
    built_ = true;
  }

  int next() {
    build();
    std::u32string la;
    for (;;) {
      size_t best_len = 0;
      int best =
          mf_scan_longest(dfa_, bol_, la, static_cast<int>(rules_.size()) - 1, &best_len, &memo_);
      if (best < 0) {
        bol_ = true;
        return 0;
      }
      std::string text = mf_scan_take(la, best_len, &memo_);
      bol_ = la[best_len - 1] == U'\n';
      int tok = act(rules_[static_cast<size_t>(best)], text);
      if (tok > 0) return tok;
    }
  }

  static int act(const Rule& r, const std::string& text) {
    const char* t = text.c_str();
    switch (r.family) {
      case F_COMMENT:
        mf_lex_comment();
        return 0;
      case F_MACRO_REF:
        mf_lex_exp_mac_str(t);
        return 0;
      case F_SINCLUDE:
        mf_lex_include(0, 0);
        return 0;
      case F_INCLUDE:
        mf_lex_include(1, 0);
        return 0;
      case F_MACRO_DEF:
        g_def_file = mf_io_source_file;
        g_def_line = mf_io_source_line;
        return mf_lex_macro_def(t, r.a) ? OPTS_MACRO_DEF : 0;
      case F_TGT_SCOPED:
        return OPTS_TGT_SCOPED;
      case F_SPECIAL:
        mf_lex_special_tgt(t);
        return r.a;
      case F_DOUBLE_COLON:
        mf_lex_double_colon();
        return OPTS_DOUBLE_COLON;
      case F_SINGLE_COLON:
        mf_lex_single_colon();
        return OPTS_SINGLE_COLON;
      case F_NAME:
        mf_lex_file_name(t);
        return OPTS_FILE_NAME;
      case F_CONTINUATION:
        mf_lex_continuation_line();
        return 0;
      case F_EOL:
        return mf_lex_eol(t) ? OPTS_END_OF_LINE : 0;
      case F_WHITE:
        mf_lex_white_space();
        return 0;
      default:
        // A character no rule takes is echoed, not an error.
        std::fputs(t, stdout);
        return 0;
    }
  }
};

Scanner& scanner() {
  static Scanner s;
  return s;
}

// ---- parser state and trace ------------------------------------------------------

const char* const kTokenNames[] = {
    "MACRO_DEF",
    "TGT_SCOPED",
    "FILE_NAME",
    "END_OF_LINE",
    "SINGLE_COLON",
    "DOUBLE_COLON",
    "NOT_PARALLEL_TGT",
    "NO_CONFIG_REC",
    "NO_WINK_IN",
    "NO_CMP_SCRIPT",
    "NO_PRINT_CMP_SCRIPT",
    "NO_CMP_NON_MF_DEPS",
    "NO_CONFIG_MATCH_SLINKS",
    "SIBS_AFFECT_REUSE",
    "MAKEFILES_IN_CONFIG_REC",
    "MAKEFILES_AFFECT_REUSE",
    "DEP_IGNORED",
    "DIR_IGNORED",
    "DIR_AFFECTS",
    "SIB_IGNORED",
    "NO_DO_FOR_SIB",
    "NO_SIB_DO_CONTAINED_IN",
    "INCR_TGT",
    "INCR_REPOSITORY_SIB",
    "JAVA_TGTS",
    "JAVAC",
    "DO_OID_IGNORED",
};

struct ParserState {
  bldr_macro_table_t* table = nullptr;
};
ParserState P;

bool trace4() {
  return mf_trace_gate(kCategory, 4);
}

[[noreturn]] void syntax_error() {
  mf_parse_error_flag = 1;
  imsg_print_shared(IMSG_ERROR, kProg, pcat(), 0, mf_io_source_file ? mf_io_source_file : "",
                    static_cast<int>(mf_io_source_line));
  imsg_print_shared(IMSG_FOLLOWUP, kProg, nullptr, -1, "%s\n", "syntax error");
  throw MfSyntaxError{};
}

MfDescent D{"opts_yydebug", opts_yylex, opts_token_name, syntax_error};

// A spec's names go to the environment of build scripts, whose import takes
// names of at most 1023 characters, and every walk over a macro table reads
// names into a buffer of 1024 bytes: a longer name is refused, failing the
// spec, instead of ending those walks early.
constexpr size_t kMaxNameLen = 1023;

bool name_fits(const char* name) {
  if (std::strlen(name) <= kMaxNameLen) return true;
  mf_parse_error_flag = 1;
  imsg_print_shared(IMSG_ERROR, kProg, pcat(), 0, g_def_file ? g_def_file : "",
                    static_cast<int>(g_def_line));
  std::string shown = std::string(name, kMaxNameLen) + "...";
  imsg_print_shared(IMSG_FOLLOWUP, "mf/bldr_macro", _bldr_macro_mmake_msg_table_adr(), 2,
                    static_cast<int>(kMaxNameLen + 1), shown.c_str());
  return false;
}

// maybe_empty_list_of_file_names: null when empty.
list_handle_t names() {
  list_handle_t l = nullptr;
  while (D.peek() == OPTS_FILE_NAME) {
    char* copy = stg_area_strdup(D.stmt_area(), mf_file_name ? mf_file_name : "");
    D.consume();
    if (!l) l = list_create(D.stmt_area(), 0);
    list_append(l, copy);
  }
  return l;
}

int colon_or_two() {
  int t = D.peek();
  if (t != OPTS_SINGLE_COLON && t != OPTS_DOUBLE_COLON) syntax_error();
  D.consume();
  return t == OPTS_DOUBLE_COLON ? 1 : 0;
}

// ---- special-target actions -------------------------------------------------------

// The makefile grammar's token of each special target of the spec grammar,
// whose actions are shared.
struct opts_special_map {
  int opts_token, mf_token;
};
const opts_special_map kSpecialMap[] = {
    {OPTS_NOT_PARALLEL_TGT, NOT_PARALLEL_TGT},
    {OPTS_NO_CONFIG_REC, NO_CONFIG_REC},
    {OPTS_NO_WINK_IN, NO_WINK_IN},
    {OPTS_NO_CMP_SCRIPT, NO_CMP_SCRIPT},
    {OPTS_NO_PRINT_CMP_SCRIPT, NO_PRINT_CMP_SCRIPT},
    {OPTS_NO_CMP_NON_MF_DEPS, NO_CMP_NON_MF_DEPS},
    {OPTS_NO_CONFIG_MATCH_SLINKS, NO_CONFIG_MATCH_SLINKS},
    {OPTS_SIBS_AFFECT_REUSE, SIBS_AFFECT_REUSE},
    {OPTS_MAKEFILES_IN_CONFIG_REC, MAKEFILES_IN_CONFIG_REC},
    {OPTS_MAKEFILES_AFFECT_REUSE, MAKEFILES_AFFECT_REUSE},
    {OPTS_DEP_IGNORED, DEP_IGNORED},
    {OPTS_DIR_IGNORED, DIR_IGNORED},
    {OPTS_DIR_AFFECTS, DIR_AFFECTS},
    {OPTS_SIB_IGNORED, SIB_IGNORED},
    {OPTS_NO_DO_FOR_SIB, NO_DO_FOR_SIB},
    {OPTS_NO_SIB_DO_CONTAINED_IN, NO_SIB_DO_CONTAINED_IN},
    {OPTS_INCR_TGT, INCR_TGT},
    {OPTS_INCR_REPOSITORY_SIB, INCR_REPOSITORY_SIB},
    {OPTS_JAVA_TGTS, JAVA_TGTS},
    {OPTS_JAVAC, JAVAC},
    {OPTS_DO_OID_IGNORED, DO_OID_IGNORED},
};

void act_special(int token, const std::string& name, list_handle_t list) {
  for (const auto& m : kSpecialMap)
    if (m.opts_token == token)
      mf_special_act(m.mf_token, name.c_str(), list, "opts_sem_", kCategory);
}

bool is_special_token(int t) {
  return t >= OPTS_NOT_PARALLEL_TGT && t <= OPTS_DO_OID_IGNORED;
}

// ---- statements ----------------------------------------------------------------------

// A copy of the pending definition: the next token may overwrite it.
struct PendingDef {
  std::string name, value;
  long kind;
  mf_macro_def_t def() { return {name.data(), value.data(), kind}; }
};

PendingDef take_def() {
  return {mf_macro_definition.name ? mf_macro_definition.name : "",
          mf_macro_definition.value ? mf_macro_definition.value : "", mf_macro_definition.kind};
}

void special_statement(int token) {
  std::string name = mf_special_tgt_name ? mf_special_tgt_name : "";
  D.consume();
  colon_or_two();
  list_handle_t list = nullptr;
  if (token != OPTS_SIBS_AFFECT_REUSE && token != OPTS_MAKEFILES_AFFECT_REUSE) list = names();
  D.expect(OPTS_END_OF_LINE);
  D.reduce_trace(22, "special target statement");
  act_special(token, name, list);
}

void opts_decl() {
  int t = D.peek();
  if (t == OPTS_MACRO_DEF) {
    PendingDef d = take_def();
    D.consume();
    D.reduce_trace(44, "macro_def : MACRO_DEF");
    mf_macro_def_t def = d.def();
    opts_sem_macro_def(&def);
    return;
  }
  if (is_special_token(t)) {
    special_statement(t);
    return;
  }
  if (t == OPTS_FILE_NAME) {
    list_handle_t targets = names();
    D.expect(OPTS_TGT_SCOPED);
    if (D.peek() != OPTS_MACRO_DEF) syntax_error();
    PendingDef d = take_def();
    D.consume();
    D.reduce_trace(43, "tgt_scoped_macro_def : list_of_file_names TGT_SCOPED MACRO_DEF");
    mf_macro_def_t def = d.def();
    opts_sem_tgt_scoped_mac_def(targets, &def);
    return;
  }
  syntax_error();
}

}  // namespace

extern "C" {
namespace {
const char* const kOptsParser[] = {"Done parsing build options specs\n\n"};
const uint16_t kOptsParserNumbers[] = {2};
}  // namespace
const imsg_catalog_t* _opts_parser_mmake_msg_table_adr(void) {
  static const imsg_catalog_t c{"mmake_bin", "mf/opts_parser", 100,
                                1,           kOptsParser,      kOptsParserNumbers};
  return &c;
}
}

const char* opts_token_name(int code) {
  if (code == 0) return "end-of-file";
  if (code >= OPTS_MACRO_DEF && code <= OPTS_DO_OID_IGNORED)
    return kTokenNames[code - OPTS_MACRO_DEF];
  return "illegal-symbol";
}

void opts_parser_set_table(bldr_macro_table_t* table) {
  P.table = table;
}

int opts_yylex(void) {
  return scanner().next();
}

void opts_sem_macro_def(mf_macro_def_t* definition) {
  if (!name_fits(definition->name)) return;
  char* value = nullptr;
  int simple = 0;
  // Specs define with the plain flavour whatever the variant.
  if (bldr_macro_perform_macro_def(definition, bldr_ctl_expansion_list, 0, MF_AREA_HEAP, &value,
                                   &simple) != 0) {
    stg_free(value);
    mf_parse_error_flag = 1;
    return;
  }
  if (!value) return;
  if (trace4()) imsg_print_shared(IMSG_TRACE, kProg, pcat(), 7, definition->name, value);
  if (P.table) bldr_macro_define(P.table, definition->name, value, simple);
  stg_free(value);
  bldr_opts_export_variable(bldr_opts_current, definition->name);
}

void opts_sem_tgt_scoped_mac_def(list_handle_t targets, mf_macro_def_t* definition) {
  if (list_count(targets) == 0 || !name_fits(definition->name ? definition->name : "")) return;
  if (trace4()) {
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), 8, definition->name ? definition->name : "",
                      definition->value ? definition->value : "");
    mf_descent_trace_list(kProg, targets);
  }
  int immediate = 0;
  bldr_opts_tgt_scoped_macro_def(bldr_opts_current, BLDR_OPTS_ORIGIN_BOS, mf_descent_keep(targets),
                                 definition, &immediate);
}

int opts_yyparse(void) {
  scanner().bol_ = true;
  int st = D.run(opts_decl, [] {});
  if (st != 0) return st;
  D.reduce_trace(1, "opts : list_of_opts_decls");
  if (mf_trace_gate(kCategory, 3))
    imsg_print_shared(IMSG_TRACE, "mf/opts_parser", _opts_parser_mmake_msg_table_adr(), 0);
  return 0;
}
