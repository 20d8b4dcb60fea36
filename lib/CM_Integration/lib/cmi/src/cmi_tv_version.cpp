// cmi_tv_version.cpp -- a version's tasks and its part of provider documents.
#include "cmi/cmi_tv_version.h"

#include <algorithm>

#include "cmi/cmi_action.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "sum/sum_imsg.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kStringType = 4;
const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

void cmi__internal(const char* file, int line) {
  CMI_Log::write_log(CMI_LOG_ERROR, cat(), CMI_MSG_INTERNAL, file, line);
}

std::string cmi__join(const std::vector<std::string>& tasks) {
  std::string out;
  for (const auto& t : tasks) {
    if (!out.empty()) out += ';';
    out += t;
  }
  return out;
}

}  // namespace

CMI_TVVersion::CMI_TVVersion(vob_vob_h_t_struct* vob, uint32_t dbid, const char* path,
                             const char* view_tag)
    : CMI_TVResource(vob, dbid) {
  m_name = path ? path : "";
  m_view_tag = view_tag ? view_tag : "";
  if (vob) m_attype = std::make_unique<CMI_TVAttype>(vob, "TV_CMI_TASK", kStringType);
}

CMI_TVVersion::~CMI_TVVersion() = default;

uint32_t CMI_TVVersion::get_branch_type(vob_vob_h_t_struct* vob, uint32_t dbid) {
  uint32_t branch = 0, type = 0;
  if (vob_ver_get_branch(vob, dbid, &branch) != 0) return 0;
  if (vob_obj_get_type(vob, branch, &type) != 0) return 0;
  return type;
}

int CMI_TVVersion::register_providers() {
  CMI_Trace trace("CMI", "CMI_TVVersion", "register_providers");
  uint32_t brtype = get_branch_type(m_vob, m_dbid);
  int st;
  if (brtype) {
    trace.writeTrace(4, "Asking branchtype to register providers");
    CMI_TVBrtype bt(m_vob, brtype);
    st = bt.register_providers();
  } else {
    trace.writeTrace(4, "Error getting branch type info");
    st = CMI_ST_FAILURE;
  }
  trace.writeTrace(4, "Return status = %d", st);
  return st;
}

bool CMI_TVVersion::cmi_enabled() {
  CMI_Trace trace("CMI", "CMI_TVVersion", "cmi_enabled");
  uint32_t brtype = get_branch_type(m_vob, m_dbid);
  bool on = false;
  if (brtype) {
    trace.writeTrace(4, "Asking branchtype if CMI-enabled.");
    CMI_TVBrtype bt(m_vob, brtype);
    on = bt.cmi_enabled();
  }
  trace.writeTrace(4, "CMI Enabled? = %d", on ? 1 : 0);
  return on;
}

std::string CMI_TVVersion::to_string() const {
  CMI_Trace trace("CMI", "CMI_TVVersion", "to_string");
  if (m_dbid == 0) return std::string();
  char idstr[1024] = "";
  if (vob_ver_get_idstr(m_vob, m_dbid, sizeof idstr, idstr) != 0) idstr[0] = '\0';
  std::string out = m_name + "@@" + idstr;
  trace.writeTrace(4, "Version name is %s", out.c_str());
  return out;
}

int CMI_TVVersion::resolve_resource() {
  CMI_Trace trace("CMI", "CMI_TVVersion", "resolve_resource");
  if (m_dbid == 0) return CMI_ST_OK;
  int st = CMI_TVResource::resolve_resource();
  std::string path = m_path_name;
  if (!path.empty()) {
    int answer = 0;
    if (vob_ver_is_checked_out(m_vob, m_dbid, &answer) == 0) m_checkedout = answer ? 1 : 0;
    if (m_checkedout) {
      size_t at = path.rfind("CHECKEDOUT.");
      if (at != std::string::npos) path.resize(at + 10);
    }
  }
  trace.writeTrace(4, "Path name is %s", path.c_str());
  m_path_name = path;
  return st;
}

std::string CMI_TVVersion::get_tasks_attribute() {
  CMI_Trace trace("CMI", "CMI_TVVersion", "get_tasks_attribute");
  if (m_dbid == 0) return std::string();
  if (!m_attype) {
    cmi__internal(__FILE__, __LINE__);
    return std::string();
  }
  std::string text;
  if (m_attype->get_attribute(m_dbid, text) == CMI_ST_OK) {
    trace.writeTrace(4, "Returned attribute %s", text.c_str());
    format_from_TV(text);
  } else {
    text.clear();
  }
  trace.writeTrace(4, "Returning attribute %s", text.c_str());
  return text;
}

std::vector<std::string> CMI_TVVersion::get_tasks_list() {
  CMI_Trace trace("CMI", "CMI_TVVersion", "get_tasks_list");
  std::string text = get_tasks_attribute();
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      out.push_back(text.substr(start, end - start));
      trace.writeTrace(4, "Task = %s", out.back().c_str());
    }
    start = end + 1;
  }
  m_tasks = out;
  return out;
}

// The task reference (above feature level 6) and the attribute naming the
// task. Alone, a failed task reference is only logged and the attribute is
// still written; inside a caller's change it ends the change at once.
int CMI_TVVersion::write_task(const CMI_Trace& trace, const std::string& task, int level,
                              bool in_change) {
  std::vector<std::string> tasks = get_tasks_list();
  bool listed = false;
  for (const auto& t : tasks) listed = listed || t == task;
  if (level > 6) {
    trace.writeTrace(4, "Adding task value %s.", task.c_str());
    if (vob_ver_add_task(m_vob, m_dbid, task.c_str(), nullptr) != 0) {
      if (in_change) return CMI_ST_FAILURE;
      cmi__internal(__FILE__, __LINE__);
    }
  }
  if (listed) return CMI_ST_OK;
  tasks.push_back(task);
  std::string text = cmi__join(tasks);
  format_for_TV(text);
  int st = m_attype->set_attribute(m_dbid, text, m_view_tag, 1);
  if (st != CMI_ST_OK && level > 6 && !in_change)
    trace.writeTrace(4, "Removing task value %s.", task.c_str());
  return st;
}

int CMI_TVVersion::write_task_in_change(const std::string& task, int level) {
  CMI_Trace trace("CMI", "CMI_TVVersion", "write_task_in_change");
  trace.writeTrace(4, "Attribute value = %s", task.c_str());
  if (m_dbid == 0) return CMI_ST_OK;
  if (!m_attype) return CMI_ST_FAILURE;
  return write_task(trace, task, level, true);
}

// The task reference and the attribute naming the task are one change of
// the repository: both are written, or neither.
int CMI_TVVersion::associate_task(const std::string& task) {
  CMI_Trace trace("CMI", "CMI_TVVersion", "associate_task");
  trace.writeTrace(4, "Attribute value = %s", task.c_str());
  if (m_dbid == 0) return CMI_ST_OK;
  auto written = std::find(m_written.begin(), m_written.end(), task);
  if (written != m_written.end()) {
    m_written.erase(written);
    trace.writeTrace(4, "Return status = %d", CMI_ST_OK);
    return CMI_ST_OK;
  }
  int level = -1;
  CMI_TVVob vob(m_vob);
  if (vob.get_feature_level(level) != CMI_ST_OK) {
    cmi__internal(__FILE__, __LINE__);
    return CMI_ST_FAILURE;
  }
  if (!m_attype) {
    cmi__internal(__FILE__, __LINE__);
    return CMI_ST_FAILURE;
  }
  (void)vob_change_begin(m_vob);
  int st = write_task(trace, task, level, false);
  if (vob_change_end(m_vob, st == CMI_ST_OK) != 0 && st == CMI_ST_OK) {
    cmi__internal(__FILE__, __LINE__);
    st = CMI_ST_FAILURE;
  }
  trace.writeTrace(4, "Return status = %d", st);
  return st;
}

int CMI_TVVersion::disassociate_task(const std::string& task) {
  CMI_Trace trace("CMI", "CMI_TVVersion", "disassociate_task");
  trace.writeTrace(4, "Attribute value = %s", task.c_str());
  if (m_dbid == 0) return CMI_ST_OK;
  int level = -1;
  CMI_TVVob vob(m_vob);
  if (vob.get_feature_level(level) != CMI_ST_OK) {
    cmi__internal(__FILE__, __LINE__);
    return CMI_ST_FAILURE;
  }
  std::vector<std::string> tasks = m_attype ? get_tasks_list() : std::vector<std::string>();
  auto it = tasks.begin();
  while (it != tasks.end() && *it != task) ++it;
  (void)vob_change_begin(m_vob);
  if (level > 6) {
    trace.writeTrace(4, "Removing task value %s.", task.c_str());
    if (vob_ver_rm_task(m_vob, m_dbid, task.c_str(), nullptr) != 0)
      cmi__internal(__FILE__, __LINE__);
  }
  int st = CMI_ST_OK;
  bool unlisted = !m_attype || it == tasks.end();
  if (!unlisted) {
    tasks.erase(it);
    std::string text = cmi__join(tasks);
    if (!text.empty()) {
      format_for_TV(text);
      st = m_attype->set_attribute(m_dbid, text, m_view_tag, 1);
    } else {
      st = m_attype->drop_attribute(m_dbid, m_view_tag);
    }
  }
  if (vob_change_end(m_vob, st == CMI_ST_OK) != 0 && st == CMI_ST_OK) {
    cmi__internal(__FILE__, __LINE__);
    st = CMI_ST_FAILURE;
  }
  if (unlisted) imsg_print(IMSG_WARNING, cat(), 38, m_name.c_str(), task.c_str());
  trace.writeTrace(4, "Return status = %d", st);
  return st;
}

int CMI_TVVersion::do_one_action(CMI_Action& action) {
  CMI_Trace trace("CMI", "CMI_TVVersion", "do_one_action");
  std::string path = get_path_name();
  std::string task = action.get_task() ? action.get_task()->get_name() : std::string();
  std::string res_path = action.get_resource() ? action.get_resource()->get_path_name() : path;
  int st = CMI_ST_OK;
  SUM_ImsgRedirector capture;
  switch (action.get_kind()) {
    case CMI_ACTION_ASSOCIATE:
      trace.writeTrace(4, "CMI_ACTION_ASSOCIATE\n");
      trace.writeTrace(4, "%s with %s", path.c_str(), task.c_str());
      st = associate_task(task);
      if (st != CMI_ST_OK) {
        SUM_String text = capture.messages();
        capture.skip(text, IMSG_ERROR);
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), 19, res_path.c_str(), task.c_str(),
                           static_cast<const char*>(text));
      } else {
        CMI_Log::write_log(CMI_LOG_INFO, cat(), 18, res_path.c_str(), task.c_str());
      }
      break;
    case CMI_ACTION_DISASSOCIATE:
      trace.writeTrace(4, "CMI_ACTION_DISASSOCIATE\n");
      trace.writeTrace(4, "%s from %s", path.c_str(), task.c_str());
      st = disassociate_task(task);
      if (st != CMI_ST_OK) {
        SUM_String text = capture.messages();
        capture.skip(text, IMSG_ERROR);
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), 23, res_path.c_str(), task.c_str(),
                           static_cast<const char*>(text));
      } else {
        CMI_Log::write_log(CMI_LOG_INFO, cat(), 22, res_path.c_str(), task.c_str());
      }
      break;
    case CMI_ACTION_VALIDATE:
      trace.writeTrace(4, "CMI_ACTION_VALIDATE");
      break;
    case CMI_ACTION_REPAIR:
      trace.writeTrace(4, "CMI_ACTION_REPAIR");
      break;
    case CMI_ACTION_TRANSITION:
      trace.writeTrace(4, "CMI_ACTION_TRANSITION");
      break;
    default:
      capture.skip(CMI_Util::format(cat(), 10).c_str(), IMSG_ERROR);
      st = CMI_ST_ERROR;
      break;
  }
  trace.writeTrace(4, "Return status = %d", st);
  return st;
}

std::unique_ptr<CMI_JSON_Object> CMI_TVVersion::get_JSON_Object() const {
  auto obj = std::make_unique<CMI_JSON_Object>();
  obj->add_pair("universal_selector", std::make_shared<CMI_JSON_Value>(get_universal_selector()));
  obj->add_pair("display_name", std::make_shared<CMI_JSON_Value>(get_display_name()));
  obj->add_pair("viewtype", std::make_shared<CMI_JSON_Value>("base"));
  return obj;
}

void CMI_TVVersion::add_JSON_object_to(CMI_JSON_Object& doc) const {
  doc.add_pair("tvversion", std::shared_ptr<CMI_JSON_Object>(get_JSON_Object()));
}

std::string CMI_TVVersion::get_JSON_string() const {
  CMI_Trace trace("CMI", "CMI_TVVersion", "get_JSON_string");
  CMI_JSON_Object doc;
  add_JSON_object_to(doc);
  std::string text = doc.get_JSON_string();
  trace.writeTrace(4, "Version string is %s", text.c_str());
  return text;
}
