// nimbo_adoption.cpp - options (the environment first, then the registry
// below the product's common key + "\Tolvane Nimbo"), the login-callback
// records, the process context and the message handler.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nimbo_ad_int.h"
#include "nt/ntregy.h"

namespace {

NimboAdContext nad__context = NIMBOAD_CONTEXT_ORDINARY;

std::string nad__option_key() {
  return std::string(ntregy_get_common_key()) + "\\Tolvane Nimbo";
}

}  // namespace

CNimbo_AdOption::CNimbo_AdOption(LocationType location, const SUM_String& name)
    : m_location(location), m_name(name) {}

void CNimbo_AdOption::GetValue(const SUM_String& default_value, SUM_String& value) const {
  value = default_value;
  std::string var = "NIMBO_";
  const char* n = m_name;
  for (int i = 0; n[i] && i < 255; ++i)
    var += static_cast<char>(std::toupper(static_cast<unsigned char>(n[i])));
  if (const char* env = std::getenv(var.c_str())) {
    value = env;
    return;
  }
  char buf[128];
  HKEY key = nullptr;
  HKEY root = m_location == CURRENT_USER ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  if (ntregy_get_value(root, nad__option_key().c_str(), m_name, buf, sizeof buf, &key) == 0)
    value = buf;
  ntregy_close_key(key);
}

void CNimbo_AdOption::SetValue(const SUM_String& value) {
  HKEY key = nullptr;
  HKEY root = m_location == CURRENT_USER ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  if (ntregy_create_value(root, nad__option_key().c_str(), m_name, value,
                          static_cast<size_t>(value.GetLength()), REG_SZ, &key) == 0)
    ntregy_close_key(key);
}

int CNimbo_AD_OVLoginCB::invoke(CNimbo_OVCredential& credential) {
  if (!m_LoginFunc) return 0;
  m_Credential = credential;
  int cancel = 0;
  m_LoginFunc(*this, cancel);
  return cancel;
}

CNimbo_AD_Callbacks::CNimbo_AD_Callbacks() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AD_Callbacks::CNimbo_AD_Callbacks");
}

CNimbo_AD_Callbacks::~CNimbo_AD_Callbacks() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AD_Callbacks::~CNimbo_AD_Callbacks");
}

int CNimbo_AD_Callbacks::set_ov_login_callbacks(const CNimbo_AD_OVLoginCB& cb) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AD_Callbacks::set_ov_login_callbacks");
  CNimbo_OVCredential::set_ov_login_callback(cb);
  return 0;
}

int CNimbo_AD_Callbacks::get_ov_login_callbacks(CNimbo_AD_OVLoginCB& cb) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AD_Callbacks::get_ov_login_callbacks");
  const CNimbo_AD_OVLoginCB held = CNimbo_OVCredential::get_ov_login_callback();
  cb.m_LoginFunc = held.m_LoginFunc;
  cb.m_Context = held.m_Context;
  cb.m_Credential = held.m_Credential;
  cb.m_LogonFlag = held.m_LogonFlag;
  return 0;
}

void NimboAd_ContextIsHook() {
  nad__context = NIMBOAD_CONTEXT_HOOK;
}

NimboAdContext NimboAd_GetContext() {
  return nad__context;
}

void CNimbo_AdImsgHandler::get_msgs(SUM_String& text) {
  text.Empty();
  if (count() == 0) {
    text = "Unknown error\n";
  } else {
    for (int i = 0; i < count(); ++i) {
      text += message(i);
      text += "\n";
    }
  }
  clear();
  CNimbo_AdTrace t;
  t.TraceDebug("CNimbo_AdImsgHandler::get_msgs:\n[%s]\n", static_cast<const char*>(text));
}

void CNimbo_AdImsgHandler::get_msgs_as_char_string(char** text) {
  SUM_String all;
  get_msgs(all);
  if (!text) return;
  const size_t n = static_cast<size_t>(all.GetLength());
  *text = static_cast<char*>(std::malloc(n + 1));
  if (*text) std::memcpy(*text, static_cast<const char*>(all), n + 1);
  CNimbo_AdTrace t;
  t.TraceDebug("CNimbo_AdImsgHandler::get_msgs_as_char_string:\n[%s]\n", *text ? *text : "");
  clear();
}
