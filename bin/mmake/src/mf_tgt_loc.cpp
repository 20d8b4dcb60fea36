// mf_tgt_loc.cpp - where a name is found: the existence probe over the
// parse's file-status cache, the search list of a name per dialect (BSD
// .PATH and suffix paths, GNU vpath directives, the VPATH macro), the two
// dependency locators of inference, and the target-file search of
// validation.
//
// Search lists handed out here are new lists of the process heap whose
// items are the interned directory names of the table (dir_pool): the
// caller destroys the list, never its items.  Candidate paths are
// directory + separator + name and must fit kLocBuf bytes.

#include <cstring>
#include <string>

#include "mf_tgt_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_stat.h"

namespace {

const char kProg[] = "mf/mf_tgt";
const char kTrace[] = "mf_tgt";
constexpr size_t kLocBuf = 1024;  // candidate paths, elements, stems
constexpr size_t kSuffBuf = 256;  // a suffix split off a name

// The path that mf_tgt_va_file located with result 3; valid until the
// next call.
char g_va_located[kLocBuf];

const imsg_catalog_t* cat() {
  return _mf_tgt_mmake_msg_table_adr();
}

// Destroys a search list however the locator is left.
struct list_guard {
  list_handle_t list;
  ~list_guard() { list_destroy(&list); }
};

list_handle_t loc__heap_list() {
  return list_create(mf_area(MF_AREA_HEAP), 0);
}

void loc__append_all(list_handle_t to, list_handle_t from) {
  for (size_t i = 0; i < list_count_inl(from); ++i) list_append(to, list_nth_inl(from, i));
}

list_handle_t loc__copy(list_handle_t from) {
  list_handle_t l = loc__heap_list();
  if (l) loc__append_all(l, from);
  return l;
}

bool loc__is_abs(const char* name) {
  return name[0] == '/';
}

// Builds dir + separator + name in buf; false when it does not fit.
bool loc__candidate(const char* dir, const char* name, char* buf) {
  size_t dl = std::strlen(dir), sl = std::strlen(bldr_pname_sep_string_for_scripts),
         nl = std::strlen(name);
  if (dl + sl + nl >= kLocBuf) {
    MF_TRACE(kTrace, 2, cat(), 25, dir, name);
    return false;
  }
  std::memcpy(buf, dir, dl);
  std::memcpy(buf + dl, bldr_pname_sep_string_for_scripts, sl);
  std::memcpy(buf + dl + sl, name, nl + 1);
  return true;
}

bool loc__known(mf_tgt_table_t* t, const char* name, bool gnu_rule, const char** key) {
  size_t i = t->names.find_stored(name);
  if (i == MfStrtab::npos) i = t->names.find(name);
  if (i == MfStrtab::npos) return false;
  const mf_tgt_ent_t& e = t->ents[i];
  if (!e.defined_as_target && !(gnu_rule && e.is_a_dependency)) return false;
  *key = t->names.c_str(i);
  return true;
}

// The VPATH macro's elements, or null.  ":" separates like ";" here: on
// this system ";" cannot be told from a path character any better than ":".
list_handle_t loc__vpath_macro(mf_tgt_table_t* t) {
  // An undefined VPATH is an empty one; asking first spares the dialects
  // whose expansion reports undefined variables a message per search.
  if (!bldr_macro_lookup(t->macro_tables, "VPATH", nullptr)) return nullptr;
  char* value = nullptr;
  if (bldr_macutl_expand_line_list(t->compat_variant, t->macro_tables, 0, "$(VPATH)", 1,
                                   MF_AREA_HEAP, &value, nullptr, nullptr) != 0) {
    stg_free(value);
    return nullptr;
  }
  if (!value) return nullptr;
  std::string v = value;
  stg_free(value);
  size_t b = v.find_first_not_of(" \t\n\r\v\f"), e = v.find_last_not_of(" \t\n\r\v\f");
  if (b == std::string::npos) return nullptr;
  v = v.substr(b, e - b + 1);
  bool gnu = MF_GNUMAKE_VARIANT(t->compat_variant);
  bool strip_lead =
      t->compat_variant == MF_COMPAT_VARIANT_STD || t->compat_variant == MF_COMPAT_VARIANT_SUN;
  const char* seps = gnu ? ";: \t" : ";:";
  list_handle_t l = loc__heap_list();
  if (!l) return nullptr;
  if (!gnu && std::strchr(seps, v[0])) MF_MSG(IMSG_WARNING, kProg, cat(), 40, v.c_str(), "VPATH");
  size_t i = 0;
  while (i < v.size()) {
    size_t j = v.find_first_of(seps, i);
    if (j == std::string::npos) j = v.size();
    if (j > i) {
      std::string elem = v.substr(i, j - i);
      if (strip_lead) elem.erase(0, elem.find_first_not_of(" \t\n\r\v\f"));
      if (elem.size() >= kLocBuf)
        MF_MSG(IMSG_WARNING, kProg, cat(), 39, elem.c_str(), "VPATH");
      else if (!elem.empty())
        list_append(l, const_cast<char*>(mf_tgt__intern_dir(t, elem.c_str())));
    }
    i = j + 1;
  }
  return l;
}

}  // namespace

bool mf_tgt__strip_suffix(const char* name, std::string* base, std::string* suffix) {
  const char* leaf = std::strrchr(name, '/');
  leaf = leaf ? leaf + 1 : name;
  const char* dot = std::strrchr(leaf, '.');
  size_t blen = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
  if (blen >= kLocBuf || (dot && std::strlen(dot) >= kSuffBuf)) return false;
  base->assign(name, blen);
  suffix->assign(dot ? dot : "");
  return true;
}

int mf_tgt__probe(mf_tgt_table_t* t, const char* name, bool traced) {
  int st = t && t->stat_cache ? mf_stat_obj_exists(t->stat_cache, name) : mf_utl_obj_exists(name);
  if (traced)
    imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1, "mf_tgt_obj_exists(%s) ==> %s\n", name,
                      st == 0 ? "TRUE" : "FALSE");
  return st;
}

int mf_tgt__probe(mf_tgt_table_t* t, const char* name) {
  return mf_tgt__probe(t, name, mf_trace_gate_fast(kTrace, 4));
}

bool mf_tgt__probe_again_is_silent(mf_tgt_table_t* t, bool traced) {
  // The cache changes only around a rebuild, so its second answer is its first.
  return t && t->stat_cache && !traced && !mf_trace_gate_fast("mf_stat", 3);
}

bool mf_tgt__probe_again_is_silent(mf_tgt_table_t* t) {
  return t && t->stat_cache && mf_tgt__probe_again_is_silent(t, mf_trace_gate_fast(kTrace, 4));
}

list_handle_t mf_tgt__search_dirs(mf_tgt_table_t* t, const char* name, bool sun_check) {
  mf_compat_variant_t v = t->compat_variant;
  if (sun_check && v == MF_COMPAT_VARIANT_SUN &&
      (std::strchr(name, '/') || std::strchr(name, bldr_pname_sep_char_for_scripts)))
    return nullptr;
  if (v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_SGIPMAKE ||
      v == MF_COMPAT_VARIANT_BSDNETR2) {
    std::string base, suffix;
    if (mf_tgt__strip_suffix(name, &base, &suffix) && !suffix.empty()) {
      mf_tgt_suff_path_t* p = mf_tgt_suffix_path(t, suffix.c_str());
      if (p && p->dirs) {
        // The general path joins a suffix path once, the first time the
        // suffix is searched.
        if (!p->merged) {
          loc__append_all(p->dirs, t->path_list);
          p->merged = 1;
        }
        return loc__copy(p->dirs);
      }
    }
    if (t->path_list) return loc__copy(t->path_list);
  } else if (MF_GNUMAKE_VARIANT(v)) {
    if (list_handle_t l = mf_tgt_vpath_dirs(t, name)) return l;
  }
  return loc__vpath_macro(t);
}

extern "C" {

int mf_tgt_obj_exists(const char* name) {
  return mf_tgt__probe(mf_tgt_fetch_tgt_table_handle(), name);
}

list_handle_t mf_tgt_search_list(mf_tgt_table_t* table, const char* name) {
  return mf_tgt__search_dirs(table, name, true);
}

list_handle_t mf_tgt_vpath_dirs(mf_tgt_table_t* table, const char* name) {
  if (!table->vpath_list) return nullptr;
  list_handle_t out = nullptr;
  size_t nl = std::strlen(name);
  for (size_t i = 0; i < list_count_inl(table->vpath_list); ++i) {
    auto* d = static_cast<mf_tgt_vpath_t*>(list_nth_inl(table->vpath_list, i));
    if (!d->pattern) continue;
    const char* pct = std::strchr(d->pattern, '%');
    if (!pct) {
      if (std::strcmp(d->pattern, name) != 0) continue;
    } else {
      size_t pl = static_cast<size_t>(pct - d->pattern), sl = std::strlen(pct + 1);
      // Prefix and suffix may not overlap: the stem lies inside the name.
      if (nl == 0 || nl < pl + sl || std::strncmp(name, d->pattern, pl) != 0 ||
          std::strcmp(name + nl - sl, pct + 1) != 0)
        continue;
      if (nl - pl - sl >= kLocBuf) {
        MF_MSG(IMSG_ERROR, kProg, cat(), 35, name);
        continue;
      }
    }
    if (!out && !(out = loc__heap_list())) return nullptr;
    loc__append_all(out, d->dirs);
  }
  return out;
}

}  // extern "C"

namespace {

int loc__locate(mf_tgt_table_t* t, const char* name, const char** located, bool gnu_rule) {
  *located = nullptr;
  const char* key = nullptr;
  if (loc__known(t, name, gnu_rule, &key)) {
    *located = key;
    return 0;
  }
  auto found_copy = [&](const char* path) -> int {
    char* c = stg_area_strdup(t->area, path);
    if (!c) {
      MF_INT_ERROR(kProg, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
      return MF_ST_ERROR;
    }
    *located = c;
    return 0;
  };
  int st = mf_tgt__probe(t, name);
  if (st == 0) return found_copy(name);
  if (st != MF_ST_NOT_FOUND) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 24, name);
    return st;
  }
  MF_TRACE(kTrace, 3, cat(), 8, name, mf_strerror(MF_ST_NOT_FOUND));
  std::string searched = name;
  if (loc__is_abs(name)) {
    if (!mf_tgt_java_audits) return MF_ST_NOT_FOUND;
    const char* slash = std::strrchr(name, '/');
    searched = slash + 1;
  }
  list_guard dirs{mf_tgt__search_dirs(t, searched.c_str(), false)};
  char buf[kLocBuf];
  for (size_t i = 0; i < list_count_inl(dirs.list); ++i) {
    const char* dir = static_cast<const char*>(list_nth_inl(dirs.list, i));
    if (!loc__candidate(dir, searched.c_str(), buf)) continue;
    if (loc__known(t, buf, gnu_rule, &key)) {
      *located = key;
      return 0;
    }
    st = mf_tgt__probe(t, buf);
    if (st == 0) return found_copy(buf);
    if (st != MF_ST_NOT_FOUND) {
      MF_MSG(IMSG_ERROR, kProg, cat(), 24, searched.c_str());
      return st;
    }
    MF_TRACE(kTrace, 3, cat(), 8, buf, mf_strerror(MF_ST_NOT_FOUND));
  }
  // A name still holding a macro reference stands for itself.
  if (!gnu_rule && std::strchr(name, '$')) return found_copy(name);
  return MF_ST_NOT_FOUND;
}

}  // namespace

extern "C" {

int mf_tgt_locate_dep(mf_tgt_table_t* table, const char* name, const char** located) {
  return loc__locate(table, name, located, false);
}

int mf_tgt_locate_gnu_dep(mf_tgt_table_t* table, const char* name, const char** located) {
  return loc__locate(table, name, located, true);
}

int mf_tgt_va_file(const char* name, mf_tgt_table_t* table, int search, int table_check,
                   const char** located) {
  return mf_tgt__va_file(name, table, search, table_check, located, mf_trace_gate_fast(kTrace, 4));
}

}  // extern "C"

int mf_tgt__va_file(const char* name, mf_tgt_table_t* table, int search, int table_check,
                    const char** located, bool traced) {
  if (traced) imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1, "mf_tgt_va_file:entry:%s\n", name);
  *located = nullptr;
  int result = 0;
  int st = mf_tgt__probe(table, name, traced);
  if (st == 0) {
    *located = name;
    result = 1;
  } else if (st != MF_ST_NOT_FOUND) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 24, name);
    result = -1;
  } else {
    MF_TRACE(kTrace, 3, cat(), 8, name, mf_strerror(MF_ST_NOT_FOUND));
    if (search && !loc__is_abs(name)) {
      list_guard dirs{mf_tgt__search_dirs(table, name, false)};
      for (size_t i = 0; i < list_count_inl(dirs.list); ++i) {
        const char* dir = static_cast<const char*>(list_nth_inl(dirs.list, i));
        if (!loc__candidate(dir, name, g_va_located)) continue;
        const char* key = nullptr;
        if (table_check && loc__known(table, g_va_located, false, &key)) {
          *located = key;
          result = 2;
          break;
        }
        st = mf_tgt__probe(table, g_va_located, traced);
        if (st == 0) {
          *located = g_va_located;
          result = 3;
          break;
        }
        if (st != MF_ST_NOT_FOUND) {
          MF_MSG(IMSG_ERROR, kProg, cat(), 24, name);
          result = -1;
          break;
        }
        MF_TRACE(kTrace, 3, cat(), 8, g_va_located, mf_strerror(MF_ST_NOT_FOUND));
      }
    }
  }
  if (traced)
    imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1,
                      "mf_tgt_validate_file exit: tgt:%s, rstatus:%d, located_path:%s\n", name,
                      result, result > 0 ? *located : "");
  return result;
}
