// cmi_tv_version.h -- a version as the integration layer holds it: its
// tasks in the string attribute TV_CMI_TASK ("t1@p;t2@p", quoted) and, above
// feature level 6, in the repository's own task list of the version.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmi/cmi_tv_resource.h"

class CMI_Trace;

class CMI_TVVersion : public CMI_TVResource {
 public:
  // A null path or view is the empty text.
  CMI_TVVersion(vob_vob_h_t_struct* vob, uint32_t dbid, const char* path, const char* view_tag);
  ~CMI_TVVersion() override;

  // The database id of the version's branch type, 0 when unknown.
  static uint32_t get_branch_type(vob_vob_h_t_struct* vob, uint32_t dbid);
  int register_providers();
  bool cmi_enabled();
  int cmi_checkedout() const { return m_checkedout; }

  std::string get_tasks_attribute();
  std::vector<std::string> get_tasks_list();
  std::vector<std::string> get_cached_tasks() const { return m_tasks; }
  int associate_task(const std::string& task);
  int disassociate_task(const std::string& task);
  // The writes of associate_task inside a change the caller holds open
  // (vob_change_begin) at the repository's feature level: 0, or the status
  // of the first failing write, after which the change holds nothing.
  int write_task_in_change(const std::string& task, int level);
  // The task's writes are already in the repository (CMI_Session's one
  // change for a queue of associations): the next associate_task of it
  // writes nothing and answers 0.
  void mark_written(const std::string& task) { m_written.push_back(task); }

  std::string to_string() const override;
  int do_one_action(CMI_Action& action) override;
  void add_JSON_object_to(CMI_JSON_Object& doc) const override;
  std::string get_JSON_string() const override;
  // universal_selector, display_name, viewtype "base".
  std::unique_ptr<CMI_JSON_Object> get_JSON_Object() const override;
  int resolve_resource() override;
  std::string get_display_name() const override { return m_path_name; }
  int get_mtype() const override { return 8; }

 private:
  int write_task(const CMI_Trace& trace, const std::string& task, int level, bool in_change);

  int m_checkedout = 0;
  std::unique_ptr<CMI_TVAttype> m_attype;
  std::vector<std::string> m_written;  // marked by mark_written, one per association
};
