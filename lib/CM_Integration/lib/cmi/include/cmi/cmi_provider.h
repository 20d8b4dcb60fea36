// cmi_provider.h -- one provider at run time, the process-wide provider
// registry, and the readers, rewriters and listing of provider
// configuration documents.
//
// A provider holds its configuration, the shared plug-in record of its type
// and version (owned by the API cache) and the instance the plug-in's
// INITIALIZE stored. A copy shares the record and the instance pointer but
// starts not initialised; assignment copies the flag too.
//
// Operation rules (status answered):
//   no plug-in bound                          200004
//   not initialised (all but initialize
//   and connect)                              200005
//   otherwise the plug-in's mapped result; the output text is replaced only
//   when the plug-in stored a document.
//
// The registry (provider_list) only grows: the first provider registered
// under a name stays.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "cmd/cmd_args.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_provider_api.h"
#include "cmi/cmi_provider_configuration.h"

class CMI_Provider;
// Providers by name, in ascending byte order; the map owns them.
using CMI_ProviderMap = std::map<std::string, std::unique_ptr<CMI_Provider>>;

class CMI_Provider {
 public:
  // The process-wide registry.
  static CMI_ProviderMap provider_list;

  CMI_Provider();
  explicit CMI_Provider(const CMI_ProviderConfiguration& config);
  CMI_Provider(const std::string& type, const std::string& version, const std::string& name,
               const std::string& context, bool enabled, std::unique_ptr<CMI_CustomOptions> options,
               int load = 1);
  CMI_Provider(const std::string& type, const std::string& version, const std::string& name,
               const std::string& description, const std::string& context,
               const std::string& project_context, bool enabled,
               std::unique_ptr<CMI_CustomOptions> options, int load = 1);
  // Shares API and instance; starts not initialised.
  CMI_Provider(const CMI_Provider& other);
  CMI_Provider& operator=(const CMI_Provider& other);
  // Leaves the instance and the API alone.
  virtual ~CMI_Provider();

  std::string get_name() const { return m_config.get_name(); }
  std::string get_type() const { return m_config.get_type(); }
  std::string get_version() const { return m_config.get_version(); }
  std::string get_description() const { return m_config.get_description(); }
  std::string get_context() const { return m_config.get_context(); }
  std::string get_project_context() const { return m_config.get_project_context(); }
  bool is_enabled() const { return m_config.is_enabled(); }
  CMI_CustomOptions* get_cmi_custom_options() const { return m_config.get_cmi_custom_options(); }
  CMI_ProviderConfiguration get_configuration() const { return m_config; }
  CMI_ProviderAPI* get_api() const { return m_api; }
  bool is_valid() const { return m_api != nullptr; }
  bool is_initialized() const { return m_initialized != 0; }
  void* get_instance() const { return m_instance; }
  int get_load() const { return m_load; }
  std::string get_init_data() const { return m_config.get_init_data(); }
  std::string get_JSON_string(int form) const;
  // The merged context's JSON text, "" when the context does not parse.
  std::string get_context_property() const;
  // The context in the readable form, "" when it does not parse.
  std::string get_context_string() const;

  bool requires_task() const;
  bool global_requires_task() const;
  int get_validate_task_match_str(std::string& out) const;

  int initialize(const std::string& input, std::string& output);
  int associate(const std::string& input, std::string& output);
  int disassociate(const std::string& input, std::string& output);
  int transition(const std::string& input, std::string& output);
  int commit(const std::string& input, std::string& output);
  int validate(const std::string& input, std::string& output);
  int query(const std::string& input, std::string& output);
  int get_task(const std::string& input, std::string& output);
  int connect(const std::string& input, std::string& output);

  // Reads a provider configuration document into the registry or into the
  // caller's map: 0; 200003 or the JSON library's status when it does not
  // parse; 200004 when it is empty or lacks "cmprovider"; 200006 when an
  // entry was refused (the others are kept) or "cmprovider" is a scalar.
  static int register_providers(const std::string& text, int load);
  static int get_providers(const std::string& text, CMI_ProviderMap& map, int load);

  // New copies, owned by the caller, or null.
  static std::unique_ptr<CMI_Provider> get_provider_instance(const std::string& name);
  static std::unique_ptr<CMI_Provider> get_provider_instance(const CMI_ProviderMap& map,
                                                             const std::string& name);
  static std::unique_ptr<CMI_Provider> get_provider_instance(const std::string& text,
                                                             const std::string& name);
  // A provider rebuilt from another's entry object (WKF options form).
  static std::unique_ptr<CMI_Provider> register_one_provider(const CMI_Provider& provider,
                                                             int load);

  // Rewrite a document in place; entries that cannot be read are dropped.
  // add_provider: 200001 (message 51, text unchanged) for a name present
  // when replace is 0; else 0.
  static int add_provider(std::string& text, const CMI_Provider& provider, int replace,
                          int options_form);
  // options_form 1 keeps the base form of a branch type's options (the
  // method form would drop the check-in keys of the entries that stay).
  static int delete_provider(std::string& text, const CMI_Provider& provider, bool& now_empty,
                             int options_form = 0);

  // The listing: every provider of the document in name order.
  static void print_provider_details(const std::string& text, cmd_format_t form, bool show_enabled,
                                     int options_form);
  void print_one_provider_details(cmd_format_t form, bool show_enabled, int options_form) const;

 private:
  static int get_or_register_providers(const std::string& text, bool do_register,
                                       CMI_ProviderMap* map, int load);
  static std::unique_ptr<CMI_Provider> get_one_provider(const CMI_JSON_Object& entry, int load);
  // Traces the result, copies the plug-in's output and releases it.
  int finish_call(const CMI_Trace& trace, int status, const char* name, char* slot,
                  std::string& output) const;
  int call_op(CMI_ProviderAPI::Op op, const char* name, const std::string& input,
              std::string& output);

  void* m_instance = nullptr;  // the plug-in's instance; written only by INITIALIZE
  int m_initialized = 0;       // 1 once INITIALIZE succeeded; never goes back
  CMI_ProviderConfiguration m_config;
  CMI_ProviderAPI* m_api = nullptr;  // shared record from the API cache, or null
  int m_load = 1;                    // 1: a plug-in was to be bound at construction
};
