// cmi_session_checkin.cpp -- the checkin session: every version keeps a
// task of each provider its branch type requires (offering the view's
// current tasks and the providers' lists when the process can ask), its
// tasks leave the checked-out version and reach the new one.
#include <algorithm>
#include <cstring>

#include "cmi/cmi_action.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_policy.h"
#include "cmi/cmi_sessions.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "cmi/cmi_util.h"
#include "cmi/cmi_view_info.h"
#include "tbs/log.h"

namespace {

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

constexpr int kNotConform = 27;
constexpr int kVersionNoProvider = 29;
constexpr int kProvidersFailed = 30;
constexpr int kNotComplete = 32;
constexpr int kCurrentTaskQuestion = 122;
constexpr unsigned long kYes = 4, kNo = 8;

struct Pair {
  vob_vob_h_t_struct* vob;
  uint32_t brtype;
  bool enabled;
};

}  // namespace

void CMI_Session_Checkin::record_version(CMI_TVVersion* version) {
  m_versions.emplace(version->get_sparse_selector(), version);
}

int CMI_Session_Checkin::Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype,
                               uint32_t ver, const char* pname) {
  return preop_gui(view_tag, vob, brtype, ver, 1, pname);
}

int CMI_Session_Checkin::preop_gui(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype,
                                   uint32_t ver, int interactive, const char* pname) {
  CMI_Trace trace("CMI", "CMI_Session_Checkin", "preop_gui");
  if (int st = cmi__repository_check(vob)) return st;
  CMI_TVVersion* version = static_cast<CMI_TVVersion*>(
      keep_resource(std::make_unique<CMI_TVVersion>(vob, ver, pname, view_tag)));
  if (int st = version->resolve_resource()) {
    trace.writeTrace(4, "Error %d from resolve_resource", st);
    return st;
  }
  std::vector<std::string> tasks = version->get_tasks_list();
  const std::string path = version->get_path_name();
  if (!brtype) brtype = CMI_TVVersion::get_branch_type(vob, ver);
  const std::string list = m_cache.brtype_list(vob, brtype);
  if (list.empty()) {
    if (tasks.empty()) return CMI_ST_OK;
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kVersionNoProvider, path.c_str());
    return CMI_ST_BAD_ENTRY;
  }
  record_version(version);
  CMI_Policy policy;
  std::vector<std::string> missing;
  if (int st = policy.chk_get_missing_provs(vob, brtype, tasks, 1, &missing)) return st;
  bool conforms = missing.empty();
  if (!conforms && interactive && cmi__prompting_mode()) {
    cmi_version_entry_t one{};
    one.vob = vob;
    one.ckout_ver = ver;
    one.brtype = brtype;
    snprintf(one.pname, sizeof one.pname, "%s", pname ? pname : "");
    std::vector<std::string> still;
    int all_covered = 0;
    (void)chk_add_curr_set_tasks(view_tag, 1, &one, missing, still, all_covered);
    tasks = version->get_tasks_list();
    bool silent_ok = false;
    if (!all_covered) {
      if (int st = policy.chk_ver_prov_tasks(vob, brtype, tasks, 1, &silent_ok)) return st;
      if (!silent_ok &&
          cmi_gui_select_task(vob, brtype, pname, nullptr, 0, 0, view_tag) == CMI_ST_OK)
        tasks = version->get_tasks_list();
    }
    if (!silent_ok) {
      if (int st = policy.chk_ver_prov_tasks(vob, brtype, tasks, 0, &conforms)) return st;
    } else {
      conforms = true;
    }
  }
  if (!conforms) {
    trace.writeTrace(4, "Number of tasks associated with version %s does not conform to policy",
                     path.c_str());
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kNotConform, path.c_str());
    imsg_print(IMSG_ERROR, cat(), kNotConform, path.c_str());
    return CMI_ST_POLICY;
  }
  if (tasks.empty()) return CMI_ST_OK;
  if (int st = m_cache.register_list(list)) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kVersionNoProvider, path.c_str());
    return st;
  }
  trace.writeTrace(4, "CMI provider list is %s", list.c_str());
  CMI_ProviderMap owned;
  if (int st = CMI_Provider::get_providers(list, owned, 1)) {
    trace.writeTrace(4, "Unable to register provider!");
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kProvidersFailed, list.c_str());
    return st;
  }
  std::map<std::string, CMI_Provider*> map;
  for (auto& [name, p] : owned) map[name] = p.get();
  if (int st = check_providers(map, tasks)) {
    trace.writeTrace(4, "Can't connect to Provider's server side!");
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kProvidersFailed, list.c_str());
    return st;
  }
  int result = CMI_ST_OK;
  bool missed = false;
  for (size_t i = 0; i < tasks.size(); ++i) {
    trace.writeTrace(4, "CM Object # %d", static_cast<int>(i));
    CMI_CMObject* task = CMI_CMObject::get_cmobject(tasks[i]);
    if (!task) {
      trace.writeTrace(4, "No CM object found for %s", tasks[i].c_str());
      CMI_Log::write_log(CMI_LOG_ERROR, cat(), kNotComplete, path.c_str());
      missed = true;
      continue;
    }
    trace.writeTrace(4, "CM Object address is %p", static_cast<void*>(task));
    add_provider(task->get_provider());
    trace.writeTrace(4, "Adding DISASSOCIATE action for %s and %s", path.c_str(),
                     task->get_name().c_str());
    add_action(std::make_unique<CMI_Action>(CMI_ACTION_DISASSOCIATE, version, task));
  }
  trace.writeTrace(4, "Returning with status %d", result);
  return missed ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_Session_Checkin::PreopList(const char* view_tag, vob_vob_h_t_struct*, int count,
                                   cmi_version_entry_t* entries) {
  CMI_Trace trace("CMI", "CMI_Session_Checkin", "PreopList");
  if (count == 0) return CMI_ST_OK;
  std::vector<Pair> pairs;
  for (int i = 0; i < count; ++i) {
    const cmi_version_entry_t& e = entries[i];
    if (!e.brtype || !e.vob) continue;
    bool known = false;
    for (const Pair& p : pairs) known = known || (p.vob == e.vob && p.brtype == e.brtype);
    if (known) continue;
    int enabled = 0;
    if (CMI_TVVob(e.vob).cmi_enabled(enabled) != CMI_ST_OK) return CMI_ST_FAILURE;
    pairs.push_back({e.vob, e.brtype, enabled != 0});
  }
  bool any = false;
  for (const Pair& p : pairs) any = any || p.enabled;
  if (!any) return CMI_ST_NOT_IN_FORCE;
  // Entries outside the policy (no branch type, a repository or branch
  // type without the integration) need nothing more.
  for (int i = 0; i < count; ++i) entries[i].policy_ok = 1;
  CMI_Policy policy;
  std::vector<std::string> missing;
  for (const Pair& p : pairs) {
    if (!p.enabled) continue;
    for (int i = 0; i < count; ++i) {
      cmi_version_entry_t& e = entries[i];
      if (e.vob != p.vob || e.brtype != p.brtype) continue;
      CMI_TVVersion version(e.vob, e.ckout_ver, e.pname, view_tag);
      std::vector<std::string> tasks = version.get_tasks_list();
      if (!version.cmi_enabled()) continue;
      std::vector<std::string> lacking;
      if (int st = policy.chk_get_missing_provs(e.vob, e.brtype, tasks, 1, &lacking)) return st;
      e.policy_ok = lacking.empty() ? 1 : 0;
      for (const auto& m : lacking)
        if (std::find(missing.begin(), missing.end(), m) == missing.end()) missing.push_back(m);
    }
  }
  bool batch_failed = false;
  if (cmi__prompting_mode() && !missing.empty()) {
    std::vector<std::string> still;
    int all_covered = 0;
    if (chk_add_curr_set_tasks(view_tag, count, entries, missing, still, all_covered))
      batch_failed = true;
    if (!all_covered) {
      for (const Pair& p : pairs) {
        bool open = false;
        for (int i = 0; i < count; ++i)
          open = open || (entries[i].vob == p.vob && entries[i].brtype == p.brtype &&
                          !entries[i].policy_ok);
        if (!open) continue;
        for (const auto& prov : still)
          if (cmi_gui_select_task_list(p.vob, p.brtype, entries, count, prov.c_str(), view_tag))
            batch_failed = true;
      }
    }
  }
  bool policy_failed = false;
  int last = CMI_ST_OK;
  for (int i = 0; i < count; ++i) {
    cmi_version_entry_t& e = entries[i];
    last = preop_gui(view_tag, e.vob, e.brtype, e.ckout_ver, 0, e.pname);
    if (last == CMI_ST_OK || last == CMI_ST_NOT_IN_FORCE) {
      if (last == CMI_ST_OK) e.policy_ok = 1;
      last = CMI_ST_OK;
      continue;
    }
    if (last == CMI_ST_POLICY) e.policy_ok = 0;
    if (e.atomic) return last;
    if (last == CMI_ST_POLICY)
      policy_failed = true;
    else
      batch_failed = true;
  }
  trace.writeTrace(4, "Returning with status %d", last);
  if (policy_failed) return CMI_ST_POLICY;
  if (last != CMI_ST_OK) return last;
  return batch_failed ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_Session_Checkin::chk_add_curr_set_tasks(const char* view_tag, int count,
                                                cmi_version_entry_t* entries,
                                                const std::vector<std::string>& missing,
                                                std::vector<std::string>& still_missing,
                                                int& all_covered) {
  CMI_Trace trace("CMI", "CMI_Session_Checkin", "chk_add_curr_set_tasks");
  CMI_ViewInfo info(view_tag ? view_tag : "");
  std::string question = CMI_Util::format(cat(), kCurrentTaskQuestion);
  std::vector<std::string> current = info.get_current_tasks();
  std::vector<std::string> to_add, covered;
  for (const auto& p : missing) {
    bool matched = false;
    for (const auto& t : current) {
      if (CMI_Util::extract_prov_name(t) != p) continue;
      to_add.push_back(t);
      question += t + "\n";
      covered.push_back(p);
      matched = true;
    }
    if (!matched) still_missing.push_back(p);
  }
  if (to_add.empty()) return CMI_ST_OK;
  if (!still_missing.empty()) all_covered = 0;
  if (CMI_Util::is_utv_server_env()) return CMI_ST_OK;
  if (imsg_prompt_yes_no(0, question.c_str(), kYes | kNo, kYes) != static_cast<int>(kYes)) {
    all_covered = 0;
    still_missing.insert(still_missing.end(), covered.begin(), covered.end());
    return CMI_ST_OK;
  }
  if (still_missing.empty()) all_covered = 1;
  int st = CMI_ST_OK;
  for (const auto& t : to_add)
    st = add_one_curr_task(view_tag, count, entries, CMI_Util::extract_prov_name(t), t);
  return st;
}

int CMI_Session_Checkin::add_one_curr_task(const char* view_tag, int count,
                                           cmi_version_entry_t* entries,
                                           const std::string& provider, const std::string& task) {
  CMI_Trace trace("CMI", "CMI_Session_Checkin", "add_one_curr_task");
  std::vector<std::string> paths;
  CMI_Policy policy;
  for (int i = 0; i < count; ++i) {
    cmi_version_entry_t& e = entries[i];
    if (e.policy_ok) continue;
    CMI_TVVersion version(e.vob, e.ckout_ver, e.pname, view_tag);
    std::vector<std::string> tasks = version.get_tasks_list();
    std::vector<std::string> lacking;
    (void)policy.chk_get_missing_provs(e.vob, e.brtype, tasks, 1, &lacking);
    if (std::find(lacking.begin(), lacking.end(), provider) != lacking.end())
      paths.emplace_back(e.pname);
  }
  if (paths.empty()) return CMI_ST_OK;
  std::vector<const char*> names;
  for (const auto& p : paths) names.push_back(p.c_str());
  const char* add[1] = {task.c_str()};
  return cmi_change_task(view_tag, nullptr, 0, add, 1, names.data(),
                         static_cast<int>(names.size()));
}

int CMI_Session_Checkin::Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t,
                                const char* selector, uint32_t ver, const char* pname) {
  CMI_Trace trace("CMI", "CMI_Session_Checkin", "Postop");
  if (int st = cmi__repository_check(vob)) return st;
  CMI_TVVersion* version = static_cast<CMI_TVVersion*>(
      keep_resource(std::make_unique<CMI_TVVersion>(vob, ver, pname, view_tag)));
  if (int st = version->resolve_resource()) return st;
  if (m_cache.brtype_list(vob, CMI_TVVersion::get_branch_type(vob, ver)).empty()) {
    trace.writeTrace(4, "CMI not configured for version's branchtype");
    return CMI_ST_OK;
  }
  if (!selector) {
    trace.writeTrace(4, "prev = curr version...removing action from list");
    remove_all_actions_tv(*version);
    return CMI_ST_OK;
  }
  CMI_TVVersion* checked_out = find_version(selector);
  const std::string path = version->get_path_name();
  if (!checked_out) {
    trace.writeTrace(4, "Checkin version for %s (DBID=%d) not found in action list!",
                     pname ? pname : "", static_cast<int>(ver));
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), CMI_MSG_INTERNAL, __FILE__, __LINE__);
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kNotComplete, path.c_str());
    return CMI_ST_NO_CHECKEDOUT;
  }
  std::vector<std::string> tasks = checked_out->get_cached_tasks();
  bool missed = false;
  for (size_t i = 0; i < tasks.size(); ++i) {
    trace.writeTrace(4, "CM Object # %d", static_cast<int>(i));
    CMI_CMObject* task = CMI_CMObject::get_cmobject(tasks[i]);
    if (!task) {
      trace.writeTrace(4, "No CM object found for %s", tasks[i].c_str());
      CMI_Log::write_log(CMI_LOG_ERROR, cat(), kNotComplete, path.c_str());
      missed = true;
      continue;
    }
    trace.writeTrace(4, "Adding ASSOCIATE action for %s and %s", path.c_str(),
                     task->get_name().c_str());
    add_action(std::make_unique<CMI_Action>(CMI_ACTION_ASSOCIATE, version, task));
  }
  return missed ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_Session_Checkin::Commit() {
  CMI_Trace trace("CMI", "CMI_Session_Checkin", "Commit");
  if (!m_initialized) {
    const char* text = imsg_get_text(cat(), CMI_MSG_INTERNAL);
    tbs_log_int_error("cmi", text ? text : "internal error", __FILE__, __LINE__);
    return CMI_ST_INVALID_CALL;
  }
  if (m_actions.empty()) {
    trace.writeTrace(4, "No actions to commit starting for %s", get_operation_name().c_str());
    return CMI_ST_OK;
  }
  trace.writeTrace(4, "Commit starting for %s", get_operation_name().c_str());
  bool failed = initialize_providers(0) != CMI_ST_OK;
  CMI_Repair_Owner owner(this);
  trace.writeTrace(4, "Number of actions to perform %d", static_cast<int>(m_actions.size()));
  write_associations(false);
  for (auto& action : m_actions) {
    // The checked-out version is gone after the checkin: a DISASSOCIATE
    // reaches only the tracker.
    if (action->get_kind() == CMI_ACTION_ASSOCIATE && action->get_resource() &&
        action->get_resource()->do_one_action(*action) != CMI_ST_OK) {
      failed = true;
      continue;
    }
    if (!action->get_task() || action->get_task()->do_one_action(*action) != CMI_ST_OK)
      failed = true;
  }
  if (commit_providers() != CMI_ST_OK) failed = true;
  return failed ? CMI_ST_FAILURE : CMI_ST_OK;
}
