// cmi_policy.cpp -- the task policies of branch types and streams.
#include "cmi/cmi_policy.h"

#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_tv_activity.h"
#include "cmi/cmi_util.h"
#include "tbs/log.h"

namespace {

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

int cmi__null_object(const char* file, int line) {
  const char* text = imsg_get_text(cat(), CMI_MSG_INTERNAL);
  tbs_log_int_error("cmi", text ? text : "internal error", file, line);
  return CMI_ST_INVALID_CALL;
}

bool cmi__belongs(const std::string& task, const std::string& provider) {
  return CMI_Util::extract_prov_name(task) == provider;
}

// The provider list text and its map; 200016 for an empty text.
int cmi__providers(const CMI_Trace& trace, const std::string& list, int not_found_msg,
                   CMI_ProviderMap& map) {
  if (list.empty()) {
    trace.writeTrace(4, "provstring is empty");
    return CMI_ST_NOT_IN_FORCE;
  }
  int st = CMI_Provider::get_providers(list, map, 1);
  if (st != CMI_ST_OK) {
    imsg_print(IMSG_ERROR, cat(), not_found_msg);
    return st;
  }
  return CMI_ST_OK;
}

int cmi__brtype_providers(const CMI_Trace& trace, vob_vob_h_t_struct* vob, uint32_t brtype,
                          CMI_ProviderMap& map) {
  CMI_TVBrtype bt(vob, brtype);
  return cmi__providers(trace, bt.get_providers(), 105, map);
}

int cmi__activity_providers(const CMI_Trace& trace, vob_vob_h_t_struct* vob, uint32_t act,
                            CMI_ProviderMap& map) {
  CMI_TVActivity activity(vob, act);
  std::string list;
  if (activity.get_effective_task_provider(list) != CMI_ST_OK) return CMI_ST_FAILURE;
  // The stream keeps its list quoted.
  CMI_TVResource::format_from_TV(list);
  return cmi__providers(trace, list, 116, map);
}

}  // namespace

bool CMI_Policy::chk_ver_non_req_prov(const CMI_ProviderMap& providers, TaskNames tasks) {
  for (const auto& [name, p] : providers) {
    if (p->requires_task()) continue;
    for (const auto& t : tasks)
      if (cmi__belongs(t, name)) return true;
  }
  return false;
}

bool CMI_Policy::chk_act_non_req_prov(const CMI_ProviderMap& providers, TaskNames tasks) {
  for (const auto& [name, p] : providers) {
    if (!p->is_enabled() || p->requires_task()) continue;
    for (const auto& t : tasks)
      if (cmi__belongs(t, name)) return true;
  }
  return false;
}

int CMI_Policy::chk_ver_prov_tasks(vob_vob_h_t_struct* vob, uint32_t brtype, TaskNames tasks,
                                   int silent, bool* conforms) {
  CMI_Trace trace("CMI", "CMI_Policy", "chk_ver_prov_tasks");
  if (!brtype) return cmi__null_object(__FILE__, __LINE__);
  *conforms = false;
  CMI_ProviderMap map;
  if (int st = cmi__brtype_providers(trace, vob, brtype, map)) return st;
  if (map.empty()) return CMI_ST_NOT_IN_FORCE;
  bool any_required = false, satisfied = false, missing = false;
  for (const auto& [name, p] : map) {
    any_required = any_required || p->global_requires_task();
    if (!p->requires_task()) continue;
    bool found = false;
    for (const auto& t : tasks) found = found || cmi__belongs(t, name);
    if (found) {
      satisfied = true;
    } else {
      missing = true;
      if (!silent) {
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), 104, name.c_str());
        imsg_print(IMSG_ERROR, cat(), 104, name.c_str());
      }
    }
  }
  if (missing) return CMI_ST_OK;
  if (any_required && !satisfied) {
    trace.writeTrace(5, "Checking reqAnyTask policy.");
    if (!chk_ver_non_req_prov(map, tasks)) {
      trace.writeTrace(5, "Didn't find any tasks for reqAnyTask.");
      return CMI_ST_OK;
    }
  }
  *conforms = true;
  return CMI_ST_OK;
}

int CMI_Policy::chk_get_missing_provs(vob_vob_h_t_struct* vob, uint32_t brtype, TaskNames tasks,
                                      int silent, std::vector<std::string>* missing) {
  CMI_Trace trace("CMI", "CMI_Policy", "chk_get_missing_provs");
  missing->clear();
  if (!brtype) return cmi__null_object(__FILE__, __LINE__);
  CMI_ProviderMap map;
  if (int st = cmi__brtype_providers(trace, vob, brtype, map)) return st;
  std::vector<std::string> all;
  bool any = false, own = false;
  for (const auto& [name, p] : map) {
    trace.writeTrace(5, "Checking provider \"%s\".", name.c_str());
    all.push_back(name);
    any = any || p->global_requires_task();
    if (!p->requires_task()) continue;
    trace.writeTrace(5, "Provider \"%s\" has reqProvTask enabled.", name.c_str());
    own = true;
    bool found = false;
    for (const auto& t : tasks) found = found || cmi__belongs(t, name);
    if (!found) {
      if (!silent) imsg_print(IMSG_ERROR, cat(), 104, name.c_str());
      missing->push_back(name);
    }
  }
  if (!own && any) {
    trace.writeTrace(5, "Checking reqAnyTask policy.");
    if (!chk_ver_non_req_prov(map, tasks)) {
      trace.writeTrace(5, "Didn't find any tasks for reqAnyTask.");
      *missing = all;
    }
  }
  return CMI_ST_OK;
}

int CMI_Policy::chk_act_prov_tasks(vob_vob_h_t_struct* vob, uint32_t activity, TaskNames tasks,
                                   int silent, bool* conforms) {
  CMI_Trace trace("CMI", "CMI_Policy", "chk_act_prov_tasks");
  if (!activity) return cmi__null_object(__FILE__, __LINE__);
  *conforms = false;
  CMI_ProviderMap map;
  if (int st = cmi__activity_providers(trace, vob, activity, map)) return st;
  if (map.empty()) return CMI_ST_NOT_IN_FORCE;
  size_t disabled = 0;
  bool any = false, satisfied = false, missing = false;
  for (const auto& [name, p] : map) {
    if (!p->is_enabled()) {
      if (++disabled == map.size()) {
        imsg_print(IMSG_WARNING, cat(), 103);
        return CMI_ST_NOT_IN_FORCE;
      }
      continue;
    }
    any = any || p->global_requires_task();
    if (!p->requires_task()) continue;
    std::string match;
    (void)p->get_validate_task_match_str(match);
    bool found = false;
    for (const auto& t : tasks)
      found =
          found || cmi__belongs(t, name) || (!match.empty() && t.find(match) != std::string::npos);
    if (found) {
      satisfied = true;
    } else {
      missing = true;
      if (!silent) {
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), 117, name.c_str());
        imsg_print(IMSG_ERROR, cat(), 117, name.c_str());
      }
    }
  }
  if (missing) return CMI_ST_OK;
  if (!any || satisfied) {
    *conforms = true;
  } else {
    trace.writeTrace(5, "Checking reqAnyTask policy.");
    *conforms = chk_act_non_req_prov(map, tasks);
    if (!*conforms) trace.writeTrace(5, "Didn't find any tasks for reqAnyTask.");
  }
  return CMI_ST_OK;
}

int CMI_Policy::chk_act_get_missing_provs(vob_vob_h_t_struct* vob, uint32_t activity,
                                          TaskNames tasks, int silent,
                                          std::vector<std::string>* missing) {
  CMI_Trace trace("CMI", "CMI_Policy", "chk_act_get_missing_provs");
  if (!activity) return cmi__null_object(__FILE__, __LINE__);
  CMI_ProviderMap map;
  if (int st = cmi__activity_providers(trace, vob, activity, map)) return st;
  std::vector<std::string> all;
  bool any = false, own = false;
  for (const auto& [name, p] : map) {
    all.push_back(name);
    any = any || p->global_requires_task();
    if (!p->requires_task()) continue;
    own = true;
    bool found = false;
    for (const auto& t : tasks) found = found || cmi__belongs(t, name);
    if (!found) {
      if (!silent) imsg_print(IMSG_ERROR, cat(), 117, name.c_str());
      missing->push_back(name);
    }
  }
  if (!own && any) {
    trace.writeTrace(5, "Checking reqAnyTask policy.");
    if (!chk_act_non_req_prov(map, tasks)) {
      trace.writeTrace(5, "Didn't find any tasks for reqAnyTask.");
      *missing = all;
    }
  }
  return CMI_ST_OK;
}

int CMI_Policy::cmp_remove_task_lists(const SUM_TaskList& provider_tasks,
                                      const SUM_TaskList& to_remove, int enabled,
                                      int* requires_task, bool* allowed) {
  CMI_Trace trace("CMI", "CMI_Policy", "cmp_remove_task_lists");
  *allowed = true;
  unsigned matches = 0;
  for (unsigned i = 0; i < provider_tasks.length(); ++i) {
    SUM_String a;
    provider_tasks[i].get_uri(a);
    for (unsigned j = 0; j < to_remove.length(); ++j) {
      SUM_String b;
      to_remove[j].get_uri(b);
      if (a == b) {
        ++matches;
        trace.writeTrace(4, "prov task uri: %s    remove task uri: %s", static_cast<const char*>(a),
                         static_cast<const char*>(b));
      }
    }
  }
  int req = requires_task && *requires_task ? 1 : 0;
  trace.writeTrace(4, "num matches: %d  num_task: %d  enabled: %d  requires task: %d",
                   static_cast<int>(matches), static_cast<int>(provider_tasks.length()),
                   enabled ? 1 : 0, req);
  if (matches == provider_tasks.length() && enabled && req) *allowed = false;
  return CMI_ST_OK;
}
