// mf_tgt_sunpatt.cpp - "%" pattern rules of the std and sun dialects, and
// the matching of one name against a "%" pattern that the GNU search
// shares.  Results follow the inference convention: the dependency list is
// a heap list of heap strings that its receiver frees.

#include <cstring>
#include <string>

#include "mf_tgt_int.h"

namespace {

const char kProg[] = "mf/mf_tgt";
constexpr size_t kBuf = 1024;

const imsg_catalog_t* cat() {
  return _mf_tgt_mmake_msg_table_adr();
}

const char* str(list_handle_t l, size_t i) {
  return static_cast<const char*>(list_nth(l, i));
}

// D with its first "%" replaced by the stem, as a heap string.
char* subst_stem(const char* d, const char* stem) {
  const char* p = std::strchr(d, '%');
  std::string r(d, p);
  r += stem;
  r += p + 1;
  return stg_area_strdup(nullptr, r.c_str());
}

}  // namespace

void mf_tgt__free_heap_list(list_handle_t* list) {
  if (!list || !*list) return;
  for (size_t i = 0; i < list_count(*list); ++i) stg_free(list_nth(*list, i));
  list_destroy(list);
}

bool mf_tgt__on_list(list_handle_t list, const char* text) {
  for (size_t i = 0; i < list_count(list); ++i)
    if (std::strcmp(str(list, i), text) == 0) return true;
  return false;
}

int mf_tgt_patt_match(mf_compat_variant_t variant, const char* pattern, const char* name,
                      const char* member, char* stem, size_t size) {
  std::string pat = pattern ? pattern : "";
  const char* against = name;
  std::string mem_pat;
  if (member) {
    char plib[kBuf], pmem[kBuf], nlib[kBuf], nmem[kBuf];
    int st = mf_tgt_split_lib_member(pattern, plib, sizeof plib, pmem, sizeof pmem, variant);
    if (st == MF_ST_NOT_FOUND) return 1;
    if (st != 0) return -1;
    // A pattern without a library before its parentheses fits any library.
    if (std::strcmp(plib, "()") != 0) {
      if (mf_tgt_split_lib_member(name, nlib, sizeof nlib, nmem, sizeof nmem, variant) != 0 ||
          std::strcmp(plib, nlib) != 0)
        return 1;
    }
    mem_pat = pmem;
    pat = mem_pat;
    against = member;
  }
  size_t pct = pat.find('%');
  if (pct == std::string::npos) {
    MF_INT_ERROR(kProg, cat(), 28, pat.c_str());
    return -1;
  }
  if (!against || !*against) return 1;
  size_t nl = std::strlen(against), pl = pct, sl = pat.size() - pct - 1;
  // Prefix and suffix must both lie inside the name without overlapping:
  // the stem is what lies between them.
  if (nl < pl + sl) return 1;
  if (std::strncmp(against, pat.c_str(), pl) != 0) return 1;
  if (std::strcmp(against + nl - sl, pat.c_str() + pct + 1) != 0) return 1;
  size_t stem_len = nl - pl - sl;
  if (stem_len + 1 > size) {
    MF_MSG(IMSG_ERROR, kProg, cat(), 35, against);
    return -1;
  }
  std::memcpy(stem, against + pl, stem_len);
  stem[stem_len] = '\0';
  return 0;
}

const char* mf_tgt_expand_text(mf_tgt_table_t* t, const char* text) {
  if (!std::strchr(text, '$')) return text;
  char* out = nullptr;
  if (bldr_macutl_expand_line_list(t->compat_variant, t->macro_tables, 0, text, 1, t->area, &out,
                                   nullptr, nullptr) != 0)
    return nullptr;
  return out;
}

int mf_tgt_sun_patt_deps(mf_tgt_table_t* t, list_handle_t ancestors, const char* tgt_pn,
                         const char* stem, mf_tgt_inst_t* rule, const char** imp_dep,
                         list_handle_t* deps_out) {
  PFM_ASSERT(
      (t->compat_variant == MF_COMPAT_VARIANT_SUN || t->compat_variant == MF_COMPAT_VARIANT_STD) &&
      "table_p->compat_variant == MF_COMPAT_VARIANT_SUN || table_p->compat_variant == "
      "MF_COMPAT_VARIANT_STD");
  *imp_dep = nullptr;
  *deps_out = nullptr;
  if (list_count(rule->dep_list) == 0) return 0;
  list_handle_t deps = list_create(nullptr, 0);
  const char* first_plain = nullptr;
  bool had_pattern = false;
  for (size_t i = 0; i < list_count(rule->dep_list); ++i) {
    const char* d = str(rule->dep_list, i);
    char* dep = nullptr;
    bool is_pattern = std::strchr(d, '%') != nullptr;
    if (is_pattern) {
      if (had_pattern) {
        MF_INT_ERROR(kProg, cat(), 27, tgt_pn);
        mf_tgt__free_heap_list(&deps);
        return -1;
      }
      had_pattern = true;
      const char* x = mf_tgt_expand_text(t, d);
      if (!x) {
        mf_tgt__free_heap_list(&deps);
        return -1;
      }
      if (!std::strchr(x, '%')) {
        MF_INT_ERROR(kProg, cat(), 44, d, x);
        mf_tgt__free_heap_list(&deps);
        return -1;
      }
      dep = subst_stem(x, stem);
    } else {
      dep = stg_area_strdup(nullptr, d);
      char* listed = stg_area_strdup(nullptr, d);
      list_append(deps, listed);
      if (!first_plain) first_plain = listed;
    }
    const char* located = nullptr;
    int st = mf_tgt_locate_dep(t, dep, &located);
    if (st == 0) {
      if (is_pattern) *imp_dep = located;
      list_append(deps, stg_area_strdup(nullptr, located));
    } else {
      const char *i2 = nullptr, *s2 = nullptr;
      list_handle_t d2 = nullptr, sc2 = nullptr;
      int r = mf_tgt_sun_patt_infer(t, ancestors, dep, nullptr, &i2, &d2, &sc2, &s2);
      mf_tgt__free_heap_list(&d2);
      if (r == 0 ||
          (r == 1 && mf_tgt_suffix_infer(t, dep, nullptr, 0, 0, nullptr, &i2, &sc2, &s2) == 0)) {
        if (is_pattern) *imp_dep = stg_area_strdup(t->area, dep);
      } else {
        stg_free(dep);
        mf_tgt__free_heap_list(&deps);
        return r < 0 ? -1 : 1;
      }
    }
    stg_free(dep);
  }
  // Kept in the table's area like every other implied dependency.
  if (!*imp_dep && first_plain) *imp_dep = stg_area_strdup(t->area, first_plain);
  *deps_out = deps;
  return 0;
}

int mf_tgt_sun_patt_infer(mf_tgt_table_t* t, list_handle_t ancestors, const char* tgt_pn,
                          const char* member, const char** imp_dep, list_handle_t* deps,
                          list_handle_t* script, const char** stem_out) {
  *imp_dep = nullptr;
  *deps = nullptr;
  if (list_count(t->pattern_rules) == 0) return 1;
  list_handle_t own = nullptr;
  if (!ancestors) ancestors = own = list_create(nullptr, 0);
  int result = 1;
  char stem[kBuf];
  for (size_t i = 0; i < list_count(t->pattern_rules); ++i) {
    auto* r = static_cast<mf_tgt_pattern_rule_t*>(list_nth(t->pattern_rules, i));
    const char* pat = mf_tgt_expand_text(t, r->pattern);
    if (!pat || mf_tgt__on_list(ancestors, pat)) continue;
    int m = mf_tgt_patt_match(t->compat_variant, pat, tgt_pn, member, stem, sizeof stem);
    if (m < 0) {
      result = -1;
      break;
    }
    if (m == 1) continue;
    mf_tgt_ent_t* e = mf_tgt_lookup(t, r->pattern);
    if (!e) {
      MF_INT_ERROR(kProg, cat(), 32, r->pattern);
      result = -1;
      break;
    }
    if (list_count(e->instances) == 0) {
      MF_INT_ERROR(kProg, cat(), 15, r->pattern);
      result = -1;
      break;
    }
    list_insert_at(ancestors, 0, const_cast<char*>(pat));
    int d = mf_tgt_sun_patt_deps(t, ancestors, tgt_pn, stem, r->inst, imp_dep, deps);
    list_remove_at(ancestors, 0);
    if (d == 0) {
      *script = r->inst->bld_script;
      *stem_out = stg_area_strdup(t->area, stem);
      result = 0;
      break;
    }
    if (d != 1) {
      result = -1;
      break;
    }
  }
  list_destroy(&own);
  return result;
}
