// cmi_provider_configuration.cpp -- a provider definition, its entry
// object and its initialisation document.

#include "cmi/cmi_provider_configuration.h"

#include "cmi/cmi_log.h"
#include "cmi_object_text.h"

const std::string CMI_ProviderConfiguration::PROVIDER_KEY = "cmprovider";
const std::string CMI_ProviderConfiguration::PROVIDER_NAME = "provName";
const std::string CMI_ProviderConfiguration::PROVIDER_TYPE = "provType";
const std::string CMI_ProviderConfiguration::PROVIDER_VERSION = "provVersion";
const std::string CMI_ProviderConfiguration::PROVIDER_DESCRIPTION = "provDescription";
const std::string CMI_ProviderConfiguration::PROVIDER_IS_ENABLED = "provIsEnabled";
const std::string CMI_ProviderConfiguration::PROVIDER_CONTEXT = "provContext";
const std::string CMI_ProviderConfiguration::PROVIDER_PROJECT_CONTEXT = "provProjectContext";
const std::string CMI_ProviderConfiguration::CMI_CUSTOM_OPTIONS = "cmiCustomOptions";

namespace {

std::shared_ptr<CMI_JSON_Object> cmi__object(const std::string& text) {
  return cmi__object_from_text(text);
}

std::unique_ptr<CMI_CustomOptions> cmi__copy(const std::unique_ptr<CMI_CustomOptions>& o) {
  return o ? std::make_unique<CMI_CustomOptions>(*o) : nullptr;
}

}  // namespace

CMI_ProviderConfiguration::CMI_ProviderConfiguration(const std::string& type,
                                                     const std::string& version,
                                                     const std::string& name,
                                                     const std::string& context, bool enabled,
                                                     std::unique_ptr<CMI_CustomOptions> options)
    : m_name(name),
      m_context(context),
      m_options(std::move(options)),
      m_type(type),
      m_version(version),
      m_enabled(enabled) {}

CMI_ProviderConfiguration::CMI_ProviderConfiguration(
    const std::string& type, const std::string& version, const std::string& name,
    const std::string& description, const std::string& context, const std::string& project_context,
    bool enabled, std::unique_ptr<CMI_CustomOptions> options)
    : m_name(name),
      m_context(context),
      m_project_context(project_context),
      m_options(std::move(options)),
      m_type(type),
      m_version(version),
      m_description(description),
      m_enabled(enabled) {}

CMI_ProviderConfiguration::CMI_ProviderConfiguration(
    const std::string& type, const std::string& version, const std::string& name,
    const std::string& description, const std::string& context, const std::string& project_context)
    : m_name(name),
      m_context(context),
      m_project_context(project_context),
      m_type(type),
      m_version(version),
      m_description(description) {}

CMI_ProviderConfiguration::CMI_ProviderConfiguration(const CMI_ProviderConfiguration& other)
    : m_name(other.m_name),
      m_context(other.m_context),
      m_project_context(other.m_project_context),
      m_options(cmi__copy(other.m_options)),
      m_type(other.m_type),
      m_version(other.m_version),
      m_description(other.m_description),
      m_enabled(other.m_enabled) {}

CMI_ProviderConfiguration& CMI_ProviderConfiguration::operator=(
    const CMI_ProviderConfiguration& other) {
  if (this != &other) {
    m_name = other.m_name;
    m_context = other.m_context;
    m_project_context = other.m_project_context;
    m_options = cmi__copy(other.m_options);
    m_type = other.m_type;
    m_version = other.m_version;
    m_description = other.m_description;
    m_enabled = other.m_enabled;
    m_parsed = false;
    m_context_obj.reset();
    m_project_context_obj.reset();
  }
  return *this;
}

void CMI_ProviderConfiguration::parse_contexts() const {
  if (m_parsed) return;
  m_context_obj = cmi__object(m_context);
  m_project_context_obj = cmi__object(m_project_context);
  m_parsed = true;
}

std::shared_ptr<CMI_JSON_Object> CMI_ProviderConfiguration::get_prov_and_proj_ctx() const {
  CMI_Trace trace("CMI", "CMI_ProviderConfiguration", "get_prov_and_proj_ctx");
  if (trace.shouldTrace(2)) {
    // Contexts may hold passwords: the trace shows them masked.
    trace.writeTrace(2, "Context = %s  Proj Context = %s",
                     CMI_JSON_Base::mask_document(m_context.c_str()).c_str(),
                     CMI_JSON_Base::mask_document(m_project_context.c_str()).c_str());
  }
  parse_contexts();
  if (!m_context_obj) {
    trace.writeTrace(2, " Returning NULL in get_prov_and_proj_ctx \n");
    return nullptr;
  }
  // A copy of its own for the caller: it shares the (unchanged) children.
  auto ctx = std::make_shared<CMI_JSON_Object>(*m_context_obj);
  if (m_project_context_obj) ctx->append(*m_project_context_obj);
  return ctx;
}

std::string CMI_ProviderConfiguration::get_init_data() const {
  CMI_Trace trace("CMI", "CMI_ProviderConfiguration", "get_init_data");
  std::shared_ptr<CMI_JSON_Object> ctx = get_prov_and_proj_ctx();
  if (!ctx) return std::string();
  ctx->add_pair("providername", std::make_shared<CMI_JSON_Value>(m_name));
  trace.writeTrace(2, "Adding name = %s", m_name.c_str());
  std::string out = ctx->get_JSON_string();
  if (trace.shouldTrace(2))
    trace.writeTrace(2, "Initialize context = %s", ctx->get_masked_JSON_string().c_str());
  return out;
}

void CMI_ProviderConfiguration::get_string_value(std::string& out, int form) const {
  CMI_Trace trace("CMI", "CMI_ProviderConfiguration", "get_string_value");
  CMI_JSON_Object entry;
  entry.add_pair(PROVIDER_VERSION, std::make_shared<CMI_JSON_Value>(m_version));
  entry.add_pair(PROVIDER_DESCRIPTION,
                 std::make_shared<CMI_JSON_Value>(cmi__protect_text(m_description)));
  entry.add_pair(PROVIDER_TYPE, std::make_shared<CMI_JSON_Value>(m_type));
  entry.add_pair(PROVIDER_NAME, std::make_shared<CMI_JSON_Value>(m_name));
  parse_contexts();
  if (m_context_obj) entry.add_pair(PROVIDER_CONTEXT, m_context_obj);
  if (m_project_context_obj) entry.add_pair(PROVIDER_PROJECT_CONTEXT, m_project_context_obj);
  if (m_options) {
    std::string text = form ? m_options->get_JSON_string_base() : m_options->get_JSON_string_WKF();
    if (std::shared_ptr<CMI_JSON_Object> opts = cmi__object(text))
      entry.add_pair(CMI_CUSTOM_OPTIONS, opts);
  }
  entry.add_pair(PROVIDER_IS_ENABLED,
                 std::make_shared<CMI_JSON_Value>(m_enabled ? "true" : "false"));
  out = entry.get_JSON_string();
  if (trace.shouldTrace(4))
    trace.writeTrace(4, "get_string_value :%s ", entry.get_masked_JSON_string().c_str());
}
