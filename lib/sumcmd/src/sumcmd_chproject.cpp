// sumcmd_chproject.cpp - chproject: a project moved to another folder, its
// modifiable components, rebase promotion level, policies and baseline
// naming template changed; the project template's settings and custom
// information.  The steps for one project are independent: a failed one is
// reported and the next still runs.
#include <cstring>
#include <string>

#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "ks/imsg.h"
#include "sum/sum_component.h"
#include "sum/sum_folder.h"
#include "sum/sum_plevel.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_template.h"
#include "sumcmd/sumcmd_utl.h"
#include "sumcmd_cmd_int.h"
#include "vob/vob.h"

extern "C" const imsg_catalog_t* _sumcmd_project_sumcmd_msg_table_adr(void);
extern "C" const imsg_catalog_t* _sumcmd_stream_sumcmd_msg_table_adr(void);
extern "C" const imsg_catalog_t* _sumcmd_utl_sumcmd_msg_table_adr(void);

namespace {

enum {
  MSG_NO_FOLDER = 0,
  MSG_NO_PROJECT = 6,
  MSG_CANNOT_CHANGE = 7,
  MSG_CANNOT_SET_MODCOMPS = 8,
  MSG_CANNOT_MOVE = 36,
  MSG_MOVED = 37,
  MSG_CANNOT_BUILD_MODCOMPS = 40,
  MSG_CHANGED_MODCOMPS = 41,
  MSG_NO_REBASE_LEVEL = 42,
  MSG_CANNOT_SET_REBASE = 43,
  MSG_CHANGED_REBASE = 44,
  MSG_NO_POLICIES = 45,
  MSG_CANNOT_SET_POLICIES = 46,
  MSG_UPDATED_POLICIES = 47,
  MSG_CANNOT_DROP_MODCOMPS = 48,
  MSG_CANNOT_SET_BLNAME = 50,
  MSG_CHANGED_BLNAME = 51,
  MSG_CUSTOM_FILE = 63,
  MSG_CUSTOM_STORE = 64,
  MSG_TEMPLATE_SET_MODCOMPS = 67,
  MSG_TEMPLATE_SET_BLNAME = 68,
  MSG_TEMPLATE_UPDATED_POLICIES = 69,
  MSG_TEMPLATE_BUILD_MODCOMPS = 71,
  MSG_TEMPLATE_DROP_MODCOMPS = 72,
  MSG_NO_TEMPLATE = 73,
  MSG_TEMPLATE_CHANGED_BLNAME = 74,
  MSG_TEMPLATE_CHANGED_CUSTOM = 75,
  MSG_TEMPLATE_SET_POLICIES = 83,
  MSG_NO_POLICY_CHANGE = 84,
  MSG_NO_VIEW_PROJECT = 85,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kFolderKind = 34;
constexpr int kProjectKind = 35;
constexpr int kStreamNoViewStream = 44;
constexpr int kUtlNoViewInfo = 9;

const imsg_catalog_t* cat() {
  return _sumcmd_project_sumcmd_msg_table_adr();
}
void error(int index, const char* a = nullptr) {
  imsg_print(IMSG_ERROR, cat(), index, a);
}
void output(int index, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr) {
  imsg_print(IMSG_OUTPUT, cat(), index, a, b, c);
}

std::string name_of(const SUM_NamedObject& o) {
  SUM_String n;
  return o.name(n) == 0 ? std::string(static_cast<const char*>(n)) : std::string();
}

int change_policies(const sumcmd_chproject_args_t* a, SUM_Project& p, const char* comment,
                    bool templ) {
  int level = 0;
  int st = p.vob().feature_level(level);
  if (st) return st;
  const std::string name = name_of(p);
  SUM_PolicyList list;
  if ((st = p.policy(list)) != 0) {
    error(MSG_NO_POLICIES, name.c_str());
    return st;
  }
  int changed = 0, failed = 0;
  const int results[] = {
      a->policies.count > 0
          ? SUM_Policy::enable_policies(list, a->policies.count, a->policies.vec, level)
          : SUM_POLICY_UNCHANGED,
      a->npolicies.count > 0
          ? SUM_Policy::disable_policies(list, a->npolicies.count, a->npolicies.vec, level)
          : SUM_POLICY_UNCHANGED,
      SUM_Policy::enable_bystr_policies(list, a->spolicies.count, a->spolicies.vec),
  };
  for (int r : results) {
    if (r == 0)
      changed = 1;
    else if (r != SUM_POLICY_UNCHANGED)
      failed = 1;
  }
  if (failed) {
    error(templ ? MSG_TEMPLATE_SET_POLICIES : MSG_CANNOT_SET_POLICIES, name.c_str());
    return kFailed;
  }
  if (!changed) {
    output(MSG_NO_POLICY_CHANGE);
    return 0;
  }
  if ((st = p.set_policy(list, comment, 1)) != 0) {
    error(templ ? MSG_TEMPLATE_SET_POLICIES : MSG_CANNOT_SET_POLICIES, name.c_str());
    return st;
  }
  output(templ ? MSG_TEMPLATE_UPDATED_POLICIES : MSG_UPDATED_POLICIES, name.c_str());
  return 0;
}

int resolve_components(const cmd_str_vec_t& sels, const SUM_Vob& vob, SUM_ComponentList& out) {
  out.clear();
  for (int i = 0; i < sels.count; i++) {
    SUM_Component c;
    if (SUM_Component::construct_from_selector(SUM_String(sels.vec[i]), vob, c)) {
      out.clear();
      return kFailed;
    }
    out.append(c);
  }
  return 0;
}

// Every step for one project (sel null: the project template); false
// when one of them failed.
bool change_one(const sumcmd_chproject_args_t* a, const char* sel, SUM_Project& p,
                const char* comment) {
  const bool templ = sel == nullptr;
  bool ok = true;
  const SUM_Vob vob = p.vob();
  if (a->to) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t id = 0;
    char buf[1024] = "";
    int st = sumcmd_resolve_obj(a->to, kFolderKind, vob.handle(), &h, &id, sizeof buf, buf);
    SUM_Folder to = st ? SUM_Folder() : SUM_Folder::convert(SUM_VobObject(SUM_Vob(h), id));
    if (st || to.is_null()) {
      if (st == kNotFound || to.is_null())
        error(MSG_NO_FOLDER, a->to);
      else
        error(MSG_CANNOT_CHANGE, sel);
      ok = false;
    } else {
      SUM_Folder before;
      std::string was = p.folder(before) == 0 ? name_of(before) : std::string();
      if (p.change_parent(to, nullptr, comment)) {
        error(MSG_CANNOT_MOVE, sel);
        ok = false;
      } else {
        output(MSG_MOVED, name_of(p).c_str(), was.c_str(), name_of(to).c_str());
      }
    }
  }
  SUM_ComponentList comps;
  if (a->amodcomps.count > 0) {
    if (resolve_components(a->amodcomps, vob, comps)) {
      error(templ ? MSG_TEMPLATE_BUILD_MODCOMPS : MSG_CANNOT_BUILD_MODCOMPS, sel);
      ok = false;
    } else if (p.add_mod_comps(comps, comment, 1)) {
      error(templ ? MSG_TEMPLATE_SET_MODCOMPS : MSG_CANNOT_SET_MODCOMPS, sel);
      ok = false;
    } else if (!templ) {
      output(MSG_CHANGED_MODCOMPS, sel);
    }
  }
  if (a->dmodcomps.count > 0) {
    if (resolve_components(a->dmodcomps, vob, comps)) {
      error(templ ? MSG_TEMPLATE_BUILD_MODCOMPS : MSG_CANNOT_BUILD_MODCOMPS, sel);
      ok = false;
    } else if (p.delete_mod_comps(comps, a->force)) {
      error(templ ? MSG_TEMPLATE_DROP_MODCOMPS : MSG_CANNOT_DROP_MODCOMPS, sel);
      ok = false;
    } else if (!templ) {
      output(MSG_CHANGED_MODCOMPS, sel);
    }
  }
  if (a->rebase_level) {
    SUM_PLevel level;
    if (SUM_PLevel::construct_from_string(SUM_String(a->rebase_level), vob, 1, level)) {
      error(MSG_NO_REBASE_LEVEL, sel);
      ok = false;
    } else if (p.set_rebase_plevel(level, comment, 1)) {
      error(MSG_CANNOT_SET_REBASE, sel);
      ok = false;
    } else {
      output(MSG_CHANGED_REBASE, sel);
    }
  }
  if ((a->policies.count > 0 || a->npolicies.count > 0 || a->spolicies.count > 0) &&
      change_policies(a, p, comment, templ))
    ok = false;
  if (a->blname.count > 0) {
    const std::string name = name_of(p);
    if (p.set_blname_template(a->blname.vec, a->blname.count, comment, 1)) {
      error(templ ? MSG_TEMPLATE_SET_BLNAME : MSG_CANNOT_SET_BLNAME, name.c_str());
      ok = false;
    } else {
      output(templ ? MSG_TEMPLATE_CHANGED_BLNAME : MSG_CHANGED_BLNAME, name.c_str());
    }
  }
  if (templ) return ok;
  if ((a->pxm_enable || a->pxm_disable) && sumcmd__chproject_tracking(a, sel, p)) ok = false;
  return ok;
}

// The current view's stream's project, by selector; reported on failure.
int current_view_project(std::string& selector) {
  SUM_View view;
  if (SUM_View::current_view(view)) {
    imsg_print(IMSG_ERROR, _sumcmd_utl_sumcmd_msg_table_adr(), kUtlNoViewInfo);
    return kFailed;
  }
  SUM_Stream s;
  if (view.stream(s)) {
    imsg_print(IMSG_ERROR, _sumcmd_stream_sumcmd_msg_table_adr(), kStreamNoViewStream);
    return kFailed;
  }
  SUM_Project p;
  SUM_String sel;
  if (s.project(p) || p.selector(sel)) {
    error(MSG_NO_VIEW_PROJECT);
    return kFailed;
  }
  selector = static_cast<const char*>(sel);
  return 0;
}

// The custom information of the template: the caller must be allowed to
// change it, and a file that cannot be taken stores nothing.
int change_custom(const char* path, SUM_Project& templ, const char* comment) {
  if (SUM_Project::check_templ_permission(templ.vob().handle(), templ.dbid())) return kFailed;
  SUM_String text;
  int st = sum_templ_read_custom_info(path, text);
  if (st == SUM_CUSTOM_INFO_REFUSED) error(MSG_CUSTOM_FILE);
  if (st || templ.set_pvar(SUM_TEMPL_CUSTOM_INFO_PVAR, text, 0, comment)) {
    error(MSG_CUSTOM_STORE);
    return kFailed;
  }
  output(MSG_TEMPLATE_CHANGED_CUSTOM);
  return 0;
}

// chproject -template: the project template of the working directory's
// project repository, in one pass.
int change_template(sumcmd_chproject_args_t* a, cmd__comment& c) {
  vob_vob_h_t_struct* h = nullptr;
  if (sumcmd_resolve_curr_pvob_dir(&h)) return kFailed;
  SUM_Project templ;
  int exists = 0;
  if (SUM_Project::template_prj_exists(SUM_Vob(h), templ, exists) || !exists) {
    error(MSG_NO_TEMPLATE);
    return kFailed;
  }
  if (c.mode == CMD_COMMENT_QEACH) c.mode = CMD_COMMENT_QUERY;
  const char* comment = nullptr;
  if (cmd__comment_for(&c, nullptr, &comment)) return kFailed;
  bool ok = change_one(a, nullptr, templ, comment);
  if (a->custom && change_custom(a->custom, templ, comment)) return kFailed;
  return ok ? 0 : kFailed;
}

}  // namespace

extern "C" {

int sumcmd_chproject(sumcmd_chproject_args_t* a) {
  if (!a) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_chproject), &c))
    return kFailed;
  if (a->template_) return change_template(a, c);
  std::string cview;
  char* cview_vec[1] = {nullptr};
  cmd_str_vec_t projects = a->projects;
  if (a->cview) {
    if (current_view_project(cview)) return kFailed;
    cview_vec[0] = cview.data();
    projects.vec = cview_vec;
    projects.count = 1;
  }
  bool failed = false;
  for (int i = 0; i < projects.count; i++) {
    const char* sel = projects.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    uint32_t id = 0;
    char buf[1024] = "";
    int st = sumcmd_resolve_obj(sel, kProjectKind, nullptr, &h, &id, sizeof buf, buf);
    SUM_Project p = st ? SUM_Project() : SUM_Project::convert(SUM_VobObject(SUM_Vob(h), id));
    if (st || p.is_null()) {
      if (st == kNotFound || p.is_null()) error(MSG_NO_PROJECT, sel);
      error(MSG_CANNOT_CHANGE, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (sumcmd__comment_each(c, buf, &comment)) return kFailed;
    if (!change_one(a, sel, p, comment)) failed = true;
  }
  return failed ? kFailed : 0;
}

}  // extern "C"
