// cm_session.h -- everything a request handler needs to talk to one OSLC
// server for one user: credentials, certificate label, addresses, rules,
// the cookie jar and a private handler factory. A session is a value:
// assignment copies it deeply.
//
// Cookie jar: <CMI folder>/CookieJar/<provider>/<dbset>/<userdb> from the
// provider credential path. In the web back end the jar lives in memory,
// keyed by "<user>:<provider credential path>" once init_web_creds ran; a
// key without a user part neither reads nor stores a cookie, so two users
// of the web back end never share a server session.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "cmoslc/cm_config.h"
#include "cmoslc/cm_cookie_jar.h"
#include "cmoslc/cm_credential.h"
#include "cmoslc/cm_xml.h"

class CM_VersionInfo {
 public:
  CM_VersionInfo() = default;
  CM_VersionInfo(const std::string& name, const CM_XmlTag& tag) : m_name(name), m_tag(tag) {}
  virtual ~CM_VersionInfo() = default;
  std::string GetName() const { return m_name; }
  void SetName(const std::string& n) { m_name = n; }
  CM_XmlTag GetLinkTag() const { return m_tag; }
  void SetLinkTag(const CM_XmlTag& t) { m_tag = t; }
  bool operator==(const CM_VersionInfo& o) const { return m_name == o.m_name && m_tag == o.m_tag; }

 private:
  std::string m_name;
  CM_XmlTag m_tag;
};

// Resource URI (or universal selector) to its link record, in key order.
using CM_LinkMap = std::map<std::string, CM_VersionInfo>;

class CM_Session : public CM_Credential_Base {
 public:
  CM_Session();
  CM_Session(const CM_Session& other);
  CM_Session& operator=(const CM_Session& other);
  ~CM_Session() override;

  int Init_server_config(const CM_ProvConfig* config);
  int init_user_creds();
  int init_web_creds(const std::string& user64, const std::string& password64);
  int update_creds(const std::string& user64, const std::string& password64);
  int UpdateCookie(const std::string& cookie);
  // Keeps the cookie a request brought back (none: nothing to keep); false
  // with the message in error when the jar refuses it.
  bool KeepCookie(const std::string& cookie, std::string& error);
  std::string get_view_type_by_link(const CM_XmlTag& tag) const;

  std::string GetBaseUrl() const { return m_base_url; }
  std::string GetTaskUrlPrefix() const { return m_task_url_prefix; }
  std::string GetQueryUrl() const { return m_query_url; }
  std::string GetCertLabel() const { return m_cert_label; }
  std::string GetCustomQueryField() const { return m_custom_query_field; }
  CM_RuleList GetTransitionRules() const { return m_transition_rules; }
  CM_RuleList GetDefaultActionRules() const { return m_default_action_rules; }
  std::string GetErrorMessage() const { return m_session_error; }
  std::map<std::string, CM_XmlTag> GetViewTypeLinks() const { return m_view_type_links; }
  void set_cert_label(const std::string& label) { m_cert_label = label; }
  std::string GetCookie() const;
  CM_OslcHandlerFactory* factory() const { return m_factory.get(); }
  const CM_CookieJar* cookie_jar() const { return m_jar.get(); }

 private:
  std::unique_ptr<CM_CookieJar> m_jar;
  bool m_jar_off = false;  // web back end without a user: no cookie at all
  std::string m_cert_label;
  std::string m_base_url;
  std::string m_task_url_prefix;
  std::string m_query_url;
  CM_RuleList m_transition_rules;
  CM_RuleList m_default_action_rules;
  std::string m_custom_query_field;
  std::map<std::string, CM_XmlTag> m_view_type_links;
  std::unique_ptr<CM_OslcHandlerFactory> m_factory;
  std::string m_session_error;
};
