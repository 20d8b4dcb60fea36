/*
 * vob/vob_obj_ahead.h - whether many objects exist, asked together rather
 * than one engine call each.
 */
#ifndef VOB_VOB_OBJ_AHEAD_H
#define VOB_VOB_OBJ_AHEAD_H

#include <stdint.h>

#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* found[i] as vob_obj_exists(h, ids[i], ...) sets it, for i in [0, n): the
 * objects are read 64 to an engine call in the shared read.  An object
 * whose batched read fails is asked alone by vob_obj_exists, which reports
 * it as always; its status ends the call there (found[] is set for the
 * objects before it).  0, that status, or a bad argument's status. */
int vob_objs_exist(vob_vob_h_t_struct* h, int n, const uint32_t* ids, int* found);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_OBJ_AHEAD_H */
