// cmi_session_engine.h -- the session that brackets one repository
// operation: the providers in force, the queued actions, their commit on the
// repository and the tracker side, and the provider commit whose failures go
// to the repair log.
//
// A session owns its actions and the resources they name; it never owns the
// providers in its list (each belongs to a cached task object), so
// releasing them never deletes a registered provider.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmi/cmi_action.h"
#include "cmi/cmi_tv_version.h"

class CMI_Session {
 public:
  explicit CMI_Session(int operation);
  virtual ~CMI_Session();
  CMI_Session(const CMI_Session&) = delete;
  CMI_Session& operator=(const CMI_Session&) = delete;

  virtual int Init();
  virtual int Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t ver,
                    const char* pname);
  virtual int Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype,
                     const char* selector, uint32_t ver, const char* pname);
  virtual int Commit();
  virtual CMI_TVVersion* find_version(const std::string& name) const;

  // 0 with a session or none; 200016 (no session) when cmi.conf disables
  // the integration.
  static int get_session(int operation, std::unique_ptr<CMI_Session>& out);

  void remove_action(const CMI_Action& action);
  void remove_all_actions_tv(const CMI_TVResource& resource);
  void remove_all_actions_cm(const CMI_CMResource& task);
  void release_providers() { m_providers.clear(); }
  int initialize_providers(int report);
  int initialize_web_provider(CMI_Provider& provider, std::string& response);
  int initialize_local_provider(CMI_Provider& provider, std::string& response);
  int commit_providers();
  int Commit_CM();

  // The session keeps the resource alive until it ends.
  CMI_TVResource* keep_resource(std::unique_ptr<CMI_TVResource> resource);
  void add_provider(CMI_Provider* provider) { m_providers.push_back(provider); }
  void add_action(std::unique_ptr<CMI_Action> action) { m_actions.push_back(std::move(action)); }
  size_t action_count() const { return m_actions.size(); }
  size_t provider_count() const { return m_providers.size(); }
  int get_operation() const { return m_operation; }
  std::string get_operation_name() const;
  int is_initialized() const { return m_initialized; }

 protected:
  // 1072 with an internal error when Init was never called.
  int check_initialized(const char* file, int line) const;
  int commit_actions(bool repository_side);

  int m_initialized = 0;
  std::map<std::string, CMI_TVVersion*> m_versions;
  std::vector<CMI_Provider*> m_providers;
  std::vector<std::unique_ptr<CMI_Action>> m_actions;
  std::vector<std::unique_ptr<CMI_TVResource>> m_resources;
  int m_operation = 0;
};

// Replays repair records: each record becomes a queued action.
class CMI_Session_Repair : public CMI_Session {
 public:
  CMI_Session_Repair() : CMI_Session(0) {}
  ~CMI_Session_Repair() override;

  int queue_action(unsigned kind, const std::string& selector, const std::string& display_name,
                   int mtype, const std::string& task_name, const std::string& view_tag,
                   int verbose, int migrate);
  // Both sides (migrate mode).
  int Commit() override;
  // The provider side only.
  int commit_repairs();
};
