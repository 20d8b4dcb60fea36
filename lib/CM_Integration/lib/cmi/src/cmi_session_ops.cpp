// cmi_session_ops.cpp -- the sessions that bind a new version to the
// view's current tasks (checkout, element and branch creation) and those
// that withdraw a version's links (uncheckout, version, branch, element and
// branch-type removal).
#include <cstring>
#include <map>

#include "cmi/cmi_action.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_policy.h"
#include "cmi/cmi_sessions.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "cmi/cmi_view_info.h"
#include "vob/vob_ver.h"

namespace {

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

constexpr int kNotConfigured = 41;  // "...not configured on branchtype for "%s"."
constexpr int kCurrentTaskRequired = 36;
constexpr int kBrtypeNoProvider = 26;
constexpr int kVersionNoProvider = 29;
constexpr int kNotComplete = 32;
constexpr int kUnableToPerform = 57;

CMI_TVVersion* keep_version(CMI_Session& s, vob_vob_h_t_struct* vob, uint32_t ver,
                            const char* pname, const char* view_tag) {
  return static_cast<CMI_TVVersion*>(
      s.keep_resource(std::make_unique<CMI_TVVersion>(vob, ver, pname, view_tag)));
}

}  // namespace

// ---- checkout, element and branch creation ----------------------------

const std::string& CMI_SessionCache::brtype_list(vob_vob_h_t_struct* vob, uint32_t brtype) {
  auto key = std::make_pair(vob, brtype);
  auto it = m_lists.find(key);
  if (it != m_lists.end()) return it->second;
  CMI_TVBrtype bt(vob, brtype);
  std::string list = brtype && bt.cmi_enabled() ? bt.get_providers() : std::string();
  return m_lists.emplace(key, list).first->second;
}

int CMI_SessionCache::register_list(const std::string& list) {
  if (m_registered.count(list)) return CMI_ST_OK;
  int st = CMI_Provider::register_providers(list, 1);
  if (st == CMI_ST_OK) m_registered.insert(list);
  return st;
}

const std::vector<std::string>& CMI_SessionCache::current_tasks(const char* view_tag) {
  std::string tag = view_tag ? view_tag : "";
  auto it = m_tasks.find(tag);
  if (it != m_tasks.end()) return it->second;
  CMI_ViewInfo info(tag);
  return m_tasks.emplace(tag, info.get_current_tasks()).first->second;
}

int CMI_Session_Checkout::associate_tasks(const char* view_tag, CMI_TVVersion* version,
                                          const std::vector<std::string>& extra,
                                          bool trace_current) {
  CMI_Trace trace("CMI", "CMI_Session", "associate_tasks");
  std::vector<std::string> tasks = m_cache.current_tasks(view_tag);
  if (trace_current && trace.shouldTrace(4))
    for (size_t i = 0; i < tasks.size(); ++i)
      trace.writeTrace(4, "Current CM object[%d] = %s", static_cast<int>(i), tasks[i].c_str());
  tasks.insert(tasks.end(), extra.begin(), extra.end());
  if (tasks.empty()) {
    trace.writeTrace(4, "No current CM object(s) specified for this view");
    return CMI_ST_OK;
  }
  trace.writeTrace(4, "Number of CM objects = %d", static_cast<int>(tasks.size()));
  bool missed = false;
  for (size_t i = 0; i < tasks.size(); ++i) {
    trace.writeTrace(4, "CM Object # %d", static_cast<int>(i));
    CMI_CMObject* task = CMI_CMObject::get_cmobject(tasks[i]);
    if (!task) {
      trace.writeTrace(4, "No CM object found for %s", tasks[i].c_str());
      CMI_Log::write_log(CMI_LOG_ERROR, cat(), kNotConfigured, tasks[i].c_str());
      missed = true;
      continue;
    }
    add_provider(task->get_provider());
    // The version's name is a repository read: only for a trace that shows it.
    if (trace.shouldTrace(4))
      trace.writeTrace(4, "Adding ASSOCIATE action for %s and %s", version->to_string().c_str(),
                       task->get_name().c_str());
    add_action(std::make_unique<CMI_Action>(CMI_ACTION_ASSOCIATE, version, task));
  }
  return missed ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_Session_Checkout::Preop(const char*, vob_vob_h_t_struct* vob, uint32_t, uint32_t,
                                const char*) {
  CMI_Trace trace("CMI", "CMI_Session_Checkout", "Preop");
  return cmi__repository_check(vob);
}

int CMI_Session_Checkout::Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype,
                                 const char*, uint32_t ver, const char* pname) {
  CMI_Trace trace("CMI", "CMI_Session_Checkout", "Postop");
  if (int st = cmi__repository_check(vob)) return st;
  CMI_TVVersion* version = keep_version(*this, vob, ver, pname, view_tag);
  if (int st = version->resolve_resource())
    trace.writeTrace(4, "Error from resolve_resource = %d", st);
  if (!brtype) brtype = CMI_TVVersion::get_branch_type(vob, ver);
  if (!brtype) return CMI_ST_OK;
  const std::string& list = m_cache.brtype_list(vob, brtype);
  if (list.empty()) {
    trace.writeTrace(4, "No CMI_context on this brtype");
    return CMI_ST_OK;
  }
  trace.writeTrace(4, "CMI provider list is %s", list.c_str());
  if (int st = m_cache.register_list(list)) {
    trace.writeTrace(4, "Unable to register provider!");
    return st;
  }
  return associate_tasks(view_tag, version, {}, true);
}

int CMI_Session_Checkout::Commit() {
  CMI_Trace trace("CMI", "CMI_Session_Checkout", "Commit");
  trace.writeTrace(4, "Calling CMI_Session.Commit()");
  return CMI_Session::Commit();
}

int CMI_Session_Mkelem::Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype,
                              uint32_t ver, const char* pname) {
  return preop_gui(view_tag, vob, brtype, ver, 1, pname);
}

int CMI_Session_Mkelem::preop_gui(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype,
                                  uint32_t ver, int gui_allowed, const char* pname) {
  CMI_Trace trace("CMI", "CMI_Session_Mkelem", "preop_gui");
  if (int st = cmi__repository_check(vob)) return st;
  m_gui_tasks.clear();
  CMI_TVVersion version(vob, ver, pname, view_tag);
  if (int st = version.resolve_resource()) {
    trace.writeTrace(4, "Error from resolve_resource = %d", st);
    return st;
  }
  if (!version.cmi_enabled()) return CMI_ST_OK;
  std::vector<std::string> working = m_cache.current_tasks(view_tag);
  if (!brtype) brtype = CMI_TVVersion::get_branch_type(vob, ver);
  const bool interactive = gui_allowed && cmi__prompting_mode();
  CMI_Policy policy;
  bool conforms = false;
  if (int st = policy.chk_ver_prov_tasks(vob, brtype, working, interactive ? 1 : 0, &conforms))
    return st;
  trace.writeTrace(4, "# tasks = %d, policy min = %d", static_cast<int>(working.size()), 1);
  if (conforms) return CMI_ST_OK;
  if (interactive) {
    std::vector<std::string> missing;
    if (int st = policy.chk_get_missing_provs(vob, brtype, working, 1, &missing)) return st;
    if (missing.empty()) return CMI_ST_OK;
    std::vector<const char*> names;
    for (const auto& m : missing) names.push_back(m.c_str());
    char** chosen = nullptr;
    int n = 0;
    int st = cmi_gui_get_user_tasks(vob, brtype, pname, names.data(),
                                    static_cast<int>(names.size()), &chosen, &n, view_tag);
    for (int i = 0; i < n && chosen; ++i) {
      trace.writeTrace(4, "User GUI task selection: %s", chosen[i]);
      m_gui_tasks.emplace_back(chosen[i]);
      working.emplace_back(chosen[i]);
      free(chosen[i]);
    }
    free(chosen);
    if (st == CMI_ST_OK) {
      if ((st = policy.chk_ver_prov_tasks(vob, brtype, working, 0, &conforms))) return st;
      if (conforms) return CMI_ST_OK;
    }
  }
  trace.writeTrace(4, "Number of tasks associated with version %s does not conform to policy",
                   version.get_path_name().c_str());
  CMI_Log::write_log(CMI_LOG_ERROR, cat(), kCurrentTaskRequired, view_tag ? view_tag : "");
  return CMI_ST_POLICY;
}

int CMI_Session_Mkelem::Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t, const char*,
                               uint32_t ver, const char* pname) {
  CMI_Trace trace("CMI", "CMI_Session_Mkelem", "Postop");
  if (int st = cmi__repository_check(vob)) return st;
  CMI_TVVersion* version = keep_version(*this, vob, ver, pname, view_tag);
  if (int st = version->resolve_resource()) {
    trace.writeTrace(4, "Error from resolve_resource = %d", st);
    return st;
  }
  const std::string& list =
      m_cache.brtype_list(vob, CMI_TVVersion::get_branch_type(vob, version->get_dbid()));
  if (list.empty()) {
    trace.writeTrace(4, "CMI not configured for version's branchtype");
    return CMI_ST_OK;
  }
  if (int st = m_cache.register_list(list)) {
    trace.writeTrace(4, "Error from register_providers = %d", st);
    return st;
  }
  return associate_tasks(view_tag, version, m_gui_tasks, false);
}

int CMI_Session_Mkbranch::Preop(const char*, vob_vob_h_t_struct* vob, uint32_t, uint32_t,
                                const char*) {
  CMI_Trace trace("CMI", "CMI_Session_Mkbranch", "Preop");
  return cmi__repository_check(vob);
}

int CMI_Session_Mkbranch::Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype,
                                 const char* selector, uint32_t ver, const char* pname) {
  CMI_Trace trace("CMI", "CMI_Session_Mkbranch", "Postop");
  if (int st = cmi__repository_check(vob)) return st;
  return CMI_Session_Mkelem::Postop(view_tag, vob, brtype, selector, ver, pname);
}

// ---- uncheckout and removals -------------------------------------------

namespace {

// One DISASSOCIATE per task of the version, its provider appended.
int queue_disassociations(CMI_Session& s, CMI_TVVersion* version,
                          const std::vector<std::string>& tasks, const std::string& label) {
  CMI_Trace trace("CMI", "CMI_Session", "queue_disassociations");
  trace.writeTrace(4, "Number of CM objects associated = %d", static_cast<int>(tasks.size()));
  bool missed = false;
  for (size_t i = 0; i < tasks.size(); ++i) {
    trace.writeTrace(4, "CM Object # %d", static_cast<int>(i));
    CMI_CMObject* task = CMI_CMObject::get_cmobject(tasks[i]);
    if (!task) {
      trace.writeTrace(4, "No CM object found for %s", tasks[i].c_str());
      CMI_Log::write_log(CMI_LOG_ERROR, cat(), kNotComplete, label.c_str());
      missed = true;
      continue;
    }
    s.add_provider(task->get_provider());
    trace.writeTrace(4, "Adding DISASSOCIATE action for %s and %s", label.c_str(),
                     task->get_name().c_str());
    s.add_action(std::make_unique<CMI_Action>(CMI_ACTION_DISASSOCIATE, version, task));
  }
  return missed ? CMI_ST_FAILURE : CMI_ST_OK;
}

}  // namespace

int CMI_Session_Uncheckout::Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t,
                                  uint32_t ver, const char* pname) {
  CMI_Trace trace("CMI", "CMI_Session_Uncheckout", "Preop");
  trace.writeTrace(4, "Uncheckout of %s", pname ? pname : "");
  if (int st = cmi__repository_check(vob)) return st;
  CMI_TVVersion* version = keep_version(*this, vob, ver, pname, view_tag);
  if (int st = version->resolve_resource())
    trace.writeTrace(4, "Error from resolve_resource = %d", st);
  std::vector<std::string> tasks = version->get_tasks_list();
  if (tasks.empty()) {
    trace.writeTrace(4, "No tasks associated with version %s", version->get_path_name().c_str());
    return CMI_ST_OK;
  }
  uint32_t brtype = CMI_TVVersion::get_branch_type(vob, ver);
  if (!brtype) return CMI_ST_FAILURE;
  CMI_TVBrtype bt(vob, brtype);
  std::string list = bt.get_providers();
  if (list.empty()) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kBrtypeNoProvider, bt.to_string().c_str());
    trace.writeTrace(4, "No CMI_context on this brtype");
    return CMI_ST_NO_PROVIDER;
  }
  trace.writeTrace(4, "CMI provider list is %s", list.c_str());
  if (int st = CMI_Provider::register_providers(list, 1)) {
    trace.writeTrace(4, "Unable to register provider!");
    return st;
  }
  return queue_disassociations(*this, version, tasks, version->get_path_name());
}

int CMI_Session_Uncheckout::Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t,
                                   const char*, uint32_t ver, const char* pname) {
  CMI_Trace trace("CMI", "CMI_Session_Uncheckout", "Postop");
  if (int st = cmi__repository_check(vob)) return st;
  CMI_TVVersion version(vob, ver, pname, view_tag);
  std::vector<std::string> tasks = version.get_tasks_list();
  if (tasks.empty()) {
    trace.writeTrace(4, "No tasks associated with version %s", version.get_path_name().c_str());
    return CMI_ST_OK;
  }
  trace.writeTrace(4, "Number of CM objects associated = %d", static_cast<int>(tasks.size()));
  bool missed = false;
  for (size_t i = 0; i < tasks.size(); ++i) {
    trace.writeTrace(4, "CM Object # %d", static_cast<int>(i));
    CMI_CMObject* task = CMI_CMObject::get_cmobject(tasks[i]);
    if (!task) {
      trace.writeTrace(4, "No CM object found for %s", tasks[i].c_str());
      CMI_Log::write_log(CMI_LOG_ERROR, cat(), kNotComplete, version.get_path_name().c_str());
      missed = true;
      continue;
    }
    trace.writeTrace(4, "Removing DISASSOCIATE action for %s and %s", version.get_name().c_str(),
                     task->get_name().c_str());
    remove_action(CMI_Action(CMI_ACTION_DISASSOCIATE, &version, task));
  }
  return missed ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_Session_Uncheckout::Commit() {
  CMI_Trace trace("CMI", "CMI_Session_Uncheckout", "Commit");
  if (int st = check_initialized(__FILE__, __LINE__)) return st;
  if (m_actions.empty()) {
    trace.writeTrace(4, "No actions to commit starting for %s", get_operation_name().c_str());
    return CMI_ST_OK;
  }
  trace.writeTrace(4, "Commit starting for %s", get_operation_name().c_str());
  // The links go at the tracker even when a provider would not start: the
  // checkout they named is gone.
  bool failed = initialize_providers(0) != CMI_ST_OK;
  CMI_Repair_Owner owner(this);
  for (auto& action : m_actions)
    if (!action->get_task() || action->get_task()->do_one_action(*action) != CMI_ST_OK)
      failed = true;
  if (commit_providers() != CMI_ST_OK) failed = true;
  return failed ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_Session_Rmver::rmver_preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t ver,
                                   const char* pname) {
  CMI_Trace trace("CMI", "CMI_Session_Rmver", "Preop");
  if (int st = cmi__repository_check(vob)) return st;
  auto owned = std::make_unique<CMI_TVVersion>(vob, ver, pname, view_tag);
  std::vector<std::string> tasks = owned->get_tasks_list();
  if (tasks.empty()) return get_operation() == 16 ? CMI_ST_OK : CMI_ST_NO_TASKS;
  CMI_TVVersion* version = static_cast<CMI_TVVersion*>(keep_resource(std::move(owned)));
  if (int st = version->resolve_resource())
    trace.writeTrace(4, "Error from resolve_resource = %d", st);
  std::string label =
      view_tag && *view_tag ? version->get_path_name() : version->get_universal_selector();
  if (!version->cmi_enabled()) {
    CMI_Log::write_log(CMI_LOG_WARN, cat(), kVersionNoProvider, label.c_str());
    return CMI_ST_NO_PROVIDER;
  }
  if (int st = version->register_providers()) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kVersionNoProvider, label.c_str());
    return st;
  }
  return queue_disassociations(*this, version, tasks, label);
}

int CMI_Session_Rmver::Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t, uint32_t ver,
                             const char* pname) {
  return rmver_preop(view_tag, vob, ver, pname);
}

int CMI_Session_Rmver::PreopList(const char* view_tag, vob_vob_h_t_struct* vob, int count,
                                 cmi_version_entry_t* entries) {
  CMI_Trace trace("CMI", "CMI_Session_Rmver", "PreopList");
  if (count == 0) return CMI_ST_OK;
  // The removal commands pass no repository: each entry names its own.
  if (int st = cmi__repository_check(vob ? vob : entries[0].vob)) return st;
  int result = CMI_ST_OK;
  bool problem = false;
  for (int i = 0; i < count; ++i) {
    int st = rmver_preop(view_tag, vob ? vob : entries[i].vob, entries[i].ckout_ver,
                         entries[i].uselector);
    if (st == CMI_ST_OK) {
      trace.writeTrace(4, "Preop succeeded for version dbid %d",
                       static_cast<int>(entries[i].ckout_ver));
    } else if (st == CMI_ST_NO_TASKS) {
      trace.writeTrace(4, "Version has no tasks");
    } else if (st == CMI_ST_NO_PROVIDER) {
      if (result != CMI_ST_FAILURE) result = CMI_ST_NO_PROVIDER;
      problem = true;
    } else {
      trace.writeTrace(4, "Some cmi error");
      result = CMI_ST_FAILURE;
      problem = true;
    }
  }
  if (!problem) return CMI_ST_OK;
  imsg_print(IMSG_WARNING, cat(), kUnableToPerform);
  return result;
}

int CMI_Session_Rmver::rmver_postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t ver,
                                    const char* pname) {
  CMI_Trace trace("CMI", "CMI_Session_Rmver", "Postop");
  if (int st = cmi__repository_check(vob)) return st;
  int found = 0;
  if (vob_obj_exists(vob, ver, &found) != 0) return CMI_ST_FAILURE;
  if (!found) {
    trace.writeTrace(4, "Version was removed, no work to do");
    return CMI_ST_OK;
  }
  CMI_TVVersion version(vob, ver, pname, view_tag);
  std::vector<std::string> tasks = version.get_tasks_list();
  if (tasks.empty()) {
    trace.writeTrace(4, "No tasks associated with version %s", version.to_string().c_str());
    return CMI_ST_OK;
  }
  if (int st = version.resolve_resource()) return st;
  trace.writeTrace(4, "prev = curr version...removing action from list");
  remove_all_actions_tv(version);
  return CMI_ST_OK;
}

int CMI_Session_Rmver::Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t, const char*,
                              uint32_t ver, const char* pname) {
  return rmver_postop(view_tag, vob, ver, pname);
}

int CMI_Session_Rmver::Commit() {
  CMI_Trace trace("CMI", "CMI_Session_Rmver", "Commit");
  trace.writeTrace(4, "Calling CMI_Session.Commit_CM()");
  return Commit_CM();
}

int CMI_Session_Rmbrtype::walk_branch(vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t branch,
                                      std::vector<cmi_version_entry_t>& entries,
                                      std::set<uint32_t>& visited) {
  CMI_Trace trace("CMI", "CMI_Session_Rmbrtype", "get_versions_for_branch");
  if (!visited.insert(branch).second) return CMI_ST_OK;
  vob_cursor_h_t_struct* cursor = nullptr;
  do {
    uint32_t vers[32];
    int n = 0;
    if (vob_branch_next_vers(vob, branch, &cursor, 32, vers, &n) != 0) {
      if (cursor) vob_ob_cursor_close(vob, &cursor);
      return CMI_ST_FAILURE;
    }
    trace.writeTrace(4, "Number of versions is: %d", n);
    for (int i = 0; i < n; ++i) {
      cmi_version_entry_t e{};
      e.vob = vob;
      e.ckout_ver = vers[i];
      e.brtype = brtype;
      e.word = static_cast<int32_t>(branch);
      entries.push_back(e);
      vob_cursor_h_t_struct* sub_cursor = nullptr;
      do {
        uint32_t subs[32];
        int m = 0;
        if (vob_ver_next_sub_branches(vob, vers[i], &sub_cursor, 32, subs, &m) != 0) {
          if (sub_cursor) vob_ob_cursor_close(vob, &sub_cursor);
          if (cursor) vob_ob_cursor_close(vob, &cursor);
          return CMI_ST_FAILURE;
        }
        trace.writeTrace(4, "Number of sub-branches is: %d", m);
        for (int j = 0; j < m; ++j) {
          uint32_t type = 0;
          if (vob_obj_get_type(vob, subs[j], &type) != 0) {
            if (sub_cursor) vob_ob_cursor_close(vob, &sub_cursor);
            if (cursor) vob_ob_cursor_close(vob, &cursor);
            return CMI_ST_FAILURE;
          }
          // Every sub-branch goes with the version it sprouts from, whatever
          // its type; the other branches of that type stay.
          if (int st = walk_branch(vob, type, subs[j], entries, visited)) {
            if (sub_cursor) vob_ob_cursor_close(vob, &sub_cursor);
            if (cursor) vob_ob_cursor_close(vob, &cursor);
            return st;
          }
        }
      } while (sub_cursor);
    }
  } while (cursor);
  return CMI_ST_OK;
}

int CMI_Session_Rmbrtype::get_versions_for_branch(vob_vob_h_t_struct* vob, uint32_t brtype,
                                                  std::vector<cmi_version_entry_t>& entries,
                                                  std::set<uint32_t>& visited) {
  CMI_Trace trace("CMI", "CMI_Session_Rmbrtype", "get_versions_for_branch");
  vob_cursor_h_t_struct* cursor = nullptr;
  do {
    uint32_t branches[32];
    int n = 0;
    if (vob_brtype_next_objs(vob, brtype, &cursor, 32, branches, &n) != 0) {
      if (cursor) vob_ob_cursor_close(vob, &cursor);
      return CMI_ST_FAILURE;
    }
    trace.writeTrace(4, "Number of branches is: %d", n);
    for (int i = 0; i < n; ++i) {
      if (int st = walk_branch(vob, brtype, branches[i], entries, visited)) {
        if (cursor) vob_ob_cursor_close(vob, &cursor);
        return st;
      }
    }
  } while (cursor);
  return CMI_ST_OK;
}

int CMI_Session_Rmbrtype::collect(vob_vob_h_t_struct* vob, uint32_t brtype,
                                  std::vector<cmi_version_entry_t>& out) {
  if (int st = cmi__repository_check(vob)) return st;
  std::set<uint32_t> visited;
  out.reserve(32);
  return get_versions_for_branch(vob, brtype, out, visited);
}

int CMI_Session_Rmbrtype::Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype,
                                uint32_t, const char*) {
  CMI_Trace trace("CMI", "CMI_Session_Rmbrtype", "Preop");
  std::vector<cmi_version_entry_t> entries;
  if (int st = collect(vob, brtype, entries)) return st;
  return PreopList(view_tag, vob, static_cast<int>(entries.size()), entries.data());
}

int CMI_Session_Rmbrtype::Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype,
                                 const char*, uint32_t, const char*) {
  CMI_Trace trace("CMI", "CMI_Session_Rmbrtype", "Postop");
  std::vector<cmi_version_entry_t> entries;
  if (int st = collect(vob, brtype, entries)) return st;
  for (const auto& e : entries)
    if (int st = rmver_postop(view_tag, vob, e.ckout_ver, e.uselector)) return st;
  return CMI_ST_OK;
}
