// am_macro.cpp - macro definition with its six precedence levels, full and
// partial expansion, the dynamic and computed macros, the word modifiers
// and the built-in macros.
//
// Expansion writes into growing strings: no value, line or name is cut.
// A macro being expanded carries AM_MF_EXPANDING, so a definition that
// refers to itself yields nothing for the inner reference instead of
// recursing without end.

#include <glob.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "am_int.h"

// Values and references nest at most this deep; a deeper chain is reported
// as recursion rather than running the stack out.
static const int AM_EXPAND_DEPTH_MAX = 256;

// ---- Definition ---------------------------------------------------------

static macro_t* am__new_macro(const std::string& name) {
  am_g->macro_store.emplace_back();
  macro_t* m = &am_g->macro_store.back();
  m->hash_next = nullptr;
  m->fn = nullptr;
  m->flag = nullptr;
  m->attr_bit = 0;
  m->level = 0;
  m->mflags = 0;
  m->line = 0;
  m->shadowed = false;
  m->name = name;
  return m;
}

static void am__origin(macro_t* m) {
  if (!am_g->rd.file.empty()) {
    m->file = am_g->rd.file;
    m->line = am_g->rd.line;
  } else {
    m->file = am_g->place;
    m->line = 0;
  }
}

macro_t* mac_lookup(const std::string& name, bool quiet) {
  macro_t* m = am_macro_find(name);
  if (m && (m->mflags & AM_MF_ALIAS)) m = am_macro_find(m->value);
  if (!m && !quiet && (am_g->debug & 2) && !am_g->reading_init)
    am_warn(AM_M_MACRO_NOT_FOUND, name.c_str());
  return m;
}

// An older definition of lower precedence, kept behind the current one so
// that the print-out can show both.
static void am__shadow(macro_t* cur, const std::string& name, const std::string& value,
                       uint16_t mflags, int level) {
  macro_t* old = nullptr;
  for (macro_t* o = cur->hash_next; o; o = o->hash_next)
    if (o->shadowed && o->name == cur->name) {
      old = o;
      break;
    }
  if (!old) {
    old = am__new_macro(name);
    old->shadowed = true;
    old->hash = cur->hash;
    old->fold = cur->fold;
    old->hash_next = cur->hash_next;
    cur->hash_next = old;
  }
  if (old->level > level) return;
  old->value = value;
  old->mflags = mflags;
  old->level = static_cast<uint16_t>(level);
  am__origin(old);
}

macro_t* mac_define(const std::string& name0, const std::string& value, uint16_t mflags,
                    int level) {
  std::string name = am_trim(name0);
  if (level > 5) {
    macro_t* m = am__new_macro(name);
    if (macro_t* old = am_macro_find(name)) old->shadowed = true;
    m->value = value;
    m->mflags = mflags;
    m->level = static_cast<uint16_t>(level);
    am__origin(m);
    am_macro_insert(m);
    return m;
  }
  macro_t* m = am_macro_find(name);
  if (m && (m->mflags & AM_MF_ALIAS)) {
    macro_t* target = am_macro_find(m->value);
    if (target) m = target;
  }
  if (!m) {
    m = am__new_macro(name);
    m->value = value;
    m->mflags = mflags;
    m->level = static_cast<uint16_t>(level);
    am__origin(m);
    am_macro_insert(m);
    return m;
  }
  int eff_new = level, eff_old = m->level;
  if (am_g->f_env_override) {
    if (eff_new == 1) eff_new = 3;
    if (eff_old == 1) eff_old = 3;
  }
  if (eff_new < eff_old) {
    if (m->level == 6 && level != 1)
      am_warn(AM_M_PREDEFINED, name.c_str());
    else if (m->level < 6)
      am__shadow(m, name, value, mflags, level);
    return m;
  }
  m->mflags = static_cast<uint16_t>((m->mflags & 0xf) | mflags);
  m->value = value;
  m->fn = nullptr;
  m->flag = nullptr;
  m->level = static_cast<uint16_t>(level);
  am__origin(m);
  return m;
}

macro_t* mac_define_computed(const std::string& name, am_macro_fn fn, int level) {
  macro_t* m = mac_define(name, "", AM_MF_COMPUTED, level);
  m->fn = fn;
  return m;
}

macro_t* mac_define_flag(const std::string& name, int* flag, int level) {
  macro_t* m = mac_define(name, "", AM_MF_FLAG, level);
  m->flag = flag;
  return m;
}

void mac_append(const std::string& name, const std::string& text, int level, bool prepend) {
  macro_t* m = mac_lookup(name, true);
  size_t lead = text.find_first_not_of(" \t");
  std::string body = lead == std::string::npos ? std::string() : text.substr(lead);
  if (!m) {
    mac_define(name, body, 0, level);
    return;
  }
  if (m->level > level) return;
  std::string add = (m->mflags & AM_MF_SIMPLE) ? mac_expand(body) : body;
  std::string sep = (lead != 0 && !text.empty()) ? " " : "";
  m->value = prepend ? add + sep + m->value : m->value + sep + add;
  am__origin(m);
}

void mac_define_now(const std::string& name, const std::string& text) {
  std::string v = mac_expand(text);
  mac_define(name, v, AM_MF_SIMPLE, 2);
}

// ---- Dynamic values -----------------------------------------------------

static std::string am__quote_name(const std::string& s) {
  if (s.find_first_of(" \t\"") == std::string::npos) return s;
  std::string r = "\"";
  size_t bs = 0;
  for (char c : s) {
    if (c == '\\') {
      bs++;
      continue;
    }
    if (c == '"') {
      r.append(bs * 2, '\\');
      r += "\\\"";
    } else {
      r.append(bs, '\\');
      r += c;
    }
    bs = 0;
  }
  r.append(bs, '\\');
  return r + "\"";
}

static std::string am__strip_ext(const std::string& p) {
  std::string ext = am_extension(p);
  return ext.empty() ? p : p.substr(0, p.size() - ext.size());
}

static std::string am__dynamic(const std::string& name) {
  target_t* t = am_g->cur_target;
  if (name == "<") {
    if (!t) return am_g->reading ? "source_directory/" : "";
    target_t* s = t->infer_src;
    if (!s) return "";
    return am__quote_name(am_written_name(s).empty() ? am_path(s) : am_written_name(s));
  }
  if (!t) {
    if (am_g->debug & 2) am_warn(AM_M_MACRO_NO_VALUE, name.c_str());
    return "";
  }
  if (name == "@") {
    if (!t->group_next) return am__quote_name(am_path(t));
    target_t* head = t;
    for (target_t* g = t->group_next; g != t; g = g->group_next)
      if (g->state & AM_TS_GROUP_HEAD) head = g;
    std::string r = am__quote_name(am_path(head));
    for (target_t* g = head->group_next; g && g != head; g = g->group_next)
      r += " " + am__quote_name(am_path(g));
    return r;
  }
  if (name == "*") return am__quote_name(am__strip_ext(am_path(t)));
  if (name == "%") return am__quote_name(am_path(t));
  std::string r;
  for (dep_node_t* d = t->deps; d; d = d->next) {
    if (name == "?" && (d->tgt->attr_clear & AM_A_COMPARE)) continue;
    if (!r.empty()) r += ' ';
    r += am__quote_name(am_path(d->tgt));
  }
  return r;
}

std::string mac_macro_value(macro_t* m) {
  if ((m->mflags & AM_MF_EXPANDING) || am_g->expand_depth >= AM_EXPAND_DEPTH_MAX) {
    am_warn(AM_M_RECURSIVE, m->name.c_str(), m->value.c_str());
    return "";
  }
  m->mflags |= AM_MF_EXPANDING;
  am_g->expand_depth++;
  std::string out;
  try {
    if (m->mflags & (AM_MF_DYN_TARGET | AM_MF_DYN_SOURCE)) {
      out = am__dynamic(m->name);
    } else if (m->mflags & AM_MF_ATTR_FLAG) {
      out = (am_g->glob_set & m->attr_bit) ? "1" : "0";
    } else if (m->mflags & AM_MF_FLAG) {
      out = (m->flag && *m->flag) ? "1" : "0";
    } else if ((m->mflags & AM_MF_COMPUTED) && m->fn) {
      std::string w;
      for (int i = 0; m->fn(i, &w); i++) {
        if (i) out += ' ';
        out += w;
        w.clear();
      }
    } else if (m->mflags & AM_MF_CMDLINE_LIST) {
      for (auto* bucket : am_g->macros)
        for (macro_t* x = bucket; x; x = x->hash_next)
          if (!x->shadowed && x->level == 5) {
            if (!out.empty()) out += ' ';
            out += x->name + "=" + am__quote_name(x->value);
          }
    } else if (m->value.empty()) {
      if (am_g->debug & 2) am_warn(AM_M_MACRO_NO_VALUE, m->name.c_str());
    } else if (m->mflags & AM_MF_SIMPLE) {
      out = m->value;
    } else {
      out = mac_expand(m->value);
    }
  } catch (...) {
    m->mflags &= static_cast<uint16_t>(~AM_MF_EXPANDING);
    am_g->expand_depth--;
    throw;
  }
  m->mflags &= static_cast<uint16_t>(~AM_MF_EXPANDING);
  am_g->expand_depth--;
  return out;
}

bool mac_is_defined(const std::string& name) {
  macro_t* m = mac_lookup(name, true);
  if (!m) return false;
  if ((m->mflags & AM_MF_COMPUTED) && m->fn) {
    std::string w;
    return m->fn(0, &w);
  }
  return true;
}

bool mac_value(const std::string& name, std::string* out) {
  macro_t* m = mac_lookup(name, true);
  if (!m) return false;
  *out = mac_macro_value(m);
  return out->find_first_not_of(" \t") != std::string::npos;
}

// ---- Expansion ----------------------------------------------------------

// The closing bracket matching s[open]; npos when missing.
static size_t am__match_close(const std::string& s, size_t open) {
  char o = s[open], c = o == '(' ? ')' : o == '{' ? '}' : ']';
  int depth = 0;
  for (size_t i = open; i < s.size(); i++) {
    if (s[i] == o)
      depth++;
    else if (s[i] == c && --depth == 0)
      return i;
  }
  return std::string::npos;
}

static void am__expand(const std::string& in, int mode, std::string& out);

static bool am__qualifies(macro_t* m, int mode) {
  if (!m) return false;
  if (mode == 1) return (m->mflags & AM_MF_REDEFINING) != 0;
  return m->level < 5 && !(m->mflags & AM_MF_LATE);
}

// written gives the reference as written; it is asked only when a partial
// expansion leaves the reference standing.
template <typename Written>
static void am__reference(const std::string& name, const std::string& mods, bool has_mods,
                          const Written& written, int mode, std::string& out) {
  if (mode != 0) {
    macro_t* m = mac_lookup(name, true);
    if (!am__qualifies(m, mode)) {
      out += written();
      return;
    }
  }
  macro_t* m = mac_lookup(name, false);
  std::string v = m ? mac_macro_value(m) : std::string();
  if (has_mods) v = mac_apply_modifiers(v, mods);
  out += v;
}

static void am__expand(const std::string& in, int mode, std::string& out) {
  const char mc = am_g->macro_char;
  // References nested deeper than values may nest stay as written.
  if (am_g->expand_depth >= AM_EXPAND_DEPTH_MAX) {
    out += in;
    return;
  }
  struct depth_guard {
    depth_guard() { am_g->expand_depth++; }
    ~depth_guard() { am_g->expand_depth--; }
  } guard;
  size_t i = 0, n = in.size();
  while (i < n) {
    size_t d = in.find(mc, i);
    if (d == std::string::npos) {
      out.append(in, i, std::string::npos);
      break;
    }
    out.append(in, i, d - i);
    if (d + 1 >= n) {
      out += mc;
      break;
    }
    char c = in[d + 1];
    if (c == mc) {
      out += mc;
      if (mode != 0) out += mc;
      i = d + 2;
      continue;
    }
    if (c == '(' || c == '{') {
      size_t close = am__match_close(in, d + 1);
      if (close == std::string::npos)
        am_fatal(AM_M_MISSING, c == '(' ? ')' : '}', in.substr(d).c_str());
      std::string body = in.substr(d + 2, close - d - 2);
      // The name ends at the first ',' or ':' outside parentheses.
      int depth = 0;
      size_t sep = std::string::npos;
      for (size_t k = 0; k < body.size(); k++) {
        char b = body[k];
        if (b == '(' || b == '{') depth++;
        if (b == ')' || b == '}') depth--;
        if (depth == 0 && (b == ',' || b == ':')) {
          sep = k;
          break;
        }
      }
      std::string name_raw = sep == std::string::npos ? body : body.substr(0, sep);
      std::string mods_raw = sep == std::string::npos ? std::string() : body.substr(sep + 1);
      // A name or modifier list without references is its own expansion.
      std::string name, mods;
      if (name_raw.find(mc) == std::string::npos)
        name = name_raw;
      else
        am__expand(name_raw, mode, name);
      if (mods_raw.find(mc) == std::string::npos)
        mods = mods_raw;
      else
        am__expand(mods_raw, mode, mods);
      name = am_trim(name);
      auto written = [&]() {
        return std::string(1, mc) + c + name_raw +
               (sep == std::string::npos ? "" : "," + mods_raw) + (c == '(' ? ")" : "}");
      };
      am__reference(name, mods, sep != std::string::npos, written, mode, out);
      i = close + 1;
      continue;
    }
    if (c == '[') {
      size_t close = am__match_close(in, d + 1);
      if (close == std::string::npos) {
        out.append(in, d, std::string::npos);
        break;
      }
      if (mode != 0)
        out.append(in, d, close - d + 1);
      else
        out += mac_function(in.substr(d + 2, close - d - 2));
      i = close + 1;
      continue;
    }
    std::string name(1, c);
    size_t len = 2;
    if (c == '*' && d + 2 < n && in[d + 2] == '*') {
      name = "**";
      len = 3;
    }
    am__reference(
        name, std::string(), false, [&]() { return in.substr(d, len); }, mode, out);
    i = d + len;
  }
}

std::string mac_expand(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  am__expand(text, 0, out);
  return out;
}

std::string mac_expand_partial(const std::string& text, int mode) {
  std::string out;
  am__expand(text, mode, out);
  return out;
}

// ---- Word modifiers -----------------------------------------------------

namespace {

struct am__words_t {
  std::vector<std::string> seps;  // seps[0] before the first word, seps[k] after word k-1
  std::vector<std::string> words;
};

am__words_t am__split(const std::string& v, bool quotes) {
  am__words_t r;
  size_t i = 0, n = v.size();
  std::string sep;
  while (i < n && (v[i] == ' ' || v[i] == '\t')) sep += v[i++];
  r.seps.push_back(sep);
  while (i < n) {
    size_t b = i;
    bool q = false;
    while (i < n && (q || (v[i] != ' ' && v[i] != '\t'))) {
      if (quotes && v[i] == '"') q = !q;
      i++;
    }
    r.words.push_back(v.substr(b, i - b));
    sep.clear();
    while (i < n && (v[i] == ' ' || v[i] == '\t')) sep += v[i++];
    r.seps.push_back(sep);
  }
  return r;
}

std::string am__join_all(const am__words_t& w) {
  std::string r = w.seps[0];
  for (size_t k = 0; k < w.words.size(); k++) r += w.words[k] + w.seps[k + 1];
  return r;
}

size_t am__file_part(const std::string& w) {
  for (size_t i = w.size(); i > 0; i--)
    if (am_is_sep(w[i - 1])) return i;
  return 0;
}

size_t am__ext_pos(const std::string& w) {
  size_t f = am__file_part(w);
  size_t d = am_g->mode == AM_MODE_PMCB ? w.find('.', f) : w.rfind('.');
  if (d == std::string::npos || d < f) return w.size();
  return d;
}

std::string am__dir_of(const std::string& w) {
  size_t f = am__file_part(w);
  if (f == 0) {
    if (am_g->mode == AM_MODE_PMCB) return "";
    if (am_g->f_global_path) {
      char buf[4096];
      return getcwd(buf, sizeof buf) ? buf : ".";
    }
    return ".";
  }
  std::string d = w.substr(0, f);
  if (d.size() > 1 && !(d.size() == 2 && d[1] == ':')) d.pop_back();
  return d;
}

std::string am__absolute(const std::string& w, char sep) {
  std::string p = w;
  if (p.empty() || (p[0] != '/' && p[0] != '\\')) {
    char buf[4096];
    std::string cwd = getcwd(buf, sizeof buf) ? buf : ".";
    p = cwd + "/" + p;
  }
  std::vector<std::string> parts;
  std::string cur;
  for (size_t i = 0; i <= p.size(); i++) {
    if (i == p.size() || p[i] == '/' || p[i] == '\\') {
      if (cur == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!cur.empty() && cur != ".") {
        parts.push_back(cur);
      }
      cur.clear();
    } else {
      cur += p[i];
    }
  }
  std::string r;
  for (const auto& s : parts) r += sep + s;
  return r.empty() ? std::string(1, sep) : r;
}

std::string am__escapes(const std::string& t) {
  std::string r;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i] != '\\' || i + 1 >= t.size()) {
      r += t[i];
      continue;
    }
    char c = t[++i];
    switch (c) {
      case 'n':
        r += '\n';
        break;
      case 'r':
        r += '\r';
        break;
      case 't':
        r += '\t';
        break;
      case 'x': {
        int v = 0, k = 0;
        while (k < 2 && i + 1 < t.size() && isxdigit(static_cast<unsigned char>(t[i + 1]))) {
          char h = t[++i];
          v = v * 16 + (isdigit(static_cast<unsigned char>(h)) ? h - '0' : (tolower(h) - 'a' + 10));
          k++;
        }
        r += static_cast<char>(v);
        break;
      }
      default:
        if (c >= '0' && c <= '7') {
          int v = c - '0', k = 1;
          while (k < 3 && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '7') {
            v = v * 8 + (t[++i] - '0');
            k++;
          }
          r += static_cast<char>(v);
        } else {
          r += c;
        }
    }
  }
  return r;
}

// A file wildcard against a name: '*' any run, '?' one character.
bool am__wild(const char* p, const char* s, bool fold) {
  const char *star = nullptr, *ss = nullptr;
  while (*s) {
    char a = *p, b = *s;
    if (fold) {
      a = static_cast<char>(tolower(static_cast<unsigned char>(a)));
      b = static_cast<char>(tolower(static_cast<unsigned char>(b)));
    }
    if (*p == '*') {
      star = ++p;
      ss = s;
      continue;
    }
    if (*p && (*p == '?' || a == b)) {
      p++;
      s++;
      continue;
    }
    if (star) {
      p = star;
      s = ++ss;
      continue;
    }
    return false;
  }
  while (*p == '*') p++;
  return !*p;
}

std::vector<std::string> am__glob(const std::string& pattern, bool dirs) {
  std::vector<std::string> out;
  if (!am_may_read(pattern)) return out;
  glob_t g;
  if (glob(pattern.c_str(), GLOB_NOSORT | GLOB_NOESCAPE, nullptr, &g) == 0) {
    std::vector<std::string> names(g.gl_pathv, g.gl_pathv + g.gl_pathc);
    std::sort(names.begin(), names.end());
    for (const auto& nm : names) {
      struct stat st;
      if (stat(nm.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode) != dirs) continue;
      out.push_back(nm);
    }
  }
  globfree(&g);
  return out;
}

std::vector<std::string> am__file_words(const std::string& file, bool* ok) {
  std::ifstream f;
  if (am_may_read(file)) f.open(file);
  *ok = static_cast<bool>(f);
  std::vector<std::string> out;
  std::string w;
  while (f >> w) out.push_back(w);
  return out;
}

std::vector<std::string> am__file_lines(const std::string& file, bool* ok) {
  std::ifstream f;
  if (am_may_read(file)) f.open(file);
  *ok = static_cast<bool>(f);
  std::vector<std::string> out;
  std::string l;
  while (std::getline(f, l)) out.push_back(l);
  return out;
}

// The replacement text of S/re/text/ for the last match of `w`.
std::string am__regex_replace(const std::string& w, const std::string& text) {
  long s0, e0;
  regex_group(0, &s0, &e0);
  std::string rep;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '&') {
      rep += w.substr(static_cast<size_t>(s0), static_cast<size_t>(e0 - s0));
    } else if (c == '\\' && i + 1 < text.size()) {
      char d = text[++i];
      if (d >= '0' && d <= '9') {
        long s, e;
        regex_group(d - '0', &s, &e);
        if (s >= 0 && e >= s) rep += w.substr(static_cast<size_t>(s), static_cast<size_t>(e - s));
      } else {
        rep += d;
      }
    } else {
      rep += c;
    }
  }
  return w.substr(0, static_cast<size_t>(s0)) + rep + w.substr(static_cast<size_t>(e0));
}

// Splits "/re/text/" with any delimiter; false when it is not that form.
bool am__delimited(const std::string& m, size_t at, std::string* re, std::string* text) {
  if (at >= m.size()) return false;
  char dl = m[at];
  size_t a = m.find(dl, at + 1);
  if (a == std::string::npos) return false;
  size_t b = m.find(dl, a + 1);
  if (b == std::string::npos) return false;
  *re = m.substr(at + 1, a - at - 1);
  *text = m.substr(a + 1, b - a - 1);
  return true;
}

bool am__regex_ok(const std::string& re) {
  const char* err = regex_compile(re);
  if (err) am_warn(AM_M_REGEX, err);
  return !err;
}

// Each word with old_pat's prefix somewhere and its suffix at the end is
// replaced; the blanks between words stay as they are.  One pass over the
// value: words are cut as am__split cuts them (quotes keep blanks inside).
std::string am__pattern_subst(const std::string& value, const std::string& old_pat,
                              const std::string& new_pat, size_t pct) {
  const size_t pre_n = pct, suf_n = old_pat.size() - pct - 1;
  const char* pre = old_pat.data();
  const char* suf = old_pat.data() + pct + 1;
  const size_t np = new_pat.find(am_g->rule_char);
  std::string r;
  r.reserve(value.size() + value.size() / 4);
  size_t i = 0, n = value.size();
  while (i < n) {
    if (value[i] == ' ' || value[i] == '\t') {
      r += value[i++];
      continue;
    }
    size_t b = i;
    bool q = false;
    while (i < n && (q || (value[i] != ' ' && value[i] != '\t'))) {
      if (value[i] == '"') q = !q;
      i++;
    }
    const size_t wn = i - b;
    size_t at = std::string::npos;
    if (wn >= pre_n + suf_n && value.compare(i - suf_n, suf_n, suf, suf_n) == 0) {
      const size_t limit = wn - suf_n - pre_n;
      for (size_t p = 0; p <= limit; p++)
        if (value.compare(b + p, pre_n, pre, pre_n) == 0) {
          at = p;
          break;
        }
    }
    if (at == std::string::npos) {
      r.append(value, b, wn);
      continue;
    }
    r.append(value, b, at);
    if (np == std::string::npos) {
      r += new_pat;
    } else {
      r.append(new_pat, 0, np);
      r.append(value, b + at + pre_n, wn - suf_n - at - pre_n);
      r.append(new_pat, np + 1, std::string::npos);
    }
  }
  return r;
}

std::string am__plain_subst(const std::string& value, const std::string& old_s,
                            const std::string& new_s) {
  if (old_s.empty()) return value;
  bool fold = am_g->mode == AM_MODE_NATIVE && !am_g->case_target;
  std::string r;
  size_t i = 0;
  while (i < value.size()) {
    bool hit =
        i + old_s.size() <= value.size() && (fold ? am_ieq(value.substr(i, old_s.size()), old_s)
                                                  : value.compare(i, old_s.size(), old_s) == 0);
    if (hit) {
      r += new_s;
      i += old_s.size();
    } else {
      r += value[i++];
    }
  }
  return r;
}

std::string am__apply_one(const std::string& v, const std::string& m) {
  if (m.empty()) return v;
  const char c = m[0];
  std::string re, text;
  bool delimited = (c == 'S' || c == 's' || c == '@') && am__delimited(m, 1, &re, &text);
  bool escaped_eq = false;
  size_t eq = std::string::npos;
  for (size_t i = 0; i < m.size(); i++) {
    if (m[i] == '\\' && i + 1 < m.size() && m[i + 1] == '=' && am_g->mode == AM_MODE_NATIVE) {
      escaped_eq = true;
      i++;
      continue;
    }
    if (m[i] == '=') {
      eq = i;
      break;
    }
  }
  if (eq != std::string::npos && !delimited) {
    std::string old_s = m.substr(0, eq), new_s = m.substr(eq + 1);
    size_t pct = old_s.find(am_g->rule_char);
    if (pct != std::string::npos) return am__pattern_subst(v, old_s, new_s, pct);
    return am__plain_subst(v, old_s, new_s);
  }
  std::string mod = m;
  if (escaped_eq) {
    std::string t;
    for (size_t i = 0; i < mod.size(); i++) {
      if (mod[i] == '\\' && i + 1 < mod.size() && mod[i + 1] == '=') continue;
      t += mod[i];
    }
    mod = t;
  }
  bool quotes = mod.find('"') == std::string::npos;
  am__words_t w = am__split(v, quotes);
  auto each = [&](auto fn) {
    for (auto& word : w.words) word = fn(word);
    return am__join_all(w);
  };
  auto keep = [&](auto pred) {
    std::string r = w.seps[0];
    bool any = false;
    for (size_t k = 0; k < w.words.size(); k++) {
      if (!pred(w.words[k])) continue;
      if (any) r += w.seps[k].empty() ? " " : w.seps[k];
      r += w.words[k];
      any = true;
    }
    return any ? r : std::string();
  };
  if (isdigit(static_cast<unsigned char>(c))) {
    size_t k = static_cast<size_t>(atoi(mod.c_str()));
    if (k == 0) return v;
    return k <= w.words.size() ? w.words[k - 1] : std::string();
  }
  switch (c) {
    case '*': {
      bool dirs = mod.size() > 1 && (mod[1] == 'D' || mod[1] == 'd');
      std::string r;
      for (const auto& word : w.words)
        for (const auto& nm : am__glob(word, dirs)) {
          if (!r.empty()) r += ' ';
          r += nm.find(' ') != std::string::npos ? "\"" + nm + "\"" : nm;
        }
      return r;
    }
    case '<':
      return each([&](const std::string& x) { return mod.substr(1) + x; });
    case '>':
      return each([&](const std::string& x) { return x + mod.substr(1); });
    case '@': {
      std::string r;
      for (const auto& word : w.words) {
        bool ok;
        if (delimited) {
          std::vector<std::string> lines = am__file_lines(word, &ok);
          if (!ok) {
            am_warn(AM_M_CANT_AT_INCLUDE, word.c_str());
            continue;
          }
          if (!am__regex_ok(re)) return v;
          for (const auto& l : lines)
            if (regex_match(l)) {
              if (!r.empty()) r += ' ';
              r += am__regex_replace(l, text);
            }
        } else {
          std::vector<std::string> fw = am__file_words(word, &ok);
          if (!ok) {
            am_warn(AM_M_CANT_AT_INCLUDE, word.c_str());
            continue;
          }
          for (const auto& x : fw) {
            if (!r.empty()) r += ' ';
            r += x;
          }
        }
      }
      return r;
    }
    case 'A':
    case 'O': {
      char sep = mod.size() > 1 ? mod[1] : am_g->path_char;
      return each([&](const std::string& x) { return am__absolute(x, sep); });
    }
    case 'B':
      return each([](const std::string& x) {
        size_t f = am__file_part(x), e = am__ext_pos(x);
        return x.substr(f, e - f);
      });
    case 'D':
      return each([](const std::string& x) { return am__dir_of(x); });
    case 'E':
      return each([](const std::string& x) { return x.substr(am__ext_pos(x)); });
    case 'F':
      return each([](const std::string& x) { return x.substr(am__file_part(x)); });
    case 'L':
      if (mod == "LC") return am_lower(v);
      return v;
    case 'U':
      if (mod == "UC") return am_upper(v);
      return v;
    case 'M':
    case 'N': {
      bool want = c == 'M';
      std::string arg = mod.substr(1);
      if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') {
        std::string wc = arg.substr(1, arg.size() - 2);
        return keep([&](const std::string& x) {
          return am__wild(wc.c_str(), x.c_str(), !am_g->case_target) == want;
        });
      }
      if (!am__regex_ok(arg)) return v;
      return keep([&](const std::string& x) { return regex_match(x) == want; });
    }
    case 'P':
      return each([](const std::string& x) { return x.substr(0, am__file_part(x)); });
    case 'R':
      return each([](const std::string& x) { return x.substr(0, am__ext_pos(x)); });
    case 'S':
      if (!delimited) return v;
      if (!am__regex_ok(re)) return v;
      return each(
          [&](const std::string& x) { return regex_match(x) ? am__regex_replace(x, text) : x; });
    case 'W': {
      std::string sep = am__escapes(mod.substr(1));
      std::string r;
      for (size_t k = 0; k < w.words.size(); k++) r += (k ? sep : "") + w.words[k];
      return r;
    }
    case 'X':
      if (am_g->reading) am_fatal(AM_M_X_AT_READ);
      return each([](const std::string& x) {
        target_t* t = path_find(x);
        return t ? am_path(t) : x;
      });
    case 'Z':
      // No drive letters here: every name is on the one root.
      return each([](const std::string&) { return std::string(); });
    default:
      return v;
  }
}

}  // namespace

std::string mac_apply_modifiers(const std::string& value, const std::string& modifiers) {
  // One modifier, the common case: nothing to split.
  if (modifiers.find_first_of(",\\") == std::string::npos) return am__apply_one(value, modifiers);
  // Split at ',' ("\," a comma, "\\," a backslash then a separator).
  std::vector<std::string> mods;
  std::string cur;
  for (size_t i = 0; i < modifiers.size(); i++) {
    char c = modifiers[i];
    if (c == '\\' && i + 1 < modifiers.size() && modifiers[i + 1] == ',') {
      cur += ',';
      i++;
      continue;
    }
    if (c == '\\' && i + 2 < modifiers.size() && modifiers[i + 1] == '\\' &&
        modifiers[i + 2] == ',') {
      cur += '\\';
      mods.push_back(cur);
      cur.clear();
      i += 2;
      continue;
    }
    if (c == ',') {
      mods.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  mods.push_back(cur);
  std::string v = value;
  for (const auto& m : mods) v = am__apply_one(v, m);
  return v;
}

// ---- Bracketed functions ------------------------------------------------

namespace {
struct am__fn_t {
  const char* name;
  char letter;
  int id;
};
enum {
  F_INCLUDE,
  F_CLIP,
  F_DIRECTORY,
  F_EXTENSION,
  F_FILENAME,
  F_LOWER,
  F_MATCH,
  F_NORMALIZE,
  F_PATH,
  F_BASE,
  F_ROOT,
  F_SEPARATORS,
  F_TRANSLATE,
  F_UPPER,
  F_DRIVE,
  F_FILELIST,
  F_DIRLIST
};
const am__fn_t am__fns[] = {
    {"Include", '@', F_INCLUDE},
    {"Clip", 'C', F_CLIP},
    {"Directory", 'D', F_DIRECTORY},
    {"Extension", 'E', F_EXTENSION},
    {"Filename", 'F', F_FILENAME},
    {"Lower", 'L', F_LOWER},
    {"Match", 'M', F_MATCH},
    {"Normalize", 'N', F_NORMALIZE},
    {"Path", 'P', F_PATH},
    {"Base", 'R', F_BASE},
    {"Root", 0, F_ROOT},
    {"Separators", 'S', F_SEPARATORS},
    {"Translate", 'T', F_TRANSLATE},
    {"Upper", 'U', F_UPPER},
    {"Drive", 'V', F_DRIVE},
    {"FileList", 'W', F_FILELIST},
    {"DirList", 'X', F_DIRLIST},
};

std::vector<std::string> am__fn_args(const std::string& s) {
  std::vector<std::string> args;
  std::string cur;
  bool q = false, started = false;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (!started && !q && (c == ' ' || c == '\t')) continue;
    started = true;
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == ',' || s[i + 1] == '\\' || s[i + 1] == '"')) {
      cur += s[++i];
      continue;
    }
    if (c == '"') q = !q;
    if (c == ',' && !q) {
      args.push_back(cur);
      cur.clear();
      started = false;
      continue;
    }
    cur += c;
  }
  args.push_back(cur);
  return args;
}

std::string am__first_word(const std::string& s) {
  am__words_t w = am__split(s, true);
  return w.words.empty() ? std::string() : w.words[0];
}

std::string am__join(const std::vector<std::string>& v) {
  std::string r;
  for (size_t k = 0; k < v.size(); k++) r += (k ? " " : "") + v[k];
  return r;
}
}  // namespace

std::string mac_function(const std::string& body0) {
  std::string body = mac_expand(body0);
  size_t comma = body.find(',');
  std::string name = am_trim(comma == std::string::npos ? body : body.substr(0, comma));
  const am__fn_t* fn = nullptr;
  for (const auto& f : am__fns)
    if (am_ieq(name, f.name) || (name.size() == 1 && f.letter && toupper(name[0]) == f.letter)) {
      fn = &f;
      break;
    }
  if (!fn) return "$[" + body0 + "]";
  std::vector<std::string> a =
      comma == std::string::npos ? std::vector<std::string>() : am__fn_args(body.substr(comma + 1));
  auto arg = [&](size_t k) { return k < a.size() ? a[k] : std::string(); };
  auto need = [&](size_t k) {
    if (a.size() < k) am_fatal(AM_M_BAD_TRANSFORM);
  };
  switch (fn->id) {
    case F_INCLUDE:
      return mac_apply_modifiers(arg(0), "@");
    case F_CLIP: {
      // All three arguments must be written; an empty "to" means the end.
      if (a.size() < 3) return "";
      std::string t = a[0];
      long from = atol(a[1].c_str());
      if (from <= 0) from = 1;
      long to = !am_trim(a[2]).empty() ? atol(a[2].c_str()) : static_cast<long>(t.size());
      if (to > static_cast<long>(t.size())) to = static_cast<long>(t.size());
      if (from > to) return "";
      return t.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1));
    }
    case F_DIRECTORY: {
      std::string r = mac_apply_modifiers(arg(0), "1,D");
      return r.find_first_of("[]\"") != std::string::npos ? std::string() : r;
    }
    case F_EXTENSION: {
      std::string e = mac_apply_modifiers(am__first_word(arg(0)), "E");
      return e.empty() ? e : e.substr(1);
    }
    case F_FILENAME: {
      need(2);
      std::string dir = a[0];
      bool drop_dir = dir == "\"\"";
      bool has_ext = a.size() > 2;
      std::string ext = has_ext ? a[2] : std::string();
      bool drop_ext = ext == "\"\"";
      if (!ext.empty() && !drop_ext && ext[0] != '.') ext = "." + ext;
      if (!dir.empty() && !drop_dir) am_add_separator(&dir);
      std::vector<std::string> out;
      for (const auto& w : am__split(a[1], true).words) {
        size_t f = am__file_part(w);
        std::string base = w.substr(f);
        std::string d = w.substr(0, f);
        if (drop_dir)
          d.clear();
        else if (!dir.empty())
          d = dir;
        if (has_ext) {
          size_t e = am__ext_pos(base.size() == w.size() ? w : base);
          base = base.substr(0, e <= base.size() ? e : base.size()) + (drop_ext ? "" : ext);
        }
        out.push_back(d + base);
      }
      return am__join(out);
    }
    case F_LOWER:
      return am_lower(arg(0));
    case F_UPPER:
      return am_upper(arg(0));
    case F_MATCH: {
      need(2);
      std::string wc = am_strip_quotes(a[0]);
      bool no_ext = am__ext_pos(wc) == wc.size();
      std::vector<std::string> out;
      for (const auto& w : am__split(a[1], true).words) {
        if (no_ext && am__ext_pos(w) != w.size()) continue;
        if (am__wild(wc.c_str(), w.c_str(), !am_g->case_target)) out.push_back(w);
      }
      return am__join(out);
    }
    case F_NORMALIZE:
      return mac_apply_modifiers(arg(0), "A");
    case F_PATH:
      return mac_apply_modifiers(am__first_word(arg(0)), "P");
    case F_BASE:
      return mac_apply_modifiers(am__first_word(arg(0)), "B");
    case F_ROOT:
      return mac_apply_modifiers(am__first_word(arg(0)), "R");
    case F_SEPARATORS: {
      need(2);
      std::string sep = am__escapes(am_strip_quotes(a[0]));
      std::vector<std::string> ws = am__split(a[1], true).words;
      std::string r;
      for (size_t k = 0; k < ws.size(); k++) r += (k ? sep : "") + ws[k];
      return r;
    }
    case F_TRANSLATE: {
      need(3);
      const std::string &from = a[0], &to = a[1], &t = a[2];
      std::string r;
      for (char ch : t) {
        size_t p = from.find(ch);
        if (p == std::string::npos)
          r += ch;
        else if (!to.empty())
          r += to[p % to.size()];
      }
      return r;
    }
    case F_DRIVE:
      return "";
    case F_FILELIST:
    case F_DIRLIST: {
      std::vector<std::string> out;
      for (const auto& w : am__split(arg(0), true).words)
        for (const auto& nm : am__glob(w, fn->id == F_DIRLIST)) out.push_back(am_leaf(nm));
      return am__join(out);
    }
  }
  return "";
}

// ---- Built-in macros ----------------------------------------------------

static bool am__fn_flags(int word, std::string* out) {
  if (word) return false;
  std::string f = am_flags_string();
  size_t sp = f.find(' ');
  *out = sp == std::string::npos ? f : f.substr(0, sp);
  return true;
}

static void am__alias(const std::string& name, const std::string& target, int level = 6) {
  mac_define(name, target, AM_MF_ALIAS, level);
}

void mac_builtins() {
  mac_define("d", "defined", 0, 0);
  const char* dyn_t[] = {"@", "*", "%", "?", "^"};
  for (const char* n : dyn_t) mac_define(n, "", AM_MF_DYN_TARGET, 6);
  mac_define("<", "", AM_MF_DYN_SOURCE, 6);
  mac_define("&", "", AM_MF_SIMPLE, 6);
  for (const char* n : {"_NewSources", ".NEWER", ".NEWSOURCES"}) am__alias(n, "?");
  for (const char* n : {"_Source", ".SOURCE", ".IMPLICIT", ".INFERRED"}) am__alias(n, "<");
  for (const char* n : {"_Sources", ".ALL", ".SOURCES", "**"}) am__alias(n, "^");
  for (const char* n : {"_Target", ".TARGET", ".LIBRARY"}) am__alias(n, "@");
  for (const char* n : {"_TargRoot", ".TARGETROOT"}) am__alias(n, "*");
  am__alias(".MODULE", "%");
  for (const char* n : {".VERSION", "_Revision"}) am__alias(n, "&");
  am__alias("_Arguments", "MAKEARGS");
  am__alias("M_ARGS", "MAKEARGS");
  am__alias("_Cwd", "CWD");
  am__alias("_Directory", "CWD");
  am__alias("_Exe", "MAKE");
  am__alias("_FirstTarget", "FIRSTTARGET", 2);
  am__alias("_GetOpts", "GETOPTS", 2);
  am__alias("_InputFile", "INPUTFILE");
  am__alias("_Macros", "MAKEMACROS");
  am__alias("PCTSTATUS", "status", 2);
  am__alias("_PctStatus", "status", 2);
  am__alias("_Script", "MAKEFILE");
  am__alias("_SysVer", "SYSVER");
  am__alias("MAKEVER", "_Version");
  am__alias("_SysMode", "SYSMODE", 2);
  am__alias("_System", "SYSTEM", 2);
  if (am_g->mode == AM_MODE_PMCB) {
    am__alias("MFLAGS", "_FlagsMacros");
    const char* series[][2] = {{"_NewSources", "?"},
                               {"_Source", "<"},
                               {"_Sources", "^"},
                               {"_Target", "@"},
                               {"_TargRoot", "*"}};
    for (const char* mod : {"B", "D", "F", "R"})
      for (const auto& s : series)
        mac_define(std::string(s[0]) + mod, std::string("$(") + s[1] + "," + mod + ")", 0, 6);
  }
  for (const char* base : {"*", "<", "?", "@", "**"})
    for (const char* mod : {"B", "D", "F", "E", "R"})
      mac_define(std::string(base) + mod, std::string("$(") + base + "," + mod + ")", 0, 2);
  mac_define_computed("_Flags", am__fn_flags, 6);
  mac_define("_FlagsMacros", "$(_Flags) $(_Macros)", 0, 6);
  mac_define("_Version", "V5.1", 0, 6);
  mac_define("MAKEVERSION", "9.0.1.2", 0, 6);
  mac_define("VEXA", "1", 0, 6);
  mac_define("SYSMODE", "PROT", 0, 2);
  mac_define("SYSTEM", "NT", 0, 2);
  struct utsname u;
  int major = 0, minor = 0;
  if (uname(&u) == 0) sscanf(u.release, "%d.%d", &major, &minor);
  char buf[64];
  snprintf(buf, sizeof buf, "%d.%02d", major, minor);
  mac_define("SYSVER", buf, 0, 6);
  if (am_g->mode != AM_MODE_NMAKE || !getenv("OS")) mac_define("OS", "NT", 0, 2);
  snprintf(buf, sizeof buf, "%d", major);
  mac_define("OSVERSION", buf, 0, 2);
  snprintf(buf, sizeof buf, "%02d", minor);
  mac_define("OSRELEASE", buf, 0, 2);
  mac_define("RETURN", "\n", AM_MF_SIMPLE, 6);
  mac_define("SPACE", " ", AM_MF_SIMPLE, 6);
  char cwd[4096];
  std::string dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
  mac_define("CWD", dir, AM_MF_SIMPLE, 6);
  mac_define("MAKEDIR", dir, AM_MF_SIMPLE, 6);
  snprintf(buf, sizeof buf, "%d", static_cast<int>(getpid()));
  mac_define("MAKEPID", buf, AM_MF_SIMPLE, 6);
  if (!am_macro_find("MAKE")) {
    std::string prog = am_g->mode == AM_MODE_NMAKE || am_g->program_path.empty()
                           ? (am_g->cmdline_args.empty() ? "altmake" : am_g->cmdline_args[0])
                           : am_g->program_path;
    mac_define("MAKE", prog, AM_MF_PROTECTED | AM_MF_SIMPLE, 2);
  }
  mac_define("MAKEMACROS", "", AM_MF_CMDLINE_LIST, 6);
  std::string args;
  for (size_t k = 1; k < am_g->cmdline_args.size(); k++)
    args += (k > 1 ? " " : "") + am__quote_name(am_g->cmdline_args[k]);
  mac_define("MAKEARGS", args, AM_MF_SIMPLE, 6);
  mac_define("", "", 0, 6);
  // The shell of the shell lines: COMSPEC when set, else the POSIX shell.
  const char* comspec = getenv("COMSPEC");
  am_g->shell_prog = comspec && *comspec ? comspec : "/bin/sh";
  am_g->shell_flags = "-c";
}

void mac_import_environment(char** envp) {
  if (!envp || !am_g->f_envmacros) return;
  std::string saved = am_g->place;
  am_g->place = "environ";
  for (char** e = envp; *e; e++) {
    const char* eq = strchr(*e, '=');
    if (!eq || eq == *e) continue;
    // Names keep their case: environment variables here are case-sensitive.
    mac_define(std::string(*e, static_cast<size_t>(eq - *e)), eq + 1, 0, 1);
  }
  am_g->place = saved;
}

// ---- Shell lines and the audit's macro list -----------------------------

// NMAKE's '%' forms of a shell line: %% a percent, %s the source, %|partsF
// parts of the source (d drive, p directory, f base name, e extension).
static std::string am__nmake_percent(const std::string& line) {
  std::string r;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] != '%' || i == 0 || i + 1 >= line.size()) {
      r += line[i];
      continue;
    }
    char n = line[i + 1];
    if (n == '%') {
      r += '%';
      i++;
    } else if (n == 's') {
      r += "$<";
      i++;
    } else if (n == '|') {
      size_t f = line.find('F', i + 2);
      if (f == std::string::npos) {
        r += line[i];
        continue;
      }
      std::string parts = line.substr(i + 2, f - i - 2);
      if (parts.empty()) r += "$<";
      for (char p : parts) {
        if (p == 'd') r += "${<,M^.:,Z}";
        if (p == 'p') r += "${<,P,S/^.://}";
        if (p == 'f') r += "$(<,B)";
        if (p == 'e') r += "$(<,E)";
      }
      i = f;
    } else {
      r += line[i];
    }
  }
  return r;
}

std::string mac_expand_script(const std::string& line) {
  std::string r = mac_expand(am_g->mode == AM_MODE_NMAKE ? am__nmake_percent(line) : line);
  if (getenv("TVANE_PRESERVE_QUOTED_BUILD_SCRIPTS")) return r;
  // An opening quote whose closing quote is missing gets one.
  bool open = false;
  for (size_t i = 0; i < r.size(); i++) {
    if (r[i] == '\\' && i + 1 < r.size() && r[i + 1] == '"') {
      i++;
      continue;
    }
    if (r[i] == '"') open = !open;
  }
  if (open) r += '"';
  return r;
}

std::vector<std::string> getMacroList(target_t* t) {
  std::vector<std::string> out;
  std::vector<std::string> names;
  const char mc = am_g->macro_char;
  for (target_t* e = t; e; e = e->colon_next) {
    if (!e->script) continue;
    for (const auto& l : e->script->lines) {
      const std::string& s = l.text;
      for (size_t i = 0; i + 1 < s.size(); i++) {
        if (s[i] != mc) continue;
        std::string name;
        char n = s[i + 1];
        if (n == mc) {
          i++;
          continue;
        }
        if (n == '(' || n == '{') {
          size_t close = am__match_close(s, i + 1);
          if (close == std::string::npos) break;
          std::string body = s.substr(i + 2, close - i - 2);
          size_t sep = body.find_first_of(",:");
          name = am_trim(body.substr(0, sep));
          i = close;
        } else {
          name = std::string(1, n);
          i++;
        }
        macro_t* m = mac_lookup(name, true);
        if (!m || m->level == 6) continue;
        bool seen = false;
        for (const auto& x : names)
          seen = seen || (am_g->case_macro ? x == m->name : am_ieq(x, m->name));
        if (seen) continue;
        names.push_back(m->name);
        std::string entry = m->name + "=" + mac_macro_value(m);
        if (entry.find('=') == std::string::npos) am_fatal(174, entry.c_str());
        out.push_back(entry);
      }
    }
  }
  return out;
}
