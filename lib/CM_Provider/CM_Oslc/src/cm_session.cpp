// cm_session.cpp -- the OSLC server session of a provider instance.

#include "cmoslc/cm_session.h"

#include <algorithm>

#include "cmoslc/cm_framework.h"
#include "cmoslc/cm_status.h"
#include "cmoslc/cm_trace.h"

namespace {
const char kSub[] = "CMOSLC";
const char kClass[] = "CM_Session";

std::string cm__decode(const std::string& code) {
  char* d = cm_base64_decode(code.c_str());
  if (!d) return std::string();
  std::string out = d;
  std::fill(d, d + out.size(), '\0');
  delete[] d;
  return out;
}
}  // namespace

CM_Session::CM_Session() = default;

CM_Session::CM_Session(const CM_Session& other) : CM_Credential_Base() {
  *this = other;
}

CM_Session::~CM_Session() = default;

CM_Session& CM_Session::operator=(const CM_Session& other) {
  if (this == &other) return *this;
  CM_Credential_Base::operator=(other);
  m_jar = other.m_jar ? std::make_unique<CM_CookieJar>(*other.m_jar) : nullptr;
  m_jar_off = other.m_jar_off;
  m_cert_label = other.m_cert_label;
  m_base_url = other.m_base_url;
  m_task_url_prefix = other.m_task_url_prefix;
  m_query_url = other.m_query_url;
  m_transition_rules = other.m_transition_rules;
  m_default_action_rules = other.m_default_action_rules;
  m_custom_query_field = other.m_custom_query_field;
  m_view_type_links = other.m_view_type_links;
  m_factory.reset(other.m_factory ? other.m_factory->clone() : nullptr);
  return *this;
}

int CM_Session::Init_server_config(const CM_ProvConfig* config) {
  CM_Trace trace(kSub, kClass, "Init_server_config(config)");
  if (!config) return CM_STATUS_NO_MEMORY;
  m_kind = config->user_record_type;
  m_prov_path = config->provider_key;
  m_cred_folder.clear();
  derive_folder();
  m_base_url = config->base_url;
  m_task_url_prefix = config->task_url_prefix;
  m_query_url = config->query_url;
  m_transition_rules = config->transition_rules;
  m_default_action_rules = config->default_action_rules;
  m_custom_query_field = config->custom_query_field;
  m_view_type_links = config->view_type_links;
  m_factory.reset(config->factory ? config->factory->clone() : nullptr);
  trace.writeTrace(2,
                   "Initializing session with taskUrlPrefix = %s, queryUrl = %s, userPath = %s, "
                   "credentialPath = %s",
                   m_task_url_prefix.c_str(), m_query_url.c_str(), m_kind.c_str(),
                   m_prov_path.c_str());
  trace.writeTrace(4, "Also initializing session with customQueryField = %s",
                   m_custom_query_field.c_str());
  std::string folder, file;
  if (cm_is_web_gui()) {
    // Keyed by user once init_web_creds names one; until then no cookie.
    m_jar = std::make_unique<CM_CookieJar>(std::string(), m_prov_path);
    m_jar_off = true;
  } else {
    if (!CM_CookieJar::compose(m_prov_path, folder, file)) {
      m_jar.reset();
      return CM_STATUS_NO_MEMORY;
    }
    trace.writeTrace(2, "Cookie jar path %s", folder.c_str());
    m_jar = std::make_unique<CM_CookieJar>(folder, file);
    m_jar_off = false;
  }
  m_jar->set_element_name("Cookie");
  return 0;
}

int CM_Session::init_user_creds() {
  CM_Trace trace(kSub, kClass, "init_user_creds");
  trace.writeTrace(4, "Lookup of creds for %s", m_prov_path.c_str());
  return lookup(m_kind, m_prov_path);
}

int CM_Session::init_web_creds(const std::string& user64, const std::string& password64) {
  CM_Trace trace(kSub, kClass, "init_web_creds");
  m_user = cm__decode(user64);
  std::string password = cm__decode(password64);
  SetPassword(password);
  std::fill(password.begin(), password.end(), '\0');
  if (cm_is_web_gui()) {
    m_jar = std::make_unique<CM_CookieJar>(m_user + ":" + m_prov_path, m_cred_file);
    m_jar->set_element_name("Cookie");
    m_jar_off = m_user.empty();
  }
  return 0;
}

int CM_Session::update_creds(const std::string& user64, const std::string& password64) {
  CM_Trace trace(kSub, kClass, "update_creds");
  CM_Credential_Base stored;
  int rc = stored.lookup(m_kind, m_prov_path);
  if (rc == CM_STATUS_NOT_FOUND) return rc;
  if (rc == 0) {
    init_web_creds(user64, password64);
    rc = add();
    trace.writeTrace(4, "Return from add = %d", rc);
    if (rc == 0) return 0;
    m_session_error = CM_Credential_Base::GetErrorMessage();
    return CM_STATUS_FAILURE;
  }
  m_session_error = stored.GetErrorMessage();
  return CM_STATUS_FAILURE;
}

int CM_Session::UpdateCookie(const std::string& cookie) {
  CM_Trace trace(kSub, kClass, "UpdateCookie");
  if (m_jar_off) return 0;
  if (!m_jar) return CM_STATUS_FAILURE;
  int rc = m_jar->set_cookie(cookie);
  trace.writeTrace(4, "Return from set_cookie = %d", rc);
  return rc == 0 ? 0 : CM_STATUS_FAILURE;
}

bool CM_Session::KeepCookie(const std::string& cookie, std::string& error) {
  if (cookie.empty() || UpdateCookie(cookie) == 0) return true;
  error = cm_format_msg(cm_oslc_catalog(), 30);
  return false;
}

std::string CM_Session::GetCookie() const {
  std::string out;
  if (m_jar && !m_jar_off) m_jar->get_cookie(out);
  return out;
}

std::string CM_Session::get_view_type_by_link(const CM_XmlTag& tag) const {
  std::string found;
  int count = 0;
  for (const auto& [view, link] : m_view_type_links) {
    if (link == tag) {
      found = view;
      ++count;
    }
  }
  return count == 1 ? found : std::string();
}
