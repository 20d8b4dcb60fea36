// mf_tgt_va.cpp - target validation: what a name stands for (an explicit
// target with its inferred parts, a target inference rules define, a
// .DEFAULT target, a plain file, or nothing), GNU library names through
// .LIBPATTERNS, and the GNU equivalence of a target with the file VPATH
// search finds for it.  The result is kept in the entry.

#include <cstring>
#include <string>
#include <unordered_set>

#include "ks/fileutl.h"
#include "mf_tgt_int.h"
#include "mmake/bldr_opts.h"

namespace {

const char kProg[] = "mf/mf_tgt";
const char kTrace[] = "mf_tgt";
constexpr size_t kBuf = 1024;

const imsg_catalog_t* cat() {
  return _mf_tgt_mmake_msg_table_adr();
}

const char* str(list_handle_t l, size_t i) {
  return static_cast<const char*>(list_nth_inl(l, i));
}

bool std_or_sun(mf_compat_variant_t v) {
  return v == MF_COMPAT_VARIANT_STD || v == MF_COMPAT_VARIANT_SUN;
}

[[gnu::noinline]] void trace_print(const char* fmt, const char* a, const char* b, const char* c,
                                   const char* d) {
  imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1, fmt, a, b, c, d);
}

// The gate inline: a target's validation passes several, nearly always shut.
[[gnu::always_inline]] inline void trace(int level, const char* fmt, const char* a,
                                         const char* b = "", const char* c = "",
                                         const char* d = "") {
  if (mf_trace_gate_fast(kTrace, level)) trace_print(fmt, a, b, c, d);
}

void register_java(const char* imp_dep) {
  if (imp_dep && bldr_opts_current && bldr_tgt_is_java_tgt(imp_dep)) {
    char* r = bldr_opts_mf_pname_ht_action(imp_dep, bldr_opts_current, 1, 0);
    stg_free(r);
  }
}

// Appends the table key of `name` to *list (created when missing) unless
// it is there already; at the front when `front`.
void add_dep(mf_tgt_table_t* t, list_handle_t* list, const char* name, bool front) {
  const char* key = mf_tgt_enter_dep_in_table(t, name);
  if (!*list) *list = list_create(t->area, 0);
  for (size_t i = 0; i < list_count_inl(*list); ++i)
    if (list_nth_inl(*list, i) == key) return;
  if (front)
    list_insert_at(*list, 0, const_cast<char*>(key));
  else
    list_append(*list, const_cast<char*>(key));
}

std::string member_of(mf_tgt_table_t* t, const char* name, std::string* lib) {
  char l[kBuf], m[kBuf];
  if (!std::strchr(name, '(') ||
      mf_tgt_split_lib_member(name, l, sizeof l, m, sizeof m, t->compat_variant) != 0)
    return {};
  *lib = l;
  size_t cut = lib->find("()");
  if (cut != std::string::npos) lib->resize(cut);
  return m;
}

// The entry's key, found by identity.
const char* key_of(mf_tgt_table_t* t, const mf_tgt_ent_t* e) {
  for (size_t i = 0; i < t->ents.size(); ++i)
    if (&t->ents[i] == e) return t->names.c_str(i);
  return nullptr;
}

}  // namespace

extern "C" {

int mf_tgt_strip_listed_suffix(mf_tgt_table_t* t, const char* name, const char** base,
                               const char** suffix) {
  bool gnu = MF_GNUMAKE_VARIANT(t->compat_variant);
  std::string_view n = name;
  if (t->compat_variant == MF_COMPAT_VARIANT_SGIPMAKE) {
    size_t slash = n.rfind('/');
    if (slash != std::string_view::npos) n.remove_prefix(slash + 1);
  }
  *suffix = nullptr;
  if (list_count_inl(t->suffix_list) == 0) MF_TRACE(kTrace, 3, cat(), 7);
  for (size_t i = 0; i < list_count_inl(t->suffix_list); ++i) {
    const char* s = str(t->suffix_list, i);
    size_t sl = std::strlen(s);
    if (sl == 0 || n.size() < sl || n.compare(n.size() - sl, sl, s) != 0) continue;
    *base = mf_area_strndup(t->area, n.data(), n.size() - sl);
    *suffix = stg_area_strdup(t->area, s);
    return 0;
  }
  if (gnu && !t->empty_text) t->empty_text = stg_area_strdup(t->area, "");
  *base = gnu ? t->empty_text : stg_area_strdup(t->area, name);
  return 1;
}

const char* mf_tgt_plain_stem(mf_tgt_table_t* t, const char* static_stem, const char* name,
                              const char* member) {
  mf_compat_variant_t v = t->compat_variant;
  std::string base, suffix;
  auto strip = [&](const char* n) -> const char* {
    if (!mf_tgt__strip_suffix(n, &base, &suffix)) {
      MF_INT_ERROR(kProg, cat(), 19, n);
      return nullptr;
    }
    return stg_area_strdup(t->area, base.c_str());
  };
  if (member) return v == MF_COMPAT_VARIANT_SUN ? nullptr : strip(member);
  const char *b = nullptr, *s = nullptr;
  if (MF_GNUMAKE_VARIANT(v)) {
    if (static_stem) return stg_area_strdup(t->area, static_stem);
    mf_tgt_strip_listed_suffix(t, name, &b, &s);
    return b;
  }
  if (v == MF_COMPAT_VARIANT_STD) return strip(name);
  if (mf_tgt_strip_listed_suffix(t, name, &b, &s) == 0) return b;
  if (v == MF_COMPAT_VARIANT_ZARV) return strip(name);
  return stg_area_strdup(t->area, name);
}

int mf_tgt_infer_for_inst(int has_script, mf_tgt_table_t* t, const char* name, const char* member,
                          int depth, int explicit_tgt, list_handle_t explicit_deps,
                          const char** imp_dep, list_handle_t* script, int* pattern,
                          list_handle_t* deps, const char** stem) {
  *pattern = 0;
  *deps = nullptr;
  mf_compat_variant_t v = t->compat_variant;
  if (std_or_sun(v)) {
    if (!(explicit_tgt && has_script) &&
        mf_tgt_sun_patt_infer(t, nullptr, name, member, imp_dep, deps, script, stem) == 0) {
      *pattern = 1;
      return 0;
    }
    return mf_tgt_suffix_infer(t, name, member, depth, explicit_tgt, explicit_deps, imp_dep, script,
                               stem);
  }
  if (MF_GNUMAKE_VARIANT(v)) {
    if (explicit_tgt && has_script) return 1;
    int r = mf_tgt_gnu_patt_search(t, nullptr, name, member, imp_dep, deps, script, stem);
    if (r == 0) *pattern = 1;
    return r;
  }
  return mf_tgt_suffix_infer(t, name, member, depth, explicit_tgt, explicit_deps, imp_dep, script,
                             stem);
}

}  // extern "C"

namespace {

// As mf_tgt_va_explicit; *seen is the name's entry, target or not, or null,
// and *seen_key its key.
int va_explicit(mf_tgt_table_t* t, const char* name, mf_tgt_ent_t** out, mf_tgt_ent_t** seen,
                const char** seen_key, bool traced) {
  if (traced) trace_print("mf_tgt_va_explicit:entry:%s\n", name, "", "", "");
  *out = nullptr;
  mf_tgt_ent_t* e = mf_tgt_lookup_key(t, name, seen_key);
  *seen = e;
  if (!e || !e->defined_as_target) return 1;
  if (e->validation == 1) {
    *out = e;
    return 0;
  }
  if (e->validation == -1) return 1;
  mf_compat_variant_t v = t->compat_variant;
  bool gnu = MF_GNUMAKE_VARIANT(v);
  if (e->multiple_defined && !e->multiple_valid) {
    MF_MSG(IMSG_WARNING, kProg, cat(), 5, name);
    MF_MSG(IMSG_NOTE, kProg, cat(), 6);
  }
  for (size_t i = 0; i < list_count_inl(e->instances); ++i) {
    auto* in = static_cast<mf_tgt_inst_t*>(list_nth_inl(e->instances, i));
    if (e->declared_phony) {
      in->tgt_base_pname = mf_tgt_plain_stem(t, e->static_stem, name, in->member_name);
      continue;
    }
    bool has_script = list_count_inl(in->bld_script) > 0;
    const char *imp = nullptr, *stem = nullptr;
    list_handle_t script = nullptr, deps = nullptr;
    int pattern = 0;
    int r = mf_tgt_infer_for_inst(has_script, t, name, in->member_name, 0, 1, in->dep_list, &imp,
                                  &script, &pattern, &deps, &stem);
    if (r != 0) {
      mf_tgt__free_heap_list(&deps);
      r = mf_tgt_infer_for_inst(has_script, t, name, in->member_name, 1, 1, in->dep_list, &imp,
                                &script, &pattern, &deps, &stem);
    }
    if (r == 0 && std_or_sun(v) && has_script) {
      const char* located = nullptr;
      int f = imp ? mf_tgt_va_file(imp, t, 1, 0, &located) : 0;
      if (f != 1 && f != 3) r = 1;
    }
    if (r != 0) {
      mf_tgt__free_heap_list(&deps);
      in->tgt_base_pname = mf_tgt_plain_stem(t, e->static_stem, name, in->member_name);
      continue;
    }
    in->inst_flags |= MF_TGT_INST_INFERRED;
    in->tgt_base_pname = stem;
    if (gnu && imp) {
      const char* located = nullptr;
      if (mf_tgt_locate_dep(t, imp, &located) == 0) imp = located;
    }
    in->imp_dep = imp;
    if (pattern) {
      in->inst_flags |= MF_TGT_INST_PATTERN;
      if (gnu) {
        list_handle_t nl = list_create(t->area, 0);
        std::unordered_set<const void*> have;
        for (size_t k = 0; k < list_count_inl(deps); ++k) {
          const char* dk = mf_tgt_enter_dep_in_table(t, str(deps, k));
          list_append(nl, const_cast<char*>(dk));
          have.insert(dk);
        }
        for (size_t k = 0; k < list_count_inl(in->dep_list); ++k)
          if (!have.count(list_nth_inl(in->dep_list, k)))
            list_append(nl, list_nth_inl(in->dep_list, k));
        in->dep_list = nl;
      } else {
        if (imp) add_dep(t, &in->dep_list, imp, false);
        for (size_t k = 0; k < list_count_inl(deps); ++k)
          add_dep(t, &in->dep_list, str(deps, k), false);
      }
      mf_tgt__free_heap_list(&deps);
    } else if (imp) {
      if (v == MF_COMPAT_VARIANT_STD && has_script)
        add_dep(t, &in->bogus_dep_list, imp, false);
      else
        add_dep(t, &in->dep_list, imp, gnu);
    }
    if (!has_script && script) {
      in->bld_script = script;
      MF_TRACE(kTrace, 3, cat(), 14, name);
    }
    register_java(imp);
  }
  e->validation = 1;
  *out = e;
  if (traced)
    trace_print("mf_tgt_va_explicit:exit 0:%s act_pn:%s\n", name,
                e->tgt_act_pn ? e->tgt_act_pn : "", "", "");
  return 0;
}

}  // namespace

extern "C" {

int mf_tgt_va_explicit(mf_tgt_table_t* t, const char* name, mf_tgt_ent_t** out) {
  mf_tgt_ent_t* seen = nullptr;
  const char* seen_key = nullptr;
  return va_explicit(t, name, out, &seen, &seen_key, mf_trace_gate_fast(kTrace, 4));
}

const char* mf_tgt_relocate_stem(const char* name, const char* located, const char* stem,
                                 mf_tgt_table_t* t) {
  char dir[kBuf], leaf[kBuf];
  if (fileutl_strip_leaf(located, dir, sizeof dir, leaf, sizeof leaf) != 0) {
    MF_INT_ERROR(kProg, cat(), 18, located);
    return nullptr;
  }
  std::string r = std::string(dir) + bldr_pname_sep_string_for_scripts + stem;
  if (r.size() > kBuf - 1) {
    MF_TRACE(kTrace, 2, cat(), 25, dir, stem);
    return nullptr;
  }
  trace(3, "Crafting base name: orig:%s, actual:%s, match_base:%s, new name:%s\n", name, located,
        stem, r.c_str());
  return stg_area_strdup(t->area, r.c_str());
}

int mf_tgt_va_implicit(mf_tgt_table_t* t, const char* name, mf_tgt_ent_t** out) {
  trace(4, "mf_tgt_va_implicit:entry:%s\n", name);
  *out = nullptr;
  mf_compat_variant_t v = t->compat_variant;
  bool gnu = MF_GNUMAKE_VARIANT(v);
  // Without pattern rules the search below finds nothing: a plain name
  // (no archive member to split) is answered at once, as it would be.
  if (gnu && list_count_inl(t->pattern_rules) == 0 && !std::strchr(name, '(')) {
    MF_TRACE(kTrace, 3, cat(), 12, name);
    return 1;
  }
  std::string lib;
  std::string member = member_of(t, name, &lib);
  const char* mem = member.empty() ? nullptr : member.c_str();
  const char *imp = nullptr, *stem = nullptr;
  list_handle_t script = nullptr, deps = nullptr;
  int pattern = 0;
  int r = 1;
  if (std_or_sun(v)) {
    r = mf_tgt_sun_patt_infer(t, nullptr, name, mem, &imp, &deps, &script, &stem);
    if (r == 0)
      pattern = 1;
    else if (r == 1)
      r = mf_tgt_suffix_infer(t, name, mem, 0, 0, nullptr, &imp, &script, &stem);
  } else if (gnu) {
    r = mf_tgt_gnu_patt_search(t, nullptr, name, mem, &imp, &deps, &script, &stem);
    if (r == 0) pattern = 1;
    if (r == MF_ST_NOT_FOUND) r = 1;
  } else {
    r = mf_tgt_suffix_infer(t, name, mem, 0, 0, nullptr, &imp, &script, &stem);
  }
  if (r != 0) {
    mf_tgt__free_heap_list(&deps);
    if (r == 1) {
      MF_TRACE(kTrace, 3, cat(), 12, name);
      return 1;
    }
    return 2;
  }
  std::string tgt = name;
  const char* located = nullptr;
  if (mf_tgt_va_file(name, t, 1, 0, &located) == 3) {
    std::string loc = located;
    if (const char* moved = mf_tgt_relocate_stem(name, loc.c_str(), stem, t)) stem = moved;
    tgt = loc;
  }
  const char* key = nullptr;
  bool is_new = false;
  mf_tgt_ent_t* e = mf_tgt__enter(t, tgt.c_str(), &key, &is_new);
  auto traced = [&] {
    MF_TRACE(kTrace, 3, cat(), 13, key);
    trace(3, "implicit tgt actual pn is %s\n", e->tgt_act_pn ? e->tgt_act_pn : "");
  };
  if (!is_new && e->defined_as_target) {
    list_handle_t cot = nullptr;
    mf_tgt__free_heap_list(&deps);
    // The sibling of a multi-target pattern rule that the search just
    // entered; any other target here means the table lost track of it.
    if (gnu && mf_tgt_has_cotargets(t, key, &cot)) {
      traced();
      *out = e;
      return 0;
    }
    MF_INT_ERROR(kProg, cat(), 11, key);
    return 2;
  }
  mf_tgt_utl_declare_target(key, e, t->area, 1, 0, nullptr);
  e->archive_tgt = mem ? 1 : 0;
  e->implicit_target = e->inference_done = e->validation = 1;
  traced();
  list_handle_t dl = nullptr;
  if (pattern && gnu) {
    for (size_t k = 0; k < list_count_inl(deps); ++k) {
      const char* dk = mf_tgt_enter_dep_in_table(t, str(deps, k));
      if (!dl) dl = list_create(t->area, 0);
      list_append(dl, const_cast<char*>(dk));
    }
  } else if (pattern) {
    // Outside GNU a name is listed once (the implied dependency comes
    // back among the inferred ones).
    if (imp) add_dep(t, &dl, imp, false);
    for (size_t k = 0; k < list_count_inl(deps); ++k) add_dep(t, &dl, str(deps, k), false);
  } else if (imp) {
    add_dep(t, &dl, imp, false);
  }
  mf_tgt__free_heap_list(&deps);
  mf_tgt_inst_t* in = mf_tgt_create_inst_desc(t, e, dl, script, imp);
  in->tgt_base_pname = stem;
  if (mem) {
    in->member_name = stg_area_strdup(t->area, mem);
    e->tgt_act_pn = stg_area_strdup(t->area, lib.c_str());
  }
  if (pattern) in->inst_flags |= MF_TGT_INST_PATTERN;
  list_append(e->instances, in);
  register_java(imp);
  *out = e;
  return 0;
}

int mf_tgt_apply_default(mf_tgt_table_t* t, const char* name, mf_tgt_ent_t** entry) {
  if (mf_tgt__probe(t, name) == 0) return 1;
  mf_tgt_ent_t* d = mf_tgt_lookup(t, ".DEFAULT");
  if (!d || !d->defined_as_target) return 1;
  const char* key = nullptr;
  if (!*entry) {
    bool is_new = false;
    *entry = mf_tgt__enter(t, name, &key, &is_new);
    if (!is_new)
      trace(3, "Applying default tgt found that tgt tab entry for %s already existed\n", name);
    (*entry)->is_a_dependency = 0;
  }
  mf_tgt_ent_t* e = *entry;
  e->defined_as_target = 1;
  e->tgt_act_pn = stg_area_strdup(t->area, name);
  e->multiple_valid = d->multiple_valid;
  e->multiple_defined = d->multiple_defined;
  if (d->multiple_defined && !d->multiple_valid) {
    MF_MSG(IMSG_WARNING, kProg, cat(), 5, ".DEFAULT");
    MF_MSG(IMSG_NOTE, kProg, cat(), 6);
  }
  e->implicit_target = e->validation = 1;
  e->instances = list_create(t->area, 0);
  e->static_stem = nullptr;
  for (size_t i = 0; i < list_count_inl(d->instances); ++i) {
    auto* di = static_cast<mf_tgt_inst_t*>(list_nth_inl(d->instances, i));
    mf_tgt_inst_t* in = mf_tgt_create_inst_desc(t, e, nullptr, di->bld_script, nullptr);
    in->inst_flags |= MF_TGT_INST_DEFAULT;
    list_append(e->instances, in);
  }
  MF_TRACE(kTrace, 3, cat(), 22, key ? key : name);
  return 0;
}

int mf_tgt_merge_vpath_equiv(mf_tgt_table_t* t, const char* name, const char* located,
                             mf_tgt_ent_t** entry) {
  std::string loc = located;  // may point at the search's own buffer
  mf_tgt_ent_t* w = *entry;
  const char* lkey = nullptr;
  bool is_new = false;
  mf_tgt_ent_t* l = mf_tgt__enter(t, loc.c_str(), &lkey, &is_new);
  if (!is_new && l->defined_as_target && l != w) {
    if (l->multiple_valid) {
      if (!l->instances) l->instances = list_create(t->area, 0);
      for (size_t i = 0; i < list_count_inl(w->instances); ++i) {
        auto* in = static_cast<mf_tgt_inst_t*>(list_nth_inl(w->instances, i));
        in->entry = l;
        list_append(l->instances, in);
      }
    } else if (list_count_inl(w->instances) > 0 && list_count_inl(l->instances) > 0) {
      auto* wi = static_cast<mf_tgt_inst_t*>(list_nth_inl(w->instances, 0));
      auto* li = static_cast<mf_tgt_inst_t*>(list_nth_inl(l->instances, 0));
      for (size_t k = 0; k < list_count_inl(wi->dep_list); ++k)
        add_dep(t, &li->dep_list, str(wi->dep_list, k), false);
      if (list_count_inl(wi->bld_script) > 0) {
        if (list_count_inl(li->bld_script) == 0) {
          li->bld_script = wi->bld_script;
        } else {
          MF_MSG(IMSG_WARNING, kProg, cat(), 45, name, lkey);
          MF_MSG(IMSG_NOTE, kProg, cat(), 46);
          MF_MSG(IMSG_NOTE, kProg, cat(), 47, lkey);
        }
      }
    }
    w->validation = -1;
    return mf_tgt_va_explicit(t, lkey, entry);
  }
  if (l == w) return 0;
  *l = *w;
  for (size_t i = 0; i < list_count_inl(l->instances); ++i)
    static_cast<mf_tgt_inst_t*>(list_nth_inl(l->instances, i))->entry = l;
  l->tgt_act_pn = stg_area_strdup(t->area, lkey);
  w->validation = -1;
  *entry = l;
  return 0;
}

int mf_tgt_validate_tgt(mf_tgt_table_t* t, const char* tgt_pn, mf_tgt_ent_t** out) {
  // The level-4 gate, asked once: nothing a validation does changes it
  // (asked for every dependency, it shuts several traces of each).
  const bool traced = mf_trace_gate_fast(kTrace, 4);
  if (traced) trace_print("mf_tgt_va:entry:%s\n", tgt_pn, "", "", "");
  *out = nullptr;
  mf_compat_variant_t v = t->compat_variant;
  bool gnu = MF_GNUMAKE_VARIANT(v);
  std::string libpatt;
  bool lib_name = gnu && std::strncmp(tgt_pn, "-l", 2) == 0;
  if (lib_name) {
    if (const char* lp = bldr_macro_lookup(t->macro_tables, ".LIBPATTERNS", nullptr)) {
      const char* x = mf_tgt_expand_text(t, lp);
      libpatt = x ? x : "";
    }
  }
  size_t at = 0;  // position in the .LIBPATTERNS text
  int result = 1;
  mf_tgt_ent_t* e = nullptr;
  for (;;) {
    std::string cand;
    bool from_patt = false;
    if (lib_name) {
      while (at < libpatt.size()) {
        size_t b = libpatt.find_first_not_of(" \t\n", at);
        if (b == std::string::npos) {
          at = libpatt.size();
          break;
        }
        size_t end = libpatt.find_first_of(" \t\n", b);
        if (end == std::string::npos) end = libpatt.size();
        std::string elem = libpatt.substr(b, end - b);
        at = end;
        size_t pct = elem.find('%');
        if (pct == std::string::npos || elem.find('%', pct + 1) != std::string::npos) continue;
        cand = elem.substr(0, pct) + (tgt_pn + 2) + elem.substr(pct + 1);
        from_patt = true;
        if (traced)
          trace_print(
              "Target %s is being tried for orignal target                                 %s in "
              "LIBPATTERNS context\n",
              cand.c_str(), tgt_pn, "", "");
        break;
      }
      if (!from_patt) lib_name = false;  // the name itself is the last candidate
    }
    // The name as given unless a library pattern made the candidate: a
    // dependency list's name is the table's own key, found by address.
    const char* c = from_patt ? cand.c_str() : tgt_pn;
    // A name's entry, once made, stays its entry: found here, it is not
    // looked up again below.
    mf_tgt_ent_t* seen = nullptr;
    const char* seen_key = nullptr;
    int r = va_explicit(t, c, &e, &seen, &seen_key, traced);
    int vr = 0;
    std::string vloc;
    if (gnu) {
      bool search = r == 1 || !e->declared_phony;
      if (search) {
        const char* located = nullptr;
        vr = mf_tgt__va_file(c, t, 1, 1, &located, traced);
        // Found as named (1), the path is `c` itself: only a path found
        // elsewhere, which the next search may overwrite, is copied.
        if (located && vr != 1) vloc = located;
      }
      if (r == 0) {
        if (search && (vr == 2 || vr == 3)) {
          result = mf_tgt_merge_vpath_equiv(t, c, vloc.c_str(), &e);
          break;
        }
        result = 0;
        break;
      }
      if (vr == 2 || vr == 3) {
        std::string copy = vloc.substr(0, kBuf - 1);
        r = mf_tgt_va_explicit(t, copy.c_str(), &e);
        if (r != 1) {
          result = r;
          break;
        }
      }
    } else if (r == 0) {
      result = 0;
      break;
    }
    mf_tgt_ent_t* ce = seen ? seen : mf_tgt_lookup(t, c);
    // Inference runs once per name.
    if (ce && ce->inference_done) {
      if (ce->implicit_target) {
        e = ce;
        result = 0;
        break;
      }
    } else {
      r = mf_tgt_va_implicit(t, c, &e);
      if (r != 1) {
        result = r;
        break;
      }
    }
    e = ce ? ce : mf_tgt_lookup(t, c);
    // A name the file search just found is no default's: the default's own
    // probe of it is skipped where nothing would show it.
    bool found = gnu && vr == 1 && mf_tgt__probe_again_is_silent(t, traced);
    if (!found && mf_tgt_apply_default(t, c, &e) == 0) {
      result = 0;
      break;
    }
    if (!gnu) {
      const char* located = nullptr;
      vr = mf_tgt__va_file(c, t, 1, 0, &located, traced);
      if (located && vr != 1) vloc = located;
    }
    if (vr == 0) {
      e = nullptr;
      if (from_patt) continue;
      result = 1;
      break;
    }
    if (vr == 1 || vr == 3) {
      const char* key = seen_key;
      bool is_new = false;
      e = vr == 1 && seen ? seen : mf_tgt__enter(t, vr == 1 ? c : vloc.c_str(), &key, &is_new);
      if (is_new) {
        mf_tgt_utl_declare_target(key, e, t->area, 0, 0, nullptr);
        e->inference_done = 1;
      }
      e->is_a_dependency = 1;
      e->validation = 1;
      if (!e->tgt_act_pn) e->tgt_act_pn = key;
      result = 0;
      break;
    }
    e = nullptr;
    result = 2;
    break;
  }
  if (result != 0) e = nullptr;
  if (e) e->inference_done = 1;
  *out = e;
  if (traced)
    imsg_print_shared(IMSG_TRACE, kTrace, nullptr, -1, "mf_tgt_va:exit:%s:%d vp:%s\n", tgt_pn,
                      result, e && e->tgt_act_pn ? e->tgt_act_pn : "");
  return result;
}

void mf_tgt_claim_tgt_was_validated(mf_tgt_table_t* t, const char* tgt_pn) {
  PFM_ASSERT(t != nullptr && "table_p != NULL");
  PFM_ASSERT(tgt_pn != nullptr && "tgt_pn != NULL");
  mf_tgt_ent_t* e = mf_tgt_lookup(t, tgt_pn);
  PFM_ASSERT(e != nullptr &&
             "hash_str_lookup (table_p->comp_table, tgt_pn, &copy_tgt_pn, (VOID_PTR *) "
             "&tgt_tab_entry_p)");
  if (!e->tgt_act_pn) e->tgt_act_pn = stg_area_strdup(t->area, tgt_pn);
  trace(4, "Forcefully validating the target: \"%s\".\n", tgt_pn);
  e->validation = 1;
}

int mf_get_tgt_handle(mf_st_handle_t* h, const char* tgt_pn, mf_tgt_ent_t** entry) {
  *entry = nullptr;
  if (!h || !h->tgt_table) {
    imsg_print_shared(IMSG_ERROR, "mf", _mf_mmake_msg_table_adr(), 0);
    return MF_ST_ERROR;
  }
  mf_tgt_ent_t* e = nullptr;
  int r = mf_tgt_validate_tgt(h->tgt_table, tgt_pn, &e);
  if (r == 1) return MF_ST_NOT_FOUND;
  if (r == 2) return MF_ST_ERROR;
  *entry = e;
  return 0;
}

int mf_tgt_inference_dep(mf_st_handle_t* h, mf_tgt_ent_t* entry, size_t size, char* buffer) {
  if (size) buffer[0] = '\0';
  if (!h || !h->tgt_table) {
    imsg_print_shared(IMSG_ERROR, "mf", _mf_mmake_msg_table_adr(), 0);
    return MF_ST_ERROR;
  }
  if (!entry) {
    imsg_print_shared(IMSG_ERROR, "mf", _mf_mmake_msg_table_adr(), 1);
    return MF_ST_ERROR;
  }
  const char* name = key_of(h->tgt_table, entry);
  if (!name) return MF_ST_ERROR;
  const char* imp = nullptr;
  int r = mf_tgt_get_inference_dep(h->tgt_table, name, &imp);
  if (r == 0 && imp) {
    size_t n = std::strlen(imp);
    if (n + 1 > size) {
      MF_TBS_MSG(IMSG_ERROR, "mf/mfc", TBS_MSG_PATH_LONG);
      return MF_ST_ERROR;
    }
    std::memcpy(buffer, imp, n + 1);
    return 0;
  }
  // Nothing inferred is an empty answer; an error status a failure.
  return r == 1 || r == MF_ST_NOT_FOUND ? 0 : MF_ST_ERROR;
}

}  // extern "C"
