// am_names.cpp - the name hash shared by the macro and target tables, the
// table operations, file-name and pattern comparison, the word tokenizers
// and path splitting.
//
// Names that differ only in case, or in "/" against "\", hash alike, so a
// change of .CASE_TARGET or TargetSlashEq never strands a record in the
// wrong bucket.

#include <array>
#include <cctype>
#include <cstring>

#include "am_int.h"

// toupper of every byte, taken once: the hashes and comparisons of every
// name fold each byte, and a table read costs less than the library call.
// One table serves them all, so names equal here always hash alike.
static const unsigned char* am__upper_table() {
  static const auto table = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; c++) t[c] = static_cast<unsigned char>(toupper(c));
    return t;
  }();
  return table.data();
}

bool am_ieq(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  const unsigned char* up = am__upper_table();
  for (size_t i = 0; i < a.size(); i++)
    if (up[static_cast<unsigned char>(a[i])] != up[static_cast<unsigned char>(b[i])]) return false;
  return true;
}

std::string am_upper(const std::string& s) {
  std::string r = s;
  const unsigned char* up = am__upper_table();
  for (char& c : r) c = static_cast<char>(up[static_cast<unsigned char>(c)]);
  return r;
}

std::string am_lower(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string am_trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool am_all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

uint16_t am_name_hash(const std::string& name) {
  uint16_t h = 0;
  const unsigned char* up = am__upper_table();
  for (unsigned char c : name) {
    unsigned v = c == '/' ? '\\' : up[c];
    h = static_cast<uint16_t>(2 * h + v);
  }
  return h;
}

uint64_t am_name_fold_hash(const std::string& name) {
  uint64_t h = 1469598103934665603ull;
  const unsigned char* up = am__upper_table();
  for (unsigned char c : name) {
    unsigned v = c == '/' ? '\\' : up[c];
    h = (h ^ v) * 1099511628211ull;
  }
  return h;
}

static unsigned am__bucket(const std::string& name) {
  return am_name_hash(name) % AM_BUCKETS;
}

static bool am__macro_name_eq(const std::string& a, const std::string& b) {
  return am_g->case_macro ? a == b : am_ieq(a, b);
}

macro_t* am_macro_find(const std::string& name) {
  uint16_t h = am_name_hash(name);
  uint64_t f = am_name_fold_hash(name);
  for (macro_t* m = am_g->macros[h % AM_BUCKETS]; m; m = m->hash_next)
    if (m->fold == f && !m->shadowed && am__macro_name_eq(m->name, name)) return m;
  return nullptr;
}

void am_macro_insert(macro_t* m) {
  m->hash = am_name_hash(m->name);
  m->fold = am_name_fold_hash(m->name);
  unsigned b = m->hash % AM_BUCKETS;
  m->hash_next = am_g->macros[b];
  am_g->macros[b] = m;
}

static void am__macro_unlink(macro_t* m) {
  macro_t** p = &am_g->macros[am__bucket(m->name)];
  while (*p && *p != m) p = &(*p)->hash_next;
  if (*p) *p = m->hash_next;
  // An older definition kept behind this one becomes current again.
  for (macro_t* o = am_g->macros[am__bucket(m->name)]; o; o = o->hash_next)
    if (o->shadowed && am__macro_name_eq(o->name, m->name)) {
      o->shadowed = false;
      break;
    }
}

void am_macro_undefine(const std::string& name) {
  macro_t* m = am_macro_find(name);
  if (!m) return;
  if (m->mflags & AM_MF_PROTECTED) {
    am_warn(AM_M_CANT_UNDEF, name.c_str());
    return;
  }
  am__macro_unlink(m);
}

void am_macro_drop_environment() {
  for (auto& bucket : am_g->macros)
    for (macro_t* m = bucket; m;) {
      macro_t* next = m->hash_next;
      if (!m->shadowed && m->level == 1 && !(m->mflags & AM_MF_PROTECTED)) am__macro_unlink(m);
      m = next;
    }
}

static int am__fname_char(unsigned char c) {
  if (c == '/' || c == '\\') {
    if (c == '/') c = (am_g->options & AM_OPT_TARGET_SLASH_EQ) ? '\\' : '/';
  }
  if (!am_g->case_target) c = static_cast<unsigned char>(tolower(c));
  return c;
}

int am_fname_compare(const std::string& a, const std::string& b) {
  if (am_g->case_target && !(am_g->options & AM_OPT_TARGET_SLASH_EQ)) {
    int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++) {
    int d = am__fname_char(static_cast<unsigned char>(a[i])) -
            am__fname_char(static_cast<unsigned char>(b[i]));
    if (d) return d;
  }
  if (a.size() == b.size()) return 0;
  return a.size() > b.size() ? static_cast<unsigned char>(a[n])
                             : -static_cast<int>(static_cast<unsigned char>(b[n]));
}

int am_pattern_stem(const std::string& name, const std::string& pattern, size_t pct) {
  size_t plen = pattern.size() - 1;  // without the rule character
  if (name.size() < plen) return 32767;
  size_t pre = pct, suf = plen - pct;
  for (size_t i = 0; i < pre; i++)
    if (am__fname_char(static_cast<unsigned char>(name[i])) !=
        am__fname_char(static_cast<unsigned char>(pattern[i])))
      return 32767;
  for (size_t i = 0; i < suf; i++)
    if (am__fname_char(static_cast<unsigned char>(name[name.size() - suf + i])) !=
        am__fname_char(static_cast<unsigned char>(pattern[pct + 1 + i])))
      return 32767;
  return static_cast<int>(name.size() - plen);
}

// The index: open addressing over the folded hash, kept at most half full.
static void am__index_put(target_t* t) {
  auto& ix = am_g->target_index;
  size_t mask = ix.size() - 1;
  size_t i = static_cast<size_t>(t->fold) & mask;
  while (ix[i]) i = (i + 1) & mask;
  ix[i] = t;
}

static void am__index_grow() {
  auto& ix = am_g->target_index;
  std::vector<target_t*> old;
  old.swap(ix);
  ix.assign(old.empty() ? 1024 : old.size() * 2, nullptr);
  for (target_t* t : old)
    if (t) am__index_put(t);
}

target_t* am_target_find(const std::string& name, target_t* insert) {
  uint64_t f = am_name_fold_hash(name);
  auto& ix = am_g->target_index;
  if (!ix.empty()) {
    size_t mask = ix.size() - 1;
    for (size_t i = static_cast<size_t>(f) & mask; ix[i]; i = (i + 1) & mask)
      if (ix[i]->fold == f && am_fname_compare(ix[i]->name, name) == 0) return ix[i];
  }
  if (insert) {
    uint16_t h = am_name_hash(name);
    unsigned b = h % AM_BUCKETS;
    insert->hash = h;
    insert->fold = f;
    // At most three quarters full: short probe runs, a quarter of the slots.
    if (4 * (am_g->target_index_used + 1) > 3 * ix.size()) am__index_grow();
    am__index_put(insert);
    am_g->target_index_used++;
    insert->hash_next = am_g->targets[b];
    am_g->targets[b] = insert;
    am_g->target_order.push_back(insert);
  }
  return nullptr;
}

// ---- Tokenizers ---------------------------------------------------------

static bool am__blank(char c) {
  return c == ' ' || c == '\t';
}

// How many runs of non-blanks s holds: no tokenizer makes more words, so
// a long list is sized once rather than grown by doubling (short ones are
// not counted).
static size_t am__runs(const std::string& s) {
  if (s.size() < 1024) return 0;
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i++)
    if (!am__blank(s[i]) && (i == 0 || am__blank(s[i - 1]))) n++;
  return n;
}

static std::vector<std::string> am__words_plain(const std::string& s) {
  std::vector<std::string> out;
  out.reserve(am__runs(s));
  size_t i = 0, n = s.size();
  while (i < n) {
    while (i < n && am__blank(s[i])) i++;
    if (i >= n) break;
    size_t b = i;
    if (s[i] == '"') {
      while (i < n && s[i] == '"') i++;
      while (i < n && s[i] != '"') i++;
      if (i < n) i++;
      while (i < n && !am__blank(s[i])) i++;
    } else {
      while (i < n && !am__blank(s[i])) i++;
    }
    out.push_back(s.substr(b, i - b));
  }
  return out;
}

// Quotes toggle and vanish; \" and \\" give a quote; braces group in NMAKE
// emulation and must balance within the word.
static std::vector<std::string> am__words_nmake(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0, n = s.size();
  bool nmake = am_g->mode == AM_MODE_NMAKE;
  while (i < n) {
    while (i < n && am__blank(s[i])) i++;
    if (i >= n) break;
    std::string w;
    bool quoted = false;
    int braces = 0;
    size_t start = i;
    while (i < n) {
      char c = s[i];
      if (c == '\\' && i + 1 < n && s[i + 1] == '"') {
        w += '"';
        i += 2;
        continue;
      }
      if (c == '\\' && i + 2 < n && s[i + 1] == '\\' && s[i + 2] == '"') {
        w += '\\';
        w += '"';
        i += 3;
        continue;
      }
      if (c == '"') {
        quoted = !quoted;
        i++;
        continue;
      }
      if (!quoted && nmake && c == '{') braces++;
      if (!quoted && nmake && c == '}') {
        if (braces == 0) am_fatal(AM_M_MISSING, '{', s.substr(start).c_str());
        braces--;
      }
      if (am__blank(c) && !quoted && braces == 0) break;
      w += c;
      i++;
    }
    if (braces) am_fatal(AM_M_MISSING, '}', s.substr(start, i - start).c_str());
    out.push_back(w);
  }
  return out;
}

static std::vector<std::string> am__words_quoted(const std::string& s) {
  std::vector<std::string> out;
  out.reserve(am__runs(s));
  size_t i = 0, n = s.size();
  bool nmake = am_g->mode == AM_MODE_NMAKE;
  bool quotes = nmake || (am_g->options & AM_OPT_TARGET_QUOTED);
  while (i < n) {
    while (i < n && am__blank(s[i])) i++;
    if (i >= n) break;
    size_t b = i;
    std::string w;
    if (quotes && s[i] == '"') {
      while (i < n && s[i] == '"') i++;
      // A run of quotes standing alone ends with its own last quote.
      if (i - b >= 2 && (i >= n || am__blank(s[i]))) i--;
      std::string open = s.substr(b, i - b);
      size_t q = s.find('"', i);
      if (q == std::string::npos) q = n;
      std::string inner = s.substr(i, q - i);
      i = q < n ? q + 1 : n;
      w = nmake ? open + inner + (q < n ? "\"" : "") : open + inner;
      while (i < n && !am__blank(s[i])) w += s[i++];
    } else if (nmake && s[i] == '{') {
      int depth = 0;
      while (i < n) {
        if (s[i] == '{') depth++;
        if (s[i] == '}' && --depth == 0) {
          i++;
          break;
        }
        i++;
      }
      if (depth > 0) am_fatal(AM_M_MISSING, '{', s.substr(b).c_str());
      while (i < n && !am__blank(s[i])) i++;
      w = s.substr(b, i - b);
    } else {
      while (i < n && !am__blank(s[i])) i++;
      w.assign(s, b, i - b);
    }
    if (w == "\"\"") w = "\"";
    out.push_back(std::move(w));
  }
  return out;
}

static std::vector<std::string> am__words_sep(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t i = 0, n = s.size();
  while (i < n) {
    while (i < n && am__blank(s[i])) i++;
    if (i >= n) break;
    std::string w;
    while (i < n && s[i] != sep) {
      if (s[i] == '\\' && i + 1 < n && s[i + 1] == sep) {
        w += sep;
        i += 2;
        continue;
      }
      if (s[i] == '\\' && i + 2 < n && s[i + 1] == '\\' && s[i + 2] == sep) {
        w += sep;
        i += 3;
        continue;
      }
      w += s[i++];
    }
    if (i < n) i++;
    out.push_back(w);
  }
  return out;
}

std::vector<std::string> am_words(const std::string& text, am_tok_kind kind, char sep) {
  switch (kind) {
    case AM_TOK_NMAKE:
      return am__words_nmake(text);
    case AM_TOK_QUOTED:
      return am__words_quoted(text);
    case AM_TOK_SEP:
      return am__words_sep(text, sep);
    default:
      return am__words_plain(text);
  }
}

std::string am_unquote_word(const std::string& word) {
  std::vector<std::string> w = am__words_nmake(word);
  std::string r;
  for (size_t i = 0; i < w.size(); i++) r += (i ? " " : "") + w[i];
  return r;
}

size_t am_find_unescaped(const std::string& text, char c) {
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      i++;
      continue;
    }
    if (text[i] == c) return i;
  }
  return std::string::npos;
}

// ---- Keyword bit lists --------------------------------------------------

uint32_t am_keywords_to_bits(uint32_t word, const am_keyword_t* table, int count,
                             const std::string& text, bool set) {
  uint32_t bits = 0;
  for (const std::string& w0 : am__words_plain(text)) {
    std::string w = am_strip_quotes(w0);
    for (int i = 0; i < count; i++)
      if (am_ieq(w, table[i].name)) bits |= table[i].bits;
  }
  return set ? (word | bits) : (word & ~bits);
}

std::string am_bits_to_keywords(uint32_t word, const am_keyword_t* table, int count) {
  std::string out;
  uint32_t rest = word;
  for (int i = 0; i < count; i++) {
    if (rest & table[i].bits) {
      if (!out.empty()) out += ' ';
      out += table[i].name;
      rest &= ~table[i].bits;
    }
  }
  return out;
}

// ---- Paths --------------------------------------------------------------

bool am_is_sep(char c) {
  return c == '/' || c == '\\' || c == ':';
}

std::string am_leaf(const std::string& path) {
  for (size_t i = path.size(); i > 0; i--)
    if (am_is_sep(path[i - 1])) return path.substr(i);
  return path;
}

std::string am_extension(const std::string& path) {
  if (am_g->mode == AM_MODE_PMCB) {
    std::string leaf = am_leaf(path);
    size_t d = leaf.find('.');
    return d == std::string::npos ? std::string() : leaf.substr(d);
  }
  size_t d = path.rfind('.');
  if (d == std::string::npos) return std::string();
  for (size_t i = d + 1; i < path.size(); i++)
    if (am_is_sep(path[i])) return std::string();
  return path.substr(d);
}

void am_add_separator(std::string* buf) {
  if (buf->empty() || am_is_sep(buf->back())) return;
  *buf += am_g->path_char;
}

std::string am_strip_quotes(const std::string& text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return text.substr(1, text.size() - 2);
  return text;
}

// A suffix-rule name: two extensions, each optionally after a {dir} part.
bool am_parse_suffix_rule_name(const std::string& text, std::string* src, std::string* tgt) {
  size_t i = 0;
  std::string part[2];
  for (int k = 0; k < 2; k++) {
    std::string dir;
    if (i < text.size() && text[i] == '{') {
      size_t close = text.find('}', i);
      if (close == std::string::npos) return false;
      dir = text.substr(i + 1, close - i - 1);
      if (dir == ".")
        dir.clear();
      else if (!dir.empty() && !am_is_sep(dir.back()))
        dir += am_g->path_char;
      i = close + 1;
    }
    if (i >= text.size() || text[i] != '.') return false;
    size_t b = i++;
    while (i < text.size() && text[i] != '.' && text[i] != '{') {
      if (text[i] == '/' || text[i] == '\\') return false;
      i++;
    }
    part[k] = dir + "%" + text.substr(b, i - b);
  }
  if (i != text.size()) return false;
  *src = part[0];
  *tgt = part[1];
  return true;
}

void am_search_lists_from_macros() {
  for (auto* bucket : am_g->macros)
    for (macro_t* m = bucket; m; m = m->hash_next) {
      if (m->shadowed) continue;
      const std::string& n = m->name;
      if (n.size() < 5) continue;
      char c = n[0];
      if (c != '.' && c != 'V' && c != 'v') continue;
      if (!am_ieq(n.substr(1, 4), "PATH")) continue;
      if (n.size() > 5 && n[5] != '.') continue;
      std::string key = n.size() > 5 ? n.substr(5) : std::string();
      path_define(c == '.' ? 2 : 1, key, mac_macro_value(m));
    }
  path_complete();
}
