// cmi_sessions.h -- the sessions of the repository operations (checkout,
// element and branch creation, checkin, uncheckout and the removals), the
// task-change sessions of versions and activities, and the set-activity
// and headline sessions, all on the session base.
//
// The bracket entry points (cmi/cmi_session.h) reach the operation sessions
// through CMI_Session::get_session; the task entry points build the others
// themselves.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "cmi/cmi_session.h"
#include "cmi/cmi_session_engine.h"

// The entry of a batch: cmi_task_check_t of the bracket.
using cmi_version_entry_t = cmi_task_check_t;

// 0 when the repository carries the task attribute types, 200016 when it
// does not, 200001 when that cannot be read.
int cmi__repository_check(vob_vob_h_t_struct* vob);
// The process can show a dialog (a forced GUI, the explorer, the web).
bool cmi__prompting_mode();
// One page of the task query of a list of providers (empty: every
// provider of the object); the session handle goes once a page comes back
// empty. 200021 when some providers had no tasks.
int cmi_query_list(vob_vob_h_t_struct* vob, uint32_t obj, int32_t kind,
                   const std::vector<std::string>& names, cmi_query_result_t** results,
                   void** session, void** cursor, int32_t* count, stg_area_t area);

// What one command asks again for every object: whether a branch type uses
// the integration and its provider list, each list registered once, and a
// view's current tasks. Nothing of it changes while the command runs.
class CMI_SessionCache {
 public:
  // The branch type's provider list when the integration is in force for
  // it, else empty.
  const std::string& brtype_list(vob_vob_h_t_struct* vob, uint32_t brtype);
  int register_list(const std::string& list);
  const std::vector<std::string>& current_tasks(const char* view_tag);

 private:
  std::map<std::pair<vob_vob_h_t_struct*, uint32_t>, std::string> m_lists;
  std::set<std::string> m_registered;
  std::map<std::string, std::vector<std::string>> m_tasks;
};

class CMI_Session_Checkout : public CMI_Session {
 public:
  explicit CMI_Session_Checkout(int operation = 10) : CMI_Session(operation) {}
  int Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t ver,
            const char* pname) override;
  int Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, const char* selector,
             uint32_t ver, const char* pname) override;
  int Commit() override;

 protected:
  // Queues one ASSOCIATE per current task of the view, then per extra task.
  int associate_tasks(const char* view_tag, CMI_TVVersion* version,
                      const std::vector<std::string>& extra, bool trace_current);
  CMI_SessionCache m_cache;
};

class CMI_Session_Mkelem : public CMI_Session_Checkout {
 public:
  explicit CMI_Session_Mkelem(int operation = 11) : CMI_Session_Checkout(operation) {}
  int Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t ver,
            const char* pname) override;
  int Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, const char* selector,
             uint32_t ver, const char* pname) override;
  int preop_gui(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t ver,
                int gui_allowed, const char* pname);
  const std::vector<std::string>& gui_tasks() const { return m_gui_tasks; }

 protected:
  std::vector<std::string> m_gui_tasks;
};

class CMI_Session_Mkbranch : public CMI_Session_Mkelem {
 public:
  CMI_Session_Mkbranch() : CMI_Session_Mkelem(12) {}
  int Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t ver,
            const char* pname) override;
  int Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, const char* selector,
             uint32_t ver, const char* pname) override;
};

class CMI_Session_Checkin : public CMI_Session {
 public:
  CMI_Session_Checkin() : CMI_Session(13) {}
  int Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t ver,
            const char* pname) override;
  int PreopList(const char* view_tag, vob_vob_h_t_struct* vob, int count,
                cmi_version_entry_t* entries) override;
  int Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, const char* selector,
             uint32_t ver, const char* pname) override;
  int Commit() override;

  int preop_gui(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t ver,
                int interactive, const char* pname);
  int chk_add_curr_set_tasks(const char* view_tag, int count, cmi_version_entry_t* entries,
                             const std::vector<std::string>& missing,
                             std::vector<std::string>& still_missing, int& all_covered);
  int add_one_curr_task(const char* view_tag, int count, cmi_version_entry_t* entries,
                        const std::string& provider, const std::string& task);
  void record_version(CMI_TVVersion* version);

 private:
  CMI_SessionCache m_cache;
};

class CMI_Session_Uncheckout : public CMI_Session {
 public:
  CMI_Session_Uncheckout() : CMI_Session(27) {}
  int Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t ver,
            const char* pname) override;
  int Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, const char* selector,
             uint32_t ver, const char* pname) override;
  int Commit() override;
};

class CMI_Session_Rmver : public CMI_Session {
 public:
  explicit CMI_Session_Rmver(int operation = 16) : CMI_Session(operation) {}
  int Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t ver,
            const char* pname) override;
  int Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, const char* selector,
             uint32_t ver, const char* pname) override;
  int PreopList(const char* view_tag, vob_vob_h_t_struct* vob, int count,
                cmi_version_entry_t* entries) override;
  int Commit() override;

 protected:
  int rmver_preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t ver, const char* pname);
  int rmver_postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t ver, const char* pname);
};

class CMI_Session_Rmbranch : public CMI_Session_Rmver {
 public:
  CMI_Session_Rmbranch() : CMI_Session_Rmver(15) {}
};

class CMI_Session_Rmelem : public CMI_Session_Rmver {
 public:
  CMI_Session_Rmelem() : CMI_Session_Rmver(14) {}
};

class CMI_Session_Rmbrtype : public CMI_Session_Rmver {
 public:
  CMI_Session_Rmbrtype() : CMI_Session_Rmver(6) {}
  int Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t ver,
            const char* pname) override;
  int Postop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t brtype, const char* selector,
             uint32_t ver, const char* pname) override;

  // The versions of the branch type's branches and of every sub-branch
  // sprouting from them (each branch once, visited holds branch ids). Only
  // the sub-branches met are taken, not every branch of their type, so a
  // branch of another type that stays keeps its links.
  int get_versions_for_branch(vob_vob_h_t_struct* vob, uint32_t brtype,
                              std::vector<cmi_version_entry_t>& entries,
                              std::set<uint32_t>& visited);

 private:
  int collect(vob_vob_h_t_struct* vob, uint32_t brtype, std::vector<cmi_version_entry_t>& out);
  int walk_branch(vob_vob_h_t_struct* vob, uint32_t brtype, uint32_t branch,
                  std::vector<cmi_version_entry_t>& entries, std::set<uint32_t>& visited);
};

class CMI_Session_Chtask : public CMI_Session {
 public:
  explicit CMI_Session_Chtask(int operation = 0) : CMI_Session(operation) {}
  int Preop(const char*, vob_vob_h_t_struct*, uint32_t, uint32_t, const char*) override;
  int Postop(const char*, vob_vob_h_t_struct*, uint32_t, const char*, uint32_t,
             const char*) override;
  int Commit() override;
  int manage_associations(const char* view_tag, const char* const* remove, int remove_count,
                          const char* const* add, int add_count, const char* const* pnames,
                          int pname_count);
};

class CMI_Session_Activity_Chtask : public CMI_Session {
 public:
  CMI_Session_Activity_Chtask(int operation, const CMI_TVActivity& activity);
  ~CMI_Session_Activity_Chtask() override;
  int Preop(const char*, vob_vob_h_t_struct*, uint32_t, uint32_t, const char*) override;
  int Postop(const char*, vob_vob_h_t_struct*, uint32_t, const char*, uint32_t,
             const char*) override;
  int Commit() override;

  int activity_preop(int kind);
  int check_tasks(const SUM_TaskList& tasks);
  int chk_task_enable_require(const std::string& task, int& enabled, int& requires_task,
                              int& requires_any, std::string& provider);
  int get_act_prov_tasks(const std::string& provider, const SUM_TaskList& tasks, SUM_TaskList& out);
  int activity_postop(int kind, const SUM_TaskList& tasks);
  int get_mapped_provider(CMI_ProviderMap& map);
  CMI_TVActivity& activity() { return *m_activity; }

 private:
  std::unique_ptr<CMI_TVActivity> m_activity;
};

class CMI_Session_SetActivity : public CMI_Session {
 public:
  CMI_Session_SetActivity() : CMI_Session(95) {}
  int Preop(const char* view_tag, vob_vob_h_t_struct* vob, uint32_t marker, uint32_t activity,
            const char* unused) override;
  int Commit() override;

  int get_tasks(CMI_TVActivity& activity, std::vector<std::string>& out);
  int get_providers(CMI_TVActivity& activity, CMI_ProviderMap& map, int flag);
  int is_provider_validating(const CMI_Provider& provider, int& flag);
  int CheckTasks(CMI_TVActivity& activity, int validate);
};

class CMI_Session_Activity_Task : public CMI_Session {
 public:
  CMI_Session_Activity_Task() : CMI_Session(0) {}
  ~CMI_Session_Activity_Task() override;
  int get_task_init_wkf(vob_vob_h_t_struct* vob, uint32_t stream, const std::string& provider);
  int get_task_headline(vob_vob_h_t_struct* vob, uint32_t stream, const std::string& provider,
                        const std::string& task_id, std::string& headline);

 private:
  int m_task_initialized = 0;
  std::unique_ptr<CMI_Provider> m_owned;
};
