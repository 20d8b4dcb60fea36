// sum_component_life.cpp - making and removing components: create with its
// checks, the component object and its initial baseline, the root
// directory's hyperlink, namespace record and CRDEs (the walk below the
// root), and the undo of its own work when a later step fails;
// destroy_check and destroy.
//
// Removing a component is the project repository owner's or the
// superuser's right, as making one is.  destroy asks its trigger before it
// takes anything from the root, and puts the root's CRDE and namespace
// record back when a later step fails: a component is never left half
// removed.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sum/sum_activity_base.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_hashtab.h"
#include "sum/sum_msg.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_vob_cursor.h"
#include "sum_int_error.h"
#include "tbs/log.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

// Indexes of the "sum/component" catalog.
enum {
  C_ROOT_NOT_VOB_ROOT = 0,
  C_HAS_COMPONENTS = 1,
  C_CANNOT_LINK = 2,
  C_NO_INITIAL = 3,
  C_INITIAL_NAME = 6,
  C_INITIAL_COMMENT = 7,
  C_LINK_COMMENT = 8,
  C_FL_VOB_ROOT = 11,
  C_MORE_BASELINES = 12,
  C_FOUNDATION = 13,
  C_USED_BY_STREAM = 14,
  C_NOT_DIR = 18,
  C_NOT_TOP_LEVEL = 20,
  C_CANNOT_CATALOGUE = 21,
  C_CATALOGUE_COMMENT = 22,
  C_CANNOT_SET_ROOT_CRDE = 23,
  C_OTHER_COMPONENT = 24,
  C_CANNOT_RESOLVE_VOB = 25,
  C_VOB_INFO = 26,
  C_ELEM_TYPE = 28,
  C_GET_CRDE = 29,
  C_SET_CRDE = 30,
  C_FL_PROJECT = 31,
  C_PROCESSING = 33,
  C_DONE_PROCESSING = 34,
  C_CANNOT_UNCATALOGUE = 35,
  C_UNCATALOGUE_COMMENT = 38,
  C_ALREADY_VOB_LEVEL = 40,
  C_COMPOSITE = 41,
  C_LISTS_COMPONENT = 42,
  C_NOT_OWNER = 43,
  C_CANNOT_READ_MODCOMPS = 44,
  C_TRTYPE_REFS = 47
};
enum { MSG_FEATURE_LEVEL = 51 };
constexpr int kNoPermission = 1051, kNotDirectory = 1070;
constexpr vob_mtype_t kDirElem = 2, kFileElem = 5;
constexpr const char* kRootDirVar = "COMP_ROOT_DIR";
constexpr const char* kNoRootDir = "<<NoCompRootDir>>";

int failed(const SUM_Trace& t, int line, int status) {
  sum_trace_failure(t, line, status);
  return status;
}

void say(int kind, int index, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(kind, _sum_component_sum_msg_table_adr(), index, a, b);
}

SUM_String text(int index, const char* arg) {
  SUM_String out;
  out.Format(_sum_component_sum_msg_table_adr()->texts[index], arg);
  return out;
}

// Only the project repository's owner or the superuser makes or removes
// components; the refusal is printed here.
int owner_check(const SUM_Vob& pvob) {
  int privileged = 0;
  int st = vob_ob_is_privileged(pvob.handle(), &privileged);
  if (st) return st;
  if (privileged) return 0;
  say(IMSG_ERROR, C_NOT_OWNER);
  return kNoPermission;
}

// The objects the walk below a root has seen, for one walk at a time.
SUM_HashTab<SUM_VobObject, int>* g_visited = nullptr;

int walk_elem(vob_vob_h_t_struct* h, unsigned elem, unsigned crde);

int walk_dirver(vob_vob_h_t_struct* h, unsigned dirver, unsigned crde) {
  SUM_Vob vob(h);
  SUM_VobCursor cursor(vob);
  char* names[100];
  uint32_t ids[100];
  for (;;) {
    int n = 0;
    SUM_StgArea area;
    int st = vob_nsdir_next_entries(h, dirver, &cursor.handle(), 100, area, names, ids, &n);
    if (st) return st;
    for (int i = 0; i < n; i++) {
      SUM_VobObject entry(vob, ids[i]);
      if (g_visited->enter(entry, 1)) continue;
      vob_mtype_t m = 0;
      if ((st = vob_obj_get_mtype(h, ids[i], &m)) != 0) {
        say(IMSG_ERROR, C_ELEM_TYPE, names[i]);
        return st;
      }
      if (m != kFileElem && m != kDirElem) continue;
      uint32_t have = 0;
      if ((st = vob_elem_get_crde(h, ids[i], &have)) != 0) {
        say(IMSG_ERROR, C_GET_CRDE, names[i]);
        return st;
      }
      if (have && have != crde) {
        say(IMSG_ERROR, C_OTHER_COMPONENT, names[i]);
        return SUM_FAILED;
      }
      if (!have && crde && (st = vob_elem_set_crde(h, ids[i], crde, nullptr)) != 0) {
        say(IMSG_ERROR, C_SET_CRDE, names[i]);
        return st;
      }
      if (m == kDirElem && (st = walk_elem(h, ids[i], crde)) != 0) return st;
    }
    if (cursor.is_null()) return 0;
  }
}

int walk_branch(vob_vob_h_t_struct* h, unsigned branch, unsigned crde) {
  SUM_Vob vob(h);
  SUM_VobObject key(vob, branch);
  if (g_visited->enter(key, 1)) return 0;
  SUM_VobCursor vers(vob);
  uint32_t ids[64];
  for (;;) {
    int n = 0;
    int st = vob_branch_next_vers(h, branch, &vers.handle(), 64, ids, &n);
    if (st) return st;
    for (int i = 0; i < n; i++) {
      int dir = 0;
      if ((st = vob_obj_is_dir(h, ids[i], &dir)) != 0) return st;
      if (dir && (st = walk_dirver(h, ids[i], crde)) != 0) return st;
    }
    if (vers.is_null()) break;
  }
  SUM_VobCursor subs(vob);
  uint32_t bids[16];
  for (;;) {
    int n = 0;
    int st = vob_branch_next_sub_branches(h, branch, &subs.handle(), 16, bids, &n);
    if (st) return st;
    for (int i = 0; i < n; i++)
      if ((st = walk_branch(h, bids[i], crde)) != 0) return st;
    if (subs.is_null()) return 0;
  }
}

int walk_elem(vob_vob_h_t_struct* h, unsigned elem, unsigned crde) {
  uint32_t main = 0;
  int st = vob_elem_get_main_branch(h, elem, &main);
  return st ? st : walk_branch(h, main, crde);
}

// The version of the repository root that names its top-level entries for
// the view; outside a view, the newest on its main branch.
int root_version(vob_vob_h_t_struct* h, unsigned vob_root, const char* view_tag, uint32_t& out) {
  if (view_tag && *view_tag) return vob_elem_get_view_version(h, vob_root, view_tag, 0, &out);
  uint32_t main = 0;
  int st = vob_elem_get_main_branch(h, vob_root, &main);
  if (st) return st;
  SUM_VobCursor cursor{SUM_Vob(h)};
  uint32_t ids[64];
  out = 0;
  for (;;) {
    int n = 0;
    if ((st = vob_branch_next_vers(h, main, &cursor.handle(), 64, ids, &n)) != 0) return st;
    if (n) out = ids[n - 1];
    if (cursor.is_null()) break;
  }
  return out ? 0 : SUM_NOT_FOUND;
}

// Whether the element is catalogued in the directory version, and under
// which name.
int is_catalogued(const SUM_VobObject& elem, const SUM_VobObject& dirver, int& found,
                  char (&entry)[256]) {
  found = 0;
  entry[0] = 0;
  if (elem.vob() != dirver.vob()) return SUM_LOG_INT_ERROR();
  int dir = 0;
  int st = dirver.is_dir(dir);
  if (st) return st;
  if (!dir) return kNotDirectory;
  SUM_VobCursor cursor(dirver.vob());
  char* names[100];
  uint32_t ids[100];
  for (;;) {
    int n = 0;
    SUM_StgArea area;
    st = vob_nsdir_next_entries(dirver.vob().handle(), dirver.dbid(), &cursor.handle(), 100, area,
                                names, ids, &n);
    if (st) return st;
    for (int i = 0; i < n; i++)
      if (ids[i] == elem.dbid()) {
        found = 1;
        std::snprintf(entry, sizeof entry, "%s", names[i]);
        return 0;
      }
    if (cursor.is_null()) return 0;
  }
}

}  // namespace

namespace {

// A component's repository without an administrative repository takes the
// project repository as its own, whose global types (the streams' branch
// types) its checkouts then copy.
int link_admin(const SUM_Vob& cvob, const SUM_Vob& pvob, const char* comment) {
  if (cvob.handle() == pvob.handle()) return 0;
  int count = 0;
  vob_vob_h_t_struct** admins = nullptr;
  int st = vob_ob_get_admin_vobs(cvob.handle(), 0, 0, &count, &admins);
  std::free(admins);
  if (st || count > 0) return st;
  unsigned from = 0, to = 0;
  if ((st = cvob.wk_obj(VOB_WKOBJ_VOB, from)) != 0 || (st = pvob.wk_obj(VOB_WKOBJ_VOB, to)) != 0)
    return st;
  SUM_EventInfo ev(comment, cvob, 0);
  uint32_t hl = 0;
  return vob_hlink_create_wk(cvob.handle(), from, pvob.handle(), to, VOB_WKOBJ_HLTYPE_ADMIN_VOB, "",
                             "", ev, &hl);
}

}  // namespace

int SUM_Component::create(const SUM_Vob& pvob, const char* name, const SUM_Element& root,
                          const char* view_tag, const char* comment, SUM_Component& out) {
  return create(pvob, name, root, nullptr, view_tag, comment, out);
}

int SUM_Component::create(const SUM_Vob& pvob, const char* name, const SUM_Element& root_in,
                          const char* root_pname, const char* view_tag, const char* comment,
                          SUM_Component& out) {
  SUM_Trace t("SUM_Component::create", 4);
  if (pvob.is_null() || !name) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  SUM_TrigMkComp trigger(pvob, comment);
  int plevel = 0;
  int st = pvob.feature_level(plevel);
  if (st) {
    imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), MSG_FEATURE_LEVEL);
    return failed(t, __LINE__, st);
  }
  SUM_EventInfo ev(comment, pvob, plevel < 4 ? 0 : 105);
  if ((st = owner_check(pvob)) != 0) return failed(t, __LINE__, st);

  const bool rootless = root_in.is_null() && (!root_pname || !*root_pname);
  SUM_Element root = root_in;
  bool catalogued = false, vob_level = false;
  char entry[256] = "";
  if (rootless) {
    if (plevel < 3) {
      say(IMSG_ERROR, C_FL_PROJECT);
      return failed(t, __LINE__, SUM_FAILED);
    }
  } else {
    if (root.is_null()) {
      // A root given only by its path name is not made here yet.
      say(IMSG_ERROR, C_CANNOT_RESOLVE_VOB, root_pname);
      return failed(t, __LINE__, SUM_LOG_INT_ERROR());
    }
    SUM_Vob cvob = root.vob();
    int clevel = 0;
    unsigned vob_root = 0;
    if ((st = cvob.feature_level(clevel)) != 0) {
      imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), MSG_FEATURE_LEVEL);
      return failed(t, __LINE__, st);
    }
    // A plain repository becomes a component's home here: it gets the
    // method's hyperlink types the first time one of its directories is a root.
    unsigned comp_root_type = 0;
    if (cvob.wk_obj(VOB_WKOBJ_HLTYPE_COMP_ROOT, comp_root_type) != 0) {
      SUM_EventInfo rev(comment, cvob, 0);
      if ((st = vob_wkf_ob_init(cvob.handle(), 0, rev)) != 0) {
        say(IMSG_ERROR, C_VOB_INFO, tbs_strerror(st));
        return failed(t, __LINE__, st);
      }
    }
    if ((st = cvob.wk_obj(VOB_WKOBJ_ROOT_DIR, vob_root)) != 0) {
      say(IMSG_ERROR, C_VOB_INFO, tbs_strerror(st));
      return failed(t, __LINE__, st);
    }
    SUM_VobObject vob_root_obj(cvob, vob_root);
    int root_is_component = 0;
    if ((st = vob_root_obj.has_hyperlink(VOB_WKOBJ_HLTYPE_COMP_ROOT, 0, root_is_component)) != 0) {
      say(IMSG_ERROR, C_VOB_INFO, tbs_strerror(st));
      return failed(t, __LINE__, st);
    }
    if (root.dbid() == vob_root) {
      if (clevel < 2) {
        say(IMSG_ERROR, C_FL_VOB_ROOT);
        return failed(t, __LINE__, SUM_LOG_INT_ERROR());
      }
      // A repository whose root is already a component's root has components.
      if (root_is_component) {
        say(IMSG_ERROR, C_HAS_COMPONENTS);
        return failed(t, __LINE__, SUM_INT_ERROR);
      }
      vob_level = true;
    } else {
      if (plevel < 3) {
        say(IMSG_ERROR, C_FL_PROJECT);
        return failed(t, __LINE__, SUM_FAILED);
      }
      if (clevel < 3) {
        say(IMSG_ERROR, C_ROOT_NOT_VOB_ROOT);
        return failed(t, __LINE__, SUM_INT_ERROR);
      }
      if (root_is_component) {
        say(IMSG_ERROR, C_ALREADY_VOB_LEVEL);
        return failed(t, __LINE__, SUM_FAILED);
      }
      vob_mtype_t m = 0;
      if (root.metatype(m) != 0 || m != kDirElem) {
        say(IMSG_ERROR, C_NOT_DIR);
        return failed(t, __LINE__, kNotDirectory);
      }
      // The root must be catalogued in the version of the repository root
      // that the view selects.
      uint32_t root_ver = 0;
      if ((st = root_version(cvob.handle(), vob_root, view_tag, root_ver)) != 0) {
        say(IMSG_ERROR, C_NOT_TOP_LEVEL);
        return failed(t, __LINE__, st);
      }
      int found = 0;
      if ((st = is_catalogued(root, SUM_VobObject(cvob, root_ver), found, entry)) != 0) {
        say(IMSG_ERROR, C_NOT_TOP_LEVEL);
        return failed(t, __LINE__, st);
      }
      if (!found || !entry[0]) {
        say(IMSG_ERROR, C_NOT_TOP_LEVEL);
        return failed(t, __LINE__, SUM_INT_ERROR);
      }
      int member = 0;
      if ((st = root.has_hyperlink(VOB_WKOBJ_HLTYPE_COMP_ROOT, 0, member)) != 0)
        return failed(t, __LINE__, st);
      if (member) {
        say(IMSG_ERROR, C_OTHER_COMPONENT, entry);
        return failed(t, __LINE__, SUM_INT_ERROR);
      }
      catalogued = true;
      say(IMSG_OUTPUT, C_PROCESSING);
      g_visited = new SUM_HashTab<SUM_VobObject, int>(32);
      st = walk_elem(cvob.handle(), root.dbid(), root.dbid());
      delete g_visited;
      g_visited = nullptr;
      // The CRDEs the walk wrote before a failure stay.
      if (st) return failed(t, __LINE__, st);
      say(IMSG_OUTPUT, C_DONE_PROCESSING);
    }
  }

  if ((st = trigger.fire_preop()) != 0) return failed(t, __LINE__, st);
  if (!rootless && (st = link_admin(root.vob(), pvob, comment)) != 0) {
    say(IMSG_ERROR, C_VOB_INFO, tbs_strerror(st));
    return failed(t, __LINE__, st);
  }
  bool defined = false;
  auto undo = [&](int status) {
    if (defined) {
      SUM_EventInfo uev(text(C_UNCATALOGUE_COMMENT, name), root.vob(), 0);
      vob_nsdir_undefine_component(root.vob().handle(), entry, uev, view_tag);
      vob_elem_set_crde(root.vob().handle(), root.dbid(), 0, nullptr);
    }
    if (!out.is_null()) {
      SUM_EventInfo dev(nullptr, SUM_Vob(), 0);
      vob_wkf_component_delete(pvob.handle(), out.dbid(), dev);
      out = SUM_Component();
    }
    return failed(t, __LINE__, status);
  };

  // The component object and its initial baseline are made together.
  SUM_String initial = text(C_INITIAL_NAME, name);
  uint32_t made = 0, made_initial = 0;
  out = SUM_Component();
  st = vob_wkf_component_create(pvob.handle(), name, initial, ev, &made, &made_initial);
  if (st) {
    say(IMSG_ERROR, C_NO_INITIAL, name);
    return undo(st);
  }
  out = SUM_Component(pvob, made);
  if (catalogued || rootless) {
    st = SUM_ActivityBase(pvob, made)
             .set_pvar(kRootDirVar, rootless ? kNoRootDir : entry, 0, nullptr);
    if (st) return undo(st);
  }
  if (!rootless) {
    st = out.create_hyperlink_to(root, VOB_WKOBJ_HLTYPE_COMP_ROOT, view_tag, view_tag,
                                 text(C_LINK_COMMENT, name));
    if (st) {
      say(IMSG_ERROR, C_CANNOT_LINK, name);
      return undo(st);
    }
    if (catalogued) {
      SUM_EventInfo cev(text(C_CATALOGUE_COMMENT, name), root.vob(), 0);
      st = vob_nsdir_define_component(root.vob().handle(), entry, root.dbid(), cev);
      if (st) {
        say(IMSG_ERROR, C_CANNOT_CATALOGUE);
        return undo(st);
      }
      defined = true;
      if ((st = vob_elem_set_crde(root.vob().handle(), root.dbid(), root.dbid(), nullptr)) != 0) {
        say(IMSG_ERROR, C_CANNOT_SET_ROOT_CRDE);
        return undo(st);
      }
    } else if (vob_level) {
      // Every element of the repository, the root included, is the component's.
      g_visited = new SUM_HashTab<SUM_VobObject, int>(32);
      st = vob_elem_set_crde(root.vob().handle(), root.dbid(), root.dbid(), nullptr);
      if (st == 0) st = walk_elem(root.vob().handle(), root.dbid(), root.dbid());
      delete g_visited;
      g_visited = nullptr;
      if (st) {
        vob_elem_set_crde(root.vob().handle(), root.dbid(), 0, nullptr);
        return undo(st);
      }
    }
  }
  trigger.fire_postop(out);
  return 0;
}

int SUM_Component::ok_to_destroy(int& ok) const {
  SUM_Trace t("SUM_Component::ok_to_destroy", 4);
  if (is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  ok = 1;
  int refd = 0;
  int st = vob_obj_refd_by_trtype(vob().handle(), dbid(), &refd);
  if (st) return failed(t, __LINE__, st);
  if (refd) {
    say(IMSG_ERROR, C_TRTYPE_REFS, any_name());
    ok = 0;
    return 0;
  }
  SUM_Timeline main;
  SUM_BaselineList bls;
  if ((st = main_timeline(main)) != 0 || (st = main.baselines(bls)) != 0)
    return failed(t, __LINE__, st);
  if (bls.is_empty()) return 0;
  if (bls.length() > 1) {
    say(IMSG_ERROR, C_MORE_BASELINES);
    ok = 0;
  }
  const SUM_Baseline& initial = bls[0];
  int used = 0, fdn = 0;
  if ((st = initial.is_used_by_stream(used)) != 0) return failed(t, __LINE__, st);
  if (used) {
    say(IMSG_ERROR, C_USED_BY_STREAM);
    ok = 0;
  }
  if ((st = initial.is_foundation_of_timeline(fdn)) != 0) return failed(t, __LINE__, st);
  if (fdn) {
    say(IMSG_ERROR, C_FOUNDATION);
    ok = 0;
  }
  if (ok) {
    SUM_BaselineList deps;
    if ((st = initial.reverse_dependency_list(0, deps)) != 0) return failed(t, __LINE__, st);
    if (!deps.is_empty()) {
      say(IMSG_ERROR, C_COMPOSITE);
      ok = 0;
    }
  }
  return 0;
}

int SUM_Component::destroy_check(SUM_ProjectList& projects) const {
  SUM_Trace t("SUM_Component::destroy_check", 4);
  if (is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  // Projects of other repositories of the administrative hierarchy are not
  // known here: the component's own project repository is searched.
  SUM_ProjectIter* it = SUM_Project::list_projects(vob());
  if (!it) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  int last = 0;
  for (it->first(); !it->is_done(); it->next()) {
    SUM_Project p = it->current_item();
    SUM_ComponentList mods;
    last = p.mod_comps(mods);
    if (last) {
      say(IMSG_WARNING, C_CANNOT_READ_MODCOMPS, p.any_name());
      continue;
    }
    if (mods.find(*this) >= 0) {
      projects.append(p);
      say(IMSG_WARNING, C_LISTS_COMPONENT, p.any_name());
    }
  }
  int st = it->status();
  delete it;
  if (st) return failed(t, __LINE__, st);
  return last;
}

int SUM_Component::destroy(const char* view_tag, const char* comment, SUM_ProjectList&) {
  SUM_Trace t("SUM_Component::destroy", 4);
  if (is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  int st = owner_check(vob());
  if (st) return failed(t, __LINE__, st);
  int ok = 0;
  if ((st = ok_to_destroy(ok)) != 0) return failed(t, __LINE__, st);
  if (!ok) return failed(t, __LINE__, SUM_FAILED);
  int sub = 0, unavailable = 0;
  if ((st = is_subvob(sub, unavailable)) != 0) return failed(t, __LINE__, st);

  // The trigger may refuse before anything is taken from the root.
  SUM_TrigRmComp trigger(*this, comment);
  if ((st = trigger.fire_preop()) != 0) return failed(t, __LINE__, st);

  SUM_Element root;
  SUM_String entry;
  bool crde_cleared = false, uncatalogued = false;
  if (sub && !unavailable) {
    if ((st = crde(root)) != 0) return failed(t, __LINE__, st);
    if ((st = vob_elem_set_crde(root.vob().handle(), root.dbid(), 0, nullptr)) != 0)
      return failed(t, __LINE__, st);
    crde_cleared = true;
    SUM_EventInfo uev(comment, root.vob(), 0);
    st = crde_relpath(entry);
    if (st == 0) st = vob_nsdir_undefine_component(root.vob().handle(), entry, uev, view_tag);
    if (st)
      say(IMSG_WARNING, C_CANNOT_UNCATALOGUE, tbs_strerror(st));
    else
      uncatalogued = true;
  }
  int lt4 = 0;
  st = vob().is_feature_level_lt(4, lt4);
  if (st == 0) {
    SUM_EventInfo ev(comment, vob(), lt4 ? 0 : 106);
    st = vob().supports_fc_objs() ? vob_wkf_component_delete(vob().handle(), dbid(), ev)
                                  : vob_act_delete(vob().handle(), dbid(), 0, 0, 0, view_tag, ev);
  }
  if (st) {
    // The component stays: its root gets back what was taken from it.
    if (uncatalogued) {
      SUM_EventInfo cev(comment, root.vob(), 0);
      vob_nsdir_define_component(root.vob().handle(), entry, root.dbid(), cev);
    }
    if (crde_cleared) vob_elem_set_crde(root.vob().handle(), root.dbid(), root.dbid(), nullptr);
    return failed(t, __LINE__, st);
  }
  // Projects keep no list of their modifiable components yet (every
  // component of the repository counts), so none is changed here.
  trigger.fire_postop(SUM_Component());
  *this = SUM_Component();
  return 0;
}
