// cmi_repair_log.cpp -- the repair log's writer, its pending list, the
// replay and the repair session.
#include "cmi/cmi_repair_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "cmi/cmi_action.h"
#include "cmi/cmi_config.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_session_engine.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_tv_activity.h"
#include "cmi/cmi_util.h"
#include "cmi_object_text.h"
#include "ks/strutl.h"
#include "os/file.h"
#include "tbs/log.h"
#include "tbs/product.h"
#include "vob/vob_ver.h"

int CMI_Repair_Log::repair_in_progress = 0;
const void* CMI_Repair_Log::current_owner = nullptr;
std::vector<CMI_Repair_Log::Entry> CMI_Repair_Log::repair_pending_list;
std::string CMI_Repair_Log::repair_log_path;

namespace {

const char* const kRepairLog = "cmi_repair_log";
// A record line is at most this long; a longer one ends the reading.
constexpr size_t kMaxLine = 153599;

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

// Logs the message and prints it as an error when asked.
template <class... A>
void cmi__log_and_print(int verbose, int index, A... args) {
  CMI_Log::write_log(CMI_LOG_ERROR, cat(), index, args...);
  if (verbose) imsg_print(IMSG_ERROR, cat(), index, args...);
}

// path renamed to a name that did not exist: "<path>.backup", else
// "<path>.backup.<n>". A hard link never replaces a file, so an earlier
// backup always survives.
int cmi__rename_unique(const std::string& path, std::string& out) {
  for (int n = 0; n < 10000; ++n) {
    std::string name = path + ".backup";
    if (n) name += "." + std::to_string(n);
    if (link(path.c_str(), name.c_str()) == 0) {
      if (unlink(path.c_str()) != 0) {
        (void)unlink(name.c_str());
        return -1;
      }
      out = name;
      return 0;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

std::string cmi__value(const CMI_JSON_Object* obj, const char* key, bool& present) {
  present = false;
  if (!obj) return std::string();
  CMI_JSON_Ptr v = obj->get_value(key);
  if (!v) return std::string();
  present = true;
  return CMI_Util::unprotect_line_text(v->toString());
}

}  // namespace

int CMI_Repair_Log::should_log() {
  if (repair_in_progress) return 0;
  return CMI_Config::getInstance().cmi_repair_log_enabled();
}

std::string CMI_Repair_Log::log_path() {
  if (repair_log_path.empty()) {
    char path[4096];
    if (tbs_product_log_dir(kRepairLog, path, sizeof path) == 0) repair_log_path = path;
  }
  return repair_log_path;
}

CMI_Repair_Log::Entry CMI_Repair_Log::entry_of(const CMI_Action& action) {
  Entry e;
  e.kind = action.get_kind();
  if (CMI_CMResource* task = action.get_task()) {
    e.task = task->get_name();
    e.provider = task->get_provider() ? task->get_provider()->get_name()
                                      : CMI_Util::extract_prov_name(e.task);
  }
  if (CMI_TVResource* res = action.get_resource()) {
    e.display_name = res->get_display_name();
    e.mtype = std::to_string(res->get_mtype());
    e.selector = res->get_universal_selector();
    e.view_tag = res->get_view_tag();
  }
  e.owner = current_owner;
  return e;
}

std::string CMI_Repair_Log::record_text(const Entry& e, const std::string& time_stamp,
                                        const std::string& user) {
  CMI_JSON_Object record;
  auto put = [&record](const char* key, const std::string& value) {
    record.add_pair(key, std::make_shared<CMI_JSON_Value>(CMI_Util::protect_line_text(value)));
  };
  put("ACTION_KIND", cmi_action_kind_to_text(e.kind));
  put("CM_RESOURCE_ID", e.task);
  put("TIME_STAMP", time_stamp);
  put("TVRES_DISP_NAME", e.display_name);
  put("TVRES_MTYPE", e.mtype);
  put("TVRES_USEL", e.selector);
  put("TV_VIEW_TAG", e.view_tag);
  put("USER", user);
  return record.get_JSON_string();
}

void CMI_Repair_Log::queue_repair_log(const CMI_Action& action) {
  CMI_Trace trace("CMI", "CMI_Repair_Log", "queue_repair_log");
  repair_pending_list.push_back(entry_of(action));
}

void CMI_Repair_Log::write_repair_log(const CMI_Action& action) {
  write_repair_log(entry_of(action));
}

void CMI_Repair_Log::write_repair_log(const Entry& entry) {
  CMI_Trace trace("CMI", "CMI_Repair_Log", "write_repair_log");
  if (!should_log()) {
    trace.writeTrace(4, "Not logging repair info.");
    return;
  }
  std::string path = log_path();
  int fd = -1;
  if (!path.empty()) {
    char dir[4096];
    if (tbs_product_log_dir(nullptr, dir, sizeof dir) == 0) (void)mkdir(dir, 0700);
    fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (fd < 0) {
    std::string text = CMI_Util::format(cat(), CMI_MSG_LOG_OPEN, path.c_str());
    tbs_log_int_error("cmi", text.c_str(), __FILE__, __LINE__);
    return;
  }
  trace.writeTrace(4, "Logging repair info.");
  std::string line = record_text(entry, CMI_Log::timestamp(), CMI_Log::user_name());
  trace.writeTrace(4, "Writing %s to repair log", line.c_str());
  line += '\n';
  // One write: O_APPEND places the record whole after any other writer's.
  (void)os_write_full(fd, line.data(), line.size());
  close(fd);
}

void CMI_Repair_Log::write_repair_log_for_provider(const CMI_Provider& provider) {
  CMI_Trace trace("CMI", "CMI_Repair_Log", "write_repair_log_for_provider");
  const std::string name = provider.get_name();
  for (const Entry& e : repair_pending_list)
    if (e.provider == name) write_repair_log(e);
}

void CMI_Repair_Log::drop_pending(const void* owner) {
  repair_pending_list.erase(std::remove_if(repair_pending_list.begin(), repair_pending_list.end(),
                                           [owner](const Entry& e) { return e.owner == owner; }),
                            repair_pending_list.end());
}

size_t CMI_Repair_Log::pending_count() {
  return repair_pending_list.size();
}

int CMI_Repair_Log::do_repairs(int verbose, int preview, int migrate, const char* file) {
  CMI_Trace trace("CMI", "CMI_Repair_Log", "do_repairs");
  std::string path;
  const std::string given = file ? file : "";
  const std::string def = log_path();
  if (migrate && given == def) {
    cmi__log_and_print(verbose, CMI_MSG_LOG_OPEN, given.c_str());
    return CMI_ST_FAILURE;
  }
  if (given.size() >= 1023) {
    imsg_print(IMSG_ERROR, cat(), 54, given.c_str());
    return CMI_ST_FAILURE;
  }
  if (!given.empty()) {
    path = given;
  } else {
    path = def;
    if (path.empty() || access(path.c_str(), F_OK) != 0) {
      cmi__log_and_print(verbose, CMI_MSG_LOG_OPEN, path.c_str());
      return CMI_ST_FAILURE;
    }
    if (!preview) {
      std::string renamed;
      if (cmi__rename_unique(path, renamed) != 0) {
        cmi__log_and_print(verbose, CMI_MSG_LOG_OPEN, path.c_str());
        return CMI_ST_FAILURE;
      }
      CMI_Log::write_log(CMI_LOG_INFO, cat(), 91, path.c_str(), renamed.c_str());
      if (verbose) imsg_print(IMSG_OUTPUT, cat(), 91, path.c_str(), renamed.c_str());
      path = renamed;
    }
  }
  if (access(path.c_str(), F_OK) != 0) {
    cmi__log_and_print(verbose, CMI_MSG_LOG_OPEN, path.c_str());
    return CMI_ST_FAILURE;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::string text = CMI_Util::format(cat(), CMI_MSG_LOG_OPEN, path.c_str());
    tbs_log_int_error("cmi", text.c_str(), __FILE__, __LINE__);
    return CMI_ST_FAILURE;
  }
  imsg_print(IMSG_OUTPUT, cat(), 90, path.c_str());
  trace.writeTrace(4, "Reading from repair log %s.", path.c_str());
  if (!migrate && !preview) repair_in_progress = 1;
  int failed = 0;
  {
    CMI_Session_Repair session;
    session.Init();
    std::string line;
    while (std::getline(in, line)) {
      bool too_long = line.size() > kMaxLine;
      if (too_long) line.resize(kMaxLine);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) {
        if (too_long) break;
        continue;
      }
      if (verbose) imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", line.c_str());
      std::shared_ptr<CMI_JSON_Object> rec = cmi__object_from_text(line);
      const CMI_JSON_Object* obj = rec.get();
      bool has = false;
      std::string task = cmi__value(obj, "CM_RESOURCE_ID", has);
      auto fail = [&failed](int) { failed = 1; };
      if (!has) {
        cmi__log_and_print(verbose, 83, "");
        fail(0);
      } else {
        std::string kind_text = cmi__value(obj, "ACTION_KIND", has);
        unsigned kind = has ? cmi_action_kind_from_text(kind_text) : 0;
        bool has_sel = false, has_view = false, has_mtype = false;
        std::string disp = cmi__value(obj, "TVRES_DISP_NAME", has);
        std::string sel = cmi__value(obj, "TVRES_USEL", has_sel);
        std::string mtype_text = cmi__value(obj, "TVRES_MTYPE", has_mtype);
        int mtype = has_mtype ? std::atoi(mtype_text.c_str()) : 0;
        std::string view = cmi__value(obj, "TV_VIEW_TAG", has_view);
        if (kind == 0) {
          cmi__log_and_print(verbose, 83, task.c_str());
          fail(0);
        } else if (migrate && kind != CMI_ACTION_ASSOCIATE) {
          imsg_print(IMSG_ERROR, cat(), 10);
          fail(0);
        } else if (migrate && disp.empty()) {
          imsg_print(IMSG_ERROR, cat(), 54, "<no name>");
          fail(0);
        } else if (!has_sel && !migrate) {
          cmi__log_and_print(verbose, 84, disp.c_str());
          fail(0);
        } else if (migrate && mtype != 3 && mtype != 6 && mtype != 8 && mtype != 38) {
          imsg_print(IMSG_ERROR, cat(), 83, task.c_str());
          fail(0);
        } else if (!has_view && (mtype == 3 || mtype == 6 || mtype == 8)) {
          imsg_print(IMSG_ERROR, cat(), 84, disp.c_str());
          fail(0);
        } else {
          bool has_user = false, has_time = false;
          std::string user = cmi__value(obj, "USER", has_user);
          std::string when = cmi__value(obj, "TIME_STAMP", has_time);
          trace.writeTrace(5, "kind %s task %s name %s selector %s user %s time %s",
                           kind_text.c_str(), task.c_str(), disp.c_str(), sel.c_str(),
                           has_user ? user.c_str() : "unknown",
                           has_time ? when.c_str() : "unknown");
          if (session.queue_action(kind, sel, disp, mtype, task, view, verbose, migrate) != 0) {
            cmi__log_and_print(verbose, 83, task.c_str());
            fail(0);
          }
        }
      }
      if (too_long) break;
    }
    in.close();
    int st = CMI_ST_OK;
    if (preview)
      st = CMI_ST_OK;
    else if (migrate)
      st = session.Commit();
    else
      st = session.commit_repairs();
    repair_in_progress = 0;
    if (failed) return CMI_ST_FAILURE;
    return st;
  }
}

CMI_Session_Repair::~CMI_Session_Repair() = default;

int CMI_Session_Repair::queue_action(unsigned kind, const std::string& selector,
                                     const std::string& display_name, int mtype,
                                     const std::string& task_name, const std::string& view_tag,
                                     int verbose, int migrate) {
  CMI_Trace trace("CMI", "CMI_Session_Repair", "queue_action");
  if (int st = check_initialized(__FILE__, __LINE__)) return st;
  const std::string prov = CMI_CMObject::get_provider_name(task_name);
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0;
  if (!selector.empty()) {
    const char* sel = selector.c_str();
    if (vob_resolve_univ_selectors(&sel, 1, 1, &vob, &dbid) != 0 || !vob) {
      cmi__log_and_print(verbose, 55, selector.c_str());
      return CMI_ST_FAILURE;
    }
  } else if (mtype == 8) {
    if (display_name.size() >= 1023 ||
        vob_resolve_l_vob_obj(display_name.c_str(), 0, &vob, &dbid) != 0) {
      imsg_print(IMSG_ERROR, cat(), 54, display_name.c_str());
      return CMI_ST_FAILURE;
    }
  } else if (mtype == 38) {
    if (display_name.size() >= 1023 ||
        vob_resolve_general(display_name.c_str(), static_cast<vob_objsel_kind_t>(18), nullptr, 0,
                            &vob, &dbid, 0, 0) != 0) {
      imsg_print(IMSG_ERROR, cat(), 84, display_name.c_str());
      vob = nullptr;
      dbid = 0;
    }
  }
  if (!vob || !dbid) {
    cmi__log_and_print(verbose, 84, display_name.c_str());
    return CMI_ST_FAILURE;
  }
  if (!CMI_TVReplica::new_replica_of_vob(vob)) {
    cmi__log_and_print(verbose, 50, prov.c_str());
    return CMI_ST_FAILURE;
  }
  CMI_TVResource* resource = nullptr;
  if (mtype == 8) {
    // A bounded copy: the name never exceeds the repository's path limit.
    std::string name = display_name.substr(0, 1023);
    auto ver = std::make_unique<CMI_TVVersion>(vob, dbid, name.c_str(), view_tag.c_str());
    uint32_t brtype = CMI_TVVersion::get_branch_type(vob, dbid);
    std::string list;
    if (brtype) {
      CMI_TVBrtype bt(vob, brtype);
      list = bt.get_providers();
    }
    if (list.empty()) {
      trace.writeTrace(4, "No CMI_context on this brtype");
      return CMI_ST_OK;
    }
    trace.writeTrace(4, "CMI provider list is %s", list.c_str());
    int st = CMI_Provider::register_providers(list, 1);
    if (st != CMI_ST_OK) {
      trace.writeTrace(4, "Unable to register provider!");
      if (verbose) imsg_print(IMSG_ERROR, cat(), 50, prov.c_str());
      return st;
    }
    resource = keep_resource(std::move(ver));
  } else if (mtype == 38) {
    if (migrate) trace.writeTrace(4, "Attempting to migrate a WKF activity!");
    auto act = std::make_unique<CMI_TVActivity>(vob, dbid);
    std::string list;
    int st = act->get_effective_task_provider(list);
    CMI_TVResource::format_from_TV(list);
    if (st == CMI_ST_OK)
      st = list.empty() ? CMI_ST_NO_PROVIDER : CMI_Provider::register_providers(list, 1);
    if (st != CMI_ST_OK) {
      trace.writeTrace(4, "Unable to register provider!");
      if (verbose) imsg_print(IMSG_ERROR, cat(), 50, prov.c_str());
      return st;
    }
    resource = keep_resource(std::move(act));
  } else {
    cmi__log_and_print(verbose, 84, display_name.c_str());
    return CMI_ST_FAILURE;
  }
  if (int st = resource->resolve_resource()) {
    cmi__log_and_print(verbose, 84, display_name.c_str());
    return st;
  }
  CMI_CMObject* task = CMI_CMObject::get_cmobject(task_name);
  if (!task) {
    cmi__log_and_print(verbose, 85, task_name.c_str());
    return CMI_ST_FAILURE;
  }
  add_provider(task->get_provider());
  switch (kind) {
    case CMI_ACTION_ASSOCIATE:
    case CMI_ACTION_DISASSOCIATE:
    case CMI_ACTION_TRANSITION:
      add_action(std::make_unique<CMI_Action>(kind, resource, task));
      return CMI_ST_OK;
    case CMI_ACTION_VALIDATE:
    case CMI_ACTION_REPAIR:
      return CMI_ST_OK;
    default:
      return CMI_ST_FAILURE;
  }
  (void)migrate;
}

int CMI_Session_Repair::Commit() {
  CMI_Trace trace("CMI", "CMI_Session_Repair", "Commit");
  if (int st = check_initialized(__FILE__, __LINE__)) return st;
  if (initialize_providers(1) != CMI_ST_OK) return CMI_ST_FAILURE;
  return CMI_Session::Commit();
}

int CMI_Session_Repair::commit_repairs() {
  CMI_Trace trace("CMI", "CMI_Session_Repair", "Commit");
  if (int st = check_initialized(__FILE__, __LINE__)) return st;
  if (initialize_providers(1) != CMI_ST_OK) return CMI_ST_FAILURE;
  return Commit_CM();
}
