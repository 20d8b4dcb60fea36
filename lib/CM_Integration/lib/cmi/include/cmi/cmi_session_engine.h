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
#include "cmi/cmi_query.h"
#include "cmi/cmi_session.h"
#include "cmi/cmi_tv_activity.h"
#include "cmi/cmi_tv_version.h"
#include "ks/stg.h"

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
  virtual int PreopList(const char* view_tag, vob_vob_h_t_struct* vob, int count,
                        cmi_task_check_t* entries);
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
  // The check-in task check: each provider (in name order) whose options
  // ask for it is reached (CONNECT) or has the listed tasks of its own
  // looked up (GET_TASK); the first failure ends the walk.
  int check_providers(const std::map<std::string, CMI_Provider*>& providers,
                      const std::vector<std::string>& tasks);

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
  // The repository sides of the queued ASSOCIATE actions of versions as one
  // change per repository, marked written on their versions, before any
  // tracker side (so each is still in the repository before its tracker
  // side, as one at a time). When one write fails the change is dropped and
  // the actions write one at a time as before, each with its own outcome.
  // With others_write (the other kinds have a repository side too, in
  // queue order) nothing is written ahead unless every action that has a
  // repository side is such an association.
  void write_associations(bool others_write);

  int m_initialized = 0;
  std::map<std::string, CMI_TVVersion*> m_versions;
  std::vector<CMI_Provider*> m_providers;
  std::vector<std::unique_ptr<CMI_Action>> m_actions;
  std::vector<std::unique_ptr<CMI_TVResource>> m_resources;
  int m_operation = 0;
};

// While it lives, repair entries the task objects queue belong to the
// session (so its end drops those a successful commit no longer needs).
class CMI_Repair_Owner {
 public:
  explicit CMI_Repair_Owner(const void* session);
  ~CMI_Repair_Owner();
  CMI_Repair_Owner(const CMI_Repair_Owner&) = delete;
  CMI_Repair_Owner& operator=(const CMI_Repair_Owner&) = delete;

 private:
  const void* m_saved;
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

// One task query: the providers of a stream (object kind 36) or of a
// branch type are asked one after another, each for pages of at most 25;
// one call yields at most one page of one provider. The cursor is the
// provider's opaque token, never dereferenced here.
class CMI_Session_Query : public CMI_Session {
 public:
  CMI_Session_Query() : CMI_Session(0) {}
  ~CMI_Session_Query() override;

  int Preop(const char*, vob_vob_h_t_struct*, uint32_t, uint32_t, const char*) override {
    return 0;
  }
  int Postop(const char*, vob_vob_h_t_struct*, uint32_t, const char*, uint32_t,
             const char*) override {
    return 0;
  }
  int Commit() override;

  // *results gets a new array in the area (only the first record is
  // filled), *count 0 or 1.
  int query_provider(vob_vob_h_t_struct* vob, uint32_t object, int kind,
                     const std::vector<std::string>& names, cmi_query_result_t** results,
                     void** cursor, int32_t* count, stg_area_t_struct* area);
  int query_init_wkf(vob_vob_h_t_struct* vob, uint32_t stream,
                     const std::vector<std::string>& names);
  int query_init_base(vob_vob_h_t_struct* vob, uint32_t brtype,
                      const std::vector<std::string>& names);
  static std::string create_input_string(const void* cursor, int maxcount);
  static int parse_and_populate_result(const std::string& response, cmi_query_result_t& record,
                                       int* finished, void** cursor, stg_area_t_struct* area);

  // The results' area when the caller gave none; freed with the session.
  stg_area_t_struct* own_area = nullptr;

 private:
  int select(const CMI_Trace& trace, const std::string& list, const std::vector<std::string>& names,
             bool stream);

  int m_provider_index = 0;
  int m_query_initialized = 0;
  std::vector<std::unique_ptr<CMI_Provider>> m_owned;
};

// Moves the tasks of a version (checkout, 10) or an activity (deliver
// completion 90, set activity 95) to their next state at the provider.
class CMI_Session_Transition : public CMI_Session {
 public:
  CMI_Session_Transition(int operation, const CMI_TVActivity& activity);
  CMI_Session_Transition(int operation, vob_vob_h_t_struct* vob, uint32_t ver, const char* path,
                         const char* view_tag);
  ~CMI_Session_Transition() override;

  int Preop(const char*, vob_vob_h_t_struct*, uint32_t, uint32_t, const char*) override {
    return CMI_ST_FAILURE_VALUE;
  }
  int Postop(const char*, vob_vob_h_t_struct*, uint32_t, const char*, uint32_t,
             const char*) override {
    return CMI_ST_FAILURE_VALUE;
  }
  int Commit() override;

  int transition_preop(int operation);
  int transition_postop(int operation, const SUM_TaskList& tasks);
  int get_mapped_provider(int operation);

 private:
  static constexpr int CMI_ST_FAILURE_VALUE = 200001;
  CMI_TVActivity m_activity;
  CMI_TVVersion m_version;
};
