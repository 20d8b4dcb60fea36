// mf_tgt_suffix.cpp - suffix-rule inference (.c.o, single-suffix .c,
// archive members through .a) for every dialect but the GNU ones, and the
// chaining step that accepts a missing dependency when a rule can make it.

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "mf_tgt_int.h"

namespace {

const char kProg[] = "mf/mf_tgt";
const char kTrace[] = "mf_tgt";
constexpr size_t kBuf = 1024;

const imsg_catalog_t* cat() {
  return _mf_tgt_mmake_msg_table_adr();
}

const char* str(list_handle_t l, size_t i) {
  return static_cast<const char*>(list_nth(l, i));
}

bool ends_with(std::string_view s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

bool std_or_sun(mf_compat_variant_t v) {
  return v == MF_COMPAT_VARIANT_STD || v == MF_COMPAT_VARIANT_SUN;
}

bool bsd_style(mf_compat_variant_t v) {
  return v == MF_COMPAT_VARIANT_SGISMAKE || v == MF_COMPAT_VARIANT_SGIPMAKE ||
         v == MF_COMPAT_VARIANT_BSDNETR2;
}

// The names being inferred further up the current chain.  The BSD-style
// and zarv dialects chain without a depth bound, and std and sun chain on
// at any depth through names the makefile mentions, so a cycle of rules
// (.c.o with .o.c, neither file present) would never end: a candidate
// already on the chain is refused instead.
std::vector<std::string> g_chain;

bool chain_guarded(mf_compat_variant_t v) {
  return !MF_GNUMAKE_VARIANT(v);
}

struct chain_push {
  bool pushed;
  chain_push(mf_compat_variant_t v, const std::string& name) : pushed(chain_guarded(v)) {
    if (pushed) g_chain.push_back(name);
  }
  ~chain_push() {
    if (pushed) g_chain.pop_back();
  }
};

bool on_chain(const std::string& name) {
  for (const std::string& c : g_chain)
    if (c == name) return true;
  return false;
}

// The rule instance of a suffix rule name, or null.
mf_tgt_inst_t* rule_inst(mf_tgt_table_t* t, const std::string& rule) {
  mf_tgt_ent_t* e = mf_tgt_lookup(t, rule.c_str());
  if (!e || !e->defined_as_target || e->implicit_target) return nullptr;
  if (list_count(e->instances) == 0) {
    MF_INT_ERROR(kProg, cat(), 15, rule.c_str());
    return nullptr;
  }
  return static_cast<mf_tgt_inst_t*>(list_nth(e->instances, list_count(e->instances) - 1));
}

bool skip_source(const char* s, const std::string& tgt_suffix) {
  size_t n = std::strlen(s);
  return n == 0 || tgt_suffix == s || s[n - 1] == '~';
}

}  // namespace

extern "C" {

int mf_tgt_try_suffix_dep(const char** located, mf_tgt_table_t* t, const char* base, int depth,
                          const char* src_suffix) {
  *located = nullptr;
  std::string cand = std::string(base) + src_suffix;
  if (cand.size() >= kBuf) return MF_ST_NOT_FOUND;
  int st = mf_tgt_locate_dep(t, cand.c_str(), located);
  if (st == 0) return 0;
  if (st != MF_ST_NOT_FOUND) return st;
  mf_compat_variant_t v = t->compat_variant;
  if (v == MF_COMPAT_VARIANT_SUN) {
    // Known to the table under a longer path ending in the candidate.
    for (size_t i = 0; i < t->names.size(); ++i) {
      const std::string_view key = t->names.view(i);
      if (!ends_with(key, cand.c_str())) continue;
      size_t at = key.size() - cand.size();
      if (at != 0 && key[at - 1] != '/' && key[at - 1] != '\\') continue;
      const char* found = nullptr;
      if (t->ents[i].defined_as_target)
        found = key.data();
      else if (mf_tgt_va_file(key.data(), t, 0, 0, &found) != 1)
        continue;
      char* c = stg_area_strdup(t->area, found);
      if (!c) {
        MF_INT_ERROR(kProg, _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
        return MF_ST_ERROR;
      }
      *located = c;
      return 0;
    }
  }
  if (depth <= 0 && std_or_sun(v) && !mf_tgt_lookup(t, cand.c_str())) return MF_ST_NOT_FOUND;
  if (chain_guarded(v) && on_chain(cand)) return st;
  const char *i2 = nullptr, *s2 = nullptr;
  list_handle_t sc2 = nullptr;
  bool made = false;
  if (std_or_sun(v)) {
    chain_push guard(v, cand);
    list_handle_t d2 = nullptr;
    made = mf_tgt_sun_patt_infer(t, nullptr, cand.c_str(), nullptr, &i2, &d2, &sc2, &s2) == 0;
    mf_tgt__free_heap_list(&d2);
  }
  // mf_tgt_suffix_infer puts the candidate on the chain itself.
  if (!made)
    made =
        mf_tgt_suffix_infer(t, cand.c_str(), nullptr, depth - 1, 0, nullptr, &i2, &sc2, &s2) == 0;
  if (!made) return st;
  *located = stg_area_strdup(t->area, cand.c_str());
  return 0;
}

int mf_tgt_try_suffix_rules(const char** imp_dep, mf_tgt_inst_t** rule_out, mf_tgt_table_t* t,
                            const char* base, const char* tgt_suffix, int depth) {
  std::string ts = tgt_suffix;
  for (size_t i = 0; i < list_count(t->suffix_list); ++i) {
    const char* s = str(t->suffix_list, i);
    if (skip_source(s, ts)) continue;
    std::string rule = std::string(s) + ts;
    mf_tgt_inst_t* in = rule_inst(t, rule);
    *rule_out = in;
    if (!in) continue;
    int st = mf_tgt_try_suffix_dep(imp_dep, t, base, depth, s);
    if (st == 0) {
      MF_TRACE(kTrace, 2, cat(), 16, rule.c_str(), base);
      return 0;
    }
    if (st != MF_ST_NOT_FOUND) return st;
  }
  return MF_ST_NOT_FOUND;
}

int mf_tgt_try_dep_suffix_rules(const char* base, const char** imp_dep, mf_tgt_table_t* t,
                                const char* tgt_suffix, list_handle_t deps, int depth,
                                mf_tgt_inst_t** rule_out) {
  if (!deps) return MF_ST_NOT_FOUND;
  std::string ts = tgt_suffix;
  for (size_t d = 0; d < list_count(deps); ++d) {
    std::string dep = str(deps, d);
    for (size_t i = 0; i < list_count(t->suffix_list); ++i) {
      const char* s = str(t->suffix_list, i);
      if (!ends_with(dep, s) || skip_source(s, ts)) continue;
      std::string rule = std::string(s) + ts;
      mf_tgt_inst_t* in = rule_inst(t, rule);
      *rule_out = in;
      if (!in) continue;
      int st = mf_tgt_try_suffix_dep(imp_dep, t, base, depth, s);
      if (st == 0) {
        MF_TRACE(kTrace, 2, cat(), 16, rule.c_str(), base);
        return 0;
      }
      if (st != MF_ST_NOT_FOUND) return st;
    }
  }
  return MF_ST_NOT_FOUND;
}

int mf_tgt_suffix_infer(mf_tgt_table_t* t, const char* tgt_pn, const char* member, int depth,
                        int explicit_tgt, list_handle_t explicit_deps, const char** imp_dep,
                        list_handle_t* script, const char** stem_out) {
  *imp_dep = nullptr;
  if (list_count(t->suffix_list) == 0) {
    MF_TRACE(kTrace, 3, cat(), 7);
    return 1;
  }
  mf_compat_variant_t v = t->compat_variant;
  if (chain_guarded(v) && on_chain(tgt_pn)) return 1;
  chain_push guard(v, tgt_pn);
  mf_tgt_inst_t* rule = nullptr;
  std::string stem;
  bool done = false;
  if (member) {
    std::string base, suffix;
    if (!mf_tgt__strip_suffix(member, &base, &suffix)) {
      MF_INT_ERROR(kProg, cat(), 19, member);
      return 1;
    }
    if (!mf_tgt__on_list(t->suffix_list, ".a")) {
      MF_TRACE(kTrace, 3, cat(), 9, tgt_pn, ".a");
      return 1;
    }
    if (mf_tgt_try_suffix_rules(imp_dep, &rule, t, base.c_str(), ".a", depth) != 0) return 1;
    stem = base;
    done = true;
  } else {
    std::string name = tgt_pn;
    if (v == MF_COMPAT_VARIANT_SGIPMAKE) {
      size_t slash = name.rfind('/');
      if (slash != std::string::npos) name.erase(0, slash + 1);
    }
    bool matched = false;
    for (size_t i = 0; i < list_count(t->suffix_list) && !done; ++i) {
      const char* s = str(t->suffix_list, i);
      if (!*s || !ends_with(name, s)) continue;
      matched = true;
      std::string base = name.substr(0, name.size() - std::strlen(s));
      if (explicit_tgt && bsd_style(v) &&
          mf_tgt_try_dep_suffix_rules(base.c_str(), imp_dep, t, s, explicit_deps, depth, &rule) ==
              0)
        done = true;
      else if (mf_tgt_try_suffix_rules(imp_dep, &rule, t, base.c_str(), s, depth) == 0)
        done = true;
      if (done) stem = base;
    }
    if (!done && matched) return 1;
    if (!done) {
      auto single = [&](const char* ts, bool with_deps) {
        if (with_deps && explicit_tgt &&
            mf_tgt_try_dep_suffix_rules(name.c_str(), imp_dep, t, ts, explicit_deps, depth,
                                        &rule) == 0)
          return true;
        return mf_tgt_try_suffix_rules(imp_dep, &rule, t, name.c_str(), ts, depth) == 0;
      };
      if (std_or_sun(v)) {
        if (explicit_tgt && list_count(explicit_deps) > 0) return 1;
        done = single("", false);
      } else if (bsd_style(v)) {
        if (t->null_suffix) done = single(t->null_suffix, true);
        if (!done) done = single("", true);
      } else {
        done = single("", false);
      }
      if (done) stem = name;
    }
  }
  if (!done || !rule) return 1;
  *script = rule->bld_script;
  *stem_out = stg_area_strdup(t->area, stem.c_str());
  return 0;
}

int mf_tgt_get_inference_dep(mf_tgt_table_t* t, const char* tgt_pn, const char** imp_dep) {
  *imp_dep = nullptr;
  mf_compat_variant_t v = t->compat_variant;
  list_handle_t script = nullptr, deps = nullptr;
  const char* stem = nullptr;
  int r = 1;
  if (std_or_sun(v)) {
    r = mf_tgt_sun_patt_infer(t, nullptr, tgt_pn, nullptr, imp_dep, &deps, &script, &stem);
    mf_tgt__free_heap_list(&deps);
    if (r != 0) r = mf_tgt_suffix_infer(t, tgt_pn, nullptr, 0, 0, nullptr, imp_dep, &script, &stem);
  } else if (MF_GNUMAKE_VARIANT(v)) {
    r = mf_tgt_gnu_patt_search(t, nullptr, tgt_pn, nullptr, imp_dep, &deps, &script, &stem);
    mf_tgt__free_heap_list(&deps);
  } else {
    r = mf_tgt_suffix_infer(t, tgt_pn, nullptr, 0, 0, nullptr, imp_dep, &script, &stem);
  }
  if (r != 0) *imp_dep = nullptr;
  return r;
}

}  // extern "C"
