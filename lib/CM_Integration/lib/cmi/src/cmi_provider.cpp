// cmi_provider.cpp -- providers at run time, the registry, and provider
// configuration documents read, rewritten and listed.

#include "cmi/cmi_provider.h"

#include <cstdint>

#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_util.h"
#include "cmi_object_text.h"

CMI_ProviderMap CMI_Provider::provider_list;

namespace {

// The option keys an entry's custom options are read with.
const std::vector<std::string>& cmi__option_keys() {
  static const std::vector<std::string> keys = {
      "activityFormat", "validate",    "validateTaskMatch", "ciVerifyProv",
      "ciVerifyUser",   "reqProvTask", "reqAnyTask",
  };
  return keys;
}

bool cmi__secret_key(const std::string& key) {
  std::string lower;
  for (char c : key) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower.find("password") != std::string::npos;
}

// A copy of a node in which every value under a key that mentions a
// password is "****", for listings a user may paste anywhere.
CMI_JSON_Ptr cmi__masked_copy(const CMI_JSON_Ptr& node) {
  if (!node) return node;
  if (node->get_type() == JSON_OBJECT) {
    auto out = std::make_shared<CMI_JSON_Object>();
    for (const auto& [k, v] : static_cast<const CMI_JSON_Object&>(*node))
      out->add_pair(
          k, cmi__secret_key(k) ? std::make_shared<CMI_JSON_Value>("****") : cmi__masked_copy(v));
    return out;
  }
  if (node->get_type() == JSON_ARRAY) {
    auto out = std::make_shared<CMI_JSON_Array>();
    for (const auto& v : static_cast<const CMI_JSON_Array&>(*node))
      out->add_entry(cmi__masked_copy(v));
    return out;
  }
  return node;
}

// "    key : value\n" for every member of an object text.
std::string cmi__member_lines(const std::string& text) {
  std::string lines;
  std::shared_ptr<CMI_JSON_Object> obj = cmi__object_from_text(text);
  if (!obj) return lines;
  for (const auto& [k, v] : *obj) {
    std::string value =
        cmi__secret_key(k) ? std::string("****") : (v ? cmi__masked_copy(v)->toString() : "");
    if (v && v->get_type() == JSON_VALUE) value = cmi__unprotect_text(value);
    lines += "    " + cmi__unprotect_text(k) + " : " + value + "\n";
  }
  return lines;
}

// The plain text of a member, or false when it is missing.
bool cmi__member_text(const CMI_JSON_Object& entry, const std::string& key, std::string& out) {
  CMI_JSON_Ptr v = entry.get_value(key);
  if (!v) return false;
  out = v->get_type() == JSON_VALUE ? v->toString() : v->get_JSON_string();
  return true;
}

}  // namespace

CMI_Provider::CMI_Provider() = default;

CMI_Provider::CMI_Provider(const CMI_ProviderConfiguration& config) : m_config(config) {}

CMI_Provider::CMI_Provider(const std::string& type, const std::string& version,
                           const std::string& name, const std::string& context, bool enabled,
                           std::unique_ptr<CMI_CustomOptions> options, int load)
    : m_config(type, version, name, context, enabled, std::move(options)), m_load(load) {
  if (load) m_api = CMI_ProviderAPI::get_provider_api(type, version);
}

CMI_Provider::CMI_Provider(const std::string& type, const std::string& version,
                           const std::string& name, const std::string& description,
                           const std::string& context, const std::string& project_context,
                           bool enabled, std::unique_ptr<CMI_CustomOptions> options, int load)
    : m_config(type, version, name, description, context, project_context, enabled,
               std::move(options)),
      m_load(load) {
  if (load) m_api = CMI_ProviderAPI::get_provider_api(type, version);
}

CMI_Provider::CMI_Provider(const CMI_Provider& other)
    : m_instance(other.m_instance),
      m_initialized(0),
      m_config(other.m_config),
      m_api(other.m_api),
      m_load(other.m_load) {}

CMI_Provider& CMI_Provider::operator=(const CMI_Provider& other) {
  if (this != &other) {
    m_instance = other.m_instance;
    m_initialized = other.m_initialized;
    m_config = other.m_config;
    m_api = other.m_api;
    m_load = other.m_load;
  }
  return *this;
}

CMI_Provider::~CMI_Provider() = default;

std::string CMI_Provider::get_JSON_string(int form) const {
  std::string out;
  m_config.get_string_value(out, form);
  return out;
}

std::string CMI_Provider::get_context_property() const {
  std::shared_ptr<CMI_JSON_Object> ctx = m_config.get_prov_and_proj_ctx();
  return ctx ? ctx->get_JSON_string() : std::string();
}

std::string CMI_Provider::get_context_string() const {
  std::shared_ptr<CMI_JSON_Object> ctx = cmi__object_from_text(m_config.get_context());
  return ctx ? ctx->toString() : std::string();
}

bool CMI_Provider::requires_task() const {
  CMI_CustomOptions* opts = m_config.get_cmi_custom_options();
  if (!opts) return true;
  bool out = true;
  CMI_CustomActivityOptions::requires_prov_task(opts, out);
  return out;
}

bool CMI_Provider::global_requires_task() const {
  CMI_CustomOptions* opts = m_config.get_cmi_custom_options();
  if (!opts) return true;
  bool out = false;
  CMI_CustomActivityOptions::global_requires_prov_task(opts, out);
  return out;
}

int CMI_Provider::get_validate_task_match_str(std::string& out) const {
  CMI_Trace trace("CMI", "CMI_Provider", "get_validate_task_match_str");
  CMI_CustomOptions* opts = m_config.get_cmi_custom_options();
  if (!opts) {
    trace.writeTrace(4, "No custom options defined for provider");
    return CMI_ST_OK;
  }
  return CMI_CustomActivityOptions::get_validate_task_match_string(opts, out);
}

int CMI_Provider::finish_call(const CMI_Trace& trace, int status, const char* name, char* slot,
                              std::string& output) const {
  if (trace.shouldTrace(4)) {
    // Responses may echo the initialisation document: shown masked.
    std::string shown = slot ? CMI_JSON_Base::mask_document(slot) : std::string("null");
    if (std::string(name) == "initialize")
      trace.writeTrace(4, "return from %s = %d %s (%p)", name, status, shown.c_str(), m_instance);
    else
      trace.writeTrace(4, "return from %s = %d %s", name, status, shown.c_str());
  }
  if (slot) {
    output = slot;
    delete[] slot;
  }
  return status;
}

int CMI_Provider::call_op(CMI_ProviderAPI::Op op, const char* name, const std::string& input,
                          std::string& output) {
  CMI_Trace trace("CMI", "CMI_Provider", name);
  bool lookup = op == CMI_ProviderAPI::OP_QUERY || op == CMI_ProviderAPI::OP_GET_TASK;
  if (!m_api) {
    if (lookup) trace.writeTrace(4, "Provider not found");
    return CMI_ST_NO_PROVIDER;
  }
  if (!m_initialized && op != CMI_ProviderAPI::OP_CONNECT) {
    if (lookup) trace.writeTrace(4, "Provider not initialized");
    return CMI_ST_NO_OPERATION;
  }
  if (op == CMI_ProviderAPI::OP_ASSOCIATE)
    trace.writeTrace(4, "Calling associate on provider %lx",
                     static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_instance)));
  char* slot = nullptr;
  int status;
  switch (op) {
    case CMI_ProviderAPI::OP_ASSOCIATE:
      status = m_api->associate(m_instance, input.c_str(), &slot);
      break;
    case CMI_ProviderAPI::OP_COMMIT:
      status = m_api->commit(m_instance, input.c_str(), &slot);
      break;
    case CMI_ProviderAPI::OP_DISASSOCIATE:
      status = m_api->disassociate(m_instance, input.c_str(), &slot);
      break;
    case CMI_ProviderAPI::OP_VALIDATE:
      status = m_api->validate(m_instance, input.c_str(), &slot);
      break;
    case CMI_ProviderAPI::OP_QUERY:
      status = m_api->query(m_instance, input.c_str(), &slot);
      break;
    case CMI_ProviderAPI::OP_GET_TASK:
      status = m_api->get_task(m_instance, input.c_str(), &slot);
      break;
    case CMI_ProviderAPI::OP_TRANSITION:
      status = m_api->transition(m_instance, input.c_str(), &slot);
      break;
    case CMI_ProviderAPI::OP_CONNECT:
      status = m_api->connect(m_instance, input.c_str(), &slot);
      break;
    default:
      return CMI_ST_NO_OPERATION;
  }
  return finish_call(trace, status, name, slot, output);
}

int CMI_Provider::initialize(const std::string& input, std::string& output) {
  CMI_Trace trace("CMI", "CMI_Provider", "initialize");
  if (!m_api) {
    trace.writeTrace(4, "Provider not found");
    return CMI_ST_NO_PROVIDER;
  }
  if (m_initialized) return CMI_ST_OK;
  char* slot = nullptr;
  int status = m_api->initialize(&m_instance, input.c_str(), &slot);
  finish_call(trace, status, "initialize", slot, output);
  if (status == CMI_ST_OK) m_initialized = 1;
  return status;
}

int CMI_Provider::associate(const std::string& in, std::string& out) {
  return call_op(CMI_ProviderAPI::OP_ASSOCIATE, "associate", in, out);
}
int CMI_Provider::disassociate(const std::string& in, std::string& out) {
  return call_op(CMI_ProviderAPI::OP_DISASSOCIATE, "disassociate", in, out);
}
int CMI_Provider::transition(const std::string& in, std::string& out) {
  return call_op(CMI_ProviderAPI::OP_TRANSITION, "transition", in, out);
}
int CMI_Provider::commit(const std::string& in, std::string& out) {
  return call_op(CMI_ProviderAPI::OP_COMMIT, "commit", in, out);
}
int CMI_Provider::validate(const std::string& in, std::string& out) {
  return call_op(CMI_ProviderAPI::OP_VALIDATE, "validate", in, out);
}
int CMI_Provider::query(const std::string& in, std::string& out) {
  return call_op(CMI_ProviderAPI::OP_QUERY, "query", in, out);
}
int CMI_Provider::get_task(const std::string& in, std::string& out) {
  return call_op(CMI_ProviderAPI::OP_GET_TASK, "get_task", in, out);
}
int CMI_Provider::connect(const std::string& in, std::string& out) {
  return call_op(CMI_ProviderAPI::OP_CONNECT, "connect", in, out);
}

std::unique_ptr<CMI_Provider> CMI_Provider::get_one_provider(const CMI_JSON_Object& entry,
                                                             int load) {
  CMI_Trace trace("CMI", "CMI_Provider", "get_one_provider");
  std::string type, version, name, description, context, project_context, enabled_text;
  if (!cmi__member_text(entry, CMI_ProviderConfiguration::PROVIDER_TYPE, type) ||
      !cmi__member_text(entry, CMI_ProviderConfiguration::PROVIDER_VERSION, version) ||
      !cmi__member_text(entry, CMI_ProviderConfiguration::PROVIDER_NAME, name))
    return nullptr;
  CMI_JSON_Ptr ctx = entry.get_value(CMI_ProviderConfiguration::PROVIDER_CONTEXT);
  if (!ctx) return nullptr;
  context = ctx->get_JSON_string();
  if (!cmi__member_text(entry, CMI_ProviderConfiguration::PROVIDER_DESCRIPTION, description))
    trace.writeTrace(4, " no provider description found");
  description = cmi__unprotect_text(description);
  if (CMI_JSON_Ptr pctx = entry.get_value(CMI_ProviderConfiguration::PROVIDER_PROJECT_CONTEXT))
    project_context = pctx->get_JSON_string();
  bool enabled = true;
  if (cmi__member_text(entry, CMI_ProviderConfiguration::PROVIDER_IS_ENABLED, enabled_text))
    enabled = CMI_Util::string_to_bool(enabled_text);
  std::unique_ptr<CMI_CustomOptions> options;
  if (CMI_JSON_Ptr opts = entry.get_value(CMI_ProviderConfiguration::CMI_CUSTOM_OPTIONS))
    options = CMI_CustomOptionsParser::parse(cmi__option_keys(), opts->get_JSON_string());
  if (trace.shouldTrace(4))
    trace.writeTrace(4, "type=%s, version=%s, name=%s, desc=%s, context=%s,proj_context=%s",
                     type.c_str(), version.c_str(), name.c_str(), description.c_str(),
                     CMI_JSON_Base::mask_document(context.c_str()).c_str(),
                     CMI_JSON_Base::mask_document(project_context.c_str()).c_str());
  return std::make_unique<CMI_Provider>(type, version, name, description, context, project_context,
                                        enabled, std::move(options), load);
}

int CMI_Provider::get_or_register_providers(const std::string& text, bool do_register,
                                            CMI_ProviderMap* map, int load) {
  CMI_Trace trace("CMI", "CMI_Provider", "get_or_register_providers");
  CMI_ProviderMap& into = do_register ? provider_list : *map;
  CMI_Parser parser(text);
  int status = parser.parse();
  if (status != CMI_ST_OK) return status;
  std::shared_ptr<CMI_JSON_Object> doc = parser.object();
  if (!doc) return CMI_ST_NO_PROVIDER;
  CMI_JSON_Ptr list = doc->get_value(CMI_ProviderConfiguration::PROVIDER_KEY);
  if (!list) {
    trace.writeTrace(4, "Provider not found");
    return CMI_ST_NO_PROVIDER;
  }
  bool refused = false;
  auto take = [&](const CMI_JSON_Ptr& node) {
    if (!node || node->get_type() != JSON_OBJECT) {
      refused = true;
      return;
    }
    std::unique_ptr<CMI_Provider> p =
        get_one_provider(static_cast<const CMI_JSON_Object&>(*node), load);
    if (!p) {
      refused = true;
      return;
    }
    std::string name = p->get_name();
    into.emplace(name, std::move(p));  // the first provider of a name stays
  };
  if (list->get_type() == JSON_OBJECT) {
    take(list);
  } else if (list->get_type() == JSON_ARRAY) {
    for (const CMI_JSON_Ptr& e : static_cast<const CMI_JSON_Array&>(*list)) take(e);
  } else {
    trace.writeTrace(4, "Invalid provider type %s", list->get_type_string());
    return CMI_ST_BAD_ENTRY;
  }
  return refused ? CMI_ST_BAD_ENTRY : CMI_ST_OK;
}

int CMI_Provider::register_providers(const std::string& text, int load) {
  CMI_Trace trace("CMI", "CMI_Provider", "register_providers");
  trace.writeTrace(4, "[Before]Number of providers %d", static_cast<int>(provider_list.size()));
  int status = get_or_register_providers(text, true, nullptr, load);
  trace.writeTrace(4, "[After]Number of providers %d", static_cast<int>(provider_list.size()));
  return status;
}

int CMI_Provider::get_providers(const std::string& text, CMI_ProviderMap& map, int load) {
  CMI_Trace trace("CMI", "CMI_Provider", "get_providers");
  return get_or_register_providers(text, false, &map, load);
}

std::unique_ptr<CMI_Provider> CMI_Provider::get_provider_instance(const CMI_ProviderMap& map,
                                                                  const std::string& name) {
  CMI_Trace trace("CMI", "CMI_Provider", "get_provider_instance");
  bool verbose = trace.shouldTrace(4);
  if (verbose) {
    trace.writeTrace(4, "Looking for provider [%s] (size of provider list %d)", name.c_str(),
                     static_cast<int>(map.size()));
    for (const auto& [key, p] : map) {
      trace.writeTrace(4, "Key is [%s]", key.c_str());
      if (key == name) trace.writeTrace(4, "Found it");
    }
  }
  auto it = map.find(name);
  if (it == map.end() || !it->second) return nullptr;
  trace.writeTrace(4, "Found provider [%s]", name.c_str());
  return std::make_unique<CMI_Provider>(*it->second);
}

std::unique_ptr<CMI_Provider> CMI_Provider::get_provider_instance(const std::string& name) {
  return get_provider_instance(provider_list, name);
}

std::unique_ptr<CMI_Provider> CMI_Provider::get_provider_instance(const std::string& text,
                                                                  const std::string& name) {
  CMI_Trace trace("CMI", "CMI_Provider", "get_provider_instance");
  if (text.empty()) {
    trace.writeTrace(4, "No providers");
    return nullptr;
  }
  CMI_ProviderMap map;
  if (get_or_register_providers(text, false, &map, 0) != CMI_ST_OK) return nullptr;
  return get_provider_instance(map, name);
}

std::unique_ptr<CMI_Provider> CMI_Provider::register_one_provider(const CMI_Provider& provider,
                                                                  int load) {
  CMI_Trace trace("CMI", "CMI_Provider", "register_one_provider");
  std::shared_ptr<CMI_JSON_Object> entry = cmi__object_from_text(provider.get_JSON_string(0));
  if (!entry) return nullptr;
  return get_one_provider(*entry, load);
}

namespace {

// Entries are joined as texts, as written by the configuration record (a
// parse would drop their empty members): the same bytes the JSON library
// prints for {"cmprovider":[...]}.
void cmi__add_entry(std::string& list, const CMI_Provider& p, int form) {
  if (!list.empty()) list += ',';
  list += p.get_JSON_string(form);
}

std::string cmi__document(const std::string& list) {
  return "{\"" + CMI_ProviderConfiguration::PROVIDER_KEY + "\":[" + list + "]}";
}

}  // namespace

int CMI_Provider::add_provider(std::string& text, const CMI_Provider& provider, int replace,
                               int options_form) {
  CMI_Trace trace("CMI", "CMI_Provider_Manager", "add_provider");
  CMI_ProviderMap map;
  (void)get_or_register_providers(text, false, &map, 0);
  std::string list;
  std::string name = provider.get_name();
  for (const auto& [key, p] : map) {
    if (key != name) {
      cmi__add_entry(list, *p, options_form);
      continue;
    }
    if (!replace) {
      imsg_print(IMSG_ERROR, _cmi_cmi_msg_table_adr(), 51, name.c_str());
      return CMI_ST_FAILURE;
    }
    trace.writeTrace(4, "Value found : replacing  %s", name.c_str());
    cmi__add_entry(list, provider, options_form);
  }
  if (!replace) cmi__add_entry(list, provider, options_form);
  text = cmi__document(list);
  return CMI_ST_OK;
}

int CMI_Provider::delete_provider(std::string& text, const CMI_Provider& provider, bool& now_empty,
                                  int options_form) {
  CMI_Trace trace("CMI", "CMI_Provider_Manager", "delete_provider");
  CMI_ProviderMap map;
  (void)get_or_register_providers(text, false, &map, 0);
  std::string list;
  std::string name = provider.get_name();
  for (const auto& [key, p] : map)
    if (key != name) cmi__add_entry(list, *p, options_form);
  now_empty = list.empty();
  text = cmi__document(list);
  return CMI_ST_OK;
}

void CMI_Provider::print_provider_details(const std::string& text, cmd_format_t form,
                                          bool show_enabled, int options_form) {
  CMI_Trace trace("CMI", "CMI_Provider", "print_provider_details");
  if (text.empty()) {
    trace.writeTrace(4, "No providers");
    return;
  }
  CMI_ProviderMap map;
  if (get_or_register_providers(text, false, &map, 0) != CMI_ST_OK) {
    trace.writeTrace(4, "get_providers failed!");
    return;
  }
  for (const auto& [key, p] : map) p->print_one_provider_details(form, show_enabled, options_form);
}

void CMI_Provider::print_one_provider_details(cmd_format_t form, bool show_enabled,
                                              int options_form) const {
  CMI_Trace trace("CMI", "CMI_Provider", "print_one_provider_details");
  const imsg_catalog_t* cat = _cmi_cmi_msg_table_adr();
  std::string name = get_name();
  if (form.form == CMD_FORMAT_SHORT) {
    imsg_print(IMSG_OUTPUT, cat, 144, name.c_str());
    return;
  }
  // One text per provider, printed once: a listing of many providers is
  // not a write per line.
  std::string text;
  auto led = [&](const char* blanks, int index, const char* arg) {
    text += blanks;
    text += CMI_Util::format(cat, index, arg);
  };
  led("  ", 59, name.c_str());
  if (show_enabled) led("  ", 64, is_enabled() ? "true" : "false");
  led("    ", 113, get_type().c_str());
  led("    ", 56, get_version().c_str());
  led("    ", 60, get_description().c_str());
  if (form.form == CMD_FORMAT_LONG) {
    std::string lines = cmi__member_lines(get_context()) + cmi__member_lines(get_project_context());
    CMI_CustomOptions none;
    const CMI_CustomOptions* opts = get_cmi_custom_options() ? get_cmi_custom_options() : &none;
    lines += cmi__member_lines(options_form ? opts->get_JSON_string_base()
                                            : opts->get_JSON_string_WKF());
    text += lines;
  }
  text += "\n";
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", text.c_str());
}
