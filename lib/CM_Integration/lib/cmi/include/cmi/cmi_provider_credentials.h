// cmi_provider_credentials.h -- provider credentials and the host's login
// callback.
//
// The credential cache maps a provider name to (context, (user, password)).
// It lives in memory only, for the whole process: nothing writes it to a
// file, the log, a trace or the environment, and clear_credentials
// overwrites the password before releasing it. The first entry stored for
// a provider stays until it is cleared.
//
// A host registers one login callback (Cmi_Callbacks::set_login_callbacks).
// When asked, it reads the provider name, context and retry count from the
// callback object's credentials, stores a user name and password with
// set_credentials, and sets the cancel indicator nonzero when the user
// cancelled or nothing could be obtained.
#pragma once

#include <map>
#include <string>
#include <utility>

class Cmi_LoginCB;

class CMI_Provider_Credentials {
 public:
  using UserPassword = std::pair<std::string, std::string>;
  using Cache = std::map<std::string, std::pair<std::string, UserPassword>>;
  // provider name -> (context, (user name, password))
  static Cache credentials;

  CMI_Provider_Credentials() = default;
  CMI_Provider_Credentials(const std::string& provider_name, const std::string& context);
  CMI_Provider_Credentials(const CMI_Provider_Credentials&) = default;
  CMI_Provider_Credentials& operator=(const CMI_Provider_Credentials&) = default;
  ~CMI_Provider_Credentials() = default;

  std::string get_provider_name() const { return m_provider_name; }
  std::string get_context() const { return m_context; }
  int get_retry() const { return m_retry; }
  void increment_retry() { ++m_retry; }
  void reset_retry() { m_retry = 0; }

  // Same provider name (context and retry count are not compared).
  bool operator==(const CMI_Provider_Credentials& other) const {
    return m_provider_name == other.m_provider_name;
  }
  bool operator!=(const CMI_Provider_Credentials& other) const { return !(*this == other); }

  // Caches the pair under this provider name unless it has an entry.
  void set_credentials(const std::string& user_name, const std::string& password) const;
  // The cached pair, or two empty texts.
  UserPassword get_credentials() const;
  std::string get_user_name() const;
  // Removes this provider's entry, its password overwritten first.
  void clear_credentials() const;

  static void set_login_callback(const Cmi_LoginCB& callback);
  static Cmi_LoginCB get_login_callback();
  // Asks the registered callback: 0; 1072 (internal error logged) with no
  // callback; 200001 (message 136 printed) when the user cancelled.
  int lookup_creds_from_tvrc_callback();

 private:
  std::string m_provider_name;
  std::string m_context;  // the provider's context property
  int m_retry = 0;        // authentication failures since the last success
};

class Cmi_LoginCB {
 public:
  typedef void (*callback_t)(Cmi_LoginCB& callback, int& cancel);

  Cmi_LoginCB() = default;
  Cmi_LoginCB(callback_t fn, void* context) : m_fn(fn), m_context(context) {}
  Cmi_LoginCB(const Cmi_LoginCB&) = default;
  Cmi_LoginCB& operator=(const Cmi_LoginCB&) = default;
  ~Cmi_LoginCB() = default;

  int is_null() const { return m_fn == nullptr; }
  // 0 without calling for a null callback; otherwise the cancel indicator
  // the function left, with the credentials copied in first.
  int invoke(const CMI_Provider_Credentials& creds);

  callback_t get_function() const { return m_fn; }
  void* get_context() const { return m_context; }
  CMI_Provider_Credentials& get_credentials() { return m_creds; }
  const CMI_Provider_Credentials& get_credentials() const { return m_creds; }
  void set_credentials(const CMI_Provider_Credentials& creds) { m_creds = creds; }

 private:
  callback_t m_fn = nullptr;         // the host's function, or null
  void* m_context = nullptr;         // the registrant's own pointer
  CMI_Provider_Credentials m_creds;  // the request being asked about
};

// The registration point for hosts.
class Cmi_Callbacks {
 public:
  Cmi_Callbacks();
  Cmi_Callbacks(const Cmi_Callbacks&);
  Cmi_Callbacks& operator=(const Cmi_Callbacks&);
  virtual ~Cmi_Callbacks();

  // Each answers 0. A default-constructed callback unregisters.
  static int set_login_callbacks(const Cmi_LoginCB& callback);
  static int get_login_callbacks(Cmi_LoginCB& callback);
};
