/*
 * nimbocore/nimbo_tools.h - the tracking-integration core as the
 * integration tools call it: its start and end, a registered connection
 * built from its values, the end of a connection's web session, and the
 * two calls of a record hook's "work on" (the record's project, activity,
 * stream and view; the start of work in a view).
 *
 * This build has no tracking product: the start and end and the log-off
 * do nothing and answer 0; the hook calls print that the core is not
 * installed and answer 1001.  A web connection's check is real (an
 * authenticated GET, nimbo_ca.h).  A test scripts the other answers with
 * nimbocore/nimbo_fake.h; every call is recorded there (never a password).
 */
#ifndef NIMBOCORE_NIMBO_TOOLS_H
#define NIMBOCORE_NIMBO_TOOLS_H

#include <string>

#include "nimbocore/nimbo_ca.h"

enum { NIMBO_ST_FAILED = 1001 };

class CNimbo_CA_Init {
 public:
  static int GlobalInit();
  static void GlobalCleanup();
};

// A registered connection of the current user, built from its nine values.
// The passwords are held as given: the caller keeps the record in memory
// only, for the one check or store it asks for.
class CNimbo_CoreOVCred {
 public:
  CNimbo_CoreOVCred(const std::string& caller_id, const std::string& user_name,
                    const std::string& password, const std::string& database,
                    const std::string& connection, const std::string& web_url,
                    const std::string& proxy_user, const std::string& proxy_password,
                    const std::string& proxy_server);
  ~CNimbo_CoreOVCred();
  CNimbo_CoreOVCred(const CNimbo_CoreOVCred&) = default;
  CNimbo_CoreOVCred& operator=(const CNimbo_CoreOVCred&) = default;

  const std::string& get_caller_id() const { return caller_id_; }
  const std::string& get_user_name() const { return user_name_; }
  const std::string& get_user_password() const { return password_; }
  const std::string& get_user_database_name() const { return database_; }
  const std::string& get_dbset() const { return connection_; }  // the connection name
  const std::string& get_web_url() const { return web_url_; }
  const std::string& get_proxy_username() const { return proxy_user_; }
  const std::string& get_proxy_password() const { return proxy_password_; }
  const std::string& get_proxy_server() const { return proxy_server_; }
  bool isWebConfigured() const { return !web_url_.empty(); }

 private:
  std::string caller_id_, user_name_, password_, database_, connection_, web_url_, proxy_user_,
      proxy_password_, proxy_server_;
};

class CNimbo_CA_SessionMgmt {
 public:
  // Ends the web session the core keeps for a connection (none here).
  static int Logoff(const CNimbo_CoreOVCred& connection);
};

// The tracking-product session a hook runs in: the user database it is
// logged on to.
class CNimbo_CoreSession {
 public:
  CNimbo_CoreSession() = default;
  explicit CNimbo_CoreSession(const std::string& user_database) : user_database_(user_database) {}
  const std::string& user_database() const { return user_database_; }

 private:
  std::string user_database_;
};

// A record of the tracking product, by record type and display name.
class CNimbo_OVActivity {
 public:
  CNimbo_OVActivity() = default;
  CNimbo_OVActivity(const std::string& record_type, const std::string& display_name)
      : record_type_(record_type), display_name_(display_name) {}
  const std::string& record_type() const { return record_type_; }
  const std::string& display_name() const { return display_name_; }

 private:
  std::string record_type_, display_name_;
};

class CNimbo_CA_HookEntry {
 public:
  // The project, activity and stream (selectors) and the view (a tag) that
  // belong to the record; any may stay empty.  0, or a failure after its
  // message.
  static int GetOVActivityTVDataBeforeStartWork(const CNimbo_CoreSession& session,
                                                const CNimbo_OVActivity& record,
                                                std::string& project, std::string& activity,
                                                std::string& stream, std::string& view);
  // Starts work on the record in the view of that tag; 0, or a failure
  // after its message.
  static int StartWork(const CNimbo_CoreSession& session, const CNimbo_OVActivity& record,
                       const std::string& view_tag);
};

#endif /* NIMBOCORE_NIMBO_TOOLS_H */
