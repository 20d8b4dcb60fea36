// pxmreg.cpp - the connection tool's commands: add (checked through the
// tracking-integration core, or handed to the login dialog), list, remove
// and replace of the current user's registered connections.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nimboad/nimbo_ad.h"
#include "nimbocore/nimbo_tools.h"
#include "os/proc.h"
#include "pxmreg.h"
#include "tbs/product.h"

namespace {

SUM_String value(const char* v) {
  return SUM_String(v ? v : "");
}

// New connections carry the user the process runs for: USERNAME, else
// (where that is not set, as on most Linux hosts) USER, else the account's
// name.
SUM_String caller_id() {
  for (const char* name : {"USERNAME", "USER"})
    if (const char* v = std::getenv(name); v && *v) return value(v);
  const passwd* pw = getpwuid(geteuid());
  return value(pw ? pw->pw_name : nullptr);
}

// The access layer's tracer: the entry line only with function tracing on.
struct pxmreg__trace {
  CNimbo_AdTrace t;
  explicit pxmreg__trace(const char* name) {
    if (nimbo_trace_func_flag) t.TraceEntry(name);
  }
};

#define PXMREG_DEBUG(trace, ...)                                   \
  do {                                                             \
    if (nimbo_trace_debug_flag) (trace).t.TraceDebug(__VA_ARGS__); \
  } while (0)

void print_connection(const CNimbo_OVCredential& c) {
  const imsg_catalog_t* cat = _pxmreg_list_nimbo_msg_table_adr();
  SUM_String db = c.get_user_database_name(), conn = c.get_dbset(), user = c.get_user_name();
  if (!c.isWebConfigured()) {
    imsg_print(IMSG_OUTPUT, cat, PXMREG_LIST_MSG_PLAIN, static_cast<const char*>(db),
               static_cast<const char*>(conn), static_cast<const char*>(user));
    return;
  }
  SUM_String url = c.get_web_url(), puser = c.get_proxy_username(), pserver = c.get_proxy_server();
  imsg_print(IMSG_OUTPUT, cat, PXMREG_LIST_MSG_WEB, static_cast<const char*>(db),
             static_cast<const char*>(url), static_cast<const char*>(conn),
             static_cast<const char*>(user));
  if (!puser.IsEmpty())
    imsg_print(IMSG_OUTPUT, cat, PXMREG_LIST_MSG_PROXY_USER, static_cast<const char*>(puser));
  if (!pserver.IsEmpty())
    imsg_print(IMSG_OUTPUT, cat, PXMREG_LIST_MSG_PROXY_SERVER, static_cast<const char*>(pserver));
}

// Ends a web connection's session, then removes the connection.
int drop(const CNimbo_OVCredential& c) {
  if (c.isWebConfigured()) CNimbo_CA_SessionMgmt::Logoff(c);
  CNimbo_OVCredential copy(c);
  return copy.remove();
}

}  // namespace

int pxmreg_pvt_invoke_login_gui(const SUM_String& database, const SUM_String& connection,
                                const SUM_String& url) {
  pxmreg__trace trace("pxmreg_pvt_invoke_login_gui");
  char path[4096];
  if (tbs_product_tool_dir("tolvdlg", path, sizeof path) != 0) return PXMREG_ST_FAILED;
  // Each value is one argument: no command interpreter sees them.
  std::vector<std::string> words = {path,          "/nimbologin",
                                    "/database",   static_cast<const char*>(database),
                                    "/connection", static_cast<const char*>(connection)};
  if (!url.IsEmpty()) {
    words.push_back("/url");
    words.push_back(static_cast<const char*>(url));
  }
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  PXMREG_DEBUG(trace, "running %s", path);
  int status = 0;
  if (os_run(path, argv.data(), &status) != 0) return PXMREG_ST_FAILED;
  return status != 0 ? PXMREG_ST_FAILED : 0;
}

int pxmreg_add(const pxmreg_add_args_t* a) {
  pxmreg__trace trace("pxmreg_add");
  if (a->gui)
    return pxmreg_pvt_invoke_login_gui(value(a->database), value(a->connection), value(a->url));
  CNimbo_CoreOVCred c(caller_id(), value(a->user), value(a->password), value(a->database),
                      value(a->connection), value(a->url), value(a->proxy_user),
                      value(a->proxy_password), value(a->proxy_server));
  PXMREG_DEBUG(trace, "database %s, connection %s, web url %s", a->database, a->connection,
               a->url ? a->url : "");
  int st = 0;
  if (c.isWebConfigured()) {
    int valid = 0;
    st = CNimbo_CA_GetInfo::IsValidOVCredential(c, true, &valid);
    if (st != 0 || !valid) {
      imsg_print(IMSG_ERROR, _pxmreg_add_nimbo_msg_table_adr(), PXMREG_ADD_MSG_WEB_INVALID);
      return PXMREG_ST_FAILED;
    }
  } else if ((st = c.validate(1)) != 0) {
    return st;
  }
  if ((st = c.commit()) != 0)
    imsg_print(IMSG_ERROR, _pxmreg_add_nimbo_msg_table_adr(), PXMREG_ADD_MSG_CREATE_FAILED,
               a->database, a->connection);
  return st;
}

int pxmreg_list(const pxmreg_list_args_t* a) {
  pxmreg__trace trace("pxmreg_list");
  if (a->database) {
    CNimbo_OVCredential c;
    int st = c.lookup(value(a->database));
    if (st == PXMREG_ST_NOT_FOUND) {
      imsg_print(IMSG_OUTPUT, _pxmreg_list_nimbo_msg_table_adr(), PXMREG_LIST_MSG_NOT_FOUND,
                 a->database);
      return PXMREG_ST_FAILED;
    }
    if (st != 0) return st;
    print_connection(c);
    return 0;
  }
  CNimbo_OVCredentialList list;
  int st = CNimbo_OVCredential::lookup(NIMBO_OVCONN_ALL, list);
  if (st != 0) return st;
  for (unsigned i = 0; i < list.length(); ++i) print_connection(list[i]);
  return 0;
}

int pxmreg_remove(const pxmreg_remove_args_t* a) {
  pxmreg__trace trace("pxmreg_remove");
  CNimbo_OVCredentialList queue;
  if (a->database) {
    CNimbo_OVCredential c;
    int st = c.lookup(value(a->database));
    if (st == PXMREG_ST_FAILED) return st;
    if (st == PXMREG_ST_NOT_FOUND) {
      imsg_print(IMSG_OUTPUT, _pxmreg_remove_nimbo_msg_table_adr(), PXMREG_REMOVE_MSG_NOT_FOUND,
                 a->database);
      return 0;
    }
    queue.append(c);
  } else if (a->all) {
    if (CNimbo_OVCredential::lookup(NIMBO_OVCONN_ALL, queue) == PXMREG_ST_FAILED)
      return PXMREG_ST_FAILED;
  }
  if (queue.length() == 0) {
    imsg_print(IMSG_OUTPUT, _pxmreg_remove_nimbo_msg_table_adr(), PXMREG_REMOVE_MSG_NONE);
    return 0;
  }
  int failed = 0;
  for (unsigned i = 0; i < queue.length(); ++i)
    if (drop(queue[i]) != 0) failed = 1;
  return failed ? PXMREG_ST_FAILED : 0;
}

int pxmreg_replace(const pxmreg_replace_args_t* a) {
  pxmreg__trace trace("pxmreg_replace");
  CNimbo_OVCredential old;
  old.set_caller_id(caller_id());
  int st = old.lookup(value(a->database));
  if (st == PXMREG_ST_NOT_FOUND) {
    imsg_print(IMSG_ERROR, _pxmreg_replace_nimbo_msg_table_adr(), PXMREG_REPLACE_MSG_NO_ENTRY,
               a->database);
    return PXMREG_ST_FAILED;
  }
  if (st == PXMREG_ST_FAILED) return st;
  // The new record: the old one's nine values, each given one replacing
  // its own (a web URL can be changed, not removed).
  CNimbo_CoreOVCred c(old);
  if (a->connection && *a->connection) c.set_dbset(a->connection);
  if (a->user && *a->user) c.set_user_name(a->user);
  if (a->url && *a->url) c.set_web_url(a->url);
  if (a->proxy_user && *a->proxy_user) c.set_proxy_username(a->proxy_user);
  if (a->proxy_password && *a->proxy_password) c.set_proxy_password(a->proxy_password);
  if (a->proxy_server && *a->proxy_server) c.set_proxy_server(a->proxy_server);
  if (a->password_given) c.set_user_password(value(a->password));
  int valid = 0;
  st = CNimbo_CA_GetInfo::IsValidOVCredential(c, true, &valid);
  if (st != 0 || !valid) {
    imsg_print(IMSG_ERROR, _pxmreg_replace_nimbo_msg_table_adr(), PXMREG_REPLACE_MSG_INVALID);
    return PXMREG_ST_FAILED;
  }
  if ((st = drop(old)) != 0) return st;
  if ((st = c.commit()) != 0) {
    imsg_print(IMSG_ERROR, _pxmreg_replace_nimbo_msg_table_adr(), PXMREG_REPLACE_MSG_FAILED,
               a->database);
    // The old connection comes back: a failed replace loses nothing.
    CNimbo_AdImsgHandler quiet;
    old.commit();
  }
  return st;
}
