// cmi_session_query.cpp -- the task query and transition sessions.
#include <cstring>

#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_provider_response.h"
#include "cmi/cmi_repair_log.h"
#include "cmi/cmi_session_engine.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "cmi_object_text.h"
#include "ks/sysutl.h"

namespace {

constexpr int kMaxCount = 25;
constexpr int kStreamKind = 36;

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

char* cmi__area_copy(stg_area_t area, const std::string& text) {
  auto* out = static_cast<char*>(stg_alloc(area, text.size() + 1));
  if (out) std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

bool cmi__gui() {
  return ks_force_gui() || ks_gex_dynamic() || ks_web_gui();
}

}  // namespace

CMI_Session_Query::~CMI_Session_Query() {
  CMI_Trace trace("CMI", "CMI_Session_Query", "Destructor");
  trace.writeTrace(4, "Destructor %s", std::string(68, '*').c_str());
  stg_free_area(own_area);
}

std::string CMI_Session_Query::create_input_string(const void* cursor, int maxcount) {
  CMI_Trace trace("CMI", "CMI_Session_Query", "create_input_string");
  CMI_JSON_Object doc;
  doc.add_pair("cursor",
               std::make_shared<CMI_JSON_Value>(CMI_Util::void_ptr_to_hex_string(cursor)));
  doc.add_pair("maxcount", std::make_shared<CMI_JSON_Value>(CMI_Util::int_to_string(maxcount)));
  std::string text = doc.get_JSON_string();
  trace.writeTrace(4, "input JSON String to provider is : %s", text.c_str());
  return text;
}

int CMI_Session_Query::parse_and_populate_result(const std::string& response,
                                                 cmi_query_result_t& record, int* finished,
                                                 void** cursor, stg_area_t area) {
  CMI_Trace trace("CMI", "CMI_Session_Query", "parse_and_populate_result");
  std::memset(&record, 0, sizeof record);
  *finished = 0;
  std::shared_ptr<CMI_JSON_Object> doc = cmi__object_from_text(response);
  if (!doc) return CMI_ST_FAILURE;
  if (CMI_JSON_Ptr more = doc->get_value("continue"))
    *finished = CMI_Util::string_to_bool(more->toString()) ? 0 : 1;
  CMI_JSON_Ptr tasks = doc->get_value("cmtasks");
  if (!tasks || tasks->get_type() != JSON_ARRAY) {
    trace.writeTrace(4, "invalid array");
    return *finished ? CMI_ST_OK : CMI_ST_FAILURE;
  }
  const auto& arr = static_cast<const CMI_JSON_Array&>(*tasks);
  const int n = arr.num_values();
  record.count = n;
  record.fields = static_cast<char**>(stg_alloc(area, sizeof(char*) * (n ? n : 1)));
  if (!record.fields) {
    trace.writeTrace(4, "memory allocation failed for query_result->task_ids!!");
    return CMI_ST_NO_OBJECT;
  }
  record.values = static_cast<char**>(stg_alloc(area, sizeof(char*) * (n ? n : 1)));
  if (!record.values) {
    trace.writeTrace(4, "memory allocation failed for query_result->task_descs!!");
    return CMI_ST_NO_OBJECT;
  }
  if (CMI_JSON_Ptr c = doc->get_value("cursor"))
    *cursor = CMI_Util::hex_string_to_void_ptr(c->toString());
  else if (!*finished)
    return CMI_ST_FAILURE;
  int i = 0;
  for (const CMI_JSON_Ptr& e : arr) {
    std::string id = "<unknown>", desc;
    if (e && e->get_type() == JSON_OBJECT) {
      const auto& o = static_cast<const CMI_JSON_Object&>(*e);
      if (CMI_JSON_Ptr v = o.get_value("taskid")) id = v->toString();
      if (CMI_JSON_Ptr v = o.get_value("task_desc")) desc = v->toString();
    }
    id = CMI_JSON_Object::remove_escape(id);
    desc = CMI_JSON_Object::remove_escape(desc);
    if (!(record.fields[i] = cmi__area_copy(area, id))) {
      trace.writeTrace(4, "memory allocation failed for query_result->task_ids[i]!!");
      return CMI_ST_NO_OBJECT;
    }
    if (!(record.values[i] = cmi__area_copy(area, desc))) {
      trace.writeTrace(4, "memory allocation failed for query_result->task_descs[i]!!");
      return CMI_ST_NO_OBJECT;
    }
    trace.writeTrace(4, "query_result->task_ids[i++] is : %s \n", id.c_str());
    trace.writeTrace(4, "query_result->task_descs[i++] is : %s \n", desc.c_str());
    ++i;
  }
  return CMI_ST_OK;
}

int CMI_Session_Query::select(const CMI_Trace& trace, const std::string& list,
                              const std::vector<std::string>& names, bool stream) {
  if (!names.empty()) {
    trace.writeTrace(4, stream ? "provnames is not empty" : "provNames is not empty");
    if (list.empty()) {
      trace.writeTrace(4,
                       stream ? "No CMI context on this stream" : "No CMI context on this brtype");
      return CMI_ST_NO_PROVIDER;
    }
    trace.writeTrace(4, "CMI provider list is %s", list.c_str());
    for (const auto& name : names) {
      std::unique_ptr<CMI_Provider> p = CMI_Provider::get_provider_instance(list, name);
      if (!p) {
        trace.writeTrace(4, "Could not get provider %s", name.c_str());
        if (names.size() == 1) return CMI_ST_NO_PROVIDER;
        continue;
      }
      std::unique_ptr<CMI_Provider> reg = CMI_Provider::register_one_provider(*p, 1);
      if (!reg) {
        trace.writeTrace(4, "Could not register provider %s", name.c_str());
        if (names.size() == 1) return CMI_ST_FAILURE;
        continue;
      }
      if (!stream || reg->is_enabled()) {
        m_owned.push_back(std::move(reg));
        add_provider(m_owned.back().get());
      }
    }
  } else {
    if (list.empty()) {
      trace.writeTrace(4, "provstring is empty");
      return CMI_ST_OK;
    }
    CMI_ProviderMap map;
    if (int st = CMI_Provider::get_providers(list, map, 1)) return st;
    for (auto& [name, p] : map) {
      if (stream && !p->is_enabled()) continue;
      m_owned.push_back(std::move(p));
      add_provider(m_owned.back().get());
    }
    if (m_providers.empty()) return stream ? CMI_ST_NOT_IN_FORCE : CMI_ST_OK;
  }
  if (int st = initialize_providers(1)) {
    trace.writeTrace(4, "Could not initialize provider ");
    return st;
  }
  // Several names decide by whether any enabled provider was selected, as
  // no names do.
  if (stream && m_providers.empty()) return CMI_ST_NOT_IN_FORCE;
  return CMI_ST_OK;
}

int CMI_Session_Query::query_init_wkf(vob_vob_h_t_struct* vob, uint32_t stream,
                                      const std::vector<std::string>& names) {
  CMI_Trace trace("CMI", "CMI_Session_Query", "query_init_wkf");
  if (m_query_initialized) {
    trace.writeTrace(4, "m_query_initialized is TRUE : %d", m_query_initialized);
    return CMI_ST_OK;
  }
  m_query_initialized = 1;
  CMI_TVStream s(vob, stream);
  return select(trace, s.get_providers(1), names, true);
}

int CMI_Session_Query::query_init_base(vob_vob_h_t_struct* vob, uint32_t brtype,
                                       const std::vector<std::string>& names) {
  CMI_Trace trace("CMI", "CMI_Session_Query", "query_init_base");
  if (m_query_initialized) {
    trace.writeTrace(4, "m_query_initialized is TRUE : %d", m_query_initialized);
    return CMI_ST_OK;
  }
  m_query_initialized = 1;
  CMI_TVBrtype bt(vob, brtype);
  return select(trace, bt.get_providers(), names, false);
}

int CMI_Session_Query::query_provider(vob_vob_h_t_struct* vob, uint32_t object, int kind,
                                      const std::vector<std::string>& names,
                                      cmi_query_result_t** results, void** cursor, int32_t* count,
                                      stg_area_t area) {
  CMI_Trace trace("CMI", "CMI_Session_Query", "query_provider");
  int st = kind == kStreamKind ? query_init_wkf(vob, object, names)
                               : query_init_base(vob, object, names);
  if (st != CMI_ST_OK) {
    trace.writeTrace(4, "query_init failed");
    return st;
  }
  *count = 0;
  size_t n = m_providers.empty() ? 1 : m_providers.size();
  *results = static_cast<cmi_query_result_t*>(stg_alloc(area, sizeof(cmi_query_result_t) * n));
  if (!*results) return CMI_ST_NO_OBJECT;
  std::memset(*results, 0, sizeof(cmi_query_result_t) * n);
  cmi_query_result_t& record = (*results)[0];
  bool empty_failure = false, empty_silent = false;
  int result = CMI_ST_OK;
  while (m_provider_index < static_cast<int>(m_providers.size())) {
    CMI_Provider* provider = m_providers[static_cast<size_t>(m_provider_index)];
    std::string output;
    int call = provider->query(create_input_string(*cursor, kMaxCount), output);
    result = call;
    if (call != CMI_ST_OK) {
      CMI_Provider_Response r;
      std::string text;
      if (r.parse(output) != 0) {
        text = CMI_Util::format(cat(), CMI_MSG_BAD_RESPONSE, output.c_str());
      } else {
        text = r.get_summary();
        imsg_print(IMSG_ERROR, cat(), 66, provider->get_name().c_str(),
                   r.get_error_message().c_str());
      }
      trace.writeTrace(4, "Message returned from provider : %s", text.c_str());
      CMI_Log::write_log(CMI_LOG_ERROR, cat(), 66, provider->get_name().c_str(), text.c_str());
      *cursor = nullptr;
      ++m_provider_index;
      continue;
    }
    int finished = 0;
    st = parse_and_populate_result(output, record, &finished, cursor, area);
    if (st != CMI_ST_OK) {
      trace.writeTrace(2, "parse_and_populate_result returned : ERROR ");
      return st;
    }
    if (record.count > 0) *count = 1;
    // A name of 256 characters or more is cut to fit the record.
    std::strncpy(record.name, provider->get_name().c_str(), sizeof record.name - 1);
    if (!finished) break;
    *cursor = nullptr;
    if (record.count > 0) {
      ++m_provider_index;
      break;
    }
    trace.writeTrace(5, "Provider \"%s\" returned empty query results.\n",
                     provider->get_name().c_str());
    if (cmi__gui()) {
      if (provider->requires_task()) {
        imsg_print(IMSG_ERROR, cat(), 138, provider->get_name().c_str());
        empty_failure = true;
      } else {
        empty_silent = true;
      }
    } else {
      imsg_print(IMSG_WARNING, cat(), 138, provider->get_name().c_str());
    }
    CMI_Log::write_log(CMI_LOG_WARN, cat(), 138, provider->get_name().c_str());
    ++m_provider_index;
  }
  if (empty_failure) return CMI_ST_FAILURE;
  if (empty_silent) return CMI_ST_EMPTY_QUERY;
  return result;
}

int CMI_Session_Query::Commit() {
  CMI_Trace trace("CMI", "CMI_Session_Query", "Commit");
  if (int st = check_initialized(__FILE__, __LINE__)) return st;
  return commit_providers();
}

// ---- transitions ------------------------------------------------------

CMI_Session_Transition::CMI_Session_Transition(int operation, const CMI_TVActivity& activity)
    : CMI_Session(operation),
      m_activity(activity.get_activity()),
      m_version(nullptr, 0, nullptr, nullptr) {}

CMI_Session_Transition::CMI_Session_Transition(int operation, vob_vob_h_t_struct* vob, uint32_t ver,
                                               const char* path, const char* view_tag)
    : CMI_Session(operation), m_version(vob, ver, path, view_tag) {}

CMI_Session_Transition::~CMI_Session_Transition() = default;

int CMI_Session_Transition::transition_preop(int operation) {
  CMI_Trace trace("CMI", "CMI_Session_Transition", "Preop-I");
  if (operation == 10 || operation == 90 || operation == 95)
    trace.writeTrace(4, "setact/deliver/checkout task Preop");
  return CMI_ST_OK;
}

int CMI_Session_Transition::get_mapped_provider(int operation) {
  CMI_Trace trace("CMI", "CMI_Session_Transition", "get_mapped_provider");
  if (operation != 10) {
    std::string list;
    if (int st = m_activity.get_effective_task_provider(list)) return st;
    CMI_TVResource::format_from_TV(list);
    if (list.empty()) return CMI_ST_OK;
    return CMI_Provider::register_providers(list, 1);
  }
  if (int st = m_version.resolve_resource())
    trace.writeTrace(2, "Error from resolve_resource = %d", st);
  uint32_t brtype = CMI_TVVersion::get_branch_type(m_version.get_vob(), m_version.get_dbid());
  if (!brtype) return CMI_ST_OK;
  CMI_TVBrtype bt(m_version.get_vob(), brtype);
  if (!bt.cmi_enabled()) return CMI_ST_OK;
  std::string list = bt.get_providers();
  if (list.empty()) {
    trace.writeTrace(4, "No CMI_context on this brtype");
    return CMI_ST_OK;
  }
  trace.writeTrace(4, "CMI provider list is %s", list.c_str());
  int st = CMI_Provider::register_providers(list, 1);
  if (st != CMI_ST_OK) trace.writeTrace(4, "Unable to register provider!");
  return st;
}

int CMI_Session_Transition::transition_postop(int operation, const SUM_TaskList& tasks) {
  CMI_Trace trace("CMI", "CMI_Session_Transition", "Postop-I");
  if (int st = get_mapped_provider(operation)) return st;
  trace.writeTrace(5, "Registered providers");
  const char* name = operation == 10   ? "checkout"
                     : operation == 90 ? "deliver_complete"
                     : operation == 95 ? "set_activity"
                                       : nullptr;
  bool failed = false;
  for (unsigned i = 0; i < tasks.length(); ++i) {
    SUM_String uri;
    tasks[i].get_uri(uri);
    CMI_CMObject* task = CMI_CMObject::get_cmobject(static_cast<const char*>(uri));
    if (!task) {
      failed = true;
      continue;
    }
    add_provider(task->get_provider());
    if (!name) continue;
    trace.writeTrace(4, "Requested action is a transition for %s", name);
    CMI_TVResource* res = operation == 10 ? static_cast<CMI_TVResource*>(&m_version)
                                          : static_cast<CMI_TVResource*>(&m_activity);
    add_action(std::make_unique<CMI_Action>(CMI_ACTION_TRANSITION, res, task, name));
  }
  return failed ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_Session_Transition::Commit() {
  CMI_Trace trace("CMI", "CMI_Session_Transition", "Commit");
  if (int st = check_initialized(__FILE__, __LINE__)) return st;
  if (m_actions.empty()) return CMI_ST_OK;
  if (int st = initialize_providers(0)) return st;
  const void* saved = CMI_Repair_Log::current_owner;
  CMI_Repair_Log::current_owner = this;
  for (auto& action : m_actions) {
    if (action->get_resource()->do_one_action(*action) == CMI_ST_OK)
      (void)action->get_task()->do_one_action(*action);
  }
  int st = commit_providers();
  CMI_Repair_Log::current_owner = saved;
  return st;
}
