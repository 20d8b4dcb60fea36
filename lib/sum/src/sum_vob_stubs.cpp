// sum_vob_stubs.cpp - temporary stub of the repository questions of the
// method model, until the method objects' library lands: no repository
// holds components.
#include "sum/sum_components.h"

extern "C" {

int sum_vob_has_components(struct vob_vob_h_t_struct*, int* has) {
  if (has) *has = 0;
  return 0;
}

int sum_version_has_baseline(struct vob_vob_h_t_struct*, uint32_t, int* has) {
  if (has) *has = 0;
  return 0;
}

}  // extern "C"
