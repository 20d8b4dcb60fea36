// bldr_script.cpp - a target's actual build script (the template expanded
// with the target's automatic macros in front of the make program's
// tables), search-path substitution, the script hash, and the comparison
// and difference against the script a configuration record holds.

#include "mmake/bldr_script.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cm/cr_utl.h"
#include "mf_tgt_int.h"
#include "vob/vob_ver.h"

namespace {

const char kProg[] = "bld/bldr_script";
#define SCRIPT_CAT (_bldr_script_mmake_msg_table_adr())

int g_posix = 0;

// The tables a script expands through: its automatic macros first, then
// the make's.  The list is kept from one script to the next with its room
// and its tables (scope_fill writes only what differs, as the next script
// mostly expands through the same ones); a computation that finds it taken
// (another thread's) makes its own.
list_handle_t g_scope = nullptr;
std::atomic<bool> g_scope_taken{false};

list_handle_t scope_take() {
  bool was = false;
  if (!g_scope_taken.compare_exchange_strong(was, true)) return list_create(nullptr, 0);
  if (!g_scope) g_scope = list_create(nullptr, 0);
  if (!g_scope) g_scope_taken.store(false);
  return g_scope;
}
// The kept list keeps what it held (read again only through scope_fill).
void scope_give(list_handle_t* l) {
  if (*l && *l == g_scope) {
    *l = nullptr;
    g_scope_taken.store(false);
    return;
  }
  list_destroy(l);
}
// Makes `scope` hold `special` and then the tables of `tables`, in order.
void scope_fill(list_handle_t scope, bldr_macro_table_t* special, list_handle_t tables) {
  const size_t n = list_count_inl(tables) + 1;
  for (size_t i = 0; i < n; ++i) {
    void* want = i == 0 ? static_cast<void*>(special) : list_nth_inl(tables, i - 1);
    if (i >= list_count_inl(scope))
      list_append(scope, want);
    else if (list_nth_inl(scope, i) != want)
      list_set_nth(scope, i, want);
  }
  while (list_count_inl(scope) > n) list_remove_at(scope, list_count_inl(scope) - 1);
}

bool bsd_group(mf_compat_variant_t v) {
  return v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_SGIPMAKE ||
         v == MF_COMPAT_VARIANT_BSDNETR2;
}

bool heap(stg_area_t area) {
  return mf_area(area) == nullptr;
}

// Blocks an ended script leaves for the next one made: each target's script
// takes two heap lists and a line, and the target's release ends them.
template <typename T, size_t N>
struct spares {
  std::atomic<T*> slot[N] = {};
  T* take() {
    for (auto& s : slot)
      if (s.load(std::memory_order_relaxed))
        if (T* p = s.exchange(nullptr, std::memory_order_acquire)) return p;
    return nullptr;
  }
  bool give(T* p) {
    for (auto& s : slot) {
      T* none = nullptr;
      if (!s.load(std::memory_order_relaxed) &&
          s.compare_exchange_strong(none, p, std::memory_order_release))
        return true;
    }
    return false;
  }
};
spares<ks_list, 4> g_spare_lists;
spares<bldr_script_line_t, 4> g_spare_lines;

list_handle_t take_list() {
  if (ks_list* l = g_spare_lists.take()) return l;
  return list_create(nullptr, 0);
}
// A heap list is kept emptied, with its room; any other goes as it would.
void give_list(list_handle_t* l) {
  if (*l && !(*l)->area) {
    (*l)->count = 0;
    if (g_spare_lists.give(*l)) {
      *l = nullptr;
      return;
    }
  }
  list_destroy(l);
}

bldr_script_line_t* alloc_line(stg_area_t area) {
  if (heap(area))
    if (bldr_script_line_t* l = g_spare_lines.take()) return l;
  return static_cast<bldr_script_line_t*>(mf_area_alloc(area, sizeof(bldr_script_line_t)));
}
void free_line(bldr_script_line_t* l) {
  if (!g_spare_lines.give(l)) stg_free(l);
}

bldr_script_line_t* new_line(stg_area_t area, const char* text, size_t n, uint32_t attr) {
  bldr_script_line_t* l = alloc_line(area);
  char* t = l ? mf_area_strndup(area, text, n) : nullptr;
  if (!t) {
    if (heap(area) && l) free_line(l);
    return nullptr;
  }
  l->text = t;
  l->attr = attr;
  return l;
}

// Lines of an instance script made in the heap own their texts.
void free_lines(list_handle_t* lines, stg_area_t area) {
  if (!*lines) return;
  if (heap(area)) {
    for (size_t i = 0; i < list_count(*lines); ++i) {
      auto* l = static_cast<bldr_script_line_t*>(list_nth(*lines, i));
      stg_free(const_cast<char*>(l->text));
      free_line(l);
    }
  }
  give_list(lines);
}

void free_script(list_handle_t* script, stg_area_t area) {
  if (!*script) return;
  for (size_t i = 0; i < list_count(*script); ++i) {
    auto inner = static_cast<list_handle_t>(list_nth(*script, i));
    free_lines(&inner, area);
  }
  give_list(script);
}

bool trace(int level) {
  return mf_trace_gate_fast("bldr_script", level);
}

// Leading command-prefix characters: "@" silent, "-" ignore errors and,
// where allowed, "+" always run (elsewhere "+" ends the prefix).
void line_prefix(std::string_view line, bool plus_allowed, bool* silent, bool* plus) {
  *silent = *plus = false;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == '-') continue;
    if (c == '@') {
      *silent = true;
      continue;
    }
    if (c == '+' && plus_allowed) {
      *plus = true;
      continue;
    }
    break;
  }
}

// Every physical line of a silent line stays silent.
std::string silence_embedded_lines(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    if (s[i] != '\n' || i + 1 >= s.size()) continue;
    auto c = static_cast<unsigned char>(s[i + 1]);
    if (c < 0x80 && c != '@' && c != '\n') out += '@';
  }
  return out;
}

// The run of "-", "@", "?", "!" at the start without "?" and "!".
std::string sun_strip_prefix(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && std::strchr("-@?!", s[n]) && s[n] != '\0') ++n;
  std::string out;
  for (size_t i = 0; i < n; ++i)
    if (s[i] == '-' || s[i] == '@') out += s[i];
  out.append(s, n, std::string::npos);
  return out;
}

bool only_equals(const char* d) {
  bool eq = false;
  for (; *d; ++d) {
    if (*d == ' ' || *d == '\t') continue;
    if (*d == '=' && !eq) {
      eq = true;
      continue;
    }
    return false;
  }
  return eq;
}

std::string canonical(const char* text, size_t n) {
  std::string s(text, n);
  cr_utl_canonicalize_line(s.data(), CR_UTL_CANON_IN_PLACE);
  s.resize(std::strlen(s.c_str()));
  return s;
}

// The newline that ends a recorded line: one not escaped by an odd run of
// backslashes (a continued line canonicalises to one line); null when none.
const char* recorded_line_end(const char* p, const char* end) {
  for (const char* q = p; q < end; ++q) {
    if (*q != '\n') continue;
    size_t run = 0;
    while (q - run > p && q[-1 - static_cast<ptrdiff_t>(run)] == '\\') ++run;
    if (run % 2 == 0) return q;
  }
  return nullptr;
}

// Whether "MAKE" is in the line: its 'M's found a vector at a time (most
// lines hold none), where the general substring search costs more.
bool has_make(const char* line) {
  for (const char* m = std::strchr(line, 'M'); m; m = std::strchr(m + 1, 'M'))
    if (m[1] == 'A' && m[2] == 'K' && m[3] == 'E') return true;
  return false;
}

const char* audit_tmpdir(std::string* dir) {
  for (const char* ev : {"TVANE_AUDIT_TMPDIR", "TOLVANE_BLD_AUDIT_TMPDIR", "TMPDIR"}) {
    const char* v = std::getenv(ev);
    if (v && *v) {
      *dir = v;
      break;
    }
  }
  if (dir->empty()) *dir = "/tmp";
  if (dir->size() > 1 && (dir->back() == '/' || dir->back() == '\\')) dir->pop_back();
  return access(dir->c_str(), W_OK | X_OK) == 0 ? dir->c_str() : nullptr;
}

}  // namespace

void bldr_script_free_lines(list_handle_t* lines, stg_area_t area) {
  free_lines(lines, area);
}
void bldr_script_free(list_handle_t* script, stg_area_t area) {
  free_script(script, area);
}

list_handle_t bldr_script_new_list(void) {
  return take_list();
}

void bldr_script_set_posix(int posix) {
  g_posix = posix;
}

int bldr_script_compute_actual(list_handle_t tmpl, const char* tgt_pn, const char* imp_dep,
                               list_handle_t ood_list, list_handle_t dep_list,
                               list_handle_t bogus_list, const char* member, int32_t inst_flags,
                               stg_area_t area, list_handle_t macros_used, const char* stem,
                               list_handle_t* actual, list_handle_t* deferred) {
  *actual = *deferred = nullptr;
  if (list_count(tmpl) == 0) {
    MF_INT_ERROR(kProg, SCRIPT_CAT, 0, tgt_pn ? tgt_pn : "");
    return 1;
  }
  mf_tgt_table_t* t = mf_tgt_fetch_tgt_table_handle();
  const mf_compat_variant_t v = t ? t->compat_variant : mf_compat_variant_t{MF_COMPAT_VARIANT_STD};
  const bool gnu = MF_GNUMAKE_VARIANT(v);
  const bool make_always = !bsd_group(v) && !(v == MF_COMPAT_VARIANT_ZARV && g_posix);
  const bool dots_split = bsd_group(v);
  const bool plus_allowed = gnu || v == MF_COMPAT_VARIANT_ZARV;

  list_handle_t defs = macros_used ? list_create(nullptr, 0) : nullptr;
  // The table ends here, before any of the lists.
  bldr_macro_table_t* special = mf_tgt_create_special_mactab_over(
      v, tgt_pn, imp_dep, ood_list, dep_list, bogus_list, member, inst_flags, MF_AREA_HEAP, stem);
  list_handle_t scope = special ? scope_take() : nullptr;
  if (!special || !scope || (macros_used && !defs)) {
    if (special) bldr_macro_term_table(special);
    scope_give(&scope);
    list_destroy(&defs);
    return 1;
  }
  list_handle_t tables =
      bldr_ctl_expansion_list ? bldr_ctl_expansion_list : (t ? t->macro_tables : nullptr);
  scope_fill(scope, special, tables);

  int rc = 0;
  list_handle_t out[2] = {nullptr, nullptr};
  int which = 0;
  for (size_t i = 0; i < list_count(tmpl) && rc == 0; ++i) {
    const char* line = static_cast<const char*>(list_nth(tmpl, i));
    if (dots_split && which == 0 && std::strcmp(line, "...") == 0) {
      which = 1;
      continue;
    }
    if (!out[which] && !(out[which] = heap(area) ? take_list() : list_create(mf_area(area), 0))) {
      MF_INT_ERROR(kProg, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
      rc = 1;
      break;
    }
    if (trace(4)) {
      imsg_print_shared(IMSG_TRACE, kProg, SCRIPT_CAT, 1);
      imsg_print_shared(IMSG_KIND9, kProg, nullptr, -1, "%s\n", line);
    }
    const bool began_dollar = gnu && line[0] == '$';
    char* expanded = nullptr;
    if (bldr_macutl_expand_line_list(v, scope, 0, line, 1, MF_AREA_HEAP, &expanded, defs,
                                     MF_AREA_HEAP) != 0) {
      stg_free(expanded);
      rc = 1;
      break;
    }
    // The expanded text as it is, unless a prefix or a silent line changes
    // it: most lines are taken straight from the expansion.
    std::string_view text = expanded ? expanded : "";
    std::string changed;
    if (trace(4)) {
      imsg_print_shared(IMSG_TRACE, kProg, SCRIPT_CAT, 2);
      imsg_print_shared(IMSG_KIND9, kProg, nullptr, -1, "%s\n", expanded ? expanded : "");
    }
    if (text.empty()) {
      stg_free(expanded);
      continue;
    }
    if (v == MF_COMPAT_VARIANT_SUN) text = changed = sun_strip_prefix(text);
    bool silent = false, plus = false;
    line_prefix(text, plus_allowed, &silent, &plus);
    if (silent && !began_dollar) {
      std::string out = silence_embedded_lines(text);
      text = changed = std::move(out);
    }
    // A line the expansion parsed whole names MAKE only if it holds the word.
    bool names_make = make_always && (bldr_macro_have_double_dollar_tgts || has_make(line)) &&
                      bldr_macutl_find_in_str(v, 0, line, "MAKE") == 0;
    uint32_t attr = names_make || plus ? BLDR_SCRIPT_LINE_ALWAYS : 0;
    bldr_script_line_t* l = nullptr;
    if (heap(area) && expanded && text.data() == expanded && text.size() == std::strlen(expanded)) {
      // The expansion as it stands is the line's text: taken, not copied.
      l = alloc_line(area);
      if (l) {
        l->text = expanded;
        l->attr = attr;
        expanded = nullptr;
      }
    } else {
      l = new_line(area, text.data(), text.size(), attr);
    }
    stg_free(expanded);
    if (!l || list_append(out[which], l) != 0) {
      MF_INT_ERROR(kProg, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
      rc = 1;
    }
  }

  // The definitions the lines referred to, without empty ones, automatic
  // macros and repeats.
  for (size_t i = 0; i < list_count(defs); ++i) {
    char* d = static_cast<char*>(list_nth(defs, i));
    bool keep = rc == 0 && !only_equals(d) &&
                !(std::strchr(d, '=') && *d != '=' && mf_tgt_special_macdef(d, v));
    for (size_t k = 0; keep && k < list_count(macros_used); ++k)
      keep = std::strcmp(static_cast<const char*>(list_nth(macros_used, k)), d) != 0;
    if (keep) list_append(macros_used, mf_area_strdup(area, d));
    stg_free(d);
  }
  list_destroy(&defs);
  scope_give(&scope);
  if (bldr_macro_term_table(special) != 0) MF_INT_ERROR(kProg, SCRIPT_CAT, 3);

  if (rc != 0) {
    free_lines(&out[0], area);
    free_lines(&out[1], area);
    return 1;
  }
  for (auto& o : out)
    if (list_count(o) == 0) free_lines(&o, area);
  *actual = out[0];
  *deferred = out[1];
  return 0;
}

list_handle_t bldr_script_copy_lists(list_handle_t script, stg_area_t area) {
  if (!script) return nullptr;
  list_handle_t outer = list_create(mf_area(area), 0);
  if (!outer) return nullptr;
  for (size_t i = 0; i < list_count(script); ++i) {
    auto inner = static_cast<list_handle_t>(list_nth(script, i));
    list_handle_t copy = list_create(mf_area(area), 0);
    if (!copy || list_append(outer, copy) != 0) {
      list_destroy(&copy);
      free_script(&outer, area);
      return nullptr;
    }
    for (size_t k = 0; k < list_count(inner); ++k) {
      auto* l = static_cast<bldr_script_line_t*>(list_nth(inner, k));
      // A heap copy owns its texts so that one free releases it.
      bldr_script_line_t* c = nullptr;
      if (heap(area)) {
        c = new_line(area, l->text, std::strlen(l->text), l->attr);
      } else if ((c = static_cast<bldr_script_line_t*>(mf_area_alloc(area, sizeof *c)))) {
        *c = *l;
      }
      if (!c || list_append(copy, c) != 0) {
        if (c && heap(area)) {
          stg_free(const_cast<char*>(c->text));
          stg_free(c);
        }
        free_script(&outer, area);
        return nullptr;
      }
    }
  }
  return outer;
}

int bldr_script_vpath_subst_line(char* line, size_t size, hash_table_t* subst) {
  size_t len = std::strlen(line);
  size_t i = 0;
  while (i < len) {
    while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t j = i;
    while (j < len && line[j] != ' ' && line[j] != '\t') ++j;
    if (j == i) break;
    size_t wlen = j - i;
    if (wlen > BLDR_SCRIPT_MAX_WORD) {
      imsg_print_shared(IMSG_ERROR, kProg, SCRIPT_CAT, 8, line);
      return -1;
    }
    char word[BLDR_SCRIPT_MAX_WORD + 1];
    std::memcpy(word, line + i, wlen);
    word[wlen] = '\0';
    auto* slot = subst ? static_cast<const char**>(hash_str_lookup(subst, word)) : nullptr;
    if (!slot || !*slot) {
      i = j;
      continue;
    }
    const char* value = *slot;
    size_t vlen = std::strlen(value);
    if (len - wlen + vlen + 1 > size) {
      imsg_print_shared(IMSG_ERROR, kProg, SCRIPT_CAT, 9, value, word);
      return -1;
    }
    std::memmove(line + i + vlen, line + j, len - j + 1);
    std::memcpy(line + i, value, vlen);
    len = len - wlen + vlen;
    i += vlen;
  }
  return 0;
}

int bldr_script_vpath_subst(list_handle_t script, hash_table_t* subst, stg_area_t area,
                            list_handle_t* out) {
  *out = nullptr;
  if (!script) {
    imsg_print_shared(IMSG_ERROR, kProg, SCRIPT_CAT, 6);
    return -1;
  }
  list_handle_t copy = bldr_script_copy_lists(script, area);
  if (!copy) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
    return -1;
  }
  std::vector<char> buf(BLDR_SCRIPT_MAX_LINE + 1);
  for (size_t i = 0; i < list_count(copy); ++i) {
    auto inner = static_cast<list_handle_t>(list_nth(copy, i));
    for (size_t k = 0; k < list_count(inner); ++k) {
      auto* l = static_cast<bldr_script_line_t*>(list_nth(inner, k));
      size_t n = std::strlen(l->text);
      if (n > BLDR_SCRIPT_MAX_LINE) {
        imsg_print_shared(IMSG_ERROR, kProg, SCRIPT_CAT, 7, l->text);
        free_script(&copy, area);
        return -1;
      }
      std::memcpy(buf.data(), l->text, n + 1);
      char* text = nullptr;
      if (bldr_script_vpath_subst_line(buf.data(), buf.size(), subst) != 0 ||
          !(text = mf_area_strdup(area, buf.data()))) {
        free_script(&copy, area);
        return -1;
      }
      if (heap(area)) stg_free(const_cast<char*>(l->text));
      l->text = text;
    }
  }
  *out = copy;
  return 0;
}

// FNV-1a over every instance script as recorded (lines ended by newlines),
// instances kept apart by a NUL and a null instance by its own mark.
int bldr_script_hash(list_handle_t script, uint32_t* hash) {
  uint32_t h = 2166136261u;
  auto mix = [&h](const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= static_cast<unsigned char>(p[i]);
      h *= 16777619u;
    }
  };
  for (size_t i = 0; i < list_count(script); ++i) {
    auto inner = static_cast<list_handle_t>(list_nth(script, i));
    if (!inner) mix("\x01", 1);
    for (size_t k = 0; k < list_count(inner); ++k) {
      auto* l = static_cast<bldr_script_line_t*>(list_nth(inner, k));
      mix(l->text, std::strlen(l->text));
      mix("\n", 1);
    }
    mix("", 1);
  }
  *hash = script ? h : 0;
  if (trace(3))
    imsg_print_shared(IMSG_TRACE, kProg, SCRIPT_CAT, 4, static_cast<unsigned long>(*hash));
  return 0;
}

int bldr_script_compare(list_handle_t script, const char* const* recorded, int count) {
  if (!script || !recorded) return script || recorded ? 1 : 0;
  if (count < 0 || list_count(script) != static_cast<size_t>(count)) return 1;
  for (int i = 0; i < count; ++i) {
    auto inner = static_cast<list_handle_t>(list_nth(script, static_cast<size_t>(i)));
    const char* rec = recorded[i];
    if (!inner || !rec) {
      if (inner || rec) return 1;
      continue;
    }
    size_t pos = 0, rlen = std::strlen(rec);
    for (size_t k = 0; k < list_count(inner); ++k) {
      const char* cur = static_cast<bldr_script_line_t*>(list_nth(inner, k))->text;
      // One recorded line per physical line of the current line.
      for (;;) {
        const char* nl = std::strchr(cur, '\n');
        size_t seg = nl ? static_cast<size_t>(nl - cur) : std::strlen(cur);
        const char* rnl = recorded_line_end(rec + pos, rec + rlen);
        if (!rnl) {
          imsg_print_shared(IMSG_ERROR, kProg, SCRIPT_CAT, 5);
          return 1;
        }
        std::string r = canonical(rec + pos, static_cast<size_t>(rnl - (rec + pos)));
        if (r.size() != seg || std::memcmp(r.data(), cur, seg) != 0) return 1;
        pos = static_cast<size_t>(rnl - rec) + 1;
        if (!nl) break;
        cur = nl + 1;
      }
    }
    if (pos != rlen) return 1;
  }
  return 0;
}

void bldr_script_diff(list_handle_t script, const char* const* recorded, int count) {
  std::string dir;
  if (!audit_tmpdir(&dir)) {
    imsg_print_shared(IMSG_ERROR, kProg, SCRIPT_CAT, 10);
    return;
  }
  // Both files are private (mkstemps makes them 0600) and go on every path.
  std::string names[2] = {dir + "/makeXXXXXX.diff", dir + "/makeXXXXXX.diff"};
  int fds[2] = {-1, -1};
  std::string texts[2];
  if (recorded && count > 0 && recorded[0])
    texts[0] = canonical(recorded[0], std::strlen(recorded[0]));
  for (size_t i = 0; i < list_count(script); ++i) {
    auto inner = static_cast<list_handle_t>(list_nth(script, i));
    for (size_t k = 0; k < list_count(inner); ++k) {
      const char* t = static_cast<bldr_script_line_t*>(list_nth(inner, k))->text;
      texts[1] += canonical(t, std::strlen(t));
      texts[1] += '\n';
    }
  }
  bool ok = true;
  for (int f = 0; f < 2 && ok; ++f) {
    fds[f] = mkstemps(names[f].data(), 5);
    if (fds[f] < 0) {
      imsg_print_shared(IMSG_ERROR, kProg, SCRIPT_CAT, 11, names[f].c_str());
      ok = false;
      break;
    }
    const std::string& s = texts[f];
    for (size_t done = 0; done < s.size();) {
      ssize_t w = write(fds[f], s.data() + done, s.size() - done);
      if (w <= 0) {
        imsg_print_shared(IMSG_ERROR, kProg, SCRIPT_CAT, 12, names[f].c_str());
        ok = false;
        break;
      }
      done += static_cast<size_t>(w);
    }
    if (close(fds[f]) != 0 && ok) {
      imsg_print_shared(IMSG_ERROR, kProg, SCRIPT_CAT, 12, names[f].c_str());
      ok = false;
    }
  }
  if (ok) {
    const char* pnames[2] = {names[0].c_str(), names[1].c_str()};
    int same = 0;
    std::fflush(stdout);
    vob_utl_compare(nullptr, 0, 0, "-quiet", 0, 0, 0, 2, pnames, nullptr, &same);
  }
  for (int f = 0; f < 2; ++f)
    if (fds[f] >= 0) unlink(names[f].c_str());
}
