/*
 * nimbocore/nimbo_tools.h - the tracking-integration core as the
 * integration tools call it (libnimbocore_tools): a registered connection
 * built from its values, its check and the end of its web session, the
 * session and record a hook runs on, and the two calls of a record hook's
 * "work on" (the record's project, activity, stream and view; the start of
 * work in a view).
 *
 * The classes stand on the access layer's (nimboad/nimbo_ad.h), so this
 * part of the core sits above the method model; its start and end and the
 * scriptable answers are the base part's (nimbocore/nimbo_ca.h,
 * nimbocore/nimbo_fake.h).
 *
 * This build has no tracking product: the log-off does nothing and answers
 * 0; the hook calls print that the core is not installed and answer 1001.
 * A web connection's check is real (an authenticated GET), a plain one is
 * the access layer's validate(1).  A test scripts the other answers; every
 * call is recorded there (never a password).
 */
#ifndef NIMBOCORE_NIMBO_TOOLS_H
#define NIMBOCORE_NIMBO_TOOLS_H

#include "nimboad/nimbo_ad.h"
#include "nimbocore/nimbo_ca.h"
#include "sum/sum_string.h"

class SUM_Project;
class SUM_Activity;
class SUM_Stream;
class SUM_View;

enum { NIMBO_ST_FAILED = 1001 };

// A registered connection of the current user, built from its nine values
// (the passwords are kept scrambled by the access layer's record).
class CNimbo_CoreOVCred : public CNimbo_OVCredential {
 public:
  CNimbo_CoreOVCred(const SUM_String& caller_id, const SUM_String& user_name,
                    const SUM_String& password, const SUM_String& database,
                    const SUM_String& connection, const SUM_String& web_url,
                    const SUM_String& proxy_user, const SUM_String& proxy_password,
                    const SUM_String& proxy_server);
  explicit CNimbo_CoreOVCred(const CNimbo_OVCredential& other) : CNimbo_OVCredential(other) {}
  ~CNimbo_CoreOVCred() override = default;
};

class CNimbo_CA_SessionMgmt {
 public:
  // Ends the web session the core keeps for a connection (none here).
  static int Logoff(const CNimbo_OVCredential& connection);
};

// The tracking-product session a hook runs in.
class CNimbo_CoreSession : public CNimbo_AdSession {};

// A record of the tracking product.
class CNimbo_OVActivity : public CNimbo_AdEntity {};

class CNimbo_CA_HookEntry {
 public:
  // The project, activity, stream and view that belong to the record; any
  // may stay null.  0, or a failure after its message.
  static int GetOVActivityTVDataBeforeStartWork(const CNimbo_CoreSession& session,
                                                const CNimbo_OVActivity& record,
                                                SUM_Project& project, SUM_Activity& activity,
                                                SUM_Stream& stream, SUM_View& view);
  // Starts work on the record in the view of that tag; 0, or a failure
  // after its message.
  static int StartWork(const CNimbo_CoreSession& session, const CNimbo_OVActivity& record,
                       const SUM_String& view_tag);
};

#endif /* NIMBOCORE_NIMBO_TOOLS_H */
