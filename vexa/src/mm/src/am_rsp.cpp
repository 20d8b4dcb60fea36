// am_rsp.cpp - automatic response files: the definitions (four built-in,
// more from .RESPONSE directives), the choice of a definition for a
// command, and the general and LIB writers of the file.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "am_int.h"

namespace {

am_rsp_def_t* rsp__find(const std::string& name) {
  for (auto& d : am_g->rsp_defs)
    if (am_ieq(d->name, name)) return d.get();
  return nullptr;
}

void rsp__set(am_rsp_def_t* d, const std::string& text);

void rsp__builtins() {
  static const char* const defs[][2] = {
      {"LIB", "pre=@ suf=.rsp sep=, con=& in=0 out=50"},
      {"STD", nullptr},
      {"LINT", "suf=.lnt lint"},
      {"WCC386", "env=WCC386 pre=-uvexa wcc386"},
  };
  for (const auto& b : defs) {
    auto d = std::make_unique<am_rsp_def_t>();
    d->name = b[0];
    d->id = static_cast<int>(am_g->rsp_defs.size()) + 1;
    am_rsp_def_t* raw = d.get();
    am_g->rsp_defs.insert(am_g->rsp_defs.begin(), std::move(d));
    if (b[1]) {
      rsp__set(raw, b[1]);
    } else {
      std::string std_text = "pre=@ suf=.rsp make mkmf bcc get ss touch ";
      if (!getenv("TVANE_NO_RSP_LINK")) std_text += "link ";
      std_text += "link32 lib lib32 cl cl386 wpp386";
      rsp__set(raw, std_text);
    }
  }
}

void rsp__ensure() {
  if (am_g->rsp_defs.empty()) rsp__builtins();
}

int rsp__num(const std::string& v) {
  long n = strtol(v.c_str(), nullptr, 10);
  if (n < 0) return 0;
  return n > 1000000 ? 1000000 : static_cast<int>(n);
}

void rsp__set(am_rsp_def_t* d, const std::string& text) {
  for (const auto& w0 : am_words(text, AM_TOK_QUOTED)) {
    std::string w = am_unquote_word(w0);
    size_t eq = w.find('=');
    if (eq == std::string::npos) {
      d->progs.insert(d->progs.begin(), w);
      if (w.find_first_of("/\\") != std::string::npos) am_g->rsp_path_names++;
      continue;
    }
    std::string k = am_lower(w.substr(0, eq)), v = w.substr(eq + 1);
    if (k == "pre")
      d->pre = v;
    else if (k == "suf")
      d->suf = v, d->env.clear();
    else if (k == "env")
      d->env = am_upper(v);
    else if (k == "sep")
      d->sep = v.empty() ? 0 : v[0];
    else if (k == "con")
      d->con = v.empty() ? 0 : v[0];
    else if (k == "in")
      d->in = rsp__num(v);
    else if (k == "out")
      d->out = rsp__num(v);
    else
      am_warn(56, w.c_str());
  }
}

std::string rsp__base(const std::string& word) {
  std::string leaf = am_leaf(word);
  std::string ext = am_extension(leaf);
  return ext.empty() ? leaf : leaf.substr(0, leaf.size() - ext.size());
}

// Words of a group: blanks separate, double quotes keep blanks, and \" or
// \\ neither start nor end quoting.
std::vector<std::string> rsp__words(const std::string& g) {
  std::vector<std::string> out;
  std::string cur;
  bool q = false;
  for (size_t i = 0; i < g.size(); i++) {
    char c = g[i];
    if (c == '\\' && i + 1 < g.size() && (g[i + 1] == '"' || g[i + 1] == '\\')) {
      cur += c;
      cur += g[++i];
      continue;
    }
    if (c == '"') q = !q;
    if (!q && (c == ' ' || c == '\t')) {
      if (!cur.empty()) out.push_back(cur), cur.clear();
      continue;
    }
    cur += c;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::vector<std::string> rsp__groups(const std::string& args, char sep) {
  std::vector<std::string> groups;
  if (!sep) return {args};
  size_t start = 0;
  for (;;) {
    size_t at = args.find(sep, start);
    groups.push_back(args.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return groups;
}

// Appends words to `out`, wrapping at `width` with `con` before the break.
void rsp__wrap(std::string* out, const std::vector<std::string>& words, int width, char con,
               size_t line_start) {
  for (const auto& w : words) {
    size_t line_len = out->size() - line_start;
    if (width > 0 && line_len > 0 && line_len + w.size() + 1 > static_cast<size_t>(width)) {
      if (con) *out += con;
      *out += '\n';
      line_start = out->size();
    }
    *out += w + " ";
  }
}

std::string rsp__general(const am_rsp_def_t* d, const std::string& args) {
  std::string out;
  for (const auto& g : rsp__groups(args, d->sep)) {
    rsp__wrap(&out, rsp__words(g), d->out, d->con, out.size());
    out += '\n';
  }
  return out;
}

std::string rsp__lib(const am_rsp_def_t* d, const std::string& args) {
  std::vector<std::string> groups = rsp__groups(args, ',');
  std::vector<std::string> first = rsp__words(groups[0]);
  std::string out;
  size_t k = 0;
  while (k < first.size() && first[k][0] == '/') out += first[k++] + " ";
  if (k < first.size()) out += first[k++] + " ";
  out += "&\n";
  std::vector<std::string> ops;
  std::string prefix;
  for (; k < first.size(); k++) {
    std::string w = first[k];
    if (w[0] == ';') {
      ops.push_back(w);
      continue;
    }
    size_t n = 0;
    while (n < 2 && n < w.size() && strchr("-+*~", w[n])) n++;
    if (n) prefix = w.substr(0, n), w = w.substr(n);
    ops.push_back(prefix.empty() ? w : prefix + " " + w);
  }
  // Ops with a prefix and their names stay together on one line.
  if (!ops.empty()) {
    size_t line_start = out.size();
    rsp__wrap(&out, ops, d->out, '&', line_start);
    out += '\n';
  }
  for (size_t g = 1; g < groups.size(); g++) out += am_trim(groups[g]) + "\n";
  return out;
}

}  // namespace

void rsp_define(const std::string& name, const std::string& text) {
  rsp__ensure();
  am_rsp_def_t* d = rsp__find(name);
  if (!d) {
    auto n = std::make_unique<am_rsp_def_t>();
    n->name = name;
    n->id = 0;
    for (auto& x : am_g->rsp_defs) n->id = std::max(n->id, x->id);
    n->id++;
    d = n.get();
    am_g->rsp_defs.insert(am_g->rsp_defs.begin(), std::move(n));
  }
  if (am_trim(text).empty()) {
    d->progs.clear();
    return;
  }
  rsp__set(d, text);
}

const am_rsp_def_t* rsp_prepare(const std::string& command, size_t extra_len) {
  rsp__ensure();
  size_t b = command.find_first_not_of(" \t");
  if (b == std::string::npos) return nullptr;
  size_t e = command.find_first_of(" \t", b);
  std::string word = command.substr(b, e == std::string::npos ? std::string::npos : e - b);
  if (word.size() > 1024) return nullptr;
  std::string args = e == std::string::npos ? std::string() : command.substr(e + 1);
  std::string base = rsp__base(word), full;
  if (am_g->rsp_path_names) full = am_find_program(word);
  const am_rsp_def_t* found = nullptr;
  for (const auto& d : am_g->rsp_defs) {
    for (const auto& p : d->progs) {
      bool has_path = p.find_first_of("/\\") != std::string::npos;
      if (has_path ? (p == word || (!full.empty() && p == full)) : am_ieq(p, base)) {
        found = d.get();
        break;
      }
    }
    if (found) break;
  }
  if (!found) return nullptr;
  size_t len = args.size() + extra_len;
  if (!found->env.empty()) return len >= static_cast<size_t>(found->in) ? found : nullptr;
  if (found->id == 1 && found->in == 0) {
    for (const auto& w : rsp__words(args))
      if (w[0] == '@') return nullptr;
    return found;
  }
  return len >= static_cast<size_t>(found->in) ? found : nullptr;
}

std::string rsp_cut_redirection(const std::string& args, std::string* redir) {
  size_t at = args.find_first_of("<>|");
  if (at == std::string::npos) {
    redir->clear();
    return args;
  }
  *redir = args.substr(at);
  std::string a = args.substr(0, at);
  while (!a.empty() && (a.back() == ' ' || a.back() == '\t')) a.pop_back();
  return a;
}

bool rsp_write_file(const am_rsp_def_t* d, const std::string& args, int fd) {
  std::string text = d->id == 1 && d->in == 0 ? rsp__lib(d, args) : rsp__general(d, args);
  size_t off = 0;
  while (off < text.size()) {
    ssize_t w = write(fd, text.data() + off, text.size() - off);
    if (w <= 0) return false;
    off += static_cast<size_t>(w);
  }
  return true;
}

void rsp_list() {
  rsp__ensure();
  am_msg(58);
  for (const auto& d : am_g->rsp_defs) {
    if (d->progs.empty()) continue;
    printf(".RESPONSE.%-4s: ", d->name.c_str());
    if (!d->env.empty()) printf("env=%s ", d->env.c_str());
    if (!d->pre.empty()) printf("pre=%s ", d->pre.c_str());
    if (d->env.empty()) {
      if (!d->suf.empty()) printf("suf=%s ", d->suf.c_str());
      if (d->sep) printf("sep=%c ", d->sep);
      if (d->con) printf("con=%c ", d->con);
      printf("out=%d ", d->out);
    }
    printf("in=%d", d->in);
    for (const auto& p : d->progs) printf(" %s", p.c_str());
    printf("\n");
  }
}
