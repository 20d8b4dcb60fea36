/*
 * vob/vob_wkf_title_ahead.h - the titles of many activities, read together
 * rather than one engine call each.
 */
#ifndef VOB_VOB_WKF_TITLE_AHEAD_H
#define VOB_VOB_WKF_TITLE_AHEAD_H

#include <stdint.h>

#include "ks/stg.h"
#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* sts[i] and titles[i] as vob_wkf_activity_get_info(h, ids[i], area, &info)
 * gives its status and info.headline, for i in [0, n): the titles are read
 * 64 to an engine call in the shared read.  An activity whose batched read
 * fails is read alone by vob_wkf_activity_get_info, which reports it as
 * always, and the reading goes on after it.  0 or a bad argument's status. */
int vob_wkf_activities_get_titles(vob_vob_h_t_struct* h, int n, const uint32_t* ids,
                                  stg_area_t area, char** titles, int* sts);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_WKF_TITLE_AHEAD_H */
