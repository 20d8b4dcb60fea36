// cmi_session_activity.cpp -- the tasks of activities: the check before a
// view is set to an activity, the changes of an activity's tasks (set, add,
// remove, remove all, the activity's removal) and a task's headline for a
// new activity.
#include <algorithm>
#include <cstring>
#include <set>

#include "cmi/cmi_action.h"
#include "cmi/cmi_custom_options.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_policy.h"
#include "cmi/cmi_provider_response.h"
#include "cmi/cmi_sessions.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "cmi/cmi_util.h"
#include "cmi_object_text.h"
#include "sum/sum_vob.h"

namespace {

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

constexpr int kNoTaskAssoc = 12, kBadResponse = 35, kNotConfiguredProv = 50, kUnableToPerform = 57,
              kParentStream = 62, kTaskNotValid = 67, kTaskNotFound = 68, kAuth = 75,
              kPermission = 76, kLookupFailed = 77, kMinimum = 78, kRmactivity = 81,
              kNoTasksToRemove = 94, kNotEnabledStream = 95, kConflict = 98, kAllDisabled = 103,
              kStreamNoProviders = 116, kPreventsRemoval = 140, kLookupLog = 146;

std::string stream_list(CMI_TVActivity& act, int& status) {
  std::string list;
  status = act.get_effective_task_provider(list);
  CMI_TVResource::format_from_TV(list);
  return list;
}

int response_code(const std::string& response, std::string& text, bool& parsed) {
  CMI_Provider_Response r;
  parsed = r.parse(response) == 0;
  if (!parsed) {
    text = CMI_Util::format(cat(), kBadResponse, response.c_str());
    return 0;
  }
  text = r.get_summary();
  return std::atoi(r.get_status_code().c_str());
}

}  // namespace

// ---- set activity -------------------------------------------------------

int CMI_Session_SetActivity::get_tasks(CMI_TVActivity& activity, std::vector<std::string>& out) {
  CMI_Trace trace("CMI", "CMI_Session_SetActivity", "get_tasks");
  out.clear();
  return activity.get_tv_tasks(out);
}

int CMI_Session_SetActivity::get_providers(CMI_TVActivity& activity, CMI_ProviderMap& map,
                                           int flag) {
  CMI_Trace trace("CMI", "CMI_Session_SetActivity", "get_providers");
  int st = 0;
  std::string list = stream_list(activity, st);
  if (st) return st;
  if (list.empty()) return CMI_ST_OK;
  if ((st = CMI_Provider::register_providers(list, flag))) return st;
  return CMI_Provider::get_providers(list, map, flag);
}

int CMI_Session_SetActivity::is_provider_validating(const CMI_Provider& provider, int& flag) {
  CMI_Trace trace("CMI", "CMI_Session_SetActivity", "is_provider_validating");
  const CMI_CustomOptions* opts = provider.get_cmi_custom_options();
  if (!opts) {
    flag = 1;
    trace.writeTrace(4, "No custom options defined for provider %s", provider.get_name().c_str());
    return CMI_ST_OK;
  }
  bool v = true;
  int st = CMI_CustomActivityOptions::is_validate(opts, v);
  flag = v ? 1 : 0;
  return st;
}

int CMI_Session_SetActivity::CheckTasks(CMI_TVActivity& activity, int validate) {
  CMI_Trace trace("CMI", "CMI_Session_SetActivity", "CheckTasks");
  trace.writeTrace(4, "Getting the tasks for activity %s", activity.to_string().c_str());
  std::vector<std::string> tasks;
  if (int st = get_tasks(activity, tasks)) return st;
  trace.writeTrace(4, "Registering providers");
  for (const auto& t : tasks) {
    CMI_CMObject* task = CMI_CMObject::get_cmobject(t);
    if (!task) return CMI_ST_NO_VALUE;
    if (!task->get_provider()) return CMI_ST_FAILURE;
    int flag = 1;
    if (int st = is_provider_validating(*task->get_provider(), flag)) return st;
    if (flag) add_provider(task->get_provider());
  }
  if (!validate) return CMI_ST_NOT_IN_FORCE;
  trace.writeTrace(4, "Initializing providers");
  if (int st = initialize_providers(1)) return st;
  for (const auto& t : tasks) {
    trace.writeTrace(4, "Checking if task %s needs to be validated", t.c_str());
    CMI_CMObject* task = CMI_CMObject::get_cmobject(t);
    if (!task || !task->get_provider()) return CMI_ST_FAILURE;
    CMI_Provider& provider = *task->get_provider();
    int flag = 1;
    if (int st = is_provider_validating(provider, flag)) return st;
    if (!flag) continue;
    trace.writeTrace(4, "Task %s needs to be validated", t.c_str());
    CMI_JSON_Object input;
    std::unique_ptr<CMI_JSON_Object> obj = task->get_JSON_Object();
    if (!obj) return CMI_ST_NO_OBJECT;
    input.add_pair("cmtask", std::shared_ptr<CMI_JSON_Object>(std::move(obj)));
    std::string in = input.get_JSON_string(), response;
    trace.writeTrace(4, "Calling m_provider->get_task with %s", in.c_str());
    int st = provider.get_task(in, response);
    trace.writeTrace(4, "Return status from get_task = %d, msg = %s", st, response.c_str());
    std::string text;
    bool parsed = false;
    int code = response_code(response, text, parsed);
    if (parsed) trace.writeTrace(4, "Message returned from provider : %s", text.c_str());
    if (st == 0 && code == 0) continue;
    const std::string prov_name = provider.get_name();
    const char* prov = prov_name.c_str();
    int which = code == 10005   ? kTaskNotFound
                : code == 10006 ? kAuth
                : code == 10009 ? kPermission
                                : 0;
    if (which) {
      CMI_Log::write_log(CMI_LOG_ERROR, cat(), which, t.c_str(), text.c_str());
      imsg_print(IMSG_ERROR, cat(), which, t.c_str(), prov);
    } else {
      CMI_Log::write_log(CMI_LOG_ERROR, cat(), kLookupLog, text.c_str());
      imsg_print(IMSG_ERROR, cat(), kLookupFailed, t.c_str(), prov);
    }
    return CMI_ST_FAILURE;
  }
  return CMI_ST_OK;
}

int CMI_Session_SetActivity::Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t marker,
                                   uint32_t activity_id, const char*) {
  CMI_Trace trace("CMI", "CMI_Session_SetActivity", "Preop");
  if (!SUM_Vob(vob).supports_fc_objs()) return CMI_ST_OK;
  CMI_TVActivity activity(vob, activity_id);
  const bool prompting = cmi__prompting_mode();
  const bool interactive = marker == CMI_RESERVED_BRTYPE || prompting;
  trace.writeTrace(4, "Getting tasks for activity %s", activity.to_string().c_str());
  std::vector<std::string> tasks;
  if (int st = get_tasks(activity, tasks)) return st;
  trace.writeTrace(4, "Checking policy conformance for activity %s", activity.to_string().c_str());
  CMI_Policy policy;
  bool conforms = false;
  if (int st = policy.chk_act_prov_tasks(vob, activity_id, tasks, 0, &conforms)) return st;
  if (!conforms && prompting) {
    trace.writeTrace(4, "Activity %s does not conform to policy and the caller is a GUI",
                     activity.to_string().c_str());
    SUM_Stream stream;
    uint32_t stream_id = 0;
    if (activity.get_activity().stream(stream) == 0) stream_id = stream.dbid();
    bool picked = false;
    if (stream_id &&
        cmi_gui_select_task(vob, 0, nullptr, nullptr, stream_id, activity_id, view_tag) == 0) {
      if (int st = get_tasks(activity, tasks)) return st;
      picked = true;
    }
    if (picked) {
      trace.writeTrace(4, "Checking activity %s for policy conformance",
                       activity.to_string().c_str());
      if (int st = policy.chk_act_prov_tasks(vob, activity_id, tasks, 1, &conforms)) return st;
    }
  }
  char name[1024] = "";
  (void)activity.get_act_name(name, sizeof name);
  if (!conforms) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kNoTaskAssoc, name);
    imsg_print(IMSG_ERROR, cat(), kNoTaskAssoc, name);
    return CMI_ST_ERROR;
  }
  trace.writeTrace(4, "Activity %s conforms to policy", name);
  CMI_ProviderMap map;
  if (int st = get_providers(activity, map, interactive ? 1 : 0)) return st;
  if (interactive) {
    int st = CheckTasks(activity, 1);
    if (st != 0 && st != CMI_ST_NO_VALUE) return st;
  }
  return CMI_ST_OK;
}

int CMI_Session_SetActivity::Commit() {
  CMI_Trace trace("CMI", "CMI_Session_SetActivity", "Commit");
  int st = CMI_Session::Commit();
  if (st) trace.writeTrace(4, "CMI_Session_SetActivity::Commit - validate failed");
  return st;
}

// ---- headline -------------------------------------------------------------

CMI_Session_Activity_Task::~CMI_Session_Activity_Task() {
  CMI_Trace trace("CMI", "CMI_Session_Activity_Task", "Destructor");
  trace.writeTrace(4, "Destructor %s", std::string(68, '*').c_str());
  release_providers();
}

int CMI_Session_Activity_Task::get_task_init_wkf(vob_vob_h_t_struct* vob, uint32_t stream,
                                                 const std::string& provider) {
  CMI_Trace trace("CMI", "CMI_Session_Activity_Task", "get_task_init_wkf");
  if (m_task_initialized) {
    trace.writeTrace(4, "m_task_initialized is TRUE : %d", m_task_initialized);
    return CMI_ST_OK;
  }
  m_task_initialized = 1;
  CMI_TVStream s(vob, stream);
  std::string list = s.get_providers(1);
  CMI_TVResource::format_from_TV(list);
  if (list.empty()) {
    trace.writeTrace(4, "No CMI context on this stream");
    return CMI_ST_NO_PROVIDER;
  }
  trace.writeTrace(4, "CMI provider list is %s", list.c_str());
  std::unique_ptr<CMI_Provider> instance = CMI_Provider::get_provider_instance(list, provider);
  if (!instance) {
    trace.writeTrace(4, "Could not get provider %s", provider.c_str());
    return CMI_ST_NO_PROVIDER;
  }
  m_owned = CMI_Provider::register_one_provider(*instance, 1);
  if (!m_owned) {
    trace.writeTrace(4, "Could not register provider ");
    return CMI_ST_FAILURE;
  }
  if (!m_owned->is_enabled()) {
    imsg_print(IMSG_ERROR, cat(), kAllDisabled);
    return CMI_ST_NOT_IN_FORCE;
  }
  add_provider(m_owned.get());
  if (int st = initialize_providers(0)) {
    trace.writeTrace(4, "Could not initialize provider ");
    return st;
  }
  return CMI_ST_OK;
}

int CMI_Session_Activity_Task::get_task_headline(vob_vob_h_t_struct* vob, uint32_t stream,
                                                 const std::string& provider,
                                                 const std::string& task_id,
                                                 std::string& headline) {
  CMI_Trace trace("CMI", "CMI_Session_Activity_Task", "get_task_headline");
  if (int st = get_task_init_wkf(vob, stream, provider)) {
    trace.writeTrace(4, "get_task_init_wkf failed");
    return st;
  }
  if (m_providers.empty()) return CMI_ST_NO_PROVIDER;
  CMI_Provider& p = *m_providers.front();
  auto task = std::make_shared<CMI_JSON_Object>();
  task->add_pair("taskid", std::make_shared<CMI_JSON_Value>(task_id));
  CMI_JSON_Object input;
  input.add_pair("cmtask", task);
  std::string in = input.get_JSON_string(), response;
  trace.writeTrace(4, "Calling m_provider->get_task with %s", in.c_str());
  int st = p.get_task(in, response);
  std::string text;
  bool parsed = false;
  int code = response_code(response, text, parsed);
  if (!parsed) st = CMI_ST_FAILURE;
  trace.writeTrace(4, "Message returned from provider : %s", text.c_str());
  if (st) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kLookupLog, text.c_str());
    return st;
  }
  if (code) {
    trace.writeTrace(4, "get_task returned status is %d", code);
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), kLookupLog, text.c_str());
    return CMI_ST_FAILURE;
  }
  std::shared_ptr<CMI_JSON_Object> doc = cmi__object_from_text(response);
  if (!doc) {
    trace.writeTrace(4, "failed to parse get_task JSON output");
    return CMI_ST_FAILURE;
  }
  auto cmtask = std::dynamic_pointer_cast<CMI_JSON_Object>(doc->get_value("cmtask"));
  if (!cmtask) {
    trace.writeTrace(4, "get_task JSON output does not contain cmtask");
    return CMI_ST_FAILURE;
  }
  auto desc = std::dynamic_pointer_cast<CMI_JSON_Value>(cmtask->get_value("task_desc"));
  if (!desc) {
    trace.writeTrace(4, "get_task JSON output does not contain task_desc");
    return CMI_ST_FAILURE;
  }
  headline = CMI_JSON_Object::remove_escape(desc->toString());
  return CMI_ST_OK;
}
