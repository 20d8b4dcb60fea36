// nimbo_adsession.cpp - one connection to a user database: bound to a
// session the product hands over, or logged on with registered, given or
// prompted credentials; its questions and package revisions.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "nimbo_ad_int.h"

namespace {

struct SessionStatics {
  SUM_String bin_dir, uc_dir;
  bool bin_set = false, uc_set = false;
  SUM_String login_name;
  bool login_filled = false;
  CNimbo_AD_OVLoginCB gui;
};

SessionStatics& nad__statics() {
  static auto* s = new SessionStatics;
  return *s;
}

#define NAD_ERR() NimboAd_IntError(NAD_MOD_SESSION, __LINE__)
#define NAD_REPORT(e) (NimboAd_ReportComException((e), NAD_MOD_SESSION, __LINE__), NAD_FAILED)

}  // namespace

CNimbo_AdSession::CNimbo_AdSession() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::CNimbo_AdSession");
}

void CNimbo_AdSession::Pvt_Drop(IDispatch*& p) {
  if (p) p->Release();
  p = nullptr;
}

CNimbo_AdSession::~CNimbo_AdSession() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::~CNimbo_AdSession");
  if (m_AdSession) {
    t.TraceLastRefCount("~CNimbo_AdSession(): m_AdSession:", m_AdSession);
    Pvt_Drop(m_AdSession);
  }
  if (m_OVSession) {
    SUM_String logoff;
    CNimbo_AdOption(CNimbo_AdOption::LOCAL_MACHINE, "SessionLogoff").GetValue("false", logoff);
    if (logoff.CompareNoCase("true") == 0) Logoff();
    t.TraceLastRefCount("~CNimbo_AdSession(): m_OVSession:", m_OVSession);
    Pvt_Drop(m_OVSession);
  }
  if (m_OVApplication) {
    t.TraceLastRefCount("~CNimbo_AdSession(): m_OVApplication:", m_OVApplication);
    Pvt_Drop(m_OVApplication);
  }
}

int CNimbo_AdSession::Init_Attach(IDispatch* session) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::Init_Attach");
  if (m_AdSession) return NAD_ERR();
  NadPtr s = nad_query(session, IID_OAdSession);
  if (!s) return NAD_ERR();
  m_AdSession = s.release();
  t.TraceRefCount("Init_Attach(LPDISPATCH): m_AdSession after QI:", m_AdSession);
  m_ConnectKind = 1;
  return NAD_OK;
}

int CNimbo_AdSession::Init_AutoLogon_WithOVCredential(const CNimbo_OVCredential& cred,
                                                      bool logon_flag, int quiet) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::Init_AutoLogon_WithOVCredential");
  if (m_AdSession) return NAD_ERR();
  const SUM_String user = cred.get_user_name(), db = cred.get_user_database_name(),
                   dbset = cred.get_dbset();
  const char* dbname = db;
  CLSID clsid = CLSID_OstrovaApplication;
  {
    BSTR progid = tvcom_bstr_from_ansi(OSTROVA_PROGID_APPLICATION);
    if (FAILED(CLSIDFromProgID(progid, &clsid))) clsid = CLSID_OstrovaApplication;
    SysFreeString(progid);
  }
  NadPtr app;
  IUnknown* running = nullptr;
  if (SUCCEEDED(GetActiveObject(clsid, nullptr, &running)) && running) {
    void* out = nullptr;
    if (SUCCEEDED(running->QueryInterface(IID_OVApplication, &out)))
      app = NadPtr(static_cast<IDispatch*>(out));
    running->Release();
  }
  if (app) {
    t.TraceDebug("AutoLogon_WithOVCredential(): temp_OVApplicationPtr init from GetActiveObject\n");
  } else {
    if (IsOstrovaInstalled(0) == 0) return NAD_FAILED;
    IDispatch* made = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_OVApplication,
                                  reinterpret_cast<void**>(&made));
    if (FAILED(hr)) {
      NimboAd_ReportComException(NimboAd_ComError{hr, ""}, NAD_MOD_SESSION, __LINE__);
      nad_msg(IMSG_ERROR, NIMBO_MSG_LOGON_FAILED, dbname);
      return NAD_FAILED;
    }
    if (!made) {
      nad_msg(IMSG_ERROR, NIMBO_MSG_LOGON_FAILED, dbname);
      return NAD_FAILED;
    }
    app = NadPtr(made);
    t.TraceDebug("AutoLogon_WithOVCredential(): temp_OVApplicationPtr init from CreateInstance\n");
  }
  Pvt_Drop(m_OVApplication);
  m_OVApplication = app.release();

  NadPtr ov;
  try {
    const SUM_String password = cred.get_user_password();
    NadVar r = nad_call(m_OVApplication, "Logon", NadVar::str(""), NadVar::str(user),
                        NadVar::str(password), NadVar::str(db), NadVar::str(dbset), NadVar::str(""),
                        NadVar::boolean(false), NadVar::boolean(logon_flag));
    ov = nad_query(r.disp(), IID_OVSession);
  } catch (const NimboAd_ComError& e) {
    t.TraceDebug("Clearing OV DB cache\n");
    nad_clear_db_cache();
    if (quiet)
      NimboAd_TraceComException(e, NAD_MOD_SESSION, __LINE__);
    else
      NimboAd_ReportComException(e, NAD_MOD_SESSION, __LINE__);
    nad_msg(IMSG_ERROR, NIMBO_MSG_LOGON_FAILED, dbname);
    return NAD_FAILED;
  }
  if (!ov) {
    t.TraceDebug("Clearing OV DB cache\n");
    nad_clear_db_cache();
    nad_msg(IMSG_ERROR, NIMBO_MSG_LOGON_FAILED, dbname);
    return NAD_FAILED;
  }
  Pvt_Drop(m_OVSession);
  m_OVSession = ov.release();
  try {
    NadPtr ad = nad_query(nad_call(m_OVSession, "GetOAdSession").disp(), IID_OAdSession);
    if (!ad) {
      nad_msg(IMSG_ERROR, NIMBO_MSG_LOGON_FAILED, dbname);
      return NAD_FAILED;
    }
    m_AdSession = ad.release();
    m_LoggedOnHere = 1;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_SESSION, __LINE__);
    nad_msg(IMSG_ERROR, NIMBO_MSG_LOGON_FAILED, dbname);
    return NAD_FAILED;
  }
  SUM_String reached;
  int st = GetUserDatabaseName(reached);
  if (st != 0) return st;
  if (reached.CompareNoCase(db) != 0) {
    nad_msg(IMSG_ERROR, NIMBO_MSG_LOGON_FAILED, dbname);
    nad_msg(IMSG_ERROR, NIMBO_MSG_WRONG_DB, static_cast<const char*>(reached));
    m_LoggedOnHere = 0;
    return NAD_FAILED;
  }
  t.TraceRefCount("AutoLogon(): m_OVApplication after AddRef: ", m_OVApplication);
  t.TraceRefCount("AutoLogon(): m_OVSession after AddRef:     ", m_OVSession);
  t.TraceRefCount("AutoLogon(): m_AdSession after AddRef:    ", m_AdSession);
  try {
    NadVar sessions = nad_call(m_OVApplication, "Sessions");
    NadVar count = nad_call(sessions.disp(), "Count");
    t.TraceDebug("AutoLogon(): session count=%d\n", static_cast<int>(count.i4()));
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
  m_ConnectKind = 2;
  return NAD_OK;
}

int CNimbo_AdSession::NativeGUI_AutoLogon(CNimbo_AD_OVLoginCB&, CNimbo_OVCredential& credential) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::NativeGUI_AutoLogon");
  CNimbo_AD_OVLoginCB& rec = nad__statics().gui;
  CNimbo_OVCredential work = credential;
  rec.m_Credential.set_user_database_name(work.get_user_database_name());
  rec.m_Credential.set_dbset(work.get_dbset());
  auto ask = [&]() {
    if (!rec.m_LoginFunc) return true;
    rec.m_Credential = work;
    int cancel = 0;
    rec.m_LoginFunc(rec, cancel);
    return cancel == 0;
  };
  if (!ask()) return NAD_FAILED;
  work = rec.m_Credential;
  bool flag = rec.m_LogonFlag;
  t.TraceDebug("NativeGUI_AutoLogon(): Callback USER=\"%s\"\n",
               static_cast<const char*>(work.get_user_name()));
  for (;;) {
    int st = Init_AutoLogon_WithOVCredential(work, flag, 0);
    if (st == 0) {
      credential = work;
      return NAD_OK;
    }
    if (!rec.m_LoginFunc) return st;
    if (!ask()) return NAD_FAILED;
    work = rec.m_Credential;
    flag = rec.m_LogonFlag;
    t.TraceDebug("NativeGUI_AutoLogon(): Callback USER=\"%s\"\n",
                 static_cast<const char*>(work.get_user_name()));
    if (st != NAD_FAILED) return st;
  }
}

int CNimbo_AdSession::Init_AutoLogon(const SUM_String& db, SUM_String connection_name) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::Init_AutoLogon");
  const char* dbname = db;
  t.TraceDebug("AutoLogon(): user_database_name=\"%s\"\n", dbname);
  t.TraceDebug("AutoLogon(): connection_name=\"%s\"\n", static_cast<const char*>(connection_name));
  t.TraceDebug("Requested database: %s\n", dbname);
  CNimbo_OVCredential cred;
  cred.set_user_database_name(db);
  if (m_AdSession) {
    SUM_String current;
    int st = GetUserDatabaseName(current);
    if (st != 0) return st;
    if (current.CompareNoCase(db) == 0) {
      t.TraceDebug(
          "CNimbo_AdSession::AutoLogon database of logged on session matches specified.\n");
      if (connection_name.IsEmpty()) {
        t.TraceDebug(
            "CNimbo_AdSession::AutoLogon no connection specified, using the current logged on "
            "session.\n");
        return NAD_OK;
      }
      st = cred.lookupOVIntSrv(db, 1);
      if (st != 0) {
        t.TraceDebug(
            "CNimbo_AdSession::AutoLogon could not fetch the cached credentials, exiting.\n");
        return st;
      }
      t.TraceDebug("Fetched database: %s\n",
                   static_cast<const char*>(cred.get_user_database_name()));
      if (cred.get_dbset() == connection_name) {
        t.TraceDebug(
            "CNimbo_AdSession::AutoLogon exiting (already logged on to specified "
            "connection/database).\n");
        return NAD_OK;
      }
      nad_msg(IMSG_ERROR, NIMBO_MSG_DB_NOT_UNIQUE, dbname);
      return NAD_FAILED;
    }
    Pvt_Drop(m_AdSession);
  }
  const char* who = std::getenv("USERNAME");
  cred.set_caller_id(who ? who : "");
  int st = cred.lookupOVIntSrv(db, 1);
  t.TraceDebug("Requested database: %s\n", dbname);
  t.TraceDebug("Fetched database: %s\n", static_cast<const char*>(cred.get_user_database_name()));
  const bool has_gui = nad__statics().gui.m_LoginFunc != nullptr;
  auto gui_logon = [&]() {
    int g = NativeGUI_AutoLogon(nad__statics().gui, cred);
    if (g != 0) {
      nad_msg(IMSG_ERROR, NIMBO_MSG_LOGON_FAILED, dbname);
      return g;
    }
    return cred.commit();
  };
  if (st == NAD_NOT_FOUND) {
    if (!has_gui) {
      nad_msg(IMSG_ERROR, NIMBO_MSG_NO_CREDENTIALS, dbname);
      return NAD_FAILED;
    }
    if (connection_name.IsEmpty()) {
      SUM_StringList found;
      int c = GetConnectionsByUserDatabase(db, found);
      if (c != 0) return c;
      if (found.length() > 1) {
        nad_msg(IMSG_ERROR, NIMBO_MSG_DB_NOT_UNIQUE, dbname);
        return NAD_FAILED;
      }
      cred.set_dbset(found[0]);
    } else {
      cred.set_dbset(connection_name);
      int v = cred.validate(0);
      if (v != 0) return v;
    }
    return gui_logon();
  }
  int logon = 0;
  if (st == NAD_FAILED) {
    SUM_String conn = connection_name;
    if (conn.IsEmpty()) {
      int c = GetConnectionByUserDatabase(db, conn);
      if (c != 0) {
        nad_msg(IMSG_ERROR, NIMBO_MSG_LOGON_FAILED, dbname);
        return c;
      }
    }
    cred.set_dbset(conn);
    logon = Init_AutoLogon_WithOVCredential(cred, true, 0);
    if (logon == 0) return cred.commit();
  } else {
    logon = Init_AutoLogon_WithOVCredential(cred, true, 0);
    if (logon == 0) {
      t.TraceDebug("CNimbo_AdSession::Init_AutoLogon specified dbset %s, cached dbset %s\n",
                   static_cast<const char*>(connection_name),
                   static_cast<const char*>(cred.get_dbset()));
      return NAD_OK;
    }
  }
  if (!has_gui) {
    nad_msg(IMSG_ERROR, NIMBO_MSG_LOGON_FAILED, dbname);
    nad_msg(IMSG_ERROR, NIMBO_MSG_NO_CREDENTIALS, dbname);
    return logon;
  }
  return gui_logon();
}

int CNimbo_AdSession::Logoff() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::Logoff");
  if (!m_OVSession) return NAD_ERR();
  if (!m_LoggedOnHere) return NAD_OK;
  try {
    nad_call(m_OVSession, "Logoff");
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
  m_LoggedOnHere = 0;
  t.TraceDebug("CNimbo_AdSession(): **** Logoff called!!\n");
  return NAD_OK;
}

int CNimbo_AdSession::GetUserDatabaseName(SUM_String& name) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetUserDatabaseName");
  if (!m_AdSession) return NAD_ERR();
  try {
    NadPtr desc = nad_object(nad_call(m_AdSession, "GetSessionDatabase"));
    if (!NimboAd_CheckComPointer(!desc, NAD_MOD_SESSION, __LINE__)) return NAD_FAILED;
    t.TraceLastRefCount("GetUserDatabaseName: temp_OAdDatabaseDescPtr from GetSessionDatabase:",
                        desc.get());
    name = nad_call(desc.get(), "GetName").text();
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdSession::GetUserLoginName(SUM_String& name) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetUserLoginName");
  if (!m_AdSession) return NAD_ERR();
  name.Empty();
  try {
    name = nad_call(m_AdSession, "GetUserLoginName").text();
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
  nad__statics().login_name = name;
  nad__statics().login_filled = true;
  return NAD_OK;
}

int CNimbo_AdSession::GetAuthenticationLoginName(SUM_String& name) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetAuthenticationLoginName");
  if (!m_AdSession) return NAD_ERR();
  if (nad__statics().login_filled) {
    name = nad__statics().login_name;
    t.TraceDebug("cached out_authentication_login_name_sumstr = %s \n",
                 static_cast<const char*>(name));
    return NAD_OK;
  }
  int level = 0;
  int st = OVAPI_is_GEQ_PLVSR4(level);
  if (st != 0) return st;
  return GetUserLoginName(name);
}

int CNimbo_AdSession::GetSessionFeatureLevel(long& level) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetSessionFeatureLevel");
  try {
    level = nad_call(m_AdSession, "GetSessionFeatureLevel").i4();
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdSession::IsReplicated() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::IsReplicated");
  if (!m_AdSession) return NAD_ERR();
  try {
    return nad_call(m_AdSession, "IsReplicated").truth() ? -1 : 0;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_SESSION, __LINE__);
    return 0;
  }
}

int CNimbo_AdSession::GetLocalReplica(CNimbo_AdEntity& record) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetLocalReplica");
  try {
    NadPtr replica = nad_object(nad_call(m_AdSession, "GetLocalReplica"));
    t.TraceRefCount("GetLocalReplica: temp_OAdEntityPtr:", replica.get());
    return record.Init_Attach(replica.get());
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdSession::SetSessionVariable(const SUM_String& name, const SUM_String& value) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::SetSessionVariable");
  if (!m_AdSession) return NAD_ERR();
  try {
    NadVar args[2] = {NadVar::str(name), NadVar::str(value)};
    VARIANT vs[2] = {args[0].v, args[1].v};
    nad_invoke(m_AdSession, "SessionVariable", DISPATCH_PROPERTYPUT, vs, 2);
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
  t.TraceDebug("CNimbo_AdSession::SetSessionVariable: %s=[%s]\n", static_cast<const char*>(name),
               static_cast<const char*>(value));
  return NAD_OK;
}

int CNimbo_AdSession::GetSessionVariable(const SUM_String& name, int& defined,
                                         SUM_String& value) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetSessionVariable");
  if (!m_AdSession) return NAD_ERR();
  defined = 0;
  value.Empty();
  try {
    defined = nad_call(m_AdSession, "HasSessionVariable", NadVar::str(name)).truth() ? -1 : 0;
    if (defined) {
      NadVar key = NadVar::str(name);
      value = nad_invoke(m_AdSession, "SessionVariable", DISPATCH_PROPERTYGET, &key.v, 1).text();
      t.TraceDebug("CNimbo_AdSession::GetSessionVariable(%s): [defined]=%s\n",
                   static_cast<const char*>(name), static_cast<const char*>(value));
    } else {
      t.TraceDebug("CNimbo_AdSession::GetSessionVariable(%s): [not defined]\n",
                   static_cast<const char*>(name));
    }
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdSession::GetSessionVariable(const SUM_String& name, SUM_String& value) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetSessionVariable(null if not defined)");
  value.Empty();
  int defined = 0;
  return GetSessionVariable(name, defined, value);
}

int CNimbo_AdSession::Pvt_IsEnvVarTrue(const char* variable, int& result) const {
  result = 0;
  int defined = 0;
  SUM_String value;
  int st = GetSessionVariable(variable, defined, value);
  if (st != 0) return st;
  result = defined && value.CompareNoCase("TRUE") == 0 ? 1 : 0;
  return NAD_OK;
}

int CNimbo_AdSession::IsWebSession(int& result) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::IsWebSession");
  return Pvt_IsEnvVarTrue("_OV_WEB_SESSION", result);
}

int CNimbo_AdSession::IsWebJavaSession(int& result) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::IsWebJavaSession");
  return Pvt_IsEnvVarTrue("_OV_WEBJAVA_SESSION", result);
}

int CNimbo_AdSession::IsEclipseSession(int& result) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::IsEclipseSession");
  SUM_String value;
  return GetSessionVariable("_OV_ECLIPSE_SESSION", result, value);
}

int CNimbo_AdSession::GetPackageRev(const SUM_String& pkg, SUM_String& rev) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetPackageRev");
  if (!m_AdSession) return NAD_ERR();
  try {
    NadVar coll = nad_call(m_AdSession, "PackageRevisions");
    t.TraceRefCount("GetPackageRev: temp_OAdPackageRevCollectionPtr:", coll.disp());
    const long n = nad_call(coll.disp(), "Count").i4();
    for (long i = 0; i < n; ++i) {
      NadVar item = nad_call(coll.disp(), "Item", NadVar::i4(i));
      if (nad_call(item.disp(), "Name").text().CompareNoCase(pkg) == 0) {
        rev = nad_call(item.disp(), "Revision").text();
        break;
      }
    }
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
  t.TraceDebug("target_package_rev = %s \n", static_cast<const char*>(rev));
  return NAD_OK;
}

int CNimbo_AdSession::CheckUserDatabaseHasPackageRev(const SUM_String& pkg, const SUM_String& major,
                                                     const SUM_String& minor, int& has_rev) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::CheckUserDatabaseHasPackageRev");
  t.TraceDebug("CheckUserDatabaseHasPackageRev(): pkg_name=\"%s\" pkg_rev=\"%s.%s\"\n",
               static_cast<const char*>(pkg), static_cast<const char*>(major),
               static_cast<const char*>(minor));
  if (!m_AdSession) return NAD_ERR();
  SUM_String override_check;
  CNimbo_AdOption(CNimbo_AdOption::LOCAL_MACHINE, "OverridePackageVersionCheck")
      .GetValue("false", override_check);
  if (override_check.CompareNoCase("true") == 0) {
    has_rev = 1;
    return NAD_OK;
  }
  try {
    NadVar coll = nad_call(m_AdSession, "PackageRevisions");
    t.TraceRefCount("CheckUserDatabaseHasPackageRev: temp_OAdPackageRevCollectionPtr:",
                    coll.disp());
    const long n = nad_call(coll.disp(), "Count").i4();
    has_rev = 0;
    for (long i = 0; i < n; ++i) {
      NadVar item = nad_call(coll.disp(), "Item", NadVar::i4(i));
      t.TraceRefCount("CheckUserDatabaseHasPackageRev: found_OAdPackageRevPtr in loop:",
                      item.disp());
      const SUM_String name = nad_call(item.disp(), "Name").text();
      const SUM_String rev = nad_call(item.disp(), "Revision").text();
      const int dot = rev.Find('.');
      if (dot < 0) continue;
      const SUM_String found_major = rev.Left(dot), found_minor = rev.Mid(dot + 1);
      t.TraceDebug("CheckUserDatabaseHasPackageRev: (name=%s rev=%s)\n",
                   static_cast<const char*>(name), static_cast<const char*>(rev));
      if (name.CompareNoCase(pkg) != 0) continue;
      const int fm = std::atoi(found_major), wm = std::atoi(major);
      if (fm > wm || (fm == wm && std::atoi(found_minor) >= std::atoi(minor))) {
        has_rev = 1;
        break;
      }
    }
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdSession::GetEntityDefsWithPackageRev(const SUM_String& pkg, const SUM_String& rev,
                                                  long& count, SUM_StringList& names) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetEntityDefsWithPackageRev");
  t.TraceDebug("GetEntityDefsWithPackageRev(): pkg_name=\"%s\" pkg_rev=\"%s\"\n",
               static_cast<const char*>(pkg), static_cast<const char*>(rev));
  if (!m_AdSession) return NAD_ERR();
  count = 0;
  names.clear();
  try {
    NadVar coll =
        nad_call(m_AdSession, "GetEntityDefsWithPackageRev", NadVar::str(pkg), NadVar::str(rev));
    t.TraceRefCount("GetEntityDefsWithPackageRev: temp_OAdEntityDefCollectionPtr:", coll.disp());
    count = nad_call(coll.disp(), "Count").i4();
    for (long i = 0; i < count; ++i) {
      NadVar item = nad_call(coll.disp(), "Item", NadVar::i4(i));
      t.TraceRefCount("GetEntityDefsWithPackageRev: OAdEntityDefPtr in loop:", item.disp());
      try {
        names.append(nad_call(item.disp(), "GetName").text());
      } catch (const NimboAd_ComError&) {
        // an unreadable name is passed over
      }
    }
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdSession::SetOVBinDir(const SUM_String& dir) {
  nad__statics().bin_dir = dir;
  nad__statics().bin_set = true;
  return NAD_OK;
}

int CNimbo_AdSession::SetOVUCDir(const SUM_String& dir) {
  nad__statics().uc_dir = dir;
  nad__statics().uc_set = true;
  return NAD_OK;
}

int CNimbo_AdSession::GetOVBinDir(SUM_String& dir) {
  if (!nad__statics().bin_set) return NAD_FAILED;
  dir = nad__statics().bin_dir;
  return NAD_OK;
}

int CNimbo_AdSession::GetOVUCDir(SUM_String& dir) {
  if (!nad__statics().uc_set) return NAD_FAILED;
  dir = nad__statics().uc_dir;
  return NAD_OK;
}

int CNimbo_AdSession::SetPassword(const SUM_String&) {
  return NAD_OK;  // not used by this library
}

int CNimbo_AdSession::GetPassword(SUM_String&) const {
  return NAD_FAILED;
}

int CNimbo_AdSession::set_ov_GUI_callback(const CNimbo_AD_OVLoginCB& cb) {
  nad__statics().gui = cb;
  return NAD_OK;
}

int CNimbo_AdSession::get_ov_GUI_callback(CNimbo_AD_OVLoginCB& cb) {
  cb = nad__statics().gui;
  return NAD_OK;
}
