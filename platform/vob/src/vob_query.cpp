// vob_query.cpp - the parsers of outside text: version identifiers,
// queries (platform/vob/README.md gives the language) and attribute values.
// Each parser refuses what it does not fully understand with 1072 and a
// reason; none of them touches a repository until the text has parsed.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "vob_data.h"

namespace {

constexpr size_t kMaxText = 4096;
constexpr int kMaxDepth = 64;

bool name_char(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
  return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

bool is_name(const std::string& s) {
  if (s.empty() || s.size() > 255) return false;
  for (size_t i = 0; i < s.size(); i++)
    if (!name_char(s[i], i == 0)) return false;
  return true;
}

bool is_number(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A version id: "/brtype[/brtype...]/N|LATEST", or a label type's name.
// branch_only accepts a branch path without the version part.
struct VerId {
  bool label = false;
  std::vector<std::string> branches;
  std::string last;  // number or LATEST; empty for a branch path
};

bool parse_verid(const std::string& s, bool branch_ok, VerId* out) {
  *out = VerId{};
  if (s.empty() || s.size() > kMaxText) return false;
  if (s[0] != '/') {
    out->label = true;
    out->last = s;
    return is_name(s) && s != "LATEST" && s != "CHECKEDOUT";
  }
  std::vector<std::string> parts;
  for (size_t at = 1; at <= s.size();) {
    size_t q = s.find('/', at);
    if (q == std::string::npos) q = s.size();
    if (q == at) return false;
    parts.push_back(s.substr(at, q - at));
    at = q + 1;
  }
  if (parts.empty() || parts.size() > 100) return false;
  const std::string& tail = parts.back();
  if (is_number(tail) || tail == "LATEST") {
    if (parts.size() < 2) return false;
    out->last = tail;
    parts.pop_back();
  } else if (!branch_ok) {
    return false;
  }
  for (const auto& p : parts)
    if (!is_name(p)) return false;
  out->branches = parts;
  return true;
}

bool parse_time(const std::string& s, int64_t* out);

// ---- the query language ----

struct Node {
  enum Kind { And, Or, Not, Pred } kind = Pred;
  std::unique_ptr<Node> a, b;
  std::string fn;
  std::vector<std::string> args;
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
  std::unique_ptr<Node> parse_or() {
    if (++depth > kMaxDepth) return fail("too deeply nested");
    auto left = parse_and();
    while (left && eat("||")) {
      auto right = parse_and();
      if (!right) return nullptr;
      auto n = std::make_unique<Node>();
      n->kind = Node::Or;
      n->a = std::move(left);
      n->b = std::move(right);
      left = std::move(n);
    }
    depth--;
    return left;
  }
  std::unique_ptr<Node> parse_and() {
    auto left = parse_unary();
    while (left && eat("&&")) {
      auto right = parse_unary();
      if (!right) return nullptr;
      auto n = std::make_unique<Node>();
      n->kind = Node::And;
      n->a = std::move(left);
      n->b = std::move(right);
      left = std::move(n);
    }
    return left;
  }
  std::unique_ptr<Node> parse_unary() {
    if (++depth > kMaxDepth) return fail("too deeply nested");
    std::unique_ptr<Node> r;
    if (eat("!")) {
      auto inner = parse_unary();
      if (!inner) return nullptr;
      r = std::make_unique<Node>();
      r->kind = Node::Not;
      r->a = std::move(inner);
    } else if (eat("(")) {
      r = parse_or();
      if (!r) return nullptr;
      if (!eat(")")) return fail("missing \")\"");
    } else {
      r = parse_pred();
    }
    depth--;
    return r;
  }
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
           s[at] != '(' && s[at] != '"')
      *out += s[at++];
    return !out->empty();
  }
  std::unique_ptr<Node> parse_pred() {
    ws();
    size_t start = at;
    while (at < s.size() && name_char(s[at], at == start)) at++;
    std::string fn = s.substr(start, at - start);
    if (fn.empty()) return fail("expected a query term");
    struct Fn {
      const char* name;
      int args;
    };
    static const Fn fns[] = {{"brtype", 1},     {"lbtype", 1},        {"attype", 1}, {"version", 1},
                             {"created_by", 1}, {"created_since", 1}, {"merge", 2}};
    int want = -1;
    for (const auto& f : fns)
      if (fn == f.name) want = f.args;
    if (want < 0) return fail("unknown query term \"" + fn + "\"");
    if (!eat("(")) return fail("expected \"(\" after " + fn);
    auto n = std::make_unique<Node>();
    n->fn = fn;
    for (int i = 0; i < want; i++) {
      if (i > 0 && !eat(",")) return fail("expected \",\" in " + fn);
      std::string a;
      if (!arg(&a)) return fail("bad argument of " + fn);
      n->args.push_back(a);
    }
    if (!eat(")")) return fail("expected \")\" after the arguments of " + fn);
    // Arguments are checked before anything is evaluated.
    const std::string& a0 = n->args[0];
    if ((fn == "brtype" || fn == "lbtype" || fn == "attype") && !is_name(a0))
      return fail("bad type name \"" + a0 + "\"");
    VerId id;
    if (fn == "version" && !parse_verid(a0, false, &id))
      return fail("bad version id \"" + a0 + "\"");
    if (fn == "merge" &&
        (!parse_verid(n->args[0], true, &id) || !parse_verid(n->args[1], true, &id)))
      return fail("bad location in merge()");
    int64_t when = 0;
    if (fn == "created_since" && !parse_time(a0, &when)) return fail("bad date \"" + a0 + "\"");
    if (fn == "created_by" && a0.size() > 255) return fail("bad user name");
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

// Does a version of the element match a location (a version id or a branch
// path)?  Inside a read.
bool at_location(db_handle_t* d, uint32_t ver, const std::string& loc) {
  VerId id;
  if (!parse_verid(loc, true, &id)) return false;
  if (id.label) {
    db_dbid_t type = 0, elem = 0, held = 0;
    int32_t several = 0;
    if (db_obj_resolve_name(d, VOB_MTYPE_LABEL_TYPE, id.last.c_str(), &type) != 0 || !type)
      return false;
    if (db_ver_get_elem(d, ver, &elem) != 0) return false;
    return db_label_lookup(d, type, elem, 0, &held, &several) == 0 && held == ver;
  }
  // The branch path of the version, from the main branch.
  std::vector<std::string> path;
  db_dbid_t bra = 0;
  if (db_ver_get_branch(d, ver, &bra) != 0) return false;
  for (int depth = 0; bra && depth < 1000; depth++) {
    db_dbid_t type = 0, from = 0;
    char name[256] = "";
    if (db_obj_get_type(d, bra, &type) != 0 || db_branch_get_pred_ver(d, bra, &from) != 0)
      return false;
    db_obj_get_name(d, type, sizeof name, name);
    path.insert(path.begin(), name);
    bra = 0;
    if (from && db_ver_get_branch(d, from, &bra) != 0) return false;
  }
  if (path != id.branches) return false;
  if (id.last.empty()) return true;
  int32_t num = 0;
  if (db_ver_get_ver_num(d, ver, &num) != 0) return false;
  if (id.last == "LATEST") {
    db_dbid_t b = 0, newest = 0;
    db_ctime_t none{0, 0};
    int32_t l = 0;
    db_ver_get_branch(d, ver, &b);
    return db_branch_get_latest_ver(d, b, &none, &newest, &l) == 0 && newest == ver;
  }
  return std::to_string(num) == id.last;
}

int creation(db_handle_t* d, uint32_t obj, std::string* login, int64_t* when) {
  int32_t cursor = 0, n = 0;
  db_dbid_t batch[16];
  do {
    int32_t s = db_obj_next_events(d, obj, 1, &cursor, 16, batch, &n);
    if (s != 0) {
      if (cursor) db_cursor_close(d, &cursor);
      return vob__st(s);
    }
    for (int i = 0; i < n; i++) {
      db_event_info_t ei;
      std::memset(&ei, 0, sizeof ei);
      if (db_event_get_info(d, batch[i], &ei) != 0) continue;
      bool found = ei.ei_kind == VOB_EVKIND_CREATE || ei.ei_kind == VOB_EVKIND_CHECKIN ||
                   ei.ei_kind == VOB_EVKIND_CHECKOUT;
      if (found) {
        *login = ei.ei_login ? ei.ei_login : "";
        *when = ei.ei_time;
      }
      db_event_free(d, &ei);
      if (found) {
        if (cursor) db_cursor_close(d, &cursor);
        return 0;
      }
    }
  } while (cursor);
  return VOB_ST_NOT_FOUND;
}

bool eval(db_handle_t* d, vob_vob_h_t_struct* v, uint32_t ver, const Node& n, int* st) {
  if (*st) return false;
  switch (n.kind) {
    case Node::And:
      return eval(d, v, ver, *n.a, st) && eval(d, v, ver, *n.b, st);
    case Node::Or:
      return eval(d, v, ver, *n.a, st) || eval(d, v, ver, *n.b, st);
    case Node::Not:
      return !eval(d, v, ver, *n.a, st);
    case Node::Pred:
      break;
  }
  const std::string& a0 = n.args[0];
  auto type_of = [&](vob_mtype_t m) {
    db_dbid_t t = 0;
    if (db_obj_resolve_name(d, m, a0.c_str(), &t) != 0) t = 0;
    return t;
  };
  if (n.fn == "brtype") {
    db_dbid_t bra = 0, t = 0, want = type_of(VOB_MTYPE_BRANCH_TYPE);
    return want && db_ver_get_branch(d, ver, &bra) == 0 && db_obj_get_type(d, bra, &t) == 0 &&
           t == want;
  }
  if (n.fn == "lbtype") {
    db_dbid_t want = type_of(VOB_MTYPE_LABEL_TYPE), elem = 0, held = 0;
    int32_t several = 0;
    return want && db_ver_get_elem(d, ver, &elem) == 0 &&
           db_label_lookup(d, want, elem, 0, &held, &several) == 0 && held == ver;
  }
  if (n.fn == "attype") {
    db_dbid_t want = type_of(VOB_MTYPE_ATTR_TYPE);
    if (!want) return false;
    db_attr_value_t val;
    std::memset(&val, 0, sizeof val);
    int32_t r = db_obj_get_attr(d, ver, want, &val);
    if (r == 0 && val.av_bytes) db_attr_free_value(d, val.av_bytes);
    return r == 0;
  }
  if (n.fn == "version") return at_location(d, ver, a0);
  if (n.fn == "created_by" || n.fn == "created_since") {
    std::string login;
    int64_t when = 0;
    if (creation(d, ver, &login, &when) != 0) return false;
    if (n.fn == "created_by") return login == a0;
    int64_t since = 0;
    parse_time(a0, &since);
    return when >= since;
  }
  // merge(from, to): the version is at to and a Merge arrow reaches it from
  // a version at from.
  if (!at_location(d, ver, n.args[1])) return false;
  db_dbid_t mtype = 0;
  if (db_get_wk_obj(d, VOB_WKOBJ_HLTYPE_MERGE, &mtype) != 0) return false;
  int32_t cursor = 0, cnt = 0;
  db_dbid_t arrows[32];
  bool found = false;
  do {
    if (db_obj_next_arrows(d, ver, 0, mtype, &cursor, 32, arrows, &cnt) != 0) break;
    for (int i = 0; i < cnt && !found; i++) {
      db_dbid_t from[1] = {0}, t1[1] = {0};
      tbs_oid_t vo[1], o[1];
      int32_t g = 0;
      if (db_arrows_get_objs(d, &arrows[i], 1, 1, from, t1, vo, o, &g) == 0 && g == 1 && from[0])
        found = at_location(d, from[0], n.args[0]);
    }
  } while (cursor && !found);
  if (cursor) db_cursor_close(d, &cursor);
  return found;
}

int bad(const char* what, const char* text, const std::string& why) {
  vob__say("Invalid %s \"%s\": %s.\n", what, text ? text : "", why.c_str());
  return VOB_ST_INVALID;
}

bool parse_time(const std::string& s, int64_t* out) {
  int Y = 0, M = 0, D = 0, h = 0, m = 0, sec = 0;
  char tail[4] = "";
  int n = 0;
  bool utc = false;
  if (s.size() == 10 && sscanf(s.c_str(), "%4d-%2d-%2d%n", &Y, &M, &D, &n) == 3 && n == 10) {
  } else if ((s.size() == 19 || s.size() == 20) &&
             sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &sec, &n) == 6 &&
             n == 19) {
    if (s.size() == 20) {
      if (s[19] != 'Z') return false;
      utc = true;
    }
  } else {
    return false;
  }
  (void)tail;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || c == '-' || c == ':' || c == 'T' || c == 'Z')) return false;
  }
  if (Y < 1970 || Y > 2037 || M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60 ||
      h < 0 || m < 0 || sec < 0)
    return false;
  struct tm tmv {};
  tmv.tm_year = Y - 1900;
  tmv.tm_mon = M - 1;
  tmv.tm_mday = D;
  tmv.tm_hour = h;
  tmv.tm_min = m;
  tmv.tm_sec = sec;
  tmv.tm_isdst = -1;
  time_t t = utc ? timegm(&tmv) : mktime(&tmv);
  if (t == static_cast<time_t>(-1)) return false;
  if (tmv.tm_mday != D) return false;  // 31 of a 30-day month
  *out = t;
  return true;
}

}  // namespace

extern "C" {

int vob_utl_parse_ver_idstr(const char* idstr) {
  VerId id;
  if (!idstr || !parse_verid(idstr, false, &id)) return VOB_ST_INVALID;
  return 0;
}

int vob_resolve_ver_idstr(vob_vob_h_t_struct* h, uint32_t elem, const char* idstr, uint32_t* ver) {
  if (!h || !elem || !ver) return VOB_BAD_ARG();
  VerId id;
  if (!idstr || !parse_verid(idstr, false, &id))
    return bad("version identifier", idstr,
               "not \"/branch.../number\", \"/.../LATEST\" or a label");
  if (!id.label) return vob_elem_idstr_to_version(h, elem, idstr, ver);
  uint32_t type = 0;
  int st = vob_resolve_type(h, VOB_MTYPE_LABEL_TYPE, id.last.c_str(), 0, 0, &type);
  if (st != 0) return st;
  return vob_elem_get_label_ver(h, elem, type, ver);
}

int vob_utl_parse_query(const char* query, size_t size, char* reason) {
  std::string why;
  auto n = parse_query(query, &why);
  if (n) return 0;
  if (reason && size) vob__copy(why, size, reason);
  return VOB_ST_INVALID;
}

int vob_elem_eval_query(vob_vob_h_t_struct* h, uint32_t ver, const char* query, int* answer) {
  if (!h || !ver || !answer) return VOB_BAD_ARG();
  std::string why;
  auto n = parse_query(query, &why);
  if (!n) return bad("query", query, why);
  int inner = 0;
  bool yes = false;
  int st = vob__call(h, 1, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, ver, &m));
    if (s == 0 && !vob_utl_mtype_is_version(m)) s = VOB_ST_INVALID;
    if (s != 0) return s;
    yes = eval(d, h, ver, *n, &inner);
    return inner;
  });
  if (st == 0) *answer = yes ? 1 : 0;
  return st;
}

int vob_val_str_to_value(int32_t vtype, const char* text, vob_attr_value_t* out) {
  if (!text || !out) return VOB_BAD_ARG();
  vob_attr_value_t v{};
  v.vtype = vtype;
  std::string s = text;
  if (s.size() > 65536) return bad("attribute value", "", "too long");
  switch (vtype) {
    case 1: {
      errno = 0;
      char* end = nullptr;
      bool hex = s.size() > 2 && (s.compare(0, 2, "0x") == 0 || s.compare(0, 2, "0X") == 0);
      if (s.empty() || (!hex && std::strchr("+-0123456789", s[0]) == nullptr))
        return bad("integer value", text, "not a number");
      long long x = std::strtoll(s.c_str(), &end, hex ? 16 : 10);
      if (errno || !end || *end || x < INT32_MIN || x > INT32_MAX)
        return bad("integer value", text, "not a 32-bit number");
      v.i = static_cast<int32_t>(x);
      break;
    }
    case 2: {
      errno = 0;
      char* end = nullptr;
      if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])))
        return bad("real value", text, "not a number");
      double x = std::strtod(s.c_str(), &end);
      if (errno || !end || *end || !std::isfinite(x))
        return bad("real value", text, "not a number");
      v.r = x;
      break;
    }
    case 3:
      if (!parse_time(s, &v.t)) return bad("time value", text, "not YYYY-MM-DD[THH:MM:SS[Z]]");
      break;
    case 4: {
      if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return bad("string value", text, "not in double quotes");
      std::string body;
      for (size_t i = 1; i + 1 < s.size(); i++) {
        char c = s[i];
        if (c == '\\') {
          if (i + 2 >= s.size() || (s[i + 1] != '"' && s[i + 1] != '\\'))
            return bad("string value", text, "bad escape");
          c = s[++i];
        } else if (c == '"') {
          return bad("string value", text, "a quote inside the string");
        }
        if (c == '\0') return bad("string value", text, "NUL inside the string");
        body += c;
      }
      v.s = strdup(body.c_str());
      v.len = static_cast<int32_t>(body.size());
      break;
    }
    case 5: {
      if (s.empty() || s.size() % 2) return bad("opaque value", text, "not pairs of hex digits");
      std::string bytes;
      for (size_t i = 0; i < s.size(); i += 2) {
        auto hexv = [](char c) {
          return c >= '0' && c <= '9'   ? c - '0'
                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
                 : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                        : -1;
        };
        int hi = hexv(s[i]), lo = hexv(s[i + 1]);
        if (hi < 0 || lo < 0) return bad("opaque value", text, "not pairs of hex digits");
        bytes += static_cast<char>(hi * 16 + lo);
      }
      v.s = static_cast<char*>(malloc(bytes.size() + 1));
      if (!v.s) return VOB_ST_FAIL;
      std::memcpy(v.s, bytes.data(), bytes.size());
      v.s[bytes.size()] = '\0';
      v.len = static_cast<int32_t>(bytes.size());
      break;
    }
    default:
      return VOB_BAD_ARG();
  }
  *out = v;
  return 0;
}

int vob_val_value_to_str(const vob_attr_value_t* v, size_t size, char* buf) {
  if (!v || !buf || !size) return VOB_BAD_ARG();
  char tmp[64];
  std::string s;
  switch (v->vtype) {
    case 1:
      s = std::to_string(v->i);
      break;
    case 2:
      snprintf(tmp, sizeof tmp, "%.17g", v->r);
      s = tmp;
      break;
    case 3: {
      time_t t = static_cast<time_t>(v->t);
      struct tm tmv;
      gmtime_r(&t, &tmv);
      strftime(tmp, sizeof tmp, "%Y-%m-%dT%H:%M:%SZ", &tmv);
      s = tmp;
      break;
    }
    case 4:
      s = "\"";
      for (int i = 0; i < v->len; i++) {
        if (v->s[i] == '"' || v->s[i] == '\\') s += '\\';
        s += v->s[i];
      }
      s += "\"";
      break;
    case 5:
      for (int i = 0; i < v->len; i++) {
        snprintf(tmp, sizeof tmp, "%02x", static_cast<unsigned char>(v->s[i]));
        s += tmp;
      }
      break;
    default:
      return VOB_BAD_ARG();
  }
  return vob__copy(s, size, buf);
}

}  // extern "C"
