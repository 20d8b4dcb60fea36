// cm_config.h -- the provider configuration a provider context is read
// into, the request records of ASSOCIATE, DISASSOCIATE and GET_TASK, and
// the queued association actions.
//
// Request members read (exact, case-sensitive names; a scalar's text as
// the JSON library keeps it):
//   {"tvversion":{"universal_selector":..,"display_name":..,"viewtype":..},
//    "cmtask":{"taskid":..}}
// A DISASSOCIATE request may leave out "display_name" and never keeps it.
//
// Statuses of the request parsers: 0; 10001 no record to fill; 10002 the
// text is not a JSON object; 10005 a member is missing.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmoslc/cm_xml.h"

class CM_OslcHandlerFactory;

using CM_StringMap = std::map<std::string, std::string>;
using CM_RuleList = std::vector<CM_StringMap>;

class CM_ProvConfig {
 public:
  CM_ProvConfig();
  virtual ~CM_ProvConfig();
  CM_ProvConfig(const CM_ProvConfig&) = delete;
  CM_ProvConfig& operator=(const CM_ProvConfig&) = delete;

  std::string GetBaseUrl() const { return base_url; }
  std::string GetProviderKey() const { return provider_key; }
  std::string GetUserName() const { return user_name; }
  std::string GetPassword() const { return password; }
  std::string GetTraceSubsystems() const { return trace_subsystems; }
  int GetTraceLevel() const { return trace_level; }

  std::string base_url;
  std::string task_url_prefix;
  std::string query_url;             // may be empty: QUERY then fails
  CM_RuleList transition_rules;      // "cmtrans", in array order
  CM_RuleList default_action_rules;  // the work-item server's "actions"
  std::string custom_query_field;
  std::string user_record_type;  // credential kind, e.g. "OVUser"
  std::string provider_key;      // "<provider>\<dbset>\<userdb>", components escaped
  std::string user_name;         // Base64, as given
  std::string password;          // Base64, as given
  int trace_level = 0;
  std::string trace_subsystems;
  std::map<std::string, CM_XmlTag> view_type_links;  // "base", "wkf"
  std::unique_ptr<CM_OslcHandlerFactory> factory;
};

class CM_RequestData {
 public:
  std::string GetUniversalSelector() const { return m_selector; }
  std::string GetDisplayName() const { return m_display_name; }
  std::string GetViewType() const { return m_view_type; }
  std::string GetTaskId() const { return m_task_id; }
  void SetUniversalSelector(const std::string& s) { m_selector = s; }
  void SetDisplayName(const std::string& s) { m_display_name = s; }
  void SetViewType(const std::string& s) { m_view_type = s; }
  void SetTaskId(const std::string& s) { m_task_id = s; }

 private:
  std::string m_selector, m_display_name, m_view_type, m_task_id;
};

class CM_Action {
 public:
  enum Kind { None = 0, Associate = 1, Disassociate = 2, Validate = 3, Repair = 4 };
  CM_Action(int kind, std::unique_ptr<CM_RequestData> data)
      : m_kind(kind), m_data(std::move(data)) {}
  int kind() const { return m_kind; }
  const CM_RequestData& data() const { return *m_data; }
  static const char* name_of(int kind);

 private:
  int m_kind;
  std::unique_ptr<CM_RequestData> m_data;
};

class CM_CMIParser {
 public:
  virtual ~CM_CMIParser();
  // A new configuration, or null with `context` replaced by the message.
  virtual CM_ProvConfig* parse_provider_context(std::string& context) = 0;

  static int parse_tv_data(const std::string& text, CM_RequestData* record, bool disassociate);
  static int parse_task_data(const std::string& text, CM_RequestData* record);
  static std::unique_ptr<CM_RequestData> parse_data(const std::string& text, bool disassociate);
};

// The text of a scalar member of a JSON object, false when absent.
class CMI_JSON_Object;
bool cm_json_member(const CMI_JSON_Object& obj, const char* name, std::string& out);
// The URL-escaped form (letters, digits, "-._~" kept, others as %XX).
std::string cm_url_escape(const std::string& text);
