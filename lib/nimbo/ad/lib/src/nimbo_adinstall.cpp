// nimbo_adinstall.cpp - whether the tracking product is installed, the
// stubs of its version queries, the connections on the machine, their user
// databases and the process cache of the connection holding each database.
#include <cstdlib>
#include <cstring>

#include "nimbo_ad_int.h"
#include "sum/sum_hashtab.h"
#include "winreg/winreg.h"

namespace {

struct InstallState {
  bool decided = false;
  int result = 0;
  bool old_asked = false, plvsr4_asked = false;
  int old_answer = 0, plvsr4_answer = 0;
};

InstallState& nad__install() {
  static auto* s = new InstallState;
  return *s;
}

// The cache: connections seen last, and user database -> its one connection.
struct DbCache {
  SUM_StringList dbsets;
  SUM_HashTab<SUM_String, SUM_String> connection_of{32};
};

DbCache& nad__cache() {
  static auto* c = new DbCache;
  return *c;
}

// A new record-access session, not logged on; null when it cannot be made.
NadPtr nad__new_ad_session() {
  CLSID clsid = CLSID_OAdSession;
  BSTR progid = tvcom_bstr_from_ansi(OSTROVA_PROGID_OADSESSION);
  if (FAILED(CLSIDFromProgID(progid, &clsid))) clsid = CLSID_OAdSession;
  SysFreeString(progid);
  IDispatch* d = nullptr;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_OAdSession,
                              reinterpret_cast<void**>(&d))))
    d = nullptr;
  return NadPtr(d);
}

// The names of the databases of a connection: 0, or 1001 (reported).
int nad__list_databases(const SUM_String& dbset, SUM_StringList& names, long* count,
                        bool skip_unreadable) {
  CNimbo_AdTrace t;
  try {
    NadPtr s = nad__new_ad_session();
    if (!NimboAd_CheckComPointer(!s, NAD_MOD_SESSION, __LINE__)) return NAD_FAILED;
    NadVar list = nad_call(s.get(), "ListDatabases", NadVar::str("MASTERDB"), NadVar::str(""),
                           NadVar::str(dbset));
    if (!list.is_array()) return NAD_OK;
    LONG lb = 0, ub = -1;
    nad_bounds(list, lb, ub);
    if (count) *count = ub - lb + 1;
    for (LONG i = lb; i <= ub; ++i) {
      NadVar e = nad_element(list, i);
      NadPtr desc = nad_query(e.disp(), IID_OAdDatabaseDesc);
      t.TraceLastRefCount("GetUserDatabases: temp_OAdDatabaseDescPtr from safe_array_elem:",
                          desc.get());
      try {
        names.append(nad_call(desc.get(), "GetName").text());
      } catch (const NimboAd_ComError&) {
        if (!skip_unreadable) throw;
      }
    }
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_SESSION, __LINE__);
    return NAD_FAILED;
  }
}

}  // namespace

void nad_clear_db_cache() {
  nad__cache().connection_of.clear();
}

void CNimbo_AdSession::Pvt_ClearDbCache() {
  nad_clear_db_cache();
}

int CNimbo_AdSession::IsOstrovaInstalled(int silent) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::IsOstrovaInstalled");
  InstallState& s = nad__install();
  if (s.decided) {
    t.TraceDebug("IsOstrovaInstalled(Already called): silent=%d, ret val=%d\n", silent, s.result);
    if (s.result == 0 && silent == 0) nad_msg(IMSG_ERROR, NIMBO_MSG_BAD_INSTALL);
    return s.result;
  }
  s.decided = true;
  s.result = 0;
  SUM_String override_check;
  CNimbo_AdOption(CNimbo_AdOption::LOCAL_MACHINE, "OverrideOstrovaVersionCheck")
      .GetValue("false", override_check);
  if (override_check.CompareNoCase("true") == 0) {
    s.result = 1;
  } else {
    HKEY key = nullptr;
    bool read = false;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, OSTROVA_PROGID_APPLICATION "\\CLSID", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
      uint8_t buf[261];
      DWORD size = sizeof buf - 1, type = REG_NONE;
      if (RegQueryValueExA(key, nullptr, nullptr, &type, buf, &size) == ERROR_SUCCESS) {
        read = true;
        buf[size] = 0;
        if (buf[0]) s.result = 1;
      }
      RegCloseKey(key);
    }
    if (!read && !silent) nad_msg(IMSG_ERROR, NIMBO_MSG_NOT_INSTALLED);
  }
  t.TraceDebug("IsOstrovaInstalled(First time): silent=%d, ret val=%d\n", silent, s.result);
  return s.result;
}

int CNimbo_AdSession::IsOstrovaCorrectVersion(const SUM_String& version, int) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::IsOstrovaCorrectVersion");
  t.TraceDebug("IsOstrovaCorrectVersion(): version=\"%s\"\n", static_cast<const char*>(version));
  return 1;
}

int CNimbo_AdSession::OVAPI_is_old(int& answer) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::OVAPI_is_old");
  InstallState& s = nad__install();
  answer = 0;
  if (!s.old_asked) {
    s.old_asked = true;
    IsOstrovaInstalled(1);
    s.old_answer = 0;
  }
  answer = s.old_answer;
  return NAD_OK;
}

int CNimbo_AdSession::OVAPI_is_GEQ_PLVSR4(int& answer) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::OVAPI_is_GEQ_PLVSR4");
  InstallState& s = nad__install();
  answer = 0;
  if (!s.plvsr4_asked) {
    s.plvsr4_asked = true;
    IsOstrovaInstalled(1);
    s.plvsr4_answer = 0;
  }
  answer = s.plvsr4_answer;
  return NAD_OK;
}

int CNimbo_AdSession::OVAPI_version(long&, long&) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::OVAPI_version");
  return NAD_FAILED;
}

int CNimbo_AdSession::GetOstrovaVersion(SUM_String&) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetOstrovaVersion");
  return NAD_FAILED;
}

int CNimbo_AdSession::GetInstalledDbSets(SUM_StringList& list) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetInstalledDbSets");
  if (IsOstrovaInstalled(0) == 0) {
    t.TraceDebug("Wrong OV Version?\n");
    return NAD_FAILED;
  }
  try {
    NadPtr s = nad__new_ad_session();
    if (!NimboAd_CheckComPointer(!s, NAD_MOD_SESSION, __LINE__)) {
      t.TraceDebug("COM pointer check failed\n");
      return NAD_FAILED;
    }
    // The second output of the member is not used (see ostrova_com.h).
    NadVar sets = nad_call(s.get(), "GetInstalledDbSets");
    if (sets.empty()) return NAD_OK;
    LONG lb = 0, ub = -1;
    nad_bounds(sets, lb, ub);
    for (LONG i = lb; i <= ub; ++i) {
      const SUM_String name = nad_element(sets, i).text();
      list.append(name);
      t.TraceDebug("GetInstalledDbSets(): dbset=%s\n", static_cast<const char*>(name));
    }
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_SESSION, __LINE__);
    return NAD_FAILED;
  }
}

int CNimbo_AdSession::GetUserDatabases(long& count, SUM_StringList& names) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetUserDatabases");
  if (IsOstrovaInstalled(0) == 0) return NAD_FAILED;
  count = 0;
  names.clear();
  SUM_String dbset;
  CNimbo_AdOption(CNimbo_AdOption::LOCAL_MACHINE, "DBSet").GetValue("", dbset);
  t.TraceDebug("GetUserDatabases(): DBSet=\"%s\"\n", static_cast<const char*>(dbset));
  return nad__list_databases(dbset, names, &count, false);
}

int CNimbo_AdSession::GetDatabaseNames(const SUM_String& dbset, SUM_StringList& names) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetDatabaseNames");
  if (IsOstrovaInstalled(0) == 0) return NAD_FAILED;
  t.TraceDebug("GetDatabaseNames(): DBSet=\"%s\"\n", static_cast<const char*>(dbset));
  return nad__list_databases(dbset, names, nullptr, true);
}

int CNimbo_AdSession::GetConnectionsByUserDatabase(const SUM_String& db,
                                                   SUM_StringList& connections) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetConnectionsByUserDatabase");
  SUM_StringList sets;
  int st = GetInstalledDbSets(sets);
  if (st != 0) {
    nad_msg(IMSG_ERROR, NIMBO_MSG_NO_CONNECTIONS);
    return st;
  }
  DbCache& c = nad__cache();
  if (sets.length() != c.dbsets.length()) {
    t.TraceDebug("DBSet list length changed. Clearing OV DB cache\n");
    c.connection_of.clear();
  } else {
    for (unsigned i = 0; i < sets.length(); ++i) {
      if (!(sets[i] == c.dbsets[i])) {
        t.TraceDebug("DBSet list changed. Clearing OV DB cache\n");
        c.connection_of.clear();
        break;
      }
    }
  }
  c.dbsets = sets;
  if (const SUM_String* hit = c.connection_of.lookup(db)) {
    t.TraceDebug("Found OV User DB in cache: dbset=%s, db=%s\n", static_cast<const char*>(*hit),
                 static_cast<const char*>(db));
    connections.append(*hit);
    return NAD_OK;
  }
  t.TraceDebug("DB not found in cache.  Clearing it.\n");
  c.connection_of.clear();
  SUM_StringList duplicates;
  bool found = false;
  for (unsigned i = 0; i < sets.length(); ++i) {
    SUM_StringList dbs;
    if (GetDatabaseNames(sets[i], dbs) != 0) continue;
    for (unsigned j = 0; j < dbs.length(); ++j) {
      if (dbs[j] == db) {
        connections.append(sets[i]);
        found = true;
      }
      if (c.connection_of.lookup(dbs[j]) && duplicates.find(dbs[j]) < 0) duplicates.append(dbs[j]);
      if (!c.connection_of.lookup(dbs[j])) c.connection_of.enter(dbs[j], sets[i]);
    }
  }
  for (unsigned i = 0; i < duplicates.length(); ++i) {
    t.TraceDebug("Removing duplicate DB from cache: db=%s\n",
                 static_cast<const char*>(duplicates[i]));
    c.connection_of.remove(duplicates[i]);
  }
  if (!found) {
    nad_msg(IMSG_ERROR, NIMBO_MSG_DB_NOT_FOUND, static_cast<const char*>(db));
    return NAD_NOT_FOUND;
  }
  return NAD_OK;
}

int CNimbo_AdSession::GetConnectionByUserDatabase(const SUM_String& db, SUM_String& connection) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::GetConnectionByUserDatabase");
  SUM_StringList found;
  int st = GetConnectionsByUserDatabase(db, found);
  if (st != 0) return st;
  if (found.length() > 1) return NAD_FAILED;
  connection = found[0];
  return NAD_OK;
}

int CNimbo_AdSession::Pvt_DatabaseUnique(const SUM_String& db) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdSession::Pvt_DatabaseUnique");
  if (db.IsEmpty()) return NimboAd_IntError(NAD_MOD_SESSION, __LINE__);
  SUM_StringList found;
  if (GetConnectionsByUserDatabase(db, found) != 0 || found.length() != 1) return 0;
  return 1;
}
