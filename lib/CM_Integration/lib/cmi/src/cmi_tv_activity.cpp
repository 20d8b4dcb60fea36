// cmi_tv_activity.cpp -- an activity's tasks and its part of provider
// documents.
#include "cmi/cmi_tv_activity.h"

#include <cstring>

#include "cmi/cmi_action.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "sum/sum_stream.h"
#include "sum/sum_vob.h"

CMI_TVActivity::CMI_TVActivity(vob_vob_h_t_struct* vob, uint32_t dbid)
    : CMI_TVResource(vob, dbid), m_activity(SUM_Vob(vob), dbid) {
  (void)resolve_resource();
}

CMI_TVActivity::CMI_TVActivity(const SUM_Activity& activity)
    : CMI_TVResource(activity.vob().handle(), activity.dbid()), m_activity(activity) {
  (void)resolve_resource();
}

CMI_TVActivity::~CMI_TVActivity() = default;

int CMI_TVActivity::resolve_resource() {
  CMI_Trace trace("CMI", "CMI_TVActivity", "resolve_resource");
  if (m_dbid == 0) return CMI_ST_OK;
  (void)resolve_universal_selectors();
  (void)m_activity.oid(m_oid);
  SUM_String sel;
  if (m_activity.selector(sel) == 0) m_name = m_path_name = static_cast<const char*>(sel);
  m_view_tag.clear();
  (void)m_activity.vob().family_oid(m_vob_oid);
  return CMI_ST_OK;
}

int CMI_TVActivity::set_tv_tasks(const SUM_TaskList& tasks) {
  if (m_dbid == 0) return CMI_ST_OK;
  return m_activity.set_tasks(tasks);
}

int CMI_TVActivity::add_tv_task(const SUM_TaskList& tasks) {
  if (m_dbid == 0) return CMI_ST_OK;
  int has = 0;
  if (int st = m_activity.has_task(has)) return st;
  if (!has) return m_activity.set_tasks(tasks);
  int st = CMI_ST_OK;
  for (unsigned i = 0; i < tasks.length(); ++i) st = m_activity.add_task(tasks[i]);
  return st;
}

int CMI_TVActivity::remove_tv_task(const SUM_TaskList& tasks) {
  if (m_dbid == 0) return CMI_ST_OK;
  int st = CMI_ST_OK;
  for (unsigned i = 0; i < tasks.length(); ++i) st = m_activity.rm_task(tasks[i]);
  return st;
}

int CMI_TVActivity::remove_tv_task_all() {
  if (m_dbid == 0) return CMI_ST_OK;
  return m_activity.clear_task();
}

int CMI_TVActivity::update_cmi_tv_tasks(int kind, const SUM_TaskList& tasks) {
  switch (kind) {
    case 1:
      return set_tv_tasks(tasks);
    case 2:
      return add_tv_task(tasks);
    case 3:
    case 4:
      return remove_tv_task(tasks);
    case 5:
      return remove_tv_task_all();
    default:
      return CMI_ST_OK;
  }
}

int CMI_TVActivity::has_tv_task(int& has) {
  has = 0;
  if (m_dbid == 0) return CMI_ST_OK;
  return m_activity.has_task(has);
}

int CMI_TVActivity::get_tv_tasks(std::vector<std::string>& out) {
  if (m_dbid == 0) return CMI_ST_OK;
  SUM_TaskList tasks;
  if (m_activity.get_tasks(tasks) != 0) return CMI_ST_FAILURE;
  for (unsigned i = 0; i < tasks.length(); ++i) {
    SUM_String uri;
    if (tasks[i].get_uri(uri) != 0) return CMI_ST_FAILURE;
    out.emplace_back(static_cast<const char*>(uri));
  }
  return CMI_ST_OK;
}

int CMI_TVActivity::effective_tv_enabled(int& enabled) {
  enabled = 0;
  if (m_dbid == 0) return CMI_ST_OK;
  SUM_Stream stream;
  if (int st = m_activity.stream(stream)) return st;
  return stream.has_effective_task_provider(enabled);
}

int CMI_TVActivity::get_effective_task_provider(std::string& out) {
  if (m_dbid == 0) return CMI_ST_OK;
  SUM_Stream stream;
  if (int st = m_activity.stream(stream)) return st;
  SUM_String conf;
  int st = stream.get_task_provider_conf(conf);
  if (st == 1002) return CMI_ST_OK;
  if (st != 0) return CMI_ST_FAILURE;
  out = static_cast<const char*>(conf);
  return CMI_ST_OK;
}

int CMI_TVActivity::get_act_name(char* buf, size_t size) {
  SUM_String name;
  if (!buf || size == 0 || m_activity.name(name) != 0) return CMI_ST_FAILURE;
  const char* text = name;
  if (std::strlen(text) >= size) return CMI_ST_FAILURE;
  std::strcpy(buf, text);
  return CMI_ST_OK;
}

int CMI_TVActivity::get_active_view(int& flag, std::string& tag) {
  flag = 0;
  SUM_View view;
  int st = m_activity.current_view(view);
  if (st == 1002) return CMI_ST_OK;
  if (st != 0) return CMI_ST_FAILURE;
  flag = 1;
  tag = static_cast<const char*>(view.any_name());
  return CMI_ST_OK;
}

int CMI_TVActivity::do_one_action(CMI_Action& action) {
  CMI_Trace trace("CMI", "CMI_TVActivity", "do_one_action");
  std::string name = action.get_task() ? action.get_task()->get_name() : std::string();
  SUM_Task task{SUM_String(name.c_str())};
  if (m_dbid == 0) {
    trace.writeTrace(4, "Got a NULL dbid");
    return CMI_ST_OK;
  }
  switch (action.get_kind()) {
    case CMI_ACTION_ASSOCIATE: {
      trace.writeTrace(4, "Got a task %s\n", name.c_str());
      SUM_TaskList one;
      one.append(task);
      return update_cmi_tv_tasks(2, one);
    }
    case CMI_ACTION_DISASSOCIATE:
    case CMI_ACTION_VALIDATE:
    case CMI_ACTION_REPAIR:
    case CMI_ACTION_TRANSITION:
      return CMI_ST_OK;
    default:
      imsg_print(IMSG_ERROR, _cmi_cmi_msg_table_adr(), 10);
      return CMI_ST_FAILURE;
  }
}

std::unique_ptr<CMI_JSON_Object> CMI_TVActivity::get_JSON_Object() const {
  auto obj = std::make_unique<CMI_JSON_Object>();
  obj->add_pair("universal_selector", std::make_shared<CMI_JSON_Value>(get_universal_selector()));
  obj->add_pair("display_name", std::make_shared<CMI_JSON_Value>(get_display_name()));
  obj->add_pair("viewtype", std::make_shared<CMI_JSON_Value>("wkf"));
  return obj;
}

void CMI_TVActivity::add_JSON_object_to(CMI_JSON_Object& doc) const {
  doc.add_pair("tvversion", std::shared_ptr<CMI_JSON_Object>(get_JSON_Object()));
}

std::string CMI_TVActivity::get_JSON_string() const {
  CMI_Trace trace("CMI", "CMI_TVActivity", "get_JSON_string");
  CMI_JSON_Object doc;
  add_JSON_object_to(doc);
  std::string text = doc.get_JSON_string();
  trace.writeTrace(4, "Version string is %s", text.c_str());
  return text;
}
