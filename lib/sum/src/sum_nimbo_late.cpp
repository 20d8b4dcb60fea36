// sum_nimbo_late.cpp - the tracking-integration core's calls that libsum and
// libsumcmd make, bound when first made.
//
// Only a project bound to a tracker and its activities reach the core, yet
// linking it mapped libnimbocore in every process of the method model (its
// start-up and tables about 100 KB resident: mkstream, mkview, a stream
// view's update). Neither library links it: each compiles this file, whose
// definitions of the core's calls stay hidden in it (none is exported beside
// the core's own), and each call loads the core from the library's folder on
// first use and goes on to the same function there, found in the core alone.
//
// Module state: the core's os_dl_late, and each call's entry point, bound
// once (function-local statics, made on first use).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ks/imsg.h"
#include "nimbocore/nimbo_ca.h"
#include "os/dl.h"

namespace {

// The core's definition of name; the process ends when it cannot be had.
void* entry(const char* name) {
  // Made on the first call: as a static of the library it would be built,
  // and its code's page mapped, in every process mapping the library.
  static os_dl_late nimbo_lib{"libnimbocore.so", "the method model"};
  void* handle = os_dl_late_open(nimbo_lib, reinterpret_cast<const void*>(&entry));
  void* fn = handle ? dlsym(handle, name) : nullptr;
  if (!fn) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the tracking integration %s\n",
               handle ? (std::string(nimbo_lib.file) + ": no entry point \"" + name + "\"").c_str()
                      : nimbo_lib.error.c_str());
    std::fflush(stdout);
    std::exit(1);
  }
  return fn;
}

template <class F>
F late(const char* name) {
  return reinterpret_cast<F>(entry(name));
}

}  // namespace

#define SUM_NIMBO_LOCAL __attribute__((visibility("hidden")))

SUM_NIMBO_LOCAL int CNimbo_CA_GetInfo::ChkForOstrovaSupport() {
  static const auto fn =
      late<decltype(&ChkForOstrovaSupport)>("_ZN17CNimbo_CA_GetInfo20ChkForOstrovaSupportEv");
  return fn();
}

SUM_NIMBO_LOCAL int CNimbo_CA_GetInfo::IsOstrovaInstalled(const std::string& project_or_db,
                                                          int flag) {
  static const auto fn = late<decltype(&IsOstrovaInstalled)>(
      "_ZN17CNimbo_CA_GetInfo18IsOstrovaInstalledERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEEi");
  return fn(project_or_db, flag);
}

SUM_NIMBO_LOCAL int CNimbo_CA_GetInfo::GetConnectionByUserDatabase(const std::string& user_db,
                                                                   std::string& connection) {
  static const auto fn = late<decltype(&GetConnectionByUserDatabase)>(
      "_ZN17CNimbo_CA_GetInfo27GetConnectionByUserDatabaseERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEERS5_");
  return fn(user_db, connection);
}

SUM_NIMBO_LOCAL int CNimbo_CA_GetInfo::RefreshOVActivityEntityDefNames(
    const std::string& user_db, std::vector<std::string>& names) {
  static const auto fn = late<decltype(&RefreshOVActivityEntityDefNames)>(
      "_ZN17CNimbo_CA_GetInfo31RefreshOVActivityEntityDefNamesERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEERSt6vectorIS5_SaIS5_EE");
  return fn(user_db, names);
}

SUM_NIMBO_LOCAL int CNimbo_CA_GetInfo::GetOVEntityState(const std::string& record,
                                                        const std::string& user_db,
                                                        std::string& state) {
  static const auto fn = late<decltype(&GetOVEntityState)>(
      "_ZN17CNimbo_CA_GetInfo16GetOVEntityStateERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEES7_RS5_");
  return fn(record, user_db, state);
}

SUM_NIMBO_LOCAL int CNimbo_CA_GetInfo::GetAvailOVActivities(const std::string& user_db,
                                                            const std::vector<std::string>& linked,
                                                            std::vector<std::string>& ids,
                                                            std::vector<std::string>& titles) {
  static const auto fn = late<decltype(&GetAvailOVActivities)>(
      "_ZN17CNimbo_CA_GetInfo20GetAvailOVActivitiesERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEERKSt6vectorIS5_SaIS5_EERSA_SD_");
  return fn(user_db, linked, ids, titles);
}

SUM_NIMBO_LOCAL int CNimbo_CA_GetInfo::GetMaxNumberOfOVPolicies(int& count) {
  static const auto fn = late<decltype(&GetMaxNumberOfOVPolicies)>(
      "_ZN17CNimbo_CA_GetInfo24GetMaxNumberOfOVPoliciesERi");
  return fn(count);
}

SUM_NIMBO_LOCAL int CNimbo_CA_GetInfo::GetOVPolicies(const std::string& project,
                                                     const std::string& user_db, int count,
                                                     std::vector<std::string>& names,
                                                     std::vector<int>& flags) {
  static const auto fn = late<decltype(&GetOVPolicies)>(
      "_ZN17CNimbo_CA_GetInfo13GetOVPoliciesERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEES7_iRSt6vectorIS5_SaIS5_EERS8_IiSaIiEE");
  return fn(project, user_db, count, names, flags);
}

SUM_NIMBO_LOCAL int CNimbo_CA_SUMProject::AnySUMProjectsOVEnabled(
    const std::string& pvob, const std::vector<std::string>& bound_others, int& any) {
  static const auto fn = late<decltype(&AnySUMProjectsOVEnabled)>(
      "_ZN20CNimbo_CA_SUMProject23AnySUMProjectsOVEnabledERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEERKSt6vectorIS5_SaIS5_EERi");
  return fn(pvob, bound_others, any);
}

SUM_NIMBO_LOCAL int CNimbo_CA_SUMProject::EnableProject(CNimbo_SUMProjectHost& project,
                                                        const std::string& user_db, int scan,
                                                        const std::string& record_type,
                                                        int& created, int& linked,
                                                        int& not_mastered, std::string& replicas,
                                                        std::string connection) {
  static const auto fn = late<decltype(&EnableProject)>(
      "_ZN20CNimbo_CA_SUMProject13EnableProjectER21CNimbo_SUMProjectHostRKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEEiS9_RiSA_SA_RS7_S7_");
  return fn(project, user_db, scan, record_type, created, linked, not_mastered, replicas,
            std::move(connection));
}

SUM_NIMBO_LOCAL int CNimbo_CA_SUMProject::DisableProject(CNimbo_SUMProjectHost& project, int flag,
                                                         int& unlinked, int& already,
                                                         int& not_mastered, std::string& replicas) {
  static const auto fn = late<decltype(&DisableProject)>(
      "_ZN20CNimbo_CA_SUMProject14DisableProjectER21CNimbo_SUMProjectHostiRiS2_S2_RNSt7__"
      "cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
  return fn(project, flag, unlinked, already, not_mastered, replicas);
}

SUM_NIMBO_LOCAL int CNimbo_CA_SUMProject::SUMProjectContainsSUMActivities(
    CNimbo_SUMProjectHost& project, int& has) {
  static const auto fn = late<decltype(&SUMProjectContainsSUMActivities)>(
      "_ZN20CNimbo_CA_SUMProject31SUMProjectContainsSUMActivitiesER21CNimbo_SUMProjectHostRi");
  return fn(project, has);
}

SUM_NIMBO_LOCAL std::string CNimbo_CA_SUMProject::GetDefaultMigrationEntity() {
  static const auto fn = late<decltype(&GetDefaultMigrationEntity)>(
      "_ZN20CNimbo_CA_SUMProject25GetDefaultMigrationEntityB5cxx11Ev");
  return fn();
}

SUM_NIMBO_LOCAL int CNimbo_CA_Sync::SUM2OV_ActHeadChange(const std::string& activity,
                                                         const std::string& title) {
  static const auto fn = late<decltype(&SUM2OV_ActHeadChange)>(
      "_ZN14CNimbo_CA_Sync20SUM2OV_ActHeadChangeERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEES7_");
  return fn(activity, title);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Sync::SUM2OV_OKToDestroyAct(const std::string& record, int& ok) {
  static const auto fn = late<decltype(&SUM2OV_OKToDestroyAct)>(
      "_ZN14CNimbo_CA_Sync21SUM2OV_OKToDestroyActERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEERi");
  return fn(record, ok);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Sync::SUM2OV_ActDestroy(const std::string& record, int behaviour) {
  static const auto fn = late<decltype(&SUM2OV_ActDestroy)>(
      "_ZN14CNimbo_CA_Sync17SUM2OV_ActDestroyERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEEi");
  return fn(record, behaviour);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Sync::SUM2OV_ActViewChange(const std::string& activity,
                                                         const std::string& view) {
  static const auto fn = late<decltype(&SUM2OV_ActViewChange)>(
      "_ZN14CNimbo_CA_Sync20SUM2OV_ActViewChangeERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEES7_");
  return fn(activity, view);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Policy::ChkMstrBeforeDeliver_IsPolicyEnabled(
    const std::string& project, int& on) {
  static const auto fn = late<decltype(&ChkMstrBeforeDeliver_IsPolicyEnabled)>(
      "_ZN16CNimbo_CA_Policy36ChkMstrBeforeDeliver_IsPolicyEnabledERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEERi");
  return fn(project, on);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Policy::ChkBeforeDeliver_IsPolicyEnabled(const std::string& project,
                                                                       int& on) {
  static const auto fn = late<decltype(&ChkBeforeDeliver_IsPolicyEnabled)>(
      "_ZN16CNimbo_CA_Policy32ChkBeforeDeliver_IsPolicyEnabledERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEERi");
  return fn(project, on);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Policy::OVActAfterDeliver_IsPolicyEnabled(const std::string& project,
                                                                        int& on) {
  static const auto fn = late<decltype(&OVActAfterDeliver_IsPolicyEnabled)>(
      "_ZN16CNimbo_CA_Policy33OVActAfterDeliver_IsPolicyEnabledERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEERi");
  return fn(project, on);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Policy::DoOVTransAfterDeliver_IsPolicyEnabled(
    const std::string& project, int& on) {
  static const auto fn = late<decltype(&DoOVTransAfterDeliver_IsPolicyEnabled)>(
      "_ZN16CNimbo_CA_Policy37DoOVTransAfterDeliver_IsPolicyEnabledERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEERi");
  return fn(project, on);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Policy::DoOVActionBeforeChact_IsPolicyEnabled(
    const std::string& project, int& on) {
  static const auto fn = late<decltype(&DoOVActionBeforeChact_IsPolicyEnabled)>(
      "_ZN16CNimbo_CA_Policy37DoOVActionBeforeChact_IsPolicyEnabledERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEERi");
  return fn(project, on);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Policy::DoOVActionAfterChact_IsPolicyEnabled(
    const std::string& project, int& on) {
  static const auto fn = late<decltype(&DoOVActionAfterChact_IsPolicyEnabled)>(
      "_ZN16CNimbo_CA_Policy36DoOVActionAfterChact_IsPolicyEnabledERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEERi");
  return fn(project, on);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Policy::DoOVTransAfterChact_IsPolicyEnabled(
    const std::string& project, int& on) {
  static const auto fn = late<decltype(&DoOVTransAfterChact_IsPolicyEnabled)>(
      "_ZN16CNimbo_CA_Policy35DoOVTransAfterChact_IsPolicyEnabledERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEERi");
  return fn(project, on);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Policy::DoOVActionBeforeChact_RunPolicy(const std::string& activity) {
  static const auto fn = late<decltype(&DoOVActionBeforeChact_RunPolicy)>(
      "_ZN16CNimbo_CA_Policy31DoOVActionBeforeChact_RunPolicyERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEE");
  return fn(activity);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Policy::DoOVActionAfterChact_RunPolicy(const std::string& activity) {
  static const auto fn = late<decltype(&DoOVActionAfterChact_RunPolicy)>(
      "_ZN16CNimbo_CA_Policy30DoOVActionAfterChact_RunPolicyERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEE");
  return fn(activity);
}

SUM_NIMBO_LOCAL int CNimbo_CA_Policy::DoOVTransAfterChact_RunPolicy(const std::string& activity) {
  static const auto fn = late<decltype(&DoOVTransAfterChact_RunPolicy)>(
      "_ZN16CNimbo_CA_Policy29DoOVTransAfterChact_RunPolicyERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEE");
  return fn(activity);
}

SUM_NIMBO_LOCAL int CNimbo_CA_LiteOVAct::CreateAndBindSetView(const std::string& activity,
                                                              const std::string& view) {
  static const auto fn = late<decltype(&CreateAndBindSetView)>(
      "_ZN19CNimbo_CA_LiteOVAct20CreateAndBindSetViewERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEES7_");
  return fn(activity, view);
}

SUM_NIMBO_LOCAL int CNimbo_CA_LiteOVAct::TransitionToComplete(const std::string& activity) {
  static const auto fn = late<decltype(&TransitionToComplete)>(
      "_ZN19CNimbo_CA_LiteOVAct20TransitionToCompleteERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEE");
  return fn(activity);
}

SUM_NIMBO_LOCAL int CNimbo_CA_StartWork::ValidateCanMoveVersion(const std::string& from,
                                                                const std::string& to) {
  static const auto fn = late<decltype(&ValidateCanMoveVersion)>(
      "_ZN19CNimbo_CA_StartWork22ValidateCanMoveVersionERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEES7_");
  return fn(from, to);
}

SUM_NIMBO_LOCAL int CNimbo_CA_StartWork::PreambleFromUI(CNimbo_StartWorkHost& view,
                                                        const std::string& entitydef,
                                                        const std::string& id, int flag,
                                                        std::string& activity, int flag2) {
  static const auto fn = late<decltype(&PreambleFromUI)>(
      "_ZN19CNimbo_CA_StartWork14PreambleFromUIER20CNimbo_StartWorkHostRKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEES9_iRS7_i");
  return fn(view, entitydef, id, flag, activity, flag2);
}

SUM_NIMBO_LOCAL int CNimbo_TVScan::TVScan_SumVob(const std::string& pvob) {
  static const auto fn = late<int (*)(CNimbo_TVScan*, const std::string&)>(
      "_ZN13CNimbo_TVScan13TVScan_SumVobERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
  return fn(this, pvob);
}

SUM_NIMBO_LOCAL int CNimbo_TVScan::TVScan_Activity(const std::string& activity, int flag,
                                                   const std::string& text) {
  static const auto fn = late<int (*)(CNimbo_TVScan*, const std::string&, int, const std::string&)>(
      "_ZN13CNimbo_TVScan15TVScan_ActivityERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEEiS7_");
  return fn(this, activity, flag, text);
}

SUM_NIMBO_LOCAL int CNimbo_TVScan::TVScan_Project(const std::string& project, int flag,
                                                  const std::string& text, int flag2) {
  static const auto fn =
      late<int (*)(CNimbo_TVScan*, const std::string&, int, const std::string&, int)>(
          "_ZN13CNimbo_TVScan14TVScan_ProjectERKNSt7__cxx1112basic_stringIcSt11char_"
          "traitsIcESaIcEEEiS7_i");
  return fn(this, project, flag, text, flag2);
}

SUM_NIMBO_LOCAL int CNimbo_OVScan::OVScan_Project(const std::string& selector) {
  static const auto fn = late<int (*)(CNimbo_OVScan*, const std::string&)>(
      "_ZN13CNimbo_OVScan14OVScan_ProjectERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
  return fn(this, selector);
}

SUM_NIMBO_LOCAL int CNimbo_OVScan::OVScan_Activity(const std::string& selector) {
  static const auto fn = late<int (*)(CNimbo_OVScan*, const std::string&)>(
      "_ZN13CNimbo_OVScan15OVScan_ActivityERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
  return fn(this, selector);
}
