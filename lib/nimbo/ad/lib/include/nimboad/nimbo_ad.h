// nimboad/nimbo_ad.h - libnimboad: the system's access to the tracking
// product Ostrova through its automation objects (com/tvcom.h): trace and
// catalog, options and login callbacks, the map of user databases to OSLC
// addresses, the installation check and connection lookups, sessions,
// stored credentials, queries, records, record types, forms and the record
// browser.
//
// Every operation returns a status and never throws: 0 success; 1001 a
// failure already reported (an Ostrova failure's text, or a catalog
// message); 1002 not found where said; 1072 an internal error, logged to
// the internal-error log with the name "nimbo" and the source module.
// Text passes to and from Ostrova as UTF-8 (this platform's ANSI code
// page); a missing string reads as the empty string.  Process-wide state
// (trace switches, caches, callbacks) assumes one call at a time.
#pragma once

#include "com/tvcom.h"
#include "ks/imsg.h"
#include "sum/sum_imsg.h"
#include "sum/sum_list.h"
#include "sum/sum_string.h"

class SUM_OVEntityID;
class SUM_Stream;
class SUM_View;
class SUM_Activity;
class SUM_Project;

// ---- trace, catalog, version ----

// Switches of the option "Trace" (letters f d g c r, or "*" for all).
extern "C" {
extern int nimbo_trace_func_flag;
extern int nimbo_trace_dll_flag;
extern int nimbo_trace_debug_flag;
extern int nimbo_trace_ov_error_flag;
extern int nimbo_trace_ref_ct_flag;
// The catalog "nimbo_ad" (52 messages of library "lib_ad").
const imsg_catalog_t* _nimbo_ad_lib_msg_table_adr(void);
int libnimboad_print_verid(void);
}

// Catalog indexes of the messages, by their numbers.
enum NimboAdMsg {
  NIMBO_MSG_LOGON_FAILED = 3,        // 10
  NIMBO_MSG_NO_COM_OBJECT = 4,       // 11
  NIMBO_MSG_NO_USER_DB = 5,          // 12
  NIMBO_MSG_WRONG_DB = 6,            // 14
  NIMBO_MSG_NOT_INSTALLED = 14,      // 22
  NIMBO_MSG_BAD_INSTALL = 17,        // 25
  NIMBO_MSG_UPDATING_LOGIN = 19,     // 28
  NIMBO_MSG_CANNOT_WRITE = 21,       // 30
  NIMBO_MSG_DB_NOT_FOUND = 27,       // 38
  NIMBO_MSG_DB_NOT_UNIQUE = 28,      // 39
  NIMBO_MSG_NO_CREDENTIALS = 29,     // 40
  NIMBO_MSG_NO_CONNECTIONS = 30,     // 41
  NIMBO_MSG_BAD_CONNECTION = 33,     // 44
  NIMBO_MSG_BAD_CONN_TYPE = 35,      // 46
  NIMBO_MSG_NOT_REGISTERED = 36,     // 47
  NIMBO_MSG_NOTHING_TO_REMOVE = 37,  // 48
  NIMBO_MSG_BOTH_KINDS = 39,         // 50
  NIMBO_MSG_PERSONAL_QUERIES = 40,   // 51
  NIMBO_MSG_PUBLIC_QUERIES = 41,     // 52
  NIMBO_MSG_INVALID_CREDS = 42,      // 53
  NIMBO_MSG_NO_USER_CREDS = 43,      // 54
  NIMBO_MSG_MAP_NOT_FOUND = 44,      // 55
  NIMBO_MSG_MAP_VERSION = 45,        // 56
  NIMBO_MSG_MAP_REQUIRED = 46,       // 57
  NIMBO_MSG_MAP_BAD_LINE = 47,       // 58
  NIMBO_MSG_MAP_DUPLICATE = 48,      // 59
  NIMBO_MSG_MAP_NO_ENTRY = 49,       // 60
  NIMBO_MSG_NO_OSLC = 50,            // 61
  NIMBO_MSG_MAP_NO_DEFAULT = 51      // 62
};

// A scoped trace: one lives on the stack of each traced operation.
class CNimbo_AdTrace {
 public:
  CNimbo_AdTrace();
  ~CNimbo_AdTrace();
  CNimbo_AdTrace(const CNimbo_AdTrace&) = delete;
  CNimbo_AdTrace& operator=(const CNimbo_AdTrace&) = delete;

  void TraceEntry(const char* name);
  void TraceDLL(const char* text) const;
  void TraceDebug(const char* format, ...) const __attribute__((format(printf, 2, 3)));
  void TraceOVError(const char* label, const char* module, int line, const char* text) const;
  void TraceRefCount(const char* label, IDispatch* object) const;
  void TraceLastRefCount(const char* label, IDispatch* object) const;
  // Installs the function every line goes to; null restores standard error
  // (this platform's debugger output).
  static void SetTraceOutputFunc(void (*fn)(const char* line));

 private:
  static void Pvt_InitTraceOptions();
  void Pvt_OutputString(int extra_indent, const char* format, ...) const
      __attribute__((format(printf, 3, 4)));
  SUM_String m_name;
};

// ---- login callbacks, context, message handler, options ----

class CNimbo_AD_OVLoginCB;

// One set of login data for one user database (see nimbo_ov_credential.cpp
// for the stored form).  Passwords are kept only scrambled.
class CNimbo_OVCredential {
 public:
  CNimbo_OVCredential();
  CNimbo_OVCredential(const SUM_String& caller_id, const SUM_String& user_name,
                      const SUM_String& password, const SUM_String& user_database,
                      const SUM_String& dbset, const SUM_String& web_url,
                      const SUM_String& proxy_user, const SUM_String& proxy_password,
                      const SUM_String& proxy_server);
  CNimbo_OVCredential(const CNimbo_OVCredential&) = default;
  CNimbo_OVCredential& operator=(const CNimbo_OVCredential&) = default;
  virtual ~CNimbo_OVCredential();

  SUM_String get_caller_id() const { return m_caller_id; }
  void set_caller_id(const SUM_String& s) { m_caller_id = s; }
  SUM_String get_user_name() const { return m_user_name; }
  void set_user_name(const SUM_String& s) { m_user_name = s; }
  SUM_String get_user_password() const;
  void set_user_password(const SUM_String& clear);
  SUM_String get_encrypt_pw() const { return m_password; }
  SUM_String get_user_database_name() const { return m_user_database; }
  void set_user_database_name(const SUM_String& s) { m_user_database = s; }
  SUM_String get_dbset() const { return m_dbset; }
  void set_dbset(const SUM_String& s) { m_dbset = s; }
  SUM_String get_web_url() const { return m_web_url; }
  void set_web_url(const SUM_String& s) { m_web_url = s; }
  SUM_String get_proxy_username() const { return m_proxy_user; }
  void set_proxy_username(const SUM_String& s) { m_proxy_user = s; }
  SUM_String get_proxy_password() const;
  void set_proxy_password(const SUM_String& clear);
  SUM_String get_encrypt_proxy_pw() const { return m_proxy_password; }
  SUM_String get_proxy_server() const { return m_proxy_server; }
  void set_proxy_server(const SUM_String& s) { m_proxy_server = s; }

  int lookup(const SUM_String& user_database_name);
  int lookupWeb(const SUM_String& user_database_name);
  int lookupOVIntSrv(const SUM_String& user_database_name, const int& validate);
  int commit();
  int remove();
  int validate(int trial_logon) const;
  int isWebConfigured() const { return m_web_url.IsEmpty() ? 0 : 1; }
  int operator==(const CNimbo_OVCredential& other) const;
  int operator!=(const CNimbo_OVCredential& other) const { return !(*this == other); }

  static int lookup(int type, class CNimbo_OVCredentialList& list);
  static int isWebConfigured(const SUM_String& user_database, int& is_web);
  static int isWebConfigured(const SUM_OVEntityID& id, int& is_web);
  static int isWebConfigured(const SUM_Stream& stream, int& is_web);
  static int isWebConfigured(const SUM_View& view, int& is_web);
  static int isWebConfigured(const SUM_Activity& activity, int& is_web);
  static int isWebConfigured(const SUM_Project& project, int& is_web, int required);
  static int IsUtvEnv();
  static int IsUtvServerEnv();
  static void set_ov_login_callback(const CNimbo_AD_OVLoginCB& cb);
  static CNimbo_AD_OVLoginCB get_ov_login_callback();

  // Scrambling under the user's key: 0, or 1001 (the output then empty for
  // Encrypt, untouched for Decrypt).
  static int Pvt_Encrypt(const SUM_String& clear, SUM_String& scrambled);
  static int Pvt_Decrypt(const SUM_String& scrambled, SUM_String& clear);

 private:
  int is_null() const { return m_user_name.IsEmpty() || m_user_database.IsEmpty(); }
  int Pvt_LookupFromOption(const SUM_String& db);
  int Pvt_LookupFromOptionWeb(const SUM_String& db);
  int Pvt_LookupFromRegistry(const SUM_String& db);
  int Pvt_LookupWebFromTVRCCallback(const SUM_String& db);
  void Pvt_ReadOptions(const SUM_String& db, SUM_String& user, SUM_String& web_url);
  int Pvt_commitOVIntSvr();
  int Pvt_commitWeb();
  int Pvt_commitKind(int web);
  int Pvt_ConnectionRegistered() const;
  int Pvt_DatabaseRegistered() const;
  int Pvt_GetDecryptedPass(SUM_String& clear) const;
  static int Pvt_GetAllWebForUser(CNimbo_OVCredentialList& list);
  static int Pvt_GetAllOVIntSrvForUser(CNimbo_OVCredentialList& list);
  static int Pvt_GetAllForUser(CNimbo_OVCredentialList& list);

  SUM_String m_caller_id;
  SUM_String m_user_name;
  SUM_String m_password;  // scrambled
  SUM_String m_user_database;
  SUM_String m_dbset;
  SUM_String m_web_url;
  SUM_String m_proxy_user;
  SUM_String m_proxy_password;  // scrambled
  SUM_String m_proxy_server;
};

// Which stored credentials a listing returns.
enum NIMBO_OVConnectionType {
  NIMBO_OVCONN_CMSRV = 0,
  NIMBO_OVCONN_OVINTSRV = 1,
  NIMBO_OVCONN_ALL = 2
};

// A growable array of credentials: capacity 32, doubled as needed.
SUM_DECLARE_LIST(CNimbo_OVCredentialList, CNimbo_OVCredential);

class CNimbo_AD_OVLoginCB {
 public:
  using Func = void (*)(CNimbo_AD_OVLoginCB& record, int& cancel);
  CNimbo_AD_OVLoginCB() = default;
  CNimbo_AD_OVLoginCB(Func fn, void* context) : m_LoginFunc(fn), m_Context(context) {}
  CNimbo_AD_OVLoginCB(const CNimbo_AD_OVLoginCB&) = default;
  CNimbo_AD_OVLoginCB& operator=(const CNimbo_AD_OVLoginCB&) = default;
  ~CNimbo_AD_OVLoginCB() = default;
  int is_null() const { return m_LoginFunc ? 0 : 1; }
  // 0 when the function filled the record's credential (or there is none).
  int invoke(CNimbo_OVCredential& credential);

  Func m_LoginFunc = nullptr;
  void* m_Context = nullptr;
  CNimbo_OVCredential m_Credential;
  bool m_LogonFlag = false;
};

class CNimbo_AD_Callbacks {
 public:
  CNimbo_AD_Callbacks();
  CNimbo_AD_Callbacks(const CNimbo_AD_Callbacks&) {}
  CNimbo_AD_Callbacks& operator=(const CNimbo_AD_Callbacks&) { return *this; }
  virtual ~CNimbo_AD_Callbacks();
  static int set_ov_login_callbacks(const CNimbo_AD_OVLoginCB& cb);
  static int get_ov_login_callbacks(CNimbo_AD_OVLoginCB& cb);
};

enum NimboAdContext { NIMBOAD_CONTEXT_HOOK = 0, NIMBOAD_CONTEXT_ORDINARY = 1 };
void NimboAd_ContextIsHook();
NimboAdContext NimboAd_GetContext();

// Collects what the system prints while it lives.
class CNimbo_AdImsgHandler : public SUM_ImsgRedirector {
 public:
  CNimbo_AdImsgHandler() = default;
  ~CNimbo_AdImsgHandler() override = default;
  // The messages, each followed by a line feed ("Unknown error\n" when
  // none); the handler is emptied.
  void get_msgs(SUM_String& text);
  // The same into a malloc'd text the caller frees.
  void get_msgs_as_char_string(char** text);
};

class CNimbo_AdOption {
 public:
  enum LocationType { CURRENT_USER = 0, LOCAL_MACHINE = 1 };
  CNimbo_AdOption(LocationType location, const SUM_String& name);
  virtual ~CNimbo_AdOption() = default;
  void GetValue(const SUM_String& default_value, SUM_String& value) const;
  void SetValue(const SUM_String& value);

 private:
  LocationType m_location;
  SUM_String m_name;
};

// ---- the map file ----

class CNimbo_AdhDbOslcMap {
 public:
  CNimbo_AdhDbOslcMap();
  CNimbo_AdhDbOslcMap(const CNimbo_AdhDbOslcMap& other);
  CNimbo_AdhDbOslcMap& operator=(const CNimbo_AdhDbOslcMap& other);
  ~CNimbo_AdhDbOslcMap();
  int Load();
  SUM_String GetMapfileFormatVersion();
  int GetOvDbSet(const SUM_String& user_database, SUM_String& dbset);
  int GetOvOslcBaseUri(const SUM_String& user_database, SUM_String& uri);
  int GetOvTeamUri(const SUM_String& user_database, SUM_String& uri);
  void GetLines(SUM_StringList& lines);
  // The text form of Load, for readers that have the bytes already (the
  // file's path is only named in messages).
  int LoadText(const SUM_String& text);
  SUM_String GetPath() const { return m_path; }

  static SUM_String CommaStr() { return ","; }
  static SUM_String Ver1Str() { return "v1"; }
  static SUM_String VersionFieldStr() { return "version="; }
  static SUM_String UdbFieldStr() { return "UDB="; }
  static SUM_String DbsetFieldStr() { return "DBSet="; }
  static SUM_String OslcUriFieldStr() { return "OSLC-URI="; }
  static SUM_String OvTeamUriFieldStr() { return "OV-TEAM-URI="; }

 private:
  int Pvt_Get(const SUM_String& user_database, int which, SUM_String& out);
  struct Table;
  SUM_String m_path;
  SUM_String m_version;
  Table* m_table;  // user database -> (dbset, OSLC base URI, team URI)
  SUM_StringList m_lines;
};

// ---- sessions ----

class CNimbo_AdEntity;

class CNimbo_AdSession {
 public:
  CNimbo_AdSession();
  virtual ~CNimbo_AdSession();
  CNimbo_AdSession(const CNimbo_AdSession&) = delete;
  CNimbo_AdSession& operator=(const CNimbo_AdSession&) = delete;

  int Init_Attach(IDispatch* session);
  int Init_AutoLogon(const SUM_String& user_database_name, SUM_String connection_name);
  int Init_AutoLogon_WithOVCredential(const CNimbo_OVCredential& credential, bool logon_flag,
                                      int quiet);
  int NativeGUI_AutoLogon(CNimbo_AD_OVLoginCB& login_cb, CNimbo_OVCredential& credential);
  int Logoff();
  int IsLoggedOn() const { return m_AdSession ? 1 : 0; }
  IDispatch* GetOAdSession() const { return m_AdSession; }
  IDispatch* GetOVSession() const { return m_OVSession; }
  IDispatch* GetOVApplication() const { return m_OVApplication; }

  int GetUserDatabaseName(SUM_String& name) const;
  int GetUserLoginName(SUM_String& name) const;
  int GetAuthenticationLoginName(SUM_String& name) const;
  int GetSessionFeatureLevel(long& level) const;
  int IsReplicated();
  int GetLocalReplica(CNimbo_AdEntity& record) const;
  int SetSessionVariable(const SUM_String& name, const SUM_String& value);
  int GetSessionVariable(const SUM_String& name, int& defined, SUM_String& value) const;
  int GetSessionVariable(const SUM_String& name, SUM_String& value) const;
  int IsWebSession(int& result) const;
  int IsWebJavaSession(int& result) const;
  int IsEclipseSession(int& result) const;
  int GetPackageRev(const SUM_String& pkg_name, SUM_String& target_package_rev) const;
  int CheckUserDatabaseHasPackageRev(const SUM_String& pkg_name, const SUM_String& rev_major,
                                     const SUM_String& rev_minor, int& has_rev) const;
  int GetEntityDefsWithPackageRev(const SUM_String& pkg_name, const SUM_String& pkg_rev,
                                  long& count, SUM_StringList& names) const;

  static int SetOVBinDir(const SUM_String& dir);
  static int SetOVUCDir(const SUM_String& dir);
  static int GetOVBinDir(SUM_String& dir);
  static int GetOVUCDir(SUM_String& dir);
  static int SetPassword(const SUM_String& password);
  int GetPassword(SUM_String& password) const;
  static int set_ov_GUI_callback(const CNimbo_AD_OVLoginCB& cb);
  static int get_ov_GUI_callback(CNimbo_AD_OVLoginCB& cb);

  // Installation, versions, connections and user databases.
  static int IsOstrovaInstalled(int silent);
  static int IsOstrovaCorrectVersion(const SUM_String& version, int unused);
  static int OVAPI_is_old(int& answer);
  static int OVAPI_is_GEQ_PLVSR4(int& answer);
  static int OVAPI_version(long& major, long& minor);
  static int GetOstrovaVersion(SUM_String& version);
  static int GetInstalledDbSets(SUM_StringList& list);
  static int GetUserDatabases(long& count, SUM_StringList& names);
  static int GetDatabaseNames(const SUM_String& dbset, SUM_StringList& names);
  static int GetConnectionsByUserDatabase(const SUM_String& user_database_name,
                                          SUM_StringList& connections);
  static int GetConnectionByUserDatabase(const SUM_String& user_database_name,
                                         SUM_String& connection);
  int Pvt_DatabaseUnique(const SUM_String& user_database_name);
  // Drops the cache of user databases by connection.
  static void Pvt_ClearDbCache();

 private:
  void Pvt_Drop(IDispatch*& p);
  int Pvt_IsEnvVarTrue(const char* variable, int& result) const;

  int m_ConnectKind = 0;             // 0 not yet, 1 attached, 2 logged on here
  IDispatch* m_AdSession = nullptr;  // record-access session (one reference)
  IDispatch* m_OVSession = nullptr;  // client session of a logon of ours
  IDispatch* m_OVApplication = nullptr;
  int m_LoggedOnHere = 0;  // 1 while Logoff may end our logon
};

// ---- queries ----

class CNimbo_AdQuery {
 public:
  typedef long CompOp;
  typedef long BoolOp;
  CNimbo_AdQuery();
  virtual ~CNimbo_AdQuery();
  CNimbo_AdQuery(const CNimbo_AdQuery&) = delete;
  CNimbo_AdQuery& operator=(const CNimbo_AdQuery&) = delete;

  int Init_StartQuery(const CNimbo_AdSession& session, const SUM_String& type, BoolOp op);
  int Init_AddDisplayField(const SUM_String& field);
  int Init_AddFieldToTopExpr(const SUM_String& field, CompOp op, const SUM_String& value);
  int Init_AddFieldToSubExpr(const SUM_String& field, CompOp op, const SUM_String& value);
  int Init_AddSubExprToTopExpr(BoolOp op);
  int Init_EndQuery(const CNimbo_AdSession& session);
  int Init_FindQueryInWorkspace(const CNimbo_AdSession& session, const SUM_String& path,
                                const int& quiet);
  int GetDisplayFields(long& count, SUM_StringList& names) const;
  int GetParamNames(long& count, SUM_StringList& names) const;
  int GetColumnLabel(int column, SUM_String& label) const;
  int AddParamValue(long index, const SUM_String& value);
  int Execute();
  int GetNextRow(int columns, int& found, SUM_StringList& values) const;
  int GetAllColumnValues(int& found, SUM_StringList& values) const;
  static SUM_String OVPersonalQueryName();
  static SUM_String OVPublicQueryName();

 private:
  int Pvt_BuildResultSet(IDispatch* ad_session);
  void Pvt_ReleaseTopQueryFilterNode();
  void Pvt_ReleaseSubQueryFilterNode();
  int Pvt_CheckConstants() { return 0; }
  int Pvt_AddField(IDispatch* node, const SUM_String& field, CompOp op, const SUM_String& value);

  IDispatch* m_AdQueryDef = nullptr;
  IDispatch* m_AdResultSet = nullptr;
  IDispatch* m_top_AdQueryFilterNode = nullptr;
  IDispatch* m_curr_sub_AdQueryFilterNode = nullptr;
};

// ---- records, record types, forms, browser ----

class CNimbo_AdEntity {
 public:
  CNimbo_AdEntity();
  virtual ~CNimbo_AdEntity();
  CNimbo_AdEntity(const CNimbo_AdEntity&) = delete;
  CNimbo_AdEntity& operator=(const CNimbo_AdEntity&) = delete;

  int Init_Attach(IDispatch* record);
  int Init_BuildEntity(const CNimbo_AdSession& session, const SUM_String& type);
  int Init_GetEntityByDbId(const CNimbo_AdSession& session, const SUM_String& type, long dbid);
  int Init_GetEntityByDisplayName(const CNimbo_AdSession& session, const SUM_String& type,
                                  const SUM_String& display_name);
  int Init_ByDisplayNameQuery(const CNimbo_AdSession& session, const SUM_String& display_name,
                              const SUM_String& type, int& found);

  int EditEntity(const SUM_String& action);
  int SetFieldValue(const SUM_String& name, const SUM_String& value);
  int SetFieldValue(const SUM_String& name, int value);
  int SetFieldValues(int count, const SUM_String* names, const SUM_String* values);
  int Validate();
  int Commit(int validate_first);
  int Revert();
  int DeleteEntity(const SUM_String& action);
  int Reload();
  int FireNamedHook(const SUM_String& hook, const SUM_String& parameter, SUM_String& result);

  int GetFieldValue(const SUM_String& name, SUM_String& value) const;
  int GetFieldStringValue(const SUM_String& name, SUM_String& value) const;
  int GetFieldStringValues(int count, const SUM_String* names, SUM_String* values) const;
  int GetFieldOriginalValue(const SUM_String& name, SUM_String& value) const;
  int GetFieldValueAsList(const SUM_String& name, int& count, SUM_String*& values) const;
  int GetDbId(long& dbid) const;
  int GetDisplayName(SUM_String& name) const;
  int GetEntityDefName(SUM_String& name) const;
  int GetDefaultActionName(SUM_String& name) const;
  int IsEditable(int& editable) const;
  int IsFieldBeingUpdatedThisAction(const SUM_String& name, int& updated) const;
  int GetInvalidFieldValues(long& count, SUM_StringList& names) const;
  IDispatch* GetOAdEntity() const { return m_AdEntity; }

 private:
  void Pvt_ReleaseEntity();
  int Pvt_SetField(const SUM_String& name, const VARIANT& value);
  int Pvt_Text(const char* member, const char* op, SUM_String& out) const;
  int Pvt_Init(const CNimbo_AdSession& session, const char* op, const char* member,
               const VARIANT& a, const VARIANT& b, int nargs);
  int Pvt_SessionCall(const char* op, const char* member, const SUM_String& action, int* refused);

  IDispatch* m_AdEntity = nullptr;
};

class CNimbo_AdEntityDef {
 public:
  CNimbo_AdEntityDef();
  virtual ~CNimbo_AdEntityDef();
  CNimbo_AdEntityDef(const CNimbo_AdEntityDef&) = delete;
  CNimbo_AdEntityDef& operator=(const CNimbo_AdEntityDef&) = delete;
  int Init_GetEntityDef(const CNimbo_AdSession& session, const SUM_String& name, const int& quiet);
  int IsFieldDef(const SUM_String& name, int& is_field) const;
  int IsActionDef(const SUM_String& name, int& is_action) const;
  int GetActionDestStateName(const SUM_String& action, SUM_String& state) const;

 private:
  int Pvt_Ask(const char* op, const char* member, const SUM_String& name, int& out) const;
  IDispatch* m_AdEntityDef = nullptr;
};

class CNimbo_AdForm {
 public:
  CNimbo_AdForm();
  virtual ~CNimbo_AdForm();
  CNimbo_AdForm(const CNimbo_AdForm&) = delete;
  CNimbo_AdForm& operator=(const CNimbo_AdForm&) = delete;
  int Init_AsSubmitForm(const CNimbo_AdSession& session, const SUM_String& type);
  int Init_AsModifyForm(const CNimbo_AdSession& session, const CNimbo_AdEntity& record, int flag,
                        const SUM_String* text);
  int SetFieldValue(const SUM_String& name, const SUM_String& value);
  int StartForm(long& result, int flag);

 private:
  int Pvt_Check(const CNimbo_AdSession& session, int line);
  IDispatch* m_OVForm = nullptr;
};

class CNimbo_AdEntBrowser {
 public:
  CNimbo_AdEntBrowser();
  virtual ~CNimbo_AdEntBrowser();
  CNimbo_AdEntBrowser(const CNimbo_AdEntBrowser&) = delete;
  CNimbo_AdEntBrowser& operator=(const CNimbo_AdEntBrowser&) = delete;
  int DisplayBrowser(const CNimbo_AdSession& session, const SUM_String& text1,
                     const SUM_String& type, const SUM_String& text3, const SUM_String& text4,
                     long number, SUM_String& type_result, SUM_String& display_name_result);

 private:
  IDispatch* m_OVEntityBrowser = nullptr;
};
