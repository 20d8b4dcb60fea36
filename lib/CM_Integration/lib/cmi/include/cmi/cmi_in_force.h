// cmi/cmi_in_force.h - whether the integration covers a repository's
// elements, asked without the integration library: the command layer asks
// it before it loads the library, the library when it decides.
#pragma once

#include <cstdint>

#include "vob/vob.h"

// The attribute types of a repository whose elements the integration
// covers: the providers' context and the versions' tasks.
inline constexpr const char* cmi_context_type = "TV_CMI_CONTEXT";
inline constexpr const char* cmi_task_type = "TV_CMI_TASK";

// *enabled 1 when the repository has both types, 0 when it lacks either;
// 0, or the repository's status when it cannot be asked.
inline int cmi_repository_has_types(vob_vob_h_t_struct* vob, int* enabled) {
  *enabled = 0;
  uint32_t dbid = 0;
  for (const char* name : {cmi_context_type, cmi_task_type}) {
    int st = vob_resolve_type(vob, 15, name, 1, 1, &dbid);
    if (st == VOB_ST_NOT_FOUND) return 0;
    if (st) return st;
  }
  *enabled = 1;
  return 0;
}
