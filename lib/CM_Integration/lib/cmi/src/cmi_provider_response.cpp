// cmi_provider_response.cpp -- a provider's response document.

#include "cmi/cmi_provider_response.h"

#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "cmijson/cmi_json.h"
#include "cmi_object_text.h"

int CMI_Provider_Response::parse(const std::string& text) {
  std::shared_ptr<CMI_JSON_Object> parsed = cmi__object_from_text(text);
  if (!parsed) return CMI_ST_BAD_RESPONSE;
  const CMI_JSON_Object& obj = *parsed;
  if (CMI_JSON_Ptr v = obj.get_value("status_code")) status_code = v->toString();
  if (CMI_JSON_Ptr v = obj.get_value("info_message"))
    info_message = CMI_JSON_Object::remove_escape(v->toString());
  if (CMI_JSON_Ptr v = obj.get_value("warning_message"))
    warning_message = CMI_JSON_Object::remove_escape(v->toString());
  if (CMI_JSON_Ptr v = obj.get_value("error_message"))
    error_message = CMI_JSON_Object::remove_escape(v->toString());
  return CMI_ST_OK;
}

std::string CMI_Provider_Response::get_summary() const {
  return CMI_Util::format(_cmi_cmi_msg_table_adr(), CMI_MSG_RESPONSE, status_code.c_str(),
                          error_message.c_str(), warning_message.c_str(), info_message.c_str());
}
