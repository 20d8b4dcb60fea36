// vob_query_eval.cpp - the query language (README.md): parsing, once per
// text, and evaluation on an element, its branches or its versions.  The
// text is checked whole before anything is read; evaluation reads through
// the library's own calls, so every read shares the command's transaction.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vob_data.h"
#include "vob_query_int.h"

namespace {

constexpr size_t kMaxText = 4096;
constexpr int kMaxDepth = 64;
constexpr int kBatch = 64;

bool name_char(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
  return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

// A literal on the right of an attribute comparison.
enum Lit { LitNone, LitInt, LitReal, LitTime, LitString };

struct Node {
  enum Kind { And, Or, Not, Pred, Cmp } kind = Pred;
  std::unique_ptr<Node> a, b;
  std::string fn;                 // the term, or the attribute type of a comparison
  std::vector<std::string> args;  // the term's arguments; a comparison's operator
  Lit lit = LitNone;
  double num = 0;
  int64_t when = 0;
  std::string str;
};

struct Parser {
  const std::string& s;
  size_t at = 0;
  int depth = 0;
  std::string err;

  explicit Parser(const std::string& text) : s(text) {}

  void ws() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n')) at++;
  }
  bool eat(const char* tok) {
    ws();
    size_t n = std::strlen(tok);
    if (s.compare(at, n, tok) == 0) {
      at += n;
      return true;
    }
    return false;
  }
  std::unique_ptr<Node> fail(const std::string& why) {
    if (err.empty()) err = why + " at offset " + std::to_string(at);
    return nullptr;
  }
  std::unique_ptr<Node> join(Node::Kind k, std::unique_ptr<Node> l, std::unique_ptr<Node> r) {
    auto n = std::make_unique<Node>();
    n->kind = k;
    n->a = std::move(l);
    n->b = std::move(r);
    return n;
  }
  std::unique_ptr<Node> parse_or() {
    if (++depth > kMaxDepth) return fail("too deeply nested");
    auto left = parse_and();
    while (left && eat("||")) {
      auto right = parse_and();
      if (!right) return nullptr;
      left = join(Node::Or, std::move(left), std::move(right));
    }
    depth--;
    return left;
  }
  std::unique_ptr<Node> parse_and() {
    auto left = parse_unary();
    while (left && eat("&&")) {
      auto right = parse_unary();
      if (!right) return nullptr;
      left = join(Node::And, std::move(left), std::move(right));
    }
    return left;
  }
  std::unique_ptr<Node> parse_unary() {
    if (++depth > kMaxDepth) return fail("too deeply nested");
    std::unique_ptr<Node> r;
    // "!=" belongs to a comparison, never to a negation.
    if (ws(), at < s.size() && s[at] == '!' && s.compare(at, 2, "!=") != 0) {
      at++;
      auto inner = parse_unary();
      if (!inner) return nullptr;
      r = join(Node::Not, std::move(inner), nullptr);
    } else if (eat("(")) {
      r = parse_or();
      if (!r) return nullptr;
      if (!eat(")")) return fail("missing \")\"");
    } else {
      r = parse_term();
    }
    depth--;
    return r;
  }
  // A quoted argument ("\"" and "\\" escape) or a bare one up to a
  // separator.
  bool arg(std::string* out) {
    ws();
    out->clear();
    if (at < s.size() && s[at] == '"') {
      for (at++; at < s.size() && s[at] != '"'; at++) {
        if (s[at] == '\\' && at + 1 < s.size()) at++;
        *out += s[at];
      }
      if (at >= s.size()) return false;
      at++;
      return true;
    }
    while (at < s.size() && s[at] != ',' && s[at] != ')' && s[at] != ' ' && s[at] != '\t' &&
           s[at] != '\n' && s[at] != '(' && s[at] != '"')
      *out += s[at++];
    return !out->empty();
  }
  std::unique_ptr<Node> parse_term() {
    ws();
    size_t start = at;
    while (at < s.size() && name_char(s[at], at == start)) at++;
    std::string fn = s.substr(start, at - start);
    if (fn.empty()) return fail("expected a query term");
    ws();
    if (at < s.size() && s[at] != '(') return parse_cmp(fn);
    struct Fn {
      const char* name;
      int min, max;
    };
    static const Fn fns[] = {{"brtype", 1, 1},  {"lbtype", 1, 1},     {"attype", 1, 1},
                             {"hltype", 1, 2},  {"trtype", 1, 1},     {"version", 1, 1},
                             {"element", 1, 1}, {"created_by", 1, 1}, {"created_since", 1, 1},
                             {"merge", 2, 2}};
    const Fn* f = nullptr;
    for (const auto& c : fns)
      if (fn == c.name) f = &c;
    if (!f) return fail("unknown query term \"" + fn + "\"");
    if (!eat("(")) return fail("expected \"(\" after " + fn);
    auto n = std::make_unique<Node>();
    n->fn = fn;
    for (int i = 0; i < f->max; i++) {
      if (i > 0 && !eat(",")) {
        if (i >= f->min) break;
        return fail("expected \",\" in " + fn);
      }
      std::string a;
      if (!arg(&a)) return fail("bad argument of " + fn);
      n->args.push_back(a);
    }
    if (!eat(")")) return fail("expected \")\" after the arguments of " + fn);
    // Arguments are checked before anything is evaluated.
    const std::string& a0 = n->args[0];
    vob_query_verid id;
    int64_t when = 0;
    if ((fn == "brtype" || fn == "lbtype" || fn == "attype" || fn == "hltype" || fn == "trtype") &&
        !vob__query_name(a0))
      return fail("bad type name \"" + a0 + "\"");
    if (fn == "hltype" && n->args.size() == 2 && n->args[1] != "->" && n->args[1] != "<-")
      return fail("hltype's direction is \"->\" or \"<-\"");
    if (fn == "version" && !vob__query_verid(a0, false, &id))
      return fail("bad version id \"" + a0 + "\"");
    if (fn == "merge" &&
        (!vob__query_verid(n->args[0], true, &id) || !vob__query_verid(n->args[1], true, &id)))
      return fail("bad location in merge()");
    if (fn == "created_since" && !vob__query_time(a0, &when))
      return fail("bad date \"" + a0 + "\"");
    if (fn == "created_since") n->when = when;
    if (fn == "created_by" && a0.size() > 255) return fail("bad user name");
    if (fn == "element" && a0.size() > 1023) return fail("pathname too long");
    return n;
  }
  // ATTYPE op VALUE: VALUE a number, a time or a quoted string.
  std::unique_ptr<Node> parse_cmp(const std::string& attype) {
    if (!vob__query_name(attype)) return fail("bad attribute type name \"" + attype + "\"");
    static const char* ops[] = {"==", "!=", "<=", ">=", "<", ">"};
    const char* op = nullptr;
    for (const char* o : ops)
      if (s.compare(at, std::strlen(o), o) == 0) {
        op = o;
        break;
      }
    if (!op) return fail("expected \"(\" or a comparison after \"" + attype + "\"");
    at += std::strlen(op);
    ws();
    auto n = std::make_unique<Node>();
    n->kind = Node::Cmp;
    n->fn = attype;
    n->args.push_back(op);
    if (at < s.size() && s[at] == '"') {
      if (!arg(&n->str)) return fail("unterminated string");
      n->lit = LitString;
      return n;
    }
    std::string v;
    while (at < s.size() && s[at] != ')' && s[at] != ' ' && s[at] != '\t' && s[at] != '\n' &&
           s[at] != '&' && s[at] != '|')
      v += s[at++];
    if (v.empty()) return fail("expected a value after " + std::string(op));
    if (vob__query_time(v, &n->when)) {
      n->lit = LitTime;
      return n;
    }
    if (v.size() > 64) return fail("bad value \"" + v.substr(0, 64) + "...\"");
    char* end = nullptr;
    errno = 0;
    bool real = v.find_first_of(".eE") != std::string::npos;
    if (std::strchr("+-0123456789.", v[0]) == nullptr) return fail("bad value \"" + v + "\"");
    n->num = std::strtod(v.c_str(), &end);
    if (errno || !end || *end || !std::isfinite(n->num)) return fail("bad value \"" + v + "\"");
    n->lit = real ? LitReal : LitInt;
    return n;
  }
};

std::unique_ptr<Node> parse_query(const char* q, std::string* why) {
  if (!q) {
    *why = "no query";
    return nullptr;
  }
  std::string text = q;
  if (text.size() > kMaxText) {
    *why = "query too long";
    return nullptr;
  }
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t' && c != '\n') {
      *why = "control character in the query";
      return nullptr;
    }
  Parser p(text);
  auto n = p.parse_or();
  if (n) {
    p.ws();
    if (p.at != text.size()) n = p.fail("unexpected text");
  }
  if (!n) *why = p.err.empty() ? "bad query" : p.err;
  return n;
}

// The parsed form of the last text: a find evaluates one query on every
// element it visits.
struct Parsed {
  std::string text;
  std::shared_ptr<const Node> tree;
  std::string why;
};

std::shared_ptr<const Node> parsed(const char* q, std::string* why) {
  thread_local Parsed last;
  if (q && last.tree && last.text == q) return last.tree;
  std::shared_ptr<const Node> tree(parse_query(q, why).release());
  if (tree) {
    last.text = q;
    last.tree = tree;
  }
  return tree;
}

int refuse(const char* q, const std::string& why) {
  vob__say("Invalid query \"%s\": %s.\n", q ? q : "", why.c_str());
  return VOB_ST_INVALID;
}

// ---- evaluation ----

enum Level { AtElem = 1, AtBranch = 2, AtVersion = 3 };

// Collects a batch walk into out.
template <class Next>
int collect(Next next, std::vector<uint32_t>* out) {
  vob_cursor_h_t_struct* cursor = nullptr;
  uint32_t batch[kBatch];
  for (;;) {
    int n = 0;
    int st = next(&cursor, batch, &n);
    if (st != 0) return st;
    if (n == 0) return 0;
    out->insert(out->end(), batch, batch + n);
  }
}

struct Eval {
  explicit Eval(vob_vob_h_t_struct* handle) : h(handle) {}
  vob_vob_h_t_struct* h;
  int st = 0;
  // Types by kind and name (0 when there is none), read once per evaluation.
  std::vector<std::pair<std::string, uint32_t>> types;
  bool element_read = false;
  vob_vob_h_t_struct* element_vob = nullptr;
  uint32_t element = 0;

  bool ok(int s) {
    if (s != 0 && st == 0) st = s;
    return s == 0;
  }
  uint32_t type(vob_mtype_t m, const std::string& name) {
    std::string key = std::to_string(m) + ":" + name;
    for (const auto& t : types)
      if (t.first == key) return t.second;
    uint32_t t = 0;
    int s = vob__read_type(h, m, name, &t);
    if (s != 0) t = 0;
    if (s != 0 && s != VOB_ST_NOT_FOUND) ok(s);
    types.emplace_back(key, t);
    return t;
  }
  uint32_t elem_of(uint32_t obj, Level at) {
    uint32_t e = 0;
    if (at == AtElem) return obj;
    if (at == AtBranch) ok(vob_branch_get_elem(h, obj, &e));
    if (at == AtVersion) ok(vob_ver_get_elem(h, obj, &e));
    return e;
  }
  // The branches of an element, each before the ones sprouted from it.
  std::vector<uint32_t> branches(uint32_t elem) {
    std::vector<uint32_t> out;
    uint32_t main = 0;
    if (!ok(vob_elem_get_main_branch(h, elem, &main))) return out;
    out.push_back(main);
    for (size_t i = 0; i < out.size() && st == 0; i++) {
      std::vector<uint32_t> subs;
      uint32_t b = out[i];
      ok(collect([&](vob_cursor_h_t_struct** c, uint32_t* buf,
                     int* n) { return vob_branch_next_sub_branches(h, b, c, kBatch, buf, n); },
                 &subs));
      out.insert(out.end(), subs.begin(), subs.end());
    }
    return out;
  }
  std::vector<uint32_t> versions(uint32_t branch) {
    std::vector<uint32_t> out;
    ok(collect([&](vob_cursor_h_t_struct** c, uint32_t* buf,
                   int* n) { return vob_branch_next_vers(h, branch, c, kBatch, buf, n); },
               &out));
    return out;
  }
  // The versions below an element or branch.
  std::vector<uint32_t> below(uint32_t obj, Level at) {
    if (at == AtBranch) return versions(obj);
    std::vector<uint32_t> out;
    for (uint32_t b : branches(obj)) {
      auto v = versions(b);
      out.insert(out.end(), v.begin(), v.end());
    }
    return out;
  }
  // The term on the object itself or, for an element or branch, on any
  // version below it.
  template <class Own>
  bool own_or_below(uint32_t obj, Level at, Own own) {
    if (own(obj)) return true;
    if (at == AtVersion) return false;
    for (uint32_t v : below(obj, at))
      if (st == 0 && own(v)) return true;
    return false;
  }
  bool on_versions_below(uint32_t obj, Level at, const Node& n) {
    if (at == AtVersion) return term(obj, AtVersion, n);
    for (uint32_t v : below(obj, at))
      if (st == 0 && term(v, AtVersion, n)) return true;
    return false;
  }

  bool eval(uint32_t obj, Level at, const Node& n) {
    if (st) return false;
    switch (n.kind) {
      case Node::And:
        return eval(obj, at, *n.a) && eval(obj, at, *n.b);
      case Node::Or:
        return eval(obj, at, *n.a) || eval(obj, at, *n.b);
      case Node::Not:
        return !eval(obj, at, *n.a) && st == 0;
      case Node::Cmp:
        return compare(obj, at, n);
      case Node::Pred:
        break;
    }
    return term(obj, at, n);
  }

  bool term(uint32_t obj, Level at, const Node& n) {
    const std::string& a0 = n.args[0];
    if (n.fn == "brtype") {
      uint32_t want = type(VOB_MTYPE_BRANCH_TYPE, a0), t = 0, b = obj;
      if (!want) return false;
      if (at == AtElem) {
        for (uint32_t x : branches(obj))
          if (ok(vob_obj_get_type(h, x, &t)) && t == want) return true;
        return false;
      }
      if (at == AtVersion && !ok(vob_ver_get_branch(h, obj, &b))) return false;
      return ok(vob_obj_get_type(h, b, &t)) && t == want;
    }
    if (n.fn == "lbtype") {
      uint32_t want = type(VOB_MTYPE_LABEL_TYPE, a0), held = 0;
      if (!want) return false;
      if (at == AtVersion) {
        int yes = 0;
        return ok(vob_ver_has_label(h, obj, want, &yes)) && yes;
      }
      int s = vob_elem_get_label_ver(h, obj, want, &held);
      if (s == VOB_ST_NOT_FOUND) return false;
      return ok(s) && held;
    }
    if (n.fn == "attype") {
      uint32_t want = type(VOB_MTYPE_ATTR_TYPE, a0);
      return want && own_or_below(obj, at, [&](uint32_t o) { return has_attr(o, want, nullptr); });
    }
    if (n.fn == "hltype") {
      uint32_t want = type(VOB_MTYPE_HLINK_TYPE, a0);
      int dir = n.args.size() < 2 ? -1 : n.args[1] == "->" ? 1 : 0;
      return want && own_or_below(obj, at, [&](uint32_t o) {
               for (int d = 0; d < 2; d++) {
                 int yes = 0;
                 if ((dir < 0 || dir == d) && ok(vob_obj_has_hlink(h, o, want, d, &yes)) && yes)
                   return true;
               }
               return false;
             });
    }
    if (n.fn == "trtype") {
      uint32_t want = type(VOB_MTYPE_TRIGGER_TYPE, a0);
      if (!want) return false;
      std::vector<uint32_t> attached;
      ok(collect([&](vob_cursor_h_t_struct** c, uint32_t* buf,
                     int* k) { return vob_obj_next_triggers(h, obj, c, kBatch, buf, k); },
                 &attached));
      for (uint32_t t : attached)
        if (t == want) return true;
      return false;
    }
    if (n.fn == "version") {
      uint32_t elem = elem_of(obj, at), v = 0, b = 0;
      if (!elem) return false;
      int s = vob_resolve_ver(h, elem, a0.c_str(), &v);
      if (s != 0) return false;  // names no version of this element
      if (at == AtElem) return true;
      if (at == AtVersion) return v == obj;
      return ok(vob_ver_get_branch(h, v, &b)) && b == obj;
    }
    if (n.fn == "element") {
      if (!element_read) {
        element_read = true;
        if (vob_resolve_elem(a0.c_str(), 0, &element_vob, &element) != 0) element = 0;
      }
      return element && element_vob == h && elem_of(obj, at) == element;
    }
    if (n.fn == "created_by" || n.fn == "created_since") {
      std::string login;
      int64_t when = 0;
      if (!creation(obj, &login, &when)) return false;
      return n.fn == "created_by" ? login == a0 : when >= n.when;
    }
    // merge(from, to)
    if (at != AtVersion) return on_versions_below(obj, at, n);
    return merged(obj, n.args[0], n.args[1]);
  }

  // The attribute of the type on the object; its value when asked.
  bool has_attr(uint32_t obj, uint32_t attype, vob_attr_value_t* value) {
    vob_attr_value_t v{};
    int s = vob_obj_get_attr(h, obj, attype, &v);
    if (s == VOB_ST_NOT_FOUND) return false;
    if (!ok(s)) return false;
    if (value)
      *value = v;
    else
      vob_attr_value_free(&v);
    return true;
  }

  bool compare(uint32_t obj, Level at, const Node& n) {
    uint32_t want = type(VOB_MTYPE_ATTR_TYPE, n.fn);
    if (!want) return false;
    return own_or_below(obj, at, [&](uint32_t o) {
      vob_attr_value_t v{};
      if (!has_attr(o, want, &v)) return false;
      int c = 0;
      bool comparable = true;
      if ((v.vtype == 1 || v.vtype == 2) && (n.lit == LitInt || n.lit == LitReal)) {
        double x = v.vtype == 1 ? v.i : v.r;
        c = x < n.num ? -1 : x > n.num ? 1 : 0;
      } else if (v.vtype == 3 && n.lit == LitTime) {
        c = v.t < n.when ? -1 : v.t > n.when ? 1 : 0;
      } else if (v.vtype == 4 && n.lit == LitString) {
        std::string have(v.s ? v.s : "", static_cast<size_t>(v.len > 0 ? v.len : 0));
        c = have.compare(n.str);
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
      } else {
        comparable = false;  // a value of another kind never compares
      }
      vob_attr_value_free(&v);
      if (!comparable) return false;
      const std::string& op = n.args[0];
      return op == "=="   ? c == 0
             : op == "!=" ? c != 0
             : op == "<"  ? c < 0
             : op == "<=" ? c <= 0
             : op == ">"  ? c > 0
                          : c >= 0;
    });
  }

  // The object's creation: the first creating, checkin or checkout event
  // of its history.
  bool creation(uint32_t obj, std::string* login, int64_t* when) {
    int found = 0;
    int s = vob__call(h, 1, [&](db_handle_t* d) {
      int32_t cursor = 0, n = 0;
      db_dbid_t batch[16];
      do {
        int32_t r = db_obj_next_events(d, obj, 1, &cursor, 16, batch, &n);
        if (r != 0) {
          if (cursor) db_cursor_close(d, &cursor);
          return vob__st(r);
        }
        for (int i = 0; i < n && !found; i++) {
          db_event_info_t ei;
          std::memset(&ei, 0, sizeof ei);
          if (db_event_get_info(d, batch[i], &ei) != 0) continue;
          if (ei.ei_kind == VOB_EVKIND_CREATE || ei.ei_kind == VOB_EVKIND_CHECKIN ||
              ei.ei_kind == VOB_EVKIND_CHECKOUT) {
            found = 1;
            *login = ei.ei_login ? ei.ei_login : "";
            *when = vob__event_time(ei);
          }
          db_event_free(d, &ei);
        }
      } while (cursor && !found);
      if (cursor) db_cursor_close(d, &cursor);
      return 0;
    });
    return ok(s) && found;
  }

  // Is the version at a location (a version id or a branch path)?
  bool at_location(uint32_t ver, const std::string& loc) {
    vob_query_verid id;
    if (!vob__query_verid(loc, true, &id)) return false;
    uint32_t elem = 0, v = 0, b = 0;
    if (!ok(vob_ver_get_elem(h, ver, &elem))) return false;
    if (id.label || !id.last.empty())
      return vob_resolve_ver(h, elem, loc.c_str(), &v) == 0 && v == ver;
    if (!ok(vob_ver_get_branch(h, ver, &b))) return false;
    char path[1024] = "";
    if (!ok(vob_branch_get_pname(h, b, sizeof path, path))) return false;
    std::string want;
    for (const auto& p : id.branches) want += "/" + p;
    return want == path;
  }

  // The version is at `to` and a merge arrow reaches it from a version at
  // `from`.
  bool merged(uint32_t ver, const std::string& from, const std::string& to) {
    if (!at_location(ver, to)) return false;
    uint32_t mtype = 0;
    if (vob_ob_get_wk_obj(h, VOB_WKOBJ_HLTYPE_MERGE, &mtype) != 0 || !mtype) return false;
    std::vector<uint32_t> arrows;
    if (!ok(collect(
            [&](vob_cursor_h_t_struct** c, uint32_t* buf, int* k) {
              return vob_obj_next_hlinks(h, ver, mtype, 0, c, kBatch, buf, k);
            },
            &arrows)))
      return false;
    for (uint32_t a : arrows) {
      vob_vob_h_t_struct* fv = nullptr;
      uint32_t src = 0;
      int gone = 0;
      if (vob_hlink_hlinkh_get_one_obj(h, a, 0, 0, &fv, &src, &gone) == 0 && !gone && fv == h &&
          src && src != ver && at_location(src, from))
        return true;
    }
    return false;
  }
};

// A label type every match must carry: the query is lbtype(L), or a
// conjunction with such a term.  Null when there is none.
const std::string* required_label(const Node& n) {
  if (n.kind == Node::Pred && n.fn == "lbtype") return &n.args[0];
  if (n.kind != Node::And) return nullptr;
  const std::string* l = required_label(*n.a);
  return l ? l : required_label(*n.b);
}

// The version of elem carrying lbtype, past checkouts as a branch's own
// lookup is: true when there are several (the caller then asks branch by
// branch), else *only is the one or 0.
bool element_label(Eval& e, uint32_t elem, uint32_t lbtype, uint32_t* only) {
  db_dbid_t held = 0;
  int32_t several = 0;
  int s = vob__call(e.h, 1, [&](db_handle_t* d) {
    int32_t r = db_label_lookup(d, lbtype, elem, 1, &held, &several);
    return r == DB_ST_NOTHING ? 0 : vob__st(r);
  });
  *only = 0;
  if (!e.ok(s)) return false;
  if (several) return true;
  *only = held;
  return false;
}

// The objects a level evaluates on: the element; its branches; the
// versions of the element, branch or version.  When every match must carry
// a label, the versions of each branch that carry it are the only
// candidates: the label's own lookup, not a walk of every version.
// *matched: every object found already answers the query (it is lbtype(L)
// alone and the label's lookup found them), so none is asked again.
int level_objects(Eval& e, uint32_t obj, vob_mtype_t m, int level, const Node& tree,
                  std::vector<uint32_t>* out, bool* matched) {
  *matched = false;
  bool elem = vob_utl_mtype_is_elem(m), branch = m == VOB_MTYPE_BRANCH,
       ver = vob_utl_mtype_is_version(m);
  if (level == AtElem && elem) {
    out->push_back(obj);
  } else if (level == AtBranch && (elem || branch)) {
    *out = elem ? e.branches(obj) : std::vector<uint32_t>{obj};
  } else if (level == AtVersion && (elem || branch || ver)) {
    const std::string* label = ver ? nullptr : required_label(tree);
    if (ver) {
      out->push_back(obj);
    } else if (label) {
      *matched = tree.kind == Node::Pred;
      // Branch by branch: a label type may allow one version per branch.
      uint32_t type = e.type(VOB_MTYPE_LABEL_TYPE, *label);
      std::vector<uint32_t> scopes;
      uint32_t only = 0;
      // One lookup over the whole element first: when it holds none or one
      // labelled version, the branch walk would find just that.
      bool several = !type || !elem || element_label(e, obj, type, &only);
      if (only) out->push_back(only);
      if (type && several) scopes = elem ? e.branches(obj) : std::vector<uint32_t>{obj};
      for (uint32_t b : scopes) {
        uint32_t held = 0;
        int s = vob_branch_get_label_ver(e.h, b, type, &held);
        if (s == 0 && held)
          out->push_back(held);
        else if (s != VOB_ST_NOT_FOUND)
          e.ok(s);
      }
    } else {
      *out = e.below(obj, elem ? AtElem : AtBranch);
    }
  } else {
    return VOB_ST_INVALID;
  }
  return e.st;
}

}  // namespace

extern "C" {

int vob_utl_parse_query(const char* query, size_t size, char* reason) {
  std::string why;
  if (parsed(query, &why)) return 0;
  if (reason && size) vob__copy(why, size, reason);
  return VOB_ST_INVALID;
}

int vob_elem_eval_query(vob_vob_h_t_struct* h, uint32_t ver, const char* query, int* answer) {
  if (!h || !ver || !answer) return VOB_BAD_ARG();
  std::string why;
  auto tree = parsed(query, &why);
  if (!tree) return refuse(query, why);
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(h, ver, &m);
  if (st != 0) return st;
  if (!vob_utl_mtype_is_version(m)) return VOB_ST_INVALID;
  Eval e(h);
  bool yes = e.eval(ver, AtVersion, *tree);
  if (e.st != 0) return e.st;
  *answer = yes ? 1 : 0;
  return 0;
}

int vob_elem_eval_query_level(vob_vob_h_t_struct* h, uint32_t obj, int level, const char* query,
                              int max, uint32_t** matches, int* count) {
  if (!h || !obj || !matches || !count || level < AtElem || level > AtVersion || max < 0)
    return VOB_BAD_ARG();
  *matches = nullptr;
  *count = 0;
  std::string why;
  auto tree = parsed(query, &why);
  if (!tree) return refuse(query, why);
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(h, obj, &m);
  if (st != 0) return st;
  Eval e(h);
  std::vector<uint32_t> objs, hits;
  bool matched = false;
  st = level_objects(e, obj, m, level, *tree, &objs, &matched);
  if (st != 0) return st;
  Level at = static_cast<Level>(level);
  for (uint32_t o : objs) {
    if (max && static_cast<int>(hits.size()) >= max) break;
    if (matched || e.eval(o, at, *tree)) hits.push_back(o);
    if (e.st != 0) return e.st;
  }
  if (hits.empty()) return 0;
  auto* out = static_cast<uint32_t*>(malloc(hits.size() * sizeof(uint32_t)));
  if (!out) return VOB_ST_FAIL;
  std::memcpy(out, hits.data(), hits.size() * sizeof(uint32_t));
  *matches = out;
  *count = static_cast<int>(hits.size());
  return 0;
}

}  // extern "C"
