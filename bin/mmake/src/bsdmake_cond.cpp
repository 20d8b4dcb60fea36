// bsdmake_cond.cpp - conditional expressions of the BSD-style dialects:
// defined(), make(), exists(), empty(), target(), bare words, comparisons,
// "&&", "||", "!" and parentheses, evaluated by recursive descent with one
// token of push-back and short-circuit evaluation.

#include <cstdlib>
#include <string>

#include "mf_int.h"
#include "mmake/bsdmake.h"
#include "mmake/mf_io.h"

namespace {

constexpr const char* kProg = "mf/bsdmake";
#define BSD_CAT _bsdmake_mmake_msg_table_adr()

// Token kinds; the first three are also the values of operands.
enum { kTrue, kFalse, kErr, kAnd, kOr, kNot, kLParen, kRParen, kEnd, kNone };

struct cond_state {
  const char* cur = nullptr;
  int pushed = kNone;
  bool negate = false;
};
cond_state cs;
std::string cond_bare = "defined";  // function of bare words; kept between calls

bool cond__end(char c) {
  return c == '\0' || c == '\n';
}
bool cond__ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void cond__location(int kind) {
  imsg_print_shared(kind, "mf/mf_parser", _mf_parser_mmake_msg_table_adr(), 0,
                    mf_io_source_file ? mf_io_source_file : "",
                    static_cast<int>(mf_io_source_line));
}

bool cond__sgismake() {
  return mf_parse_params && mf_parse_params->variant == MF_COMPAT_VARIANT_SGISMAKE;
}

// Evaluates the reference at text; 0 with value, 1001, or 1002.
int cond__var(const char* text, int mode, std::string& value, size_t& len) {
  char* v = nullptr;
  len = 0;
  int st = bsdmake_var_eval(bldr_ctl_expansion_list, text, mode, MF_AREA_HEAP, &v, &len, nullptr,
                            nullptr, 1);
  if (st == 0)
    value = v;
  else
    value.clear();
  stg_free(v);
  return st;
}

double cond__number(const char* s) {
  bool neg = false;
  if (*s == '+' || *s == '-') neg = *s++ == '-';
  double v;
  if ((s[0] == '0' && s[1] == 'x') || s[0] == 'x') {
    s += s[0] == '0' ? 2 : 1;
    uint32_t x = 0;
    for (;; ++s) {
      char c = *s;
      int d = c >= '0' && c <= '9'   ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (d < 0) break;
      x = x * 16 + static_cast<uint32_t>(d);
    }
    v = static_cast<int32_t>(x);
  } else {
    v = std::atof(s);
  }
  return neg ? -v : v;
}

void cond__trace(const std::string& l, const std::string& r, const char* op) {
  if (mf_trace_gate("bsdmake_cond", 4))
    imsg_print_shared(IMSG_OUTPUT, kProg, BSD_CAT, 13, l.c_str(), r.c_str(), op);
}

// A comparison operand at "$".
int cond__compare(bool eval) {
  int mode = !cond__sgismake() && eval ? BSDMAKE_MODE_ERROR : BSDMAKE_MODE_EMPTY;
  std::string lhs;
  size_t len = 0;
  int st = cond__var(cs.cur, mode, lhs, len);
  if (st == MF_ST_ERROR) {
    // Past the reference, so the failed text is not read again.
    if (len)
      cs.cur += len;
    else
      while (!cond__end(*cs.cur)) ++cs.cur;
    return kErr;
  }
  cs.cur += len;
  while (*cs.cur && cond__ws(*cs.cur)) ++cs.cur;
  char op[3] = {'!', '=', 0};
  char follow = ' ';  // the character after a lone operator, for message 3
  bool implied = true;
  char c = *cs.cur;
  if (c == '!' || c == '<' || c == '=' || c == '>') {
    implied = false;
    op[0] = c;
    follow = cs.cur[1] ? cs.cur[1] : ' ';
    ++cs.cur;
    op[1] = *cs.cur == '=' ? '=' : '\0';
    if (op[1]) ++cs.cur;
    while (*cs.cur && cond__ws(*cs.cur)) ++cs.cur;
    if (cond__end(*cs.cur)) {
      MF_MSG(IMSG_WARNING, kProg, BSD_CAT, 1);
      cond__location(IMSG_WARNING);
      return kErr;
    }
  }
  std::string opname = op;
  if (!implied && *cs.cur == '"') {
    if (opname != "==" && opname != "!=") {
      cond__location(IMSG_WARNING);
      MF_MSG(IMSG_WARNING, kProg, BSD_CAT, 2);
      return kErr;
    }
    std::string rhs;
    const char* p = cs.cur + 1;
    while (!cond__end(*p) && *p != '"') {
      if (*p == '\\') {
        if (cond__end(p[1]))
          rhs += *p++;
        else {
          rhs += p[1];
          p += 2;
        }
      } else if (*p == '$') {
        std::string v;
        size_t n = 0;
        if (cond__var(p, mode, v, n) == 0) {
          rhs += v;
          p += n;
        } else {
          ++p;
        }
      } else {
        rhs += *p++;
      }
    }
    cs.cur = *p == '"' ? p + 1 : p;
    cond__trace(lhs, rhs, op);
    return (lhs == rhs) == (opname == "==") ? kTrue : kFalse;
  }
  std::string rtext = "0";
  if (!implied) {
    if (*cs.cur == '$') {
      size_t n = 0;
      if (cond__var(cs.cur, mode, rtext, n) == 0)
        cs.cur += n;
      else
        rtext = "0";
    } else {
      const char* e = cs.cur;
      while (*e && !cond__ws(*e)) ++e;
      rtext.assign(cs.cur, e);
      cs.cur = e;
    }
  }
  cond__trace(lhs, rtext, op);
  if (opname == "!" || opname == "=") {
    MF_MSG(IMSG_WARNING, kProg, BSD_CAT, 3, op[0], follow);
    cond__location(IMSG_WARNING);
    return kErr;
  }
  double l = cond__number(lhs.c_str()), r = cond__number(rtext.c_str());
  bool v;
  if (opname == "==")
    v = l == r;
  else if (opname == "!=")
    v = l != r;
  else if (opname == "<")
    v = l < r;
  else if (opname == "<=")
    v = l <= r;
  else if (opname == ">")
    v = l > r;
  else
    v = l >= r;
  return v ? kTrue : kFalse;
}

// Reads a function argument (parens) or a bare word from p; the cursor
// moves behind it on success.  False when its length is 0.
bool cond__arg(const char* p, const char* fn, bool parens, std::string& arg) {
  arg.clear();
  if (parens) {
    const char* q = p;
    while (!cond__end(*q) && *q != '(') ++q;
    if (*q != '(' || cond__end(q[1])) return false;
    p = q + 1;
  }
  while (*p == ' ' || *p == '\t') ++p;
  int mode = cond__sgismake() ? BSDMAKE_MODE_EMPTY : BSDMAKE_MODE_ERROR;
  while (!cond__end(*p) && *p != ' ' && *p != '\t' && *p != ')' && *p != '&' && *p != '|') {
    if (*p == '$') {
      std::string v;
      size_t n = 0;
      if (cond__var(p, mode, v, n) == 0) {
        arg += v;
        p += n;
      } else {
        ++p;
      }
    } else {
      arg += *p++;
    }
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (parens) {
    if (*p != ')') {
      MF_MSG(IMSG_WARNING, kProg, BSD_CAT, 0, fn);
      cond__location(IMSG_WARNING);
      return false;
    }
    ++p;
  }
  cs.cur = p;
  return !arg.empty();
}

bool cond__decide(const std::string& fn, const std::string& arg) {
  if (fn == "defined")
    return bldr_macro_lookup(bldr_ctl_expansion_list, arg.c_str(), nullptr) != nullptr;
  if (fn == "make") {
    size_t b = 0, e = arg.size();
    while (b < e && cond__ws(arg[b])) ++b;
    while (e > b && cond__ws(arg[e - 1])) --e;
    return mf_cond_is_goal_tgt(arg.substr(b, e - b).c_str()) != 0;
  }
  if (fn == "exists") {
    MF_MSG(IMSG_WARNING, kProg, BSD_CAT, 4, "exists");
    MF_MSG(IMSG_WARNING, kProg, BSD_CAT, 5);
  }
  return false;
}

int cond__word(bool eval) {
  static const char* const kFns[] = {"defined", "make", "exists", "empty", "target"};
  const char* start = cs.cur;
  for (const char* fn : kFns) {
    size_t n = std::strlen(fn);
    if (std::strncmp(start, fn, n) != 0) continue;
    if (!std::strcmp(fn, "empty")) {
      const char* q = start + n;
      while (!cond__end(*q) && *q != '(') ++q;
      if (*q != '(') break;
      int mode = !cond__sgismake() && eval ? BSDMAKE_MODE_ERROR : BSDMAKE_MODE_EMPTY;
      // The character before "(" stands for the "$"; messages show "$".
      std::string ref = "$" + std::string(q);
      std::string v;
      size_t len = 0;
      int st = cond__var(ref.c_str(), mode, v, len);
      cs.cur = q - 1 + len;
      if (st == MF_ST_ERROR) {
        if (!len)
          while (!cond__end(*cs.cur)) ++cs.cur;
        return kErr;
      }
      return st == MF_ST_NOT_FOUND || v.empty() ? kTrue : kFalse;
    }
    std::string arg;
    if (!cond__arg(start + n, fn, true, arg)) {
      cs.cur = start;
      break;
    }
    if (!eval) return kTrue;
    return cond__decide(fn, arg) ? kTrue : kFalse;
  }
  std::string arg;
  cs.cur = start;
  cond__arg(start, cond_bare.c_str(), false, arg);
  if (cs.cur == start) ++cs.cur;  // nothing read: step on, so the reader ends
  bool v = eval ? cond__decide(cond_bare, arg) : true;
  if (cs.negate) v = !v;
  return v ? kTrue : kFalse;
}

int cond__token(bool eval) {
  if (cs.pushed != kNone) {
    int t = cs.pushed;
    cs.pushed = kNone;
    return t;
  }
  while (*cs.cur == ' ' || *cs.cur == '\t') ++cs.cur;
  char c = *cs.cur;
  if (cond__end(c)) return kEnd;
  switch (c) {
    case '!':
      ++cs.cur;
      return kNot;
    case '(':
      ++cs.cur;
      return kLParen;
    case ')':
      ++cs.cur;
      return kRParen;
    case '&':
    case '|':
      if (*++cs.cur == c) ++cs.cur;
      return c == '&' ? kAnd : kOr;
    case '$':
      return cond__compare(eval);
    default:
      return cond__word(eval);
  }
}

int cond__expr(bool eval);

int cond__factor(bool eval) {
  int t = cond__token(eval);
  switch (t) {
    case kEnd:
      return kErr;
    case kLParen: {
      int v = cond__expr(eval);
      if (v != kErr && cond__token(eval) != kRParen) return kErr;
      return v;
    }
    case kNot: {
      int v = cond__factor(eval);
      return v == kTrue ? kFalse : v == kFalse ? kTrue : v;
    }
    default:
      return t;  // operands, and stray ")", "&&", "||"
  }
}

int cond__term(bool eval) {
  int f = cond__factor(eval);
  if (f == kErr) return kErr;
  int t = cond__token(eval);
  if (t != kAnd) {
    cs.pushed = t;
    return f;
  }
  if (f == kTrue) return cond__term(eval);
  cond__term(false);
  return f;
}

int cond__expr(bool eval) {
  int t = cond__term(eval);
  if (t == kErr) return kErr;
  int o = cond__token(eval);
  if (o != kOr) {
    cs.pushed = o;
    return t;
  }
  if (t == kFalse) return cond__expr(eval);
  cond__expr(false);
  return t;
}

}  // namespace

int bsdmake_cond_eval_expr(const char* text, const char* bare, int negate) {
  if (bare && (!std::strcmp(bare, "defined") || !std::strcmp(bare, "make"))) cond_bare = bare;
  cs = cond_state{};
  cs.cur = text;
  cs.negate = negate != 0;
  int v = cond__expr(true);
  cond__token(true);  // one further token is read; the rest is ignored
  if (v == kTrue) return 0;
  if (v == kFalse) return 1;
  MF_MSG(IMSG_ERROR, kProg, BSD_CAT, 9, text);
  cond__location(IMSG_ERROR);
  mf_parse_error_flag = 1;
  return 2;
}
