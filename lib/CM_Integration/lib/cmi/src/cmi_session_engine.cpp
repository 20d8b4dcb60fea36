// cmi_session_engine.cpp -- the session base: factory, provider
// initialisation, the commit of queued actions and the provider commit.
#include "cmi/cmi_session_engine.h"

#include <algorithm>

#include "cmi/cmi_sessions.h"

#include "cmi/cmi_config.h"
#include "cmi/cmi_custom_options.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_provider_credentials.h"
#include "cmi/cmi_provider_response.h"
#include "cmi/cmi_repair_log.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "cmi_object_text.h"
#include "sum/sum_imsg.h"
#include "vob/vob.h"
#include "ks/sysutl.h"
#include "tbs/log.h"

namespace {

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

struct FactoryRow {
  int code;
  const char* trace;
};

// Operation codes with a session, and the name traced for each.
const FactoryRow kFactory[] = {{6, "CMI_Session_RmBrtype"},    {10, "CMI_Session_Checkout"},
                               {11, "CMI_Session_Mkelem"},     {12, "CMI_Session_MkBranch"},
                               {13, "CMI_Session_Checkin"},    {14, "CMI_Session_RmElement"},
                               {15, "CMI_Session_RmBranch"},   {16, "CMI_Session_RmVersion"},
                               {27, "CMI_Session_UnCheckout"}, {95, "CMI_Session_SetActivity"}};

std::string cmi__response_text(const std::string& output, CMI_Provider_Response& response,
                               bool& parsed) {
  parsed = response.parse(output) == 0;
  if (!parsed) return CMI_Util::format(cat(), CMI_MSG_BAD_RESPONSE, output.c_str());
  return response.get_summary();
}

// Adds the credentials to the provider's init document; false when it does
// not parse.
bool cmi__init_with_credentials(const CMI_Provider& provider, const CMI_Provider_Credentials& creds,
                                std::string& input) {
  std::shared_ptr<CMI_JSON_Object> doc = cmi__object_from_text(provider.get_init_data());
  if (!doc) return false;
  CMI_Provider_Credentials::UserPassword up = creds.get_credentials();
  doc->add_pair("username", std::make_shared<CMI_JSON_Value>(up.first));
  doc->add_pair("password", std::make_shared<CMI_JSON_Value>(up.second));
  input = doc->get_JSON_string();
  return true;
}

// The response's status code, -1 when it does not parse.
int cmi__status_code(const std::string& response) {
  CMI_Provider_Response r;
  if (r.parse(response) != 0) return -1;
  return std::atoi(r.get_status_code().c_str());
}

std::unique_ptr<CMI_Session> cmi__new_session(int operation) {
  switch (operation) {
    case 6:
      return std::make_unique<CMI_Session_Rmbrtype>();
    case 10:
      return std::make_unique<CMI_Session_Checkout>();
    case 11:
      return std::make_unique<CMI_Session_Mkelem>();
    case 12:
      return std::make_unique<CMI_Session_Mkbranch>();
    case 13:
      return std::make_unique<CMI_Session_Checkin>();
    case 14:
      return std::make_unique<CMI_Session_Rmelem>();
    case 15:
      return std::make_unique<CMI_Session_Rmbranch>();
    case 16:
      return std::make_unique<CMI_Session_Rmver>();
    case 27:
      return std::make_unique<CMI_Session_Uncheckout>();
    case 95:
      return std::make_unique<CMI_Session_SetActivity>();
    default:
      return std::make_unique<CMI_Session>(operation);
  }
}

}  // namespace

CMI_Repair_Owner::CMI_Repair_Owner(const void* session) : m_saved(CMI_Repair_Log::current_owner) {
  CMI_Repair_Log::current_owner = session;
}

CMI_Repair_Owner::~CMI_Repair_Owner() {
  CMI_Repair_Log::current_owner = m_saved;
}

CMI_Session::CMI_Session(int operation) : m_operation(operation) {}

CMI_Session::~CMI_Session() {
  // Entries this session left in the pending list would name its freed
  // actions' objects at a later commit failure.
  CMI_Repair_Log::drop_pending(this);
  m_actions.clear();
  m_versions.clear();
  m_providers.clear();
}

std::string CMI_Session::get_operation_name() const {
  return "vob_op_" + std::to_string(m_operation);
}

int CMI_Session::check_initialized(const char* file, int line) const {
  if (m_initialized) return CMI_ST_OK;
  const char* text = imsg_get_text(cat(), CMI_MSG_INTERNAL);
  tbs_log_int_error("cmi", text ? text : "internal error", file, line);
  return CMI_ST_INVALID_CALL;
}

int CMI_Session::get_session(int operation, std::unique_ptr<CMI_Session>& out) {
  CMI_Trace trace("CMI", "CMI_Session", "get_session");
  out.reset();
  if (!CMI_Config::getInstance().cmi_enabled()) {
    trace.writeTrace(4, "CMI is disabled in cmi.conf.");
    return CMI_ST_NOT_IN_FORCE;
  }
  for (const FactoryRow& row : kFactory) {
    if (row.code == operation) {
      trace.writeTrace(4, "%s", row.trace);
      out = cmi__new_session(operation);
      return CMI_ST_OK;
    }
  }
  std::string name = "vob_op_" + std::to_string(operation);
  if (operation == 58)
    trace.writeTrace(4, "CMI_Session_MkActivity");
  else
    trace.writeTrace(4, "Operation %s will not be supported", name.c_str());
  trace.writeTrace(4, "Operation %s not supported in Change Management Integration", name.c_str());
  return CMI_ST_OK;
}

int CMI_Session::Init() {
  m_versions.clear();
  m_providers.clear();
  m_actions.clear();
  m_initialized = 1;
  return CMI_ST_OK;
}

int CMI_Session::Preop(const char*, vob_vob_h_t_struct*, uint32_t, uint32_t, const char*) {
  return check_initialized(__FILE__, __LINE__);
}

int CMI_Session::Postop(const char*, vob_vob_h_t_struct*, uint32_t, const char*, uint32_t,
                        const char*) {
  return check_initialized(__FILE__, __LINE__);
}

int CMI_Session::PreopList(const char*, vob_vob_h_t_struct*, int, cmi_task_check_t*) {
  return check_initialized(__FILE__, __LINE__);
}

CMI_TVVersion* CMI_Session::find_version(const std::string& name) const {
  auto it = m_versions.find(name);
  return it == m_versions.end() ? nullptr : it->second;
}

CMI_TVResource* CMI_Session::keep_resource(std::unique_ptr<CMI_TVResource> resource) {
  m_resources.push_back(std::move(resource));
  return m_resources.back().get();
}

void CMI_Session::remove_action(const CMI_Action& action) {
  for (auto it = m_actions.begin(); it != m_actions.end(); ++it) {
    if (it->get() == &action || **it == action) {
      m_actions.erase(it);
      return;
    }
  }
}

void CMI_Session::remove_all_actions_tv(const CMI_TVResource& resource) {
  CMI_Trace trace("CMI", "CMI_Session", "remove_all_actions_tv");
  size_t before = m_actions.size();
  std::erase_if(m_actions, [&resource](const std::unique_ptr<CMI_Action>& a) {
    CMI_TVResource* r = a->get_resource();
    return r && (r == &resource || r->is_same_resource(resource));
  });
  trace.writeTrace(4, "%d removed", static_cast<int>(before - m_actions.size()));
}

void CMI_Session::remove_all_actions_cm(const CMI_CMResource& task) {
  CMI_Trace trace("CMI", "CMI_Session", "remove_all_actions_cm");
  size_t before = m_actions.size();
  std::erase_if(m_actions, [&task](const std::unique_ptr<CMI_Action>& a) {
    CMI_CMResource* t = a->get_task();
    return t && (t == &task || t->is_same_resource(task));
  });
  trace.writeTrace(4, "%d removed", static_cast<int>(before - m_actions.size()));
}

int CMI_Session::initialize_web_provider(CMI_Provider& provider, std::string& response) {
  CMI_Trace trace("CMI", "CMI_Session", "initialize_web_provider");
  CMI_Provider_Credentials creds(provider.get_name(), provider.get_context_property());
  for (;;) {
    if (creds.get_user_name().empty()) {
      int st = creds.lookup_creds_from_tvrc_callback();
      if (st != 0) {
        creds.reset_retry();
        return st;
      }
    }
    std::string input;
    if (!cmi__init_with_credentials(provider, creds, input)) {
      trace.writeTrace(4, "Failed to parse provider's init data.");
      creds.reset_retry();
      return CMI_ST_FAILURE;
    }
    response.clear();  // an initialised provider answers without a document
    int st = provider.initialize(input, response);
    trace.writeTrace(4, "Return status = %d, message = %s", st, response.c_str());
    if (cmi__status_code(response) == 10006) {
      creds.clear_credentials();
      creds.increment_retry();
      continue;
    }
    creds.reset_retry();
    return CMI_ST_OK;
  }
}

int CMI_Session::initialize_local_provider(CMI_Provider& provider, std::string& response) {
  CMI_Trace trace("CMI", "CMI_Session", "initialize_local_provider");
  CMI_Provider_Credentials creds(provider.get_name(), provider.get_context_property());
  int status = CMI_ST_OK;
  bool prompt = false;
  if (!creds.get_user_name().empty()) {
    trace.writeTrace(4, "Using cached credentials");
    std::string input;
    if (!cmi__init_with_credentials(provider, creds, input)) {
      trace.writeTrace(4, "Failed to parse provider's init data.");
      creds.reset_retry();
      return CMI_ST_FAILURE;
    }
    response.clear();  // an initialised provider answers without a document
    int st = provider.initialize(input, response);
    trace.writeTrace(4, "Return status = %d", st);
    int code = cmi__status_code(response);
    if (code == 10006) {
      trace.writeTrace(4, "Cached credentials authorization failure");
      creds.clear_credentials();
      creds.increment_retry();
      prompt = true;
    } else if (code == -1) {
      creds.reset_retry();
    }
  } else {
    trace.writeTrace(4, "Checking for registered credentials");
    response.clear();
    int st = provider.initialize(provider.get_init_data(), response);
    trace.writeTrace(4, "Return status = %d", st);
    int code = cmi__status_code(response);
    if (code == 10006) {
      trace.writeTrace(4, "Registered credentials authorization failure");
      creds.increment_retry();
      prompt = true;
    } else if (code == 10005) {
      trace.writeTrace(4, "Registered credentials not found");
      prompt = true;
    } else {
      creds.reset_retry();
    }
  }
  if (prompt) {
    trace.writeTrace(4, "Prompting the user for credentials");
    for (;;) {
      if (creds.get_user_name().empty() && creds.lookup_creds_from_tvrc_callback() != 0) {
        trace.writeTrace(4, "User cancelled login prompt");
        creds.reset_retry();
        status = CMI_ST_FAILURE;
        break;
      }
      trace.writeTrace(4, "Got credentials from user prompt");
      std::string input;
      if (!cmi__init_with_credentials(provider, creds, input)) {
        trace.writeTrace(4, "Failed to parse provider's init data.");
        creds.reset_retry();
        status = CMI_ST_FAILURE;
        break;
      }
      response.clear();  // an initialised provider answers without a document
      int st = provider.initialize(input, response);
      trace.writeTrace(4, "Return status = %d", st);
      int code = cmi__status_code(response);
      if (code == 10006) {
        creds.clear_credentials();
        creds.increment_retry();
        continue;
      }
      creds.reset_retry();
      if (code == 10010) {
        CMI_Provider_Response r;
        (void)r.parse(response);
        CMI_Log::write_log(CMI_LOG_WARN, cat(), 147, r.get_summary().c_str());
      }
      break;
    }
  }
  trace.writeTrace(4, "Returning status: %d", status);
  return status;
}

int CMI_Session::initialize_providers(int report) {
  CMI_Trace trace("CMI", "CMI_Session", "initialize_providers");
  if (int st = check_initialized(__FILE__, __LINE__)) return st;
  std::string running;
  bool failed = false;
  for (CMI_Provider* provider : m_providers) {
    trace.writeTrace(4, "Calling initialize for provider context %s with instr %s",
                     provider->get_name().c_str(), provider->get_context().c_str());
    std::string response;
    int status = CMI_ST_OK, creds = CMI_ST_OK;
    if (CMI_Util::is_utv_server_env())
      creds = initialize_web_provider(*provider, response);
    else if (ks_gex_dynamic())
      creds = initialize_local_provider(*provider, response);
    else
      status = provider->initialize(provider->get_init_data(), response);
    trace.writeTrace(4, "Return status = %d, message = %s", status, response.c_str());
    if (status != CMI_ST_OK) {
      CMI_Provider_Response r;
      bool parsed = false;
      std::string text = cmi__response_text(response, r, parsed);
      if (parsed && report)
        imsg_print(IMSG_ERROR, cat(), 65, provider->get_name().c_str(),
                   r.get_error_message().c_str());
      running += text;
      failed = true;
    } else if (creds != CMI_ST_OK) {
      CMI_Log::write_log(CMI_LOG_ERROR, cat(), 145, provider->get_name().c_str());
      failed = true;
    }
  }
  if (failed) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), 30, running.c_str());
    return CMI_ST_FAILURE;
  }
  return CMI_ST_OK;
}

int CMI_Session::commit_providers() {
  CMI_Trace trace("CMI", "CMI_Session", "commit_providers");
  if (int st = check_initialized(__FILE__, __LINE__)) return st;
  if (m_providers.empty()) {
    CMI_Log::write_log(CMI_LOG_INFO, cat(), 45);
    return CMI_ST_OK;
  }
  std::string running;
  bool failed = false;
  int position = 0;
  // One provider instance serves every task of its name: it commits once.
  std::vector<const CMI_Provider*> done;
  for (CMI_Provider* provider : m_providers) {
    if (std::find(done.begin(), done.end(), provider) != done.end()) continue;
    done.push_back(provider);
    std::string output;
    int st = provider->commit(provider->get_context(), output);
    trace.writeTrace(4, "Return status from commit = %d (%s)", st, output.c_str());
    if (st != CMI_ST_OK) {
      CMI_Provider_Response r;
      bool parsed = false;
      std::string text = cmi__response_text(output, r, parsed);
      trace.writeTrace(4, "[%d] %s", position, text.c_str());
      running += text;
      failed = true;
      CMI_Repair_Log::write_repair_log_for_provider(*provider);
    }
    ++position;
  }
  if (failed) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), 31, running.c_str());
    return CMI_ST_FAILURE;
  }
  CMI_Log::write_log(CMI_LOG_INFO, cat(), 45);
  return CMI_ST_OK;
}

void CMI_Session::write_associations(bool others_write) {
  CMI_Trace trace("CMI", "CMI_Session", "write_associations");
  std::vector<std::pair<vob_vob_h_t_struct*, std::vector<CMI_Action*>>> groups;
  for (auto& action : m_actions) {
    auto* version = dynamic_cast<CMI_TVVersion*>(action->get_resource());
    bool association = action->get_kind() == CMI_ACTION_ASSOCIATE && action->get_task();
    if (!association || !version) {
      if (others_write && action->get_resource()) return;
      continue;
    }
    if (!version->get_dbid() || !version->get_vob()) continue;
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const auto& e) { return e.first == version->get_vob(); });
    if (g == groups.end()) g = groups.insert(groups.end(), {version->get_vob(), {}});
    g->second.push_back(action.get());
  }
  for (auto& [vob, actions] : groups) {
    // One association gains nothing from a change of its own.
    if (actions.size() < 2) continue;
    int level = -1;
    if (CMI_TVVob(vob).get_feature_level(level) != CMI_ST_OK) continue;
    // A failed attempt says nothing: the actions then write one at a
    // time and report for themselves.
    SUM_ImsgRedirector quiet;
    if (vob_change_begin(vob) != 0) continue;
    bool ok = true;
    for (CMI_Action* a : actions) {
      auto* version = static_cast<CMI_TVVersion*>(a->get_resource());
      if (version->write_task_in_change(a->get_task()->get_name(), level) != CMI_ST_OK) {
        ok = false;
        break;
      }
    }
    ok = vob_change_end(vob, ok ? 1 : 0) == 0 && ok;
    trace.writeTrace(4, "%d associations in one change: %s", static_cast<int>(actions.size()),
                     ok ? "written" : "dropped");
    if (!ok) continue;
    for (CMI_Action* a : actions)
      static_cast<CMI_TVVersion*>(a->get_resource())->mark_written(a->get_task()->get_name());
  }
}

int CMI_Session::commit_actions(bool repository_side) {
  CMI_Trace trace("CMI", "CMI_Session", "Commit");
  if (int st = check_initialized(__FILE__, __LINE__)) return st;
  std::string name = get_operation_name();
  if (m_actions.empty()) {
    trace.writeTrace(4, "No actions to commit starting for %s", name.c_str());
    return CMI_ST_OK;
  }
  trace.writeTrace(4, "Commit starting for %s", name.c_str());
  if (initialize_providers(0) != CMI_ST_OK) return CMI_ST_FAILURE;
  trace.writeTrace(4, "Number of actions to perform %d", static_cast<int>(m_actions.size()));
  if (repository_side) write_associations(true);
  // Entries the task objects queue meanwhile belong to this session.
  const void* saved = CMI_Repair_Log::current_owner;
  CMI_Repair_Log::current_owner = this;
  bool failed = false;
  for (auto& action : m_actions) {
    if (repository_side && action->get_resource()) {
      int st = action->get_resource()->do_one_action(*action);
      trace.writeTrace(4, "Repository side status = %d", st);
      if (st != CMI_ST_OK) {
        failed = true;
        continue;
      }
    }
    int st = action->get_task() ? action->get_task()->do_one_action(*action) : CMI_ST_FAILURE;
    trace.writeTrace(4, "Provider side status = %d", st);
    if (st != CMI_ST_OK) failed = true;
  }
  int st = commit_providers();
  CMI_Repair_Log::current_owner = saved;
  return (st != CMI_ST_OK || failed) ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_Session::Commit() {
  return commit_actions(true);
}

int CMI_Session::Commit_CM() {
  return commit_actions(false);
}

namespace {

// One provider initialised in the mode of the process; 0, or 200001 with
// the failure logged (and message 65 printed).
int cmi__init_one(CMI_Session& session, CMI_Provider& provider) {
  std::string response;
  int status = CMI_ST_OK, creds = CMI_ST_OK;
  if (CMI_Util::is_utv_server_env())
    creds = session.initialize_web_provider(provider, response);
  else if (ks_gex_dynamic())
    creds = session.initialize_local_provider(provider, response);
  else
    status = provider.initialize(provider.get_init_data(), response);
  if (status != CMI_ST_OK) {
    CMI_Provider_Response r;
    bool parsed = false;
    std::string text = cmi__response_text(response, r, parsed);
    imsg_print(IMSG_ERROR, cat(), 65, provider.get_name().c_str(), r.get_error_message().c_str());
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), 30, text.c_str());
    return CMI_ST_FAILURE;
  }
  if (creds != CMI_ST_OK) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), 145, provider.get_name().c_str());
    return CMI_ST_FAILURE;
  }
  return CMI_ST_OK;
}

}  // namespace

int CMI_Session::check_providers(const std::map<std::string, CMI_Provider*>& providers,
                                 const std::vector<std::string>& tasks) {
  CMI_Trace trace("CMI", "CMI_Session", "check_providers");
  int result = CMI_ST_OK;
  for (const auto& [name, provider] : providers) {
    const CMI_CustomOptions* opts = provider->get_cmi_custom_options();
    bool verify_prov = false, verify_user = false, validate = false;
    if (opts) {
      struct {
        const char* key;
        int (*read)(const CMI_CustomOptions*, bool&);
        bool* out;
      } keys[] = {{"ciVerifyProv", CMI_CustomActivityOptions::is_ci_verify_prov, &verify_prov},
                  {"ciVerifyUser", CMI_CustomActivityOptions::is_ci_verify_user, &verify_user},
                  {"validate", CMI_CustomActivityOptions::is_validate_base, &validate}};
      for (auto& k : keys) {
        if (int st = k.read(opts, *k.out)) {
          trace.writeTrace(4, "Unable to get provider's \"%s\" value!", k.key);
          return st;
        }
        if (*k.out) trace.writeTrace(4, "Provider's \"%s\" value is true.\n", k.key);
      }
    }
    std::vector<std::string> own;
    if (validate)
      for (const auto& t : tasks)
        if (CMI_Util::extract_prov_name(t) == provider->get_name()) own.push_back(t);
    if (own.empty()) validate = false;
    if (!verify_prov && !verify_user && !validate) continue;
    if (int st = cmi__init_one(*this, *provider)) return st;
    if (verify_prov || verify_user) {
      std::string response;
      int st = provider->connect(provider->get_init_data(), response);
      if (st == CMI_ST_OK) continue;
      CMI_Provider_Response r;
      bool parsed = false;
      std::string text = cmi__response_text(response, r, parsed);
      int code = parsed ? std::atoi(r.get_status_code().c_str()) : 0;
      trace.writeTrace(4, "Provider connect status code is \"%d\".\n", code);
      if (code == 10006) {
        // Message 75 names a task and a provider: here the provider and
        // what it answered.
        if (verify_user) {
          CMI_Log::write_log(CMI_LOG_ERROR, cat(), 75, name.c_str(), text.c_str());
          result = st;
        } else {
          result = CMI_ST_OK;
        }
      } else if (code == 10009) {
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), 148, text.c_str());
        result = st;
      } else {
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), 149, text.c_str());
        result = st;
      }
      trace.writeTrace(4, "Provider failed to connect to server! Authentication error: \"%s\"\n",
                       text.c_str());
      return result;
    }
    for (const auto& t : own) {
      CMI_CMObject* task = CMI_CMObject::get_cmobject(t);
      if (!task) {
        trace.writeTrace(4, "A Change Management task failed to initialize! \"%s\"\n", t.c_str());
        return CMI_ST_FAILURE;
      }
      std::string input = task->get_JSON_string();
      trace.writeTrace(4, "Calling m_provider->get_task with %s", input.c_str());
      std::string response;
      int st = provider->get_task(input, response);
      trace.writeTrace(4, "Return status from get_task = %d, msg = %s", st, response.c_str());
      CMI_Provider_Response r;
      bool parsed = false;
      std::string text = cmi__response_text(response, r, parsed);
      int code = parsed ? std::atoi(r.get_status_code().c_str()) : 0;
      if (parsed) trace.writeTrace(4, "Message returned from provider : %s", text.c_str());
      if (parsed && st == CMI_ST_OK && code == 0) continue;
      const char* task_name = t.c_str();
      const char* prov = name.c_str();
      if (code == 10005) {
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), 68, task_name, text.c_str());
        imsg_print(IMSG_ERROR, cat(), 68, task_name, prov);
      } else if (code == 10006) {
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), 75, task_name, text.c_str());
        imsg_print(IMSG_ERROR, cat(), 75, task_name, prov);
      } else if (code == 10009) {
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), 76, task_name, text.c_str());
        imsg_print(IMSG_ERROR, cat(), 76, task_name, prov);
      } else {
        CMI_Log::write_log(CMI_LOG_ERROR, cat(), 146, text.c_str());
        imsg_print(IMSG_ERROR, cat(), 77, task_name, prov);
      }
      return CMI_ST_FAILURE;
    }
  }
  return result;
}
