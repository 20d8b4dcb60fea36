// nimbo_tools.cpp - the core's calls made by the integration tools, without
// a tracking product (answers in nimbocore/nimbo_tools.h), each recorded
// and scriptable through nimbocore/nimbo_fake.h.

#include "nimbocore/nimbo_tools.h"

#include <algorithm>
#include <cstdio>

#include "ks/imsg.h"
#include "nimbocore/nimbo_fake.h"

const std::vector<std::string>& nimbo__fake_start_work_data();

namespace {

// The core's answer when no status is scripted: `fallback`, with the
// not-installed message when it is a failure.
int nimbo__answer(const char* name, const std::vector<std::string>& args, int fallback) {
  nimbo_fake_record(name, args);
  int status = 0;
  if (nimbo_fake_scripted(name, &status)) return status;
  if (fallback != 0)
    imsg_print(IMSG_ERROR, nullptr, -1,
               "The Ostrova integration core is not installed on this host.\n");
  return fallback;
}

}  // namespace

int CNimbo_CA_Init::GlobalInit() {
  return nimbo__answer("GlobalInit", {}, 0);
}

void CNimbo_CA_Init::GlobalCleanup() {
  nimbo_fake_record("GlobalCleanup", {});
}

CNimbo_CoreOVCred::CNimbo_CoreOVCred(const std::string& caller_id, const std::string& user_name,
                                     const std::string& password, const std::string& database,
                                     const std::string& connection, const std::string& web_url,
                                     const std::string& proxy_user,
                                     const std::string& proxy_password,
                                     const std::string& proxy_server)
    : caller_id_(caller_id),
      user_name_(user_name),
      password_(password),
      database_(database),
      connection_(connection),
      web_url_(web_url),
      proxy_user_(proxy_user),
      proxy_password_(proxy_password),
      proxy_server_(proxy_server) {}

CNimbo_CoreOVCred::~CNimbo_CoreOVCred() {
  // The passwords do not outlive the record in memory.
  std::fill(password_.begin(), password_.end(), '\0');
  std::fill(proxy_password_.begin(), proxy_password_.end(), '\0');
}

int CNimbo_CA_SessionMgmt::Logoff(const CNimbo_CoreOVCred& c) {
  return nimbo__answer("Logoff", {c.get_user_database_name(), c.get_web_url()}, 0);
}

int CNimbo_CA_HookEntry::GetOVActivityTVDataBeforeStartWork(
    const CNimbo_CoreSession& session, const CNimbo_OVActivity& record, std::string& project,
    std::string& activity, std::string& stream, std::string& view) {
  project.clear();
  activity.clear();
  stream.clear();
  view.clear();
  int st = nimbo__answer("GetOVActivityTVDataBeforeStartWork",
                         {session.user_database(), record.record_type(), record.display_name()},
                         NIMBO_ST_FAILED);
  if (st != 0) return st;
  const std::vector<std::string>& data = nimbo__fake_start_work_data();
  project = data[0];
  activity = data[1];
  stream = data[2];
  view = data[3];
  return 0;
}

int CNimbo_CA_HookEntry::StartWork(const CNimbo_CoreSession& session,
                                   const CNimbo_OVActivity& record, const std::string& view_tag) {
  return nimbo__answer(
      "StartWork", {session.user_database(), record.record_type(), record.display_name(), view_tag},
      NIMBO_ST_FAILED);
}
