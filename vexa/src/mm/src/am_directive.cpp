// am_directive.cpp - the directive table, dependency lines (attribute words,
// '+' groups, archive members, wildcards, the default goal), dot-directive
// lines, the emulation-mode switch and the state macros.

#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "am_int.h"

namespace {

enum am__kind { K_NONE, K_FLAG, K_HANDLER, K_KEYWORDS };

bool am__positive = true;  // the form of the directive being run

using am__handler = void (*)(const std::string& text);

struct am__directive_t {
  const char* name;
  bool run_time;
  am__kind kind;
  int am_state_t::*flag;
  am__handler handler;
};

// Build-audit pattern lists 0..12, handed to the session when it opens.
std::vector<std::string> am__audit_lists[13];
bool am__makefiles_affect_reuse = false;
void am__audit(int list, const std::string& t) {
  std::vector<std::string> words =
      am_words(t, am_g->mode == AM_MODE_NMAKE ? AM_TOK_NMAKE : AM_TOK_PLAIN);
  if (words.empty()) am_warn(AM_M_EMPTY_PATTERNS);
  for (const auto& w : words) am__audit_lists[list].push_back(am_audit_fold(w));
}

const am_keyword_t am__kw_autodepend[] = {
    {"Search", 0x1},      {"NotEqual", 0x2}, {"WholeObj", 0x4},   {"Depsrc", 0x8},
    {"Ignore2Sec", 0x10}, {"ig2sec", 0x10},  {"Ignore1Hr", 0x20}, {"ig1hour", 0x20}};
const am_keyword_t am__kw_options[] = {
    {"MacroRecursiveDef", 0x1}, {"TargetSlashEq", 0x2}, {"TargetQuoted", 0x4}};
const am_keyword_t am__kw_vexa[] = {
    {"comment", 0x1}, {"do", 0x2}, {"infer", 0x4}, {"noiterate", 0x8}, {"twopass", 0x10}};
const am_keyword_t am__kw_patch[] = {{"ntds", 0x1}};

void am__keywords(int* word, const am_keyword_t* t, int n, const std::string& text, int all) {
  if (am_trim(text).empty() && all) {
    *word = am__positive ? (*word | all) : (*word & ~all);
    return;
  }
  *word =
      static_cast<int>(am_keywords_to_bits(static_cast<uint32_t>(*word), t, n, text, am__positive));
}

void h_autodepend_mode(const std::string& t) {
  am__keywords(&am_g->autodepend_mode, am__kw_autodepend, 8, t, 0);
}
void h_options(const std::string& t) {
  am__keywords(&am_g->options, am__kw_options, 3, t, 0);
}
void h_vexa(const std::string& t) {
  am__keywords(&am_g->vexa_52x, am__kw_vexa, 5, t, 0x1f);
}
void h_patch(const std::string& t) {
  am__keywords(&am_g->patch, am__kw_patch, 1, t, 0x1);
}
void h_case_macro(const std::string&) {
  am_g->case_macro = am__positive;
}
void h_case_target(const std::string&) {
  am_g->case_target = am__positive;
}
void h_ig(const std::string&) {
  am_g->case_macro = am_g->case_target = am__positive ? 0 : 1;
}
void h_cmp_script(const std::string& t) {
  if (!am__positive) am__audit(9, t);
}
void h_debug(const std::string& t0) {
  std::string t = am_trim(t0);
  int v;
  if (!t.empty() && isxdigit(static_cast<unsigned char>(t[0])) &&
      isalpha(static_cast<unsigned char>(t[0])))
    v = tolower(t[0]) - 'a' + 10;
  else
    v = atoi(t.c_str());
  if (v == 0)
    am_g->debug = 0;
  else if (am__positive)
    am_g->debug |= v;
  else
    am_g->debug &= ~v;
}
void h_list0(const std::string& t) {
  am__audit(0, t);
}
void h_list1(const std::string& t) {
  am__audit(1, t);
}
void h_list2(const std::string& t) {
  am__audit(2, t);
}
void h_list3(const std::string& t) {
  if (!am__positive) am__audit(3, t);
}
void h_list4(const std::string& t) {
  if (!am__positive) am__audit(4, t);
}
void h_list5(const std::string& t) {
  am__audit(5, t);
}
void h_list6(const std::string& t) {
  am__audit(6, t);
}
void h_list7(const std::string& t) {
  am__audit(7, t);
}
void h_list8(const std::string& t) {
  if (!am__positive) am__audit(8, t);
}
void h_list12(const std::string& t) {
  am__audit(12, am_trim(t).empty() ? "%" : t);
}
void h_emulate(const std::string& t) {
  std::string w = am_trim(t);
  if (am_ieq(w, "builder")) am_set_emulation('P');
  if (am_ieq(w, "nmake")) am_set_emulation('N');
}
void h_envmacros(const std::string&) {
  if (!am__positive) {
    am_macro_drop_environment();
    am_g->f_envmacros = 0;
  }
}
void h_file(const std::string& t) {
  for (const auto& w : am_words(mac_expand(t), AM_TOK_PLAIN))
    if (target_t* x = tgt_lookup(w, 1, 0)) x->attr_set &= ~AM_A_LIBRARY;
}
void h_unsupported(const std::string&);
const char* am__current_directive = "";
void h_unsupported(const std::string&) {
  am_warn(AM_M_PMCB_UNSUPPORTED, am__current_directive);
}
void h_include(const std::string& t) {
  for (const auto& w : am_words(t, AM_TOK_PLAIN)) parse_include(w);
}
void h_lis_file(const std::string& text) {
  am_g->lis_file = am_trim(text);
}
void h_nothing(const std::string&) {}
void h_macro_char(const std::string& t) {
  std::string w = am_trim(t);
  if (!w.empty()) am_g->macro_char = w[0];
}
void h_macro_warn(const std::string&) {
  am_g->debug |= 2;
}
void h_reuse_warn(const std::string& t) {
  if (!am_trim(t).empty()) am_warn(AM_M_DEPENDENTS_IGNORED, am__current_directive);
  if (!strcmp(am__current_directive, "SIBLINGS_AFFECT_REUSE"))
    am_audit_siblings_affect_reuse();
  else
    am__makefiles_affect_reuse = true;
}
void h_ms_nmake(const std::string&) {
  am_set_emulation('N');
}
void h_altmake(const std::string&) {
  am_set_emulation('O');
}
void h_poly_make(const std::string&) {
  am_set_emulation('P');
}
void h_order(const std::string& t);
void h_path_char(const std::string& t) {
  std::string w = am_trim(t);
  if (!w.empty()) am_g->path_char = w[0];
}
void h_regex_char(const std::string& t) {
  std::string w = am_trim(t);
  if (!w.empty()) am_g->regex_char = w[0];
}
void h_regex_wild(const std::string& t) {
  std::string w = am_trim(t);
  if (!w.empty()) am_g->regex_wild = w[0];
}
void h_reject(const std::string&) {
  rule_reject();
}
void h_rule_char(const std::string& t) {
  std::string w = am_trim(t);
  if (!w.empty()) am_g->rule_char = w[0];
}
void h_shell(const std::string& t) {
  if (!am__positive) {
    am_g->shell_prog.clear();
    am_g->shell_flags.clear();
    am_g->shell_default = false;
    return;
  }
  std::vector<std::string> w = am_words(t, AM_TOK_PLAIN);
  if (w.empty()) return;
  am_g->shell_default = true;
  am_g->shell_prog = w[0];
  am_g->shell_flags.clear();
  for (size_t k = 1; k < w.size(); k++) am_g->shell_flags += (k > 1 ? " " : "") + w[k];
}
bool am__dot_line_form = false;
void h_order(const std::string& t) {
  rule_suffixes(am_words(t, AM_TOK_PLAIN), am__dot_line_form);
}

// Sorted by name (binary search on the upper-cased word).
const am__directive_t am__table[] = {
    {"ALTMAKE", false, K_HANDLER, nullptr, h_altmake},
    {"ARCHIVE", false, K_NONE, nullptr, nullptr},
    {"AUTODEPEND", false, K_FLAG, &am_state_t::f_autodepend, nullptr},
    {"AUTODEPEND_MODE", false, K_KEYWORDS, nullptr, h_autodepend_mode},
    {"CASE_MACRO", false, K_HANDLER, nullptr, h_case_macro},
    {"CASE_TARGET", false, K_HANDLER, nullptr, h_case_target},
    {"CMP_SCRIPT", false, K_HANDLER, nullptr, h_cmp_script},
    {"DEBUG", false, K_HANDLER, nullptr, h_debug},
    {"DEBUG_GRAPHICS", false, K_FLAG, &am_state_t::f_debug_graphics, nullptr},
    {"DEBUG_PRINT", false, K_FLAG, &am_state_t::f_debug_print, nullptr},
    {"DEBUG_RUN", false, K_FLAG, &am_state_t::f_debug_run, nullptr},
    {"DEPENDENCY_IGNORED_FOR_REUSE", false, K_HANDLER, nullptr, h_list0},
    {"DIRECTORY_AFFECTS_REUSE", false, K_HANDLER, nullptr, h_list2},
    {"DIRECTORY_IGNORED_FOR_REUSE", false, K_HANDLER, nullptr, h_list1},
    {"DO_FOR_SIBLING", false, K_HANDLER, nullptr, h_list3},
    {"EIGHT_DOT_THREE", false, K_NONE, nullptr, nullptr},
    {"EMULATE", false, K_HANDLER, nullptr, h_emulate},
    {"ENVMACROS", false, K_HANDLER, nullptr, h_envmacros},
    {"ENV_OVERRIDE", false, K_FLAG, &am_state_t::f_env_override, nullptr},
    {"EXAMINECMT", false, K_NONE, nullptr, nullptr},
    {"EXAMINE_CMT", false, K_NONE, nullptr, nullptr},
    {"EXTRALINE", false, K_FLAG, &am_state_t::f_extraline, nullptr},
    {"FILE", false, K_HANDLER, nullptr, h_file},
    {"FOOTPRINT", false, K_HANDLER, nullptr, h_unsupported},
    {"GLOBAL_PATH", false, K_FLAG, &am_state_t::f_global_path, nullptr},
    {"IG", false, K_HANDLER, nullptr, h_ig},
    {"INCLUDE", false, K_HANDLER, nullptr, h_include},
    {"INCREMENTAL_REPOSITORY_SIBLING", false, K_HANDLER, nullptr, h_list6},
    {"INCREMENTAL_TARGET", false, K_HANDLER, nullptr, h_list7},
    {"KEEPDIR", true, K_FLAG, &am_state_t::f_keepdir, nullptr},
    {"KEEPTEMP", true, K_FLAG, &am_state_t::f_keeptemp, nullptr},
    {"KEEPWORKING", true, K_FLAG, &am_state_t::f_keepworking, nullptr},
    {"KEEP_LIS", true, K_FLAG, &am_state_t::f_keeptemp, nullptr},
    {"LIS_COMMENTS", true, K_FLAG, &am_state_t::f_permitcomments, nullptr},
    {"LIS_FILE", true, K_HANDLER, nullptr, h_lis_file},
    {"LOGFILE", false, K_NONE, nullptr, nullptr},
    {"LOGO", false, K_HANDLER, nullptr, h_nothing},
    {"MACRO_CHAR", false, K_HANDLER, nullptr, h_macro_char},
    {"MACRO_WARN", false, K_HANDLER, nullptr, h_macro_warn},
    {"MAKEFILES_AFFECT_REUSE", false, K_HANDLER, nullptr, h_reuse_warn},
    {"MAKEFILES_IN_CONFIG_REC", false, K_HANDLER, nullptr, h_list12},
    {"MAKE_MAKEFILE", false, K_FLAG, &am_state_t::f_make_makefile, nullptr},
    {"MEMSWAP", false, K_NONE, nullptr, nullptr},
    {"MISER_MODE", false, K_NONE, nullptr, nullptr},
    {"MS_NMAKE", false, K_HANDLER, nullptr, h_ms_nmake},
    {"NR_EXPAND", false, K_FLAG, &am_state_t::f_nr_expand, nullptr},
    {"OPTIONS", false, K_KEYWORDS, nullptr, h_options},
    {"ORDER", false, K_HANDLER, nullptr, h_order},
    {"OVERRIDE", false, K_HANDLER, nullptr, h_file},
    {"PATCH", false, K_KEYWORDS, nullptr, h_patch},
    {"PATH_CHAR", false, K_HANDLER, nullptr, h_path_char},
    {"PERMITCOMMENTS", false, K_FLAG, &am_state_t::f_permitcomments, nullptr},
    {"POLY_MAKE", false, K_HANDLER, nullptr, h_poly_make},
    {"PVCSLOGFILES", false, K_NONE, nullptr, nullptr},
    {"PVCS_STORAGE", false, K_NONE, nullptr, nullptr},
    {"RCS_STORAGE", false, K_NONE, nullptr, nullptr},
    {"REBUILD", false, K_HANDLER, nullptr, h_unsupported},
    {"REGEX_CHAR", false, K_HANDLER, nullptr, h_regex_char},
    {"REGEX_WILD", false, K_HANDLER, nullptr, h_regex_wild},
    {"REJECTINITFILE", false, K_HANDLER, nullptr, h_reject},
    {"REJECT_RULES", false, K_HANDLER, nullptr, h_reject},
    {"REMAKE", false, K_FLAG, &am_state_t::f_remake, nullptr},
    {"RENAMETEMP", true, K_HANDLER, nullptr, h_lis_file},
    {"RULE_CHAR", false, K_HANDLER, nullptr, h_rule_char},
    {"SA_STORAGE", false, K_NONE, nullptr, nullptr},
    {"SHELL", true, K_HANDLER, nullptr, h_shell},
    {"SIBLINGS_AFFECT_REUSE", false, K_HANDLER, nullptr, h_reuse_warn},
    {"SIBLING_DO_CONTAINED_IN", false, K_HANDLER, nullptr, h_list4},
    {"SIBLING_IGNORED_FOR_REUSE", false, K_HANDLER, nullptr, h_list5},
    {"SS_STORAGE", false, K_NONE, nullptr, nullptr},
    {"SUFFIXES", false, K_HANDLER, nullptr, h_order},
    {"SWAP", false, K_HANDLER, nullptr, h_nothing},
    {"TLIBLOGFILES", false, K_NONE, nullptr, nullptr},
    {"TLIB_STORAGE", false, K_NONE, nullptr, nullptr},
    {"UNIXPATHS", false, K_FLAG, &am_state_t::unixpaths, nullptr},
    {"VCS_CHECKINTIME", false, K_NONE, nullptr, nullptr},
    {"VCS_ERRORS", false, K_NONE, nullptr, nullptr},
    {"VCS_FASTRECENT", false, K_NONE, nullptr, nullptr},
    {"VCS_MODE", false, K_NONE, nullptr, nullptr},
    {"VEXA_52X", false, K_KEYWORDS, nullptr, h_vexa},
    {"VOLATILETARGS", false, K_FLAG, &am_state_t::f_remake, nullptr},
    {"WINK_IN", false, K_HANDLER, nullptr, h_list8},
};
const int am__ntable = sizeof am__table / sizeof am__table[0];

// The two entries matched by prefix.
std::string am__response_name; /* the name after ".RESPONSE." or ".RESPONSE_" */
void h_response(const std::string& t) {
  rsp_define(am__response_name, t);
}
const am__directive_t am__response = {"RESPONSE", false, K_HANDLER, nullptr, h_response};
const am__directive_t am__path = {"PATH", false, K_HANDLER, nullptr, nullptr};

// The entry for a word without its dot, or null; sets the form.
const am__directive_t* dir_lookup(const std::string& word0) {
  if (word0.size() > 31) return nullptr;
  std::string word = am_upper(word0);
  if (word.compare(0, 8, "RESPONSE") == 0 && word.size() > 8 &&
      (word[8] == '.' || word[8] == '_')) {
    am__positive = true;
    am__response_name = word0.substr(9);
    return &am__response;
  }
  if (word == "PATH" || word.compare(0, 5, "PATH.") == 0) {
    am__positive = true;
    return &am__path;
  }
  auto find = [](const std::string& w) -> const am__directive_t* {
    int lo = 0, hi = am__ntable - 1;
    while (lo <= hi) {
      int mid = (lo + hi) / 2;
      int d = strcmp(w.c_str(), am__table[mid].name);
      if (d == 0) return &am__table[mid];
      if (d < 0)
        hi = mid - 1;
      else
        lo = mid + 1;
    }
    return nullptr;
  };
  if (const am__directive_t* d = find(word)) {
    am__positive = true;
    return d;
  }
  if (word.compare(0, 2, "NO") == 0)
    if (const am__directive_t* d = find(word.substr(2))) {
      am__positive = false;
      return d;
    }
  return nullptr;
}

// Runs a directive named by `word` (without dot) with the text after it.
void am__run_directive(const am__directive_t* d, const std::string& word, const std::string& text) {
  am__current_directive = d->name;
  if (d->kind == K_NONE) return;
  if (d->kind == K_FLAG) {
    am_g->*(d->flag) = am__positive ? 1 : 0;
    return;
  }
  size_t b = text.find_first_not_of(" \t");
  std::string t = b == std::string::npos ? std::string() : mac_expand(text.substr(b));
  if (d == &am__path) {
    // .PATH or .PATH.ext: the macro of that name, made into a list later.
    mac_define("." + word.substr(0, 4) + word.substr(4), t, 0, 2);
    return;
  }
  d->handler(t);
}

bool am__is_attr_word(const std::string& w) {
  if (w.size() < 2 || w[0] != '.') return false;
  return isupper(static_cast<unsigned char>(w[1])) != 0;
}

bool am__rule_word(const std::string& w) {
  return w.find(am_g->rule_char) != std::string::npos;
}

// ".y.x": a dot, a second character other than a dot, a further dot, no
// separator.
bool am__suffix_word(const std::string& w) {
  if (w.size() < 3 || w[0] != '.' || w[1] == '.') return false;
  if (am_has_either(w, '/', '\\')) return false;
  return w.find('.', 2) != std::string::npos;
}

std::vector<std::string> am__glob_files(const std::string& pattern) {
  std::vector<std::string> out;
  if (!am_may_read(pattern)) return out;
  glob_t g;
  if (glob(pattern.c_str(), GLOB_NOESCAPE, nullptr, &g) == 0)
    for (size_t k = 0; k < g.gl_pathc; k++) {
      struct stat st;
      if (stat(g.gl_pathv[k], &st) == 0 && !S_ISDIR(st.st_mode)) out.push_back(g.gl_pathv[k]);
    }
  globfree(&g);
  return out;
}

// lib(member member ...) over one or more words starting at words[k].
target_t* am__archive(const std::vector<std::string>& words, size_t* k, const am_masks_t* masks) {
  const std::string& first = words[*k];
  size_t open = first.find('(');
  std::string lib = first.substr(0, open);
  target_t* a = tgt_lookup(lib, 1, 0);
  a->attr_set |= AM_A_LIBRARY;
  a->attr_clear &= ~AM_A_LIBRARY;
  std::string rest = first.substr(open + 1);
  for (;;) {
    bool end = false;
    if (!rest.empty() && rest.back() == ')') {
      rest.pop_back();
      end = true;
    }
    if (!rest.empty()) {
      target_t* m = tgt_lookup(rest, 1, 0);
      m->archive = a;
      m->state |= AM_TS_LIB_MEMBER;
      if (masks) {
        m->attr_clear = (m->attr_clear | masks->clear) & ~masks->set;
        m->attr_set = (m->attr_set | masks->set) & ~masks->clear;
      }
      am_dep_append(a, m, true);
    }
    if (end || *k + 1 >= words.size()) break;
    rest = words[++*k];
  }
  return a;
}

void am__add_source(target_t* t, const std::string& word0) {
  std::string word = word0;
  std::string written;
  if (am_g->mode == AM_MODE_NMAKE && !getenv("ALTMAKE_NO_QUOTED_DEPS")) {
    std::string plain = am_strip_quotes(word);
    if (plain != word) {
      written = word;
      word = plain;
    }
  }
  auto add = [&](const std::string& n) {
    target_t* s = tgt_lookup(n, 1, 0);
    if (!written.empty() && am_written_name(s).empty()) {
      if (!s->extra) s->extra = std::make_unique<am_target_extra_t>();
      s->extra->written_name = written;
    }
    if (t->attr_set & AM_A_LIBRARY) s->state |= AM_TS_LIB_MEMBER;
    am_dep_append(t, s, am_g->mode == AM_MODE_NATIVE);
  };
  if (!am_has_either(word, '*', '?')) {
    add(word);
    return;
  }
  std::vector<std::string> names = am__glob_files(word);
  if (names.empty()) {
    am_warn(AM_M_WILDCARD_EMPTY, word.c_str());
    return;
  }
  for (const auto& n : names) add(n);
}

void am__sources(target_t* t, const std::string& sources) {
  target_t* saved = am_g->cur_target;
  am_g->cur_target = t;
  std::vector<std::string> words;
  try {
    words = am_words(mac_expand(sources), AM_TOK_QUOTED);
  } catch (...) {
    am_g->cur_target = saved;
    throw;
  }
  am_g->cur_target = saved;
  for (size_t k = 0; k < words.size(); k++) {
    const std::string& w = words[k];
    if (w.find('(') != std::string::npos && w[0] != '(') {
      size_t kk = k;
      target_t* a = am__archive(words, &kk, nullptr);
      k = kk;
      am_dep_append(t, a, am_g->mode == AM_MODE_NATIVE);
      continue;
    }
    am__add_source(t, w);
  }
}

bool am__first_dep_line_done = false;

}  // namespace

bool am_is_directive_word(const std::string& word) {
  static const char* const extra[] = {"IGNORE", "PRECIOUS", "KEEPINTERMEDIATE",
                                      "SOURCE", "SILENT",   "LIBRARY"};
  for (const char* e : extra)
    if (am_ieq(word, e)) return true;
  return dir_lookup(word) != nullptr;
}

void am_set_emulation(char letter) {
  int want;
  switch (letter) {
    case 'O':
    case 'o':
      want = AM_MODE_NATIVE;
      break;
    case 'P':
    case 'p':
      want = AM_MODE_PMCB;
      break;
    case 'N':
    case 'n':
      want = AM_MODE_NMAKE;
      break;
    case '2':
      if (am_g->mode == AM_MODE_NATIVE) am_g->vexa_52x = 0x1f;
      am_g->saved_vexa_52x = 0x1f;
      want = AM_MODE_NATIVE;
      break;
    default:
      return;
  }
  if (want == am_g->mode) return;
  if (am_g->mode == AM_MODE_NATIVE) {
    am_g->saved_case_macro = am_g->case_macro;
    am_g->saved_unixpaths = am_g->unixpaths;
    am_g->saved_vexa_52x = letter == '2' ? 0x1f : am_g->vexa_52x;
    am_g->saved_options = am_g->options;
  }
  am_g->mode = want;
  if (want == AM_MODE_NATIVE) {
    am_g->case_macro = am_g->saved_case_macro;
    am_g->unixpaths = am_g->saved_unixpaths;
    am_g->vexa_52x = am_g->saved_vexa_52x;
    am_g->options = am_g->saved_options;
  } else if (want == AM_MODE_PMCB) {
    am_g->case_macro = 1;
    am_g->unixpaths = 0;
    am_g->vexa_52x = 0;
    am_g->options = 0;
  } else {
    am_g->case_macro = 1;
    am_g->unixpaths = 1;
    am_g->vexa_52x = 0;
    am_g->options = 7;
  }
}

void dep_line(const std::string& targets, const std::string& sources, int colon) {
  std::string expanded = mac_expand(targets);
  std::vector<std::string> words = am_words(expanded, AM_TOK_QUOTED);
  if (words.empty()) am_fatal(AM_M_NO_TARGETS);
  am_g->line_targets.clear();
  const std::string& first = words[0];
  if (first.size() > 1 && first[0] == '.' && isalpha(static_cast<unsigned char>(first[1]))) {
    std::string w = first.substr(1);
    if (const am__directive_t* d = dir_lookup(w)) {
      // .SOURCE and the attribute-like names are handled below as targets.
      if (!(am_ieq(w, "SOURCE") || am_ieq(w.substr(0, 7), "SOURCE.") || am_ieq(w, "LIBRARY"))) {
        am__dot_line_form = false;
        am__run_directive(d, w, sources);
        return;
      }
    }
  }
  am_masks_t masks;
  bool group = false, rule = false, norule = false;
  std::vector<std::string> tw;
  for (const auto& w : words) {
    if (am__is_attr_word(w)) {
      am_masks_t m = masks;
      if (attr_parse(w.c_str(), &m)) {
        masks = m;
        if (am_ieq(w, ".NORULE")) norule = true;
        continue;
      }
    }
    if (w == "+") {
      group = true;
      continue;
    }
    tw.push_back(w);
    if (am__rule_word(w)) rule = true;
  }
  if (masks.set & AM_A_RULE) rule = true;
  if (norule) rule = false;
  if (rule && !tw.empty()) {
    std::vector<std::string> src = am_words(mac_expand(sources), AM_TOK_QUOTED);
    target_t* r = rule_define(tw, src.empty() ? std::string() : src[0], masks);
    if (r) am_g->line_targets.push_back(r);
    return;
  }
  if (tw.empty()) {
    std::vector<std::string> src = am_words(mac_expand(sources), AM_TOK_QUOTED);
    if (src.empty()) {
      am_g->glob_set = (am_g->glob_set | masks.set) & ~masks.clear;
      am_g->glob_clear = (am_g->glob_clear | masks.clear) & ~masks.set;
      return;
    }
    for (size_t k = 0; k < src.size(); k++) {
      target_t* t;
      if (src[k].find('(') != std::string::npos && src[k][0] != '(') {
        size_t kk = k;
        t = am__archive(src, &kk, &masks);
        k = kk;
      } else {
        t = tgt_lookup(src[k], 1, 0);
      }
      t->attr_clear = (t->attr_clear | masks.clear) & ~masks.set;
      t->attr_set = (t->attr_set | masks.set) & ~masks.clear;
    }
    return;
  }
  std::vector<target_t*> made;
  for (size_t k = 0; k < tw.size(); k++) {
    const std::string& w = tw[k];
    std::string up = am_upper(w);
    if (up == ".DEFAULT" || up.compare(0, 9, ".DEFAULT.") == 0) {
      std::string pat = up == ".DEFAULT" ? std::string(1, am_g->rule_char)
                                         : std::string(1, am_g->rule_char) + w.substr(8);
      target_t* r = rule_define({pat}, "", masks);
      if (r) am_g->line_targets.push_back(r);
      continue;
    }
    if (up == ".SOURCE" || up.compare(0, 8, ".SOURCE.") == 0) {
      path_define(2, w.size() > 7 ? w.substr(7) : std::string(), mac_expand(sources));
      return;
    }
    if (am_g->mode == AM_MODE_NMAKE && (w[0] == '.' || w[0] == '{') &&
        rule_define_nmake(w, masks)) {
      continue;
    }
    if (am__suffix_word(w)) {
      target_t* r = rule_define_suffix(w, masks);
      if (r) am_g->line_targets.push_back(r);
      continue;
    }
    if (am_g->mode == AM_MODE_PMCB && w.find('{') != std::string::npos) {
      std::string what = "Attribute list: " + w;
      am_fatal(AM_M_PMCB_UNSUPPORTED, what.c_str());
    }
    target_t* t;
    if (w.find('(') != std::string::npos && w[0] != '(') {
      size_t kk = k;
      t = am__archive(tw, &kk, nullptr);
      k = kk;
      t = tgt_lookup(t->name, 1, colon);
    } else {
      t = tgt_lookup(w, 1, colon);
    }
    if (!t) continue;
    if ((t->state & AM_TS_REPLACE_SCRIPT) && masks.set == 0 && masks.clear == 0)
      am_reset_rule(t, masks);
    t->attr_clear = (t->attr_clear | masks.clear) & ~masks.set;
    t->attr_set = (t->attr_set | masks.set) & ~masks.clear;
    am_g->line_targets.push_back(t);
    made.push_back(t);
  }
  for (target_t* t : made) am__sources(t, sources);
  if (group && made.size() > 1) {
    for (target_t* t : made) {
      // Out of any earlier group first.
      if (t->group_next) {
        target_t* p = t;
        while (p->group_next != t) p = p->group_next;
        p->group_next = t->group_next == p ? nullptr : t->group_next;
        if (p->group_next == nullptr) p->state &= ~AM_TS_GROUP_HEAD;
        t->group_next = nullptr;
      }
      t->state &= ~AM_TS_GROUP_HEAD;
    }
    made[0]->state |= AM_TS_GROUP_HEAD;
    for (size_t k = 0; k < made.size(); k++) made[k]->group_next = made[(k + 1) % made.size()];
  }
  // The default goal: the first plain target of the first dependency line
  // read from a makefile.
  if (!am__first_dep_line_done && !am_g->reading_init && !made.empty() && am_g->goals.empty()) {
    target_t* t = made[0];
    bool dotted =
        t->name.size() > 1 && t->name[0] == '.' && isalnum(static_cast<unsigned char>(t->name[1]));
    bool nodefault = (t->attr_clear & AM_A_DEFAULT) != 0;
    if (!dotted && !nodefault) {
      am__first_dep_line_done = true;
      am_g->default_goal = t;
      if (am_g->mode != AM_MODE_NATIVE) {
        for (size_t k = 1; k < made.size(); k++) am_g->default_goals_extra.push_back(made[k]);
      }
    }
  }
}

void dot_line(const std::string& text) {
  size_t sp = text.find_first_of(" \t");
  std::string first = sp == std::string::npos ? text : text.substr(0, sp);
  std::string rest = sp == std::string::npos ? std::string() : text.substr(sp);
  std::string w = first.substr(1);
  if (am_ieq(w, "LIBRARY")) {
    std::vector<std::string> names = am_words(mac_expand(rest), AM_TOK_PLAIN);
    for (const auto& n : names) {
      if (am_ieq(n, "CASE") || am_ieq(n, "NOCASE")) continue;
      target_t* t = tgt_lookup(n, 1, 0);
      t->attr_set |= AM_A_LIBRARY;
      t->attr_clear &= ~AM_A_LIBRARY;
      if (n[0] == '.') am_g->lib_exts.push_back(n);
    }
  } else if (const am__directive_t* d = dir_lookup(w);
             d && !(am_ieq(w, "SOURCE") || am_ieq(w.substr(0, 7), "SOURCE."))) {
    am__dot_line_form = true;
    am__run_directive(d, w, rest);
    am__dot_line_form = false;
  } else if (am_ieq(w, "SOURCE")) {
    path_define_multi(mac_expand(rest));
  } else {
    dep_line(first, rest, 1);
  }
  for (const char* v : {"SYSMODE", "SYSTEM", "OS"})
    if (const char* e = getenv(v)) mac_define(v, e, 0, 1);
}

const std::vector<std::string>& am_audit_list(int n) {
  return am__audit_lists[n];
}

bool am_makefiles_affect_reuse() {
  return am__makefiles_affect_reuse;
}

void am_directive_reset() {
  for (auto& l : am__audit_lists) l.clear();
  am__makefiles_affect_reuse = false;
  am__first_dep_line_done = false;
  am__positive = true;
  am__dot_line_form = false;
}

bool am_directive_run_time(const std::string& word) {
  const am__directive_t* d = dir_lookup(word);
  return d && d->run_time;
}

// ---- State macros -------------------------------------------------------

namespace {
bool sm_autodepend_mode(int i, std::string* o) {
  if (i) return false;
  *o = am_bits_to_keywords(static_cast<uint32_t>(am_g->autodepend_mode), am__kw_autodepend, 8);
  return true;
}
bool sm_vexa(int i, std::string* o) {
  if (i) return false;
  *o = am_bits_to_keywords(static_cast<uint32_t>(am_g->vexa_52x), am__kw_vexa, 5);
  return true;
}
bool sm_options(int i, std::string* o) {
  if (i) return false;
  *o = am_bits_to_keywords(static_cast<uint32_t>(am_g->options), am__kw_options, 3);
  return true;
}
bool sm_patch(int i, std::string* o) {
  if (i) return false;
  *o = am_bits_to_keywords(static_cast<uint32_t>(am_g->patch), am__kw_patch, 1);
  return true;
}
bool sm_num(int i, std::string* o, long v) {
  if (i) return false;
  *o = std::to_string(v);
  return true;
}
bool sm_case_macro(int i, std::string* o) {
  return sm_num(i, o, am_g->case_macro ? 1 : 0);
}
bool sm_case_target(int i, std::string* o) {
  return sm_num(i, o, am_g->case_target ? 1 : 0);
}
bool sm_debug(int i, std::string* o) {
  return sm_num(i, o, am_g->debug & 0xff);
}
bool sm_nmake(int i, std::string* o) {
  return sm_num(i, o, am_g->mode == AM_MODE_NMAKE);
}
bool sm_native(int i, std::string* o) {
  return sm_num(i, o, am_g->mode == AM_MODE_NATIVE);
}
bool sm_pmcb(int i, std::string* o) {
  return sm_num(i, o, am_g->mode == AM_MODE_PMCB);
}
bool sm_text(int i, std::string* o, const std::string& v) {
  if (i) return false;
  *o = v;
  return true;
}
bool sm_regex_back(int i, std::string* o) {
  return sm_text(i, o, am_g->regex_char == '\\' ? "\\\\" : "\\");
}
bool sm_regex_char(int i, std::string* o) {
  return sm_text(i, o, std::string(1, am_g->regex_char));
}
bool sm_regex_dot(int i, std::string* o) {
  return sm_text(i, o, am_g->regex_wild == '.' ? std::string(1, am_g->regex_char) + "." : ".");
}
bool sm_regex_wild(int i, std::string* o) {
  return sm_text(i, o, std::string(1, am_g->regex_wild));
}
bool sm_rule_char(int i, std::string* o) {
  return sm_text(i, o, std::string(1, am_g->rule_char));
}
bool sm_shell(int i, std::string* o) {
  return sm_text(i, o,
                 am_g->shell_prog + (am_g->shell_flags.empty() ? "" : " " + am_g->shell_flags));
}
bool sm_suffixes(int i, std::string* o) {
  return sm_text(i, o, rule_suffix_list());
}
bool sm_touch(int i, std::string* o) {
  return sm_text(i, o, "0");
}
bool sm_makeflags(int i, std::string* o) {
  std::string f = am_flags_string();
  return sm_text(i, o, f.empty() ? f : f.substr(1));
}
bool sm_maketargets(int i, std::string* o) {
  std::string r;
  for (size_t k = 0; k < am_g->goals.size(); k++) r += (k ? " " : "") + am_g->goals[k];
  return sm_text(i, o, r);
}
bool sm_inputfile(int i, std::string* o) {
  return sm_text(i, o, am_g->rd.file);
}
bool sm_makestatus(int i, std::string* o) {
  return sm_num(i, o, am_g->exit_status < 0 ? 0 : am_g->exit_status);
}
bool sm_status(int i, std::string* o) {
  return sm_num(i, o, am_g->status_value);
}
bool sm_firsttarget(int i, std::string* o) {
  if (!am_g->goals.empty()) return sm_text(i, o, am_g->goals[0]);
  return sm_text(i, o, am_g->default_goal ? am_g->default_goal->name : std::string());
}
}  // namespace

void smac_register() {
  mac_define_computed(".AUTODEPEND_MODE", sm_autodepend_mode, 6);
  mac_define_computed(".CASE_MACRO", sm_case_macro, 6);
  mac_define_computed(".CASE_TARGET", sm_case_target, 6);
  mac_define_computed(".DEBUG", sm_debug, 6);
  mac_define_computed(".MS_NMAKE", sm_nmake, 6);
  mac_define_computed(".VEXA_52X", sm_vexa, 6);
  mac_define_computed(".OPTIONS", sm_options, 6);
  mac_define_computed(".ALTMAKE", sm_native, 6);
  mac_define_computed(".PATCH", sm_patch, 6);
  mac_define_computed(".POLY_MAKE", sm_pmcb, 6);
  mac_define_computed(".REGEX_BACK", sm_regex_back, 6);
  mac_define_computed(".REGEX_CHAR", sm_regex_char, 6);
  mac_define_computed(".REGEX_DOT", sm_regex_dot, 6);
  mac_define_computed(".REGEX_WILD", sm_regex_wild, 6);
  mac_define_computed(".RULE_CHAR", sm_rule_char, 6);
  mac_define_computed(".SHELL", sm_shell, 6);
  mac_define_computed(".SUFFIXES", sm_suffixes, 6);
  mac_define_computed(".TOUCH", sm_touch, 6);
  mac_define_computed("MAKEFLAGS", sm_makeflags, 6);
  mac_define_computed("MAKETARGETS", sm_maketargets, 6);
  mac_define_computed("INPUTFILE", sm_inputfile, 6);
  mac_define_computed("MAKESTATUS", sm_makestatus, 6);
  mac_define_computed("status", sm_status, 6);
  mac_define_computed("FIRSTTARGET", sm_firsttarget, 2);
  const std::pair<const char*, uint32_t> attrs[] = {{".ALWAYS", AM_A_ALWAYS},
                                                    {".IGNORE", AM_A_IGNORE},
                                                    {".REREAD", AM_A_REREAD},
                                                    {".SILENT", AM_A_SILENT}};
  for (const auto& a : attrs) {
    macro_t* m = mac_define(a.first, "", AM_MF_ATTR_FLAG, 6);
    m->attr_bit = a.second;
  }
  static int zero = 0;
  const std::pair<const char*, int am_state_t::*> flags[] = {
      {".AUTODEPEND", &am_state_t::f_autodepend},
      {".DEBUG_PRINT", &am_state_t::f_debug_print},
      {".DEBUG_RUN", &am_state_t::f_debug_run},
      {".ENVMACROS", &am_state_t::f_envmacros},
      {".ENV_OVERRIDE", &am_state_t::f_env_override},
      {".IGNORE_MFLAGS", &am_state_t::f_ignore_mflags},
      {".KEEPDIR", &am_state_t::f_keepdir},
      {".KEEPWORKING", &am_state_t::f_keepworking},
      {".MAKE_MAKEFILE", &am_state_t::f_make_makefile},
      {".NOEXECUTE", &am_state_t::f_noexecute},
      {".QUERY", &am_state_t::f_query},
      {".REJECT_RULES", &am_state_t::f_reject_rules},
      {".UNIXPATHS", &am_state_t::unixpaths}};
  for (const auto& f : flags) mac_define_flag(f.first, &(am_g->*(f.second)), 6);
  mac_define_flag(".EIGHT_DOT_THREE", &zero, 6);
}
