// sum_cmi_seam.h - what the activities tell the change-management
// integration layer.  Until that layer defines the call, the named stub in
// lib/CM_Integration/lib/cmi_seam answers 0; it is weak, so the layer's own
// definition takes its place once linked.
#pragma once

#include <cstdint>

struct vob_vob_h_t_struct;

extern "C" int cmi_update_activity_task(vob_vob_h_t_struct* vob, uint32_t activity, int op,
                                        void* tasks, int flags);
