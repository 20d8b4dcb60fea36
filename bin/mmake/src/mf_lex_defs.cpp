// mf_lex_defs.cpp - lexer support for macro definitions, macro references
// in the text, file names and include directives.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ks/wild.h"
#include "mf_int.h"
#include "mmake/mf_io.h"
#include "mmake/mf_lex.h"

extern "C" {
mf_macro_def_t mf_macro_definition = {nullptr, nullptr, 0};
const char* mf_file_name = nullptr;
size_t mf_file_name_len = 0;
}

namespace {

const char kProg[] = "mf/mf_lexer";
// The last file name scanned, NUL-terminated: a plain buffer that only
// grows, as a name is set for nearly every word of a makefile.
std::unique_ptr<char[]> g_file_name;
size_t g_file_name_room = 0;
std::vector<std::string> g_guard;  // references expanded since the last line end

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
bool keeps_backslash_state() {
  return variant() == MF_COMPAT_VARIANT_STD || variant() == MF_COMPAT_VARIANT_SUN ||
         static_cast<int>(variant()) == 6;
}

void location() {
  imsg_print_shared(IMSG_ERROR, kProg, _mf_parser_mmake_msg_table_adr(), 0,
                    mf_io_source_file ? mf_io_source_file : "",
                    static_cast<int>(mf_io_source_line));
}

std::string trim(const std::string& s, bool left = true, bool right = true) {
  size_t a = 0, b = s.size();
  if (left)
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  if (right)
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

bool is_delim(char c) {
  return c && std::strchr(" \n\t\f\v<>;!=&|$#:\"", c);
}

// Expands through the current macro tables; false after the error report.
bool expand(const std::string& text, std::string* out) {
  char* res = nullptr;
  int st = bldr_macutl_expand_line_list(variant(), bldr_ctl_expansion_list, 0, text.c_str(), 1,
                                        MF_AREA_HEAP, &res, nullptr, nullptr);
  if (st != 0) {
    std::free(res);
    mf_parse_error_flag = 1;
    location();
    imsg_print_shared(IMSG_FOLLOWUP, kProg, cat(), 16);
    return false;
  }
  *out = res ? res : "";
  std::free(res);
  return true;
}

// The value of `ref` when it is one reference $(NAME) or ${NAME} to a plain
// name (letters, digits, underscores) whose value is its expansion; else
// null, for expand().
const char* plain_value(const std::string& ref) {
  const mf_compat_variant_t v = variant();
  if (v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_BSDNETR2 ||
      v == MF_COMPAT_VARIANT_SGIPMAKE)
    return nullptr;
  const size_t n = ref.size();
  if (n < 4 || n > 64 || ref[0] != '$' || (ref[1] != '(' && ref[1] != '{') ||
      ref[n - 1] != (ref[1] == '(' ? ')' : '}'))
    return nullptr;
  char name[64];
  for (size_t i = 2; i + 1 < n; ++i) {
    const char c = ref[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
      return nullptr;
    name[i - 2] = c;
  }
  name[n - 3] = '\0';
  return bldr_macro_plain_value(bldr_ctl_expansion_list, name);
}

void set_file_name(std::string_view s) {
  if (s.size() >= g_file_name_room) {
    const size_t room = std::max<size_t>(256, s.size() + 1 + g_file_name_room);
    std::unique_ptr<char[]> wider(new char[room]);
    std::memcpy(wider.get(), s.data(), s.size());
    g_file_name.swap(wider);
    g_file_name_room = room;
  } else {
    // The text may be the current name's own.
    std::memmove(g_file_name.get(), s.data(), s.size());
  }
  g_file_name[s.size()] = '\0';
  mf_file_name = g_file_name.get();
  mf_file_name_len = s.size();
}

// trim() of a whole text without copying it first.
std::string_view trim_view(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

}  // namespace

void mf_lex_clear_expansion_guard(void) {
  g_guard.clear();
}

int mf_lex_macro_def(const char* text, int kind) {
  if (std::getenv("TVANE_TVMAKE_OTHER_ENCODING") && std::strncmp(text, "\xEF\xBB\xBF", 3) == 0)
    mf_lex_utl_BOM_handler(text);
  std::free(mf_macro_definition.name);
  std::free(mf_macro_definition.value);
  mf_macro_definition.name = mf_macro_definition.value = nullptr;
  std::string name;
  if (kind == MF_MACDEF_DEFINE) {
    size_t kw = std::strlen(text);
    if (mf_lex_fill_linebuf(text) != 0) {
      mf_parse_error_flag = 1;
      return 0;
    }
    std::string buf = mf_lex_linebuf();
    size_t i = kw;
    while (i < buf.size() && !(is_delim(buf[i]) && buf[i] != ' ' && buf[i] != '\t')) ++i;
    std::string rest = trim(buf.substr(kw, i - kw));
    if (rest.empty()) {
      mf_lex_unfill_linebuf(kw);
      return 0;
    }
    name = buf.substr(kw, i - kw);
    mf_lex_unfill_linebuf(i);
    mf_lex_set_in_define_body(1);
  } else {
    name = text;
  }
  name = trim(name, true, false);
  size_t cut = name.find_first_of(" \\\n\t=:?!");
  if (cut != std::string::npos) {
    if (kind == MF_MACDEF_APPEND && name[cut] == '=' && cut > 0 && name[cut - 1] == '+') --cut;
    name.resize(cut);
  }
  if (variant() == MF_COMPAT_VARIANT_SUN && mf_lex_ignore_leading_ws() != 0) return 0;
  const char* v = mf_lex_fetch_line(1, keeps_backslash_state() ? 1 : 0, 0, 0);
  mf_lex_set_in_define_body(0);
  if (!v) {
    mf_parse_error_flag = 1;
    return 0;
  }
  std::string value = v;
  if (variant() != MF_COMPAT_VARIANT_PGNU &&
      !(kind == MF_MACDEF_DEFINE && std::getenv("TVANE_IGNORE_ESCAPED_HASH_IN_MULTILINE_MACRO"))) {
    bool sun = variant() == MF_COMPAT_VARIANT_SUN;
    char* c = mf_lex_strip_comment(value.c_str(), sun ? 0 : 1, sun ? 1 : 0);
    value = c;
    stg_free(c);
  }
  value = trim(value, true, variant() == MF_COMPAT_VARIANT_SUN);
  mf_macro_definition.name = strdup(name.c_str());
  mf_macro_definition.value = strdup(value.c_str());
  mf_macro_definition.kind = kind;
  if (name == ".LIBPATTERNS" && value.find('%') == std::string::npos)
    imsg_print_shared(IMSG_WARNING, kProg, cat(), 40, value.c_str());
  return 1;
}

int mf_lex_looks_like_macro_def(void) {
  if (mf_lex_fill_linebuf("") != 0) return 0;
  std::string b = mf_lex_linebuf();
  size_t i = 0;
  while (i < b.size() && !is_delim(b[i])) ++i;
  while (i < b.size() && (b[i] == ' ' || b[i] == '\t')) ++i;
  int r = 0;
  if (i < b.size()) {
    std::string two = b.substr(i, 2);
    r = b[i] == '=' || two == "+=" || two == ":=" || two == "?=" || two == "!=";
  }
  mf_lex_unfill_linebuf(0);
  return r;
}

// The end of the first reference when it lies wholly inside `t` (a "$"
// and one character, or a bracketed reference closed within t), else 0.
size_t ref_end_within(const std::string& t) {
  size_t d = t.find('$');
  if (d == std::string::npos || d + 1 >= t.size()) return 0;
  char open = t[d + 1];
  if (open != '(' && open != '{') return d + 2;
  char close = open == '(' ? ')' : '}';
  int depth = 0;
  for (size_t i = d + 1; i < t.size(); ++i) {
    if (t[i] == open)
      ++depth;
    else if (t[i] == close && --depth == 0)
      return i + 1;
  }
  return 0;
}

void mf_lex_exp_mac_str(const char* text) {
  std::string buf = text;
  size_t end = ref_end_within(buf);
  if (end > 0) {
    // The matched text holds the whole reference: only its tail goes
    // back, so a long line is not fetched again for every reference.
    int32_t start_col = mf_io_spos_column() - static_cast<int32_t>(buf.size());
    if (mf_io_push_counted_str(buf.data() + end, buf.size() - end) != 0) {
      mf_parse_error_flag = 1;
      return;
    }
    mf_io_set_spos_column(start_col + static_cast<int32_t>(end));
    buf.resize(end);
  } else {
    if (mf_lex_fill_linebuf(text) != 0) return;
    buf = mf_lex_linebuf();
    // The reference's last character is at the index found; cut after it.
    if (bldr_macutl_preparse_macro_ref(variant(), buf.c_str(), &end) != 0 || ++end > buf.size()) {
      mf_lex_unfill_linebuf(buf.size());
      mf_parse_error_flag = 1;
      location();
      return;
    }
    mf_lex_unfill_linebuf(end);
    buf.resize(end);
  }
  const std::string_view matched = text;
  for (const auto& g : g_guard) {
    if (matched.compare(0, g.size(), g) == 0) {
      char after = matched.size() > g.size() ? matched[g.size()] : '\0';
      if (after == '\0' || after == ' ' || after == '\t') {
        imsg_print_shared(IMSG_OUTPUT, kProg, cat(), 32, g.c_str());
        mf_parse_error_flag = 1;
        location();
        return;
      }
    }
  }
  g_guard.push_back(buf);
  // A plain $(NAME) whose value needs no expansion goes back as it is.
  if (const char* v = plain_value(buf)) {
    mf_lex_set_mf_expanded_simply_expanded_macro(0);
    const size_t n = std::strlen(v);
    mf_io_set_spos_column(mf_io_spos_column() + static_cast<int32_t>(n) -
                          static_cast<int32_t>(buf.size()));
    if (mf_io_push_counted_str(v, n) != 0) {
      mf_parse_error_flag = 1;
      MF_INT_ERROR(kProg, cat(), 17);
      pfm_panic(__FILE__, __LINE__);
    }
    return;
  }
  std::string out;
  if (!expand(buf, &out)) return;
  if (out.empty()) g_guard.clear();
  if (variant() == MF_COMPAT_VARIANT_GNU && mf_lex_expanded_simply_expanded_macro() &&
      !out.empty() && out.find('$') != std::string::npos &&
      std::getenv("TVANE_PRESERVE_DOUBLE_DOLLAR_SIMPLY_EXPANDED")) {
    std::string d;
    for (char c : out) {
      d.push_back(c);
      if (c == '$') d.push_back('$');
    }
    out = d;
  }
  mf_lex_set_mf_expanded_simply_expanded_macro(0);
  mf_io_set_spos_column(mf_io_spos_column() + static_cast<int32_t>(out.size()) -
                        static_cast<int32_t>(buf.size()));
  if (mf_io_push_counted_str(out.data(), out.size()) != 0) {
    mf_parse_error_flag = 1;
    MF_INT_ERROR(kProg, cat(), 17);
    pfm_panic(__FILE__, __LINE__);
  }
}

int mf_lex_file_name(const char* text) {
  set_file_name(trim_view(text));
  g_guard.clear();
  return 1;
}

int mf_lex_file_name_with_esc_char(const char* text) {
  std::string s = trim(text);
  if (!gnu()) {
    std::string o;
    for (char c : s)
      if (c != '\\') o.push_back(c);
    s = o;
  }
  set_file_name(s);
  g_guard.clear();
  return 1;
}

void mf_lex_include(int must_exist, int syntax) {
  mf_compat_variant_t v = variant();
  const char* line = v == MF_COMPAT_VARIANT_SUN
                         ? mf_lex_fetch_line(0, 1, 0, 0)
                         : mf_lex_fetch_line(1, keeps_backslash_state() ? 1 : 0, 0, 0);
  if (!line) {
    mf_parse_error_flag = 1;
    return;
  }
  std::string text;
  if (!expand(trim(line), &text)) return;
  if (gnu() && trim(text).empty()) {
    imsg_print_shared(IMSG_WARNING, kProg, cat(), 39);
    return;
  }
  if (v != MF_COMPAT_VARIANT_PGNU) {
    bool sun = v == MF_COMPAT_VARIANT_SUN;
    char* c = mf_lex_strip_comment(text.c_str(), sun ? 0 : 1, sun ? 1 : 0);
    text = trim(c);
    stg_free(c);
  }
  if (syntax == 4) {
    char* g = nullptr;
    if (wild_glob(text.c_str(), ".", &g) == 0 && g) text = g;
    stg_free(g);
  }
  if (syntax > 4 || syntax < 0) {
    mf_parse_error_flag = 1;
    location();
    return;
  }
  std::vector<std::string> words;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  if (words.empty()) {
    mf_parse_error_flag = 1;
    location();
    imsg_print_shared(IMSG_FOLLOWUP, kProg, cat(), 19);
    return;
  }
  if (syntax != 4) words.resize(1);
  int kind = MF_IO_INCLUDE_PLAIN;
  auto quoted = [](const std::string& w) {
    return w.front() == '"' || w.front() == '<' || w.back() == '"' || w.back() == '>';
  };
  switch (syntax) {
    case 1:
      if (!quoted(words[0])) return;
      kind = MF_IO_INCLUDE_BRACKETED;
      break;
    case 2:
      // A word already quoted or bracketed is searched as written, without
      // its quotes; a bare word is quoted first.
      if (!quoted(words[0])) words[0] = "\"" + words[0] + "\"";
      kind = MF_IO_INCLUDE_BRACKETED;
      break;
    case 3:
      kind = MF_IO_INCLUDE_MAKE_DIR;
      break;
    case 4:
      kind = MF_IO_INCLUDE_GNU;
      break;
    default:
      break;
  }
  list_handle_t l = list_create(nullptr, 0);
  for (auto& w : words) list_append(l, const_cast<char*>(w.c_str()));
  const char* before = mf_io_source_file;
  int st = mf_io_include_files(l, must_exist ? 0 : 1, kind);
  list_destroy(&l);
  if (st == 0 && mf_io_source_file != before) mf_io_push_artificial_newline_in_new_include_file();
}
