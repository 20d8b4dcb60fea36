// nimbo_ca.cpp - the tracking-integration core without a tracking product:
// every call is recorded and answers its scripted status, by default the
// product-less one (not supported, policies off, synchronisation 0).

#include "nimbocore/nimbo_ca.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <map>

#include "nimbocore/nimbo_fake.h"
#include "nimbocore/nimbo_local.h"

namespace {

struct Script {
  std::map<std::string, int> status;
  std::map<std::string, int> policy;
  std::map<std::string, std::string> connections;
  int ok_to_destroy = 1;
  std::vector<std::string> start_work_data = {"", "", "", ""};
  std::vector<std::string> calls;
};

Script& script() {
  static Script s;
  return s;
}

// Records the call and answers its status (fallback when none is set).
int call(const char* name, std::initializer_list<std::string> args, int fallback = 0) {
  Script& s = script();
  std::string line = name;
  for (const auto& a : args) line += "|" + a;
  s.calls.push_back(line);
  auto it = s.status.find(name);
  return it == s.status.end() ? fallback : it->second;
}

int policy_on(const char* policy, const char* name, const std::string& project, int& on) {
  on = 0;
  int st = call(name, {project});
  if (st) return st;
  auto it = script().policy.find(policy);
  on = it != script().policy.end() && it->second ? 1 : 0;
  return 0;
}

}  // namespace

int CNimbo_CA_GetInfo::ChkForOstrovaSupport() {
  struct stat sb;
  const std::string root = nimbo_local_root();
  const bool local = !root.empty() && stat(root.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
  return call("ChkForOstrovaSupport", {}, local ? 0 : NIMBO_ST_NOT_SUPPORTED);
}

int CNimbo_CA_GetInfo::RefreshOVActivityEntityDefNames(const std::string& user_db,
                                                       std::vector<std::string>& names) {
  names.clear();
  int st = call("RefreshOVActivityEntityDefNames", {user_db});
  if (st) return st;
  std::vector<NimboLocalRecord> records;
  if ((st = nimbo_local_records(user_db, records)) != 0) return st;
  for (const auto& r : records) {
    bool seen = false;
    for (const auto& n : names) seen = seen || n == r.entitydef;
    if (!seen) names.push_back(r.entitydef);
  }
  return 0;
}

int CNimbo_CA_GetInfo::GetOVEntityState(const std::string& record, const std::string& user_db,
                                        std::string& state) {
  state.clear();
  return call("GetOVEntityState", {record, user_db}, NIMBO_ST_NOT_SUPPORTED);
}

int CNimbo_CA_GetInfo::GetAvailOVActivities(const std::string& user_db,
                                            const std::vector<std::string>& linked,
                                            std::vector<std::string>& ids,
                                            std::vector<std::string>& titles) {
  ids.clear();
  titles.clear();
  int st = call("GetAvailOVActivities", {user_db});
  if (st) return st;
  std::vector<NimboLocalRecord> records;
  st = nimbo_local_records(user_db, records);
  if (st == 1002) return NIMBO_ST_NOT_SUPPORTED;
  if (st) return st;
  for (const auto& r : records) {
    bool taken = false;
    for (const auto& id : linked) taken = taken || id == r.id;
    if (taken) continue;
    ids.push_back(r.id);
    titles.push_back(r.title);
  }
  return 0;
}

namespace {
// The tracking-product policies, in the order the project lists them.
const char* const kOVPolicies[] = {
    "ChkMstrBeforeDeliver",  "ChkBeforeDeliver",    "OVActAfterDeliver",
    "DoOVTransAfterDeliver", "DoOVTransAfterChact", "DoOVActionBeforeChact",
    "DoOVActionAfterChact",
};
}  // namespace

int CNimbo_CA_GetInfo::GetMaxNumberOfOVPolicies(int& count) {
  count = static_cast<int>(sizeof kOVPolicies / sizeof kOVPolicies[0]);
  return call("GetMaxNumberOfOVPolicies", {});
}

int CNimbo_CA_GetInfo::GetOVPolicies(const std::string& project, const std::string& user_db,
                                     int count, std::vector<std::string>& names,
                                     std::vector<int>& flags) {
  int st = call("GetOVPolicies", {project, user_db});
  if (st) return st;
  const int known = static_cast<int>(sizeof kOVPolicies / sizeof kOVPolicies[0]);
  const int n = count < known ? count : known;
  names.assign(kOVPolicies, kOVPolicies + (n > 0 ? n : 0));
  flags.assign(names.size(), 0);
  for (size_t i = 0; i < names.size(); i++) {
    auto it = script().policy.find(names[i]);
    flags[i] = it != script().policy.end() && it->second ? 1 : 0;
  }
  return 0;
}

int CNimbo_CA_SUMProject::AnySUMProjectsOVEnabled(const std::string& pvob,
                                                  const std::vector<std::string>& bound_others,
                                                  int& any) {
  any = 0;
  std::string list;
  for (const auto& p : bound_others) list += (list.empty() ? "" : ",") + p;
  int st = call("AnySUMProjectsOVEnabled", {pvob, list});
  if (st == 0) any = bound_others.empty() ? 0 : 1;
  return st;
}

int CNimbo_CA_GetInfo::IsOstrovaInstalled(const std::string& project_or_db, int flag) {
  // No name asks whether any local tracker is kept here.
  std::vector<NimboLocalRecord> records;
  struct stat sb;
  const std::string root = nimbo_local_root();
  const int local = project_or_db.empty()
                        ? (!root.empty() && stat(root.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode))
                        : nimbo_local_records(project_or_db, records) == 0;
  return call("IsOstrovaInstalled", {project_or_db, std::to_string(flag)}, local);
}

namespace {

// Lets tests kill the process between two links of a project's binding.
#ifdef TOLVANE_FAULT_POINTS
void fault_point(const char* name) {
  const char* want = getenv("TVANE_FAULT_POINT");
  if (want && std::string(want) == name) kill(getpid(), SIGKILL);
}
#else
void fault_point(const char*) {}
#endif

// One line a replica, each named once.
void add_replica(std::string& replicas, const std::string& master) {
  const std::string line = "   " + (master.empty() ? std::string("(unknown)") : master);
  if (("\n" + replicas + "\n").find("\n" + line + "\n") != std::string::npos) return;
  replicas += (replicas.empty() ? "" : "\n") + line;
}

}  // namespace

int CNimbo_CA_SUMProject::EnableProject(CNimbo_SUMProjectHost& project, const std::string& user_db,
                                        int scan, const std::string& record_type, int& created,
                                        int& linked, int& not_mastered, std::string& replicas,
                                        std::string connection) {
  created = linked = not_mastered = 0;
  replicas.clear();
  int st = call("EnableProject",
                {project.selector(), user_db, std::to_string(scan), record_type, connection});
  if (st) return st;
  std::vector<NimboLocalRecord> records;
  if (nimbo_local_records(user_db, records) != 0) return NIMBO_ST_NOT_SUPPORTED;
  int bound = 0;
  if ((st = project.is_bound(bound)) != 0) return st;
  if (!bound && (st = project.bind(user_db, "Project", project.title())) != 0) return st;
  if (!scan) return 0;
  std::vector<CNimbo_SUMProjectHost::Activity> acts;
  if ((st = project.activities(acts)) != 0) return st;
  std::vector<std::string> titles, selectors;
  for (const auto& a : acts) {
    if (a.linked)
      linked++;
    else if (!a.local) {
      not_mastered++;
      add_replica(replicas, a.master);
    } else {
      titles.push_back(a.title);
      selectors.push_back(a.selector);
    }
  }
  if (titles.empty()) return 0;
  std::vector<std::string> ids;
  if ((st = nimbo_local_add_records(user_db, record_type, titles, ids)) != 0) return st;
  // A record left without its activity is harmless: a later scan links the
  // activity to a new one.
  for (size_t i = 0; i < ids.size(); i++) {
    if ((st = project.link(selectors[i], user_db, record_type, ids[i])) != 0) return st;
    created++;
    fault_point("nimbo.enable.linked");
  }
  return 0;
}

int CNimbo_CA_SUMProject::DisableProject(CNimbo_SUMProjectHost& project, int flag, int& unlinked,
                                         int& already, int& not_mastered, std::string& replicas) {
  unlinked = already = not_mastered = 0;
  replicas.clear();
  int st = call("DisableProject", {project.selector(), std::to_string(flag)});
  if (st) return st;
  int bound = 0;
  if ((st = project.is_bound(bound)) != 0) return st;
  if (bound && (st = project.unbind()) != 0) return st;
  std::vector<CNimbo_SUMProjectHost::Activity> acts;
  if ((st = project.activities(acts)) != 0) return st;
  for (const auto& a : acts) {
    if (!a.linked) {
      already++;
    } else if (!a.local) {
      not_mastered++;
      add_replica(replicas, a.master);
    } else {
      if ((st = project.unlink(a.selector)) != 0) return st;
      unlinked++;
    }
  }
  return 0;
}

int CNimbo_CA_SUMProject::SUMProjectContainsSUMActivities(CNimbo_SUMProjectHost& project,
                                                          int& has) {
  has = 0;
  int st = call("SUMProjectContainsSUMActivities", {project.selector()});
  if (st) return st;
  std::vector<CNimbo_SUMProjectHost::Activity> acts;
  if ((st = project.activities(acts)) != 0) return st;
  has = acts.empty() ? 0 : 1;
  return 0;
}

std::string CNimbo_CA_SUMProject::GetDefaultMigrationEntity() {
  return "Activity";
}

int CNimbo_CA_GetInfo::GetConnectionByUserDatabase(const std::string& user_db,
                                                   std::string& connection) {
  connection.clear();
  int st = call("GetConnectionByUserDatabase", {user_db});
  if (st) return st;
  auto it = script().connections.find(user_db);
  if (it == script().connections.end()) {
    std::vector<NimboLocalRecord> records;
    if (nimbo_local_records(user_db, records) != 0) return NIMBO_ST_NOT_SUPPORTED;
    connection = "local:" + user_db;
    return 0;
  }
  connection = it->second;
  return 0;
}

int CNimbo_CA_Sync::SUM2OV_ActHeadChange(const std::string& activity, const std::string& title) {
  return call("SUM2OV_ActHeadChange", {activity, title});
}

int CNimbo_CA_Sync::SUM2OV_OKToDestroyAct(const std::string& record, int& ok) {
  ok = 0;
  int st = call("SUM2OV_OKToDestroyAct", {record});
  if (st == 0) ok = script().ok_to_destroy;
  return st;
}

int CNimbo_CA_Sync::SUM2OV_ActDestroy(const std::string& record, int behaviour) {
  return call("SUM2OV_ActDestroy", {record, std::to_string(behaviour)});
}

int CNimbo_CA_Sync::SUM2OV_ActViewChange(const std::string& activity, const std::string& view) {
  return call("SUM2OV_ActViewChange", {activity, view});
}

int CNimbo_CA_Sync::SUM2OV_ProjNameChange(const std::string& project, const std::string& name) {
  return call("SUM2OV_ProjNameChange", {project, name});
}
int CNimbo_CA_Sync::SUM2OV_OKToDestroyProj(const std::string& project, int& ok) {
  ok = 0;
  int st = call("SUM2OV_OKToDestroyProj", {project});
  if (st == 0) ok = script().ok_to_destroy;
  return st;
}
int CNimbo_CA_Sync::SUM2OV_ProjDestroy(const std::string& project) {
  return call("SUM2OV_ProjDestroy", {project});
}

int CNimbo_CA_Policy::ChkMstrBeforeDeliver_IsPolicyEnabled(const std::string& project, int& on) {
  return policy_on("ChkMstrBeforeDeliver", "ChkMstrBeforeDeliver_IsPolicyEnabled", project, on);
}
int CNimbo_CA_Policy::ChkBeforeDeliver_IsPolicyEnabled(const std::string& project, int& on) {
  return policy_on("ChkBeforeDeliver", "ChkBeforeDeliver_IsPolicyEnabled", project, on);
}
int CNimbo_CA_Policy::OVActAfterDeliver_IsPolicyEnabled(const std::string& project, int& on) {
  return policy_on("OVActAfterDeliver", "OVActAfterDeliver_IsPolicyEnabled", project, on);
}
int CNimbo_CA_Policy::DoOVTransAfterDeliver_IsPolicyEnabled(const std::string& project, int& on) {
  return policy_on("DoOVTransAfterDeliver", "DoOVTransAfterDeliver_IsPolicyEnabled", project, on);
}

int CNimbo_CA_Policy::DoOVActionBeforeChact_IsPolicyEnabled(const std::string& project, int& on) {
  return policy_on("DoOVActionBeforeChact", "DoOVActionBeforeChact_IsPolicyEnabled", project, on);
}
int CNimbo_CA_Policy::DoOVActionBeforeChact_RunPolicy(const std::string& activity) {
  return call("DoOVActionBeforeChact_RunPolicy", {activity});
}
int CNimbo_CA_Policy::DoOVActionAfterChact_IsPolicyEnabled(const std::string& project, int& on) {
  return policy_on("DoOVActionAfterChact", "DoOVActionAfterChact_IsPolicyEnabled", project, on);
}
int CNimbo_CA_Policy::DoOVActionAfterChact_RunPolicy(const std::string& activity) {
  return call("DoOVActionAfterChact_RunPolicy", {activity});
}
int CNimbo_CA_Policy::DoOVTransAfterChact_IsPolicyEnabled(const std::string& project, int& on) {
  return policy_on("DoOVTransAfterChact", "DoOVTransAfterChact_IsPolicyEnabled", project, on);
}
int CNimbo_CA_Policy::DoOVTransAfterChact_RunPolicy(const std::string& activity) {
  return call("DoOVTransAfterChact_RunPolicy", {activity});
}

int CNimbo_CA_LiteOVAct::CreateAndBindSetView(const std::string& activity,
                                              const std::string& view) {
  return call("CreateAndBindSetView", {activity, view}, NIMBO_ST_NOT_SUPPORTED);
}

int CNimbo_CA_LiteOVAct::TransitionToComplete(const std::string& activity) {
  return call("TransitionToComplete", {activity}, NIMBO_ST_NOT_SUPPORTED);
}

int CNimbo_CA_StartWork::ValidateCanMoveVersion(const std::string& from, const std::string& to) {
  return call("ValidateCanMoveVersion", {from, to});
}

int CNimbo_CA_StartWork::PreambleFromUI(CNimbo_StartWorkHost& view, const std::string& entitydef,
                                        const std::string& id, int flag, std::string& activity,
                                        int flag2) {
  activity.clear();
  const std::string db = view.user_database();
  int st = call("PreambleFromUI", {db, entitydef, id, std::to_string(flag), std::to_string(flag2)});
  if (st) return st;
  std::vector<NimboLocalRecord> records;
  if (nimbo_local_records(db, records) != 0) return NIMBO_ST_NOT_SUPPORTED;
  if ((st = view.find_linked(id, activity)) != 0 || !activity.empty()) return st;
  // A record named by its entity identifier is linked already.
  if (!entitydef.empty()) return 1002;
  for (const auto& r : records)
    if (r.id == id) return view.create_linked(db, r.entitydef, r.id, r.title, activity);
  return 1002;
}

int CNimbo_TVScan::TVScan_SumVob(const std::string& pvob) {
  return call("TVScan_SumVob",
              {pvob, std::to_string(m_fix), std::to_string(m_force), std::to_string(m_flag)});
}
int CNimbo_TVScan::TVScan_Activity(const std::string& activity, int flag, const std::string& text) {
  return call("TVScan_Activity", {activity, std::to_string(flag), text, std::to_string(m_fix),
                                  std::to_string(m_force), std::to_string(m_flag)});
}
int CNimbo_TVScan::TVScan_Project(const std::string& project, int flag, const std::string& text,
                                  int flag2) {
  return call("TVScan_Project",
              {project, std::to_string(flag), text, std::to_string(flag2), std::to_string(m_fix),
               std::to_string(m_force), std::to_string(m_flag)});
}
int CNimbo_OVScan::OVScan_Project(const std::string& selector) {
  return call("OVScan_Project", {m_db, selector, std::to_string(m_fix), std::to_string(m_force),
                                 std::to_string(m_flag)});
}
int CNimbo_OVScan::OVScan_Activity(const std::string& selector) {
  return call("OVScan_Activity", {m_db, selector, std::to_string(m_fix), std::to_string(m_force),
                                  std::to_string(m_flag)});
}

void nimbo_fake_reset() {
  script() = Script();
}
void nimbo_fake_set_status(const std::string& name, int status) {
  script().status[name] = status;
}
void nimbo_fake_set_policy(const std::string& policy, int on) {
  script().policy[policy] = on;
}
void nimbo_fake_set_ok_to_destroy(int ok) {
  script().ok_to_destroy = ok;
}
void nimbo_fake_set_connection(const std::string& user_db, const std::string& connection) {
  script().connections[user_db] = connection;
}
void nimbo_fake_set_start_work_data(const std::string& project, const std::string& activity,
                                    const std::string& stream, const std::string& view) {
  script().start_work_data = {project, activity, stream, view};
}
const std::vector<std::string>& nimbo_fake_start_work_data() {
  return script().start_work_data;
}
bool nimbo_fake_scripted(const std::string& name, int* status) {
  auto it = script().status.find(name);
  if (it == script().status.end()) return false;
  *status = it->second;
  return true;
}
void nimbo_fake_record(const std::string& name, const std::vector<std::string>& args) {
  std::string line = name;
  for (const auto& a : args) line += "|" + a;
  script().calls.push_back(line);
}
const std::vector<std::string>& nimbo_fake_calls() {
  return script().calls;
}
