/*
 * vob/vob_wkf_project_ahead.h - the projects of many streams, read together
 * rather than one engine call each.
 */
#ifndef VOB_VOB_WKF_PROJECT_AHEAD_H
#define VOB_VOB_WKF_PROJECT_AHEAD_H

#include <stdint.h>

#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* sts[i] and projects[i] as vob_wkf_stream_get_project(h, ids[i], &project)
 * gives its status and project, for i in [0, n): the projects are read 64
 * to an engine call in the shared read.  A stream whose batched read fails
 * is read alone by vob_wkf_stream_get_project, which reports it as always,
 * and the reading goes on after it.  0 or a bad argument's status. */
int vob_wkf_streams_get_projects(vob_vob_h_t_struct* h, int n, const uint32_t* ids,
                                 uint32_t* projects, int* sts);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_WKF_PROJECT_AHEAD_H */
