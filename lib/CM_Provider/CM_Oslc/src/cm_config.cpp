// cm_config.cpp -- provider configuration, request records and actions.

#include "cmoslc/cm_config.h"

#include "cmijson/cmi_json.h"
#include "cmoslc/cm_framework.h"
#include "cmoslc/cm_status.h"
#include "cmoslc/cm_trace.h"

namespace {
const char kSub[] = "CMOSLC";
const char kClass[] = "CM_CMIParser";
}  // namespace

CM_ProvConfig::CM_ProvConfig() = default;
CM_ProvConfig::~CM_ProvConfig() = default;
CM_CMIParser::~CM_CMIParser() = default;

const char* CM_Action::name_of(int kind) {
  switch (kind) {
    case None:
      return "None";
    case Associate:
      return "Associate";
    case Disassociate:
      return "Disassociate";
    case Validate:
      return "Validate";
    case Repair:
      return "Repair";
    default:
      return "Unknown";
  }
}

bool cm_json_member(const CMI_JSON_Object& obj, const char* name, std::string& out) {
  CMI_JSON_Ptr v = obj.get_value(name);
  if (!v) return false;
  out = v->toString();
  return true;
}

namespace {

std::shared_ptr<CMI_JSON_Object> cm__object_member(const CMI_JSON_Object& obj, const char* name) {
  CMI_JSON_Ptr v = obj.get_value(name);
  if (!v || v->get_type() != JSON_OBJECT) return nullptr;
  return std::static_pointer_cast<CMI_JSON_Object>(v);
}

}  // namespace

int CM_CMIParser::parse_tv_data(const std::string& text, CM_RequestData* record,
                                bool disassociate) {
  CM_Trace trace(kSub, kClass, "parse_tv_data");
  if (!record) return CM_STATUS_FAILURE;
  CMI_JSON_Object doc(text);
  if (text.empty() || !doc.parse()) return CM_STATUS_BAD_INPUT;
  auto tv = cm__object_member(doc, "tvversion");
  if (!tv) {
    trace.writeTrace(4, "TV version not found");
    return CM_STATUS_NOT_FOUND;
  }
  std::string value;
  if (!cm_json_member(*tv, "universal_selector", value)) {
    trace.writeTrace(4, "TV universal selector not found");
    return CM_STATUS_NOT_FOUND;
  }
  record->SetUniversalSelector(value);
  if (!cm_json_member(*tv, "display_name", value)) {
    trace.writeTrace(4, "TV display name not found");
    if (!disassociate) return CM_STATUS_NOT_FOUND;
  } else if (!disassociate) {
    record->SetDisplayName(value);
  }
  if (!cm_json_member(*tv, "viewtype", value)) {
    trace.writeTrace(4, "TV viewtype not found");
    return CM_STATUS_NOT_FOUND;
  }
  record->SetViewType(value);
  trace.writeTrace(4, "TV display name = %s, uselector = %s, viewtype = %s",
                   record->GetDisplayName().c_str(), record->GetUniversalSelector().c_str(),
                   value.c_str());
  return 0;
}

int CM_CMIParser::parse_task_data(const std::string& text, CM_RequestData* record) {
  CM_Trace trace(kSub, kClass, "parse_task_data");
  if (!record) return CM_STATUS_FAILURE;
  CMI_JSON_Object doc(text);
  if (text.empty() || !doc.parse()) return CM_STATUS_BAD_INPUT;
  auto task = cm__object_member(doc, "cmtask");
  if (!task) {
    trace.writeTrace(4, "Task information not found");
    return CM_STATUS_NOT_FOUND;
  }
  std::string id;
  if (!cm_json_member(*task, "taskid", id)) {
    trace.writeTrace(4, "Task id not found");
    return CM_STATUS_NOT_FOUND;
  }
  record->SetTaskId(id);
  trace.writeTrace(4, "Task id = %s", id.c_str());
  return 0;
}

std::unique_ptr<CM_RequestData> CM_CMIParser::parse_data(const std::string& text,
                                                         bool disassociate) {
  auto record = std::make_unique<CM_RequestData>();
  if (parse_tv_data(text, record.get(), disassociate) != 0) return nullptr;
  if (parse_task_data(text, record.get()) != 0) return nullptr;
  return record;
}
