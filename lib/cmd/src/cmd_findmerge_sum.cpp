// cmd_findmerge_sum.cpp - the findmerge engine's calls that an activity of
// libsum makes when it checks in or undoes its change set (sum/sum_verctl.h).
// libsum cannot link this library, which links it, so they are installed
// when libcmd is loaded and taken back when it is unloaded.
#include <vector>

#include "cmd/cmd_findmerge.h"
#include "sum/sum_verctl.h"

namespace {

// The activity's keys in the engine's change-set order: the same four fields
// as the engine's own key, sorted by the engine's one sort.
void sort_activity_keys(SUM_VerctlKey* keys, int count) {
  if (!keys || count <= 1) return;
  std::vector<fcset_key_t> k(static_cast<size_t>(count));
  for (size_t i = 0; i < k.size(); i++)
    k[i] = {keys[i].vob, keys[i].elem, keys[i].ver, keys[i].mtype};
  cmd_findmerge_sort_cset(k.data(), count);
  for (size_t i = 0; i < k.size(); i++) keys[i] = {k[i].vob, k[i].elem, k[i].ver, k[i].kind};
}

struct verctl_registration {
  verctl_registration() {
    const SUM_VerctlSeam seam = {cmd_findmerge_invoke_verctl_cb, cmd_findmerge_invokeall_verctl_cb,
                                 sort_activity_keys};
    sum_set_verctl_seam(&seam);
  }
  ~verctl_registration() { sum_set_verctl_seam(nullptr); }
} verctl_installed;

}  // namespace
