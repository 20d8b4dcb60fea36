// mf_lex_utl.cpp - lexer support: lexical context and logical-line fetching.
// The scanners match only the start of a construct; these routines read the
// rest of the line from the input stack and push back what they leave.

#include "mmake/mf_lex.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>

#include "cm/cr_utl.h"
#include "mf_int.h"
#include "mmake/mf_io.h"

extern "C" {
char* mf_script_line = nullptr;
}

namespace {

const char kProg[] = "mf/mf_lexer";

struct LexState {
  bool audible_newline = false, in_string_list = false, semicolon_seen = false,
       script_line_expected = false, scoped_macro_def_accepted = false, script_context = false,
       in_define_body = false, define_has_rule_colon = false, filename_context = false,
       expanded_simple = false;
  bool rfe46184 = false;  // TVANE_RFE46184, read once a parse rather than once a line
  std::string fetched, linebuf;
  long linebuf_column = 0;
  int trace = 0;
};

LexState L;

const imsg_catalog_t* cat() {
  return _mf_lexer_mmake_msg_table_adr();
}

mf_compat_variant_t variant() {
  return mf_parse_params ? mf_parse_params->variant
                         : static_cast<mf_compat_variant_t>(MF_COMPAT_VARIANT_STD);
}
bool gnu() {
  return MF_GNUMAKE_VARIANT(variant());
}

long token_line() {
  return mf_parse_params ? mf_parse_params->tok_line : mf_io_source_line;
}

void location(int kind) {
  imsg_print_shared(kind, kProg, _mf_parser_mmake_msg_table_adr(), 0,
                    mf_io_source_file ? mf_io_source_file : "",
                    static_cast<int>(mf_io_source_line));
}

void trace(int level, int idx) {
  if (L.trace >= level) imsg_print_shared(IMSG_TRACE, kProg, cat(), idx);
}

void append_wc(std::string& s, char32_t wc) {
  if (wc < 0x80 || !mf_io_mb_is_allowed) {
    s.push_back(static_cast<char>(wc));
    return;
  }
  char buf[MB_LEN_MAX];
  mbstate_t st{};
  size_t n = wcrtomb(buf, static_cast<wchar_t>(wc), &st);
  if (n == static_cast<size_t>(-1)) {
    mf_parse_error_flag = 1;
    MF_INT_ERROR(kProg, cat(), 34);
    pfm_panic(__FILE__, __LINE__);
  }
  s.append(buf, n);
}

bool blank(char32_t c) {
  return c == U' ' || c == U'\t';
}

void unput_wc(char32_t c) {
  if (c && mf_io_unput_wc(c) != 0) {
    mf_parse_error_flag = 1;
    MF_INT_ERROR(kProg, cat(), 18);
    pfm_panic(__FILE__, __LINE__);
  }
}

// Drops a comment inside a define body up to its newline (continued across
// a backslash followed by blanks), leaving the newline in the input.
void skip_define_comment() {
  bool pending = false;
  for (char32_t c; (c = mf_io_get_wc()) != 0;) {
    if (c == U'\n') {
      if (pending) {
        pending = false;
        continue;
      }
      unput_wc(c);
      return;
    }
    if (c == U'\\')
      pending = true;
    else if (!blank(c))
      pending = false;
  }
}

}  // namespace

void mf_lex_init(void) {
  L = LexState{};
  L.rfe46184 = std::getenv("TVANE_RFE46184") != nullptr;
  // A parse that failed mid-line leaves its guard behind; the next parse
  // must not take its first reference for a circular one.
  mf_lex_clear_expansion_guard();
  for (int n = 4; n >= 1; --n)
    if (mf_trace_gate("mf_lexer", n)) {
      L.trace = n;
      break;
    }
}

const char* mf_lex_fetch_line(int follow, int keep_backslash_state, int keep_blanks, int raw) {
  if (L.rfe46184) keep_backslash_state = 0;
  if (!follow) raw = 0;
  bool saved_script = L.script_context;
  bool backslash = false, backslash_blank = false, continued = false, just_joined = false;
  std::string& t = L.fetched;
  t.clear();
  char32_t last = 0;
  bool failed = false;
  // Outside a define body and a backslash's reach, a run of ordinary
  // characters changes nothing but the text: it is taken at once.
  static const unsigned char* const kRunStop = [] {
    static unsigned char stop[256] = {};
    stop[static_cast<unsigned char>('\\')] = 1;
    return stop;
  }();
  for (;;) {
    if (!L.in_define_body && !backslash && !backslash_blank &&
        mf_io_take_run(kRunStop, SIZE_MAX, &t) != 0) {
      last = static_cast<unsigned char>(t.back());
      just_joined = false;
      continue;
    }
    char32_t c = mf_io_get_wc();
    last = c;
    if (c == 0) {
      if (L.in_define_body) failed = true;
      break;
    }
    if (c == U':' && L.in_define_body) {
      char32_t d = mf_io_get_wc();
      if (d != U'=') L.define_has_rule_colon = true;
      unput_wc(d);
    }
    if (c == U'\n') {
      if (backslash) {
        continued = true;
      } else if (backslash_blank) {
        if (variant() != MF_COMPAT_VARIANT_PGNU)
          imsg_print_shared(IMSG_WARNING, kProg, cat(), 22, static_cast<int>(token_line()));
        continued = true;
      } else {
        continued = false;
      }
      if (!follow) break;
      if (backslash && !L.in_define_body) {
        // Join: the backslash goes, the next line's blanks go, one blank stays.
        if (!t.empty() && t.back() == '\\') t.pop_back();
        if (gnu() && !keep_blanks)
          while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
        char32_t d;
        while ((d = mf_io_get_wc()) != 0 && blank(d)) {
        }
        if (!keep_backslash_state) backslash = false;
        unput_wc(d);
        t.push_back(' ');
        just_joined = true;
        continue;
      }
      if (L.in_define_body) {
        t.push_back('\n');
        char32_t d;
        for (;;) {
          d = mf_io_get_wc();
          if (d == U'\t' && L.define_has_rule_colon) {
            t.push_back('\t');
            L.script_context = true;
            continue;
          }
          if (blank(d)) continue;
          break;
        }
        if (d == 0) {
          failed = true;
          break;
        }
        unput_wc(d);
        backslash = backslash_blank = false;
        continue;
      }
      if (just_joined && L.rfe46184)
        std::fprintf(stderr,
                     "WARNING! <LC><CR> sequence on or near line %d is being\n\tinterpreted in a "
                     "non-standard manner.  PLEASE EDIT YOUR MAKEFILE\n\tACCORDINGLY, and unset "
                     "TVANE_RFE46184 in your environment.\n",
                     static_cast<int>(token_line()));
      break;
    }
    if (L.in_define_body && c == U'#' && !backslash &&
        !std::getenv("TVANE_IGNORE_ESCAPED_HASH_IN_MULTILINE_MACRO")) {
      skip_define_comment();
      continue;
    }
    backslash_blank = blank(c) && (backslash || backslash_blank);
    backslash = c == U'\\' && (!backslash || continued);
    just_joined = false;
    append_wc(t, c);
    if (L.in_define_body && t.size() >= 6 && t.compare(t.size() - 6, 6, "\nendef") == 0) {
      t.resize(t.size() - 6);
      L.define_has_rule_colon = false;
      if (!t.empty()) t.erase(0, 1);
      last = 1;  // nothing to push back: endef is consumed
      break;
    }
  }
  if (failed) {
    mf_parse_error_flag = 1;
    L.script_context = saved_script;
    return nullptr;
  }
  if (!L.in_define_body && (last == U'\n' || last == 0)) {
    if (last == U'\n') unput_wc(last);
  }
  // Without a backslash-newline outside a define body there is nothing to
  // canonicalize: the text stays as read.
  const bool plain = !L.in_define_body && t.find("\\\n") == std::string::npos;
  if (!(raw && !L.in_define_body) && !t.empty() && !plain) {
    std::string buf = t;
    int opts = (variant() == MF_COMPAT_VARIANT_GNU && !L.script_context) ? CR_UTL_CANON_TRIM_BEFORE
                                                                         : CR_UTL_CANON_IN_PLACE;
    bool changed = cr_utl_canonicalize_line(buf.data(), opts) == CR_UTL_CANON_OK;
    buf.resize(std::strlen(buf.c_str()));
    if (L.in_define_body && !L.script_context) {
      changed = mf_lex_compress_nl(buf.data()) || changed;
      buf.resize(std::strlen(buf.c_str()));
      L.define_has_rule_colon = false;
    }
    if (changed) t = buf;
  }
  L.script_context = saved_script;
  return t.c_str();
}

int mf_lex_compress_nl(char* text) {
  char* out = text;
  bool removed = false;
  for (char* p = text; *p; ++p) {
    if (*p == '\n' && (p[1] == ' ' || p[1] == '\t' || p[1] == '\n' || p[1] == '\0')) {
      removed = true;
      continue;
    }
    *out++ = *p;
  }
  *out = '\0';
  return removed ? 1 : 0;
}

int mf_lex_fill_linebuf(const char* text) {
  L.linebuf = text;
  L.linebuf_column = mf_io_spos_column() - static_cast<long>(std::strlen(text));
  const char* rest = mf_lex_fetch_line(1, gnu() ? 0 : 1, 0, 0);
  if (!rest) return 1;
  L.linebuf += rest;
  if (L.trace >= 3) {
    location(IMSG_TRACE);
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "Fetched buffer string: \n%s\n",
                      L.linebuf.c_str());
  }
  return 0;
}

void mf_lex_unfill_linebuf(size_t n) {
  if (n > L.linebuf.size()) n = L.linebuf.size();
  if (mf_io_push_counted_str(L.linebuf.data() + n, L.linebuf.size() - n) != 0) {
    mf_parse_error_flag = 1;
    MF_INT_ERROR(kProg, cat(), 17);
    pfm_panic(__FILE__, __LINE__);
  }
  mf_io_set_spos_column(static_cast<int32_t>(L.linebuf_column + static_cast<long>(n)));
  L.linebuf.resize(n);
}

const char* mf_lex_linebuf(void) {
  return L.linebuf.c_str();
}

int mf_lex_ignore_leading_ws(void) {
  for (;;) {
    char32_t c = mf_io_get_wc();
    if (blank(c)) continue;
    if (c == U'\\') {
      char32_t d = mf_io_get_wc();
      if (d == U'\n') continue;
      unput_wc(d);
      unput_wc(c);
      return 0;
    }
    unput_wc(c);
    return 0;
  }
}

char* mf_lex_strip_comment(const char* text, int escaped_hash_allowed, int sun_rules) {
  std::string out;
  char prev = 0;
  for (const char* p = text; *p; ++p) {
    if (*p == '#') {
      if (prev == '\\' && sun_rules) {
        out.push_back('#');
        prev = '#';
        continue;
      }
      if (prev == '\\' && escaped_hash_allowed) {
        out.back() = '#';
        prev = '#';
        continue;
      }
      break;
    }
    out.push_back(*p);
    prev = *p;
  }
  return stg_strdup(out.c_str());
}

int mf_lex_eol(const char* text) {
  L.scoped_macro_def_accepted = false;
  // The guard only catches a reference that comes back on its own line.
  mf_lex_clear_expansion_guard();
  if (L.audible_newline || L.in_string_list) {
    L.audible_newline = L.in_string_list = false;
    mf_io_push_str(text);
    trace(4, 3);
    return 1;
  }
  if (gnu()) {
    const std::string_view s = text;
    size_t a = s.find_first_not_of(" \t\n");
    if (a != std::string::npos && s[a] == ';' &&
        s.find_first_not_of(" \t\n", a + 1) == std::string::npos)
      L.semicolon_seen = true;
  }
  trace(4, 2);
  return 0;
}

void mf_lex_single_colon(void) {
  L.audible_newline = true;
  L.in_string_list = false;
  trace(4, 1);
}
void mf_lex_double_colon(void) {
  L.audible_newline = true;
  L.in_string_list = false;
  trace(4, 0);
}
int mf_lex_eol_is_audible(void) {
  return L.audible_newline ? 1 : 0;
}
void mf_lex_audible_newline(void) {
  L.audible_newline = true;
  L.in_string_list = false;
}
void mf_lex_tgt_scoped_token(void) {
  L.in_string_list = false;
  trace(4, 23);
}
void mf_lex_start_str_list(void) {
  if (!L.audible_newline) L.in_string_list = true;
}
void mf_lex_white_space(void) {
  trace(4, 5);
}
void mf_lex_continuation_line(void) {
  trace(4, 6);
}
void mf_lex_plus(void) {
  trace(3, 27);
}

void mf_lex_comment(void) {
  (void)mf_lex_fetch_line(variant() != MF_COMPAT_VARIANT_ZARV, variant() == MF_COMPAT_VARIANT_STD,
                          0, 1);
  trace(4, 8);
}

int mf_lex_script_line(const char* text) {
  bool semi = L.semicolon_seen;
  L.semicolon_seen = false;
  L.script_context = true;
  mf_io_push_str(text);
  mf_compat_variant_t v = variant();
  const char* line = mf_lex_fetch_line(1, (gnu() || v == MF_COMPAT_VARIANT_ZARV) ? 0 : 1, 1, 0);
  // The fetched line without its leading blanks, copied once.
  std::string_view s = line ? line : "";
  size_t a = s.find_first_not_of(" \t");
  s.remove_prefix(a == std::string_view::npos ? s.size() : a);
  L.script_context = false;
  // Kept until the next script line, in room kept from line to line.
  static std::string kept;
  kept.assign(s.data(), s.size());
  mf_script_line = kept.data();
  if (L.trace >= 4) {
    imsg_print_shared(IMSG_TRACE, kProg, cat(), 10);
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "%.*s\n", static_cast<int>(s.size()),
                      s.data());
  }
  return (!s.empty() || semi) ? 1 : 0;
}

int mf_lex_script_line_expected_here(void) {
  return L.script_line_expected ? 1 : 0;
}
void mf_lex_claim_script_line_expected_here(int v) {
  L.script_line_expected = v != 0;
}
int mf_lex_scoped_macro_def_accepted_here(void) {
  return L.scoped_macro_def_accepted ? 1 : 0;
}
void mf_lex_claim_scoped_macro_def_accepted_here(int v) {
  L.scoped_macro_def_accepted = v != 0;
}

int mf_lex_column_one(long column) {
  return mf_parse_params && mf_parse_params->tok_col == column ? 1 : 0;
}

void mf_lex_output(const char* text) {
  mf_parse_error_flag = 1;
  location(IMSG_ERROR);
  imsg_print_shared(IMSG_ERROR, kProg, cat(), 31, mf_lex_utl_printified_string(text));
}

void mf_lex_enter_filename_context(void) {
  L.filename_context = true;
  L.expanded_simple = false;
}
void mf_lex_exit_filename_context(void) {
  L.filename_context = false;
  L.expanded_simple = false;
}
int mf_lex_set_mf_expanded_simply_expanded_macro(int simple) {
  L.expanded_simple = simple != 0;
  return simple;
}
int mf_lex_expanded_simply_expanded_macro(void) {
  return L.expanded_simple ? 1 : 0;
}
void mf_lex_set_in_define_body(int on) {
  L.in_define_body = on != 0;
}
int mf_lex_semicolon_seen(void) {
  return L.semicolon_seen ? 1 : 0;
}

void mf_lex_utl_BOM_handler(const char* text) {
  if (!std::getenv("TVANE_TVMAKE_OTHER_ENCODING")) return;
  std::string s = "\n";
  if (std::strlen(text) > 3) s += text + 3;
  if (mf_io_push_str(s.c_str()) != 0) mf_parse_error_flag = 1;
}

const char* mf_lex_utl_printified_string(const char* text) {
  PFM_ASSERT(text != nullptr);
  static char buf[4096];
  size_t o = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
       *p && o + 5 < sizeof buf; ++p) {
    if (*p == '\n')
      o += std::snprintf(buf + o, sizeof buf - o, "\\n");
    else if (*p == '\t')
      o += std::snprintf(buf + o, sizeof buf - o, "\\t");
    else if (std::isprint(*p))
      buf[o++] = static_cast<char>(*p);
    else
      o += std::snprintf(buf + o, sizeof buf - o, "\\%03o", *p);
  }
  buf[o] = '\0';
  return buf;
}

int mf_lex_is_blank_line(const char* text) {
  if (!mf_parse_params || mf_parse_params->tok_col != 0 || mf_parse_params->prev_col != 0) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  for (; *p; ++p)
    if (*p != '\n' && *p != '\v' && *p != '\f') return 0;
  return 1;
}
