// cmi_provider_credentials.cpp -- the credential cache and the login
// callback.

#include "cmi/cmi_provider_credentials.h"

#include <string.h>

#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "tbs/log.h"

CMI_Provider_Credentials::Cache CMI_Provider_Credentials::credentials;

namespace {

// The registered callback: created on first use, alive for the process.
Cmi_LoginCB& cmi__registered_callback() {
  static Cmi_LoginCB* cb = new Cmi_LoginCB;
  return *cb;
}

// Overwrites a secret in place so that released memory does not keep it.
void cmi__wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

CMI_Provider_Credentials::CMI_Provider_Credentials(const std::string& provider_name,
                                                   const std::string& context)
    : m_provider_name(provider_name), m_context(context) {}

void CMI_Provider_Credentials::set_credentials(const std::string& user_name,
                                               const std::string& password) const {
  CMI_Trace trace("CMI", "CMI_Provider_Credentials", "set_credentials");
  credentials.emplace(m_provider_name,
                      std::make_pair(m_context, UserPassword(user_name, password)));
}

CMI_Provider_Credentials::UserPassword CMI_Provider_Credentials::get_credentials() const {
  auto it = credentials.find(m_provider_name);
  return it == credentials.end() ? UserPassword() : it->second.second;
}

std::string CMI_Provider_Credentials::get_user_name() const {
  auto it = credentials.find(m_provider_name);
  return it == credentials.end() ? std::string() : it->second.second.first;
}

void CMI_Provider_Credentials::clear_credentials() const {
  CMI_Trace trace("CMI", "CMI_Provider_Credentials", "clear_credentials");
  auto it = credentials.find(m_provider_name);
  if (it == credentials.end()) return;
  cmi__wipe(it->second.second.second);
  credentials.erase(it);
}

void CMI_Provider_Credentials::set_login_callback(const Cmi_LoginCB& callback) {
  cmi__registered_callback() = callback;
}

Cmi_LoginCB CMI_Provider_Credentials::get_login_callback() {
  return cmi__registered_callback();
}

int CMI_Provider_Credentials::lookup_creds_from_tvrc_callback() {
  CMI_Trace trace("CMI", "CMI_Provider_Credentials", "lookup_creds_from_tvrc_callback");
  Cmi_LoginCB& cb = cmi__registered_callback();
  if (cb.is_null()) {
    tbs_log_int_error("cmi", "no login callback registered for provider credentials", __FILE__,
                      __LINE__);
    return CMI_ST_INVALID_CALL;
  }
  cb.set_credentials(*this);
  int cancel = 0;
  cb.get_function()(cb, cancel);
  if (cancel != 0) {
    imsg_print(IMSG_ERROR, _cmi_cmi_msg_table_adr(), 136);
    return CMI_ST_FAILURE;
  }
  const CMI_Provider_Credentials& answered = cb.get_credentials();
  m_provider_name = answered.m_provider_name;
  m_context = answered.m_context;
  m_retry = answered.m_retry;
  if (trace.shouldTrace(5)) {
    trace.writeTrace(5, "Callback USER =\"%s\"\n", get_user_name().c_str());
    trace.writeTrace(5, "Callback PROVIDER =\"%s\"\n", m_provider_name.c_str());
  }
  return CMI_ST_OK;
}

int Cmi_LoginCB::invoke(const CMI_Provider_Credentials& creds) {
  if (!m_fn) return 0;
  m_creds = creds;
  int cancel = 0;
  m_fn(*this, cancel);
  return cancel;
}

Cmi_Callbacks::Cmi_Callbacks() {
  CMI_Trace trace("CMI", "Cmi_Callbacks", "Cmi_Callbacks");
}
Cmi_Callbacks::Cmi_Callbacks(const Cmi_Callbacks&) {
  CMI_Trace trace("CMI", "Cmi_Callbacks", "Cmi_Callbacks");
}
Cmi_Callbacks& Cmi_Callbacks::operator=(const Cmi_Callbacks&) {
  CMI_Trace trace("CMI", "Cmi_Callbacks", "operator=");
  return *this;
}
Cmi_Callbacks::~Cmi_Callbacks() {
  CMI_Trace trace("CMI", "Cmi_Callbacks", "~Cmi_Callbacks");
}

int Cmi_Callbacks::set_login_callbacks(const Cmi_LoginCB& callback) {
  CMI_Trace trace("CMI", "Cmi_Callbacks", "set_login_callbacks");
  CMI_Provider_Credentials::set_login_callback(callback);
  return CMI_ST_OK;
}

int Cmi_Callbacks::get_login_callbacks(Cmi_LoginCB& callback) {
  CMI_Trace trace("CMI", "Cmi_Callbacks", "get_login_callbacks");
  callback = CMI_Provider_Credentials::get_login_callback();
  return CMI_ST_OK;
}
