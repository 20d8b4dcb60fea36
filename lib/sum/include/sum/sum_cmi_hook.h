// sum_cmi_hook.h - how the change-management integration layer hears of an
// activity that goes. The layer sits above the method model, so it sets
// this hook when it loads; without it (a process that does not load the
// layer) the activity has no task links to drop.
#pragma once

#include <cstdint>

struct vob_vob_h_t_struct;

// The layer's activity-task change (kind 5: the activity is being removed).
using sum_cmi_update_activity_task_fn = int (*)(vob_vob_h_t_struct* vob, uint32_t activity,
                                                int kind, const char* const* tasks, int count);

extern "C" void sum_set_cmi_update_activity_task(sum_cmi_update_activity_task_fn fn);

// A process that maps the layer only when first needed (the command
// libraries) sets how to load it: called, while no hook is set, when an
// activity goes, so that the layer sets its hook before it is called. Null
// clears it.
extern "C" void sum_set_cmi_loader(void (*load)(void));
