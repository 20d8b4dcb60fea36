// cmireg.cpp - the commands of the provider credential registration tool:
// add, list, remove and replace over the OSLC framework's stored
// credentials and cookie jars.

#include "cmireg.h"

#include <vector>

#include "cmoslc/cm_cookie_jar.h"
#include "cmoslc/cm_credential.h"
#include "cmoslc/cm_trace.h"

namespace {

const char kSub[] = "CMOSLC";
const char kOvKind[] = "OVUser";
const char kFrwKind[] = "FRWUser";
const char kJiraKind[] = "JIRAUser";

const imsg_catalog_t* cat() {
  return _cmireg_CM_Oslc_msg_table_adr();
}

std::string str(const char* v) {
  return cm_safe_string(v);
}

// The kind and key of the one kind a command names; false (after the
// framework's conversion message) when a name cannot be converted.
struct entry_id {
  const char* kind = nullptr;
  std::string key;
};

bool utf8_or_complain(const std::string& native, std::string& out) {
  if (cmi_register_to_utf8(native, out)) return true;
  imsg_print(IMSG_ERROR, cm_oslc_catalog(), CM_OSLC_MSG_UTF8, native.c_str());
  return false;
}

bool identify(int32_t ov, int32_t frw, const char* name, const char* database, const char* dbset,
              entry_id& id) {
  if (ov) {
    std::string db8, set8;
    if (!utf8_or_complain(str(database), db8) || !utf8_or_complain(str(dbset), set8)) return false;
    id.kind = kOvKind;
    id.key = cmi_register_ov_key(str(name), set8, db8);
  } else {
    id.kind = frw ? kFrwKind : kJiraKind;
    id.key = cmi_register_name_key(str(name));
  }
  return true;
}

// Removes the cookie of an entry: CookieJar, the key up to its last "\"
// as folders, the rest as the file.
int remove_cookie(const CM_Trace& trace, const std::string& key) {
  std::string folder, file;
  if (!CM_CookieJar::compose(key, folder, file)) return CMIREG_ST_FAILED;
  trace.writeTrace(2, "cookie: %s/%s\n", folder.c_str(), file.c_str());
  CM_CookieJar jar(folder, file);
  return jar.remove_cookie();
}

// A record whose password did not seal would be stored with none: the
// write is refused instead.
bool sealed_as_given(const CM_Credential_Base& c, const std::string& password) {
  return password.empty() || !c.GetSealedPassword().empty();
}

void show_store_error(const CM_Credential_Base& c) {
  if (!c.GetErrorMessage().empty())
    imsg_print(IMSG_ERROR, nullptr, -1, "%s", c.GetErrorMessage().c_str());
}

}  // namespace

int cmi_register_add(const cmi_register_add_args_t* a) {
  CM_Trace trace(kSub, "CMI_RegisterAdd", "cmi_register_add");
  const std::string name = str(a->name);
  entry_id id;
  if (!identify(a->ov, a->frw, a->name, a->database, a->dbset, id)) return CMIREG_ST_FAILED;
  trace.writeTrace(5, "kind: %s, key: %s\n", id.kind, id.key.c_str());
  const std::string password = str(a->password);
  CM_Credential_Base cred(str(a->user), password, id.kind, id.key);
  int rc = sealed_as_given(cred, password) ? cred.add() : CMIREG_ST_FAILED;
  if (rc != 0) {
    show_store_error(cred);
    imsg_print(IMSG_ERROR, cat(), CMIREG_MSG_OV_CREATE_FAILED, name.c_str(),
               a->ov ? str(a->database).c_str() : "", a->ov ? str(a->dbset).c_str() : "");
    return rc;
  }
  if (a->ov)
    imsg_print(IMSG_OUTPUT, cat(), CMIREG_MSG_OV_CREATED, name.c_str(), str(a->database).c_str(),
               str(a->dbset).c_str());
  else
    imsg_print(IMSG_OUTPUT, cat(), a->frw ? CMIREG_MSG_FRW_CREATED : CMIREG_MSG_JIRA_CREATED,
               name.c_str());
  return 0;
}

int cmi_register_list(const cmi_register_list_args_t* a) {
  CM_Trace trace(kSub, "CMI_Register_List", "cmi_register_list");
  std::vector<CM_Credential_Base> ov, frw, jira;
  int n = (a->ov ? 1 : 0) + (a->frw ? 1 : 0) + (a->jira ? 1 : 0);
  const std::string name = str(a->name), db = str(a->database), dbset = str(a->dbset);
  if (n == 0 || n == 3) {
    // A kind that cannot be read shows nothing.
    CM_Credential_Base::lookup(kOvKind, ov);
    CM_Credential_Base::lookup(kFrwKind, frw);
    CM_Credential_Base::lookup(kJiraKind, jira);
  } else {
    if (a->ov) {
      if (!name.empty() && !db.empty() && !dbset.empty()) {
        entry_id id;
        if (!identify(1, 0, a->name, a->database, a->dbset, id)) return CMIREG_ST_FAILED;
        trace.writeTrace(5, "key: %s\n", id.key.c_str());
        CM_Credential_Base c;
        int rc = c.lookup(id.kind, id.key);
        if (rc == CMIREG_ST_NOT_FOUND) {
          imsg_print(IMSG_OUTPUT, cat(), CMIREG_MSG_OV_NOT_FOUND, name.c_str(), db.c_str(),
                     dbset.c_str());
          return rc;
        }
        if (rc != 0) {
          imsg_print(IMSG_ERROR, cat(), CMIREG_MSG_OV_READ_ERROR, name.c_str(), db.c_str(),
                     dbset.c_str());
          return rc;
        }
        ov.push_back(c);
      } else {
        int rc = CM_Credential_Base::lookup(kOvKind, ov);
        if (rc != 0) return rc;
      }
    }
    struct named {
      int32_t on;
      const char* kind;
      int not_found, read_error;
      std::vector<CM_Credential_Base>* out;
    };
    const named others[] = {
        {a->frw, kFrwKind, CMIREG_MSG_FRW_NOT_FOUND, CMIREG_MSG_FRW_READ_ERROR, &frw},
        {a->jira, kJiraKind, CMIREG_MSG_JIRA_NOT_FOUND, CMIREG_MSG_JIRA_READ_ERROR, &jira}};
    for (const named& k : others) {
      if (!k.on) continue;
      if (name.empty()) {
        int rc = CM_Credential_Base::lookup(k.kind, *k.out);
        if (rc != 0) return rc;
        continue;
      }
      CM_Credential_Base c;
      int rc = c.lookup(k.kind, cmi_register_name_key(name));
      if (rc != 0) {
        imsg_print(rc == CMIREG_ST_NOT_FOUND ? IMSG_OUTPUT : IMSG_ERROR, cat(),
                   rc == CMIREG_ST_NOT_FOUND ? k.not_found : k.read_error, name.c_str());
        return rc;
      }
      k.out->push_back(c);
    }
  }
  for (const CM_Credential_Base& c : ov) {
    std::string pname, set8, db8, set, database;
    cmi_register_split_ov_key(c.GetProvCredentialPath(), pname, set8, db8);
    // A name that does not convert back is shown as stored.
    if (!cmi_register_from_utf8(set8, set)) set = set8;
    if (!cmi_register_from_utf8(db8, database)) database = db8;
    imsg_print(IMSG_OUTPUT, cat(), CMIREG_MSG_OV_ENTRY, "Ostrova", pname.c_str(), database.c_str(),
               set.c_str(), c.GetUser().c_str());
  }
  for (const CM_Credential_Base& c : frw)
    imsg_print(IMSG_OUTPUT, cat(), CMIREG_MSG_FRW_ENTRY, "FRW",
               cmi_register_name_from_key(c.GetProvCredentialPath()).c_str(), c.GetUser().c_str());
  for (const CM_Credential_Base& c : jira)
    imsg_print(IMSG_OUTPUT, cat(), CMIREG_MSG_JIRA_ENTRY, "JIRA",
               cmi_register_name_from_key(c.GetProvCredentialPath()).c_str(), c.GetUser().c_str());
  return 0;
}

int cmi_register_remove(const cmi_register_remove_args_t* a) {
  CM_Trace trace(kSub, "CMI_Register_Remove", "cmi_register_remove");
  std::vector<CM_Credential_Base> queue;
  const std::string name = str(a->name);
  int n = (a->ov ? 1 : 0) + (a->frw ? 1 : 0) + (a->jira ? 1 : 0);
  if (n == 1 && !name.empty()) {
    entry_id id;
    if (!identify(a->ov, a->frw, a->name, a->database, a->dbset, id)) return CMIREG_ST_FAILED;
    trace.writeTrace(5, "kind: %s, key: %s\n", id.kind, id.key.c_str());
    CM_Credential_Base c;
    if (c.lookup(id.kind, id.key) != 0) {
      imsg_print(IMSG_OUTPUT, cat(), CMIREG_MSG_NAME_NOT_REGISTERED, name.c_str());
      return 0;
    }
    queue.push_back(c);
  } else {
    bool every = n == 0;
    if (every || a->ov) CM_Credential_Base::lookup(kOvKind, queue);
    if (every || a->frw) CM_Credential_Base::lookup(kFrwKind, queue);
    if (every || a->jira) CM_Credential_Base::lookup(kJiraKind, queue);
  }
  if (queue.empty()) {
    imsg_print(IMSG_OUTPUT, cat(), CMIREG_MSG_NONE_REGISTERED);
    return 0;
  }
  bool failed = false;
  for (CM_Credential_Base& c : queue) {
    trace.writeTrace(5, "removing: %s\n", c.GetProvCredentialPath().c_str());
    if (c.remove() != 0) failed = true;
    if (remove_cookie(trace, c.GetProvCredentialPath()) != 0) failed = true;
  }
  return failed ? CMIREG_ST_FAILED : 0;
}

int cmi_register_replace(const cmi_register_replace_args_t* a) {
  CM_Trace trace(kSub, "CMI_Register_Replace", "cmi_register_replace");
  const std::string name = str(a->name), db = str(a->database), dbset = str(a->dbset);
  entry_id id;
  if (!identify(a->ov, a->frw, a->name, a->database, a->dbset, id)) return CMIREG_ST_FAILED;
  trace.writeTrace(5, "kind: %s, key: %s\n", id.kind, id.key.c_str());
  CM_Credential_Base old;
  int rc = old.lookup(id.kind, id.key);
  if (rc != 0) {
    if (a->ov)
      imsg_print(IMSG_ERROR, cat(), CMIREG_MSG_OV_NO_ENTRY, name.c_str(), db.c_str(),
                 dbset.c_str());
    else
      imsg_print(IMSG_ERROR, cat(), a->frw ? CMIREG_MSG_FRW_NO_ENTRY : CMIREG_MSG_JIRA_NO_ENTRY,
                 name.c_str());
    return rc;
  }
  std::string password;
  if (a->password_given) {
    password = str(a->password);
  } else if ((rc = old.GetDecryptedPass(password)) != 0) {
    return rc;
  }
  const std::string user = a->user && *a->user ? std::string(a->user) : old.GetUser();
  CM_Credential_Base updated(user, password, id.kind, id.key);
  // The cookie goes first and the entry is then overwritten in one rename:
  // whatever fails, the old entry is still there.
  rc = remove_cookie(trace, id.key);
  if (rc != 0) return rc;
  rc = sealed_as_given(updated, password) ? updated.add() : CMIREG_ST_FAILED;
  std::fill(password.begin(), password.end(), '\0');
  if (rc != 0) {
    show_store_error(updated);
    if (a->ov)
      imsg_print(IMSG_ERROR, cat(), CMIREG_MSG_OV_REPLACE_FAILED, name.c_str(), db.c_str(),
                 dbset.c_str());
    else
      imsg_print(IMSG_ERROR, cat(),
                 a->frw ? CMIREG_MSG_FRW_REPLACE_FAILED : CMIREG_MSG_JIRA_REPLACE_FAILED,
                 name.c_str());
    return rc;
  }
  if (a->ov)
    imsg_print(IMSG_OUTPUT, cat(), CMIREG_MSG_OV_MODIFIED, name.c_str(), db.c_str(), dbset.c_str());
  else
    imsg_print(IMSG_OUTPUT, cat(), a->frw ? CMIREG_MSG_FRW_MODIFIED : CMIREG_MSG_JIRA_MODIFIED,
               name.c_str());
  return 0;
}
