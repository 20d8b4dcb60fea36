// cmi_session_chtask.cpp -- adding and removing the tasks of versions
// (CMI_Session_Chtask) and the task entry points of the commands: the
// query, the task change, the view's current tasks.
#include <algorithm>
#include <cstring>

#include "cmi/cmi_action.h"
#include "cmi/cmi_config.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_policy.h"
#include "cmi/cmi_query.h"
#include "cmi/cmi_sessions.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "cmi/cmi_util.h"
#include "cmi/cmi_view_info.h"
#include "vob/vob_ver.h"

namespace {

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

constexpr int kGeneralFailure = 9;
constexpr int kVersionNoProvider = 29;
constexpr int kNotComplete = 32;
constexpr int kDisNotComplete = 33;
constexpr int kNotConformVersion = 37;
constexpr int kNotAssociated = 38;
constexpr int kAlreadyAssociated = 39;
constexpr int kErrorResolving = 40;
constexpr int kNotConfigured = 41;
constexpr int kNotEnabled = 42;
constexpr int kUnableToResolve = 54;
constexpr int kUnableToResolveResource = 55;
constexpr int kTaskNotValid = 67;
constexpr size_t kPathSlot = 1024;

template <typename F>
int guarded(F&& fn) {
  try {
    return fn();
  } catch (...) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), CMI_MSG_INTERNAL, __FILE__, __LINE__);
    return CMI_ST_FAILURE;
  }
}

}  // namespace

int CMI_Session_Chtask::Preop(const char*, vob_vob_h_t_struct*, uint32_t, uint32_t, const char*) {
  CMI_Trace trace("CMI", "CMI_Session_Chtask", "Preop");
  return CMI_ST_OK;
}

int CMI_Session_Chtask::Postop(const char*, vob_vob_h_t_struct*, uint32_t, const char*, uint32_t,
                               const char*) {
  CMI_Trace trace("CMI", "CMI_Session_Chtask", "Postop");
  return CMI_ST_OK;
}

int CMI_Session_Chtask::Commit() {
  CMI_Trace trace("CMI", "CMI_Session_Chtask", "Commit");
  if (int st = check_initialized(__FILE__, __LINE__)) return st;
  trace.writeTrace(4, "Calling CMI_Session.Commit()");
  return CMI_Session::Commit();
}

int CMI_Session_Chtask::manage_associations(const char* view_tag, const char* const* remove,
                                            int remove_count, const char* const* add, int add_count,
                                            const char* const* pnames, int pname_count) {
  CMI_Trace trace("CMI", "CMI_Session_Chtask", "manage_associations");
  bool missed = false;
  for (int p = 0; p < pname_count; ++p) {
    const char* given = pnames[p] ? pnames[p] : "";
    // The path slot is bounded: a longer name is refused, never cut.
    if (strlen(given) >= kPathSlot) {
      imsg_print(IMSG_ERROR, cat(), kUnableToResolve, given);
      return CMI_ST_FAILURE;
    }
    char path[kPathSlot];
    snprintf(path, sizeof path, "%s", given);
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t ver = 0;
    vob_mtype_t kind = 0;
    if (vob_resolve_l_vob_obj(path, 1, &vob, &ver) != 0 || !vob ||
        vob_obj_get_mtype(vob, ver, &kind) != 0 || (kind != 3 && kind != 6 && kind != 8)) {
      imsg_print(IMSG_ERROR, cat(), kUnableToResolve, path);
      return CMI_ST_FAILURE;
    }
    int32_t number = -1;
    if (vob_ver_get_ver_num(vob, ver, &number) == 0 && number == 0) {
      imsg_print(IMSG_ERROR, cat(), kNotConformVersion, path);
      return CMI_ST_FAILURE;
    }
    CMI_TVVersion* version = static_cast<CMI_TVVersion*>(
        keep_resource(std::make_unique<CMI_TVVersion>(vob, ver, path, view_tag)));
    if (int st = version->resolve_resource()) {
      imsg_print(IMSG_ERROR, cat(), kUnableToResolveResource, path);
      return st;
    }
    if (!version->cmi_enabled()) {
      imsg_print(IMSG_ERROR, cat(), kNotConfigured, path);
      return CMI_ST_FAILURE;
    }
    const std::string vpath = version->get_path_name();
    if (int st = version->register_providers()) {
      imsg_print(IMSG_ERROR, cat(), kVersionNoProvider, vpath.c_str());
      return st;
    }
    std::vector<std::string> current = version->get_tasks_list();
    for (int i = 0; i < remove_count; ++i) {
      std::string t = remove[i] ? remove[i] : "";
      auto it = std::find(current.begin(), current.end(), t);
      if (it == current.end()) {
        imsg_print(IMSG_WARNING, cat(), kNotAssociated, path, t.c_str());
        continue;
      }
      current.erase(it);
      CMI_CMObject* task = CMI_CMObject::get_cmobject(t);
      if (!task) {
        trace.writeTrace(4, "No CM object found for %s", t.c_str());
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), kNotComplete, vpath.c_str());
        missed = true;
        continue;
      }
      trace.writeTrace(4, "CM Object address is %p", static_cast<void*>(task));
      add_provider(task->get_provider());
      trace.writeTrace(4, "Adding DISASSOCIATE action for %s and %s", vpath.c_str(),
                       task->get_name().c_str());
      add_action(std::make_unique<CMI_Action>(CMI_ACTION_DISASSOCIATE, version, task));
    }
    for (int i = 0; i < add_count; ++i) {
      std::string t = add[i] ? add[i] : "";
      if (std::find(current.begin(), current.end(), t) != current.end()) {
        imsg_print(IMSG_WARNING, cat(), kAlreadyAssociated, path, t.c_str());
        continue;
      }
      current.push_back(t);
      CMI_CMObject* task = CMI_CMObject::get_cmobject(t);
      if (!task) {
        trace.writeTrace(4, "No CM object found for %s", t.c_str());
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), kNotComplete, vpath.c_str());
        // The user hears which task had no provider behind it.
        imsg_print(IMSG_WARNING, cat(), kTaskNotValid);
        missed = true;
        continue;
      }
      add_provider(task->get_provider());
      trace.writeTrace(4, "Adding ASSOCIATE action for %s and %s", vpath.c_str(),
                       task->get_name().c_str());
      add_action(std::make_unique<CMI_Action>(CMI_ACTION_ASSOCIATE, version, task));
    }
    uint32_t brtype = CMI_TVVersion::get_branch_type(vob, ver);
    const int checked_out = version->cmi_checkedout();
    CMI_Policy policy;
    bool conforms = false;
    if (int st = policy.chk_ver_prov_tasks(vob, brtype, current, checked_out, &conforms)) return st;
    // A checked-out version may lack tasks until its checkin.
    if (!conforms && !checked_out) {
      imsg_print(IMSG_ERROR, cat(), kNotConformVersion, path);
      return CMI_ST_FAILURE;
    }
  }
  return missed ? CMI_ST_FAILURE : CMI_ST_OK;
}

// The query of a list of providers (empty: every provider of the object).
int cmi_query_list(vob_vob_h_t_struct* vob, uint32_t obj, int32_t kind,
                   const std::vector<std::string>& names, cmi_query_result_t** results,
                   void** session, void** cursor, int32_t* count, stg_area_t area) {
  CMI_Trace trace("CMI", "CMI", "cmi_query_list");
  if (!results || !session || !cursor || !count) return CMI_ST_INVALID_CALL;
  *results = nullptr;
  *count = 0;
  return guarded([&]() -> int {
    auto* q = static_cast<CMI_Session_Query*>(*session);
    if (q) {
      trace.writeTrace(2, "got session from  the session handle.");
    } else {
      if (!CMI_Config::getInstance().cmi_enabled()) {
        trace.writeTrace(2, "CMI is disabled in cmi.conf.");
        imsg_print(IMSG_ERROR, cat(), kNotEnabled);
        return CMI_ST_NOT_IN_FORCE;
      }
      if (kind != CMI_KIND_STREAM) {
        if (int st = cmi__repository_check(vob)) return st;
      }
      q = new CMI_Session_Query();
      q->Init();
      *session = q;
      trace.writeTrace(2, "set the session handle.");
    }
    if (!area) {
      if (!q->own_area) q->own_area = stg_create_area(0);
      area = q->own_area;
    }
    int st = q->query_provider(vob, obj, kind, names, results, cursor, count, area);
    bool empty_some = false;
    if (st == CMI_ST_EMPTY_QUERY) {
      empty_some = true;
      st = CMI_ST_OK;
    }
    if (st != CMI_ST_OK) {
      // A failed page ends the walk: the session goes with it.
      delete q;
      *session = nullptr;
      return st;
    }
    trace.writeTrace(2, " query returned no. of provider : %d", *count);
    if (trace.shouldTrace(4))
      for (int i = 0; i < *count; ++i)
        for (int j = 0; j < (*results)[i].count; ++j)
          trace.writeTrace(4, "WI : %s ", (*results)[i].fields[j]);
    if (*count == 0) {
      // The last page ends the query: the session commits and goes, so no
      // handle outlives the walk.
      st = q->Commit();
      delete q;
      *session = nullptr;
      if (st != CMI_ST_OK) return st;
    }
    return empty_some ? CMI_ST_EMPTY_QUERY : CMI_ST_OK;
  });
}

extern "C" {

int cmi_change_task(const char* view_tag, const char* const* remove, int remove_count,
                    const char* const* add, int add_count, const char* const* pnames,
                    int pname_count) {
  CMI_Trace trace("CMI", "CMI", "cmi_change_task");
  if (remove_count < 0 || add_count < 0 || pname_count < 0 || (remove_count && !remove) ||
      (add_count && !add) || (pname_count && !pnames))
    return CMI_ST_INVALID_CALL;
  return guarded([&]() -> int {
    CMI_Session_Chtask session(0);
    session.Init();
    if (!CMI_Config::getInstance().cmi_enabled()) {
      trace.writeTrace(2, "CMI is disabled in cmi.conf.");
      imsg_print(IMSG_ERROR, cat(), kNotEnabled);
      return CMI_ST_FAILURE;
    }
    int st = session.manage_associations(view_tag, remove, remove_count, add, add_count, pnames,
                                         pname_count);
    if (st == CMI_ST_OK) st = session.Commit();
    if (st != CMI_ST_OK) {
      imsg_print(IMSG_ERROR, cat(), kGeneralFailure);
      return st;
    }
    return CMI_ST_OK;
  });
}

int cmi_set_default_tasks(const char* view_tag, const char* const* add, int add_count,
                          const char* const* remove, int remove_count, int replace) {
  CMI_Trace trace("CMI", "CMI", "cmi_set_default_tasks");
  return guarded([&] {
    return CMI_ViewInfo::manage_current_tasks(view_tag, add, add_count, remove, remove_count,
                                              replace);
  });
}

int cmi_print_tasks(const char* view_tag, int a, int b, int c) {
  CMI_Trace trace("CMI", "CMI", "cmi_print_tasks");
  return guarded([&] { return CMI_ViewInfo::list_current_tasks(view_tag, a, b, c); });
}

int cmi_query(struct vob_vob_h_t_struct* vob, uint32_t obj, int32_t kind, const char* query,
              cmi_query_result_t** results, void** session, void** cursor, int32_t* count,
              int32_t area) {
  CMI_Trace trace("CMI", "CMI", "cmi_query");
  std::vector<std::string> names;
  if (query) names.emplace_back(query);
  // The command layer passes no area: the results then live in the
  // query's own, which lasts until the walk ends.
  stg_area_t a = reinterpret_cast<stg_area_t>(static_cast<intptr_t>(area));
  int st = cmi_query_list(vob, obj, kind, names, results, session, cursor, count, a);
  return st == CMI_ST_EMPTY_QUERY ? CMI_ST_OK : st;
}

}  // extern "C"
