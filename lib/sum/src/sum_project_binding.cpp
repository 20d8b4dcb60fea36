// sum_project_binding.cpp - a project's binding to a record of the tracking
// product: how it is stored in the project's pvars, read, checked against
// the project repository's own binding, made, suspended, resumed and
// removed; the tracking product's policies and record types as a project
// sees them.  The talking to the tracking product is libnimbocore's.
//
// Pvars of the project: "NIMBO_PROJ_ENTITYDEF_NAME" (not empty exactly
// when bound), "NIMBO_VOB_USER_DATABASE_NAME" (feature level 3 on),
// "NIMBO_PROJ_ENABLED_SUSPENDED" ("EnabledButSuspended" while suspended),
// "NIMBO_ALLOW_SUBMIT_FROM_TOLVANE", "NIMBO_ENTDEF_NAME_LIST(_CACHE)".  The
// project repository's own binding (older repositories keep the user
// database there only) is "NIMBO_VOB_USER_DATABASE_NAME" on its repository
// object.
#include <memory>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "nimbocore/nimbo_ca.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum_int_error.h"

extern "C" const imsg_catalog_t* _sum_project_sum_msg_table_adr(void);

namespace {

constexpr const char* kEntityDef = "NIMBO_PROJ_ENTITYDEF_NAME";
constexpr const char* kUserDb = "NIMBO_VOB_USER_DATABASE_NAME";
constexpr const char* kSuspended = "NIMBO_PROJ_ENABLED_SUSPENDED";
constexpr const char* kSuspendedText = "EnabledButSuspended";
constexpr const char* kAllowSubmit = "NIMBO_ALLOW_SUBMIT_FROM_TOLVANE";
constexpr const char* kNameList = "NIMBO_ENTDEF_NAME_LIST";
constexpr const char* kNameListCache = "NIMBO_ENTDEF_NAME_LIST_CACHE";

enum {
  MSG_INCONSISTENT = 7,
  MSG_REPAIR = 8,
  MSG_WRONG_DB = 9,
  MSG_WRONG_TITLE = 10,
  MSG_ALREADY_ENABLED = 11,
  MSG_ALREADY_DISABLED = 12,
  MSG_PVOB_NOT_ENABLED = 13,
  MSG_SHOULD_BE_ENABLED = 14,
  MSG_NO_USER_DB = 29,
  MSG_BAD_POLICY = 37,
  MSG_POLICY_UNKNOWN = 38,
  MSG_SUSPEND_NOT_ENABLED = 46,
  MSG_SUSPENDED = 47,
  MSG_RESUME_NOT_SUSPENDED = 48,
  MSG_ALREADY_SUSPENDED = 49,
  MSG_SUSPEND_DONE = 50,
  MSG_RESUME_NOT_ENABLED = 51,
  MSG_RESUME_DONE = 52,
  MSG_LOCKED_TITLE = 27,
  MSG_RECORD_TYPES = 69,
};

const imsg_catalog_t* cat() {
  return _sum_project_sum_msg_table_adr();
}

// The three messages of a data inconsistency, then 1001.
int inconsistency(int index, const char* a1, const char* a2 = nullptr, const char* a3 = nullptr) {
  imsg_print(IMSG_ERROR, cat(), MSG_INCONSISTENT);
  imsg_print(IMSG_ERROR, cat(), index, a1, a2, a3);
  imsg_print(IMSG_ERROR, cat(), MSG_REPAIR);
  return SUM_FAILED;
}

// The project repository's repository object, whose pvar holds its binding.
SUM_ActivityBase pvob_object(const SUM_Vob& pvob) {
  unsigned dbid = 0;
  pvob.wk_obj(VOB_WKOBJ_VOB, dbid);
  return SUM_ActivityBase(pvob, dbid);
}

int pvob_user_database(const SUM_Vob& pvob, SUM_String& out) {
  out = "";
  SUM_ActivityBase o = pvob_object(pvob);
  return o.is_null() ? SUM_LOG_INT_ERROR() : o.pvar(kUserDb, out);
}

int below_level_3(const SUM_Vob& pvob, int& below) {
  below = 0;
  return pvob.is_feature_level_lt(3, below);
}

std::string text(const SUM_String& s) {
  return static_cast<const char*>(s);
}

std::string selector_of(const SUM_VobObject& o) {
  SUM_String sel;
  if (o.selector(sel) != 0) return o.any_name();
  return text(sel);
}

}  // namespace

// ---- reading the binding ----

int SUM_Project::get_ov_status(SUM_OVEnableStatus& out) const {
  SUM_Trace t("SUM_Project::get_ov_status");
  if (is_null()) return SUM_LOG_INT_ERROR();
  out = OV_NOT_ENABLED;
  int suspended = 0;
  int st = pvar_exists(kSuspended, suspended);
  if (st) return st;
  if (suspended) {
    out = OV_SUSPENDED;
    return 0;
  }
  SUM_String def;
  if ((st = pvar(kEntityDef, def)) != 0) return st;
  if (!def.IsEmpty()) out = OV_ENABLED;
  return 0;
}

int SUM_Project::is_ov_enabled(int& enabled, int check) const {
  SUM_Trace t("SUM_Project::is_ov_enabled");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_OVEnableStatus s = OV_NOT_ENABLED;
  int st = get_ov_status(s);
  if (st) return st;
  enabled = s == OV_ENABLED ? 1 : 0;
  if (!check) return 0;
  SUM_String pvob_db;
  int below = 0;
  if ((st = pvob_user_database(vob(), pvob_db)) != 0 || (st = below_level_3(vob(), below)) != 0)
    return st;
  const bool pvob_bound = !pvob_db.IsEmpty();
  if (below) return enabled && !pvob_bound ? inconsistency(MSG_PVOB_NOT_ENABLED, any_name()) : 0;
  SUM_String db;
  if ((st = pvar(kUserDb, db)) != 0) return st;
  if (enabled && !pvob_bound && db.IsEmpty()) return inconsistency(MSG_NO_USER_DB, any_name());
  return 0;
}

int SUM_Project::get_ov_user_database(SUM_String& out, int check) const {
  SUM_Trace t("SUM_Project::get_ov_user_database");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int st = pvar(kUserDb, out);
  if (st == 0 && out.IsEmpty()) st = pvob_user_database(vob(), out);
  if (st) return st;
  if (check && out.IsEmpty()) return inconsistency(MSG_NO_USER_DB, any_name());
  return 0;
}

int SUM_Project::get_db_and_connection(SUM_String& database, SUM_String& connection) const {
  int st = get_ov_user_database(database, 1);
  if (st) return st;
  std::string c;
  st = CNimbo_CA_GetInfo::GetConnectionByUserDatabase(text(database), c);
  connection = c.c_str();
  return st;
}

int SUM_Project::bound_ov_entity_id(SUM_OVEntityID& out, int check) const {
  SUM_Trace t("SUM_Project::bound_ov_entity_id");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String db, def, title_text;
  int below = 0;
  int st = below_level_3(vob(), below);
  if (st) return st;
  st = below ? pvob_user_database(vob(), db) : get_ov_user_database(db, 0);
  if (st == 0) st = pvar(kEntityDef, def);
  if (st) return st;
  if (check && def.IsEmpty()) {
    imsg_print(IMSG_ERROR, cat(), MSG_SHOULD_BE_ENABLED, any_name());
    return SUM_FAILED;
  }
  if (check && db.IsEmpty()) return inconsistency(MSG_NO_USER_DB, any_name());
  if ((st = title(title_text)) != 0) return st;
  out = SUM_OVEntityID(db, def, title_text);
  return 0;
}

// ---- making and removing the binding ----

int SUM_Project::set_ov_enabled(const SUM_OVEntityID& id, int check) {
  SUM_Trace t("SUM_Project::set_ov_enabled");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String db, def, disp;
  id.user_database_name(db);
  id.entitydef_name(def);
  id.display_name(disp);
  if (db.IsEmpty() || def.IsEmpty() || disp.IsEmpty()) return SUM_LOG_INT_ERROR();
  // Tracker texts reach pvars only when they are plain names.
  if (!SUM_OVEntityID::is_valid_name_text(db, static_cast<size_t>(db.GetLength())) ||
      !SUM_OVEntityID::is_valid_name_text(def, static_cast<size_t>(def.GetLength())))
    return SUM_LOG_INT_ERROR();
  int st = 0;
  if (check) {
    SUM_String title_text;
    if ((st = title(title_text)) != 0) return st;
    if (title_text.CompareNoCase(disp) != 0)
      return inconsistency(MSG_WRONG_TITLE, any_name(), disp, title_text);
  }
  SUM_String now;
  if ((st = pvar(kEntityDef, now)) != 0) return st;
  if (check && !now.IsEmpty()) return inconsistency(MSG_ALREADY_ENABLED, any_name());
  SUM_TrigChProj trigger(*this, SUM_VobObject(), "");
  if ((st = trigger.fire_preop()) != 0 || (st = check_permission()) != 0) return st;
  int below = 0;
  if ((st = below_level_3(vob(), below)) != 0) return st;
  if (below) {
    SUM_String pvob_db;
    if ((st = pvob_user_database(vob(), pvob_db)) != 0) return st;
    if (!pvob_db.IsEmpty()) {
      if (check && pvob_db.CompareNoCase(db) != 0)
        return inconsistency(MSG_WRONG_DB, any_name(), db, pvob_db);
    } else if ((st = pvob_object(vob()).set_pvar(kUserDb, db, 0, "")) != 0) {
      return st;
    }
    if ((st = set_pvar(kEntityDef, def, 0, "")) != 0) return st;
  } else {
    if ((st = set_pvar(kEntityDef, def, 0, "")) != 0 || (st = set_pvar(kUserDb, db, 0, "")) != 0 ||
        (st = set_pvar(kAllowSubmit, "True", 0, "")) != 0)
      return st;
    std::vector<std::string> names;
    SUM_OVEntityDefNameList list;
    int changed = 0;
    st = CNimbo_CA_GetInfo::RefreshOVActivityEntityDefNames(text(db), names);
    for (const auto& n : names) list.append(SUM_String(n.c_str()));
    if (st == 0) st = set_cached_ov_entitydef_names(list, changed);
    if (st) imsg_print(IMSG_WARNING, cat(), MSG_RECORD_TYPES);
  }
  trigger.fire_postop(*this);
  return 0;
}

int SUM_Project::clear_ov_enabled(int check) {
  SUM_Trace t("SUM_Project::clear_ov_enabled");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_OVEnableStatus s = OV_NOT_ENABLED;
  int st = get_ov_status(s);
  if (st) return st;
  if (s == OV_SUSPENDED) {
    imsg_print(IMSG_ERROR, cat(), MSG_SUSPENDED);
    return SUM_FAILED;
  }
  if ((st = CNimbo_CA_GetInfo::ChkForOstrovaSupport()) != 0) return st;
  SUM_String def;
  if ((st = pvar(kEntityDef, def)) != 0) return st;
  if (check && def.IsEmpty()) return inconsistency(MSG_ALREADY_DISABLED, any_name());
  SUM_TrigChProj trigger(*this, SUM_VobObject(), "");
  if ((st = trigger.fire_preop()) != 0 || (st = check_permission()) != 0) return st;
  if ((st = set_pvar(kEntityDef, "", 0, "")) != 0 || (st = set_pvar(kUserDb, "", 0, "")) != 0 ||
      (st = set_pvar(kAllowSubmit, "", 0, "")) != 0 ||
      (st = clear_cached_ov_entitydef_names()) != 0)
    return st;
  trigger.fire_postop(*this);
  // The repository's own binding goes with its last bound project.
  std::vector<std::string> others;
  std::unique_ptr<SUM_ProjectIter> it(list_projects(vob()));
  for (it->first(); !it->is_done(); it->next()) {
    const SUM_Project& p = it->current_item();
    int on = 0;
    if (p == *this || p.get_ov_status(s) != 0) continue;
    on = s != OV_NOT_ENABLED;
    if (on) others.push_back(selector_of(p));
  }
  int any = 0;
  if ((st = CNimbo_CA_SUMProject::AnySUMProjectsOVEnabled(vob().any_name(), others, any)) != 0)
    return st;
  if (!any) {
    SUM_String pvob_db;
    if ((st = pvob_user_database(vob(), pvob_db)) != 0) return st;
    if (!pvob_db.IsEmpty() && (st = pvob_object(vob()).set_pvar(kUserDb, "", 0, "")) != 0)
      return st;
  }
  return 0;
}

// ---- suspending and resuming ----

int SUM_Project::set_ov_suspended() {
  SUM_Trace t("SUM_Project::set_ov_suspended");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String title_text;
  int st = title(title_text);
  if (st) return st;
  if ((st = check_admin_permission_no_master()) != 0) return st;
  SUM_OVEnableStatus s = OV_NOT_ENABLED;
  if ((st = get_ov_status(s)) != 0) return st;
  if (s == OV_NOT_ENABLED) {
    imsg_print(IMSG_WARNING, cat(), MSG_SUSPEND_NOT_ENABLED, static_cast<const char*>(title_text));
    return SUM_FAILED;
  }
  if (s == OV_SUSPENDED) {
    imsg_print(IMSG_WARNING, cat(), MSG_ALREADY_SUSPENDED, static_cast<const char*>(title_text));
    return SUM_FAILED;
  }
  if ((st = set_pvar(kSuspended, kSuspendedText, 0, "")) != 0) return st;
  imsg_print(IMSG_OUTPUT, cat(), MSG_SUSPEND_DONE, static_cast<const char*>(title_text));
  return 0;
}

int SUM_Project::unset_ov_suspended() {
  SUM_Trace t("SUM_Project::unset_ov_suspended");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String title_text;
  int st = title(title_text);
  if (st) return st;
  if ((st = check_admin_permission_no_master()) != 0) return st;
  SUM_OVEnableStatus s = OV_NOT_ENABLED;
  if ((st = get_ov_status(s)) != 0) return st;
  if (s == OV_NOT_ENABLED) {
    imsg_print(IMSG_WARNING, cat(), MSG_RESUME_NOT_ENABLED, static_cast<const char*>(title_text));
    return SUM_FAILED;
  }
  if (s == OV_ENABLED) {
    imsg_print(IMSG_WARNING, cat(), MSG_RESUME_NOT_SUSPENDED, static_cast<const char*>(title_text));
    return SUM_FAILED;
  }
  if ((st = delete_pvar(kSuspended, 0)) != 0) return st;
  imsg_print(IMSG_OUTPUT, cat(), MSG_RESUME_DONE, static_cast<const char*>(title_text));
  return 0;
}

// ---- policies, submitting and record types ----

int SUM_Project::ovpolicy(SUM_OVPolicyId id, int& enabled) const {
  SUM_Trace t("SUM_Project::ovpolicy");
  if (is_null()) return SUM_LOG_INT_ERROR();
  enabled = 0;
  using Query = int (*)(const std::string&, int&);
  static const Query queries[8] = {
      CNimbo_CA_Policy::ChkMstrBeforeDeliver_IsPolicyEnabled,
      nullptr,
      CNimbo_CA_Policy::ChkBeforeDeliver_IsPolicyEnabled,
      CNimbo_CA_Policy::OVActAfterDeliver_IsPolicyEnabled,
      CNimbo_CA_Policy::DoOVTransAfterDeliver_IsPolicyEnabled,
      CNimbo_CA_Policy::DoOVTransAfterChact_IsPolicyEnabled,
      CNimbo_CA_Policy::DoOVActionBeforeChact_IsPolicyEnabled,
      CNimbo_CA_Policy::DoOVActionAfterChact_IsPolicyEnabled,
  };
  const int n = static_cast<int>(id);
  if (n < 0 || n > 7 || !queries[n]) {
    imsg_print(IMSG_ERROR, cat(), MSG_BAD_POLICY, n, any_name());
    return SUM_FAILED;
  }
  int on = 0;
  int st = queries[n](selector_of(*this), on);
  if (st) {
    imsg_print(IMSG_ERROR, cat(), MSG_POLICY_UNKNOWN, any_name());
    return st;
  }
  enabled = on;
  return 0;
}

int SUM_Project::get_allow_submit_ov_record(int& allowed) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  int enabled = 0;
  int st = is_ov_enabled(enabled, 1);
  if (st || !enabled) return st;
  SUM_String v;
  st = pvar(kAllowSubmit, v);
  if (st == SUM_NOT_FOUND) {
    allowed = 1;
    return 0;
  }
  if (st) return st;
  allowed = v.IsEmpty() || v == "True" ? 1 : 0;
  return 0;
}

int SUM_Project::set_allow_submit_ov_record(const int& allowed) {
  if (is_null()) return SUM_LOG_INT_ERROR();
  int enabled = 0;
  int st = is_ov_enabled(enabled, 1);
  if (st || !enabled) return st;
  if ((st = check_permission()) != 0) return st;
  return set_pvar(kAllowSubmit, allowed ? "True" : "False", 0, "");
}

int SUM_Project::get_cached_ov_entitydef_names(SUM_OVEntityDefNameList& list) const {
  SUM_String allow, v;
  int st = pvar(kAllowSubmit, allow);
  if (st == 0) st = pvar(allow.IsEmpty() ? kNameListCache : kNameList, v);
  if (st) return st;
  std::string s = text(v);
  for (size_t b = 0; b < s.size();) {
    size_t e = s.find('|', b);
    if (e == std::string::npos) e = s.size();
    if (e > b) list.append(SUM_String(s.substr(b, e - b).c_str()));
    b = e + 1;
  }
  return 0;
}

int SUM_Project::set_cached_ov_entitydef_names(const SUM_OVEntityDefNameList& list, int& changed) {
  int st = check_permission();
  if (st) return st;
  changed = 0;
  SUM_String old;
  if ((st = pvar(kNameList, old)) != 0) return st;
  std::string value;
  for (unsigned i = 0; i < list.length(); i++) {
    // A name with "|" would split into two on reading.
    if (std::string(text(list[i])).find('|') != std::string::npos) return SUM_LOG_INT_ERROR();
    value += text(list[i]) + "|";
  }
  if ((st = set_pvar(kNameList, value.c_str(), 0, "")) != 0) return st;
  changed = text(old) != value ? 1 : 0;
  return 0;
}

int SUM_Project::clear_cached_ov_entitydef_names() {
  int st = check_permission();
  if (st == 0) st = set_pvar(kNameListCache, "", 0, "");
  if (st == 0) st = set_pvar(kNameList, "", 0, "");
  return st;
}

// ---- the title the tracking product gives ----

int SUM_Project::set_title_from_Ostrova(const SUM_String& new_title, const SUM_String& comment) {
  SUM_Trace t("SUM_Project::set_title_from_Ostrova");
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String now;
  int st = title(now);
  if (st) return st;
  if (now == new_title) return 0;
  int locked = 0, obsolete = 0;
  if ((st = is_locked(locked)) != 0 || (st = is_obsolete(obsolete)) != 0) return st;
  if (locked || obsolete) {
    imsg_print(IMSG_ERROR, cat(), MSG_LOCKED_TITLE);
    return 1040;
  }
  SUM_TrigChProj trigger(*this, SUM_VobObject(), comment);
  if ((st = trigger.fire_preop()) != 0 || (st = check_permission()) != 0) return st;
  st = vob().supports_fc_objs() ? set_name(new_title, comment) : set_title(new_title, comment, 103);
  trigger.fire_postop(*this);
  return st;
}
