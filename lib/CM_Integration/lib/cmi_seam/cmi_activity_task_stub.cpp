// cmi_activity_task_stub.cpp - the integration layer's answer when an
// activity goes (operation 5: its task associations are dropped), until
// libcmi defines it: nothing to drop here, 0.  Built into libsum, weak, so
// libcmi's definition wins once both are linked.
#include <cstdint>

struct vob_vob_h_t_struct;

extern "C" __attribute__((weak)) int cmi_update_activity_task(vob_vob_h_t_struct*, uint32_t, int,
                                                              void*, int) {
  return 0;
}
