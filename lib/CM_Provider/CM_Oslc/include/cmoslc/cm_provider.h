// cm_provider.h -- one provider instance of an OSLC plug-in and the
// operation functions both OSLC plug-ins export.
//
// Instances live in a process-wide table keyed by provider key from their
// first INITIALIZE until the plug-in is unloaded; a later INITIALIZE of the
// same key returns the same instance with the new configuration and an
// empty action queue. Query result sets are kept per instance under 32-bit
// handles (the response's cursor), at most CM_MAX_RESULT_SETS at a time;
// a cursor naming no live set is refused.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmoslc/cm_config.h"
#include "cmoslc/cm_framework.h"
#include "cmoslc/cm_plugin.h"
#include "cmoslc/cm_response.h"
#include "cmoslc/cm_session.h"

constexpr size_t CM_MAX_RESULT_SETS = 16;

class CM_Provider {
 public:
  explicit CM_Provider(CM_ProvConfig* config);
  virtual ~CM_Provider();

  static CM_Provider* initialize(const char* json_in, char** json_out, CM_CMIParser& parser);
  static CM_Provider* get_instance(CM_ProvConfig* config);

  int set_session(std::string& error);
  std::string get_certificate_label();
  int connect(const char* in, char** out);
  int associate(const char* in, char** out);
  int disassociate(const char* in, char** out);
  void add_action_to_map(std::unique_ptr<CM_Action> action);
  void dump_action_map();
  int commit(const char* in, char** out);
  int transition(const char* in, char** out);
  int get_task(const char* in, char** out);
  int query(const char* in, char** out);

  size_t live_result_sets() const { return m_result_sets.size(); }
  size_t queued_tasks() const { return m_actions.size(); }

 private:
  int queue_action(const char* in, char** out, bool disassociate);
  std::string server_prefix() const;

  std::unique_ptr<CM_ProvConfig> m_config;
  std::map<std::string, std::vector<std::unique_ptr<CM_Action>>> m_actions;
  CM_Session m_session;
  std::map<uint32_t, std::shared_ptr<CM_OslcQueryCache>> m_result_sets;
  uint32_t m_next_handle = 0;
};

// The operation function of a name for a plug-in whose context parser is P.
template <class P>
cm_function_t cm_provider_getfunction(const char* name);

// ---- implementation of the template ----

int cm_provider_associate(void* instance, const char* in, char** out);
int cm_provider_disassociate(void* instance, const char* in, char** out);
int cm_provider_commit(void* instance, const char* in, char** out);
int cm_provider_transition(void* instance, const char* in, char** out);
int cm_provider_query(void* instance, const char* in, char** out);
int cm_provider_get_task(void* instance, const char* in, char** out);
int cm_provider_validate(void* instance, const char* in, char** out);
int cm_provider_connect(void* instance, const char* in, char** out);

template <class P>
int cm_provider_initialize(void* slot, const char* in, char** out) {
  P parser;
  CM_Provider* p = CM_Provider::initialize(in, out, parser);
  if (slot) *static_cast<void**>(slot) = p;
  return p ? 0 : -1;
}

template <class P>
cm_function_t cm_provider_getfunction(const char* name) {
  if (!name) return nullptr;
  const cm_function_t fns[9] = {
      cm_provider_initialize<P>, cm_provider_associate,  cm_provider_disassociate,
      cm_provider_commit,        cm_provider_transition, cm_provider_query,
      cm_provider_get_task,      cm_provider_validate,   cm_provider_connect,
  };
  for (int i = 0; i < 9; ++i)
    if (std::string(name) == CM_OPERATION_NAMES[i]) return fns[i];
  return nullptr;
}
