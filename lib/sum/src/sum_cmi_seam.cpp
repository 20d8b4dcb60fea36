// sum_cmi_seam.cpp - the hook through which the integration layer hears of
// an activity's removal.
#include "sum_cmi_seam.h"

#include <atomic>

#include "sum/sum_cmi_hook.h"

namespace {

std::atomic<sum_cmi_update_activity_task_fn> g_update{nullptr};
std::atomic<void (*)(void)> g_load{nullptr};

}  // namespace

extern "C" void sum_set_cmi_update_activity_task(sum_cmi_update_activity_task_fn fn) {
  g_update.store(fn);
}

extern "C" void sum_set_cmi_loader(void (*load)(void)) {
  g_load.store(load);
}

int sum__cmi_update_activity_task(vob_vob_h_t_struct* vob, uint32_t activity, int kind) {
  sum_cmi_update_activity_task_fn fn = g_update.load();
  if (!fn) {
    if (void (*load)(void) = g_load.load()) {
      load();
      fn = g_update.load();
    }
  }
  return fn ? fn(vob, activity, kind, nullptr, 0) : 0;
}
