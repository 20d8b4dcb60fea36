// mf_tgt_group.cpp - target groups (targets one script run makes
// together): whether siblings take part in reuse, the check of a group
// against the build options that exclude siblings, the dissolution of a
// group, and the Java source that a .class target depends on.

#include <cstring>
#include <string>
#include <vector>

#include "ks/wild.h"
#include "mf_tgt_int.h"
#include "mmake/bldr_opts.h"

namespace {

const char kProg[] = "mf/mf_tgt";
const char kTrace[] = "mf_tgt";

const imsg_catalog_t* cat() {
  return _mf_tgt_mmake_msg_table_adr();
}

const char* str(list_handle_t l, size_t i) {
  return static_cast<const char*>(list_nth(l, i));
}

int matches(int index, const char* name) {
  PFM_ASSERT(name != nullptr && "tgt_pn != NULL");
  list_handle_t l = bldr_opts_get_patt_list(bldr_opts_current, index);
  return l && fileutl_patt_list_match(l, name) ? 1 : 0;
}

void not_declared(const char* name) {
  mf_int_error(kProg, nullptr, -1, __FILE__, __LINE__,
               "Target \"%s\" not declared before consistency check\n", name);
}

// True when the check dissolved the group.
bool check_member(mf_tgt_table_t* t, const char* name) {
  mf_tgt_ent_t* e = mf_tgt_lookup(t, name);
  if (!e) {
    not_declared(name);
    return false;
  }
  if (mf_tgt_sibling_ignored_for_reuse(name)) {
    MF_TRACE(kTrace, 2, cat(), 50, name, ".SIBLING_IGNORED_FOR_REUSE");
    return false;
  }
  const char* special = nullptr;
  if (mf_tgt_no_do_for_sibling(name))
    special = ".NO_DO_FOR_SIBLING";
  else if (mf_tgt_no_wink_in(name))
    special = ".NO_WINK_IN";
  if (!special) return false;
  if (mf_trace_gate(kTrace, 1)) MF_MSG(IMSG_WARNING, kProg, cat(), 49, name, special);
  mf_tgt_dissolve_tgt_group(t, e);
  return true;
}

// The process-wide pattern list "%.java".
list_handle_t java_patterns() {
  static list_handle_t l = [] {
    list_handle_t p = list_create(nullptr, 0);
    list_append(p, const_cast<char*>("%.java"));
    return p;
  }();
  return l;
}

}  // namespace

extern "C" {

int mf_tgt_sibs_affect_reuse(mf_tgt_table_t* t, const char* tgt_pn) {
  PFM_ASSERT(t != nullptr && "table_p != NULL");
  PFM_ASSERT(tgt_pn != nullptr && "tgt_pn != NULL");
  mf_tgt_ent_t* e = mf_tgt_lookup(t, tgt_pn);
  return e ? e->sibs_affect_reuse : 0;
}

void mf_tgt_claim_sibs_affect_reuse(mf_tgt_table_t* t, const char* tgt_pn) {
  PFM_ASSERT(t != nullptr && "table_p != NULL");
  mf_tgt__enter(t, tgt_pn, nullptr, nullptr)->sibs_affect_reuse = 1;
}

int mf_tgt_sibling_ignored_for_reuse(const char* tgt_pn) {
  return matches(BLDR_OPTS_PATT_SIB_IGNORED, tgt_pn);
}
int mf_tgt_no_do_for_sibling(const char* tgt_pn) {
  return matches(BLDR_OPTS_PATT_NO_DO_FOR_SIB, tgt_pn);
}
int mf_tgt_no_wink_in(const char* tgt_pn) {
  return matches(BLDR_OPTS_PATT_NO_WINK_IN, tgt_pn);
}

void mf_tgt_dissolve_tgt_group(mf_tgt_table_t* t, mf_tgt_ent_t* e) {
  for (size_t i = 0; i < list_count(e->instances); ++i) {
    auto* in = static_cast<mf_tgt_inst_t*>(list_nth(e->instances, i));
    if (!in->cotargets) continue;
    // Cleared before the walk: the walk comes back here through the group.
    list_handle_t old = in->cotargets;
    in->cotargets = nullptr;
    for (size_t k = 0; k < list_count(old); ++k) {
      mf_tgt_ent_t* s = mf_tgt_lookup(t, str(old, k));
      if (!s) {
        mf_int_error(kProg, nullptr, -1, __FILE__, __LINE__,
                     "Target \"%s\" not declared before target group dissolution\n", str(old, k));
        break;
      }
      mf_tgt_dissolve_tgt_group(t, s);
    }
    list_destroy(&old);
  }
}

void mf_tgt_require_tgt_group_consistency(mf_tgt_table_t* t, const char* tgt_pn) {
  PFM_ASSERT(t != nullptr && "table_p != NULL");
  PFM_ASSERT(tgt_pn != nullptr && "tgt_pn != NULL");
  if (!mf_tgt_lookup(t, tgt_pn)) {
    not_declared(tgt_pn);
    return;
  }
  list_handle_t cot = nullptr;
  if (!mf_tgt_has_cotargets(t, tgt_pn, &cot)) {
    mf_int_error(kProg, nullptr, -1, __FILE__, __LINE__,
                 "Target \"%s\" is not a member of a target group\n", tgt_pn);
    return;
  }
  // The names are copied: a dissolution destroys the list they come from.
  std::vector<std::string> names{tgt_pn};
  for (size_t i = 0; i < list_count(cot); ++i) names.emplace_back(str(cot, i));
  for (const std::string& n : names)
    if (check_member(t, n.c_str())) break;
}

void mf_tgt_require_class_java_dependency(mf_tgt_table_t* t, const char* class_tgt_pn,
                                          const char* java_abs_pn) {
  PFM_ASSERT(t != nullptr && "table_h != MF_TGT_TABLE_NULL");
  PFM_ASSERT(class_tgt_pn && *class_tgt_pn && "! STRUTL_IS_NULL (class_tgt_pn)");
  PFM_ASSERT(java_abs_pn && *java_abs_pn && "! STRUTL_IS_NULL (java_abs_pn)");
  bool is_new = false;
  const char* key = nullptr;
  mf_tgt_ent_t* e = mf_tgt__enter(t, class_tgt_pn, &key, &is_new);
  if (is_new) mf_tgt_utl_declare_target(key, e, t->area, 1, 0, nullptr);
  if (!e->instances) e->instances = list_create(t->area, 0);
  for (size_t i = 0; i < list_count(e->instances); ++i) {
    auto* in = static_cast<mf_tgt_inst_t*>(list_nth(e->instances, i));
    if (mf_tgt__on_list(in->dep_list, java_abs_pn)) return;
  }
  const char* leaf = class_tgt_pn;
  for (const char* p = class_tgt_pn; *p; ++p)
    if (*p == '/' || *p == '\\') leaf = p + 1;
  const char* dot = std::strrchr(leaf, '.');
  if (!dot) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                      "Could not find trailing suffix in pathname \"%s\".\n", class_tgt_pn);
    return;
  }
  list_handle_t deps = list_create(t->area, 0);
  char* java = stg_area_strdup(t->area, java_abs_pn);
  list_append(deps, java);
  mf_tgt_inst_t* in = mf_tgt_create_inst_desc(t, e, deps, nullptr, java);
  in->tgt_base_pname =
      mf_area_strndup(t->area, class_tgt_pn, static_cast<size_t>(dot - class_tgt_pn));
  list_append(e->instances, in);
}

int mf_tgt_lookup_class_java_dependency(mf_tgt_table_t* t, const char* class_tgt_pn,
                                        const char** java_abs_pn) {
  PFM_ASSERT(t != nullptr && "table_h != MF_TGT_TABLE_NULL");
  PFM_ASSERT(class_tgt_pn && *class_tgt_pn && "! STRUTL_IS_NULL (class_tgt_pn)");
  PFM_ASSERT(java_abs_pn != nullptr && "java_abs_pn != NULL");
  *java_abs_pn = nullptr;
  mf_tgt_ent_t* e = mf_tgt_lookup(t, class_tgt_pn);
  // An entry without instances would map its class path back to a source
  // through the javaclasses mapping; that mapping is not linked here yet.
  if (!e || !e->instances) return 0;
  for (size_t i = 0; i < list_count(e->instances); ++i) {
    auto* in = static_cast<mf_tgt_inst_t*>(list_nth(e->instances, i));
    for (size_t k = 0; k < list_count(in->dep_list); ++k) {
      const char* d = str(in->dep_list, k);
      if (d[0] == '/' && fileutl_patt_list_match(java_patterns(), d)) {
        *java_abs_pn = d;
        return 1;
      }
    }
  }
  return 0;
}

}  // extern "C"
