// mf_lex_spec.cpp - lexer support for special targets, search paths,
// archive constructs and file names written with "$$".

#include <cstdlib>
#include <cstring>
#include <string>

#include "mf_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_io.h"
#include "mmake/mf_lex.h"
#include "mmake/mf_parser.h"
#include "mmake/mf_tgt.h"

extern "C" {
const char* mf_special_tgt_name = nullptr;
const char* mf_vpath_pattern = nullptr;
list_handle_t mf_vpath_dir_list = nullptr;
}

namespace {

const char kProg[] = "mf/mf_lexer";
std::string g_special, g_name, g_vpath_pattern;
list_handle_t g_vpath_dirs = nullptr;

const imsg_catalog_t* cat() {
  return _mf_lexer_mmake_msg_table_adr();
}
mf_compat_variant_t variant() {
  return mf_parse_params ? mf_parse_params->variant
                         : static_cast<mf_compat_variant_t>(MF_COMPAT_VARIANT_STD);
}
void location() {
  imsg_print_shared(IMSG_ERROR, "mf/mf_parser", _mf_parser_mmake_msg_table_adr(), 0,
                    mf_io_source_file ? mf_io_source_file : "",
                    static_cast<int>(mf_io_source_line));
}
void trace_name(int level, int idx, const std::string& name) {
  if (mf_trace_gate("mf_lexer", level)) {
    imsg_print_shared(IMSG_TRACE, kProg, cat(), idx);
    imsg_print_shared(IMSG_TRACE, kProg, nullptr, -1, "%s\n", name.c_str());
  }
}
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}
void set_name(const std::string& s) {
  g_name = s;
  mf_file_name = g_name.c_str();
  mf_file_name_len = std::strlen(mf_file_name);
}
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

}  // namespace

int mf_lex_special_tgt(const char* text) {
  g_special = text;
  mf_special_tgt_name = g_special.c_str();
  if (g_special == ".JAVA_TGTS") mf_building_java_tgts = 1;
  trace_name(4, 14, g_special);
  return 1;
}

int mf_lex_attr_special_tgt(const char* text) {
  if (mf_lex_eol_is_audible()) {
    set_name(text);
    trace_name(4, 21, g_name);
    return 0;
  }
  g_special = text;
  mf_special_tgt_name = g_special.c_str();
  return 1;
}

void mf_lex_all_path_tgt(const char* text) {
  g_special = text;
  mf_special_tgt_name = g_special.c_str();
}

void mf_lex_suff_path_tgt(const char* name, const char* suffix) {
  set_name(suffix);
  g_special = name;
  mf_special_tgt_name = g_special.c_str();
}

void mf_lex_vpath_dir(const char*) {
  const char* line = mf_lex_fetch_line(1, 0, 0, 0);
  std::string rest = trim(line ? line : "");
  list_destroy(&g_vpath_dirs);
  mf_vpath_pattern = nullptr;
  mf_vpath_dir_list = nullptr;
  if (rest.empty()) return;
  std::string ex;
  if (!expand(rest, &ex)) return;
  ex = trim(ex);
  size_t cut = ex.find_first_of(" \t");
  g_vpath_pattern = ex.substr(0, cut);
  mf_vpath_pattern = g_vpath_pattern.c_str();
  if (cut == std::string::npos) return;
  std::string dirs = trim(ex.substr(cut));
  if (dirs.empty()) return;
  stg_area_t area = mf_parse_stg_area ? mf_parse_stg_area : nullptr;
  // The list outlives the parse (the next vpath line drops it), so it is
  // kept on the heap; its names live in the parse's area.
  g_vpath_dirs = list_create(nullptr, 0);
  for (size_t a = 0; a < dirs.size();) {
    while (a < dirs.size() && (dirs[a] == ';' || dirs[a] == ' ' || dirs[a] == '\t')) ++a;
    size_t b = a;
    while (b < dirs.size() && dirs[b] != ';' && dirs[b] != ' ' && dirs[b] != '\t') ++b;
    if (b > a) {
      std::string d = dirs.substr(a, b - a);
      list_append(g_vpath_dirs, area ? stg_area_strdup(area, d.c_str()) : nullptr);
    }
    a = b;
  }
  mf_vpath_dir_list = g_vpath_dirs;
}

int mf_lex_expand_archive_tgt(const char** name) {
  char lib[1024], mem[1024];
  if (mf_tgt_split_lib_member(*name, lib, sizeof lib, mem, sizeof mem, variant()) != 0) {
    mf_parse_error_flag = 1;
    location();
    imsg_print_shared(IMSG_ERROR, kProg, cat(), 13, *name);
    return 0;
  }
  std::string l = lib;
  l.pop_back();  // the closing parenthesis
  std::string members = trim(mem), out;
  for (size_t a = 0; a < members.size();) {
    while (a < members.size() && (members[a] == ' ' || members[a] == '\t')) ++a;
    size_t b = a;
    while (b < members.size() && members[b] != ' ' && members[b] != '\t') ++b;
    if (b > a) out += l + members.substr(a, b - a) + ") ";
    a = b;
  }
  set_name(trim(out));
  *name = mf_file_name;
  return 1;
}

int mf_lex_archive(const char* text, size_t) {
  mf_lex_clear_expansion_guard();
  size_t open = std::strlen(text);
  if (mf_lex_fill_linebuf(text) != 0) {
    mf_parse_error_flag = 1;
    return 0;
  }
  std::string buf = mf_lex_linebuf();
  int depth = 0;
  size_t close = std::string::npos;
  for (size_t i = open ? open - 1 : 0; i < buf.size(); ++i) {
    if (buf[i] == '(')
      ++depth;
    else if (buf[i] == ')' && --depth == 0) {
      close = i;
      break;
    }
  }
  if (close == std::string::npos) {
    mf_lex_unfill_linebuf(buf.size());
    mf_parse_error_flag = 1;
    location();
    imsg_print_shared(IMSG_ERROR, kProg, cat(), 28, '(');
    return 0;
  }
  mf_lex_unfill_linebuf(close + 1);
  std::string construct = buf.substr(0, close + 1);
  // A reference after "(" is expanded first: the expanded construct is
  // the name that gets split.
  if (construct.find('$', open) != std::string::npos) {
    std::string ex;
    if (!expand(construct, &ex)) return 0;
    construct = trim(ex);
  }
  set_name(construct);
  size_t p = construct.find('(');
  std::string inner = p == std::string::npos ? "" : construct.substr(p + 1);
  if (!inner.empty()) inner.pop_back();
  if (mf_tgt_must_split_archive_list(trim(inner).c_str(), variant())) {
    const char* n = mf_file_name;
    if (!mf_lex_expand_archive_tgt(&n)) return 0;
  }
  trace_name(3, 20, g_name);
  return 1;
}

int mf_lex_macro_file_name(const char* text, size_t) {
  size_t from = std::strlen(text);
  if (mf_lex_fill_linebuf(text) != 0) {
    mf_parse_error_flag = 1;
    return 0;
  }
  std::string buf = mf_lex_linebuf();
  size_t end = buf.find_first_of(" \t", from);
  if (end != std::string::npos) {
    mf_lex_unfill_linebuf(end);
    buf.resize(end);
  }
  // Skip the references, then stop at the first rule or definition character.
  size_t i = 0, last = 0;
  while ((i = buf.find('$', i)) != std::string::npos) {
    if (i + 1 < buf.size() && buf[i + 1] == '$') {
      i += 2;
      last = i;
      continue;
    }
    size_t idx = 0;
    if (bldr_macutl_preparse_macro_ref(variant(), buf.c_str() + i, &idx) != 0) {
      mf_parse_error_flag = 1;
      location();
      return 0;
    }
    i += idx + 1;
    last = i;
  }
  size_t stop = buf.find_first_of(":=#;", last);
  if (stop != std::string::npos) {
    mf_lex_unfill_linebuf(stop);
    buf.resize(stop);
  }
  bldr_macro_preserve_double_dollar = 1;
  std::string ex;
  bool ok = expand(buf, &ex);
  bldr_macro_preserve_double_dollar = 0;
  if (!ok) return 0;
  set_name(ex);
  trace_name(4, 11, g_name);
  return 1;
}

int mf_lex_double_dollar_file_name(const char* text, size_t) {
  bldr_macro_have_double_dollar_tgts = 1;
  bldr_macro_preserve_double_dollar = 1;
  std::string ex;
  bool ok = expand(text, &ex);
  bldr_macro_preserve_double_dollar = 0;
  if (!ok) return 0;
  ex = trim(ex);
  mf_lex_clear_expansion_guard();
  if (!MF_GNUMAKE_VARIANT(variant()) && !bldr_tgt_is_java_tgt(ex.c_str()) &&
      !mf_building_java_tgts) {
    char* c = bldr_opts_collapse_double_dollar(ex.c_str());
    // Text that collapses to itself would be matched the same way
    // again forever: it is taken as the name instead.
    bool changed = c && ex != c;
    if (changed) mf_io_push_str(c);
    stg_free(c);
    if (changed) return 0;
  }
  bldr_opts_mf_pname_ht_action(ex.c_str(), bldr_opts_current, 1, 0);
  char* looked = bldr_opts_mf_pname_ht_action(ex.c_str(), bldr_opts_current, 1, 1);
  if (!mf_building_java_tgts && looked) ex = looked;
  stg_free(looked);
  set_name(ex);
  trace_name(4, 11, g_name);
  return 1;
}

int mf_lex_shell_cmd(const char* text, size_t length) {
  if (mf_lex_fill_linebuf(text) != 0) return 0;
  std::string buf = mf_lex_linebuf();
  size_t q = buf.find('`', length);
  if (q == std::string::npos) {
    mf_lex_unfill_linebuf(0);
    return 0;
  }
  mf_lex_unfill_linebuf(q + 1);
  std::string ex;
  if (!expand(buf.substr(0, q + 1), &ex)) return 0;
  set_name(trim(ex));
  if (mf_trace_gate("mf_lexer", 4)) imsg_print_shared(IMSG_TRACE, kProg, cat(), 29);
  return 1;
}
