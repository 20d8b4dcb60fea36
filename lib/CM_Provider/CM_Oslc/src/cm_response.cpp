// cm_response.cpp -- writing the response document.

#include "cmoslc/cm_response.h"

#include <cstdio>
#include <cstring>

std::string CM_Response::get_JSON_string() const {
  auto value = [](const std::string& s) { return std::make_shared<CMI_JSON_Value>(s); };
  CMI_JSON_Object doc;
  doc.add_pair("status_code", value(std::to_string(status)));
  if (!m_info.empty()) doc.add_pair("info_message", value(CMI_JSON_Object::escape_string(m_info)));
  if (!m_warning.empty())
    doc.add_pair("warning_message", value(CMI_JSON_Object::escape_string(m_warning)));
  if (!m_error.empty())
    doc.add_pair("error_message", value(CMI_JSON_Object::escape_string(m_error)));
  if (task_list) doc.add_pair("cmtasks", task_list);
  if (!m_continue.empty()) doc.add_pair("continue", value(m_continue));
  if (cursor) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(*cursor));
    doc.add_pair("cursor", value(hex));
  }
  if (task) doc.add_pair("cmtask", task);
  return doc.get_JSON_string();
}

int CM_Response::write(char** out, int result) const {
  if (out) *out = cm_new_text(get_JSON_string());
  return result;
}

char* cm_new_text(const std::string& text) {
  char* buf = new char[text.size() + 1];
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return buf;
}

int cm_no_instance(char** out) {
  if (out) *out = cm_new_text("No memory.");
  return -1;
}

int cm_validate(void* instance, const char* /*in*/, char** out) {
  if (!instance) return cm_no_instance(out);
  CM_Response response;
  return response.write(out, 0);
}
