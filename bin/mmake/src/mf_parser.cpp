// mf_parser.cpp - the makefile grammar and its statement actions.
//
// The grammar is small and line-oriented, so it is parsed by predictive
// descent over one token of lookahead.  Two orderings matter to the
// scanner and are kept exactly: a token's value (mf_file_name,
// mf_script_line, ...) is taken as soon as the token is read, before the
// next one is requested; and the lines after a rule header are scanned
// while a script line is expected, that flag being cleared only once the
// statement is complete.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mf_descent.h"
#include "mf_int.h"
#include "mf_scan_rules.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_io.h"
#include "mmake/mf_lex.h"
#include "mmake/mf_parser.h"
#include "mmake/mf_tgt.h"

namespace {

const char kProg[] = "mf/mf_parser";
const imsg_catalog_t* pcat() {
  return _mf_parser_mmake_msg_table_adr();
}

const char* const kTokenNames[] = {
    "MACRO_DEF",
    "SCRIPT_LINE",
    "SINGLE_COLON",
    "DOUBLE_COLON",
    "FILE_NAME",
    "END_OF_LINE",
    "SUFFIXES_TGT",
    "IGNORE_TGT",
    "SILENT_TGT",
    "POSIX_TGT",
    "NOT_PARALLEL_TGT",
    "PRECIOUS_TGT",
    "RECURS_TGT",
    "TGT_SCOPED",
    "GNU_TGT_SCOPED",
    "SUFF_PATH_TGT",
    "ALL_PATH_TGT",
    "EXPORT_ALL_TGT",
    "VPATH_SPEC",
    "EXPORT_SPEC",
    "UNEXPORT_SPEC",
    "OVERRIDE_SPEC",
    "ARCHIVE",
    "NULL_TGT",
    "MAIN_TGT",
    "NO_CONFIG_REC",
    "NO_WINK_IN",
    "NO_CMP_SCRIPT",
    "NO_PRINT_CMP_SCRIPT",
    "NO_CMP_NON_MF_DEPS",
    "NO_CONFIG_MATCH_SLINKS",
    "PHONY",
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
    "GNU_ORDER_ONLY_SPECIFIER",
};

struct ParserState {
  bldr_macro_table_t *current = nullptr, *override_table = nullptr;
};
ParserState P;

// ---- trace ------------------------------------------------------------------

bool trace4() {
  return mf_trace_gate_fast("mf_parser", 4);
}

[[noreturn]] void syntax_error() {
  const char* file = mf_parse_params && mf_parse_params->tok_file ? mf_parse_params->tok_file : "";
  int line = mf_parse_params ? static_cast<int>(mf_parse_params->tok_line) : 0;
  int col = mf_parse_params ? static_cast<int>(mf_parse_params->tok_col) : 0;
  imsg_print_shared(IMSG_ERROR, kProg, pcat(), 20, file, line, col);
  imsg_print_shared(IMSG_FOLLOWUP, kProg, nullptr, -1, "%s\n", "syntax error");
  throw MfSyntaxError{};
}

MfDescent D{"mf_yydebug", mf_yylex, mf_token_name, syntax_error};

list_handle_t new_list(char* first) {
  list_handle_t l = list_create(D.stmt_area(), 0);
  // A rule's names and lines are a few: room for them at once, in the
  // statement's own area, spares the doublings.
  list_reserve(l, 8);
  list_append(l, first);
  return l;
}

bool is_name_token(int t) {
  return t == FILE_NAME || t == ARCHIVE || t == GNU_ORDER_ONLY_SPECIFIER;
}

// The words of an archive construct whose member list the lexer split:
// lib(a b) reads as the two terms lib(a) lib(b), one name each.  The
// BSD-style variants keep the whole list as one member.
std::vector<std::string> archive_terms(const char* name) {
  std::vector<std::string> w;
  mf_compat_variant_t v = mf_parse_params ? mf_parse_params->variant : 0;
  if (v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_SGIPMAKE ||
      v == MF_COMPAT_VARIANT_BSDNETR2) {
    w.emplace_back(name);
    return w;
  }
  for (const char* p = name; *p;) {
    while (*p == ' ' || *p == '\t') ++p;
    const char* e = p;
    while (*e && *e != ' ' && *e != '\t') ++e;
    if (e > p) w.emplace_back(p, e);
    p = e;
  }
  if (w.empty()) w.emplace_back(name);
  return w;
}

// maybe_empty_list_of_file_names: null when empty.  With split_archives an
// archive construct of several members gives one name per member (the
// dependency lists); target lists keep it whole for the rule definition.
list_handle_t names(bool split_archives = false) {
  list_handle_t l = nullptr;
  // `n` is the item's length: the lexer has measured the names it sets.
  auto add = [&l](const char* item, size_t n) {
    char* copy = static_cast<char*>(stg_alloc_unset(D.stmt_area(), n + 1));
    if (copy) std::memcpy(copy, item, n + 1);
    if (!l) {
      mf_lex_start_str_list();
      l = new_list(copy);
    } else {
      list_append(l, copy);
    }
  };
  while (int t = D.peek()) {
    if (!is_name_token(t)) break;
    const char* name = mf_file_name ? mf_file_name : "";
    const size_t name_len = mf_file_name ? mf_file_name_len : 0;
    if (split_archives && t == ARCHIVE) {
      const std::vector<std::string> items = archive_terms(name);
      D.consume();
      for (const auto& item : items) add(item.c_str(), item.size());
      continue;
    }
    // A plain name is copied before the next token replaces it.
    D.consume();
    add(name, name_len);
  }
  return l;
}

int colon_or_two() {
  int t = D.peek();
  if (t != SINGLE_COLON && t != DOUBLE_COLON) syntax_error();
  D.consume();
  mf_lex_claim_script_line_expected_here(1);
  return t == DOUBLE_COLON ? 1 : 0;
}

list_handle_t script_lines() {
  list_handle_t l = nullptr;
  while (D.peek() == SCRIPT_LINE) {
    char* copy = stg_area_strdup(D.stmt_area(), mf_script_line ? mf_script_line : "");
    D.consume();
    if (!l)
      l = new_list(copy);
    else
      list_append(l, copy);
  }
  return l;
}

// ---- statement actions ----------------------------------------------------------

struct PendingDef {
  std::string name, value;
  long kind;
};

PendingDef take_def() {
  return {mf_macro_definition.name ? mf_macro_definition.name : "",
          mf_macro_definition.value ? mf_macro_definition.value : "", mf_macro_definition.kind};
}

int variant_flavor() {
  return bldr_macro_compat_to_macro_flavor(mf_parse_params ? mf_parse_params->variant : 0);
}

// Computes and defines; false when the definition failed.
bool define(const PendingDef& d, bldr_macro_table_t* table, int flavor, bool* stored) {
  mf_macro_def_t def{const_cast<char*>(d.name.c_str()), const_cast<char*>(d.value.c_str()), d.kind};
  char* value = nullptr;
  int simple = 0;
  *stored = false;
  if (bldr_macro_perform_macro_def(&def, bldr_ctl_expansion_list, flavor, MF_AREA_HEAP, &value,
                                   &simple) != 0) {
    stg_free(value);
    mf_parse_error_flag = 1;
    return false;
  }
  if (!value) return true;
  if (table) bldr_macro_define(table, d.name.c_str(), value, simple);
  stg_free(value);
  *stored = true;
  return true;
}

void act_macro_def(const PendingDef& d) {
  bool stored = false;
  if (!define(d, P.current, variant_flavor(), &stored) || !stored) return;
  if (d.name == "TVMAKE_PNAME_SEP") {
    bool slash = !d.value.empty() && d.value[0] == '/';
    bldr_pname_sep_string_for_scripts = slash ? "/" : "\\";
    bldr_pname_sep_char_for_scripts = slash ? '/' : '\\';
  }
  if (trace4()) imsg_print_shared(IMSG_TRACE, kProg, pcat(), 7, d.name.c_str(), d.value.c_str());
  bldr_opts_record_variable(bldr_opts_current, d.name.c_str());
}

void act_export_def(const PendingDef& d, bool exporting) {
  bool stored = false;
  if (!define(d, P.current, variant_flavor(), &stored) || !stored) return;
  if (trace4())
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), exporting ? 23 : 33, d.name.c_str(),
                      d.value.c_str());
  if (exporting)
    bldr_opts_export_variable(bldr_opts_current, d.name.c_str());
  else
    bldr_opts_unexport_variable(bldr_opts_current, d.name.c_str());
}

void act_override_def(const PendingDef& d) {
  bool stored = false;
  bldr_macro_table_t* t = P.override_table ? P.override_table : P.current;
  if (!define(d, t, 2, &stored) || !stored) return;
  if (trace4()) imsg_print_shared(IMSG_TRACE, kProg, pcat(), 30, d.name.c_str(), d.value.c_str());
  bldr_opts_record_variable(bldr_opts_current, d.name.c_str());
}

void act_export_list(list_handle_t l, bool exporting) {
  if (list_count_inl(l) == 0) {
    bldr_opts_set_export_default(bldr_opts_current, exporting ? 1 : 0);
    return;
  }
  for (size_t i = 0; i < list_count_inl(l); ++i) {
    const char* n = static_cast<const char*>(list_nth_inl(l, i));
    if (trace4()) imsg_print_shared(IMSG_TRACE, kProg, pcat(), exporting ? 23 : 33, n, " ");
    if (exporting)
      bldr_opts_export_variable(bldr_opts_current, n);
    else
      bldr_opts_unexport_variable(bldr_opts_current, n);
  }
}

void act_tgt_scoped(list_handle_t targets, bool override_def) {
  if (list_count_inl(targets) == 0) return;
  if (override_def) mf_macro_definition.kind = MF_MACDEF_SCOPED_OVERRIDE;
  if (trace4()) {
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), override_def ? 34 : 8,
                      mf_macro_definition.name ? mf_macro_definition.name : "",
                      mf_macro_definition.value ? mf_macro_definition.value : "");
    mf_descent_trace_list(kProg, targets);
  }
  int immediate = 0;
  // A ":=" definition gets its expanded value put into the record passed,
  // so the scanner's own record (freed at its next definition) stays out.
  mf_macro_def_t def = mf_macro_definition;
  bldr_opts_tgt_scoped_macro_def(bldr_opts_current, 0, mf_descent_keep(targets), &def, &immediate);
}

void act_rule(list_handle_t targets, int colon, list_handle_t deps, list_handle_t script) {
  if (trace4()) {
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), colon ? 10 : 11);
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), 12);
    mf_descent_trace_list(kProg, targets);
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), 13);
    mf_descent_trace_list(kProg, deps);
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), 14);
    mf_descent_trace_list(kProg, script);
  }
  if (targets && mf_parse_params && mf_parse_params->variant == MF_COMPAT_VARIANT_GNU)
    mf_utl_glob_expand_list(targets, D.stmt_area());
  if (mf_tgt_depends_rule(targets, deps, script, colon, nullptr) != 0) mf_parse_error_flag = 1;
}

void act_static_pattern(list_handle_t targets, int colon1, list_handle_t pats, int colon2,
                        list_handle_t deps, list_handle_t script) {
  mf_compat_variant_t v = mf_parse_params ? mf_parse_params->variant : 0;
  auto error29 = [] {
    imsg_print_shared(
        IMSG_ERROR, kProg, pcat(), 29,
        mf_parse_params && mf_parse_params->stmt_file ? mf_parse_params->stmt_file : "",
        mf_parse_params ? static_cast<int>(mf_parse_params->stmt_line) : 0);
    mf_parse_error_flag = 1;
  };
  if (!MF_GNUMAKE_VARIANT(v) || colon2) {
    error29();
    return;
  }
  if (trace4()) {
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), 27);
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), 12);
    mf_descent_trace_list(kProg, targets);
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), 25);
    mf_descent_trace_list(kProg, pats);
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), 26);
    mf_descent_trace_list(kProg, deps);
    imsg_print_shared(IMSG_TRACE, kProg, pcat(), 14);
    mf_descent_trace_list(kProg, script);
  }
  if (list_count_inl(pats) != 1) {
    error29();
    imsg_print_shared(IMSG_ERROR, kProg, pcat(), 28);
    return;
  }
  mf_tgt_static_pattern_rule(targets, static_cast<const char*>(list_nth_inl(pats, 0)), deps, script,
                             colon1);
}

void check(int status) {
  if (status != 0) mf_parse_error_flag = 1;
}

void act_special(int token, const std::string& name, list_handle_t list) {
  mf_special_act(token, name.c_str(), list, "sem_", "mf_parser");
}

bool is_special_token(int t) {
  switch (t) {
    case SUFFIXES_TGT:
    case IGNORE_TGT:
    case SILENT_TGT:
    case POSIX_TGT:
    case NOT_PARALLEL_TGT:
    case PRECIOUS_TGT:
    case MAIN_TGT:
    case RECURS_TGT:
    case NULL_TGT:
    case ALL_PATH_TGT:
    case SUFF_PATH_TGT:
    case EXPORT_ALL_TGT:
    case NO_CONFIG_REC:
    case NO_WINK_IN:
    case NO_CMP_SCRIPT:
    case NO_PRINT_CMP_SCRIPT:
    case NO_CMP_NON_MF_DEPS:
    case NO_CONFIG_MATCH_SLINKS:
    case PHONY:
    case SIBS_AFFECT_REUSE:
    case MAKEFILES_IN_CONFIG_REC:
    case MAKEFILES_AFFECT_REUSE:
    case DEP_IGNORED:
    case DIR_IGNORED:
    case DIR_AFFECTS:
    case DO_OID_IGNORED:
    case SIB_IGNORED:
    case NO_DO_FOR_SIB:
    case NO_SIB_DO_CONTAINED_IN:
    case INCR_TGT:
    case INCR_REPOSITORY_SIB:
    case JAVA_TGTS:
    case JAVAC:
      return true;
    default:
      return false;
  }
}

// ---- statements ----------------------------------------------------------------

void special_statement(int token) {
  std::string name = token == SUFF_PATH_TGT ? (mf_file_name ? mf_file_name : "")
                                            : (mf_special_tgt_name ? mf_special_tgt_name : "");
  D.consume();
  colon_or_two();
  list_handle_t list = nullptr;
  if (token != SIBS_AFFECT_REUSE && token != MAKEFILES_AFFECT_REUSE && token != EXPORT_ALL_TGT)
    list = names();
  D.expect(END_OF_LINE);
  D.reduce_trace(token == EXPORT_ALL_TGT ? 78 : 45, "special target statement");
  act_special(token, name, list);
}

void rule_statement() {
  list_handle_t targets = names();
  if (D.peek() == TGT_SCOPED) {
    D.consume();
    if (D.peek() != MACRO_DEF) syntax_error();
    D.consume();
    D.reduce_trace(99,
                   "tgt_scoped_macro_def : maybe_empty_list_of_file_names TGT_SCOPED MACRO_DEF");
    act_tgt_scoped(targets, false);
    return;
  }
  int colon = colon_or_two();
  int t = D.peek();
  if (t == GNU_TGT_SCOPED || t == OVERRIDE_SPEC) {
    D.consume();
    if (t == OVERRIDE_SPEC) D.expect(GNU_TGT_SCOPED);
    D.expect(END_OF_LINE);
    D.reduce_trace(t == OVERRIDE_SPEC ? 101 : 100, "tgt_scoped_macro_def");
    act_tgt_scoped(targets, t == OVERRIDE_SPEC);
    return;
  }
  list_handle_t deps = names(true);
  if (D.peek() == SINGLE_COLON || D.peek() == DOUBLE_COLON) {
    int colon2 = colon_or_two();
    list_handle_t dpats = names(true);
    D.expect(END_OF_LINE);
    list_handle_t script = script_lines();
    D.reduce_trace(script ? 86 : 87,
                   script ? "static_pattern_rule_with_script" : "static_pattern_rule_no_script");
    act_static_pattern(targets, colon, deps, colon2, dpats, script);
    return;
  }
  D.expect(END_OF_LINE);
  list_handle_t script = script_lines();
  D.reduce_trace(script ? 84 : 85,
                 script ? "depends_rule_with_script : maybe_empty_list_of_file_names colon_or_two "
                          "maybe_empty_list_of_file_names END_OF_LINE list_of_script_lines"
                        : "depends_rule_no_script : maybe_empty_list_of_file_names colon_or_two "
                          "maybe_empty_list_of_file_names END_OF_LINE");
  act_rule(targets, colon, deps, script);
}

void make_decl() {
  int t = D.peek();
  if (t == MACRO_DEF) {
    PendingDef d = take_def();
    D.consume();
    D.reduce_trace(102, "macro_def : MACRO_DEF");
    act_macro_def(d);
    return;
  }
  if (t == EXPORT_SPEC || t == UNEXPORT_SPEC) {
    D.consume();
    bool exporting = t == EXPORT_SPEC;
    if (D.peek() == MACRO_DEF) {
      PendingDef d = take_def();
      D.consume();
      D.expect(END_OF_LINE);
      D.reduce_trace(exporting ? 80 : 82,
                     exporting ? "export_macro_def_statement" : "unexport_macro_def_statement");
      act_export_def(d, exporting);
      return;
    }
    list_handle_t l = names();
    D.expect(END_OF_LINE);
    D.reduce_trace(exporting ? 79 : 81,
                   exporting ? "export_macro_statement" : "unexport_macro_statement");
    act_export_list(l, exporting);
    return;
  }
  if (t == OVERRIDE_SPEC) {
    D.consume();
    if (D.peek() != MACRO_DEF) syntax_error();
    PendingDef d = take_def();
    D.consume();
    D.expect(END_OF_LINE);
    D.reduce_trace(83, "override_macro_def_statement : OVERRIDE_SPEC MACRO_DEF END_OF_LINE");
    act_override_def(d);
    return;
  }
  if (t == VPATH_SPEC) {
    std::string pattern = mf_vpath_pattern ? mf_vpath_pattern : "";
    bool has_pattern = mf_vpath_pattern != nullptr;
    list_handle_t dirs = mf_vpath_dir_list;
    D.consume();
    D.expect(END_OF_LINE);
    D.reduce_trace(77, "vpath_directive : VPATH_SPEC END_OF_LINE");
    if (trace4()) {
      imsg_print_shared(IMSG_TRACE, kProg, pcat(), 22, pattern.c_str());
      mf_descent_trace_list(kProg, dirs);
    }
    check(mf_tgt_gnu_vpath(has_pattern ? pattern.c_str() : nullptr, dirs));
    return;
  }
  if (is_special_token(t)) {
    special_statement(t);
    return;
  }
  if (is_name_token(t) || t == SINGLE_COLON || t == DOUBLE_COLON || t == TGT_SCOPED) {
    rule_statement();
    return;
  }
  syntax_error();
}

}  // namespace

const char* mf_token_name(int code) {
  if (code == 0) return "end-of-file";
  if (code >= MACRO_DEF && code <= GNU_ORDER_ONLY_SPECIFIER) return kTokenNames[code - MACRO_DEF];
  return "illegal-symbol";
}

void mf_parser_set_tables(bldr_macro_table_t* current, bldr_macro_table_t* override_table) {
  P.current = current;
  P.override_table = override_table;
}

int mf_yylex(void) {
  mf_compat_variant_t v = mf_parse_params ? mf_parse_params->variant : 0;
  switch (v) {
    case MF_COMPAT_VARIANT_STD:
      return mf_std_yylex();
    case MF_COMPAT_VARIANT_SUN:
      return mf_sunmake_yylex();
    case MF_COMPAT_VARIANT_GNU:
    case MF_COMPAT_VARIANT_PGNU:
      return mf_gmake_yylex();
    case MF_COMPAT_VARIANT_BSDNETR2:
      return mf_bsdmake_yylex();
    case MF_COMPAT_VARIANT_SGISMAKE:
    case MF_COMPAT_VARIANT_SGIPMAKE:
      return mf_smake_yylex();
    case MF_COMPAT_VARIANT_ZARV:
      return mf_zarvmake_yylex();
    default:
      imsg_print_shared(IMSG_ERROR, kProg, pcat(), 6, static_cast<long>(v));
      pfm_exit(2);
      return 0;
  }
}

int mf_yyparse(void) {
  mf_scan_yy_reset_all();
  int st = D.run(make_decl, [] {
    D.reduce_trace(3, "list_of_make_decls : list_of_make_decls make_decl");
    mf_lex_claim_script_line_expected_here(0);
  });
  if (st != 0) return st;
  D.reduce_trace(1, "mf : maybe_empty_list_of_make_decls");
  if (mf_trace_gate("mf_parser", 3)) imsg_print_shared(IMSG_TRACE, kProg, pcat(), 9);
  return 0;
}
