// bldr_macro_expand.cpp - macro references: parsing, evaluation, in-place
// expansion of growable strings, command substitution.

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mf_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/bsdmake.h"
#include "mmake/mf_cmd_line.h"

int bldr_macro_preserve_double_dollar = 0;
int bldr_macro_have_double_dollar_tgts = 0;
int bldr_macro_recurse_depth = 0;

namespace {

constexpr const char* kMacro = "mf/bldr_macro";
#define MACRO_CAT _bldr_macro_mmake_msg_table_adr()
constexpr int kMaxDepth = 1023;

int bldr_macro_vpath_empty_seen = 0;

// The evaluations in progress, outermost first: the name and scope of each
// macro reference (a function call keeps its function's name).  A macro
// met again in the same scope can only come round again, since values do
// not change while a text expands: that is a circular definition; a chain
// that nests as deep without repeating (recursion through call, say) is
// reported as too deep.
struct eval_frame {
  const char* name;     // the reference's name, alive while it is evaluated
  list_handle_t scope;  // null for a function call
};
eval_frame g_frames[kMaxDepth + 1];
// Set when the nesting limit was reported: the evaluations still open fail
// quietly until the outermost one has ended.
bool g_limit_reported = false;

// Reports the nesting limit, naming the macro of the cycle when a macro
// repeats in one scope, else the outermost macro of the chain.
void macro__report_depth(int depth) {
  for (int i = 0; i < depth; ++i) {
    if (!g_frames[i].scope) continue;
    for (int j = i + 1; j < depth; ++j) {
      if (g_frames[j].scope == g_frames[i].scope &&
          !std::strcmp(g_frames[j].name, g_frames[i].name)) {
        MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 17, g_frames[i].name);
        return;
      }
    }
  }
  const char* outer = depth > 0 ? g_frames[0].name : "";
  for (int i = 0; i < depth; ++i) {
    if (g_frames[i].scope) {
      outer = g_frames[i].name;
      break;
    }
  }
  MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 55, outer, kMaxDepth + 1);
}

// Bytes of the character at p (1 in single-byte code sets and at errors).
size_t macro__mblen(const char* p) {
  if (static_cast<unsigned char>(*p) < 0x80 || MB_CUR_MAX <= 1) return 1;
  int n = mblen(p, MB_CUR_MAX);
  return n > 0 ? static_cast<size_t>(n) : 1;
}

// Where the character loop below would stop from `from` when every byte
// before the next '$' (or the end) is below 0x80, each a character of its
// own in any code set: there, found at once; else `from`, for the loop.
size_t macro__ascii_to_dollar(const char* text, size_t from) {
  const char* const p = text + from;
  const char* const d = strchrnul(p, '$');
  const size_t n = static_cast<size_t>(d - p);
  uint64_t seen = 0;
  size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t w;
    std::memcpy(&w, p + k, sizeof w);
    seen |= w;
  }
  for (; k < n; ++k) seen |= static_cast<unsigned char>(p[k]);
  return (seen & 0x8080808080808080ull) ? from : from + n;
}

// Offset of the delimiter closing the pair opened just before `from`,
// counting nested pairs of the same delimiters; SIZE_MAX when none.
size_t macro__end_delim(const char* text, size_t from, char open, char close) {
  int depth = 0;
  for (size_t i = from; text[i];) {
    if (text[i] == open)
      ++depth;
    else if (text[i] == close) {
      if (depth == 0) return i;
      --depth;
    }
    i += macro__mblen(text + i);
  }
  return SIZE_MAX;
}

// The outputs of one parsed reference.
struct macro_ref {
  size_t pos = 0, len = 0;
  const bldr_macro_efunc_t* func = nullptr;
  int subst = 0, shell = 0, dd_check = 1;
  mf_flex_inline_t b_args, b_name, b_pat, b_repl;
  mf_flex_string_t *args, *name, *pat, *repl;
  macro_ref() {
    args = mf_flex_init(&b_args);
    name = mf_flex_init(&b_name);
    pat = mf_flex_init(&b_pat);
    repl = mf_flex_init(&b_repl);
  }
  ~macro_ref() {
    mf_flex_free(args);
    mf_flex_free(name);
    mf_flex_free(pat);
    mf_flex_free(repl);
  }
  macro_ref(const macro_ref&) = delete;
  macro_ref& operator=(const macro_ref&) = delete;
  void clear() {
    func = nullptr;
    subst = shell = 0;
    dd_check = 1;
    mf_flex_clear(args);
    mf_flex_clear(name);
    mf_flex_clear(pat);
    mf_flex_clear(repl);
  }
};

// A character of a plain macro name: ASCII letters and digits only, tested
// in place (a name of other characters takes the general way, which gives
// the same value).
bool macro__plain_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// 0 parsed, 1 no reference after ref.pos, 2 error (message printed).
int macro__parse_ref(int flavor, const char* text, macro_ref& r) {
  size_t i = r.pos;
  r.clear();
  i = macro__ascii_to_dollar(text, i);
  while (text[i] && text[i] != '$') i += macro__mblen(text + i);
  r.pos = i;
  if (!text[i]) return 1;
  if (!text[i + 1]) {
    r.len = 1;
    return 0;
  }
  char open = text[i + 1];
  if (open != '(' && open != '{') {
    mf_flex_append_n(&r.name, text + i + 1, 1);
    r.len = 2;
    return 0;
  }
  char close = open == '(' ? ')' : '}';
  size_t body = i + 2;
  // A plain name closed at once holds no function, blank or modifier: it
  // is the reference's name, as the search below would find it.
  size_t k = body;
  while (macro__plain_char(text[k])) ++k;
  if (k > body && text[k] == close) {
    r.len = k - i + 1;
    mf_flex_append_n(&r.name, text + body, k - body);
    return 0;
  }
  size_t end = macro__end_delim(text, body, open, close);
  if (end == SIZE_MAX) {
    MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 0, text + i);
    return 2;
  }
  r.len = end - i + 1;
  size_t at;
  if (flavor == BLDR_MACRO_FLAVOR_GNU || mf_tgt_java_audits) {
    if (bldr_macro_find_tag(text, body, end, "$ \t", &at)) {
      const bldr_macro_efunc_t* fn = bldr_macro_efunc_lookup(text + body, at - body);
      if (fn) {
        r.func = fn;
        r.dd_check = fn->dd_check;
        while (at < end && (text[at] == ' ' || text[at] == '\t')) ++at;
        mf_flex_append_n(&r.args, text + at, end - at);
        return 0;
      }
    }
  }
  size_t colon = end;
  bool has_colon = bldr_macro_find_tag(text, body, end, "$:", &colon) != 0;
  size_t nb = body, ne = has_colon ? colon : end;
  if (flavor == BLDR_MACRO_FLAVOR_STD) {
    while (nb < ne && (text[nb] == ' ' || text[nb] == '\t')) ++nb;
    while (ne > nb && (text[ne - 1] == ' ' || text[ne - 1] == '\t')) --ne;
  }
  mf_flex_append_n(&r.name, text + nb, ne - nb);
  if (!has_colon) return 0;
  size_t mod = colon + 1;
  if (flavor != BLDR_MACRO_FLAVOR_GNU && end > mod &&
      std::strncmp(text + mod, "sh", end - mod) == 0) {
    r.shell = 1;
    return 0;
  }
  size_t eq;
  if (bldr_macro_find_tag(text, mod, end, "$=", &eq)) {
    r.subst = 1;
    mf_flex_append_n(&r.pat, text + mod, eq - mod);
    mf_flex_append_n(&r.repl, text + eq + 1, end - eq - 1);
    return 0;
  }
  if (flavor == BLDR_MACRO_FLAVOR_SUN) {
    MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 3, text + i);
    return 2;
  }
  // The colon belongs to the name.
  mf_flex_append_n(&r.name, text + colon, end - colon);
  return 0;
}

bool macro__is_special_name(int flavor, const char* n) {
  static const char* const kAll[] = {"@", "%", "?", "*", "<"};
  static const char* const kGnu[] = {"^",    "+",    "(@D)", "(@F)", "(*D)", "(*F)",
                                     "(%D)", "(%F)", "(<D)", "(<F)", "(?D)", "(?F)"};
  for (const char* s : kAll)
    if (!std::strcmp(n, s)) return true;
  if (flavor == BLDR_MACRO_FLAVOR_GNU)
    for (const char* s : kGnu)
      if (!std::strcmp(n, s)) return true;
  return false;
}

bool macro__undef_warning_suppressed(const char* n) {
  bool t1 = mf_trace_gate("bldr_macro", 1);
  if (!std::strcmp(n, "SHELL")) return !t1;
  if (!std::strcmp(n, "VPATH")) return !(t1 && bldr_macro_vpath_empty_seen == 0);
  return false;
}

// 1 success, 0 failure.
int macro__eval(macro_ref& r, list_handle_t list, int flavor, int recursive,
                mf_flex_string_t** value, stg_area_t def_area, char** def_text) {
  const char* name = r.name->chars;
  if (bldr_macro_recurse_depth == 0) g_limit_reported = false;
  if (bldr_macro_recurse_depth > kMaxDepth) {
    if (!g_limit_reported) macro__report_depth(bldr_macro_recurse_depth);
    g_limit_reported = true;
    return 0;
  }
  if (g_limit_reported) return 0;
  g_frames[bldr_macro_recurse_depth] =
      r.func ? eval_frame{r.func->name, nullptr} : eval_frame{name, list};
  // Counted out on every way out, a raise (the error function) included.
  struct depth_guard {
    depth_guard() { ++bldr_macro_recurse_depth; }
    ~depth_guard() { --bldr_macro_recurse_depth; }
  } guard;
  MF_TRACE("bldr_macro", 4, MACRO_CAT, 20, bldr_macro_recurse_depth);
  mf_flex_clear(*value);
  int ok = 1;
  // The special names told first by their leading byte: most names are neither.
  if (!r.func && name[0] == '.' && !std::strcmp(name, ".VARIABLES")) {
    char nbuf[1024];
    bool first = true;
    for (size_t i = 0; i < list_count(list); ++i) {
      auto* t = static_cast<bldr_macro_table_t*>(list_nth(list, i));
      if (t->origin == BLDR_MACRO_ORIGIN_GNU_SCOPED) continue;
      uint64_t cur = 0;
      while (bldr_macro_lookup_next_macro(t, &cur, sizeof nbuf, nbuf)) {
        if (!first) mf_flex_append_n(value, " ", 1);
        mf_flex_append_str(value, nbuf);
        first = false;
      }
    }
  } else if (r.func) {
    ok = bldr_macro_efunc_apply(r.func, r.args->chars, list, flavor, value) == 0;
  } else {
    int s = 0;
    const char* v = bldr_macro_lookup(list, name, &s);
    mf_lex_set_mf_expanded_simply_expanded_macro(s);
    if (!v) {
      MF_TRACE("bldr_macro", 4, MACRO_CAT, 7, name);
      if (def_text) *def_text = mf_utl_area_putenv_def(name, "", def_area);
      if (bldr_opts_exporting_macro_defs() == 0 && mf_parse_warn_undef_set() &&
          !macro__undef_warning_suppressed(name))
        MF_MSG(IMSG_WARNING, kMacro, MACRO_CAT, 28, name);
    } else {
      mf_flex_append_str(value, v);
      if (flavor == BLDR_MACRO_FLAVOR_GNU && name[0] == 'M' && !std::strcmp(name, "MAKEFLAGS") &&
          !mf_getenv("TVANE_MAKEFLAGS_V6_OBSOLETE")) {
        const char* cv = bldr_macro_lookup(list, "TVANE_CMDL_VARS", nullptr);
        if (cv) {
          if (*v) mf_flex_append_str(value, " -- ");
          if (*cv) mf_flex_append_str(value, cv);
        }
      }
      MF_TRACE("bldr_macro", 4, MACRO_CAT, 8, name, (*value)->chars);
      if (s == 0 && (recursive || r.subst || r.shell))
        ok = bldr_macro_expand_flex_string(list, flavor, value, 1, nullptr, nullptr) == 0;
      if (ok && def_text) *def_text = mf_utl_area_putenv_def(name, (*value)->chars, def_area);
      if (ok && r.subst) {
        bldr_macro_chpat(flavor, value, r.pat, r.repl, nullptr);
        MF_TRACE("bldr_macro", 4, MACRO_CAT, 13, name, r.pat->chars, r.repl->chars,
                 (*value)->chars);
      }
      if (ok && r.shell) {
        MF_TRACE("bldr_macro", 4, MACRO_CAT, 18, (*value)->chars);
        ok = bldr_macro_exec_cmd(flavor, 0, value);
        if (ok) MF_TRACE("bldr_macro", 4, MACRO_CAT, 19, (*value)->chars);
      }
    }
  }
  if (mf_flex_len(*value) == 0 && !r.func) {
    if (mf_trace_gate("bldr_macro", 1) && bldr_opts_exporting_macro_defs() == 0 &&
        macro__is_special_name(flavor, name) && mf_parse_params == nullptr)
      MF_MSG(IMSG_WARNING, kMacro, MACRO_CAT, 27, name);
    if (!std::strcmp(name, "VPATH")) bldr_macro_vpath_empty_seen = 1;
  }
  return ok;
}

// The length of NAME when `text` is one reference $(NAME) or ${NAME} of a
// plain name (letters, digits, underscores), else 0.
size_t macro__plain_ref_name(const char* text) {
  if (text[0] != '$' || (text[1] != '(' && text[1] != '{')) return 0;
  const char close = text[1] == '(' ? ')' : '}';
  size_t n = 0;
  for (const char* p = text + 2; macro__plain_char(*p); ++p) ++n;
  return n > 0 && text[n + 2] == close && text[n + 3] == '\0' ? n : 0;
}

}  // namespace

const char* bldr_macro_plain_value(list_handle_t list, const char* name) {
  // The evaluator's own ways: an evaluation in progress, a trace, the
  // double-dollar check, and the names it answers itself.
  if (bldr_macro_recurse_depth != 0 || bldr_macro_have_double_dollar_tgts ||
      mf_trace_gate_fast("bldr_macro", 3) || !std::strcmp(name, "MAKEFLAGS"))
    return nullptr;
  g_limit_reported = false;
  int s = 0;
  const char* v = bldr_macro_lookup(list, name, &s);
  mf_lex_set_mf_expanded_simply_expanded_macro(s);
  // Without a '$' the value is the expansion, whatever its flavor; an
  // empty or missing one may warn.
  if (!v || !*v || std::strchr(v, '$')) return nullptr;
  return v;
}

std::string bldr_macro_first_name(int flavor, const char* text) {
  macro_ref r;
  while (macro__parse_ref(flavor, text, r) == 0) {
    std::string found;
    if (r.func) {
      // call and value name their macro in the first argument.
      std::string args = r.args->chars;
      bool named = !std::strcmp(r.func->name, "call") || !std::strcmp(r.func->name, "value");
      size_t comma;
      if (named && bldr_macro_find_tag(args.c_str(), 0, args.size(), "$,", &comma))
        args.resize(comma);
      if (named && args.find('$') == std::string::npos) {
        size_t b = args.find_first_not_of(" \t"), e = args.find_last_not_of(" \t");
        if (b != std::string::npos) found = args.substr(b, e - b + 1);
      } else {
        found = bldr_macro_first_name(flavor, args.c_str());
      }
    } else if (std::strchr(r.name->chars, '$')) {
      found = bldr_macro_first_name(flavor, r.name->chars);
    } else if (std::strcmp(r.name->chars, "$") != 0) {
      found = r.name->chars;
    }
    if (!found.empty()) return found;
    r.pos += r.len;
  }
  return std::string();
}

extern "C" {

int bldr_macro_find_tag(const char* text, size_t start, size_t end, const char* tags,
                        size_t* found) {
  bool dollar = false;
  // The tags as a set of bytes, asked once a character; '$' is never one.
  uint64_t set[4] = {0, 0, 0, 0};
  for (const char* t = tags; *t; ++t) {
    const auto b = static_cast<unsigned char>(*t);
    if (b == '$')
      dollar = true;
    else
      set[b >> 6] |= uint64_t{1} << (b & 63);
  }
  size_t i = start;
  while (i < end && text[i]) {
    char c = text[i];
    if (c == '$' && dollar) {
      ++i;
      if (i >= end || !text[i]) return 0;
      if (text[i] == '(' || text[i] == '{') {
        size_t e = macro__end_delim(text, i + 1, text[i], text[i] == '(' ? ')' : '}');
        if (e == SIZE_MAX) {
          MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 0, text + i - 1);
          return 0;
        }
        i = e + 1;
      } else {
        i += macro__mblen(text + i);
      }
      continue;
    }
    if (const auto b = static_cast<unsigned char>(c); (set[b >> 6] >> (b & 63)) & 1) {
      *found = i;
      return 1;
    }
    i += macro__mblen(text + i);
  }
  return 0;
}

int bldr_macro_expand_flex_string(list_handle_t list, int flavor, mf_flex_string_t** fsp,
                                  int recursive, list_handle_t def_list, stg_area_t def_area) {
  // A text without a '$' byte holds no reference: most names and values.
  if (!std::strchr((*fsp)->chars, '$')) return 0;
  macro_ref r;
  mf_flex_inline_t bv;
  mf_flex_string_t* value = mf_flex_init(&bv);
  size_t offset = 0;
  bool replaced = false;
  int status = 0;
  for (;;) {
    r.pos = offset;
    int p = macro__parse_ref(flavor, (*fsp)->chars, r);
    if (p == 2) {
      status = MF_ST_ERROR;
      break;
    }
    if (p == 1) {
      if (replaced) MF_TRACE("bldr_macro", 3, MACRO_CAT, 16, (*fsp)->chars);
      break;
    }
    if (r.dd_check == 1 && bldr_macro_have_double_dollar_tgts &&
        bldr_opts_unique_mfs_name((*fsp)->chars, bldr_opts_current))
      break;
    char* def_text = nullptr;
    if (!r.func && !std::strcmp(r.name->chars, "$")) {
      if (bldr_macro_preserve_double_dollar) {
        offset = r.pos + 2;
        continue;
      }
      mf_flex_set(&value, "$", 1);
    } else if (!r.func && mf_flex_len(r.name) == 0) {
      mf_flex_clear(value);
    } else {
      if (r.subst) {
        if (bldr_macro_expand_flex_string(list, flavor, &r.repl, 1, nullptr, nullptr) ||
            bldr_macro_expand_flex_string(list, flavor, &r.pat, 1, nullptr, nullptr)) {
          status = MF_ST_ERROR;
          break;
        }
      }
      if (!r.func && bldr_macro_expand_flex_string(list, flavor, &r.name, 1, nullptr, nullptr)) {
        status = MF_ST_ERROR;
        break;
      }
      if (!macro__eval(r, list, flavor, recursive, &value, def_area,
                       def_list ? &def_text : nullptr)) {
        status = MF_ST_ERROR;
        break;
      }
      if (def_list && !r.func && def_text) list_append(def_list, def_text);
    }
    size_t vlen = mf_flex_len(value);
    if (r.pos == 0 && r.len == mf_flex_len(*fsp) && mf_flex_cap(value) > MF_FLEX_INLINE_SIZE &&
        mf_flex_cap(*fsp) > MF_FLEX_INLINE_SIZE) {
      // The reference is the whole text: the value's storage becomes the text.
      mf_flex_string_t* old = *fsp;
      *fsp = value;
      value = mf_flex_init(&bv);
      mf_flex_free(old);
      replaced = true;
      offset = vlen;
      continue;
    }
    if (vlen > r.len) {
      mf_flex_string_t* g = mf_utl_grow_flex_string(*fsp, static_cast<long>(vlen - r.len));
      if (!g) {
        offset = r.pos + r.len;
        continue;
      }
      *fsp = g;
    }
    mf_utl_modify_flex_string(*fsp, r.pos, r.len, value->chars, vlen);
    replaced = true;
    offset = r.pos + vlen;
  }
  mf_flex_free(value);
  return status;
}

int bldr_macro_expand_line_list(list_handle_t list, int flavor, const char* text, int recursive,
                                stg_area_t area, char** result, list_handle_t def_list,
                                stg_area_t def_area) {
  *result = nullptr;
  // A text that is one reference to a plain name is that reference's value:
  // evaluated as the string's loop would, without parsing the text twice.
  // The loop's own trace and its double-dollar check keep the general way.
  if (const size_t n = macro__plain_ref_name(text); n > 0 && !def_list &&
                                                    !bldr_macro_have_double_dollar_tgts &&
                                                    !mf_trace_gate_fast("bldr_macro", 3)) {
    macro_ref r;
    mf_flex_append_n(&r.name, text + 2, n);
    r.len = n + 3;
    mf_flex_inline_t bv;
    mf_flex_string_t* value = mf_flex_init(&bv);
    int st = macro__eval(r, list, flavor, recursive, &value, def_area, nullptr) ? 0 : MF_ST_ERROR;
    if (st == 0) {
      *result = mf_area_strdup(area, value->chars);
      if (!*result) st = MF_ST_ERROR;
    }
    mf_flex_free(value);
    return st;
  }
  mf_flex_inline_t b;
  mf_flex_string_t* fs = mf_flex_init(&b);
  if (mf_flex_append_str(&fs, text) != 0) return MF_ST_ERROR;
  int st = bldr_macro_expand_flex_string(list, flavor, &fs, recursive, def_list, def_area);
  if (st == 0 && mf_area(area) == nullptr && mf_flex_cap(fs) > MF_FLEX_INLINE_SIZE) {
    // A heap result takes over the heap block of the string: the text is
    // moved to the start of the block, which the caller frees.
    size_t n = mf_flex_len(fs);
    char* block = reinterpret_cast<char*>(fs);
    std::memmove(block, fs->chars, n + 1);
    *result = block;
    return 0;
  }
  if (st == 0) {
    *result = mf_area_strdup(area, fs->chars);
    if (!*result) st = MF_ST_ERROR;
  }
  mf_flex_free(fs);
  return st;
}

int bldr_macro_bsd_expand_line(list_handle_t list, int mode, const char* text, stg_area_t area,
                               char** result, list_handle_t def_list, stg_area_t def_area,
                               int recursive) {
  char* heap = nullptr;
  int st =
      bsdmake_var_expand_line(list, text, mode, MF_AREA_HEAP, &heap, def_list, def_area, recursive);
  if (st != 0) return st;
  char* copy = mf_area(area) == nullptr ? heap : mf_area_strdup(area, heap);
  if (copy != heap) stg_free(heap);
  if (!copy) return MF_ST_ERROR;
  *result = copy;
  return 0;
}

int bldr_macutl_expand_line_list(mf_compat_variant_t variant, list_handle_t list, int sgipmake,
                                 const char* text, int recursive, stg_area_t area, char** result,
                                 list_handle_t def_list, stg_area_t def_area) {
  if (variant == MF_COMPAT_VARIANT_SGISMAKE || variant == MF_COMPAT_VARIANT_BSDNETR2)
    return bldr_macro_bsd_expand_line(list, BSDMAKE_MODE_EMPTY, text, area, result, def_list,
                                      def_area, recursive);
  if (variant == MF_COMPAT_VARIANT_SGIPMAKE)
    return bldr_macro_bsd_expand_line(list, sgipmake ? BSDMAKE_MODE_KEEP : BSDMAKE_MODE_ERROR, text,
                                      area, result, def_list, def_area, recursive);
  return bldr_macro_expand_line_list(list, bldr_macro_compat_to_macro_flavor(variant), text,
                                     recursive, area, result, def_list, def_area);
}

int bldr_macro_find_in_str(int flavor, const char* text, const char* name) {
  macro_ref r;
  size_t offset = 0;
  for (;;) {
    r.pos = offset;
    int p = macro__parse_ref(flavor, text, r);
    if (p == 2) return 2;
    if (p == 1) return 1;
    if (!r.func && !std::strcmp(r.name->chars, name)) return 0;
    offset = r.pos + r.len;
  }
}

int bldr_macutl_find_in_str(mf_compat_variant_t variant, int, const char* text, const char* name) {
  if (variant == MF_COMPAT_VARIANT_SGISMAKE || variant == MF_COMPAT_VARIANT_SGIPMAKE ||
      variant == MF_COMPAT_VARIANT_BSDNETR2)
    return bsdmake_var_find_in_str(text, name);
  return bldr_macro_find_in_str(bldr_macro_compat_to_macro_flavor(variant), text, name);
}

int bldr_macro_preparse_macro_reference(int flavor, const char* text, size_t* index) {
  macro_ref r;
  if (macro__parse_ref(flavor, text, r) != 0) return MF_ST_ERROR;
  *index = r.pos + r.len - 1;
  return 0;
}

int bldr_macutl_preparse_macro_ref(mf_compat_variant_t variant, const char* text, size_t* index) {
  return bldr_macro_preparse_macro_reference(bldr_macro_compat_to_macro_flavor(variant), text,
                                             index);
}

int bldr_macro_exec_cmd(int flavor, int quiet, mf_flex_string_t** fsp) {
  // A command that cannot be started counts as one that exited 127.
  int status = 127;
  char* out = nullptr;
  char* cmd = stg_strdup((*fsp)->chars);
  if (!cmd || mf_utl_fetch_shcmd_output(cmd, MF_AREA_HEAP, &status, &out) != 0) {
    stg_free(cmd);
    return 0;
  }
  pfm_inhibit();
  if (out) {
    mf_flex_set(fsp, out, std::strlen(out));
    stg_free(out);
  } else {
    mf_flex_clear(*fsp);
  }
  pfm_enable();
  if (status != 0 && flavor != BLDR_MACRO_FLAVOR_STD) {
    if (!quiet) MF_MSG(IMSG_ERROR, kMacro, MACRO_CAT, 21, cmd, status);
    stg_free(cmd);
    return 0;
  }
  stg_free(cmd);
  return 1;
}

}  // extern "C"
