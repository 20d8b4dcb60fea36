// bldr_macro_efunc.cpp - the built-in functions of macro references:
// "$(name args)" with name one of the rows below.  Every handler gets its
// arguments unexpanded and expands what it needs itself, in the scope it
// needs.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <string>
#include <vector>

#include "ks/fileutl.h"
#include "ks/wild.h"
#include "mf_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_io.h"
#include "mmake/mf_tgt.h"

// $(javaclasses ...) lives with its class mapping in bldr_macro_java.cpp.
int bldr_macro_efunc_javaclasses(list_handle_t list, int flavor,
                                 const std::vector<std::string>& args, mf_flex_string_t** result);

namespace {

constexpr const char* kMacro = "mf/bldr_macro";
constexpr const char* kCat = "bldr_macro_efunc";
#define MACRO_CAT _bldr_macro_mmake_msg_table_adr()

using Args = std::vector<std::string>;
using Handler = int (*)(list_handle_t list, int flavor, const Args& args,
                        mf_flex_string_t** result);

// Expands text in list into out; false when the expansion failed.
bool efunc__expand(list_handle_t list, int flavor, const std::string& text, std::string& out) {
  mf_flex_inline_t b;
  mf_flex_string_t* fs = mf_flex_init(&b);
  mf_flex_append_n(&fs, text.data(), text.size());
  int st = bldr_macro_expand_flex_string(list, flavor, &fs, 1, nullptr, nullptr);
  if (st == 0) out.assign(fs->chars, mf_flex_len(fs));
  mf_flex_free(fs);
  return st == 0;
}

bool efunc__ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string efunc__trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && efunc__ws(s[b])) ++b;
  while (e > b && efunc__ws(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Words of a text: trimmed of white space, then split at blanks and tabs.
std::vector<std::string> efunc__words(const std::string& text) {
  std::string t = efunc__trim(text);
  std::vector<std::string> w;
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    size_t j = i;
    while (j < t.size() && t[j] != ' ' && t[j] != '\t') ++j;
    if (j > i) w.emplace_back(t, i, j - i);
    i = j;
  }
  return w;
}

// An item of a word-list result: a separating blank after anything, then
// the item (an empty item still adds its blank).
void efunc__item(mf_flex_string_t** r, const std::string& item) {
  if (mf_flex_len(*r)) mf_flex_append_n(r, " ", 1);
  if (!item.empty()) mf_flex_append_n(r, item.data(), item.size());
}

void efunc__set(mf_flex_string_t** r, const std::string& s) {
  mf_flex_set(r, s.data(), s.size());
}

// The argument n expanded (false after a failed expansion).
bool efunc__arg(list_handle_t list, int flavor, const Args& a, size_t n, std::string& out) {
  return efunc__expand(list, flavor, a[n], out);
}

bool efunc__matches(const std::string& pat, const std::string& word) {
  const char *pre, *suf;
  size_t pl, sl;
  int no_percent = 0;
  bldr_macro_chpat_parse_patstr(pat.c_str(), pat.size(), &pre, &pl, &suf, &sl, &no_percent);
  if (no_percent) return pat == word;
  const char* stem = nullptr;
  long stem_len = 0;
  return bldr_macro_chpat_match_pattern(word.c_str(), 0, word.size(), pre, pl, suf, sl, &stem,
                                        &stem_len) != 0;
}

int efunc__filter_common(list_handle_t list, int flavor, const Args& a, mf_flex_string_t** r,
                         bool keep) {
  if (a.size() < 2) return 0;
  std::string p, t;
  if (!efunc__arg(list, flavor, a, 0, p) || !efunc__arg(list, flavor, a, 1, t)) return MF_ST_ERROR;
  auto pats = efunc__words(p);
  for (const auto& w : efunc__words(t)) {
    bool hit = std::any_of(pats.begin(), pats.end(),
                           [&](const std::string& q) { return efunc__matches(q, w); });
    if (hit == keep) efunc__item(r, w);
  }
  return 0;
}

int efunc_filter(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__filter_common(l, f, a, r, true);
}
int efunc_filter_out(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__filter_common(l, f, a, r, false);
}

// Directory part and leaf of a word, split at its last "/" or "\".
void efunc__split_leaf(const std::string& w, std::string& dir, std::string& leaf) {
  size_t s = w.find_last_of("/\\");
  if (s == std::string::npos) {
    dir.clear();
    leaf = w;
  } else {
    dir = s == 0 ? w.substr(0, 1) : w.substr(0, s);
    leaf = w.substr(s + 1);
  }
}

// The suffix of a word: from the last "." of its leaf, or empty.
size_t efunc__suffix_pos(const std::string& w) {
  size_t s = w.find_last_of("/\\");
  size_t d = w.rfind('.');
  if (d == std::string::npos || (s != std::string::npos && d < s)) return std::string::npos;
  return d;
}

template <class F>
int efunc__each_word(list_handle_t l, int f, const Args& a, F fn) {
  if (a.empty()) return 0;
  std::string t;
  if (!efunc__arg(l, f, a, 0, t)) return MF_ST_ERROR;
  for (const auto& w : efunc__words(t)) fn(w);
  return 0;
}

int efunc_dir(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__each_word(l, f, a, [&](const std::string& w) {
    size_t s = w.find_last_of("/\\");
    std::string d = s == std::string::npos ? std::string(".") : w.substr(0, s + 1);
    if (d.back() != '/' && d.back() != '\\') d += bldr_pname_sep_string_for_scripts;
    efunc__item(r, d);
  });
}

int efunc_notdir(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__each_word(l, f, a, [&](const std::string& w) {
    if (w.back() == '/' || w.back() == '\\') return;
    std::string d, leaf;
    efunc__split_leaf(w, d, leaf);
    efunc__item(r, leaf);
  });
}

int efunc_basename(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__each_word(l, f, a, [&](const std::string& w) {
    size_t d = efunc__suffix_pos(w);
    efunc__item(r, d == std::string::npos ? w : w.substr(0, d));
  });
}

int efunc_suffix(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__each_word(l, f, a, [&](const std::string& w) {
    size_t d = efunc__suffix_pos(w);
    efunc__item(r, d == std::string::npos ? std::string() : w.substr(d));
  });
}

// A decimal argument; false after message 25.
bool efunc__number(const std::string& text, const char* which, const char* fn, long* n) {
  std::string t = efunc__trim(text);
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  if (t.empty() || *end || errno) {
    MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 25, which, fn, text.c_str());
    return false;
  }
  *n = v;
  return true;
}

int efunc_word(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  if (a.empty()) return 0;
  std::string ns, t;
  long n;
  if (!efunc__arg(l, f, a, 0, ns)) return MF_ST_ERROR;
  if (!efunc__number(ns, "first", "word", &n)) return MF_ST_ERROR;
  if (a.size() < 2) return 0;
  if (!efunc__arg(l, f, a, 1, t)) return MF_ST_ERROR;
  auto w = efunc__words(t);
  // An index outside the list gives the empty text.
  if (n >= 1 && static_cast<size_t>(n) <= w.size()) efunc__set(r, w[n - 1]);
  return 0;
}

int efunc_words(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  size_t n = 0;
  if (!a.empty()) {
    std::string t;
    if (!efunc__arg(l, f, a, 0, t)) return MF_ST_ERROR;
    n = efunc__words(t).size();
  }
  efunc__set(r, std::to_string(n));
  return 0;
}

int efunc_firstword(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  if (a.empty()) return 0;
  std::string t;
  if (!efunc__arg(l, f, a, 0, t)) return MF_ST_ERROR;
  auto w = efunc__words(t);
  if (!w.empty()) efunc__set(r, w[0]);
  return 0;
}

int efunc_wordlist(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  if (a.size() < 3) {
    MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 26, "wordlist");
    return MF_ST_ERROR;
  }
  std::string s1, s2, t;
  long b, e;
  if (!efunc__arg(l, f, a, 0, s1) || !efunc__number(s1, "first", "wordlist", &b))
    return MF_ST_ERROR;
  if (!efunc__arg(l, f, a, 1, s2) || !efunc__number(s2, "second", "wordlist", &e))
    return MF_ST_ERROR;
  if (!efunc__arg(l, f, a, 2, t)) return MF_ST_ERROR;
  if (e < b) std::swap(b, e);
  if (b == 0) return 0;
  auto w = efunc__words(t);
  for (size_t i = 0; i < w.size(); ++i) {
    long pos = static_cast<long>(i) + 1;
    if (pos >= b && pos <= e) efunc__item(r, w[i]);
  }
  return 0;
}

int efunc_strip(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__each_word(l, f, a, [&](const std::string& w) { efunc__item(r, w); });
}

int efunc__affix(list_handle_t l, int f, const Args& a, mf_flex_string_t** r, bool prefix) {
  if (a.size() < 2) return 0;
  std::string x, t;
  if (!efunc__arg(l, f, a, 0, x) || !efunc__arg(l, f, a, 1, t)) return MF_ST_ERROR;
  for (const auto& w : efunc__words(t)) efunc__item(r, prefix ? x + w : w + x);
  return 0;
}
int efunc_addprefix(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__affix(l, f, a, r, true);
}
int efunc_addsuffix(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__affix(l, f, a, r, false);
}

int efunc_join(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  if (a.size() == 1) return efunc_strip(l, f, a, r);
  if (a.size() < 2) return 0;
  std::string t1, t2;
  if (!efunc__arg(l, f, a, 0, t1) || !efunc__arg(l, f, a, 1, t2)) return MF_ST_ERROR;
  auto w1 = efunc__words(t1), w2 = efunc__words(t2);
  for (size_t i = 0; i < std::max(w1.size(), w2.size()); ++i)
    efunc__item(r,
                (i < w1.size() ? w1[i] : std::string()) + (i < w2.size() ? w2[i] : std::string()));
  return 0;
}

int efunc_findstring(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  if (a.size() < 2) return 0;
  std::string x, t;
  if (!efunc__arg(l, f, a, 0, x) || !efunc__arg(l, f, a, 1, t)) return MF_ST_ERROR;
  if (t.find(x) != std::string::npos) efunc__set(r, x);
  return 0;
}

int efunc_subst(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  if (a.size() < 3) return 0;
  std::string from, to, t;
  if (!efunc__arg(l, f, a, 0, from) || !efunc__arg(l, f, a, 1, to) || !efunc__arg(l, f, a, 2, t))
    return MF_ST_ERROR;
  std::string out;
  if (from.empty()) {
    out = t + to;
  } else {
    out.reserve(t.size());
    size_t i = 0;
    for (size_t at; (at = t.find(from, i)) != std::string::npos; i = at + from.size()) {
      out.append(t, i, at - i);
      out += to;
    }
    out.append(t, i, std::string::npos);
  }
  efunc__set(r, out);
  return 0;
}

int efunc_patsubst(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  if (a.size() < 3) return 0;
  std::string p, q, t;
  if (!efunc__arg(l, f, a, 0, p) || !efunc__arg(l, f, a, 1, q) || !efunc__arg(l, f, a, 2, t))
    return MF_ST_ERROR;
  efunc__set(r, t);
  if (p.empty()) return 0;
  mf_flex_inline_t bp, bq;
  mf_flex_string_t *fp = mf_flex_init(&bp), *fq = mf_flex_init(&bq);
  mf_flex_append_n(&fp, p.data(), p.size());
  mf_flex_append_n(&fq, q.data(), q.size());
  bldr_macro_chpat(f, r, fp, fq, nullptr);
  mf_flex_free(fp);
  mf_flex_free(fq);
  return 0;
}

int efunc_sort(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  if (a.empty()) return 0;
  std::string t;
  if (!efunc__arg(l, f, a, 0, t)) return MF_ST_ERROR;
  auto w = efunc__words(t);
  std::sort(w.begin(), w.end());  // std::string compares bytes as unsigned
  w.erase(std::unique(w.begin(), w.end()), w.end());
  for (const auto& x : w) efunc__item(r, x);
  return 0;
}

int efunc_wildcard(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  if (a.empty()) return 0;
  std::string t;
  if (!efunc__arg(l, f, a, 0, t)) return MF_ST_ERROR;
  std::string found;
  for (const auto& w : efunc__words(t)) {
    char* out = nullptr;
    if (wild_glob(w.c_str(), ".", &out) != 0 || !out) {
      stg_free(out);
      continue;
    }
    std::string names = out;
    stg_free(out);
    if (bldr_pname_sep_char_for_scripts == '/') std::replace(names.begin(), names.end(), '\\', '/');
    found += ' ';
    found += names;
  }
  for (const auto& w : efunc__words(found))
    if (fileutl_exists(w.c_str(), 0)) efunc__item(r, w);
  return 0;
}

// Runs the command through SHELL as an argument vector (SHELL's words, "-c"
// and the text), so the text reaches one shell exactly as written and flags
// written into SHELL apply; without SHELL the standard shell runs it.
int efunc_shell(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  if (a.empty()) return 0;
  std::string cmd;
  if (!efunc__arg(l, f, a, 0, cmd)) return MF_ST_ERROR;
  const char* sh = bldr_macro_lookup(l, "SHELL", nullptr);
  std::string shell = sh && *sh ? efunc__trim(sh) : std::string("/bin/sh");
  int status = 0;
  char* out = nullptr;
  // A failed or non-zero command still gives whatever output it made.
  if (mf_utl_fetch_argv_output(shell.c_str(), cmd.c_str(), MF_AREA_HEAP, &status, &out) == 0 &&
      out) {
    mf_flex_append_str(r, out);
    stg_free(out);
  }
  return 0;
}

// A scope of one table in front of the tables of list for which keep holds.
list_handle_t efunc__scope(bldr_macro_table_t* front, list_handle_t list, bool hide_call_args) {
  list_handle_t l = list_create(nullptr, 0);
  if (!l) return nullptr;
  list_append(l, front);
  for (size_t i = 0; i < list_count(list); ++i) {
    auto* t = static_cast<bldr_macro_table_t*>(list_nth(list, i));
    if (hide_call_args && t->origin == BLDR_MACRO_ORIGIN_CALL_ARGS) continue;
    list_append(l, t);
  }
  return l;
}

int efunc_foreach(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  if (a.size() < 3) return 0;
  std::string var, t;
  if (!efunc__arg(l, f, a, 0, var) || !efunc__arg(l, f, a, 1, t)) return MF_ST_ERROR;
  for (const auto& w : efunc__words(t)) {
    bldr_macro_table_t* tab = bldr_macro_init_table(1, BLDR_MACRO_ORIGIN_AUTOMATIC, MF_AREA_HEAP);
    if (!tab) return MF_ST_ERROR;
    bldr_macro_define(tab, var.c_str(), w.c_str(), 1);
    list_handle_t scope = efunc__scope(tab, l, false);
    std::string body;
    bool ok = scope && efunc__expand(scope, f, a[2], body);
    list_destroy(&scope);
    bldr_macro_term_table(tab);
    if (!ok) return MF_ST_ERROR;
    efunc__item(r, body);
  }
  return 0;
}

int efunc_origin(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  std::string n;
  if (a.empty() || a[0].empty()) {
    efunc__set(r, "undefined");
    return 0;
  }
  if (!efunc__arg(l, f, a, 0, n)) return MF_ST_ERROR;
  efunc__set(r,
             n == "MAKEFLAGS" ? "file" : bldr_macro_origin_word(bldr_macro_origin(l, n.c_str())));
  return 0;
}

const bldr_macro_efunc_t* efunc__find(const char* name, size_t len);

// Splits the argument text at the commas outside references, the last of
// max arguments taking the rest; an empty text has no arguments.
Args efunc__split(const std::string& text, size_t max) {
  Args out;
  if (text.empty() || max == 0) return out;
  size_t at = 0;
  for (;;) {
    size_t comma;
    if (out.size() + 1 >= max ||
        !bldr_macro_find_tag(text.c_str(), at, text.size(), "$,", &comma)) {
      out.emplace_back(text, at, std::string::npos);
      return out;
    }
    out.emplace_back(text, at, comma - at);
    at = comma + 1;
  }
}

int efunc_call(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  const std::string none = "<null>";
  const std::string name0 = a.empty() ? std::string() : a[0];
  MF_TRACE(kCat, 4, MACRO_CAT, 39, name0.c_str(), a.size() > 1 ? a[1].c_str() : none.c_str());
  std::string name;
  int st = MF_ST_ERROR;
  bldr_macro_table_t* tab = nullptr;
  list_handle_t scope = nullptr;
  std::string text, out;
  size_t bound = 2;
  if (a.size() > 1) bound += static_cast<size_t>(std::count(a[1].begin(), a[1].end(), ','));
  do {
    if (!efunc__expand(l, f, name0, name)) break;
    MF_TRACE(kCat, 4, MACRO_CAT, 42, name.c_str());
    tab = bldr_macro_init_table(bound, BLDR_MACRO_ORIGIN_CALL_ARGS, MF_AREA_HEAP);
    if (!tab) break;
    bldr_macro_define(tab, "0", name.c_str(), 1);
    bool ok = true;
    if (a.size() > 1) {
      Args pieces = efunc__split(a[1], bound);
      for (size_t i = 0; ok && i < pieces.size(); ++i) {
        std::string v;
        ok = efunc__expand(l, f, pieces[i], v);
        if (ok) bldr_macro_define(tab, std::to_string(i + 1).c_str(), v.c_str(), 1);
      }
    }
    if (!ok) break;
    scope = efunc__scope(tab, l, true);
    if (!scope) break;
    if (efunc__find(name.c_str(), name.size())) {
      text = "$(" + name + " " + (a.size() > 1 ? a[1] : std::string()) + ")";
      MF_TRACE(kCat, 4, MACRO_CAT, 43, name.c_str(), text.c_str());
    } else {
      text = "$(" + name + ")";
      MF_TRACE(kCat, 4, MACRO_CAT, 44, name.c_str(), text.c_str());
    }
    if (!efunc__expand(scope, f, text, out)) break;
    efunc__set(r, out);
    MF_TRACE(kCat, 4, MACRO_CAT, 40, name0.c_str(), out.c_str());
    st = 0;
  } while (false);
  if (st) {
    mf_flex_clear(*r);
    MF_TRACE(kCat, 4, MACRO_CAT, 41, name0.c_str());
  }
  list_destroy(&scope);
  if (tab) bldr_macro_term_table(tab);
  return st;
}

int efunc_if(list_handle_t l, int f, const Args& a0, mf_flex_string_t** r) {
  Args a = a0.empty() ? Args{std::string()} : a0;
  const char* none = "<null>";
  MF_TRACE(kCat, 4, MACRO_CAT, 45, a[0].c_str(), a.size() > 1 ? a[1].c_str() : none,
           a.size() > 2 ? a[2].c_str() : none);
  std::string cond, out;
  bool ok = true;
  if (a.size() < 2) {
    MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 26, "if");
    ok = false;
  }
  if (ok) ok = efunc__expand(l, f, efunc__trim(a[0]), cond);
  if (ok) {
    if (cond.empty()) {
      MF_TRACE(kCat, 4, MACRO_CAT, 49, a[0].c_str());
      if (a.size() > 2) ok = efunc__expand(l, f, a[2], out);
    } else {
      MF_TRACE(kCat, 4, MACRO_CAT, 48, a[0].c_str());
      ok = efunc__expand(l, f, a[1], out);
    }
  }
  if (!ok) {
    mf_flex_clear(*r);
    MF_TRACE(kCat, 4, MACRO_CAT, 47, a[0].c_str());
    return MF_ST_ERROR;
  }
  efunc__set(r, out);
  MF_TRACE(kCat, 4, MACRO_CAT, 46, a[0].c_str(), out.c_str());
  return 0;
}

int efunc__and_or(list_handle_t l, int f, const Args& a, mf_flex_string_t** r, bool is_and) {
  const char* fn = is_and ? "and" : "or";
  std::string first = a.empty() ? std::string() : a[0];
  std::string rest = a.size() > 1 ? a[1] : std::string();
  MF_TRACE(kCat, 4, MACRO_CAT, 50, fn, first.c_str(), a.size() > 1 ? "," : "", rest.c_str());
  std::string cur = first, val;
  bool more = a.size() > 1;
  for (;;) {
    if (!efunc__expand(l, f, efunc__trim(cur), val)) {
      mf_flex_clear(*r);
      MF_TRACE(kCat, 4, MACRO_CAT, 52, fn);
      return MF_ST_ERROR;
    }
    if (val.empty() == is_and || !more) break;
    Args next = efunc__split(rest, 2);
    if (next.empty()) next.emplace_back();
    cur = next[0];
    more = next.size() > 1;
    if (more) rest = next[1];
  }
  efunc__set(r, val);
  MF_TRACE(kCat, 4, MACRO_CAT, 51, fn, val.c_str());
  return 0;
}
int efunc_and(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__and_or(l, f, a, r, true);
}
int efunc_or(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__and_or(l, f, a, r, false);
}

// A trace line of a direct format text at level 3.
void efunc__trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void efunc__trace(const char* fmt, ...) {
  if (!mf_trace_gate(kCat, 3)) return;
  va_list ap, ap2;
  va_start(ap, fmt);
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string buf(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(buf.data(), buf.size() + 1, fmt, ap2);
  va_end(ap2);
  mf_utl_imsg_print_shared_bigstr(IMSG_TRACE, kCat, buf.c_str());
}
#define EFUNC_TRACE(...) efunc__trace(__VA_ARGS__)

int efunc_value(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  mf_flex_clear(*r);
  if (a.empty()) return 0;
  EFUNC_TRACE("GNU $(value()):Argument is %s.\n", a[0].c_str());
  std::string n;
  if (!efunc__expand(l, f, a[0], n)) {
    EFUNC_TRACE("GNU $(value()):Error expanding argument: %s.\n", a[0].c_str());
    return MF_ST_ERROR;
  }
  const char* v = bldr_macro_lookup(l, n.c_str(), nullptr);
  if (v) {
    EFUNC_TRACE("GNU $(value()):lookup:returned %s\n", v);
    mf_flex_append_str(r, v);
  } else {
    EFUNC_TRACE("GNU $(value()):lookup:returned NULL.\n");
  }
  EFUNC_TRACE("GNU $(value()):Done.\n");
  return 0;
}

int efunc_eval(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  mf_flex_clear(*r);
  std::string arg = a.empty() ? std::string() : a[0];
  EFUNC_TRACE("GNU $(eval()):Argument is %s.\n", arg.c_str());
  std::string text;
  if (!efunc__expand(l, f, arg, text)) {
    EFUNC_TRACE("GNU $(eval()):Error expanding argument: %s.\n", arg.c_str());
    return MF_ST_ERROR;
  }
  text += '\n';
  if (!mf_io_parser_existent()) {
    EFUNC_TRACE("GNU $(eval()):Run time expansion: %s \n", text.c_str());
    return MF_ST_ERROR;
  }
  // The parse may change the lists an automatic-macro table reads.
  mf_tgt_take_borrowed_lists();
  int pushed = mf_io_push_eval_str(text.c_str());
  if (pushed == MF_IO_EVAL_TOO_DEEP || pushed == MF_IO_EVAL_TOO_MANY) {
    // Text that evaluates itself again: one message, naming the macro
    // the evaluated text came from, and the parse fails.
    std::string name = bldr_macro_first_name(f, arg.c_str());
    if (name.empty()) name = efunc__trim(arg).substr(0, 256);
    if (pushed == MF_IO_EVAL_TOO_DEEP)
      MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 56, name.c_str(),
             static_cast<int>(MF_IO_MAX_EVAL_DEPTH));
    else
      MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 57, name.c_str(),
             static_cast<unsigned long>(MF_IO_MAX_EVAL_COUNT));
    mf_parse_error_flag = 1;
    return MF_ST_ERROR;
  }
  if (pushed == MF_IO_EVAL_REFUSED) {
    // After a limit the parse has failed: later evaluations do nothing.
    mf_parse_error_flag = 1;
    return 0;
  }
  if (pushed != 0) {
    EFUNC_TRACE("GNU $(eval()):Could not push argument to stream:%s.\n", text.c_str());
    return 1;
  }
  EFUNC_TRACE("GNU $(eval()):Done.\n");
  return 0;
}

int efunc__report(list_handle_t l, int f, const Args& a, mf_flex_string_t** r, char which) {
  if (which != 'w' && which != 'e' && which != 'i')
    pfm_assert_fail("warning_or_error == 'w' || warning_or_error == 'e' || warning_or_error == 'i'",
                    __FILE__, __LINE__);
  if (a.empty()) {
    if (which == 'e') pfm_raise(2);
    return 0;
  }
  mf_flex_clear(*r);
  EFUNC_TRACE("GNU $(info/warning/error()):Argument is %s.\n", a[0].c_str());
  std::string text;
  if (!efunc__expand(l, f, a[0], text)) {
    EFUNC_TRACE("GNU $(info/warning/error()):Error expanding argument: %s.\n", a[0].c_str());
    return MF_ST_ERROR;
  }
  const char* file = mf_io_source_file ? mf_io_source_file : "";
  if (which == 'i') {
    MF_MSG(IMSG_OUTPUT, kMacro, MACRO_CAT, 54, text.c_str());
  } else if (which == 'w') {
    MF_MSG(IMSG_OUTPUT, kMacro, MACRO_CAT, 53, file, static_cast<int>(mf_io_spos_line()),
           text.c_str());
  } else {
    MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 53, file, static_cast<int>(mf_io_spos_line()),
           text.c_str());
    pfm_raise(2);
  }
  return 0;
}
int efunc_info(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__report(l, f, a, r, 'i');
}
int efunc_warning(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__report(l, f, a, r, 'w');
}
int efunc_error(list_handle_t l, int f, const Args& a, mf_flex_string_t** r) {
  return efunc__report(l, f, a, r, 'e');
}

struct efunc_row {
  bldr_macro_efunc_t pub;
  Handler handler;
  size_t max_args;
};

#define EFUNC_ROW(n, h, m, dd) \
  { {n, dd}, h, m }
const efunc_row kRows[] = {
    EFUNC_ROW("filter", efunc_filter, 2, 1),
    EFUNC_ROW("filter-out", efunc_filter_out, 2, 1),
    EFUNC_ROW("dir", efunc_dir, 1, 1),
    EFUNC_ROW("notdir", efunc_notdir, 1, 1),
    EFUNC_ROW("basename", efunc_basename, 1, 1),
    EFUNC_ROW("suffix", efunc_suffix, 1, 1),
    EFUNC_ROW("word", efunc_word, 2, 1),
    EFUNC_ROW("words", efunc_words, 1, 1),
    EFUNC_ROW("firstword", efunc_firstword, 1, 1),
    EFUNC_ROW("wordlist", efunc_wordlist, 3, 1),
    EFUNC_ROW("strip", efunc_strip, 1, 1),
    EFUNC_ROW("addprefix", efunc_addprefix, 2, 1),
    EFUNC_ROW("addsuffix", efunc_addsuffix, 2, 1),
    EFUNC_ROW("join", efunc_join, 2, 1),
    EFUNC_ROW("findstring", efunc_findstring, 2, 1),
    EFUNC_ROW("subst", efunc_subst, 3, 1),
    EFUNC_ROW("wildcard", efunc_wildcard, 1, 1),
    EFUNC_ROW("patsubst", efunc_patsubst, 3, 1),
    EFUNC_ROW("shell", efunc_shell, 1, 0),
    EFUNC_ROW("sort", efunc_sort, 1, 1),
    EFUNC_ROW("foreach", efunc_foreach, 3, 1),
    EFUNC_ROW("origin", efunc_origin, 1, 1),
    EFUNC_ROW("javaclasses", bldr_macro_efunc_javaclasses, 2, 0),
    EFUNC_ROW("call", efunc_call, 2, 1),
    EFUNC_ROW("if", efunc_if, 3, 1),
    EFUNC_ROW("and", efunc_and, 2, 1),
    EFUNC_ROW("or", efunc_or, 2, 1),
    EFUNC_ROW("eval", efunc_eval, 1, 0),
    EFUNC_ROW("value", efunc_value, 1, 1),
    EFUNC_ROW("warning", efunc_warning, 1, 1),
    EFUNC_ROW("error", efunc_error, 1, 1),
    EFUNC_ROW("info", efunc_info, 1, 1),
};

const bldr_macro_efunc_t* efunc__find(const char* name, size_t len) {
  for (const auto& row : kRows)
    if (std::strlen(row.pub.name) == len && std::strncmp(row.pub.name, name, len) == 0)
      return &row.pub;
  return nullptr;
}

}  // namespace

const bldr_macro_efunc_t* bldr_macro_efunc_lookup(const char* name, size_t len) {
  return efunc__find(name, len);
}

int bldr_macro_efunc_apply(const bldr_macro_efunc_t* fn, const char* args, list_handle_t list,
                           int flavor, mf_flex_string_t** value) {
  const auto* row = reinterpret_cast<const efunc_row*>(fn);
  Args a = efunc__split(args ? args : "", row->max_args);
  mf_flex_clear(*value);
  return row->handler(list, flavor, a, value);
}
