/*
 * cmd/cmd_ms.h - replicas and mastership: the handles on other replicas
 * (cmd_ms_utl_*) and the entry points of requests for mastership
 * (cmd_rfm_*), beside cmd_reqmaster, cmd_lsmaster, cmd_chmaster and
 * cmd_lsreplica of cmd/cmd_admin_args.h.
 */
#ifndef CMD_CMD_MS_H
#define CMD_CMD_MS_H

#include <stdint.h>

#include "cmd/cmd_admin_args.h"
#include "ks/stg.h"
#include "tbs/acl.h"
#include "tbs/oid.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A connection to the replica-administration server of replica's host
 * (host: the given one, or the replica's), with the remote-administration
 * identity (none from a server without that service).  0, 1044 for a
 * replica marked without connectivity (one message, no server contacted),
 * 1062, or the failing status after its message. */
int cmd_ms_utl_get_remote_msadm_handle(vob_vob_h_t_struct* vob, stg_area_t area, uint32_t replica,
                                       const char* name, const char* host, void** handle,
                                       void** identity);
/* A repository handle on the copy of vob that replica holds; the server
 * connection is released before the return. */
int cmd_ms_utl_get_remote_vobh_from_local_replica(vob_vob_h_t_struct* vob, stg_area_t area,
                                                  uint32_t replica, const char* name,
                                                  const char* host, vob_vob_h_t_struct** out);

/* ---- requests for mastership ---- */
typedef struct cmd_rfm_object {
  const char* replica;  /* the master replica's name, or null */
  const char* selector; /* the object */
} cmd_rfm_object_t;

typedef struct cmd_rfm_blockers {
  int32_t valid; /* 0 not valid, 1 valid, 2 bad value */
  /* each 0 bad value, 1 unavailable, 2 blocked, 3 not blocked */
  int32_t is_not_mastered, delete_in_prog, marked_removed, something_is_locked, disabled_at_replica,
      denied_by_type, denied_by_object, checkedout;
  int32_t lock_count;
  tbs_oid_t locks[10];
} cmd_rfm_blockers_t;

typedef struct cmd_rfm_outcome {
  const char* host; /* the master replica's host */
  int32_t answered; /* 1: from the sibling's reply; 0: found locally */
  uint32_t oplog;
  int32_t status;
  cmd_rfm_blockers_t blockers;
} cmd_rfm_outcome_t;

/* text: a 153600-byte report in words, the module's own. */
typedef void (*cmd_rfm_status_callback_t)(void* ctx, const cmd_rfm_object_t* object,
                                          const cmd_rfm_outcome_t* outcome, const char* text);
typedef void (*cmd_rfm_blocking_callback_t)(void* ctx, const cmd_rfm_object_t* object,
                                            const cmd_rfm_outcome_t* outcome);

int cmd_rfm_request(cmd_reqmaster_args_t* args);
int cmd_rfm_enable(cmd_reqmaster_args_t* args);
int cmd_rfm_deny(cmd_reqmaster_args_t* args);
int cmd_rfm_get_acl(cmd_reqmaster_args_t* args);
int cmd_rfm_edit_acl(cmd_reqmaster_args_t* args);
int cmd_rfm_set_acl(cmd_reqmaster_args_t* args);
/* The local replica of the VOB selector, a server connection for it, its
 * request ACL and whether the caller may change it. */
int cmd_rfm_acl_setup(const char* vob_selector, tbs_oid_t* replica, void** handle1, void** handle2,
                      tbs_sid_acl_t** acl, int* may_edit);
/* A preview of count objects whose every outcome goes to the callback;
 * 1072 for a count of 0 or less. */
int cmd_rfm_get_blocking(void* ctx, cmd_rfm_blocking_callback_t callback, int count,
                         const cmd_rfm_object_t* objects);
/* Arms the callback for the request that follows; the request disarms it
 * when it ends. */
void cmd_rfm_set_status_callback(void* ctx, cmd_rfm_status_callback_t callback);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_MS_H */
