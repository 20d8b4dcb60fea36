// sum_cmi_seam.h - what the activities tell the change-management
// integration layer, through the hook the layer sets (sum/sum_cmi_hook.h).
#pragma once

#include <cstdint>

struct vob_vob_h_t_struct;

// 0 when no layer is loaded.
int sum__cmi_update_activity_task(vob_vob_h_t_struct* vob, uint32_t activity, int kind);
