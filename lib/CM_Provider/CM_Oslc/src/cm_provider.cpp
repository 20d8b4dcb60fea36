// cm_provider.cpp -- provider instances, INITIALIZE and the operations.

#include "cmoslc/cm_provider.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "cmijson/cmi_json.h"
#include "cmoslc/cm_status.h"
#include "cmoslc/cm_trace.h"

namespace {

const char kSub[] = "CMOSLC";
const char kClass[] = "CM_Provider";

// Longest certificate label read from the label file.
constexpr size_t kMaxLabel = 1024;

std::map<std::string, CM_Provider*>& cm__instances() {
  static auto* table = new std::map<std::string, CM_Provider*>;
  return *table;
}

std::string cm__user_name() {
  struct passwd* pw = getpwuid(getuid());
  return pw && pw->pw_name ? pw->pw_name : std::string();
}

std::string cm__msg(int index) {
  return cm_format_msg(cm_ov_catalog(), index);
}

CMI_JSON_Ptr cm__value(const std::string& s) {
  return std::make_shared<CMI_JSON_Value>(s);
}

}  // namespace

CM_Provider::CM_Provider(CM_ProvConfig* config) : m_config(config) {}
CM_Provider::~CM_Provider() = default;

std::string CM_Provider::server_prefix() const {
  const std::string url = m_config ? m_config->base_url : std::string();
  return "[" + url + "]" + cm_format_msg(cm_ov_catalog(), 24, url.c_str());
}

CM_Provider* CM_Provider::get_instance(CM_ProvConfig* config) {
  CM_Trace trace(kSub, kClass, "get_instance");
  const std::string key = config->provider_key;
  trace.writeTrace(2, "Looking for %s", key.c_str());
  auto& table = cm__instances();
  auto it = table.find(key);
  if (it == table.end()) {
    auto* p = new CM_Provider(config);
    trace.writeTrace(2, "Creating new provider %s - %p", key.c_str(), static_cast<void*>(p));
    table[key] = p;
    return p;
  }
  trace.writeTrace(2, "Found %s (key = %s) at %p", config->base_url.c_str(), key.c_str(),
                   static_cast<void*>(it->second));
  return it->second;
}

CM_Provider* CM_Provider::initialize(const char* json_in, char** json_out, CM_CMIParser& parser) {
  CM_Trace trace(kSub, kClass, "initialize");
  CM_Response response;
  std::string text = json_in ? json_in : "";
  CM_ProvConfig* config = parser.parse_provider_context(text);
  if (!config) {
    response.status = CM_STATUS_BAD_INPUT;
    response.set_error_message(text);
    response.write(json_out, 0);
    return nullptr;
  }
  trace.writeTrace(4, "Looking for provider %s", config->base_url.c_str());
  CM_Provider* p = get_instance(config);
  if (config->trace_level > 0) {
    CM_Trace::setup_trace_file(cm__user_name().c_str(), static_cast<int>(getpid()));
    CM_Trace::set_trace(config->trace_subsystems.c_str(), config->trace_level);
  }
  if (p->m_config.get() != config) p->m_config.reset(config);
  p->m_actions.clear();
  std::string error;
  int rc = p->set_session(error);
  CM_Provider* result = p;
  if (rc != 0 && rc != CM_STATUS_CREDS_NOT_SAVED) {
    error += cm_format_msg(cm_ov_catalog(), 25, config->base_url.c_str());
    result = nullptr;
  }
  response.status = rc;
  response.set_error_message(error);
  response.write(json_out, 0);
  trace.writeTrace(2, "Provider address %p", static_cast<void*>(result));
  return result;
}

int CM_Provider::set_session(std::string& error) {
  CM_Trace trace(kSub, kClass, "set_session");
  m_session = CM_Session();
  m_result_sets.clear();
  m_session.Init_server_config(m_config.get());
  if (!m_config->user_name.empty()) {
    trace.writeTrace(4, "Setting user creds from prompt");
    m_session.init_web_creds(m_config->user_name, m_config->password);
  } else {
    std::string label = get_certificate_label();
    if (!label.empty()) {
      trace.writeTrace(4, "Setting smart card cert label to %s", label.c_str());
      m_session.set_cert_label(label);
    } else {
      trace.writeTrace(4, "Setting user creds from cmireg");
      int rc = m_session.init_user_creds();
      if (rc != 0) {
        error = cm_format_msg(cm_ov_catalog(), 43, m_config->base_url.c_str());
        return rc;
      }
    }
  }
  if (!m_session.factory()) return CM_STATUS_NO_MEMORY;
  std::unique_ptr<CM_OslcConnect> connect(m_session.factory()->createConnectHandler());
  if (!connect) return CM_STATUS_NO_MEMORY;
  int status = 0;
  int rc = connect->init(m_session);
  if (rc != 0) {
    error = connect->GetErrorMessage();
    status = CM_OslcBase::map_oslc_status(rc);
    trace.writeTrace(4, "Failed to initialize the connection.");
  } else {
    rc = connect->execute();
    if (rc != 0) {
      error = connect->GetErrorMessage();
      status = CM_OslcBase::map_oslc_status(rc);
      trace.writeTrace(4, "Failed to connect to the OSLC server.");
    }
  }
  if (status == 0 && !m_config->user_name.empty() && !cm_is_web_gui()) {
    trace.writeTrace(5, "Attempting to update registered credentials.");
    rc = m_session.update_creds(m_config->user_name, m_config->password);
    if (rc == 0) {
      trace.writeTrace(5, "Updated registered credentials.");
    } else if (rc == CM_STATUS_NOT_FOUND) {
      trace.writeTrace(4, "Couldn't find registered credentials.");
    } else {
      error = m_session.GetErrorMessage();
      trace.writeTrace(4, "Failed to update registered credentials.");
      status = CM_STATUS_CREDS_NOT_SAVED;
    }
  }
  return status;
}

std::string CM_Provider::get_certificate_label() {
  CM_Trace trace(kSub, kClass, "get_certificate_label");
  trace.writeTrace(4, "User id = %s", cm__user_name().c_str());
  const std::string home = cm_home_dir();
  trace.writeTrace(4, "Home directory = %s", home.c_str());
  if (home.empty()) return std::string();
  const std::string file = home + "/.cmi_cert_label";
  trace.writeTrace(4, "File is %s", file.c_str());
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::string();
  trace.writeTrace(4, "File %s is open", file.c_str());
  std::string label;
  char c;
  while (label.size() < kMaxLabel && in.get(c) && c != '\n') label += c;
  trace.writeTrace(2, "Label read is  %s", label.c_str());
  return label;
}

int CM_Provider::connect(const char*, char** out) {
  CM_Trace trace(kSub, kClass, "connect");
  CM_Response response;
  std::unique_ptr<CM_OslcConnect> h(
      m_session.factory() ? m_session.factory()->createConnectHandler() : nullptr);
  if (!h) {
    response.status = CM_STATUS_NO_MEMORY;
    return response.write(out, -1);
  }
  bool failed = false;
  std::string error;
  if (h->init(m_session) != 0) {
    failed = true;
    error = h->GetErrorMessage();
    trace.writeTrace(4, "Failed to initialize the connection.");
  }
  int rc = h->execute();
  if (rc != 0) {
    failed = true;
    error = h->GetErrorMessage();
    trace.writeTrace(4, "Failed to connect to the OSLC server.");
  }
  trace.writeTrace(4, "Some failed = %d", failed ? 1 : 0);
  if (!failed) return response.write(out, 0);
  response.status = rc == CM_OSLC_SERVER_ERROR ? CM_STATUS_SERVER_FAILURE
                    : rc == CM_OSLC_AUTH       ? CM_STATUS_AUTH_FAILED
                                               : CM_STATUS_FAILURE;
  response.set_error_message(error);
  return response.write(out, -1);
}

int CM_Provider::queue_action(const char* in, char** out, bool disassociate) {
  CM_Trace trace(kSub, kClass, disassociate ? "disassociate" : "associate");
  CM_Response response;
  auto record = CM_CMIParser::parse_data(in ? in : "", disassociate);
  int result;
  if (!record) {
    response.set_error_message(cm__msg(0));
    response.status = CM_STATUS_BAD_INPUT;
    result = -1;
  } else {
    trace.writeTrace(2,
                     disassociate ? "Scheduling DISASSOCIATE action for %s %s %s"
                                  : "Scheduling ASSOCIATE action for %s %s %s",
                     record->GetDisplayName().c_str(), record->GetUniversalSelector().c_str(),
                     record->GetTaskId().c_str());
    add_action_to_map(std::make_unique<CM_Action>(
        disassociate ? CM_Action::Disassociate : CM_Action::Associate, std::move(record)));
    result = 1;
  }
  trace.writeTrace(2, "returning = %d", result);
  return response.write(out, result);
}

int CM_Provider::associate(const char* in, char** out) {
  return queue_action(in, out, false);
}

int CM_Provider::disassociate(const char* in, char** out) {
  return queue_action(in, out, true);
}

void CM_Provider::add_action_to_map(std::unique_ptr<CM_Action> action) {
  CM_Trace trace(kSub, kClass, "add_action_to_map");
  const CM_RequestData& d = action->data();
  const std::string key = d.GetTaskId();
  auto it = m_actions.find(key);
  trace.writeTrace(2,
                   it == m_actions.end()
                       ? "Adding new entry for (Task) %s for (Action) %s with (TV)%s %s"
                       : "Adding to existing entry for (Task) %s for (Action) %s with (TV)%s %s",
                   key.c_str(), CM_Action::name_of(action->kind()),
                   d.GetUniversalSelector().c_str(), d.GetDisplayName().c_str());
  m_actions[key].push_back(std::move(action));
  dump_action_map();
}

void CM_Provider::dump_action_map() {
  CM_Trace trace(kSub, kClass, "dump_action_map");
  if (!trace.shouldTrace(2)) return;
  for (const auto& [task, list] : m_actions) {
    trace.writeTrace(2, "Size of list for %s = %d", task.c_str(), static_cast<int>(list.size()));
    for (const auto& a : list)
      trace.writeTrace(2, "%s %s with %s", CM_Action::name_of(a->kind()), task.c_str(),
                       a->data().GetDisplayName().c_str());
  }
}

int CM_Provider::commit(const char*, char** out) {
  CM_Trace trace(kSub, kClass, "commit");
  CM_Response response;
  if (m_actions.empty()) return response.write(out, 0);
  bool failed = false;
  std::string error;
  CM_OslcBase base;
  if (base.init(m_session) != 0) {
    failed = true;
    error = server_prefix();
  } else {
    int rc = base.do_modify_associations(m_actions);
    trace.writeTrace(2, "Status of do_modify_associations = %d (%d)", rc, CM_STATUS_AUTH_FAILED);
    if (rc != 0) {
      failed = true;
      error += base.GetErrorMessage();
    }
  }
  // A failed commit's actions are not kept for a retry.
  m_actions.clear();
  trace.writeTrace(4, "Some failed = %d", failed ? 1 : 0);
  int result = failed ? -1 : 0;
  if (failed) {
    response.status = CM_STATUS_OP_FAILED;
    response.set_error_message(error);
  }
  trace.writeTrace(2, "returning = %d", result);
  return response.write(out, result);
}

int CM_Provider::transition(const char* in, char** out) {
  CM_Trace trace(kSub, kClass, "transition");
  CM_Response response;
  auto bad = [&]() {
    response.set_error_message(cm__msg(0));
    response.status = CM_STATUS_BAD_INPUT;
    return response.write(out, -1);
  };
  const std::string text = in ? in : "";
  CMI_JSON_Object doc(text);
  if (text.empty() || !doc.parse()) {
    trace.writeTrace(4, "Error parsing transition information");
    return bad();
  }
  trace.writeTrace(5, "Parsed transition information");
  CM_StringMap request;
  CMI_JSON_Ptr trans = doc.get_value("cmtrans");
  std::string value;
  if (!trans || trans->get_type() != JSON_OBJECT ||
      !cm_json_member(static_cast<CMI_JSON_Object&>(*trans), "vobOp", value)) {
    trace.writeTrace(4, "Transition information not found");
    return bad();
  }
  trace.writeTrace(4, "Transition vobOp value %s found", value.c_str());
  request["vobOp"] = value;
  CMI_JSON_Ptr task = doc.get_value("cmtask");
  if (!task || task->get_type() != JSON_OBJECT ||
      !cm_json_member(static_cast<CMI_JSON_Object&>(*task), "taskid", value)) {
    trace.writeTrace(4, "Task ID not found");
    return bad();
  }
  trace.writeTrace(4, "Transition Task ID %s found", value.c_str());
  request["taskid"] = value;
  bool failed = false;
  std::string error;
  int status = 0;
  int result = 0;
  CM_OslcBase base;
  if (base.init(m_session) != 0) {
    trace.writeTrace(4, "Transition base initialization failed");
    failed = true;
    error = server_prefix();
  } else {
    int rc = base.do_change_state(request);
    trace.writeTrace(2, "Status of do_change_state = %d", rc);
    if (rc == CM_STATUS_NOT_FOUND) {
      status = rc;
      result = 2;
    } else if (rc != 0) {
      failed = true;
      error += base.GetErrorMessage();
    }
  }
  trace.writeTrace(4, "Some failed = %d", failed ? 1 : 0);
  if (failed) {
    status = CM_STATUS_OP_FAILED;
    result = -1;
  }
  response.status = status;
  response.set_error_message(error);
  trace.writeTrace(2, "returning = %d", result);
  return response.write(out, result);
}

int CM_Provider::get_task(const char* in, char** out) {
  CM_Trace trace(kSub, kClass, "get_task");
  CM_Response response;
  CM_RequestData data;
  int rc = CM_CMIParser::parse_task_data(in ? in : "", &data);
  if (rc != 0) {
    response.set_error_message(cm__msg(0));
    response.status = rc;
    return response.write(out, -1);
  }
  const std::string id = data.GetTaskId();
  std::unique_ptr<CM_OslcGetTask> get(
      m_session.factory() ? m_session.factory()->createGetRequestHandler() : nullptr);
  if (!get) {
    response.status = CM_STATUS_NO_MEMORY;
    return response.write(out, -1);
  }
  rc = get->Init(m_session, id);
  if (rc != 0) {
    response.set_error_message(get->GetErrorMessage());
    response.status = CM_OslcBase::map_oslc_status(rc);
    return response.write(out, -1);
  }
  trace.writeTrace(2, "Calling get_request->Execute for record id %s", id.c_str());
  rc = get->Execute();
  trace.writeTrace(2, "Status %d from get_request->Execute for record id %s", rc, id.c_str());
  rc = CM_OslcBase::map_oslc_status(rc);
  if (rc != 0) {
    response.set_error_message(get->GetErrorMessage());
    response.status = rc;
    return response.write(out, -1);
  }
  CM_LinkMap links;
  std::string text;
  trace.writeTrace(2, "Calling get_request->GetLinksValues for record id %s", id.c_str());
  rc = get->GetLinksValues(links, text);
  trace.writeTrace(2, "Status %d from get_request->GetLinksValues for record id %s", rc,
                   id.c_str());
  rc = CM_OslcBase::map_oslc_status(rc);
  if (rc != 0 && rc != CM_STATUS_NOT_FOUND) {
    response.set_error_message(text);
    response.status = rc;
    return response.write(out, -1);
  }
  auto task = std::make_shared<CMI_JSON_Object>();
  for (const auto& [name, value] : get->properties())
    task->add_pair(name, cm__value(CMI_JSON_Object::escape_string(value)));
  auto assoc = std::make_shared<CMI_JSON_Array>();
  for (const auto& [selector, info] : links) {
    auto link = std::make_shared<CMI_JSON_Object>();
    link->add_pair("universal_selector", cm__value(selector));
    link->add_pair("display_name", cm__value(CMI_JSON_Object::escape_string(info.GetName())));
    const std::string view = m_session.get_view_type_by_link(info.GetLinkTag());
    if (!view.empty()) link->add_pair("viewtype", cm__value(view));
    assoc->add_entry(link);
  }
  task->add_pair("tv_associations", assoc);
  response.task = task;
  trace.writeTrace(2, "returning = %d", 0);
  return response.write(out, 0);
}

int CM_Provider::query(const char* in, char** out) {
  CM_Trace trace(kSub, kClass, "query");
  CM_Response response;
  auto fail = [&](const std::string& error) {
    response.status = CM_STATUS_OP_FAILED;
    response.set_error_message(error);
    trace.writeTrace(4, "Some failed = %d", 1);
    return response.write(out, -1);
  };
  if (m_session.GetQueryUrl().empty()) {
    trace.writeTrace(4, "Can't run query when missing queryuri data in provider context");
    return fail(cm__msg(33));
  }
  const std::string text = in ? in : "";
  CMI_JSON_Object doc(text);
  if (text.empty() || !doc.parse()) {
    trace.writeTrace(4, "Failed to parse JSON input");
    return fail(cm__msg(0));
  }
  std::string value;
  int page = cm_json_member(doc, "maxcount", value) ? std::atoi(value.c_str()) : -1;
  std::shared_ptr<CM_OslcQueryCache> cache;
  uint32_t handle = 0;
  if (cm_json_member(doc, "cursor", value)) {
    char* end = nullptr;
    unsigned long h = std::strtoul(value.c_str(), &end, 16);
    auto it = value.size() == 8 && end && *end == '\0'
                  ? m_result_sets.find(static_cast<uint32_t>(h))
                  : m_result_sets.end();
    if (it == m_result_sets.end()) {
      page = -1;  // a cursor naming no live result set
    } else {
      handle = it->first;
      cache = it->second;
    }
  }
  if (page < 0) {
    trace.writeTrace(4, "Invalid values in JSON input : %s", text.c_str());
    return fail(cm__msg(0));
  }
  trace.writeTrace(4, "Query requested with cursor:%p, maxCount:%d",
                   static_cast<void*>(cache.get()), page);
  std::unique_ptr<CM_OslcQuery> q(m_session.factory() ? m_session.factory()->createQueryHandler()
                                                      : nullptr);
  if (!q) return fail(server_prefix());
  if (q->init(m_session, cache, page) != 0) {
    trace.writeTrace(4, "Failed to initialize the query handler.");
    return fail(server_prefix() + q->GetErrorMessage());
  }
  if (q->execute() != 0) {
    trace.writeTrace(4, "Failed to run the query.");
    return fail(q->GetErrorMessage());
  }
  trace.writeTrace(4, "Some failed = %d", 0);
  auto tasks = std::make_shared<CMI_JSON_Array>();
  for (const auto& record : q->get_results()) {
    auto obj = std::make_shared<CMI_JSON_Object>();
    for (const auto& [name, v] : record)
      obj->add_pair(name, cm__value(CMI_JSON_Object::escape_string(v)));
    tasks->add_entry(obj);
  }
  response.task_list = tasks;
  std::shared_ptr<CM_OslcQueryCache> next = q->next_cursor();
  if (!next) {
    if (cache) m_result_sets.erase(handle);
    response.set_continue("false");
  } else {
    if (!cache) {
      // A new result set; the oldest goes when the table is full.
      if (m_result_sets.size() >= CM_MAX_RESULT_SETS) m_result_sets.erase(m_result_sets.begin());
      do {
        handle = ++m_next_handle;
      } while (handle == 0 || m_result_sets.count(handle));
      m_result_sets[handle] = next;
    }
    response.cursor = handle;
    response.set_continue("true");
  }
  trace.writeTrace(2, "returning = %d", 0);
  return response.write(out, 0);
}

// ---- operation functions ----

#define CM_PROVIDER_OP(fn, method)                               \
  int fn(void* instance, const char* in, char** out) {           \
    if (!instance) return cm_no_instance(out);                   \
    return static_cast<CM_Provider*>(instance)->method(in, out); \
  }

CM_PROVIDER_OP(cm_provider_associate, associate)
CM_PROVIDER_OP(cm_provider_disassociate, disassociate)
CM_PROVIDER_OP(cm_provider_commit, commit)
CM_PROVIDER_OP(cm_provider_transition, transition)
CM_PROVIDER_OP(cm_provider_query, query)
CM_PROVIDER_OP(cm_provider_get_task, get_task)
CM_PROVIDER_OP(cm_provider_connect, connect)

int cm_provider_validate(void* instance, const char* in, char** out) {
  return cm_validate(instance, in, out);
}
