// nimbo_ov_credential.cpp - stored tracking-product credentials of the
// current user.
//
// Stored form: HKEY_CURRENT_USER, one sub-key per user database, string
// values with their terminators:
//   SOFTWARE\Quintor Software\Tolvane\WKFOV_Integration\<db>
//       "Connection", "UserName", "Password"
//   SOFTWARE\Quintor Software\Tolvane\WKFOV_IntegrationWeb\<db>
//       "Connection", "UserName", "Password", "WebURL", "ProxyUserName",
//       "ProxyPassword", "ProxyServer"
// Passwords are stored only sealed under the user's own key (the
// provider credentials' key file), never in the clear; one commit writes
// its key's values in one change of the registry file.  The option
// "PASSWORD" is read from the environment or the current user's registry
// only: a machine-wide password would be readable by every user.
#include <cstdlib>
#include <cstring>
#include <string>

#include "cm_secret.h"
#include "nimbo_ad_int.h"
#include "nt/ntregy.h"
#include "sum/sum_activity.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_stream.h"

namespace {

const char kIntKey[] = "SOFTWARE\\Quintor Software\\Tolvane\\WKFOV_Integration";
const char kWebKey[] = "SOFTWARE\\Quintor Software\\Tolvane\\WKFOV_IntegrationWeb";
constexpr size_t kValueSize = 256;  // 255 characters and the terminator
constexpr size_t kMaxScrambled = 255;

#define NAD_ERR() NimboAd_IntError(NAD_MOD_CREDENTIAL, __LINE__)

CNimbo_AD_OVLoginCB& nad__login_cb() {
  static auto* cb = new CNimbo_AD_OVLoginCB;
  return *cb;
}

// One value of a stored credential: 0 when read.
int nad__read(const char* base, const SUM_String& db, const char* name, SUM_String& out) {
  const std::string path = std::string(base) + "\\" + static_cast<const char*>(db);
  char buf[kValueSize];
  HKEY key = nullptr;
  const int rc = ntregy_get_value(HKEY_CURRENT_USER, path.c_str(), name, buf, sizeof buf, &key);
  ntregy_close_key(key);
  if (rc != 0) return NAD_NOT_FOUND;
  out = buf;
  return NAD_OK;
}

// The password option: the environment, else the current user's settings.
// A password in the machine's settings would be readable by every user: it
// is never used, and the first lookup that finds one says so.
void nad__password_option(SUM_String& out) {
  static bool warned = false;
  CNimbo_AdOption(CNimbo_AdOption::CURRENT_USER, "PASSWORD").GetValue("", out);
  if (warned) return;
  const std::string path = std::string(ntregy_get_common_key()) + "\\Tolvane Nimbo";
  HKEY key = nullptr;
  if (ntregy_get_handle(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ, &key) == 0) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, "PASSWORD", nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      warned = true;
      imsg_print(IMSG_WARNING, nullptr, -1, "%s",
                 "The machine's settings hold an Ostrova password option; it is ignored. "
                 "Set NIMBO_PASSWORD or the current user's setting instead.\n");
    }
  }
  ntregy_close_key(key);
}

}  // namespace

CNimbo_OVCredential::CNimbo_OVCredential() = default;

CNimbo_OVCredential::CNimbo_OVCredential(const SUM_String& caller_id, const SUM_String& user_name,
                                         const SUM_String& password, const SUM_String& db,
                                         const SUM_String& dbset, const SUM_String& web_url,
                                         const SUM_String& proxy_user,
                                         const SUM_String& proxy_password,
                                         const SUM_String& proxy_server)
    : m_caller_id(caller_id),
      m_user_name(user_name),
      m_user_database(db),
      m_dbset(dbset),
      m_web_url(web_url),
      m_proxy_user(proxy_user),
      m_proxy_server(proxy_server) {
  Pvt_Encrypt(password, m_password);
  Pvt_Encrypt(proxy_password, m_proxy_password);
}

CNimbo_OVCredential::~CNimbo_OVCredential() = default;

int CNimbo_OVCredential::Pvt_Encrypt(const SUM_String& clear, SUM_String& scrambled) {
  scrambled.Empty();
  if (clear.IsEmpty()) return NAD_OK;
  std::string sealed;
  if (cm_secret_seal(std::string(clear), sealed) != 0 || sealed.size() > kMaxScrambled)
    return NAD_FAILED;
  scrambled = sealed.c_str();
  return NAD_OK;
}

int CNimbo_OVCredential::Pvt_Decrypt(const SUM_String& scrambled, SUM_String& clear) {
  if (scrambled.IsEmpty()) {
    clear.Empty();
    return NAD_OK;
  }
  std::string out;
  if (cm_secret_open(std::string(scrambled), out) != 0) return NAD_FAILED;
  clear = out.c_str();
  return NAD_OK;
}

SUM_String CNimbo_OVCredential::get_user_password() const {
  SUM_String clear;
  return Pvt_Decrypt(m_password, clear) == 0 ? clear : SUM_String();
}

void CNimbo_OVCredential::set_user_password(const SUM_String& clear) {
  Pvt_Encrypt(clear, m_password);
}

SUM_String CNimbo_OVCredential::get_proxy_password() const {
  SUM_String clear;
  return Pvt_Decrypt(m_proxy_password, clear) == 0 ? clear : SUM_String();
}

void CNimbo_OVCredential::set_proxy_password(const SUM_String& clear) {
  Pvt_Encrypt(clear, m_proxy_password);
}

int CNimbo_OVCredential::Pvt_GetDecryptedPass(SUM_String& clear) const {
  return Pvt_Decrypt(m_password, clear);
}

int CNimbo_OVCredential::operator==(const CNimbo_OVCredential& o) const {
  return m_user_name.CompareNoCase(o.m_user_name) == 0 &&
         m_user_database.CompareNoCase(o.m_user_database) == 0 && m_dbset == o.m_dbset &&
         get_user_password() == o.get_user_password() && m_web_url.CompareNoCase(o.m_web_url) == 0;
}

int CNimbo_OVCredential::IsUtvServerEnv() {
  const char* v = std::getenv("NIMBO_UTV_SERVER_ENV");
  return SUM_String(v ? v : "").CompareNoCase("TRUE") == 0 ? 1 : 0;
}

int CNimbo_OVCredential::IsUtvEnv() {
  return nad__login_cb().m_LoginFunc ? 1 : 0;
}

void CNimbo_OVCredential::set_ov_login_callback(const CNimbo_AD_OVLoginCB& cb) {
  nad__login_cb() = cb;
}

CNimbo_AD_OVLoginCB CNimbo_OVCredential::get_ov_login_callback() {
  return nad__login_cb();
}

int CNimbo_OVCredential::lookup(const SUM_String& db) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::lookup");
  if (db.IsEmpty()) return NAD_ERR();
  int st = lookupWeb(db);
  if (st == NAD_NOT_FOUND) return lookupOVIntSrv(db, 0);
  return st;
}

void CNimbo_OVCredential::Pvt_ReadOptions(const SUM_String& db, SUM_String& user,
                                          SUM_String& web_url) {
  m_user_database = db;
  SUM_String password;
  CNimbo_AdOption(CNimbo_AdOption::LOCAL_MACHINE, "DBSet").GetValue("", m_dbset);
  CNimbo_AdOption(CNimbo_AdOption::LOCAL_MACHINE, "USER").GetValue("", user);
  nad__password_option(password);
  CNimbo_AdOption(CNimbo_AdOption::LOCAL_MACHINE, "WEB_URL").GetValue("", web_url);
  m_user_name = user;
  set_user_password(password);
  m_web_url = web_url;
}

int CNimbo_OVCredential::Pvt_LookupFromOption(const SUM_String& db) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::Pvt_LookupFromOption");
  SUM_String user, web;
  Pvt_ReadOptions(db, user, web);
  return !user.IsEmpty() && web.IsEmpty() ? NAD_OK : NAD_NOT_FOUND;
}

int CNimbo_OVCredential::Pvt_LookupFromOptionWeb(const SUM_String& db) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::Pvt_LookupFromOptionWeb");
  SUM_String user, web;
  Pvt_ReadOptions(db, user, web);
  return !user.IsEmpty() && !web.IsEmpty() ? NAD_OK : NAD_NOT_FOUND;
}

int CNimbo_OVCredential::lookupWeb(const SUM_String& db) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::lookupWeb");
  if (db.IsEmpty()) return NAD_ERR();
  m_user_database = db;
  if (IsUtvServerEnv()) return Pvt_LookupWebFromTVRCCallback(db);
  int st = Pvt_LookupFromOptionWeb(db);
  if (st != NAD_NOT_FOUND) return st;
  st = NAD_OK;
  if (nad__read(kWebKey, db, "Connection", m_dbset) != 0) st = NAD_NOT_FOUND;
  if (nad__read(kWebKey, db, "UserName", m_user_name) != 0) st = NAD_NOT_FOUND;
  nad__read(kWebKey, db, "Password", m_password);
  if (nad__read(kWebKey, db, "WebURL", m_web_url) != 0) st = NAD_NOT_FOUND;
  nad__read(kWebKey, db, "ProxyUserName", m_proxy_user);
  nad__read(kWebKey, db, "ProxyPassword", m_proxy_password);
  nad__read(kWebKey, db, "ProxyServer", m_proxy_server);
  if (st != 0 && IsUtvEnv()) {
    nad_msg(IMSG_ERROR, NIMBO_MSG_NO_OSLC, static_cast<const char*>(db));
    return NAD_FAILED;
  }
  return st;
}

int CNimbo_OVCredential::Pvt_LookupWebFromTVRCCallback(const SUM_String& db) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::Pvt_LookupWebFromTVRCCallback");
  if (!IsUtvEnv()) return NAD_ERR();
  if (db.IsEmpty()) return NAD_ERR();
  CNimbo_AdhDbOslcMap map;
  int st = map.Load();
  if (st != 0) return st;
  SUM_String dbset, uri;
  st = map.GetOvDbSet(db, dbset);
  if (st != 0) return st;
  m_dbset = dbset;
  st = map.GetOvOslcBaseUri(db, uri);
  if (st != 0) return st;
  m_web_url = uri;
  if (nad__login_cb().invoke(*this) != 0) {
    nad_msg(IMSG_ERROR, NIMBO_MSG_NO_USER_CREDS, static_cast<const char*>(db));
    return NAD_FAILED;
  }
  *this = nad__login_cb().m_Credential;
  return NAD_OK;
}

int CNimbo_OVCredential::Pvt_LookupFromRegistry(const SUM_String& db) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::Pvt_LookupFromRegistry");
  if (nad__read(kIntKey, db, "Connection", m_dbset) != 0) return NAD_NOT_FOUND;
  if (nad__read(kIntKey, db, "UserName", m_user_name) != 0) return NAD_NOT_FOUND;
  nad__read(kIntKey, db, "Password", m_password);
  return NAD_OK;
}

int CNimbo_OVCredential::lookupOVIntSrv(const SUM_String& db, const int& validate_it) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::lookupOVIntSrv");
  if (db.IsEmpty()) return NAD_ERR();
  m_user_database = db;
  int st = Pvt_LookupFromOption(db);
  if (st != NAD_NOT_FOUND) return st;
  st = Pvt_LookupFromRegistry(db);
  if (st == 0 && validate_it) st = validate(0);
  return st;
}

int CNimbo_OVCredential::commit() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::commit");
  CNimbo_OVCredential other;
  int st;
  if (isWebConfigured()) {
    st = other.lookupOVIntSrv(m_user_database, 0);
    if (st == NAD_NOT_FOUND) {
      t.TraceDebug("CNimbo_OVCredential::commit: using Web URL format\n");
      return Pvt_commitWeb();
    }
  } else {
    st = other.lookupWeb(m_user_database);
    if (st == NAD_NOT_FOUND) {
      t.TraceDebug("CNimbo_OVCredential::commit: using OVIntSVR format\n");
      return Pvt_commitOVIntSvr();
    }
  }
  nad_msg(IMSG_ERROR, NIMBO_MSG_BOTH_KINDS, static_cast<const char*>(m_user_database));
  return NAD_FAILED;
}

int CNimbo_OVCredential::Pvt_commitOVIntSvr() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::Pvt_commitOVIntSvr");
  return Pvt_commitKind(0);
}

int CNimbo_OVCredential::Pvt_commitWeb() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::Pvt_commitWeb");
  return Pvt_commitKind(1);
}

int CNimbo_OVCredential::Pvt_commitKind(int web) {
  if (web ? m_web_url.IsEmpty() : !m_web_url.IsEmpty()) return NAD_ERR();
  if (m_user_database.IsEmpty() || m_dbset.IsEmpty()) return NAD_ERR();
  const std::string path =
      std::string(web ? kWebKey : kIntKey) + "\\" + static_cast<const char*>(m_user_database);
  if (m_user_database.Find('\\') >= 0) {
    nad_msg(IMSG_WARNING, NIMBO_MSG_CANNOT_WRITE, path.c_str());
    return NAD_OK;
  }
  nad_msg(IMSG_OUTPUT, NIMBO_MSG_UPDATING_LOGIN,
          static_cast<const char*>(web ? m_caller_id : m_user_name),
          static_cast<const char*>(m_user_database));
  const SUM_String* fields[] = {&m_dbset,      &m_user_name,      &m_password,    &m_web_url,
                                &m_proxy_user, &m_proxy_password, &m_proxy_server};
  const char* names[] = {"Connection",    "UserName",      "Password",   "WebURL",
                         "ProxyUserName", "ProxyPassword", "ProxyServer"};
  NTREGY_VALUE values[7];
  const size_t count = web ? 7 : 3;
  for (size_t i = 0; i < count; ++i)
    values[i] = {names[i], *fields[i], static_cast<size_t>(fields[i]->GetLength())};
  HKEY key = nullptr;
  if (ntregy_create_values(HKEY_CURRENT_USER, path.c_str(), count, values, &key) != 0) {
    nad_msg(IMSG_ERROR, NIMBO_MSG_CANNOT_WRITE, path.c_str());
    return NAD_FAILED;
  }
  ntregy_close_key(key);
  return NAD_OK;
}

int CNimbo_OVCredential::remove() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::remove");
  if (m_user_name.IsEmpty() || m_user_database.IsEmpty()) {
    nad_msg(IMSG_WARNING, NIMBO_MSG_NOTHING_TO_REMOVE);
    return NAD_OK;
  }
  HKEY key = nullptr;
  int rc =
      ntregy_get_handle(HKEY_CURRENT_USER, isWebConfigured() ? kWebKey : kIntKey, 0x20006, &key);
  if (rc == 0) rc = ntregy_del_key(key, m_user_database);
  if (rc != 0) {
    const char* db = m_user_database;
    nad_msg(IMSG_WARNING, NIMBO_MSG_NOT_REGISTERED, db);
    if (rc == ERROR_FILE_NOT_FOUND) nad_msg(IMSG_OUTPUT, NIMBO_MSG_NOT_REGISTERED, db);
  }
  ntregy_close_key(key);
  return NAD_OK;
}

int CNimbo_OVCredential::Pvt_ConnectionRegistered() const {
  if (m_dbset.IsEmpty()) {
    NAD_ERR();
    return 1;
  }
  SUM_StringList sets;
  if (CNimbo_AdSession::GetInstalledDbSets(sets) != 0) return 0;
  return sets.find(m_dbset) >= 0 ? 1 : 0;
}

int CNimbo_OVCredential::Pvt_DatabaseRegistered() const {
  SUM_StringList dbs;
  if (CNimbo_AdSession::GetDatabaseNames(m_dbset, dbs) != 0) return 0;
  return dbs.find(m_user_database) >= 0 ? 1 : 0;
}

int CNimbo_OVCredential::validate(int trial_logon) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::validate");
  if (isWebConfigured()) return NAD_ERR();
  if (!Pvt_ConnectionRegistered()) {
    nad_msg(IMSG_ERROR, NIMBO_MSG_BAD_CONNECTION, static_cast<const char*>(m_dbset),
            static_cast<const char*>(m_user_database));
    return NAD_FAILED;
  }
  if (!Pvt_DatabaseRegistered()) {
    nad_msg(IMSG_ERROR, NIMBO_MSG_NO_USER_DB, static_cast<const char*>(m_user_database));
    return NAD_FAILED;
  }
  if (trial_logon) {
    CNimbo_AdSession trial;
    if (trial.Init_AutoLogon_WithOVCredential(*this, true, 1) != 0) {
      nad_msg(IMSG_ERROR, NIMBO_MSG_INVALID_CREDS);
      return NAD_FAILED;
    }
  }
  return NAD_OK;
}

namespace {

int nad__list_kind(const char* base, bool web, CNimbo_OVCredentialList& list) {
  HKEY key = nullptr;
  int result = NAD_OK;
  if (ntregy_get_handle(HKEY_CURRENT_USER, base, 0x2001F, &key) != 0) return NAD_OK;
  for (DWORD i = 0;; ++i) {
    char name[50];
    DWORD len = sizeof name;
    if (ntregy_enum_subkeys(key, i, name, &len) != 0) break;
    CNimbo_OVCredential c;
    result = web ? c.lookupWeb(name) : c.lookupOVIntSrv(name, 0);
    if (result == 0) list.append(c);
  }
  ntregy_close_key(key);
  return result;
}

}  // namespace

int CNimbo_OVCredential::Pvt_GetAllWebForUser(CNimbo_OVCredentialList& list) {
  return nad__list_kind(kWebKey, true, list);
}

int CNimbo_OVCredential::Pvt_GetAllOVIntSrvForUser(CNimbo_OVCredentialList& list) {
  return nad__list_kind(kIntKey, false, list);
}

int CNimbo_OVCredential::Pvt_GetAllForUser(CNimbo_OVCredentialList& list) {
  if (Pvt_GetAllWebForUser(list) == NAD_FAILED) return NAD_FAILED;
  CNimbo_OVCredentialList conn;
  if (Pvt_GetAllOVIntSrvForUser(conn) == NAD_FAILED) return NAD_FAILED;
  for (unsigned i = 0; i < conn.length(); ++i) list.append(conn[i]);
  return NAD_OK;
}

int CNimbo_OVCredential::lookup(int type, CNimbo_OVCredentialList& list) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::lookup");
  switch (type) {
    case NIMBO_OVCONN_CMSRV:
      return Pvt_GetAllWebForUser(list);
    case NIMBO_OVCONN_OVINTSRV:
      return Pvt_GetAllOVIntSrvForUser(list);
    case NIMBO_OVCONN_ALL:
      return Pvt_GetAllForUser(list);
    default:
      nad_msg(IMSG_ERROR, NIMBO_MSG_BAD_CONN_TYPE);
      return NAD_FAILED;
  }
}

int CNimbo_OVCredential::isWebConfigured(const SUM_String& db, int& is_web) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_OVCredential::isWebConfigured");
  if (IsUtvEnv()) {
    is_web = 1;
    return NAD_OK;
  }
  CNimbo_OVCredential c;
  int st = c.lookupWeb(db);
  if (st == 0 || st == NAD_NOT_FOUND) {
    is_web = st == 0 ? 1 : 0;
    return NAD_OK;
  }
  return st;
}

int CNimbo_OVCredential::isWebConfigured(const SUM_OVEntityID& id, int& is_web) {
  SUM_String db;
  id.user_database_name(db);
  return isWebConfigured(db, is_web);
}

int CNimbo_OVCredential::isWebConfigured(const SUM_Project& project, int& is_web, int required) {
  SUM_String db;
  int st = project.get_ov_user_database(db, required);
  return st ? st : isWebConfigured(db, is_web);
}

int CNimbo_OVCredential::isWebConfigured(const SUM_Stream& stream, int& is_web) {
  SUM_Project project;
  int st = stream.project(project);
  return st ? st : isWebConfigured(project, is_web, 1);
}

int CNimbo_OVCredential::isWebConfigured(const SUM_View& view, int& is_web) {
  SUM_Stream stream;
  int st = view.stream(stream);
  return st ? st : isWebConfigured(stream, is_web);
}

int CNimbo_OVCredential::isWebConfigured(const SUM_Activity& activity, int& is_web) {
  SUM_Stream stream;
  int st = activity.stream(stream);
  return st ? st : isWebConfigured(stream, is_web);
}
