// mf_tgt_gnupatt.cpp - the pattern-rule search of the GNU dialects: the
// matching rules in definition order, match-anything and recipe-less rules
// dropped, a first pass over rules whose dependencies exist or are
// mentioned, a second pass that lets a dependency be made by another
// pattern rule, and the target group that a multi-target rule makes.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ks/fileutl.h"
#include "mf_tgt_int.h"
#include "mmake/bldr_opts.h"
#include "mmake/bldr_utl.h"

namespace {

const char kProg[] = "mf/mf_tgt";
constexpr size_t kBuf = 1024;

const imsg_catalog_t* cat() {
  return _mf_tgt_mmake_msg_table_adr();
}

const char* str(list_handle_t l, size_t i) {
  return static_cast<const char*>(list_nth(l, i));
}

bool has_dir(const char* s) {
  return std::strchr(s, '/') || std::strchr(s, bldr_pname_sep_char_for_scripts);
}

struct candidate {
  mf_tgt_pattern_rule_t* rule;
  const char* pattern;
  std::string dir, stem, full_stem;
  bool dir_rule;  // the target's directory goes in front of dependencies
};

// One dependency of a candidate: D with its first "%" replaced by the stem
// (the target's directory in front when the directory rule applies).
std::string dep_of(const candidate& c, const char* d) {
  const char* p = std::strchr(d, '%');
  if (!p) return d;
  std::string r;
  if (c.dir_rule) {
    r = c.dir;
    r += bldr_pname_sep_char_for_scripts;
  }
  r.append(d, p);
  r += c.stem;
  r += p + 1;
  return r;
}

bool is_order_only(const char* d) {
  return bldr_utl_tgt_is_gnu_order_only_specifier(d) != 0;
}

struct results {
  const char* imp_dep = nullptr;
  list_handle_t deps = nullptr;
};

// First pass over one candidate: 0 every dependency found, 1002 one is
// missing, or an error status.
int first_pass_one(mf_tgt_table_t* t, const candidate& c, results* r) {
  list_handle_t deps = c.rule->inst->dep_list;
  if (list_count(deps) == 0) return 0;
  r->deps = list_create(nullptr, 0);
  bool first = true;
  for (size_t i = 0; i < list_count(deps); ++i) {
    const char* d = str(deps, i);
    // The order-only separator is listed, never looked for.
    if (is_order_only(d)) {
      list_append(r->deps, stg_area_strdup(nullptr, d));
      continue;
    }
    std::string dep = dep_of(c, d);
    const char* located = nullptr;
    int st = dep.size() < kBuf ? mf_tgt_locate_gnu_dep(t, dep.c_str(), &located) : MF_ST_NOT_FOUND;
    if (st != 0) {
      mf_tgt__free_heap_list(&r->deps);
      r->imp_dep = nullptr;
      return st;
    }
    if (first) r->imp_dep = located;
    first = false;
    list_append(r->deps, stg_area_strdup(nullptr, located));
  }
  return 0;
}

// Second pass over one candidate: 0 made (a dependency needed another
// pattern rule), 1002 not, 1001 error.
int second_pass_one(mf_tgt_table_t* t, list_handle_t ancestors, const candidate& c, results* r) {
  list_handle_t deps = c.rule->inst->dep_list;
  if (list_count(deps) == 0) return MF_ST_NOT_FOUND;
  r->deps = list_create(nullptr, 0);
  bool first = true, chained = false;
  int result = 0;
  for (size_t i = 0; i < list_count(deps) && result == 0; ++i) {
    const char* d = str(deps, i);
    if (is_order_only(d)) {
      list_append(r->deps, stg_area_strdup(nullptr, d));
      continue;
    }
    std::string dep = dep_of(c, d);
    if (dep.size() >= kBuf) {
      result = MF_ST_NOT_FOUND;
      break;
    }
    const char* located = nullptr;
    int st = mf_tgt_locate_gnu_dep(t, dep.c_str(), &located);
    if (st == 0) {
      if (first) r->imp_dep = located;
      list_append(r->deps, stg_area_strdup(nullptr, located));
    } else if (st != MF_ST_NOT_FOUND) {
      result = MF_ST_ERROR;
    } else {
      list_insert_at(ancestors, 0, const_cast<char*>(c.pattern));
      const char *i2 = nullptr, *s2 = nullptr;
      list_handle_t d2 = nullptr, sc2 = nullptr;
      int rs = mf_tgt_gnu_patt_search(t, ancestors, dep.c_str(), nullptr, &i2, &d2, &sc2, &s2);
      list_remove_at(ancestors, 0);
      mf_tgt__free_heap_list(&d2);
      if (rs == 0) {
        chained = true;
        if (first) r->imp_dep = stg_area_strdup(t->area, dep.c_str());
        list_append(r->deps, stg_area_strdup(nullptr, dep.c_str()));
      } else {
        result = rs == MF_ST_ERROR ? MF_ST_ERROR : MF_ST_NOT_FOUND;
      }
    }
    first = false;
  }
  if (result == 0 && !chained) result = MF_ST_NOT_FOUND;
  if (result != 0) {
    mf_tgt__free_heap_list(&r->deps);
    r->imp_dep = nullptr;
  }
  return result;
}

// Fills `out` with the matching rules; 0, 1002 none, 1001 error.
int collect(mf_tgt_table_t* t, list_handle_t ancestors, const char* tgt_pn, const char* member,
            std::vector<candidate>* out) {
  char dir[kBuf], leaf[kBuf], stem[kBuf];
  // A name without a directory has an empty one here, not ".".
  if (!std::strchr(tgt_pn, '/')) {
    if (std::strlen(tgt_pn) >= kBuf) {
      MF_INT_ERROR(kProg, cat(), 18, tgt_pn);
      return MF_ST_ERROR;
    }
    dir[0] = '\0';
    std::strcpy(leaf, tgt_pn);
  } else if (fileutl_strip_leaf(tgt_pn, dir, sizeof dir, leaf, sizeof leaf) != 0) {
    MF_INT_ERROR(kProg, cat(), 18, tgt_pn);
    return MF_ST_ERROR;
  }
  bool only_match_anything = true;
  for (size_t i = 0; i < list_count(t->pattern_rules); ++i) {
    auto* r = static_cast<mf_tgt_pattern_rule_t*>(list_nth(t->pattern_rules, i));
    if (mf_tgt__on_list(ancestors, r->pattern)) continue;
    bool whole = has_dir(r->pattern);
    int m = mf_tgt_patt_match(t->compat_variant, r->pattern, whole ? tgt_pn : leaf, member, stem,
                              sizeof stem);
    if (m < 0) return MF_ST_ERROR;
    if (m == 1) continue;
    if (!whole && dir[0] && std::strlen(dir) + std::strlen(stem) + 1 >= kBuf - 1) {
      MF_MSG(IMSG_ERROR, kProg, cat(), 38, stem);
      return MF_ST_ERROR;
    }
    mf_tgt_ent_t* e = mf_tgt_lookup(t, r->pattern);
    if (!e) {
      MF_INT_ERROR(kProg, cat(), 32, r->pattern);
      return MF_ST_ERROR;
    }
    if (list_count(e->instances) == 0) {
      MF_INT_ERROR(kProg, cat(), 15, r->pattern);
      return MF_ST_ERROR;
    }
    candidate c;
    c.rule = r;
    c.pattern = r->pattern;
    c.dir = whole ? "" : dir;
    c.stem = stem;
    c.dir_rule = !c.dir.empty() && !whole && stem[0] != '/';
    c.full_stem = c.dir_rule ? c.dir + bldr_pname_sep_char_for_scripts + c.stem : c.stem;
    if (std::strcmp(r->pattern, "%") != 0) only_match_anything = false;
    out->push_back(std::move(c));
  }
  if (out->empty()) return MF_ST_NOT_FOUND;
  // A match-anything rule stays only when nothing more specific matched or
  // it is terminal; a rule without a recipe makes nothing.
  std::vector<candidate> kept;
  for (candidate& c : *out) {
    if (!only_match_anything && std::strcmp(c.pattern, "%") == 0 &&
        !(c.rule->inst->inst_flags & MF_TGT_INST_TERMINAL))
      continue;
    list_handle_t s = c.rule->inst->bld_script;
    if (list_count(s) == 0) continue;
    kept.push_back(std::move(c));
  }
  // The shortest stem (the target's directory counted) is tried first,
  // definition order breaking ties: a rule naming the directory beats a
  // general one, as GNU make chooses.
  std::stable_sort(kept.begin(), kept.end(), [](const candidate& a, const candidate& b) {
    return a.full_stem.size() < b.full_stem.size();
  });
  out->swap(kept);
  return out->empty() ? MF_ST_NOT_FOUND : 0;
}

}  // namespace

extern "C" {

void mf_tgt_gnu_patt_siblings(mf_tgt_table_t* t, const char* tgt_pn, mf_tgt_inst_t* rule,
                              const char* stem, const char* pattern, const char* imp_dep) {
  PFM_ASSERT(t != nullptr && "table_p != NULL");
  PFM_ASSERT(tgt_pn != nullptr && "tgt_pn != NULL");
  PFM_ASSERT(rule != nullptr && "patt_inst_desc_p != NULL");
  PFM_ASSERT(stem != nullptr && "tgt_stem != NULL");
  PFM_ASSERT(pattern != nullptr && "patt_pn != NULL");
  PFM_ASSERT(MF_GNUMAKE_VARIANT(t->compat_variant) &&
             "MF_GNUMAKE_VARIANT (table_p->compat_variant)");
  if (!mf_tgt_lookup(t, pattern)) {
    mf_int_error(kProg, nullptr, -1, __FILE__, __LINE__,
                 "No tgt tab entry found for pattern \"%s\"\n", pattern);
    return;
  }
  list_handle_t have = nullptr;
  if (list_count(rule->cotargets) == 0 || mf_tgt_has_cotargets(t, tgt_pn, &have)) return;
  auto subst = [&](const char* p, std::string* out) {
    const char* pct = std::strchr(p, '%');
    if (!pct) {
      *out = p;
      return true;
    }
    *out = std::string(p, pct) + stem + (pct + 1);
    if (out->size() > kBuf - 1) {
      mf_int_error(kProg, nullptr, -1, __FILE__, __LINE__,
                   "Failed to substitute \"%s\" into \"%s\"\n", stem, p);
      return false;
    }
    return true;
  };
  std::vector<std::string> names{tgt_pn};
  for (size_t i = 0; i < list_count(rule->cotargets); ++i) {
    std::string n;
    if (subst(str(rule->cotargets, i), &n)) names.push_back(n);
  }
  if (names.size() < 2) return;
  list_handle_t set = list_create(t->area, 0);
  std::vector<const char*> keys;
  for (const std::string& n : names) {
    const char* key = nullptr;
    mf_tgt__enter(t, n.c_str(), &key, nullptr);
    keys.push_back(key);
    list_append(set, const_cast<char*>(key));
  }
  bldr_opts_add_parallel_interference_set(bldr_opts_current, set, 0);
  for (size_t k = 0; k < keys.size(); ++k) {
    bool is_new = false;
    mf_tgt_ent_t* e = mf_tgt__enter(t, keys[k], nullptr, &is_new);
    if (is_new || !e->defined_as_target) {
      mf_tgt_utl_declare_target(keys[k], e, t->area, 1, 0, nullptr);
      e->implicit_target = e->inference_done = e->validation = 1;
    }
    list_handle_t tmp = list_create(nullptr, 0);
    std::vector<std::string> deps;
    for (size_t i = 0; i < list_count(rule->dep_list); ++i) {
      std::string d;
      if (subst(str(rule->dep_list, i), &d)) deps.push_back(d);
    }
    for (std::string& d : deps) list_append(tmp, d.data());
    mf_tgt_inst_t* in = mf_tgt_create_inst_desc(t, e, mf_tgt_utl_copy_dep_list(t, tmp, 0),
                                                rule->bld_script, imp_dep);
    list_destroy(&tmp);
    in->tgt_base_pname = stg_area_strdup(t->area, stem);
    in->inst_flags |= MF_TGT_INST_PATTERN;
    if (!e->instances) e->instances = list_create(t->area, 0);
    list_append(e->instances, in);
    mf_tgt_claim_sibs_affect_reuse(t, keys[k]);
    in->cotargets = list_create(t->area, 0);
    for (size_t o = 0; o < keys.size(); ++o)
      if (o != k) list_append(in->cotargets, const_cast<char*>(keys[o]));
  }
}

int mf_tgt_gnu_patt_search(mf_tgt_table_t* t, list_handle_t ancestors, const char* tgt_pn,
                           const char* member, const char** imp_dep, list_handle_t* deps,
                           list_handle_t* script, const char** stem_out) {
  *imp_dep = nullptr;
  *deps = nullptr;
  if (list_count(t->pattern_rules) == 0) return 1;
  std::unique_ptr<void, void (*)(void*)> own(nullptr, [](void* l) {
    auto h = static_cast<list_handle_t>(l);
    list_destroy(&h);
  });
  if (!ancestors) {
    ancestors = list_create(nullptr, 0);
    own.reset(ancestors);
  }
  std::vector<candidate> cands;
  int st = collect(t, ancestors, tgt_pn, member, &cands);
  if (st != 0) return st;
  for (const candidate& c : cands) {
    results r;
    st = first_pass_one(t, c, &r);
    if (st == 0) {
      *imp_dep = r.imp_dep;
      *deps = r.deps;
      *script = c.rule->inst->bld_script;
      *stem_out = stg_area_strdup(t->area, c.full_stem.c_str());
      mf_tgt_gnu_patt_siblings(t, tgt_pn, c.rule->inst, *stem_out, c.pattern, r.imp_dep);
      return 0;
    }
    if (st != MF_ST_NOT_FOUND) return MF_ST_ERROR;
  }
  for (const candidate& c : cands) {
    if (c.rule->inst->inst_flags & MF_TGT_INST_TERMINAL) continue;
    if (mf_tgt__on_list(ancestors, c.pattern)) continue;
    results r;
    st = second_pass_one(t, ancestors, c, &r);
    if (st == 0) {
      *imp_dep = r.imp_dep;
      *deps = r.deps;
      *script = c.rule->inst->bld_script;
      *stem_out = stg_area_strdup(t->area, c.full_stem.c_str());
      return 0;
    }
    if (st == MF_ST_ERROR) return MF_ST_ERROR;
  }
  return MF_ST_NOT_FOUND;
}

}  // extern "C"
