// cmi_provider_configuration.h -- one provider definition and its entry in
// a provider configuration document.
//
// Document: {"cmprovider":[<entry>,...]} (a single entry object is accepted
// as the value when reading). Entry, members in key order, every scalar a
// text:
//   "cmiCustomOptions"    the options object in the requested form, when
//                         there are options and their text parses
//   "provContext"         the context object, when it parses
//   "provDescription"     always
//   "provIsEnabled"       "true" or "false"
//   "provName", "provType", "provVersion"   always
//   "provProjectContext"  the project context object, when it parses
//
// Initialisation document: the context with the project context's members
// that it lacks, and "providername" unless the context has one.
#pragma once

#include <memory>
#include <string>

#include "cmi/cmi_custom_options.h"
#include "cmijson/cmi_json.h"

class CMI_ProviderConfiguration {
 public:
  static const std::string PROVIDER_KEY;              // "cmprovider"
  static const std::string PROVIDER_NAME;             // "provName"
  static const std::string PROVIDER_TYPE;             // "provType"
  static const std::string PROVIDER_VERSION;          // "provVersion"
  static const std::string PROVIDER_DESCRIPTION;      // "provDescription"
  static const std::string PROVIDER_IS_ENABLED;       // "provIsEnabled"
  static const std::string PROVIDER_CONTEXT;          // "provContext"
  static const std::string PROVIDER_PROJECT_CONTEXT;  // "provProjectContext"
  static const std::string CMI_CUSTOM_OPTIONS;        // "cmiCustomOptions"

  CMI_ProviderConfiguration() = default;
  CMI_ProviderConfiguration(const std::string& type, const std::string& version,
                            const std::string& name, const std::string& context, bool enabled,
                            std::unique_ptr<CMI_CustomOptions> options);
  CMI_ProviderConfiguration(const std::string& type, const std::string& version,
                            const std::string& name, const std::string& description,
                            const std::string& context, const std::string& project_context,
                            bool enabled, std::unique_ptr<CMI_CustomOptions> options);
  CMI_ProviderConfiguration(const std::string& type, const std::string& version,
                            const std::string& name, const std::string& description,
                            const std::string& context, const std::string& project_context);
  // Each record owns a copy of the options of its own.
  CMI_ProviderConfiguration(const CMI_ProviderConfiguration& other);
  CMI_ProviderConfiguration& operator=(const CMI_ProviderConfiguration& other);
  CMI_ProviderConfiguration(CMI_ProviderConfiguration&&) noexcept = default;
  CMI_ProviderConfiguration& operator=(CMI_ProviderConfiguration&&) noexcept = default;
  ~CMI_ProviderConfiguration() = default;

  std::string get_name() const { return m_name; }
  std::string get_context() const { return m_context; }
  std::string get_project_context() const { return m_project_context; }
  std::string get_type() const { return m_type; }
  std::string get_version() const { return m_version; }
  std::string get_description() const { return m_description; }
  bool is_enabled() const { return m_enabled; }
  // Still owned by the record; null when there are none.
  CMI_CustomOptions* get_cmi_custom_options() const { return m_options.get(); }

  // The context with the project context merged in (the context wins), or
  // null when the context does not parse as an object.
  std::shared_ptr<CMI_JSON_Object> get_prov_and_proj_ctx() const;
  // The entry object's text; form nonzero: base options form, 0: WKF form.
  void get_string_value(std::string& out, int form) const;
  // The initialisation document, or "" when the context does not parse.
  std::string get_init_data() const;

 private:
  // The context and project context objects, parsed on first use and shared
  // (read-only) by the documents written afterwards.
  void parse_contexts() const;

  std::string m_name;
  std::string m_context;          // JSON text of the context object
  std::string m_project_context;  // JSON text, "" when there is none
  std::unique_ptr<CMI_CustomOptions> m_options;
  std::string m_type;
  std::string m_version;
  std::string m_description;
  bool m_enabled = true;
  // Caches of parse_contexts: set together, never copied (a copy parses
  // its own). A record is used by one thread at a time.
  mutable bool m_parsed = false;
  mutable std::shared_ptr<CMI_JSON_Object> m_context_obj;          // null: not an object
  mutable std::shared_ptr<CMI_JSON_Object> m_project_context_obj;  // null: none or not an object
};
