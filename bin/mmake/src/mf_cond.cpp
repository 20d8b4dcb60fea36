// mf_cond.cpp - recognition and evaluation of conditional directive lines.
// The input stack keeps the nesting state; this module only says what one
// line is and whether its condition holds.

#include <cstring>
#include <string>

#include "mf_int.h"
#include "mmake/mf_flex.h"
#include "mmake/mf_io.h"

extern "C" const imsg_catalog_t* _mf_cond_mmake_msg_table_adr(void);

namespace {

const char kProg[] = "mf/mf_cond";

struct Keyword {
  const char* word;
  bool in_syntax[4];
};

// Order matters: the first keyword the line starts with wins.
const Keyword kKeywords[] = {
    {"ifndef", {false, true, true, true}},     {"ifdef", {false, true, true, true}},
    {"ifeq", {false, false, false, true}},     {"ifneq", {false, false, false, true}},
    {"ifnmake", {false, true, true, false}},   {"ifmake", {false, true, true, false}},
    {"if", {false, true, true, false}},        {"else", {false, true, true, true}},
    {"elifndef", {false, true, true, false}},  {"elifdef", {false, true, true, false}},
    {"elifnmake", {false, true, true, false}}, {"elifmake", {false, true, true, false}},
    {"elif", {false, true, true, false}},      {"endif", {false, true, true, true}},
};
constexpr int kNone = 14;

list_handle_t g_goals = nullptr;

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// Index of the directive word, or -1 when the line has no directive prefix.
long skip_prefix(const char* line, int syntax) {
  long i = 0;
  if (syntax == MF_IO_MODE_GNU) {
    if (line[0] == '\t' && mf_lex_script_line_expected_here()) return -1;
    while (blank(line[i])) ++i;
    return i;
  }
  if (syntax != MF_IO_MODE_SGI && syntax != MF_IO_MODE_BSD) return -1;
  if (line[0] != " #."[syntax]) return -1;
  i = 1;
  while (blank(line[i])) ++i;
  if (line[i] == '\0' || line[i] == '\n') return -1;
  return i;
}

int syntax_error() {
  imsg_print_shared(IMSG_FOLLOWUP, kProg, _mf_cond_mmake_msg_table_adr(), 1);
  mf_parse_error_flag = 1;
  imsg_print_shared(IMSG_ERROR, "mf/mf_parser", _mf_parser_mmake_msg_table_adr(), 0,
                    mf_io_source_file ? mf_io_source_file : "",
                    static_cast<int>(mf_io_source_line));
  return 2;
}

[[noreturn]] void bad_syntax_stop() {
  MF_INT_ERROR(kProg, _mf_cond_mmake_msg_table_adr(), 0);
  pfm_panic(__FILE__, __LINE__);
}

std::string strip_newline(const char* text) {
  std::string s = text;
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Collects up to the closing terminator; parentheses nest in the "(" form.
bool collect_arg(const std::string& s, size_t* i, char close, bool paren, std::string* out) {
  int nest = 0;
  for (; *i < s.size(); ++*i) {
    char c = s[*i];
    if (paren) {
      if (c == '(')
        nest++;
      else if (c == ')' && nest > 0)
        nest--;
      else if (c == close && nest == 0)
        break;
    } else if (c == close) {
      break;
    }
    out->push_back(c);
  }
  if (*i >= s.size()) return false;
  ++*i;
  return true;
}

int expand(const std::string& in, std::string* out) {
  mf_flex_inline_t b;
  mf_flex_string_t* fs = mf_flex_init(&b);
  if (mf_flex_append_n(&fs, in.data(), in.size()) != 0) return 1;
  int st = bldr_macro_expand_flex_string(bldr_ctl_expansion_list, BLDR_MACRO_FLAVOR_GNU, &fs, 1,
                                         nullptr, nullptr);
  if (st == 0) out->assign(fs->chars, mf_flex_len(fs));
  mf_flex_free(fs);
  return st;
}

}  // namespace

int mf_cond_line_is_cond(const char* line, int syntax, size_t* len) {
  if (syntax < 1 || syntax > 3) return kNone;
  long start = skip_prefix(line, syntax);
  if (start < 0) return kNone;
  // Every keyword starts with one of these: most lines of a makefile are
  // told apart by their first letter.
  if (line[start] != 'i' && line[start] != 'e') return kNone;
  for (int code = 0; code < kNone; ++code) {
    const Keyword& k = kKeywords[code];
    if (!k.in_syntax[syntax]) continue;
    size_t n = strlen(k.word);
    if (strncmp(line + start, k.word, n) == 0) {
      if (len) *len = n;
      return code;
    }
  }
  return kNone;
}

int mf_cond_line_is_else_cond(const char* text, int syntax, size_t* len) {
  if (syntax != MF_IO_MODE_GNU) return kNone;
  for (int code = 0; code < 4; ++code) {
    size_t n = strlen(kKeywords[code].word);
    if (strncmp(text, kKeywords[code].word, n) == 0) {
      if (len) *len = n;
      return code;
    }
  }
  return kNone;
}

int mf_cond_is_goal_tgt(const char* name) {
  for (size_t i = 0; i < list_count(g_goals); ++i)
    if (strcmp(static_cast<const char*>(list_nth(g_goals, i)), name) == 0) return 1;
  return 0;
}

int mf_cond_eval_bsd(const char* text, const char* function, int negate) {
  std::string s = strip_newline(text);
  if (s.size() + 1 >= 8092) {
    mf_parse_error_flag = 1;
    imsg_print_shared(IMSG_ERROR, "mf/mf_parser", _mf_parser_mmake_msg_table_adr(), 0,
                      mf_io_source_file ? mf_io_source_file : "",
                      static_cast<int>(mf_io_source_line));
    imsg_print_shared(IMSG_FOLLOWUP, kProg, _mf_io_mmake_msg_table_adr(), 4);
    imsg_print_shared(IMSG_FOLLOWUP, kProg, _mf_io_mmake_msg_table_adr(), 5, text);
    return 2;
  }
  int r = bsdmake_cond_eval_expr(s.c_str(), function, negate);
  if (r < 0 || r > 2) bad_syntax_stop();
  return r;
}

int mf_cond_eval_if(const char* text, int syntax, int negate) {
  if (syntax == MF_IO_MODE_GNU) {
    std::string s = strip_newline(text);
    size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !blank(s[j])) ++j;
    if (j == i) return syntax_error();
    std::string name = s.substr(i, j - i);
    int simple = 0;
    const char* v = bldr_macro_lookup(bldr_ctl_expansion_list, name.c_str(), &simple);
    bool defined = v && *v;
    return (defined != (negate != 0)) ? 0 : 1;
  }
  if (syntax == MF_IO_MODE_SGI || syntax == MF_IO_MODE_BSD)
    return mf_cond_eval_bsd(text, "defined", negate);
  bad_syntax_stop();
}

int mf_cond_eval_ifmake(const char* text, int syntax, int negate) {
  if (syntax == MF_IO_MODE_SGI || syntax == MF_IO_MODE_BSD)
    return mf_cond_eval_bsd(text, "make", negate);
  bad_syntax_stop();
}

int mf_cond_eval_compare(const char* text, int syntax, int negate) {
  if (syntax != MF_IO_MODE_GNU) bad_syntax_stop();
  std::string s = strip_newline(text);
  size_t i = 0;
  while (i < s.size() && blank(s[i])) ++i;
  if (i >= s.size()) return syntax_error();
  std::string a, b;
  char c = s[i];
  if (c == '(') {
    ++i;
    if (!collect_arg(s, &i, ',', true, &a)) return syntax_error();
    while (i < s.size() && blank(s[i])) ++i;
    if (!collect_arg(s, &i, ')', true, &b)) return syntax_error();
  } else if (c == '"' || c == '\'') {
    ++i;
    if (!collect_arg(s, &i, c, false, &a)) return syntax_error();
    while (i < s.size() && blank(s[i])) ++i;
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return syntax_error();
    char q = s[i++];
    if (!collect_arg(s, &i, q, false, &b)) return syntax_error();
  } else {
    return syntax_error();
  }
  std::string ea, eb;
  if (expand(a, &ea) != 0 || expand(b, &eb) != 0) return syntax_error();
  bool equal = ea == eb;
  return (equal != (negate != 0)) ? 0 : 1;
}

int mf_cond_eval_line(const char* line, int syntax, void* goals, int* kind, int evaluate,
                      int alternative) {
  *kind = 0;
  long start = syntax >= 1 && syntax <= 3 ? skip_prefix(line, syntax) : -1;
  if (start < 0) return 0;
  g_goals = static_cast<list_handle_t>(goals);
  size_t len = 0;
  int code = mf_cond_line_is_cond(line, syntax, &len);
  const char* cond = line + start + len;
  while (blank(*cond)) ++cond;
  auto opening = [&](int c, const char* t) {
    switch (c) {
      case 0:
        return mf_cond_eval_if(t, syntax, 1);
      case 1:
        return mf_cond_eval_if(t, syntax, 0);
      case 2:
        return mf_cond_eval_compare(t, syntax, 0);
      case 3:
        return mf_cond_eval_compare(t, syntax, 1);
      case 4:
        return mf_cond_eval_ifmake(t, syntax, 1);
      case 5:
        return mf_cond_eval_ifmake(t, syntax, 0);
      default:
        return mf_cond_eval_if(t, syntax, 0);
    }
  };
  static const int kOpen[] = {2, 3, 1};
  static const int kAlt[] = {4, 5, 1};
  if (code <= 6) {
    *kind = evaluate ? kOpen[opening(code, cond)] : 3;
  } else if (code == 7) {
    *kind = 4;
    if (syntax == MF_IO_MODE_GNU && !evaluate && alternative) {
      size_t elen = 0;
      int ec = mf_cond_line_is_else_cond(cond, syntax, &elen);
      if (ec != kNone) {
        const char* t = cond + elen;
        while (blank(*t)) ++t;
        *kind = kAlt[opening(ec, t)];
      }
    }
  } else if (code <= 12) {
    if (!evaluate) {
      *kind = 5;
    } else {
      int r;
      switch (code) {
        case 8:
          r = mf_cond_eval_if(cond, syntax, 1);
          break;
        case 10:
          r = mf_cond_eval_ifmake(cond, syntax, 1);
          break;
        case 11:
          r = mf_cond_eval_ifmake(cond, syntax, 0);
          break;
        default:
          r = mf_cond_eval_if(cond, syntax, 0);
          break;
      }
      *kind = kAlt[r];
    }
  } else if (code == 13) {
    *kind = 6;
  } else {
    *kind = 0;
  }
  g_goals = nullptr;
  return 0;
}
