// sum_activity_ov.cpp - an activity's binding to a record of the
// change-request tracking product: SUM_OVEntityID, the link kept in two
// process variables of the activity, its checks against the project's
// binding, and the mark left when the activity changed while the project's
// binding was suspended.

#include <cstring>
#include <memory>

#include "nimbocore/nimbo_ca.h"
#include "sum/sum_activity.h"
#include "sum/sum_event_info.h"
#include "sum/sum_msg.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum_int_error.h"
#include "vob/vob_wkf.h"

namespace {

constexpr const char* kEntitydefVar = "NIMBO_ACT_ENTITYDEF_NAME";
constexpr const char* kDisplayVar = "NIMBO_ACT_DISPLAY_NAME";
constexpr const char* kSuspendedVar = "NIMBO_ACT_MODIFIED_WHILE_OV_SUSPENDED";
constexpr const char* kSuspendedValue = "ModifiedWhileOVSuspended";

// The inconsistencies a link check reports, after the common lead line.
enum {
  MSG_LEAD = 19,
  MSG_REPAIR = 22,
  MSG_ALREADY_LINKED = 23,
  MSG_PROJECT_NOT_ENABLED = 24,
  MSG_WRONG_DATABASE = 25,
  MSG_ALREADY_UNLINKED = 26,
  MSG_SHOULD_BE_LINKED = 27,
  MSG_LINKED_NOT_ENABLED = 28,
  MSG_NOT_LINKED_ENABLED = 32,
  MSG_HALF_LINKED = 33,
  MSG_USE_CHPROJECT = 38,
  MSG_PROJECT_ENABLED = 39
};

int failed(const SUM_Trace& t, int line, int status) {
  sum_trace_failure(t, line, status);
  return status;
}

int inconsistency(int which, int repair, const char* a, const char* b = nullptr,
                  const char* c = nullptr) {
  const imsg_catalog_t* cat = _sum_sum_msg_table_adr();
  imsg_print(IMSG_ERROR, cat, MSG_LEAD);
  imsg_print(IMSG_ERROR, cat, which, a, b, c);
  if (which == MSG_SHOULD_BE_LINKED) imsg_print(IMSG_ERROR, cat, MSG_USE_CHPROJECT);
  if (repair) imsg_print(IMSG_ERROR, cat, MSG_REPAIR);
  return SUM_FAILED;
}

int equal_nc(const SUM_String& a, const SUM_String& b) {
  return a.CompareNoCase(b) == 0 ? 1 : 0;
}

// The activity's two link variables.  A stored text that cannot be a
// record name is a broken link: reported as inconsistent linking.
int read_link(const SUM_Activity& a, SUM_String& entitydef, SUM_String& display) {
  int st = a.pvar(kEntitydefVar, entitydef);
  if (st == 0) st = a.pvar(kDisplayVar, display);
  if (st) return st;
  for (const SUM_String* v : {&entitydef, &display})
    if (!v->IsEmpty() && !SUM_OVEntityID::is_valid_name_text(*v, std::strlen(*v)))
      return inconsistency(MSG_HALF_LINKED, 1, a.any_name());
  return 0;
}

int project_of(const SUM_Activity& a, SUM_Project& project) {
  SUM_Stream s;
  int st = a.stream(s);
  if (st == 0) st = s.project(project);
  return st;
}

}  // namespace

// ---- SUM_OVEntityID ----

SUM_OVEntityID::SUM_OVEntityID(const SUM_String& user_db, const SUM_String& entitydef,
                               const SUM_String& display)
    : SUM_OVEntityID() {
  m_user_db = user_db;
  m_entitydef = entitydef;
  m_display = display;
}

SUM_OVEntityID::SUM_OVEntityID(const SUM_String& user_db, const SUM_String& entitydef,
                               const SUM_String& display, const SUM_String& connection)
    : SUM_OVEntityID(user_db, entitydef, display) {
  m_connection = connection;
}

SUM_OVEntityID::SUM_OVEntityID(const SUM_String& user_db, const SUM_String& entitydef,
                               const SUM_String& display, const SUM_String& connection,
                               const SUM_String& entitydef_dbid, const SUM_String& entity_dbid,
                               const SUM_String& object_uuid)
    : SUM_OVEntityID(user_db, entitydef, display, connection) {
  m_entitydef_dbid = entitydef_dbid;
  m_entity_dbid = entity_dbid;
  m_object_uuid = object_uuid;
}

void SUM_OVEntityID::connection_name(SUM_String& out) const {
  if (!m_connection.IsEmpty()) {
    out = m_connection;
    return;
  }
  std::string conn;
  if (CNimbo_CA_GetInfo::GetConnectionByUserDatabase(static_cast<const char*>(m_user_db), conn))
    conn.clear();
  out = conn.c_str();
}

int SUM_OVEntityID::operator==(const SUM_OVEntityID& o) const {
  return equal_nc(m_user_db, o.m_user_db) && equal_nc(m_entitydef, o.m_entitydef) &&
         equal_nc(m_display, o.m_display) && equal_nc(m_entitydef_dbid, o.m_entitydef_dbid) &&
         equal_nc(m_entity_dbid, o.m_entity_dbid) && equal_nc(m_object_uuid, o.m_object_uuid);
}

int SUM_OVEntityID::is_null() const {
  return m_user_db.IsEmpty() && m_entitydef.IsEmpty() && m_display.IsEmpty() ? 1 : 0;
}

void SUM_OVEntityID::set_null() {
  m_user_db = m_entitydef = m_display = m_connection = "";
  m_entitydef_dbid = m_entity_dbid = m_object_uuid = "";
}

int SUM_OVEntityID::is_valid_name_text(const char* text, size_t length) {
  if (!text || length == 0 || length > 255) return 0;
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return 0;
  }
  return 1;
}

// ---- the activity's link ----

#define SUM_ACT_GUARD() \
  if (is_null()) return failed(t, __LINE__, SUM_LOG_INT_ERROR())

int SUM_Activity::set_ov_enabled(const SUM_OVEntityID& record, int check) const {
  SUM_Trace t("SUM_Activity::set_ov_enabled");
  SUM_String db, def, disp;
  record.user_database_name(db);
  record.entitydef_name(def);
  record.display_name(disp);
  if (is_null() || db.IsEmpty() || def.IsEmpty() || disp.IsEmpty())
    return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  if (!SUM_OVEntityID::is_valid_name_text(def, std::strlen(def)) ||
      !SUM_OVEntityID::is_valid_name_text(disp, std::strlen(disp)))
    return failed(t, __LINE__, inconsistency(MSG_HALF_LINKED, 1, any_name()));
  SUM_String have_def, have_disp;
  int st = pvar(kEntitydefVar, have_def);
  if (st == 0) st = pvar(kDisplayVar, have_disp);
  if (st) return failed(t, __LINE__, st);
  if (check) {
    if (!have_def.IsEmpty() || !have_disp.IsEmpty())
      return failed(t, __LINE__, inconsistency(MSG_ALREADY_LINKED, 1, any_name()));
    SUM_Project project;
    SUM_Project::SUM_OVEnableStatus ov = SUM_Project::OV_NOT_ENABLED;
    int enabled = 0;
    st = project_of(*this, project);
    if (st == 0) st = project.is_ov_enabled(enabled, check);
    if (st == 0) st = project.get_ov_status(ov);
    if (st) return failed(t, __LINE__, st);
    if (ov == SUM_Project::OV_NOT_ENABLED)
      return failed(t, __LINE__,
                    inconsistency(MSG_PROJECT_NOT_ENABLED, 0, any_name(), project.any_name()));
    SUM_OVEntityID bound;
    st = project.bound_ov_entity_id(bound, check);
    if (st) return failed(t, __LINE__, st);
    SUM_String project_db;
    bound.user_database_name(project_db);
    if (!equal_nc(project_db, db))
      return failed(t, __LINE__, inconsistency(MSG_WRONG_DATABASE, 1, any_name(), db, project_db));
  }
  st = set_pvar(kEntitydefVar, def, 0, nullptr);
  if (st == 0) st = set_pvar(kDisplayVar, disp, 0, nullptr);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::clear_ov_enabled(int check) const {
  SUM_Trace t("SUM_Activity::clear_ov_enabled");
  SUM_ACT_GUARD();
  SUM_String def, disp;
  int st = pvar(kEntitydefVar, def);
  if (st == 0) st = pvar(kDisplayVar, disp);
  if (st) return failed(t, __LINE__, st);
  if (check) {
    if (def.IsEmpty() && disp.IsEmpty())
      return failed(t, __LINE__, inconsistency(MSG_ALREADY_UNLINKED, 1, any_name()));
    SUM_Project project;
    SUM_Project::SUM_OVEnableStatus ov = SUM_Project::OV_NOT_ENABLED;
    int enabled = 0;
    st = project_of(*this, project);
    if (st == 0) st = project.is_ov_enabled(enabled, check);
    if (st == 0) st = project.get_ov_status(ov);
    if (st) return failed(t, __LINE__, st);
    if (ov != SUM_Project::OV_NOT_ENABLED)
      return failed(t, __LINE__,
                    inconsistency(MSG_PROJECT_ENABLED, 0, any_name(), project.any_name()));
  }
  st = set_pvar(kEntitydefVar, "", 0, nullptr);
  if (st == 0) st = set_pvar(kDisplayVar, "", 0, nullptr);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::is_ov_enabled(int& linked, int check) const {
  SUM_Trace t("SUM_Activity::is_ov_enabled");
  SUM_ACT_GUARD();
  linked = 0;
  SUM_String def, disp;
  int st = read_link(*this, def, disp);
  if (st) return failed(t, __LINE__, st);
  if (def.IsEmpty() != disp.IsEmpty())
    return failed(t, __LINE__, inconsistency(MSG_HALF_LINKED, 1, any_name()));
  linked = def.IsEmpty() ? 0 : 1;
  if (!check) return 0;
  SUM_Project project;
  SUM_Project::SUM_OVEnableStatus ov = SUM_Project::OV_NOT_ENABLED;
  int enabled = 0;
  st = project_of(*this, project);
  if (st == 0) st = project.is_ov_enabled(enabled, check);
  if (st == 0) st = project.get_ov_status(ov);
  if (st) return failed(t, __LINE__, st);
  if (ov == SUM_Project::OV_SUSPENDED) return 0;
  if (linked && !enabled)
    return failed(t, __LINE__,
                  inconsistency(MSG_LINKED_NOT_ENABLED, 0, any_name(), project.any_name()));
  if (!linked && enabled)
    return failed(t, __LINE__,
                  inconsistency(MSG_NOT_LINKED_ENABLED, 0, any_name(), project.any_name()));
  return 0;
}

int SUM_Activity::bound_ov_entity_id(SUM_OVEntityID& out, int check) const {
  SUM_Trace t("SUM_Activity::bound_ov_entity_id");
  SUM_ACT_GUARD();
  SUM_Project project;
  SUM_OVEntityID bound;
  int st = project_of(*this, project);
  if (st == 0) st = project.bound_ov_entity_id(bound, check);
  if (st) return failed(t, __LINE__, st);
  SUM_String db, def, disp;
  bound.user_database_name(db);
  st = read_link(*this, def, disp);
  if (st) return failed(t, __LINE__, st);
  if (check) {
    if (!def.IsEmpty() && !disp.IsEmpty()) {
      int enabled = 0;
      st = project.is_ov_enabled(enabled, check);
      if (st) return failed(t, __LINE__, st);
      if (!enabled)
        return failed(t, __LINE__,
                      inconsistency(MSG_LINKED_NOT_ENABLED, 0, any_name(), project.any_name()));
    } else {
      return failed(t, __LINE__, inconsistency(MSG_SHOULD_BE_LINKED, 0, any_name()));
    }
  }
  out.set_user_database_name(db);
  out.set_entitydef_name(def);
  out.set_display_name(disp);
  return 0;
}

int SUM_Activity::modified_while_OV_suspended(int& set) const {
  SUM_Trace t("SUM_Activity::modified_while_OV_suspended");
  SUM_ACT_GUARD();
  int st = pvar_exists(kSuspendedVar, set);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::set_modified_while_OV_suspended() const {
  SUM_Trace t("SUM_Activity::set_modified_while_OV_suspended");
  SUM_ACT_GUARD();
  int st = set_pvar(kSuspendedVar, kSuspendedValue, 0, nullptr);
  return st ? failed(t, __LINE__, st) : 0;
}

int SUM_Activity::unset_modified_while_OV_suspended() const {
  SUM_Trace t("SUM_Activity::unset_modified_while_OV_suspended");
  SUM_ACT_GUARD();
  int st = delete_pvar(kSuspendedVar, 0);
  return st ? failed(t, __LINE__, st) : 0;
}

// ---- the tracking product around a change-activity command ----

namespace {

enum {
  MSG_CHECKOUTS_NOT_DELIVERED = 58,
  MSG_UNABLE_CHECKIN_FILES = 55,
  MSG_OV_ACTIVITY_FAILED = 56,
  MSG_NOT_OV_ENABLED = 57,
  MSG_POST_POLICY_FAILED = 62,
  MSG_SUSPENDED_MODE = 67
};

void ov_error(int index, const char* a = nullptr) {
  imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), index, a);
}

// The link and suspended-mode checks every tracking-product action starts
// with; the project comes back for the policies.
int linked_and_active(const SUM_Activity& a, SUM_Project& project) {
  int linked = 0;
  int st = a.is_ov_enabled(linked, 1);
  if (st) return st;
  if (!linked) {
    ov_error(MSG_NOT_OV_ENABLED, a.any_name());
    return SUM_FAILED;
  }
  SUM_Project::SUM_OVEnableStatus ov = SUM_Project::OV_NOT_ENABLED;
  st = project_of(a, project);
  if (st == 0) st = project.get_ov_status(ov);
  if (st) return st;
  if (ov == SUM_Project::OV_SUSPENDED) {
    ov_error(MSG_SUSPENDED_MODE);
    return SUM_FAILED;
  }
  return 0;
}

}  // namespace

int SUM_Activity::set_title_from_Ostrova(const SUM_String& title, const SUM_String& comment) const {
  SUM_Trace t("SUM_Activity::set_title_from_Ostrova");
  SUM_ACT_GUARD();
  SUM_TrigChAct trigger(*this, comment, SUM_Activity(), SUM_Activity(), SUM_Version(), "");
  int st = trigger.fire_preop();
  if (st) return failed(t, __LINE__, st);
  SUM_EventInfo ev(comment, vob(), 0);
  st = vob().supports_fc_objs() ? vob_wkf_activity_set_headline(vob().handle(), dbid(), title, ev)
                                : vob_act_set_title(vob().handle(), dbid(), title, ev);
  if (st) return failed(t, __LINE__, st);
  trigger.fire_postop(SUM_Activity());
  return 0;
}

int SUM_Activity::is_in_single_stream_project(int& single) const {
  SUM_Trace t("SUM_Activity::is_in_single_stream_project");
  SUM_ACT_GUARD();
  single = 0;
  SUM_Project project;
  int st = project_of(*this, project);
  if (st) return failed(t, __LINE__, st);
  // The streams of the project: one when the iteration stops after the first.
  std::unique_ptr<SUM_StreamIter> it(project.streams());
  if (!it) return failed(t, __LINE__, SUM_LOG_INT_ERROR());
  int n = 0;
  for (it->first(); !it->is_done() && n < 2; it->next()) n++;
  if (it->status()) return failed(t, __LINE__, it->status());
  single = n == 1 ? 1 : 0;
  return 0;
}

int SUM_Activity::ovaction_preop(const char* comment) const {
  SUM_Trace t("SUM_Activity::ovaction_preop");
  SUM_ACT_GUARD();
  SUM_Project project;
  int st = linked_and_active(*this, project);
  if (st) return failed(t, __LINE__, st);
  SUM_TrigChAct trigger(*this, comment, SUM_Activity(), SUM_Activity(), SUM_Version(), "");
  if ((st = trigger.fire_preop()) != 0) return failed(t, __LINE__, st);
  int on = 0;
  st = CNimbo_CA_Policy::DoOVActionBeforeChact_IsPolicyEnabled(project.any_name(), on);
  if (st) return failed(t, __LINE__, st);
  if (on && (st = CNimbo_CA_Policy::DoOVActionBeforeChact_RunPolicy(any_name())) != 0) {
    ov_error(MSG_OV_ACTIVITY_FAILED, any_name());
    return failed(t, __LINE__, st);
  }
  return 0;
}

int SUM_Activity::ovaction_postop(const char* comment) const {
  SUM_Trace t("SUM_Activity::ovaction_postop");
  SUM_ACT_GUARD();
  SUM_Project project;
  int st = linked_and_active(*this, project);
  if (st) return failed(t, __LINE__, st);
  SUM_TrigChAct trigger(*this, comment, SUM_Activity(), SUM_Activity(), SUM_Version(), "");
  int action = 0, transition = 0;
  st = CNimbo_CA_Policy::DoOVActionAfterChact_IsPolicyEnabled(project.any_name(), action);
  if (st == 0)
    st = CNimbo_CA_Policy::DoOVTransAfterChact_IsPolicyEnabled(project.any_name(), transition);
  if (st) return failed(t, __LINE__, st);
  if (!action && !transition) return 0;
  if (action && (st = CNimbo_CA_Policy::DoOVActionAfterChact_RunPolicy(any_name())) != 0) {
    ov_error(MSG_POST_POLICY_FAILED, any_name());
    return failed(t, __LINE__, st);
  }
  if (transition && (st = CNimbo_CA_Policy::DoOVTransAfterChact_RunPolicy(any_name())) != 0) {
    ov_error(MSG_OV_ACTIVITY_FAILED, any_name());
    return failed(t, __LINE__, st);
  }
  unset_from_all_views(nullptr, 1, 1);
  trigger.fire_postop(SUM_Activity());
  return 0;
}

int SUM_Activity::ovaction(const SUM_View& view, const char* comment,
                           cmd_findmerge_cb& callbacks) const {
  SUM_Trace t("SUM_Activity::ovaction");
  SUM_ACT_GUARD();
  SUM_Project project;
  int st = linked_and_active(*this, project);
  if (st == 0) st = ovaction_preop(comment);
  if (st) return failed(t, __LINE__, st);
  int has = 0;
  if ((st = has_checkouts(has)) != 0) return failed(t, __LINE__, st);
  if (has) {
    SUM_Stream s;
    int integration = 0;
    st = stream(s);
    if (st == 0) st = s.is_integration_stream(integration);
    if (st) return failed(t, __LINE__, st);
    if (!integration)
      imsg_print(IMSG_WARNING, _sum_sum_msg_table_adr(), MSG_CHECKOUTS_NOT_DELIVERED, any_name());
    int stopped = 0;
    if ((st = checkin(view, callbacks, stopped, comment, 0, nullptr)) != 0) {
      ov_error(MSG_UNABLE_CHECKIN_FILES);
      return failed(t, __LINE__, st);
    }
  }
  return ovaction_postop(comment);
}
