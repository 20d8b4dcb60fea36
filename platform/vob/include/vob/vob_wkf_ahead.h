/*
 * vob/vob_wkf_ahead.h - what a stream's tree reads of its streams ahead of
 * their lines: which of them have neither child streams nor activities.
 */
#ifndef VOB_VOB_WKF_AHEAD_H
#define VOB_VOB_WKF_AHEAD_H

#include <stdint.h>

#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads whether each of the n streams has child streams or activities, 64
 * to an engine call in the shared read, and keeps those with neither for
 * that read.  A read that fails keeps nothing of its batch: the failed
 * stream and the rest are left to their own listings.  Nothing is kept
 * inside a change.  0, or a bad argument's status. */
int vob_wkf_streams_read_children(vob_vob_h_t_struct* h, int n, const uint32_t* streams);

/* 1 when the shared read still open found the stream with no child streams
 * and no activities (vob_wkf_streams_read_children), else 0: its listings
 * would be empty. */
int vob_wkf_stream_kept_childless(vob_vob_h_t_struct* h, uint32_t stream);

#ifdef __cplusplus
}
#endif

#endif
