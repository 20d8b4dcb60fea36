// cmi_action.cpp -- task objects, their cache, and queued actions.
#include "cmi/cmi_action.h"

#include "cmi/cmi_log.h"
#include "cmi/cmi_provider_response.h"
#include "cmi/cmi_repair_log.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "cmi_object_text.h"

std::map<std::string, std::unique_ptr<CMI_CMObject>> CMI_CMObject::cm_object_cache;

CMI_CMResource::CMI_CMResource(std::unique_ptr<CMI_Provider> provider, const std::string& name)
    : m_provider(std::move(provider)), m_name(name) {}

CMI_CMResource::~CMI_CMResource() = default;

bool CMI_CMResource::operator==(const CMI_CMResource& other) const {
  return this == &other || is_same_resource(other);
}

bool CMI_CMResource::is_same_resource(const CMI_CMResource& other) const {
  return m_name == other.m_name;
}

std::string CMI_CMResource::extract_prov_name(const std::string& name) {
  CMI_Trace trace("CMI", "CMI_CMResource", "extract_prov_name");
  return CMI_Util::extract_prov_name(name);
}

std::string CMI_CMResource::extract_task_name(const std::string& name) {
  CMI_Trace trace("CMI", "CMI_CMResource", "extract_task_name");
  return CMI_Util::extract_task_name(name);
}

CMI_CMObject::CMI_CMObject(std::unique_ptr<CMI_Provider> provider, const std::string& name)
    : CMI_CMResource(std::move(provider), name) {}

CMI_CMObject::~CMI_CMObject() = default;

std::string CMI_CMObject::get_provider_name(const std::string& name) {
  CMI_Trace trace("CMI", "CMI_CMObject", "get_provider_name");
  return extract_prov_name(name);
}

CMI_CMObject* CMI_CMObject::get_cmobject(std::string name) {
  CMI_Trace trace("CMI", "CMI_CMObject", "get_cmobject");
  trace.writeTrace(4, "Looking for object %s", name.c_str());
  auto found = cm_object_cache.find(name);
  if (found != cm_object_cache.end()) {
    trace.writeTrace(4, "Found object %s", name.c_str());
    return found->second.get();
  }
  // A version's tasks are one text joined by ";" and a task id goes into the
  // providers' documents as it is: a name holding ";", a quote, a closing
  // brace or bracket, or a trailing backslash would come back as other
  // tasks or break the document, so it names no task.
  if (name.find(';') != std::string::npos || cmi__needs_protection(name)) {
    imsg_print(IMSG_ERROR, _cmi_cmi_msg_table_adr(), 52, name.c_str());
    return nullptr;
  }
  trace.writeTrace(4, "Getting provider name from object %s", name.c_str());
  // A name without "@" names no provider (the utility would answer the
  // whole text).
  std::string prov = name.find('@') == std::string::npos ? std::string() : get_provider_name(name);
  trace.writeTrace(4, "Provider name is %s", prov.c_str());
  const imsg_catalog_t* cat = _cmi_cmi_msg_table_adr();
  if (prov.empty()) {
    trace.writeTrace(2, "Incorrect CM Object format!");
    imsg_print(IMSG_ERROR, cat, 25, name.c_str());
    return nullptr;
  }
  trace.writeTrace(4, "Getting provider instance for object %s", name.c_str());
  std::unique_ptr<CMI_Provider> provider = CMI_Provider::get_provider_instance(prov);
  if (!provider) {
    trace.writeTrace(2, "Provider for %s CM object not found!", name.c_str());
    CMI_Log::write_log(CMI_LOG_ERROR, cat, 25, name.c_str());
    return nullptr;
  }
  trace.writeTrace(4, "Found provider object for %s", name.c_str());
  auto obj = std::make_unique<CMI_CMObject>(std::move(provider), name);
  CMI_CMObject* out = obj.get();
  cm_object_cache.emplace(name, std::move(obj));
  return out;
}

std::unique_ptr<CMI_JSON_Object> CMI_CMObject::get_JSON_Object() const {
  CMI_Trace trace("CMI", "CMI_CMObject", "get_JSON_Object");
  auto obj = std::make_unique<CMI_JSON_Object>();
  obj->add_pair("taskid", std::make_shared<CMI_JSON_Value>(extract_task_name(m_name)));
  return obj;
}

void CMI_CMObject::add_JSON_object_to(CMI_JSON_Object& doc) const {
  CMI_Trace trace("CMI", "CMI_CMObject", "add_JSON_object_to");
  doc.add_pair("cmtask", std::shared_ptr<CMI_JSON_Object>(get_JSON_Object()));
}

std::string CMI_CMObject::get_JSON_string() const {
  CMI_Trace trace("CMI", "CMI_CMObject", "get_JSON_string");
  CMI_JSON_Object doc;
  add_JSON_object_to(doc);
  std::string text = doc.get_JSON_string();
  trace.writeTrace(4, "JSON string = %s", text.c_str());
  return text;
}

namespace {

const char* cmi__kind_trace(unsigned kind) {
  switch (kind) {
    case CMI_ACTION_ASSOCIATE:
      return "CMI_ACTION_ASSOCIATE";
    case CMI_ACTION_DISASSOCIATE:
      return "CMI_ACTION_DISASSOCIATE";
    case CMI_ACTION_VALIDATE:
      return "CMI_ACTION_VALIDATE";
    case CMI_ACTION_REPAIR:
      return "CMI_ACTION_REPAIR";
    case CMI_ACTION_TRANSITION:
      return "CMI_ACTION_TRANSITION";
    default:
      return "unknown action kind";
  }
}

// Message 35 for an output that is no object, else the summary (message 34).
std::string cmi__response_text(const std::string& output) {
  CMI_Provider_Response response;
  if (response.parse(output) != 0)
    return CMI_Util::format(_cmi_cmi_msg_table_adr(), CMI_MSG_BAD_RESPONSE, output.c_str());
  return response.get_summary();
}

}  // namespace

int CMI_CMObject::do_one_action(CMI_Action& action) {
  CMI_Trace trace("CMI", "CMI_CMObject", "do_one_action");
  const unsigned kind = action.get_kind();
  trace.writeTrace(2, "%s", cmi__kind_trace(kind));
  const imsg_catalog_t* cat = _cmi_cmi_msg_table_adr();
  if (kind == CMI_ACTION_VALIDATE || kind == CMI_ACTION_REPAIR) return CMI_ST_OK;
  if (kind < CMI_ACTION_ASSOCIATE || kind > CMI_ACTION_TRANSITION || !action.get_resource()) {
    imsg_print(IMSG_ERROR, cat, 10);
    return CMI_ST_FAILURE;
  }
  CMI_JSON_Object doc;
  action.get_resource()->add_JSON_object_to(doc);
  add_JSON_object_to(doc);
  const char* op = kind == CMI_ACTION_ASSOCIATE      ? "associate"
                   : kind == CMI_ACTION_DISASSOCIATE ? "disassociate"
                                                     : "transition";
  if (kind == CMI_ACTION_TRANSITION) {
    auto trans = std::make_shared<CMI_JSON_Object>();
    trans->add_pair("vobOp", std::make_shared<CMI_JSON_Value>(action.get_operation()));
    doc.add_pair("cmtrans", trans);
  }
  std::string input = doc.get_JSON_string();
  trace.writeTrace(4, "Calling m_provider->%s with %s", op, input.c_str());
  std::string output;
  int status = CMI_ST_NO_PROVIDER;
  if (m_provider) {
    if (kind == CMI_ACTION_ASSOCIATE)
      status = m_provider->associate(input, output);
    else if (kind == CMI_ACTION_DISASSOCIATE)
      status = m_provider->disassociate(input, output);
    else
      status = m_provider->transition(input, output);
  }
  trace.writeTrace(4, "Return status from %s = %d, msg = %s", op, status, output.c_str());
  const std::string message = cmi__response_text(output);
  const std::string version =
      action.get_resource() ? action.get_resource()->get_path_name() : std::string();
  const char* task = m_name.c_str();
  const char* ver = version.c_str();
  const char* msg = message.c_str();

  if (status == CMI_ST_OK) {
    if (kind == CMI_ACTION_ASSOCIATE) {
      CMI_Log::write_log(CMI_LOG_INFO, cat, 16, task, ver, msg);
      imsg_print(IMSG_OUTPUT, cat, 46, task, ver);
    } else if (kind == CMI_ACTION_DISASSOCIATE) {
      CMI_Log::write_log(CMI_LOG_INFO, cat, 20, task, ver, msg);
      imsg_print(IMSG_OUTPUT, cat, 47, task, ver);
    } else {
      CMI_Log::write_log(CMI_LOG_INFO, cat, 99, task);
      imsg_print(IMSG_OUTPUT, cat, 102, task);
    }
    return CMI_ST_OK;
  }
  if (status == CMI_ST_QUEUED) {
    if (kind == CMI_ACTION_ASSOCIATE)
      CMI_Log::write_log(CMI_LOG_INFO, cat, 150, task, ver, msg);
    else if (kind == CMI_ACTION_DISASSOCIATE)
      CMI_Log::write_log(CMI_LOG_INFO, cat, 44, task, ver, msg);
    else
      CMI_Log::write_log(CMI_LOG_INFO, cat, 101, task, msg);
    CMI_Repair_Log::queue_repair_log(action);
    return CMI_ST_OK;
  }
  if (status == CMI_ST_NOTHING_TO_CHANGE && kind == CMI_ACTION_TRANSITION) return CMI_ST_OK;
  if (status == CMI_ST_NO_PROVIDER) {
    std::string prov = m_provider ? m_provider->get_name() : extract_prov_name(m_name);
    CMI_Log::write_log(CMI_LOG_ERROR, cat, 50, prov.c_str());
    imsg_print(IMSG_ERROR, cat, 50, prov.c_str());
  } else if (status == CMI_ST_NO_OPERATION) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat, 4);
    imsg_print(IMSG_ERROR, cat, 4);
  } else if (kind == CMI_ACTION_ASSOCIATE) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat, 17, task, ver, msg);
  } else if (kind == CMI_ACTION_DISASSOCIATE) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat, 21, task, ver, msg);
  } else {
    CMI_Log::write_log(CMI_LOG_ERROR, cat, 100, task, msg);
  }
  CMI_Repair_Log::write_repair_log(action);
  return CMI_ST_FAILURE;
}

bool CMI_Action::operator==(const CMI_Action& other) const {
  if (this == &other) return true;
  if (m_kind != other.m_kind) return false;
  bool same_res =
      m_resource == other.m_resource ||
      (m_resource && other.m_resource && m_resource->is_same_resource(*other.m_resource));
  bool same_task =
      m_task == other.m_task || (m_task && other.m_task && m_task->is_same_resource(*other.m_task));
  return same_res && same_task;
}
