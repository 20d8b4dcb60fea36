/*
 * cmd/cmd_lshistory.h - the history scan behind lshistory, for callers that
 * fetch events one at a time (the web back end, the automation library).
 *
 * A scan merges the event streams of its sources (operands, directory
 * entries, whole repositories) newest first.  It is opened by the first
 * cmd_lshistory_next_event call with a null handle and ended by the scan
 * itself (no events left, the since time passed, every source at its
 * -last limit: the handle comes back null) or by cmd_lshistory_end_scan.
 * The handle is a cmd_scan_t, so cmd_utl_end_scan ends it too.  One scan
 * belongs to one thread.
 */
#ifndef CMD_CMD_LSHISTORY_H
#define CMD_CMD_LSHISTORY_H

#include <stdint.h>

#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_utl.h"
#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One event handed out by the scan; valid until the next call. */
typedef struct cmd_lshistory_slot {
  vob_event_rec_t event; /* identifier, kind, time, object, meta-type, element */
} cmd_lshistory_slot_t;

/* The next event.  name: the pathname to show it under (null: the printer
 * names the object itself); vob: its repository; slot: the event, null
 * when the scan has ended (*scan null) or nothing is to be shown this time
 * (call again); info (optional): filled with the event's user, time and
 * comment, its texts valid until the next call.  0, 1001 when the scan
 * could not start, or the status of a failure the scan met. */
int cmd_lshistory_next_event(cmd_lshistory_args_t* args, cmd_scan_t** scan, const char** name,
                             vob_vob_h_t_struct** vob, const cmd_lshistory_slot_t** slot,
                             cmd_event_rec_t* info);
/* Frees what the scan holds and sets *scan to null; a null scan is fine. */
int cmd_lshistory_end_scan(cmd_scan_t** scan);
/* The creation time of the oldest source object, not before the since
 * time; and the time of the last event examined. */
int64_t cmd_lshistory_earliest_time(const cmd_scan_t* scan);
int64_t cmd_lshistory_latest_time(const cmd_scan_t* scan);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_LSHISTORY_H */
