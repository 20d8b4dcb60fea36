// bsdmake_var.cpp - variable references of the BSD-style dialects: parsing,
// the modifier chain, line expansion, the reference search, the glob
// matcher and one-shell job scripts.

#include <algorithm>
#include <string>
#include <vector>

#include "mf_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/bsdmake.h"
#include "mmake/mf_io.h"

namespace {

constexpr const char* kProg = "mf/bsdmake";
#define BSD_CAT _bsdmake_mmake_msg_table_adr()
constexpr int kMaxDepth = 1024;
constexpr size_t kMsgNameMax = 256;  // names longer than this are cut in messages

int bsd_depth = 0;
char bsd_outer_name[260];
// Set when the nesting limit was reached, until the outermost evaluation
// returns: every evaluation fails at once meanwhile, so references that a
// ":S" text drops after a failure cannot multiply the work at each level.
bool bsd_circular = false;

void bsd__location() {
  mf_parse_error_flag = 1;
  imsg_print_shared(IMSG_ERROR, "mf/mf_parser", _mf_parser_mmake_msg_table_adr(), 0,
                    mf_io_source_file ? mf_io_source_file : "",
                    static_cast<int>(mf_io_source_line));
}

std::string bsd__cut(const std::string& s) {
  return s.size() > kMsgNameMax ? s.substr(0, kMsgNameMax) : s;
}

// Message 6 (unclosed) with its location line and the error flag.
void bsd__unclosed(const std::string& what, char missing) {
  MF_MSG(IMSG_ERROR, kProg, BSD_CAT, 6, bsd__cut(what).c_str(), missing);
  bsd__location();
}

bool bsd__ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One parsed reference; text[0] stands for the "$".
struct bsd_ref {
  std::string name;
  bool has_mods = false;
  std::string mods;
  size_t len = 0;
  char close = 0;
};

// 0 parsed, 1001 unclosed (message printed), 1002 a "$" that ends the text.
int bsd__parse(const char* text, bsd_ref& r) {
  if (!text[1]) {
    r.len = 1;  // a lone "$" at the end: no name, nothing read past it
    return MF_ST_NOT_FOUND;
  }
  if (text[1] != '(' && text[1] != '{') {
    r.name.assign(text + 1, 1);
    r.len = 2;
    return 0;
  }
  r.close = text[1] == '(' ? ')' : '}';
  size_t i = 2;
  while (text[i] && text[i] != ':' && text[i] != r.close) ++i;
  r.name.assign(text + 2, i - 2);
  if (text[i] == ':') {
    size_t m = ++i;
    while (text[i] && text[i] != r.close) ++i;
    r.has_mods = true;
    r.mods.assign(text + m, i - m);
  }
  if (!text[i]) {
    bsd__unclosed(r.name, r.close);
    return MF_ST_ERROR;
  }
  r.len = i + 1;
  return 0;
}

int bsd__eval(list_handle_t list, const char* text, int mode, int recursive, std::string& out,
              size_t& len, std::string* def);
int bsd__expand(list_handle_t list, const char* text, int mode, int recursive, std::string& out);

// Appends text to out as one emitted item of a word-wise modifier.
void bsd__emit(std::string& out, bool& flag, const std::string& text) {
  if (flag) out += ' ';
  out += text;
  flag = true;
}

std::vector<std::string> bsd__words(const std::string& v) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && bsd__ws(v[i])) ++i;
    size_t j = i;
    while (j < v.size() && !bsd__ws(v[j])) ++j;
    if (j > i) w.emplace_back(v, i, j - i);
    i = j;
  }
  return w;
}

enum { kGlobal = 1, kStart = 2, kEnd = 4, kDone = 8 };
struct bsd_subst {
  std::string left, right;
  int flags = 0;
};

void bsd__subst_word(bsd_subst& p, const std::string& w, std::string& out, bool& flag) {
  const std::string &l = p.left, &r = p.right;
  if (p.flags & kDone) return bsd__emit(out, flag, w);
  if (p.flags & kStart) {
    if (w.compare(0, l.size(), l) != 0 || w.size() < l.size()) return bsd__emit(out, flag, w);
    if (p.flags & kEnd) {
      if (w.size() != l.size()) return bsd__emit(out, flag, w);
      if (!r.empty()) bsd__emit(out, flag, r);
    } else {
      std::string t = r + w.substr(l.size());
      if (flag) out += ' ';
      out += t;
      if (!t.empty()) flag = true;
    }
    if (!(p.flags & kGlobal)) p.flags |= kDone;
    return;
  }
  if (p.flags & kEnd) {
    if (w.size() < l.size() || w.compare(w.size() - l.size(), l.size(), l) != 0)
      return bsd__emit(out, flag, w);
    std::string t = w.substr(0, w.size() - l.size()) + r;
    if (flag) out += ' ';
    out += t;
    if (!t.empty()) flag = true;
    if (!(p.flags & kGlobal)) p.flags |= kDone;
    return;
  }
  bool appended = false;
  size_t i = 0;
  while (!l.empty() && i < w.size()) {
    size_t at = w.find(l, i);
    if (at == std::string::npos) break;
    if (flag && (at > i || !r.empty())) {
      out += ' ';
      flag = false;
    }
    out.append(w, i, at - i);
    out += r;
    appended = appended || at > i || !r.empty();
    i = at + l.size();
    if (!(p.flags & kGlobal)) {
      p.flags |= kDone;
      break;
    }
  }
  if (i < w.size()) {
    if (flag) out += ' ';
    out.append(w, i, std::string::npos);
    appended = true;
  }
  flag = appended || flag;
}

// Reads a ":S" text up to the delimiter d from m[i]; right selects the
// rules of the replacement.  False when the text ends first.
bool bsd__subst_text(list_handle_t list, const std::string& m, size_t& i, char d, bool right,
                     int mode, int recursive, bsd_subst& p, std::string& out) {
  if (!right && i < m.size() && m[i] == '^') {
    p.flags |= kStart;
    ++i;
  }
  while (i < m.size() && m[i] != d) {
    char c = m[i];
    if (c == '\\' && i + 1 < m.size() &&
        (m[i + 1] == d || m[i + 1] == '$' || m[i + 1] == '\\' || (right && m[i + 1] == '&'))) {
      out += m[i + 1];
      i += 2;
    } else if (right && c == '&') {
      out += p.left;
      ++i;
    } else if (c == '$' && i + 1 < m.size() && m[i + 1] == d) {
      if (right)
        out += '$';
      else
        p.flags |= kEnd;
      ++i;
    } else if (c == '$') {
      std::string v;
      size_t len = 0;
      if (bsd__eval(list, m.c_str() + i, mode, recursive, v, len, nullptr) == 0) {
        out += v;
        i += len;
      } else {
        ++i;
      }
    } else {
      out += c;
      ++i;
    }
  }
  if (i >= m.size()) return false;
  ++i;
  return true;
}

void bsd__trace(int idx, char letter, const std::string& v) {
  if (!mf_trace_gate("bldr_macro/bsdmake_var", 3)) return;
  if (idx == 12)
    imsg_print_shared(IMSG_OUTPUT, "bldr_macro/bsdmake_var", BSD_CAT, 12, letter, v.c_str());
  else
    imsg_print_shared(IMSG_OUTPUT, "bldr_macro/bsdmake_var", BSD_CAT, 8, v.c_str());
}

// Applies the modifier chain; 0, 1001 after a message.
int bsd__modifiers(list_handle_t list, const bsd_ref& ref, int mode, int recursive,
                   std::string& value) {
  const std::string& m = ref.mods;
  size_t p = 0;
  while (p < m.size()) {
    char c = m[p];
    bsd__trace(12, c, value);
    std::string out;
    bool flag = false;
    auto words = bsd__words(value);
    bool simple =
        (c == 'T' || c == 'H' || c == 'E' || c == 'R') && (p + 1 == m.size() || m[p + 1] == ':');
    if (simple) {
      for (const auto& w : words) {
        size_t s = w.find_last_of("/\\"), d = w.rfind('.');
        if (c == 'T')
          bsd__emit(out, flag, s == std::string::npos ? w : w.substr(s + 1));
        else if (c == 'H')
          bsd__emit(out, flag, s == std::string::npos ? std::string(".") : w.substr(0, s));
        else if (c == 'E') {
          if (d != std::string::npos) bsd__emit(out, flag, w.substr(d + 1));
        } else {
          bsd__emit(out, flag, d == std::string::npos ? w : w.substr(0, d));
        }
      }
      ++p;
    } else if (c == 'M' || c == 'N') {
      std::string pat;
      size_t i = p + 1;
      for (; i < m.size() && m[i] != ':'; ++i) {
        if (m[i] == '\\' && i + 1 < m.size() && m[i + 1] == ':') ++i;
        pat += m[i];
      }
      for (const auto& w : words)
        if ((Str_Match(w.c_str(), pat.c_str()) == 1) == (c == 'M')) bsd__emit(out, flag, w);
      p = i;
    } else if (c == 'S') {
      bsd_subst sp;
      size_t i = p + 1;
      if (i >= m.size()) {
        // No delimiter at all: reported as an unclosed substitution.
        bsd__unclosed(ref.name, '/');
        return 0;
      }
      char d = m[i++];
      if (!bsd__subst_text(list, m, i, d, false, mode, recursive, sp, sp.left) ||
          !bsd__subst_text(list, m, i, d, true, mode, recursive, sp, sp.right)) {
        bsd__unclosed(ref.name, d);
        return 0;  // the value before the ":S" stands
      }
      if (i < m.size() && m[i] == 'g') {
        sp.flags |= kGlobal;
        ++i;
      }
      for (const auto& w : words) bsd__subst_word(sp, w, out, flag);
      p = i;
    } else if (m.find('=', p) != std::string::npos) {
      size_t eq = m.find('=', p);
      bsd_subst sp;
      sp.left = m.substr(p, eq - p);
      sp.right = m.substr(eq + 1);
      sp.flags = kGlobal | kEnd;
      for (const auto& w : words) bsd__subst_word(sp, w, out, flag);
      p = m.size();
    } else {
      MF_MSG(IMSG_ERROR, kProg, BSD_CAT, 7, c);
      bsd__location();
      return MF_ST_ERROR;
    }
    value.swap(out);
    bsd__trace(8, c, value);
    if (p < m.size()) {
      if (m[p] != ':') {
        bsd__unclosed(m, ref.close);
        return MF_ST_ERROR;
      }
      ++p;
    }
  }
  return 0;
}

struct bsd_depth_guard {
  bsd_depth_guard() { ++bsd_depth; }
  ~bsd_depth_guard() {
    if (--bsd_depth == 0) bsd_circular = false;
  }
};

int bsd__eval(list_handle_t list, const char* text, int mode, int recursive, std::string& out,
              size_t& len, std::string* def) {
  len = 0;
  bsd_ref ref;
  int st = bsd__parse(text, ref);
  if (st == MF_ST_ERROR) return st;
  len = ref.len;
  if (st == MF_ST_NOT_FOUND) return st;
  if (bsd_depth == 0) {
    std::string n = ref.name.substr(0, sizeof bsd_outer_name - 1);
    std::memcpy(bsd_outer_name, n.c_str(), n.size() + 1);
  }
  if (bsd_circular) return MF_ST_ERROR;
  if (bsd_depth >= kMaxDepth) {
    MF_MSG(IMSG_ERROR, kProg, BSD_CAT, 11, bsd_outer_name);
    bsd_circular = true;
    return MF_ST_ERROR;
  }
  bsd_depth_guard guard;
  const char* v = bldr_macro_lookup(list, ref.name.c_str(), nullptr);
  if (!v) {
    if (def) *def = ref.name + "=";
    if (mode == BSDMAKE_MODE_ERROR) {
      std::string as_written(text, ref.len);
      MF_MSG(IMSG_ERROR, kProg, BSD_CAT, 10, static_cast<int>(std::min(ref.len, kMsgNameMax)),
             as_written.c_str());
      bsd__location();
      return MF_ST_ERROR;
    }
    return MF_ST_NOT_FOUND;
  }
  if (def) *def = ref.name + "=" + v;
  std::string value;
  if (recursive) {
    if (bsd__expand(list, v, mode, recursive, value) != 0) return MF_ST_ERROR;
  } else {
    value = v;
  }
  if (ref.has_mods && bsd__modifiers(list, ref, mode, recursive, value) != 0) return MF_ST_ERROR;
  out.swap(value);
  return 0;
}

int bsd__expand(list_handle_t list, const char* text, int mode, int recursive, std::string& out) {
  if (bldr_opts_current && bldr_opts_unique_mfs_name(text, bldr_opts_current) == 1) {
    out = text;
    return 0;
  }
  out.clear();
  size_t i = 0;
  while (text[i]) {
    if (text[i] != '$') {
      size_t j = i;
      while (text[j] && text[j] != '$') ++j;
      out.append(text + i, j - i);
      i = j;
      continue;
    }
    if (text[i + 1] == '$') {
      out += bldr_macro_preserve_double_dollar ? "$$" : "$";
      i += 2;
      continue;
    }
    if (!text[i + 1]) {  // a "$" that ends the text is kept
      out += '$';
      ++i;
      continue;
    }
    std::string v;
    size_t len = 0;
    int st = bsd__eval(list, text + i, mode, recursive, v, len, nullptr);
    if (st == MF_ST_ERROR) return st;
    if (st == 0) {
      out += v;
      i += len;
    } else if (mode == BSDMAKE_MODE_EMPTY) {
      i += len;
    } else {
      out += '$';
      ++i;
    }
  }
  return 0;
}

// Job scripts: the two shells that can run a whole script.
struct bsd_shell {
  const char *path, *echo_off, *echo_on, *echo_tmpl, *ignore_tmpl, *shell_name;
  char echo_flag, exit_flag;
};
const bsd_shell kShells[] = {
    {"/bin/csh", "unset verbose", "set verbose", "echo \"%s\"", "csh -c \"%s || exit 0\"", "csh",
     'v', 'e'},
    {"/bin/sh", "set -", "set -v", "echo \"%s\"", "sh -c '%s || exit 0'", "sh", 'v', 'e'},
};

const bsd_shell* bsd__shell(const char* path) {
  for (const auto& s : kShells)
    if (path && !std::strcmp(path, s.path)) return &s;
  MF_MSG(IMSG_ERROR, "bld/bsdmake_job", _bsdmake_job_mmake_msg_table_adr(), 1, path ? path : "");
  return nullptr;
}

// The command escaped for the quotes that surround it in a template.
std::string bsd__quote(const std::string& cmd, char quote) {
  std::string out;
  for (char c : cmd) {
    if (quote == '\'' && c == '\'')
      out += "'\\''";
    else if (quote == '"' && (c == '\\' || c == '"' || c == '$' || c == '`'))
      (out += '\\') += c;
    else
      out += c;
  }
  return out;
}

// Formats a template around the command.  The sh templates get the command
// escaped for their quotes; csh cannot escape "$" or "`" inside double
// quotes, so a csh command holding quote or substitution characters is put
// in single quotes instead.
std::string bsd__format(const bsd_shell& sh, const char* tmpl, const std::string& cmd) {
  std::string t = tmpl;
  size_t at = t.find("%s");
  char quote = at > 0 ? t[at - 1] : 0;
  bool special = cmd.find_first_of("\"'`$\\!") != std::string::npos;
  if (special && sh.path[5] == 'c' && quote == '"') {
    t[at - 1] = '\'';
    size_t close = t.find('"', at + 2);
    if (close != std::string::npos) t[close] = '\'';
    quote = '\'';
  }
  std::string q = (quote == '"' || quote == '\'') ? bsd__quote(cmd, quote) : cmd;
  return t.substr(0, at) + q + t.substr(at + 2) + "\n";
}

std::string bsd_job_script;

}  // namespace

extern "C" {

int bsdmake_var_eval(list_handle_t list, const char* text, int mode, stg_area_t area, char** result,
                     size_t* len, char** def, stg_area_t def_area, int recursive) {
  std::string v, d;
  size_t n = 0;
  *result = nullptr;
  int st = bsd__eval(list, text, mode, recursive, v, n, def ? &d : nullptr);
  if (len) *len = n;
  if (def && !d.empty()) {
    size_t eq = d.find('=');
    *def = mf_utl_area_putenv_def(d.substr(0, eq).c_str(), d.c_str() + eq + 1, def_area);
  }
  if (st != 0) return st;
  *result = mf_area_strndup(area, v.data(), v.size());
  return *result ? 0 : MF_ST_ERROR;
}

int bsdmake_var_expand_line(list_handle_t list, const char* text, int mode, stg_area_t area,
                            char** result, list_handle_t, stg_area_t, int recursive) {
  std::string out;
  int st = bsd__expand(list, text, mode, recursive, out);
  if (st != 0) return st;
  char* r = mf_area_strndup(area, out.data(), out.size());
  if (!r) return MF_ST_ERROR;
  *result = r;
  return 0;
}

int bsdmake_var_find_in_str(const char* text, const char* name) {
  for (const char* p = std::strchr(text, '$'); p; p = std::strchr(p, '$')) {
    bsd_ref r;
    int st = bsd__parse(p, r);
    if (st == MF_ST_ERROR) return st;
    if (st == MF_ST_NOT_FOUND) return st;
    if (r.name == name) return 0;
    p += r.len;
  }
  return MF_ST_NOT_FOUND;
}

int Str_Match(const char* s, const char* p) {
  const char *star_p = nullptr, *star_s = nullptr;
  for (;;) {
    if (!*p) {
      if (!*s) return 1;
    } else if (*p == '*') {
      if (!p[1]) return 1;
      // The rest must match a non-empty suffix of what is left.
      if (!*s) return 0;
      star_p = ++p;
      star_s = s;
      continue;
    } else if (*s) {
      bool ok;
      const char* next = p + 1;
      if (*p == '?') {
        ok = true;
      } else if (*p == '[') {
        const char* end = std::strchr(p + 1, ']');
        if (!end) return 0;  // an unclosed set matches nothing
        ok = false;
        signed char c = static_cast<signed char>(*s);
        for (const char* m = p + 1; m < end && !ok;) {
          if (m[1] == '-' && m + 2 < end) {
            signed char a = static_cast<signed char>(m[0]), b = static_cast<signed char>(m[2]);
            ok = (c >= a && c <= b) || (c >= b && c <= a);
            m += 3;
          } else {
            ok = *m++ == *s;
          }
        }
        next = end + 1;
      } else if (*p == '\\') {
        if (!p[1]) return 0;
        ok = p[1] == *s;
        next = p + 2;
      } else {
        ok = *p == *s;
      }
      if (ok) {
        ++s;
        p = next;
        continue;
      }
    }
    // Mismatch: the last "*" takes one more character.
    if (!star_p || !star_s[1]) return 0;
    s = ++star_s;
    p = star_p;
  }
}

int bsdmake_job_one_shell_script(const char* shell, const char* script, int silent, int ignore,
                                 int skip_first, const char** result) {
  *result = nullptr;
  bsd_job_script.clear();
  bsd_job_script.shrink_to_fit();
  const bsd_shell* sh = bsd__shell(shell);
  if (!sh) return MF_ST_ERROR;
  std::string out;
  for (const char* line = script; *line;) {
    const char* nl = std::strchr(line, '\n');
    if (!nl) {
      imsg_print_shared(IMSG_ERROR, "bld/bexec_exec", _bexec_exec_mmake_msg_table_adr(), 11);
      return MF_ST_ERROR;
    }
    std::string cmd(line, nl);
    line = nl + 1;
    if (skip_first && !cmd.empty()) cmd.erase(0, 1);
    bool at = false, dash = false;
    size_t i = 0;
    for (; i < cmd.size() && (cmd[i] == '@' || cmd[i] == '-'); ++i)
      (cmd[i] == '@' ? at : dash) = true;
    cmd.erase(0, i);
    bool echo_off = false;
    const char* tmpl = nullptr;
    if (at && !silent) {
      (out += sh->echo_off) += '\n';
      echo_off = true;
    }
    if (dash && !ignore) {
      tmpl = sh->ignore_tmpl;
      if (!silent && !echo_off) {
        (out += sh->echo_off) += '\n';
        out += bsd__format(*sh, sh->echo_tmpl, cmd);
        echo_off = true;
      }
    }
    if (tmpl)
      out += bsd__format(*sh, tmpl, cmd);
    else
      (out += cmd) += '\n';
    if (echo_off) (out += sh->echo_on) += '\n';
  }
  bsd_job_script = out;
  if (mf_trace_gate("bsdmake_job", 3))
    imsg_print_shared(IMSG_TRACE, "bsdmake_job", _bsdmake_job_mmake_msg_table_adr(), 0,
                      bsd_job_script.c_str());
  *result = bsd_job_script.c_str();
  return 0;
}

int bsdmake_job_shell_flags(const char* shell, int silent, int ignore, char** result) {
  *result = nullptr;
  const bsd_shell* sh = bsd__shell(shell);
  if (!sh) return MF_ST_ERROR;
  char flags[4] = {'-', 0, 0, 0};
  size_t n = 1;
  if (!ignore) flags[n++] = sh->exit_flag;
  if (!silent) flags[n++] = sh->echo_flag;
  *result = stg_strdup(flags);
  return *result ? 0 : MF_ST_ERROR;
}

}  // extern "C"
