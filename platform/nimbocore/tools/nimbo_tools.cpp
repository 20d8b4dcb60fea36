// nimbo_tools.cpp - the core's calls made by the integration tools over the
// access layer's classes, without a tracking product (answers in
// nimbocore/nimbo_tools.h), each recorded and scriptable through
// nimbocore/nimbo_fake.h.

#include "nimbocore/nimbo_tools.h"

#include <string>
#include <vector>

#include "nimbocore/nimbo_fake.h"
#include "sum/sum_activity.h"
#include "sum/sum_stream.h"
#include "vob/vob.h"

namespace {

std::string text(const SUM_String& s) {
  return static_cast<const char*>(s);
}

// What the recorded line names of a session and a record (empty where the
// product cannot say).
std::vector<std::string> hook_args(const CNimbo_CoreSession& session,
                                   const CNimbo_OVActivity& record) {
  SUM_String db, type, name;
  if (session.IsLoggedOn()) session.GetUserDatabaseName(db);
  if (record.GetOAdEntity()) {
    record.GetEntityDefName(type);
    record.GetDisplayName(name);
  }
  return {text(db), text(type), text(name)};
}

// Binds the named-object part of a method value to the object a selector
// names; an empty selector leaves it null.
int bind_selector(const std::string& selector, SUM_NamedObject& out) {
  if (selector.empty()) return 0;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t dbid = 0;
  int st = vob_resolve_general(selector.c_str(), VOB_OBJSEL_NONE, nullptr, 0, &h, &dbid, 0, 0);
  if (st != 0) return st;
  out = SUM_NamedObject(SUM_Vob(h), dbid);
  return 0;
}

}  // namespace

CNimbo_CoreOVCred::CNimbo_CoreOVCred(const SUM_String& caller_id, const SUM_String& user_name,
                                     const SUM_String& password, const SUM_String& database,
                                     const SUM_String& connection, const SUM_String& web_url,
                                     const SUM_String& proxy_user, const SUM_String& proxy_password,
                                     const SUM_String& proxy_server)
    : CNimbo_OVCredential(caller_id, user_name, password, database, connection, web_url, proxy_user,
                          proxy_password, proxy_server) {}

int CNimbo_CA_SessionMgmt::Logoff(const CNimbo_OVCredential& c) {
  return nimbo_fake_answer("Logoff", {text(c.get_user_database_name()), text(c.get_web_url())}, 0);
}

int CNimbo_CA_HookEntry::GetOVActivityTVDataBeforeStartWork(const CNimbo_CoreSession& session,
                                                            const CNimbo_OVActivity& record,
                                                            SUM_Project& project,
                                                            SUM_Activity& activity,
                                                            SUM_Stream& stream, SUM_View& view) {
  project = SUM_Project();
  activity = SUM_Activity();
  stream = SUM_Stream();
  view = SUM_View();
  int st = nimbo_fake_answer("GetOVActivityTVDataBeforeStartWork", hook_args(session, record),
                             NIMBO_ST_FAILED);
  if (st != 0) return st;
  const std::vector<std::string>& data = nimbo_fake_start_work_data();
  if ((st = bind_selector(data[0], project)) != 0 || (st = bind_selector(data[1], activity)) != 0 ||
      (st = bind_selector(data[2], stream)) != 0)
    return st;
  if (!data[3].empty()) return SUM_View::construct_from_tag(data[3].c_str(), view);
  return 0;
}

int CNimbo_CA_HookEntry::StartWork(const CNimbo_CoreSession& session,
                                   const CNimbo_OVActivity& record, const SUM_String& view_tag) {
  std::vector<std::string> args = hook_args(session, record);
  args.push_back(text(view_tag));
  return nimbo_fake_answer("StartWork", args, NIMBO_ST_FAILED);
}
