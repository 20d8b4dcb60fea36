/*
 * vob/vob_act_fmt.h - reads of the older process schema's activities that
 * the -fmt renderer needs beside vob_act_get_info.
 */
#ifndef VOB_VOB_ACT_FMT_H
#define VOB_VOB_ACT_FMT_H

#include <stdint.h>

#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The time the activity was last modified (seconds since 1970), sharing
 * the command's read transaction; the database's status otherwise. */
int vob_act_get_time(vob_vob_h_t_struct* h, uint32_t act, int64_t* time);

#ifdef __cplusplus
}
#endif

#endif
