// cmi_activity_task.cpp -- the changes of an activity's tasks under its
// stream's providers (CMI_Session_Activity_Chtask and
// cmi_update_activity_task), a task's headline and activity name.
#include <algorithm>
#include <cstring>
#include <set>

#include "cmi/cmi_action.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_policy.h"
#include "cmi/cmi_sessions.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "sum/sum_cmi_hook.h"

namespace {

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

constexpr int kInternal = 28, kNotFoundProv = 50, kUnableToPerform = 57, kParentStream = 62,
              kTaskNotValid = 67, kMinimum = 78, kRmactivity = 81, kNoTasksToRemove = 94,
              kNotEnabledStream = 95, kConflict = 98, kStreamNoProviders = 116,
              kPreventsRemoval = 140;

std::string uri_of(const SUM_Task& t, int* st = nullptr) {
  SUM_String s;
  int r = t.get_uri(s);
  if (st) *st = r;
  if (r != 0) return std::string();
  return static_cast<const char*>(s);
}

std::string stream_list(CMI_TVActivity& act, int& status) {
  std::string list;
  status = act.get_effective_task_provider(list);
  CMI_TVResource::format_from_TV(list);
  return list;
}

}  // namespace

CMI_Session_Activity_Chtask::CMI_Session_Activity_Chtask(int operation,
                                                         const CMI_TVActivity& activity)
    : CMI_Session(operation),
      m_activity(std::make_unique<CMI_TVActivity>(activity.get_activity())) {}

CMI_Session_Activity_Chtask::~CMI_Session_Activity_Chtask() {
  m_actions.clear();
  m_activity.reset();
}

int CMI_Session_Activity_Chtask::Preop(const char*, vob_vob_h_t_struct*, uint32_t, uint32_t,
                                       const char*) {
  return CMI_ST_FAILURE;
}

int CMI_Session_Activity_Chtask::Postop(const char*, vob_vob_h_t_struct*, uint32_t, const char*,
                                        uint32_t, const char*) {
  return CMI_ST_FAILURE;
}

int CMI_Session_Activity_Chtask::get_mapped_provider(CMI_ProviderMap& map) {
  CMI_Trace trace("CMI", "CMI_Session_Activity_Chtask", "get_mapped_provider");
  int st = 0;
  std::string list = stream_list(*m_activity, st);
  if (st) return st;
  if ((st = CMI_Provider::register_providers(list, 1))) return st;
  return CMI_Provider::get_providers(list, map, 1);
}

int CMI_Session_Activity_Chtask::activity_preop(int kind) {
  CMI_Trace trace("CMI", "CMI_Session_Activity_Chtask", "Preop-I");
  int enabled = 0, requiring = 0;
  if (kind == 1 || kind == 2) {
    trace.writeTrace(4, "Add/Set task Preop");
    if (int st = m_activity->effective_tv_enabled(enabled)) return st;
  } else if (kind == 3 || kind == 4) {
    trace.writeTrace(4, "Remove task Preop");
    int st = 0;
    std::string list = stream_list(*m_activity, st);
    if (st) return st;
    CMI_ProviderMap map;
    if (CMI_Provider::get_providers(list, map, 1) == 0) {
      trace.writeTrace(4, "Remove task Preop got provider");
      for (const auto& [name, p] : map) {
        if (p->is_enabled()) {
          enabled = 1;
          trace.writeTrace(4, "Remove task Preop provider enabled");
        }
        if (!requiring && (p->requires_task() || p->global_requires_task())) requiring = 1;
      }
    }
  }
  if (!enabled) {
    trace.writeTrace(4, "Remove task Preop provider is disabled");
    return CMI_ST_FAILURE;
  }
  return requiring ? CMI_ST_OK : CMI_ST_NO_POLICY_CHECK;
}

int CMI_Session_Activity_Chtask::check_tasks(const SUM_TaskList& tasks) {
  CMI_Trace trace("CMI", "CMI_Session_Activity_Chtask", "check_tasks");
  CMI_ProviderMap map;
  if (int st = get_mapped_provider(map)) return st;
  for (unsigned i = 0; i < tasks.length(); ++i)
    if (!CMI_CMObject::get_cmobject(uri_of(tasks[i]))) return CMI_ST_FAILURE;
  return CMI_ST_OK;
}

int CMI_Session_Activity_Chtask::chk_task_enable_require(const std::string& task, int& enabled,
                                                         int& requires_task, int& requires_any,
                                                         std::string& provider) {
  CMI_Trace trace("CMI", "CMI_Session_Activity_Chtask", "chk_task_enable_require");
  CMI_ProviderMap map;
  if (int st = get_mapped_provider(map)) return st;
  if (!CMI_CMObject::get_cmobject(task)) {
    imsg_print(IMSG_WARNING, cat(), kTaskNotValid);
    return CMI_ST_FAILURE;
  }
  provider = CMI_CMObject::get_provider_name(task);
  int st = 0;
  std::string list = stream_list(*m_activity, st);
  if (st) return st;
  std::unique_ptr<CMI_Provider> p = CMI_Provider::get_provider_instance(list, provider);
  if (!p) {
    imsg_print(IMSG_WARNING, cat(), kNotFoundProv, provider.c_str());
    return CMI_ST_FAILURE;
  }
  enabled = p->is_enabled() ? 1 : 0;
  requires_task = p->requires_task() ? 1 : 0;
  requires_any = p->global_requires_task() ? 1 : 0;
  return CMI_ST_OK;
}

int CMI_Session_Activity_Chtask::get_act_prov_tasks(const std::string& provider,
                                                    const SUM_TaskList& tasks, SUM_TaskList& out) {
  CMI_Trace trace("CMI", "CMI_Session_Activity_Chtask", "get_act_prov_tasks");
  CMI_ProviderMap map;
  if (int st = get_mapped_provider(map)) return st;
  for (unsigned i = 0; i < tasks.length(); ++i) {
    int st = 0;
    std::string uri = uri_of(tasks[i], &st);
    if (st) return st;
    if (!CMI_CMObject::get_cmobject(uri)) {
      imsg_print(IMSG_WARNING, cat(), kTaskNotValid);
      return CMI_ST_FAILURE;
    }
    if (CMI_Util::extract_prov_name(uri) == provider) out.append(tasks[i]);
  }
  return CMI_ST_OK;
}

int CMI_Session_Activity_Chtask::activity_postop(int kind, const SUM_TaskList& tasks) {
  CMI_Trace trace("CMI", "CMI_Session_Activity_Chtask", "Postop-I");
  CMI_ProviderMap map;
  if (int st = get_mapped_provider(map)) return st;
  bool missed = false;
  for (unsigned i = 0; i < tasks.length(); ++i) {
    CMI_CMObject* task = CMI_CMObject::get_cmobject(uri_of(tasks[i]));
    if (!task) {
      missed = true;
      continue;
    }
    add_provider(task->get_provider());
    add_action(std::make_unique<CMI_Action>(
        kind <= 2 ? CMI_ACTION_ASSOCIATE : CMI_ACTION_DISASSOCIATE, m_activity.get(), task));
  }
  return missed ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_Session_Activity_Chtask::Commit() {
  CMI_Trace trace("CMI", "CMI_Session_Activity_Chtask", "Commit");
  if (int st = check_initialized(__FILE__, __LINE__)) return st;
  if (m_actions.empty()) return CMI_ST_OK;
  if (int st = initialize_providers(0)) return st;
  CMI_Repair_Owner owner(this);
  for (auto& action : m_actions)
    if (m_activity->do_one_action(*action) == CMI_ST_OK && action->get_task())
      (void)action->get_task()->do_one_action(*action);
  return commit_providers();
}

namespace {

bool has_uri(const SUM_TaskList& list, const std::string& uri) {
  for (unsigned i = 0; i < list.length(); ++i)
    if (uri_of(list[i]) == uri) return true;
  return false;
}

int update_activity_task(vob_vob_h_t_struct* vob, uint32_t act_id, int kind,
                         const char* const* names, int count) {
  CMI_Trace trace("CMI", "CMI", "cmi_update_activity_task");
  CMI_TVActivity activity(vob, act_id);
  CMI_Session_Activity_Chtask session(0, activity);
  CMI_TVActivity& act = session.activity();
  std::set<std::string> providers_met;
  session.Init();
  int pre = session.activity_preop(kind);
  bool provider_requires = false;
  if (pre != CMI_ST_NO_POLICY_CHECK) {
    if (kind == 1 || kind == 2) {
      imsg_print(IMSG_WARNING, cat(), kParentStream);
      return CMI_ST_OK;
    }
    if ((kind == 3 || kind == 4) && pre == CMI_ST_OK) provider_requires = true;
    if ((kind == 3 || kind == 4) && pre != CMI_ST_OK && pre != CMI_ST_FAILURE) return pre;
    if (kind == 5 || ((kind == 3 || kind == 4) && pre == CMI_ST_FAILURE)) {
      // No enabled provider: nothing at any tracker to withdraw.
      return kind == 5 ? CMI_ST_OK : CMI_ST_FAILURE;
    }
  }
  if (kind == 5 && trace.shouldTrace(4)) imsg_print(IMSG_WARNING, cat(), kRmactivity);
  SUM_TaskList wanted;
  for (int i = 0; i < count; ++i) {
    std::string n = names && names[i] ? names[i] : "";
    if (n.empty() || has_uri(wanted, n)) continue;
    wanted.append(SUM_Task(SUM_String(n.c_str())));
  }
  if (kind >= 1 && kind <= 3 && session.check_tasks(wanted) != CMI_ST_OK) {
    imsg_print(kind == 1 ? IMSG_WARNING : IMSG_ERROR, cat(), kTaskNotValid);
    return kind == 1 ? CMI_ST_OK : CMI_ST_FAILURE;
  }
  SUM_TaskList kept, removals, unlink, current;
  if (kind == 1 || kind == 2) {
    for (unsigned i = 0; i < wanted.length(); ++i) {
      int enabled = 0, req = 0, any = 0;
      std::string prov;
      if (int st = session.chk_task_enable_require(uri_of(wanted[i]), enabled, req, any, prov))
        return st;
      if (enabled)
        kept.append(wanted[i]);
      else
        imsg_print(IMSG_WARNING, cat(), kNotEnabledStream, prov.c_str());
    }
    if (kept.length() == 0) return CMI_ST_FAILURE;
  }
  bool met_disabled = false, policy_failed = false, all_removed = true, enabled_own_req = false,
       any_req_met = false;
  int counted = 0;
  if (kind >= 3) {
    SUM_Activity sa = act.get_activity();
    if (int st = sa.get_tasks(current)) return st;
    if ((kind == 3 || kind == 4) && provider_requires && current.length() == 0) {
      imsg_print(IMSG_WARNING, cat(), kNoTasksToRemove);
      return CMI_ST_FAILURE;
    }
    if (provider_requires)
      for (unsigned i = 0; i < current.length(); ++i)
        if (!has_uri(wanted, uri_of(current[i]))) all_removed = false;
    for (unsigned i = 0; i < current.length(); ++i) {
      int st = 0;
      std::string uri = uri_of(current[i], &st);
      if (st) return st;
      int enabled = 0, req = 0, any = 0;
      std::string prov;
      if ((st = session.chk_task_enable_require(uri, enabled, req, any, prov))) return st;
      if (enabled) {
        enabled_own_req = enabled_own_req || req;
        any_req_met = any_req_met || any;
      }
      bool first = providers_met.insert(prov).second;
      if (kind == 5) {
        if (enabled && first) {
          SUM_TaskList mine;
          if ((st = session.get_act_prov_tasks(prov, current, mine))) return st;
          for (unsigned j = 0; j < mine.length(); ++j) unlink.append(mine[j]);
        }
      } else if (kind == 4) {
        if (enabled) {
          if (req || any_req_met) {
            imsg_print(IMSG_ERROR, cat(), kPreventsRemoval);
            return CMI_ST_FAILURE;
          }
          ++counted;
        } else {
          met_disabled = true;
        }
        if (counted && met_disabled) {
          imsg_print(IMSG_ERROR, cat(), kConflict);
          return CMI_ST_FAILURE;
        }
      } else if (kind == 3 && first) {
        SUM_TaskList mine;
        if ((st = session.get_act_prov_tasks(prov, current, mine))) return st;
        SUM_TaskList going;
        for (unsigned j = 0; j < mine.length(); ++j)
          if (has_uri(wanted, uri_of(mine[j]))) going.append(mine[j]);
        int required = req;
        bool allowed = true;
        CMI_Policy policy;
        (void)policy.cmp_remove_task_lists(mine, going, enabled, &required, &allowed);
        if (!allowed) {
          imsg_print(IMSG_ERROR, cat(), kMinimum, prov.c_str());
          policy_failed = true;
          continue;
        }
        for (unsigned j = 0; j < going.length(); ++j) {
          removals.append(going[j]);
          if (enabled) unlink.append(going[j]);
        }
      }
    }
  }
  if (kind == 3 && provider_requires && all_removed && !enabled_own_req) {
    if (any_req_met) {
      imsg_print(IMSG_ERROR, cat(), kPreventsRemoval);
      return CMI_ST_FAILURE;
    }
    int st = 0;
    std::string list = stream_list(act, st);
    CMI_ProviderMap map;
    if ((st = CMI_Provider::get_providers(list, map, 1))) {
      imsg_print(IMSG_ERROR, cat(), kStreamNoProviders);
      return st;
    }
    if (map.empty()) return CMI_ST_NOT_IN_FORCE;
    for (const auto& [name, p] : map)
      if (p->is_enabled() && !providers_met.count(name) && p->global_requires_task()) {
        imsg_print(IMSG_ERROR, cat(), kPreventsRemoval);
        return CMI_ST_FAILURE;
      }
  }
  int has = 0;
  int result = CMI_ST_OK;
  switch (kind) {
    case 1:
      (void)act.update_cmi_tv_tasks(1, kept);
      (void)session.activity_postop(1, kept);
      break;
    case 2: {
      (void)act.update_cmi_tv_tasks(2, kept);
      // The view the activity is current in must still accept it with the
      // added tasks; if not, the addition is taken back.
      int in_view = 0;
      std::string view_tag;
      if (int st = act.get_active_view(in_view, view_tag)) return st;
      if (in_view) {
        CMI_Session_SetActivity check;
        check.Init();
        if (check.Preop(view_tag.c_str(), vob, CMI_RESERVED_BRTYPE, act_id, nullptr) != 0) {
          (void)act.update_cmi_tv_tasks(3, kept);
          imsg_print(IMSG_ERROR, cat(), kTaskNotValid);
          return CMI_ST_FAILURE;
        }
      }
      (void)session.activity_postop(2, kept);
      break;
    }
    case 3:
      if (act.has_tv_task(has) == 0 && has) {
        (void)act.update_cmi_tv_tasks(3, removals);
        (void)session.activity_postop(3, unlink);
      }
      break;
    case 4:
      if (act.has_tv_task(has) == 0 && has) (void)act.update_cmi_tv_tasks(4, current);
      if (!met_disabled) (void)session.activity_postop(4, current);
      break;
    case 5:
      if (act.has_tv_task(has) == 0 && has) {
        (void)act.update_cmi_tv_tasks(5, current);
        (void)session.activity_postop(5, unlink);
      }
      break;
    default:
      return CMI_ST_INVALID_CALL;
  }
  if (int st = session.Commit()) {
    imsg_print(IMSG_ERROR, cat(), kUnableToPerform);
    result = st;
  }
  if (policy_failed) {
    imsg_print(IMSG_ERROR, cat(), kUnableToPerform);
    return CMI_ST_FAILURE;
  }
  return result;
}

}  // namespace

extern "C" {

int cmi_update_activity_task(vob_vob_h_t_struct* vob, uint32_t activity, int kind,
                             const char* const* tasks, int count) {
  if (!vob || !activity || kind < 1 || kind > 5 || count < 0 || (count && !tasks))
    return CMI_ST_INVALID_CALL;
  try {
    return update_activity_task(vob, activity, kind, tasks, count);
  } catch (...) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kInternal, __FILE__, __LINE__);
    return CMI_ST_FAILURE;
  }
}

int cmi_generate_headline(vob_vob_h_t_struct* vob, uint32_t stream, const char* task,
                          char* headline) {
  CMI_Trace trace("CMI", "CMI", "cmi_generate_headline");
  if (!task || !headline) return CMI_ST_INVALID_CALL;
  try {
    std::string prov = CMI_Util::extract_prov_name(task);
    std::string id = CMI_Util::extract_task_name(task);
    if (prov.empty() || id.empty()) {
      trace.writeTrace(4, "No CM object found for %s", task);
      CMI_Log::write_log(CMI_LOG_ERROR, cat(), kInternal, __FILE__, __LINE__);
      imsg_print(IMSG_ERROR, cat(), kUnableToPerform);
      return CMI_ST_FAILURE;
    }
    CMI_Session_Activity_Task session;
    session.Init();
    std::string text;
    int st = session.get_task_headline(vob, stream, prov, id, text);
    if (st) {
      trace.writeTrace(4, "Failed to look up a task \"%s\" by error code: %d", id.c_str(), st);
      imsg_print(IMSG_WARNING, cat(), kUnableToPerform);
      return st;
    }
    // The caller's buffer holds 1024 bytes.
    if (text.size() > 1023) text.resize(1023);
    memcpy(headline, text.c_str(), text.size() + 1);
    if ((st = session.Commit())) {
      imsg_print(IMSG_ERROR, cat(), kUnableToPerform);
      return st;
    }
    return CMI_ST_OK;
  } catch (...) {
    return CMI_ST_FAILURE;
  }
}

int cmi_generate_activity_id(vob_vob_h_t_struct* vob, uint32_t stream, const char* task,
                             char* out) {
  CMI_Trace trace("CMI", "CMI", "cmi_generate_activity_id");
  if (!task || !out) return CMI_ST_INVALID_CALL;
  try {
    CMI_TVStream s(vob, stream);
    std::string id;
    int st = s.generate_activity_id(task, id);
    if (st == CMI_ST_OK) {
      if (id.size() > 1023) id.resize(1023);
      memcpy(out, id.c_str(), id.size() + 1);
    }
    return st;
  } catch (...) {
    return CMI_ST_FAILURE;
  }
}

}  // extern "C"

namespace {

// The method model hears of the layer when it loads.
struct cmi__register_activity_hook {
  cmi__register_activity_hook() { sum_set_cmi_update_activity_task(&cmi_update_activity_task); }
  ~cmi__register_activity_hook() { sum_set_cmi_update_activity_task(nullptr); }
} cmi__activity_hook;

}  // namespace
