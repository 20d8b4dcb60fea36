// cmi_policy.h -- whether tasks satisfy the providers of a branch type (new
// versions) or of an activity's stream, which providers still lack a task,
// and whether tasks may leave an activity.
//
// Statuses: 0; 1072 for object 0; 200016 when no provider applies (no list,
// no providers, all disabled); 200001 when an activity's list cannot be
// read; a failure of building the providers is passed up. The silent flag
// suppresses only the per-provider requirement messages (104, 117).
#pragma once

#include <string>
#include <vector>

#include "cmi/cmi_provider.h"
#include "sum/sum_task.h"
#include "vob/vob.h"

class CMI_Policy {
 public:
  using TaskNames = std::vector<std::string>;

  int chk_ver_prov_tasks(vob_vob_h_t_struct* vob, uint32_t brtype, TaskNames tasks, int silent,
                         bool* conforms);
  int chk_get_missing_provs(vob_vob_h_t_struct* vob, uint32_t brtype, TaskNames tasks, int silent,
                            std::vector<std::string>* missing);
  int chk_act_prov_tasks(vob_vob_h_t_struct* vob, uint32_t activity, TaskNames tasks, int silent,
                         bool* conforms);
  int chk_act_get_missing_provs(vob_vob_h_t_struct* vob, uint32_t activity, TaskNames tasks,
                                int silent, std::vector<std::string>* missing);
  bool chk_ver_non_req_prov(const CMI_ProviderMap& providers, TaskNames tasks);
  bool chk_act_non_req_prov(const CMI_ProviderMap& providers, TaskNames tasks);
  int cmp_remove_task_lists(const SUM_TaskList& provider_tasks, const SUM_TaskList& to_remove,
                            int enabled, int* requires_task, bool* allowed);
};
