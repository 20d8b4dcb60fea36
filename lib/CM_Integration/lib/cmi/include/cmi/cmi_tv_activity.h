// cmi_tv_activity.h -- an activity as the integration layer holds it: its
// tasks are the method model's task URIs of the activity, its providers the
// effective list of its stream.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmi/cmi_tv_resource.h"
#include "sum/sum_activity.h"
#include "sum/sum_task.h"

class CMI_TVActivity : public CMI_TVResource {
 public:
  CMI_TVActivity() = default;
  CMI_TVActivity(vob_vob_h_t_struct* vob, uint32_t dbid);
  explicit CMI_TVActivity(const SUM_Activity& activity);
  ~CMI_TVActivity() override;

  SUM_Activity get_activity() const { return m_activity; }
  int set_tv_tasks(const SUM_TaskList& tasks);
  int add_tv_task(const SUM_TaskList& tasks);
  int remove_tv_task(const SUM_TaskList& tasks);
  int remove_tv_task_all();
  // kind 1 set, 2 add, 3 and 4 remove, 5 remove all.
  int update_cmi_tv_tasks(int kind, const SUM_TaskList& tasks);
  int has_tv_task(int& has);
  int get_tv_tasks(std::vector<std::string>& out);
  int effective_tv_enabled(int& enabled);
  // The stream's list in force, quotes kept; out unchanged when it has none.
  int get_effective_task_provider(std::string& out);
  int get_act_name(char* buf, size_t size);
  // Whether the activity is some view's current activity, and that view's
  // tag: flag 0 when it is set in none.
  int get_active_view(int& flag, std::string& tag);

  std::string to_string() const override { return m_name; }
  int do_one_action(CMI_Action& action) override;
  void add_JSON_object_to(CMI_JSON_Object& doc) const override;
  std::string get_JSON_string() const override;
  // universal_selector, display_name, viewtype "wkf".
  std::unique_ptr<CMI_JSON_Object> get_JSON_Object() const override;
  int resolve_resource() override;
  int get_mtype() const override { return 38; }

 private:
  SUM_Activity m_activity;
};
