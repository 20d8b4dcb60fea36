// sum_stream_scan.cpp - the components a stream sees and the ones it has
// changed.  A component counts as modified when one of its elements has a
// branch of the stream's branch type, so the scan walks the branches of
// the type's copy in each repository family, read from the branches' key on
// their type: one at a time when only the answer matters (a family ends
// once every asked component is found), 50 at a time when the elements are
// wanted.
#include <cstdlib>

#include "sum/sum_baseline.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_version.h"
#include "sum/sum_vob_cursor.h"
#include "sum_int_error.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

extern "C" const imsg_catalog_t* _sum_stream_sum_msg_table_adr(void);

namespace {

enum { MSG_NO_MODIFIED = 58 };
constexpr int kElementBatch = 50;

int failed(const SUM_Trace& t, int line, int st) {
  sum_trace_failure(t, line, st);
  return st;
}

}  // namespace

int SUM_Stream::components(SUM_ComponentList& out, int& incomplete) const {
  SUM_Trace t("SUM_Stream::components");
  if (is_null()) return SUM_LOG_INT_ERROR();
  out.clear();
  incomplete = 0;
  SUM_BaselineList closure;
  int st = foundation_closure(closure, incomplete);
  if (st && st != SUM_NOT_FOUND) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < closure.length(); i++) {
    if (closure[i].is_null()) {
      incomplete = 1;
      continue;
    }
    SUM_Component c;
    if ((st = closure[i].component(c)) != 0) return failed(t, __LINE__, st);
    if (out.find(c) >= 0) return SUM_LOG_INT_ERROR();
    out.append(c);
  }
  return 0;
}

int SUM_Stream::component_visible(SUM_Component component, int& visible) const {
  SUM_Trace t("SUM_Stream::component_visible");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_ComponentList scope;
  int incomplete = 0;
  int st = components(scope, incomplete);
  if (st) return failed(t, __LINE__, st);
  // An unavailable part of the foundation never hides a component.
  visible = incomplete || scope.find(component) >= 0 ? 1 : 0;
  return 0;
}

int SUM_Stream::component_visible(const SUM_Component& component, int in_descendants,
                                  int& visible) const {
  SUM_Trace t("SUM_Stream::component_visible(descendants)");
  visible = 0;
  int st = component_visible(component, visible);
  if (st) return failed(t, __LINE__, st);
  if (visible || !in_descendants) return 0;
  SUM_StreamList all;
  if ((st = streams(all, 1)) != 0) return failed(t, __LINE__, st);
  for (unsigned i = 0; i < all.length() && !visible; i++)
    if ((st = all[i].component_visible(component, visible)) != 0) return failed(t, __LINE__, st);
  return 0;
}

int SUM_Stream::sort_comps_by_mod(SUM_ComponentList& mods, SUM_ComponentList& nonmods,
                                  int& incomplete) const {
  SUM_Trace t("SUM_Stream::sort_comps_by_mod");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_Project p;
  SUM_ComponentList project_mods, all;
  int st = project(p);
  if (st == 0) st = p.mod_comps(project_mods);
  if (st == 0) st = components(all, incomplete);
  if (st) return failed(t, __LINE__, st);
  SUM_HashTab<SUM_Component, int> modifiable(32);
  for (unsigned i = 0; i < project_mods.length(); i++) modifiable.enter(project_mods[i], 1);
  mods.clear();
  nonmods.clear();
  for (unsigned i = 0; i < all.length(); i++)
    (modifiable.lookup(all[i]) ? mods : nonmods).append(all[i]);
  return 0;
}

int SUM_Stream::mod_comps(SUM_ComponentList& out, int& incomplete) const {
  SUM_ComponentList other;
  return sort_comps_by_mod(out, other, incomplete);
}

int SUM_Stream::non_mod_comps(SUM_ComponentList& out, int& incomplete) const {
  SUM_ComponentList other;
  return sort_comps_by_mod(other, out, incomplete);
}

// The branch type lives in the project repository's administrative
// repository as a global type; each component repository that has had a
// branch of it made holds a local copy, found from the global type.
int SUM_Stream::modified_util_setup(const SUM_ComponentList& comps, FamilyTable& families,
                                    SUM_HashTab<SUM_Oid, SUM_VobObject>& branch_types) const {
  SUM_Trace t("SUM_Stream::modified_util_setup");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_BranchType brtype;
  int st = branch_type(brtype);
  // Without a branch type (a read-only stream) nothing can be modified.
  if (st == SUM_NOT_FOUND) return 0;
  if (st) return failed(t, __LINE__, st);
  tbs_oid_s home_oid{};
  if ((st = brtype.vob().family_oid(home_oid)) != 0) return failed(t, __LINE__, st);
  const SUM_Oid home(home_oid);
  for (unsigned i = 0; i < comps.length(); i++) {
    int has = 0;
    if ((st = comps[i].has_crde(has)) != 0) return failed(t, __LINE__, st);
    if (!has) continue;
    SUM_Oid family;
    if ((st = comps[i].crde_vob_family_oid(family)) != 0) return failed(t, __LINE__, st);
    if (!families.lookup(family) && family == home) branch_types.enter(family, brtype);
    families.add(family, comps[i]);
  }
  vob_vob_h_t_struct* gvob = nullptr;
  vob_vob_h_t_struct** vobs = nullptr;
  uint32_t gtype = 0;
  uint32_t* copies = nullptr;
  int count = 0;
  st = vob_ob_get_global_hierarchy(brtype.vob().handle(), brtype.dbid(), &gvob, &gtype, &count,
                                   &vobs, &copies);
  // An ordinary (not global) branch type has no copies.
  if (st == SUM_NOT_FOUND) return 0;
  if (st) return failed(t, __LINE__, st);
  for (int i = 0; i < count && st == 0; i++) {
    tbs_oid_s oid{};
    if ((st = SUM_Vob(vobs[i]).family_oid(oid)) != 0) break;
    SUM_Oid family(oid);
    if (families.lookup(family)) {
      branch_types.remove(family);
      branch_types.enter(family, SUM_VobObject(SUM_Vob(vobs[i]), copies[i]));
    }
  }
  std::free(vobs);
  std::free(copies);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Stream::modified_util(const SUM_ComponentList& comps, int want_elements,
                              ModifiedTable& modified, ElementTable& elements) const {
  SUM_Trace t("SUM_Stream::modified_util");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_CacheControl caches;
  if (comps.length() == 0) return 0;
  int read_only = 0;
  int st = is_read_only(read_only);
  if (st) return failed(t, __LINE__, st);
  if (read_only) return 0;
  FamilyTable families(32);
  SUM_HashTab<SUM_Oid, SUM_VobObject> branch_types(32);
  if ((st = modified_util_setup(comps, families, branch_types)) != 0)
    return failed(t, __LINE__, st);
  const int batch = want_elements ? kElementBatch : 1;
  SUM_HashTabIter<SUM_Oid, SUM_ComponentList*> fam(families);
  for (fam.first(); !fam.is_done(); fam.next()) {
    const SUM_Oid& family = *fam.curr_key();
    const SUM_ComponentList* list = *fam.curr_value();
    const SUM_VobObject* copy = branch_types.lookup(family);
    if (!copy) continue;  // no branch of the type was ever made there
    if (!list || list->length() == 0) return SUM_LOG_INT_ERROR();
    SUM_BranchType type = SUM_BranchType::convert(*copy);
    if (type.is_null()) {
      for (unsigned i = 0; i < list->length(); i++) modified.enter((*list)[i], 1);
      if (want_elements) {
        SUM_String name;
        this->name(name);
        imsg_print(IMSG_ERROR, _sum_stream_sum_msg_table_adr(), MSG_NO_MODIFIED,
                   static_cast<const char*>(family.string()), static_cast<const char*>(name));
        return SUM_FAILED;
      }
      continue;
    }
    int subvob = list->length() > 1 ? 1 : 0;
    if (!subvob && (st = (*list)[0].is_subvob(subvob)) != 0) return failed(t, __LINE__, st);
    SUM_HashTab<SUM_Element, SUM_Component> roots(32);
    ModifiedTable pending(32);
    for (unsigned i = 0; i < list->length(); i++) {
      if (subvob) {
        SUM_Element root;
        if ((st = (*list)[i].crde(root)) != 0) return failed(t, __LINE__, st);
        roots.enter(root, (*list)[i]);
      }
      pending.enter((*list)[i], 1);
      if (!subvob) break;
    }
    const SUM_Vob& vob = type.vob();
    SUM_VobCursor cursor(vob);
    uint32_t ids[kElementBatch], elems[kElementBatch], crdes[kElementBatch];
    for (;;) {
      int n = 0;
      if ((st = vob_brtype_next_branches(vob.handle(), type.dbid(), &cursor.handle(), batch, ids,
                                         &n)) != 0)
        return failed(t, __LINE__, st);
      if (n == 0) break;
      // A repository-level component holds every element of its repository,
      // so only a component below the root needs each element's root.
      if (subvob)
        st = vob_branch_get_elems_crdes(vob.handle(), 1, n, ids, elems, crdes);
      else
        for (int i = 0; i < n && st == 0; i++)
          st = vob_branch_get_elem(vob.handle(), ids[i], &elems[i]);
      if (st) return failed(t, __LINE__, st);
      for (int i = 0; i < n; i++) {
        SUM_Element e(vob, elems[i]);
        const SUM_Component* comp = nullptr;
        if (subvob) {
          comp = crdes[i] ? roots.lookup(SUM_Element(vob, crdes[i])) : nullptr;
          if (!comp) continue;  // an element outside the asked components
          if (t.is_on(2)) t.info(2, "Modified subvob component %s", comp->any_name());
        } else {
          comp = &(*list)[0];
          if (t.is_on(2)) t.info(2, "Modified vob-level component");
        }
        if (t.is_on(2)) t.info(2, "Modified elem %s", e.any_name());
        const SUM_Component c = *comp;
        if (!modified.lookup(c)) modified.enter(c, 1);
        pending.remove(c);
        if (want_elements)
          elements.add(c, e);
        else if (!subvob || pending.is_empty())
          break;
      }
      if (!want_elements && pending.is_empty()) break;
    }
  }
  return 0;
}

int SUM_Stream::modified_comps_and_elems(const SUM_ComponentList& comps, ModifiedTable& modified,
                                         ElementTable& elements, int& count) const {
  count = 0;
  int st = modified_util(comps, 1, modified, elements);
  if (st == 0) count = elements.count();
  return st;
}

int SUM_Stream::has_been_modified(const SUM_Component& component, int& modified) const {
  modified = 0;
  SUM_ComponentList one;
  one.append(component);
  ModifiedTable found(32);
  ElementTable unused(32);
  int st = modified_util(one, 0, found, unused);
  if (st == 0) modified = found.is_empty() ? 0 : 1;
  return st;
}
