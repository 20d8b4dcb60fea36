// cspec.cpp - the config-spec reader and the rule selection (view/cspec.h).
#include "view/cspec.h"

#include <string.h>
#include <time.h>

#include <set>
#include <string_view>

namespace view {
namespace {

bool is_name(const std::string& s) {
  if (s.empty() || s.size() > 255) return false;
  unsigned char c0 = static_cast<unsigned char>(s[0]);
  if (!(isalpha(c0) || c0 == '_')) return false;
  for (unsigned char c : s)
    if (!(isalnum(c) || c == '_' || c == '.' || c == '-')) return false;
  return true;
}

bool all_digits(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (unsigned char c : s)
    if (!isdigit(c)) return false;
  return true;
}

std::vector<std::string> split_path(const std::string& p) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// "YYYY-MM-DD[THH:MM:SS[Z]]" (local unless Z) or "now"; -1 when not a time.
int64_t parse_time(const std::string& s) {
  if (s == "now") return static_cast<int64_t>(::time(nullptr));
  int y, mo, d, h = 0, mi = 0, se = 0;
  char t = 0, z = 0;
  int n = 0;
  if (s.size() == 10) {
    if (sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &n) != 3 || n != 10) return -1;
  } else if (s.size() == 19 || s.size() == 20) {
    if (sscanf(s.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &y, &mo, &d, &t, &h, &mi, &se, &n) != 7 ||
        n != 19 || t != 'T')
      return -1;
    if (s.size() == 20) z = s[19];
    if (s.size() == 20 && z != 'Z') return -1;
  } else {
    return -1;
  }
  for (char c : s.substr(0, 10))
    if (c != '-' && !isdigit(static_cast<unsigned char>(c))) return -1;
  if (y < 1970 || y > 2037 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
      se > 59 || h < 0 || mi < 0 || se < 0)
    return -1;
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = se;
  tm.tm_isdst = -1;
  time_t v = z == 'Z' ? timegm(&tm) : mktime(&tm);
  if (v == static_cast<time_t>(-1) || tm.tm_mday != d) return -1;
  return static_cast<int64_t>(v);
}

struct Compiler {
  const CspecInclude& include;
  ConfigSpec* out;
  std::string err;
  std::vector<std::string> mkbranch;  // open mkbranch blocks
  std::vector<int64_t> times;         // open time blocks
  bool in_wkf = false;
  std::set<std::string> open_files;  // include cycle guard

  int fail(const std::string& source, int line, const std::string& why) {
    err = (source.empty() ? "" : source + ":") + std::to_string(line) + ": " + why;
    return 1072;
  }

  // Splits one logical line into tokens; quotes keep blanks and "#".
  bool tokenize(const std::string& line, std::vector<std::string>* toks, std::string* why) {
    size_t i = 0;
    while (i < line.size()) {
      char c = line[i];
      if (c == ' ' || c == '\t' || c == '\r') {
        i++;
        continue;
      }
      if (c == '#') break;
      std::string tok;
      if (c == '"') {
        size_t j = line.find('"', i + 1);
        if (j == std::string::npos) {
          *why = "unclosed quote";
          return false;
        }
        tok = line.substr(i + 1, j - i - 1);
        if (tok.empty()) {
          *why = "empty quoted text";
          return false;
        }
        i = j + 1;
      } else {
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' &&
               line[j] != '"')
          j++;
        tok = line.substr(i, j - i);
        i = j;
      }
      toks->push_back(tok);
    }
    return true;
  }

  bool parse_pattern(const std::string& p, CsRule* r, std::string* why) {
    std::string rest = p;
    if (!rest.empty() && rest[0] == '[') {
      size_t close = rest.find(']');
      if (close == std::string::npos || close != 37 ||
          tbs_str_to_uuid(rest.substr(1, 36).c_str(), &r->vob_uuid) != 0) {
        *why = "bad repository UUID in pattern \"" + p + "\"";
        return false;
      }
      r->has_uuid = true;
      rest = rest.substr(close + 1);
      if (rest.empty()) rest = "...";
    }
    if (rest.find('/') == std::string::npos && rest != "...") {
      r->leaf_only = true;
      r->pattern.push_back(rest);
      return true;
    }
    bool absolute = !rest.empty() && rest[0] == '/';
    std::vector<std::string> comps = split_path(rest);
    for (const auto& c : comps)
      if (c == "." || c == "..") {
        *why = "\".\" and \"..\" are not allowed in pattern \"" + p + "\"";
        return false;
      }
    // "/TAG/..." names the repository by its tag's leaf: only a pattern
    // without UUID whose first component has no wild card.
    if (absolute && !r->has_uuid && !comps.empty() && comps[0] != "..." &&
        comps[0].find('*') == std::string::npos) {
      r->vob_tag = comps[0];
      comps.erase(comps.begin());
    }
    r->pattern = comps;
    return true;
  }

  bool parse_selector(const std::string& s, CsRule* r, std::string* why) {
    if (s == "CHECKEDOUT") {
      r->sel = SelKind::CheckedOut;
      return true;
    }
    if (s.find('/') == std::string::npos) {
      if (!is_name(s)) {
        *why = "bad selector \"" + s + "\"";
        return false;
      }
      r->sel = SelKind::Label;
      r->label = s;
      return true;
    }
    std::string rest = s;
    if (rest.compare(0, 4, ".../") == 0) {
      r->anywhere = true;
      rest = rest.substr(3);
    }
    std::vector<std::string> comps = split_path(rest);
    if (rest.empty() || rest[0] != '/' || comps.size() < 2 || rest.back() == '/' ||
        rest.find("//") != std::string::npos || (r->anywhere && comps.size() != 2)) {
      *why = "bad version selector \"" + s + "\"";
      return false;
    }
    std::string last = comps.back();
    comps.pop_back();
    for (const auto& b : comps)
      if (!is_name(b)) {
        *why = "bad branch name \"" + b + "\" in \"" + s + "\"";
        return false;
      }
    if (last == "LATEST") {
      r->sel = SelKind::Latest;
    } else if (all_digits(last)) {
      r->sel = SelKind::Number;
      r->number = atol(last.c_str());
    } else {
      *why = "bad version number \"" + last + "\" in \"" + s + "\"";
      return false;
    }
    r->branch = comps;
    return true;
  }

  int element(const std::vector<std::string>& t, const std::string& src, int line) {
    CsRule r;
    size_t i = 1;
    if (i < t.size() && (t[i] == "-file" || t[i] == "-directory")) {
      r.elem_kind = t[i] == "-file" ? ElemKind::File : ElemKind::Directory;
      i++;
    }
    if (i >= t.size()) return fail(src, line, "element rule without pattern");
    std::string why;
    if (!parse_pattern(t[i], &r, &why)) return fail(src, line, why);
    i++;
    if (i < t.size() && t[i] == "-error") {
      r.error = true;
      i++;
    } else {
      if (i >= t.size()) return fail(src, line, "element rule without version selector");
      if (!parse_selector(t[i], &r, &why)) return fail(src, line, why);
      i++;
    }
    for (; i < t.size(); i++) {
      if (t[i] == "-mkbranch" && !r.error) {
        if (i + 1 >= t.size() || !is_name(t[i + 1]))
          return fail(src, line, "-mkbranch needs a branch type name");
        r.mkbranch = t[++i];
      } else if (t[i] == "-nocheckout" && !r.error) {
        r.nocheckout = true;
      } else if (t[i] == "-wkf") {
        r.wkf = true;
      } else if (t[i] == "-error" && !r.error) {
        r.error = true;
      } else {
        return fail(src, line, "unexpected \"" + t[i] + "\"");
      }
    }
    if (r.mkbranch.empty() && !mkbranch.empty() && !r.error) r.mkbranch = mkbranch.back();
    if (!times.empty()) r.time = times.back();
    if (in_wkf) r.wkf = true;
    r.source = src;
    r.line = line;
    for (size_t k = 0; k < t.size(); k++) {
      bool blank = t[k].find_first_of(" \t") != std::string::npos;
      r.text += (k ? " " : "") + (blank ? "\"" + t[k] + "\"" : t[k]);
    }
    out->rules.push_back(std::move(r));
    return 0;
  }

  int statement(const std::vector<std::string>& t, const std::string& src, int line, int depth) {
    const std::string& w = t[0];
    if (w == "element") return element(t, src, line);
    if (w == "load") {
      if (t.size() != 2) return fail(src, line, "load takes one pathname");
      std::string p;
      if (cspec_norm_load(t[1], &p) != 0)
        return fail(src, line, "bad load pathname \"" + t[1] + "\"");
      out->loads.push_back(p);
      return 0;
    }
    if (w == "mkbranch") {
      if (t.size() < 2 || !is_name(t[1]))
        return fail(src, line, "mkbranch needs a branch type name");
      if (t.size() > 3 || (t.size() == 3 && t[2] != "-override"))
        return fail(src, line, "unexpected text after mkbranch");
      mkbranch.push_back(t[1]);
      return 0;
    }
    if (w == "time") {
      if (t.size() != 2) return fail(src, line, "time takes one date");
      int64_t v = parse_time(t[1]);
      if (v < 0) return fail(src, line, "bad time \"" + t[1] + "\"");
      times.push_back(v);
      return 0;
    }
    if (w == "wkf") {
      if (t.size() != 1 || in_wkf) return fail(src, line, "misplaced wkf");
      in_wkf = true;
      out->wkf = true;
      return 0;
    }
    if (w == "identity") {
      if (!in_wkf) return fail(src, line, "identity outside a wkf block");
      if (t.size() != 4 || !all_digits(t[3]))
        return fail(src, line, "identity takes a kind, an identifier and a version");
      out->id_kind = t[1];
      out->id = t[2];
      out->id_ver = atol(t[3].c_str());
      return 0;
    }
    if (w == "end") {
      if (t.size() < 2) return fail(src, line, "end of what?");
      if (t[1] == "mkbranch") {
        if (mkbranch.empty() || t.size() > 3 || (t.size() == 3 && t[2] != mkbranch.back()))
          return fail(src, line, "end mkbranch without its mkbranch");
        mkbranch.pop_back();
        return 0;
      }
      if (t[1] == "time") {
        if (times.empty() || t.size() > 3 || (t.size() == 3 && parse_time(t[2]) != times.back()))
          return fail(src, line, "end time without its time");
        times.pop_back();
        return 0;
      }
      if (t[1] == "wkf") {
        if (!in_wkf || t.size() != 2) return fail(src, line, "end wkf without wkf");
        in_wkf = false;
        return 0;
      }
      return fail(src, line, "unknown block \"" + t[1] + "\"");
    }
    if (w == "include") {
      if (t.size() != 2) return fail(src, line, "include takes one pathname");
      if (!include) return fail(src, line, "include is not allowed here");
      if (depth + 1 > kCspecMaxIncludeDepth) return fail(src, line, "includes nested too deep");
      if (open_files.count(t[1])) return fail(src, line, "include cycle through \"" + t[1] + "\"");
      std::string text, why;
      int st = include(t[1], &text, &why);
      if (st != 0) return fail(src, line, "cannot include \"" + t[1] + "\": " + why);
      open_files.insert(t[1]);
      st = run(text, t[1], depth + 1);
      open_files.erase(t[1]);
      return st;
    }
    return fail(src, line, "unknown statement \"" + w + "\"");
  }

  int run(const std::string& text, const std::string& src, int depth) {
    if (text.size() > kCspecMaxText) return fail(src, 0, "config spec too large");
    if (memchr(text.data(), '\0', text.size())) return fail(src, 0, "NUL in config spec");
    size_t mk = mkbranch.size(), tm = times.size();
    bool wkf0 = in_wkf;
    int lineno = 0;
    size_t pos = 0;
    while (pos < text.size()) {
      std::string logical;
      int first = lineno + 1;
      for (;;) {
        size_t nl = text.find('\n', pos);
        std::string l = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        lineno++;
        if (!l.empty() && l.back() == '\r') l.pop_back();
        for (unsigned char c : l)
          if (c < 0x20 && c != '\t') return fail(src, lineno, "control character in config spec");
        bool cont = !l.empty() && l.back() == '\\';
        if (cont) l.pop_back();
        logical += l;
        if (logical.size() > kCspecMaxLine) return fail(src, first, "line too long");
        if (!cont || pos >= text.size()) break;
        logical += ' ';
      }
      std::vector<std::string> toks;
      std::string why;
      if (!tokenize(logical, &toks, &why)) return fail(src, first, why);
      if (toks.empty()) continue;
      int st = statement(toks, src, first, depth);
      if (st != 0) return st;
    }
    // Blocks close in the file that opened them.
    if (mkbranch.size() != mk) return fail(src, lineno, "mkbranch block not ended");
    if (times.size() != tm) return fail(src, lineno, "time block not ended");
    if (in_wkf != wkf0) return fail(src, lineno, "wkf block not ended");
    return 0;
  }
};

// s is one path component; a NUL in it ends it.
bool glob(const char* p, std::string_view s) {
  // "*" within one component; iterative with one backtrack point.
  const char* star = nullptr;
  size_t mark = 0, i = 0;
  const size_t n = s.size();
  while (i < n && s[i]) {
    if (*p == '*') {
      star = p++;
      mark = i;
    } else if (*p == s[i]) {
      p++;
      i++;
    } else if (star) {
      p = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (*p == '*') p++;
  return *p == '\0';
}

// An element's path in components (empty ones dropped), split only once a
// rule needs them: a leaf pattern or one ending in "..." does not.
class PathComps {
 public:
  explicit PathComps(std::string_view p) : p_(p) {}
  const std::vector<std::string_view>& all() {
    if (!split_) {
      split_ = true;
      size_t i = 0;
      while (i <= p_.size()) {
        size_t j = p_.find('/', i);
        if (j == std::string_view::npos) j = p_.size();
        if (j > i) comps_.push_back(p_.substr(i, j - i));
        i = j + 1;
      }
    }
    return comps_;
  }
  // The last component; false when there is none.
  bool leaf(std::string_view* out) const {
    size_t end = p_.find_last_not_of('/');
    if (end == std::string_view::npos) return false;
    size_t start = p_.find_last_of('/', end);
    start = start == std::string_view::npos ? 0 : start + 1;
    *out = p_.substr(start, end + 1 - start);
    return true;
  }

 private:
  std::string_view p_;
  bool split_ = false;
  std::vector<std::string_view> comps_;
};

bool match_comps(const std::vector<std::string>& pat, size_t pi, PathComps& path, size_t si) {
  // "..." components: try each split; patterns are short, and runs of
  // "..." are collapsed by skipping to the last one.
  while (pi < pat.size()) {
    if (pat[pi] == "...") {
      while (pi + 1 < pat.size() && pat[pi + 1] == "...") pi++;
      if (pi + 1 == pat.size()) return true;
      for (size_t k = si; k <= path.all().size(); k++)
        if (match_comps(pat, pi + 1, path, k)) return true;
      return false;
    }
    if (si >= path.all().size() || !glob(pat[pi].c_str(), path.all()[si])) return false;
    pi++;
    si++;
  }
  return si == path.all().size();
}

// The rule's test against the element's path already split in components.
bool rule_matches(const CsRule& r, const CsElement& e, PathComps& path) {
  if (r.elem_kind == ElemKind::File && e.is_dir) return false;
  if (r.elem_kind == ElemKind::Directory && !e.is_dir) return false;
  if (r.has_uuid && !tbs_uuid_eq(&r.vob_uuid, &e.vob_uuid)) return false;
  if (!r.vob_tag.empty() && r.vob_tag != e.vob_tag) return false;
  if (r.leaf_only) {
    // The repository root's own name is its tag's leaf.
    std::string_view leaf;
    if (!path.leaf(&leaf)) leaf = e.vob_tag;
    return glob(r.pattern[0].c_str(), leaf);
  }
  return match_comps(r.pattern, 0, path, 0);
}

}  // namespace

int cspec_norm_load(const std::string& in, std::string* out) {
  if (in.find('\0') != std::string::npos) return 1072;
  std::string res;
  for (const auto& c : split_path(in)) {
    if (c == ".") continue;
    if (c == "..") return 1072;
    if (!res.empty()) res += '/';
    res += c;
  }
  if (res.empty()) return 1072;
  *out = res;
  return 0;
}

int cspec_compile(const std::string& text, const CspecInclude& include, ConfigSpec* out,
                  std::string* err) {
  ConfigSpec cs;
  Compiler c{include, &cs, {}, {}, {}, false, {}};
  int st = c.run(text, "", 0);
  if (st != 0) {
    if (err) *err = c.err;
    return st;
  }
  *out = std::move(cs);
  return 0;
}

bool cspec_rule_matches(const CsRule& r, const CsElement& e) {
  PathComps path(e.path);
  return rule_matches(r, e, path);
}

int cspec_select(const ConfigSpec& cs, const CsElement& e, CsVersions& vers, CsSelection* out,
                 std::string* err) {
  // Split once for all the rules tried.
  PathComps path(e.path);
  for (size_t i = 0; i < cs.rules.size(); i++) {
    const CsRule& r = cs.rules[i];
    if (!rule_matches(r, e, path)) continue;
    if (r.error) {
      if (err) *err = "rule \"" + r.text + "\" refuses \"" + e.path + "\"";
      return 1001;
    }
    int64_t v = 0;
    switch (r.sel) {
      case SelKind::CheckedOut:
        v = vers.checked_out(e);
        break;
      case SelKind::Latest:
        v = vers.on_branch(e, r.branch, r.anywhere, -1, r.time);
        break;
      case SelKind::Number:
        v = vers.on_branch(e, r.branch, r.anywhere, r.number, r.time);
        break;
      case SelKind::Label:
        v = vers.labelled(e, r.label, r.time);
        break;
      case SelKind::None:
        break;
    }
    if (v < 0) {
      if (err) *err = "cannot read the versions of \"" + e.path + "\"";
      return 1001;
    }
    if (v == 0) continue;
    out->ver = static_cast<uint32_t>(v);
    out->rule = static_cast<int>(i);
    out->mkbranch = r.mkbranch;
    out->nocheckout = r.nocheckout;
    return 0;
  }
  return 1002;
}

bool cspec_is_loaded(const ConfigSpec& cs, const std::string& path) {
  for (const auto& l : cs.loads)
    if (path == l ||
        (path.size() > l.size() && path.compare(0, l.size(), l) == 0 && path[l.size()] == '/'))
      return true;
  return false;
}

}  // namespace view
