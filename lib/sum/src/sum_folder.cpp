// sum_folder.cpp - SUM_Folder: the folders of a project repository's tree,
// their subfolders and projects, making, renaming, moving and removing
// them with the folder triggers around each change.
//
// The trigger classes of folders are the trigger library's; until they
// land a folder change fires the base trigger with the folder operation
// codes (107 make, 108 change, 109 remove), which the administrator's
// trigger types name.
#include "sum/sum_folder.h"

#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_utl_name.h"
#include "sum_id_iter.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"

namespace {

enum { OP_MK_FOLDER = 107, OP_CH_FOLDER = 108, OP_RM_FOLDER = 109 };
enum { MSG_HAS_CHILDREN = 16, MSG_ROOT = 17, MSG_TRTYPE_REF = 74 };
constexpr vob_mtype_t kFolderMtype = 36;
constexpr vob_mtype_t kNodeMtype = 28;
// Generated names: "folder_<n>" with the first free n.
constexpr int kMaxGenerated = 1000;

#define SUM_FOLDER_GUARD() \
  if (is_null()) return SUM_LOG_INT_ERROR()

int print_sum(int kind, int index, const char* arg = nullptr) {
  imsg_print(kind, _sum_sum_msg_table_adr(), index, arg);
  return 0;
}

// A free generated name in the repository (quietly).
int generated_name(const SUM_Vob& vob, SUM_String& out) {
  for (int i = 1; i <= kMaxGenerated; i++) {
    SUM_String candidate;
    candidate.Format("folder_%d", i);
    vob_vob_h_t_struct* h = nullptr;
    uint32_t d = 0;
    int st = vob_resolve_general_parsed(VOB_OBJSEL_FOLDER, candidate, "", VOB_OBJSEL_FOLDER,
                                        vob.handle(), 1, &h, &d);
    if (st == SUM_NOT_FOUND) {
      out = candidate;
      return 0;
    }
    if (st) return st;
  }
  return SUM_FAILED;
}

}  // namespace

SUM_Folder::SUM_Folder(const SUM_Vob& vob, unsigned dbid) : SUM_ActivityBase(vob, dbid) {
  SUM_Trace t("SUM_Folder::SUM_Folder(vob,dbid)");
}
SUM_Folder::SUM_Folder(const SUM_Folder& other) : SUM_ActivityBase(other) {}
SUM_Folder& SUM_Folder::operator=(const SUM_Folder& other) {
  if (this != &other) SUM_ActivityBase::operator=(other);
  return *this;
}
SUM_Folder::~SUM_Folder() = default;

SUM_Folder SUM_Folder::convert(const SUM_VobObject& object) {
  if (!sum__is_method_kind(object, kFolderMtype, VOB_WKOBJ_ACTYPE_FOLDER)) return SUM_Folder();
  return SUM_Folder(object.vob(), object.dbid());
}

int SUM_Folder::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                        SUM_Folder& out) {
  SUM_Trace t("SUM_Folder::construct_from_selector");
  if (sum__selector_of_other_kind(selector, VOB_OBJSEL_FOLDER)) return SUM_FAILED;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  int st =
      vob_resolve_general(selector, VOB_OBJSEL_FOLDER, vob.handle(), flag ? 1 : 0, &h, &d, 0, 0);
  if (st) return st;
  out = convert(SUM_VobObject(SUM_Vob(h), d));
  return out.is_null() ? SUM_FAILED : 0;
}

int SUM_Folder::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                        SUM_Folder& out) {
  return construct_from_selector(selector, vob, 0, out);
}

int SUM_Folder::is_root(int& out) const {
  SUM_FOLDER_GUARD();
  unsigned root = 0;
  int st = vob().wk_obj(VOB_WKOBJ_ROOT_FOLDER, root);
  if (st) return st;
  out = root == dbid() ? 1 : 0;
  return 0;
}

int SUM_Folder::parent_folder(SUM_Folder& parent) const {
  SUM_Trace t("SUM_Folder::parent_folder");
  SUM_FOLDER_GUARD();
  int root = 0;
  int st = is_root(root);
  if (st) return st;
  if (root) return SUM_NOT_FOUND;
  uint32_t p = 0;
  // Both schemes keep the folder's parent in one record.
  st = vob_wkf_folder_get_parent(vob().handle(), dbid(), &p);
  if (st) return st;
  parent = vob().supports_fc_objs() ? SUM_Folder(vob(), p) : convert(SUM_VobObject(vob(), p));
  return parent.is_null() ? SUM_FAILED : 0;
}

int SUM_Folder::has_projects_or_subfolders(int& out) const {
  SUM_FOLDER_GUARD();
  return vob_wkf_folder_has_children(vob().handle(), dbid(), &out);
}

SUM_FolderIter* SUM_Folder::subfolders() const {
  const unsigned id = dbid();
  const bool fc = vob().supports_fc_objs();
  auto read = [id, fc](vob_vob_h_t_struct* h, vob_cursor_h_t_struct** c, int max, uint32_t* out,
                       int* n) {
    return fc ? vob_wkf_folder_get_child_folders(h, id, c, max, out, n)
              : vob_act_next_child_activities(h, id, c, max, out, n);
  };
  auto make = [fc](const SUM_Vob& v, unsigned d) {
    return fc ? SUM_Folder(v, d) : SUM_Folder::convert(SUM_VobObject(v, d));
  };
  return new SUM_IdIter<SUM_FolderIter, SUM_Folder>(vob(), read, make, true,
                                                    is_null() ? SUM_INT_ERROR : 0);
}

SUM_ProjectIter* SUM_Folder::projects() const {
  const unsigned id = dbid();
  const bool fc = vob().supports_fc_objs();
  auto read = [id, fc](vob_vob_h_t_struct* h, vob_cursor_h_t_struct** c, int max, uint32_t* out,
                       int* n) {
    return fc ? vob_wkf_folder_get_child_projects(h, id, c, max, out, n)
              : vob_act_next_child_activities(h, id, c, max, out, n);
  };
  auto make = [fc](const SUM_Vob& v, unsigned d) {
    return fc ? SUM_Project(v, d) : SUM_Project::convert(SUM_VobObject(v, d));
  };
  return new SUM_IdIter<SUM_ProjectIter, SUM_Project>(vob(), read, make, true,
                                                      is_null() ? SUM_INT_ERROR : 0);
}

SUM_ProjectIter* SUM_Folder::project_templates() const {
  const unsigned id = dbid();
  auto read = [id](vob_vob_h_t_struct* h, vob_cursor_h_t_struct** c, int max, uint32_t* out,
                   int* n) { return vob_wkf_folder_get_project_templates(h, id, c, max, out, n); };
  auto make = [](const SUM_Vob& v, unsigned d) { return SUM_Project(v, d); };
  return new SUM_IdIter<SUM_ProjectIter, SUM_Project>(vob(), read, make, true,
                                                      is_null() ? SUM_INT_ERROR : 0);
}

int SUM_Folder::create(const char* name, const char* /*title*/, const SUM_Folder& parent,
                       const char* /*text*/, const char* comment, SUM_Folder& out) {
  SUM_Trace t("SUM_Folder::create");
  if (parent.is_null()) return SUM_LOG_INT_ERROR();
  SUM_String chosen;
  if (name) {
    chosen = name;
  } else {
    int st = generated_name(parent.vob(), chosen);
    if (st) return st;
  }
  const vob_mtype_t mtype = parent.vob().supports_fc_objs() ? kFolderMtype : kNodeMtype;
  if (!sum_utl_is_ok_name(chosen) || !sum_utl_is_unique_name(chosen, mtype, parent.vob()))
    return SUM_FAILED;
  SUM_TrigMkFolder trigger(parent, comment);
  int st = trigger.fire_preop();
  if (st) return st;
  SUM_EventInfo ev(comment, parent.vob(), OP_MK_FOLDER);
  uint32_t made = 0;
  if (parent.vob().supports_fc_objs()) {
    st = vob_wkf_folder_create(parent.vob().handle(), chosen, parent.dbid(), ev, &made);
  } else {
    unsigned type = 0;
    st = parent.vob().wk_obj(VOB_WKOBJ_ACTYPE_FOLDER, type);
    if (st == 0)
      st = vob_act_create(parent.vob().handle(), chosen, nullptr, type, parent.dbid(), ev, &made);
  }
  if (st) return st;
  out = SUM_Folder(parent.vob(), made);
  if (!parent.vob().supports_fc_objs()) {
    // A node that cannot be activated stays; out names it.
    int active = 0;
    st = out.make_active(active, nullptr, comment, OP_CH_FOLDER);
    if (st) return st;
  }
  trigger.fire_postop(out);
  return 0;
}

int SUM_Folder::create_subfolder(const char* name, const char* title, const char* text,
                                 const char* comment, SUM_Folder& out) {
  return create(name, title, *this, text, comment, out);
}

int SUM_Folder::create_project(const char* name, const char* second, const char* text,
                               const char* comment, SUM_Project& out) {
  SUM_Trace t("SUM_Folder::create_project");
  SUM_FOLDER_GUARD();
  SUM_Folder here = *this;
  return SUM_Project::create(name, second, here, text, comment, 0, out);
}

int SUM_Folder::change_parent(SUM_Folder new_parent, const char* /*text*/, const char* comment) {
  SUM_Trace t("SUM_Folder::change_parent");
  SUM_FOLDER_GUARD();
  if (new_parent.is_null()) return SUM_LOG_INT_ERROR();
  // The repository's calls take one handle: a folder of another
  // repository cannot be named to them.
  if (new_parent.vob() != vob()) {
    imsg_print(IMSG_ERROR, nullptr, -1, "A folder cannot move to another repository.\n");
    return SUM_FAILED;
  }
  SUM_TrigChFolder trigger(*this, new_parent, comment);
  int st = trigger.fire_preop();
  if (st) return st;
  SUM_EventInfo ev(comment, vob(), OP_CH_FOLDER);
  st = vob().supports_fc_objs()
           ? vob_wkf_folder_set_parent(vob().handle(), dbid(), new_parent.dbid(), ev)
           : vob_act_move(vob().handle(), dbid(), new_parent.dbid(), ev);
  if (st) return st;
  trigger.fire_postop(SUM_Folder());
  return 0;
}

int SUM_Folder::set_name(const char* name, const char* comment) {
  SUM_Trace t("SUM_Folder::set_name");
  SUM_FOLDER_GUARD();
  const SUM_String n(name ? name : "");
  if (!sum_utl_is_ok_name(n) ||
      !sum_utl_is_unique_name(n, vob().supports_fc_objs() ? kFolderMtype : kNodeMtype, vob()))
    return SUM_FAILED;
  SUM_TrigChFolder trigger(*this, SUM_VobObject(), comment);
  int st = trigger.fire_preop();
  if (st == 0) st = SUM_NamedObject::set_name(name, comment);
  if (st) return st;
  trigger.fire_postop(SUM_Folder());
  return 0;
}

int SUM_Folder::title(SUM_String& out) const {
  SUM_FOLDER_GUARD();
  if (vob().supports_fc_objs()) return name(out);
  const vob_act_info_t* i = info(0x1);
  if (!i) return SUM_FAILED;
  out = i->title ? i->title : "";
  return 0;
}

int SUM_Folder::set_title(const char* title, const char* comment, vob_op_t) {
  SUM_Trace t("SUM_Folder::set_title");
  SUM_FOLDER_GUARD();
  if (vob().supports_fc_objs()) return set_name(title, comment);
  SUM_TrigChFolder trigger(*this, SUM_VobObject(), comment);
  int st = trigger.fire_preop();
  if (st) return st;
  SUM_EventInfo ev(comment, vob(), OP_CH_FOLDER);
  st = vob_act_set_title(vob().handle(), dbid(), title ? title : "", ev);
  if (st) return st;
  trigger.fire_postop(SUM_Folder());
  return 0;
}

int SUM_Folder::set_display_name(const char* name, const char* comment) {
  if (vob().supports_fc_objs()) return set_name(name, comment);
  return set_title(name, comment, 0);
}

int SUM_Folder::ok_to_destroy(int& ok) const {
  SUM_Trace t("SUM_Folder::ok_to_destroy");
  SUM_FOLDER_GUARD();
  ok = 1;
  int referenced = 0;
  int st = vob_obj_refd_by_trtype(vob().handle(), dbid(), &referenced);
  if (st) return st;
  if (referenced) {
    ok = 0;
    return print_sum(IMSG_ERROR, MSG_TRTYPE_REF, any_name());
  }
  int children = 0, root = 0;
  st = has_projects_or_subfolders(children);
  if (st == 0) st = is_root(root);
  if (st) return st;
  if (root) {
    ok = 0;
    return print_sum(IMSG_ERROR, MSG_ROOT);
  }
  if (children) {
    ok = 0;
    return print_sum(IMSG_ERROR, MSG_HAS_CHILDREN);
  }
  return 0;
}

int SUM_Folder::destroy(const char* text, const char* comment, OVBehavior) {
  SUM_Trace t("SUM_Folder::destroy");
  SUM_FOLDER_GUARD();
  SUM_TrigRmFolder trigger(*this, comment);
  int st = trigger.fire_preop();
  if (st) return st;
  st = destroy_util(0, text, comment, OP_RM_FOLDER);
  if (st) return st;
  trigger.fire_postop(SUM_Folder());
  *this = SUM_Folder();
  return 0;
}

int SUM_Folder::destroy_util(int, const char*, const char* comment, vob_op_t op) {
  int ok = 0;
  int st = ok_to_destroy(ok);
  if (st) return st;
  if (!ok) return SUM_FAILED;
  SUM_EventInfo ev(comment, vob(), op);
  // Both schemes keep one folder record; the repository removes it whole.
  return vob_wkf_folder_delete(vob().handle(), dbid(), ev);
}

extern "C" int sum_folder_set_name(uint32_t object, vob_vob_h_t_struct* vob, const char* name,
                                   const char* comment) {
  SUM_Vob v;
  int st = SUM_Vob::construct_from_handle(vob, v);
  if (st) return st;
  SUM_Folder folder(v, object);
  return folder.set_name(name, comment);
}
