// sum_project.cpp - SUM_Project: conversion and selectors, naming with the
// change-project trigger, its folder and moves between folders, its
// integration stream and other streams, rights and removal, and the
// iterators over a project's streams and over every project of a project
// repository.
//
// The change-project and remove-project trigger classes are the trigger
// library's; until they land the base trigger fires with the project
// operation codes (103 change, 104 remove).  The project's settings (its
// policies, template) and its tracking-product binding are read through
// the small functions at the top, which answer as for a project that has
// none of them until their Parts land.
#include <memory>

#include "sum/sum_activity.h"
#include "sum/sum_cache.h"
#include "sum/sum_event_info.h"
#include "sum/sum_folder.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_utl_name.h"
#include "sum_id_iter.h"
#include "sum_int_error.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

enum {
  MSG_HAS_INT = 0,
  MSG_CANNOT_REPLACE = 1,
  MSG_HAS_STREAMS = 5,
  MSG_NO_INT = 25,
  MSG_TITLE_LOCKED = 27,
  MSG_NAME_LOCKED = 45,
  MSG_SUSPENDED = 47,
  MSG_NO_DEVSTREAMS = 68,
  MSG_TRTYPE_REF = 70,
};
enum { OP_CH_PROJECT = 103, OP_RM_PROJECT = 104 };
enum { POLICY_CHPROJECT_UNRESTRICTED = 12, POLICY_PROJECT_MODEL = 14 };
constexpr vob_mtype_t kProjectMtype = 37;
constexpr vob_mtype_t kNodeMtype = 28;
constexpr int kLocked = 1040;
const char* const kIntStream = "SUM_PROJ_INT_STREAM";

#define SUM_PROJECT_GUARD() \
  if (is_null()) return SUM_LOG_INT_ERROR()

void say(int index, const char* arg = nullptr) {
  imsg_print(IMSG_ERROR, _sum_project_sum_msg_table_adr(), index, arg);
}

// The project's policy values are the project settings' (not kept yet):
// no policy is set.
int project_policy(const SUM_Project&, int, SUM_String&) {
  return SUM_NOT_FOUND;
}

// The project's streams: every depth or the direct ones, with or without
// its integration stream.
class StreamsInProjectIter : public SUM_StreamIter {
 public:
  StreamsInProjectIter(const SUM_Project& project, int recursive, int with_int)
      : m_project(project), m_recursive(recursive), m_with_int(with_int) {
    if (!with_int) m_init = project.default_integration_stream(m_int);
    const unsigned id = project.dbid();
    auto read = [id, recursive](vob_vob_h_t_struct* h, vob_cursor_h_t_struct** c, int max,
                                uint32_t* out, int* n) {
      return recursive ? vob_wkf_project_next_all_streams(h, id, c, max, out, n)
                       : vob_wkf_project_next_child_streams(h, id, c, max, out, n);
    };
    auto make = [](const SUM_Vob& v, unsigned d) { return SUM_Stream(v, d); };
    m_ids = std::make_unique<SUM_IdIter<SUM_StreamIter, SUM_Stream>>(project.vob(), read, make,
                                                                     false, m_init);
  }
  void first() override {
    m_ids->first();
    skip_int();
  }
  void next() override {
    m_ids->next();
    skip_int();
  }
  int is_done() const override { return m_ids->is_done(); }
  int status() const override { return m_ids->status(); }
  SUM_Stream& current_item() override { return m_ids->current_item(); }

 private:
  void skip_int() {
    if (!m_with_int && !m_ids->is_done() && m_ids->current_item() == m_int) m_ids->next();
  }
  SUM_Project m_project;
  int m_recursive;
  int m_with_int;
  int m_init = 0;
  SUM_Stream m_int;
  std::unique_ptr<SUM_IdIter<SUM_StreamIter, SUM_Stream>> m_ids;
};

// Every project of a project repository: the root folder's, then those of
// its subfolders breadth first.
class AllProjectsIter : public SUM_ProjectIter {
 public:
  explicit AllProjectsIter(const SUM_Vob& vob) : m_vob(vob) {}
  ~AllProjectsIter() override { delete m_folder_iter; }
  void first() override {
    delete m_folder_iter;
    m_folder_iter = nullptr;
    m_folders.clear();
    m_next = 0;
    unsigned root = 0;
    m_status = m_vob.wk_obj(VOB_WKOBJ_ROOT_FOLDER, root);
    if (m_status == 0 && root) m_folders.append(SUM_Folder(m_vob, root));
    advance();
  }
  void next() override {
    if (m_folder_iter) m_folder_iter->next();
    advance();
  }
  int is_done() const override {
    return ((!m_folder_iter || m_folder_iter->is_done()) && m_next >= m_folders.length()) ? 1 : 0;
  }
  int status() const override { return m_status; }
  SUM_Project& current_item() override {
    m_current = m_folder_iter ? m_folder_iter->current_item() : SUM_Project();
    return m_current;
  }

 private:
  void advance() {
    while (m_next < m_folders.length() && (!m_folder_iter || m_folder_iter->is_done())) {
      if (m_folder_iter && m_folder_iter->status()) m_status = m_folder_iter->status();
      delete m_folder_iter;
      SUM_Folder f = m_folders[m_next++];
      m_folder_iter = f.projects();
      m_folder_iter->first();
      SUM_FolderIter* subs = f.subfolders();
      for (subs->first(); !subs->is_done(); subs->next()) m_folders.append(subs->current_item());
      if (subs->status()) m_status = subs->status();
      delete subs;
    }
  }
  SUM_Vob m_vob;
  SUM_FolderList m_folders;
  unsigned m_next = 0;
  SUM_ProjectIter* m_folder_iter = nullptr;
  int m_status = 0;
  SUM_Project m_current;
};

// A project's integration stream, read once a command: listings ask it
// for every stream line.  Only answers found are kept.
SUM_Cache<SUM_VobObject, SUM_Stream>& integration_cache() {
  static auto* cache = new SUM_Cache<SUM_VobObject, SUM_Stream>("Project_to_integration", 0);
  return *cache;
}

}  // namespace

SUM_Project SUM_Project::convert(const SUM_VobObject& object) {
  if (!sum__is_method_kind(object, kProjectMtype, VOB_WKOBJ_ACTYPE_PROJECT)) return SUM_Project();
  return SUM_Project(object.vob(), object.dbid());
}

int SUM_Project::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                         SUM_Project& out) {
  SUM_Trace t("SUM_Project::construct_from_selector");
  if (sum__selector_of_other_kind(selector, VOB_OBJSEL_PROJECT)) return SUM_FAILED;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  int st =
      vob_resolve_general(selector, VOB_OBJSEL_PROJECT, vob.handle(), flag ? 1 : 0, &h, &d, 0, 0);
  if (st) return st;
  out = convert(SUM_VobObject(SUM_Vob(h), d));
  return out.is_null() ? SUM_FAILED : 0;
}

int SUM_Project::construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                         SUM_Project& out) {
  return construct_from_selector(selector, vob, 0, out);
}

SUM_ProjectIter* SUM_Project::list_projects(const SUM_Vob& pvob) {
  return new AllProjectsIter(pvob);
}

SUM_StreamIter* SUM_Project::streams() const {
  return new StreamsInProjectIter(*this, 1, 1);
}

SUM_StreamIter* SUM_Project::stream_templates() const {
  const unsigned id = dbid();
  auto read = [id](vob_vob_h_t_struct* h, vob_cursor_h_t_struct** c, int max, uint32_t* out,
                   int* n) {
    return vob_wkf_project_next_child_stream_templates(h, id, c, max, out, n);
  };
  auto make = [](const SUM_Vob& v, unsigned d) { return SUM_Stream(v, d); };
  return new SUM_IdIter<SUM_StreamIter, SUM_Stream>(vob(), read, make, false,
                                                    is_null() ? SUM_INT_ERROR : 0);
}

int SUM_Project::get_blname_template(SUM_String& out) const {
  out = "basename";
  SUM_PolicyList list;
  if (is_null() || policy(list) != 0) return 0;
  int at = list.find(SUM_Policy(SUM_POLICY_BASELINE_NAMING_TEMPLATE));
  if (at >= 0) out = list[static_cast<unsigned>(at)].value();
  return 0;
}

int SUM_Project::get_blname_template_list(SUM_StringList& out) const {
  SUM_String text;
  int st = get_blname_template(text);
  if (st) return st;
  out.clear();
  const char* s = text;
  const char* start = s;
  for (;; ++s) {
    if (*s == '_' || *s == '\0') {
      out.append(SUM_String(start, static_cast<int>(s - start)));
      if (*s == '\0') break;
      start = s + 1;
    }
  }
  return 0;
}

// ---- naming ----

int SUM_Project::set_name(const char* name, const char* comment) {
  SUM_Trace t("SUM_Project::set_name");
  SUM_PROJECT_GUARD();
  SUM_String old;
  int st = SUM_NamedObject::name(old);
  if (st) return st;
  if (name && old == name) return 0;
  const SUM_String n(name ? name : "");
  if (!sum_utl_is_ok_name(n) ||
      !sum_utl_is_unique_name(n, vob().supports_fc_objs() ? kProjectMtype : kNodeMtype, vob()))
    return SUM_FAILED;
  int locked = 0;
  if ((st = is_locked(locked))) return st;
  if (locked) {
    say(MSG_NAME_LOCKED);
    return kLocked;
  }
  if ((st = check_permission())) return st;
  SUM_OVEnableStatus ov = OV_NOT_ENABLED;
  int enabled = 0;
  if ((st = is_ov_enabled(enabled, 1)) || (st = get_ov_status(ov))) return st;
  if (ov == OV_SUSPENDED) {
    say(MSG_SUSPENDED);
    return SUM_FAILED;
  }
  SUM_TrigChProj trigger(*this, SUM_VobObject(), comment);
  if ((st = trigger.fire_preop())) return st;
  st = SUM_NamedObject::set_name(name, comment);
  trigger.fire_postop(SUM_Project());
  return st;
}

extern "C" int sum_project_set_name(uint32_t object, vob_vob_h_t_struct* vob, const char* name,
                                    const char* comment) {
  SUM_Vob v;
  int st = SUM_Vob::construct_from_handle(vob, v);
  if (st) return st;
  SUM_Project project(v, object);
  return project.set_name(name, comment);
}

int SUM_Project::title(SUM_String& out) const {
  SUM_PROJECT_GUARD();
  if (vob().supports_fc_objs()) return name(out);
  const vob_act_info_t* i = info(0x1);
  if (!i) return SUM_FAILED;
  out = i->title ? i->title : "";
  return 0;
}

int SUM_Project::set_title(const char* title, const char* comment, vob_op_t) {
  SUM_Trace t("SUM_Project::set_title");
  SUM_PROJECT_GUARD();
  SUM_String old;
  int st = this->title(old);
  if (st) return st;
  if (title && old == title) return 0;
  int locked = 0;
  if ((st = is_locked(locked))) return st;
  if (locked) {
    say(MSG_TITLE_LOCKED);
    return kLocked;
  }
  SUM_TrigChProj trigger(*this, SUM_VobObject(), comment);
  if ((st = trigger.fire_preop())) return st;
  int enabled = 0;
  if ((st = check_permission()) || (st = is_ov_enabled(enabled, 1))) return st;
  if (vob().supports_fc_objs()) {
    st = set_name(title, comment);
  } else {
    SUM_EventInfo ev(comment, vob(), OP_CH_PROJECT);
    st = vob_act_set_title(vob().handle(), dbid(), title ? title : "", ev);
  }
  trigger.fire_postop(SUM_Project());
  return st;
}

int SUM_Project::set_display_name(const char* name, const char* comment) {
  return set_title(name, comment, 0);
}

// ---- the folder tree ----

int SUM_Project::folder(SUM_Folder& out) const {
  SUM_Trace t("SUM_Project::folder");
  SUM_PROJECT_GUARD();
  uint32_t f = 0;
  int st = vob_wkf_project_get_parent(vob().handle(), dbid(), &f);
  if (st) return st;
  int templ = 0;
  if ((st = is_template_project(templ))) return st;
  out = vob().supports_fc_objs() || templ ? SUM_Folder(vob(), f)
                                          : SUM_Folder::convert(SUM_VobObject(vob(), f));
  return out.is_null() ? SUM_FAILED : 0;
}

int SUM_Project::change_parent(SUM_Folder new_folder, const char*, const char* comment) {
  SUM_Trace t("SUM_Project::change_parent");
  SUM_PROJECT_GUARD();
  if (new_folder.is_null()) return SUM_LOG_INT_ERROR();
  SUM_TrigChProj trigger(*this, new_folder, comment);
  int st = trigger.fire_preop();
  if (st) return st;
  if ((st = check_permission())) return st;
  if (new_folder.vob() != vob()) {
    imsg_print(IMSG_ERROR, nullptr, -1, "A project cannot move to another repository.\n");
    return SUM_FAILED;
  }
  // The root folder files the template: filed in another folder as well, it
  // would be a template and an ordinary project at once.
  int templ = 0;
  if ((st = is_template_project(templ))) return st;
  if (templ) {
    imsg_print(IMSG_ERROR, nullptr, -1, "The project template stays in the root folder.\n");
    return SUM_FAILED;
  }
  SUM_EventInfo ev(comment, vob(), OP_CH_PROJECT);
  st = vob().supports_fc_objs()
           ? vob_wkf_project_set_parent(vob().handle(), dbid(), new_folder.dbid(), ev)
           : vob_act_move(vob().handle(), dbid(), new_folder.dbid(), ev);
  if (st) return st;
  trigger.fire_postop(SUM_Project());
  return 0;
}

// ---- streams ----

int SUM_Project::has_streams(int& answer) const {
  SUM_PROJECT_GUARD();
  return vob_wkf_project_has_children(vob().handle(), dbid(), &answer);
}

int SUM_Project::default_integration_stream(SUM_Stream& out) const {
  SUM_Trace t("SUM_Project::default_integration_stream");
  SUM_PROJECT_GUARD();
  if (integration_cache().lookup(*this, out)) return 0;
  int exists = 0;
  SUM_String sel;
  int st = pvar_exists(kIntStream, exists);
  if (st == 0 && exists) st = pvar(kIntStream, sel);
  if (st) {
    say(MSG_NO_INT, any_name());
    return st;
  }
  if (!exists || sel.IsEmpty()) return SUM_NOT_FOUND;
  st = SUM_Stream::construct_from_selector(sel, SUM_Vob(), out);
  if (st)
    say(MSG_NO_INT, any_name());
  else
    integration_cache().enter(*this, out);
  return st;
}

int SUM_Project::set_default_integration_stream(const SUM_Stream& stream, int replace) {
  SUM_Trace t("SUM_Project::set_default_integration_stream");
  SUM_PROJECT_GUARD();
  if (!replace) {
    SUM_Stream have;
    int st = default_integration_stream(have);
    if (st == 0) {
      say(MSG_HAS_INT);
      return SUM_FAILED;
    }
    if (st != SUM_NOT_FOUND) return st;
  }
  SUM_String value;
  if (!stream.is_null()) {
    int st = stream.univ_selector(value);
    if (st) {
      say(MSG_CANNOT_REPLACE);
      return st;
    }
  }
  integration_cache().remove(*this);
  int st = set_pvar(kIntStream, value, 0, nullptr);
  if (st) say(MSG_CANNOT_REPLACE);
  return st;
}

int SUM_Project::default_rebase_stream(SUM_Stream& out) const {
  return default_integration_stream(out);
}

int SUM_Project::devstreams(SUM_StreamList& out, int recursive) const {
  SUM_Trace t("SUM_Project::devstreams");
  SUM_PROJECT_GUARD();
  out.clear();
  // The development streams hang below the integration stream: the
  // direct ones are its children.
  SUM_Stream integration;
  if (!recursive && default_integration_stream(integration) == 0) {
    SUM_StreamList direct;
    int st = integration.streams(direct, 0);
    if (st) return SUM_FAILED;
    for (unsigned i = 0; i < direct.length(); i++) out.append(direct[i]);
    return 0;
  }
  StreamsInProjectIter it(*this, 1, 0);
  for (it.first(); !it.is_done(); it.next()) out.append(it.current_item());
  return it.status() ? SUM_FAILED : 0;
}

int SUM_Project::has_devstreams(int& answer) const {
  SUM_Trace t("SUM_Project::has_devstreams");
  SUM_PROJECT_GUARD();
  SUM_Stream integration;
  int st = default_integration_stream(integration);
  if (st) {
    if (st == SUM_NOT_FOUND) say(MSG_NO_INT, any_name());
    return st;
  }
  st = vob_wkf_stream_has_child_streams(vob().handle(), integration.dbid(), &answer);
  if (st) say(MSG_NO_DEVSTREAMS, integration.any_name());
  return st;
}

int SUM_Project::is_single_stream_project(int& answer) {
  SUM_PROJECT_GUARD();
  SUM_String value;
  int st = project_policy(*this, POLICY_PROJECT_MODEL, value);
  answer = 0;
  if (st) return st == SUM_NOT_FOUND ? 0 : st;
  answer = value == "SIMPLE" ? 1 : 0;
  return 0;
}

// ---- rights ----

int SUM_Project::check_permission() const {
  SUM_PROJECT_GUARD();
  SUM_String value;
  if (project_policy(*this, POLICY_CHPROJECT_UNRESTRICTED, value) == 0 && value == "ENABLED")
    return 0;
  const uint32_t ids[1] = {dbid()};
  return vob().supports_fc_objs() ? vob_obj_wkf_check_permission(vob().handle(), 1, ids)
                                  : vob_act_check_permission(vob().handle(), 1, ids);
}

int SUM_Project::check_admin_permission_no_master() const {
  SUM_PROJECT_GUARD();
  int privileged = 0;
  int st = vob_ob_is_privileged(vob().handle(), &privileged);
  if (st) return st;
  return privileged ? 0 : SUM_FAILED;
}

int SUM_Project::check_templ_permission(vob_vob_h_t_struct* vob, unsigned dbid) {
  const uint32_t ids[1] = {dbid};
  // The older scheme shows the folder as an activity object.
  vob_mtype_t m = 0;
  int st = vob_obj_get_mtype(vob, dbid, &m);
  if (st) return st;
  return m == kNodeMtype ? vob_act_check_permission(vob, 1, ids)
                         : vob_obj_wkf_check_permission(vob, 1, ids);
}

// ---- removal ----

int SUM_Project::ok_to_destroy(int& ok) const {
  SUM_Trace t("SUM_Project::ok_to_destroy");
  SUM_PROJECT_GUARD();
  ok = 1;
  int referenced = 0;
  int st = vob_obj_refd_by_trtype(vob().handle(), dbid(), &referenced);
  if (st) return st;
  if (referenced) {
    ok = 0;
    say(MSG_TRTYPE_REF, any_name());
    return 0;
  }
  int has = 0;
  if ((st = has_streams(has))) return st;
  if (has) {
    ok = 0;
    say(MSG_HAS_STREAMS);
  }
  return 0;
}

int SUM_Project::destroy(const char*, const char* comment, OVBehavior) {
  SUM_Trace t("SUM_Project::destroy");
  SUM_PROJECT_GUARD();
  SUM_OVEnableStatus ov = OV_NOT_ENABLED;
  int st = get_ov_status(ov);
  if (st) return st;
  if (ov == OV_SUSPENDED) return SUM_FAILED;
  SUM_TrigRmProj trigger(*this, comment);
  if ((st = trigger.fire_preop())) return st;
  int ok = 0;
  if ((st = ok_to_destroy(ok))) return st;
  if (!ok) return SUM_FAILED;
  SUM_EventInfo ev(comment, vob(), OP_RM_PROJECT);
  // Both schemes keep one project record; the repository removes it whole.
  if ((st = vob_wkf_project_delete(vob().handle(), dbid(), ev))) return st;
  *this = SUM_Project();
  trigger.fire_postop(SUM_Project());
  return 0;
}

int SUM_Stream::is_ov_enabled(int& enabled) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  enabled = 0;
  SUM_Project project;
  int st = this->project(project);
  if (st == 0) st = project.is_ov_enabled(enabled, 0);
  return st;
}
