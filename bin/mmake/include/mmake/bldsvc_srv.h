/*
 * mmake/bldsvc_srv.h - the builder's build service: the executor table and
 * its states, the loopback listener executors connect back to, channels,
 * the records executors send, and the start-up time-out.
 *
 * Everything runs on the ks run loop (ks/rt.h): the listener and every
 * channel are descriptor handlers, start-up time-outs are timers.
 *
 * A connection is served only when the kernel says its peer socket belongs
 * to this process's user; it is bound to an executor only by an INIT_REQ
 * naming an executor that was started and is not bound yet.  A record whose
 * client id is not its channel's executor shuts that executor down.
 *
 * Statuses: 0 for success, 1001 after a printed message.
 */
#ifndef MMAKE_BLDSVC_SRV_H
#define MMAKE_BLDSVC_SRV_H

#include <stdint.h>

#include "ks/list.h"
#include "mmake/bldsvc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum bldsvc_bexec_state {
  BEXEC_STATE_UNDEF = 0,
  BEXEC_STATE_PENDING_CONNECT = 1,
  BEXEC_STATE_INITIALIZING = 2,
  BEXEC_STATE_AVAILABLE = 3,
  BEXEC_STATE_IDLE = 4,
  BEXEC_STATE_BUILDING = 5,
  BEXEC_STATE_MARKED_DOA = 6,
  BEXEC_STATE_SELF_CLOSED = 7,
  BEXEC_STATE_CLOSED = 8,
  BEXEC_STATE_INVALID = 9
} bldsvc_bexec_state_t;

typedef int bldsvc_bexec_handle_t;
typedef void (*bldsvc_done_cb_t)(void* data);
#define BLDSVC_BEXEC_HANDLE_NULL 0

/* What the INIT_REPLY template is made of. */
typedef struct bldsvc_init_args {
  int no_exec;
  int is_sgipmake;
  int is_gnu_like;
  int doing_config_recs;
  const char* shell_pname;
  int shell_is_default;
  const char* where_wd;
  const char* view_tag;          /* null or "" outside a view */
  const tbs_uuid_t* view_uuid_p; /* null: no view */
  const bldsvc_timeval_t* ref_time_p;
  const uint32_t* view_bhandle_p; /* two words; null: none */
  const tbs_uuid_t* wd_replica_uuid_p;
  const char* wd_vob_rel_pname;
  list_handle_t ndop_list; /* char* entries; null: empty */
  list_handle_t nsdocp_list;
  list_handle_t irspl_list;
  int max_bexecs;
  int makefiles_affect_reuse;
  list_handle_t makefiles_list;
} bldsvc_init_args_t;

int bldsvc_init(const bldsvc_init_args_t* args);
void bldsvc_term(void);
void bldsvc_terminate_bexec(bldsvc_bexec_handle_t* handle_p);
int bldsvc_bexec_handle_eq(bldsvc_bexec_handle_t a, bldsvc_bexec_handle_t b);
void bldsvc_dump_connected_bexecs(const char* file_prefix, const char* origin);

/* Inside the library (and for tests). */
int bldsvc_listen(void);
int bldsvc_port(void);
int bldsvc_connect_timeout_secs(void);
/* A new executor record moved to PENDING_CONNECT for host with the given
 * process id (its start-up timer runs); the id, or 0 after a message. */
int bldsvc_new_pending_bexec(const char* host, int pid, int is_local);
int bldsvc_bexec_state(int aid); /* BEXEC_STATE_INVALID for an unknown id */
int bldsvc_bexec_exit_status(int aid);
const char* bldsvc_bexec_cr_cache_pname(int aid);
int bldsvc_transition_bexec(int aid, int new_state, const void* arg);
void bldsvc_shutdown_bexec(int aid);
int bldsvc_latent_count(void);

/* Starts an executor for host (program folder inst_dir, separator
 * sep_str) and sets *handle_p to it; 0 or 1001. */
int bldsvc_startup_bexec(const char* host, const char* inst_dir, const char* sep_str,
                         bldsvc_bexec_handle_t* handle_p);
/* The executor's argument vector (null-terminated, for bldsvc_free_argv). */
int bldsvc_build_bexec_argv(const char* host, const char* inst_dir, const char* sep_str, int aid,
                            int is_local, char*** argv_p);
void bldsvc_free_argv(char** argv);

/* Queues the target for executor aid (any executor under strict order
 * unless it needs that executor's host); it is sent when the executor asks
 * for work, before return when it already waits.  flags: BLDSVC_RBLD_*. */
int bldsvc_submit_pbld_request(int aid, const char* tgt_pname, int needs_specific_host,
                               const char* const* scripts, int script_count, uint32_t flags,
                               bldsvc_done_cb_t done_cb, void* done_cb_data);
/* 1 with the oldest completed request (status -1: no executor could build
 * it; output null when none came), 0 when none is waiting.  The texts live
 * until bldsvc_free_built_tgt_info(*handle_p). */
/* As above with the target's environment: mand_evs override and cond_evs
 * default the executor's environment ("name=value" char* lists, copied;
 * null: none). */
int bldsvc_submit_pbld_request_evs(int aid, const char* tgt_pname, int needs_specific_host,
                                   const char* const* scripts, int script_count, uint32_t flags,
                                   list_handle_t mand_evs, list_handle_t cond_evs,
                                   bldsvc_done_cb_t done_cb, void* done_cb_data);
/* The declared dependencies (pathnames, copied) of the next request
 * submitted: the executor shows them to its audit before the script, as
 * the builder's own rebuild does.  Null or 0: none. */
void bldsvc_set_next_request_deps(const char* const* pnames, int count);
/* The target's macro tables for the next request submitted (they live as
 * long as the build control): the build-host layer chooses by them when
 * the request's executor dies.  Null: none. */
void bldsvc_set_next_request_host_tables(list_handle_t tables);
int bldsvc_get_built_tgt_info(const char** tgt_pname_p, int* status_p, const char** hostname_p,
                              const char** output_p, int* reusable_p, void** handle_p,
                              double* seconds_p);
int bldsvc_free_built_tgt_info(void* handle);
int bldsvc_all_in_flight_tgts_have_active_bexecs(void);
int bldsvc_active_count(void);

const char* bldsvc_state_name(int state);
const char* bldsvc_rkind_name(int rtype);
const char* bldsvc_aid_to_hostname(int aid);
const char* bldsvc_aid_to_name(int aid);
const char* bldsvc_bexec_handle_name(bldsvc_bexec_handle_t handle);
const char* bldsvc_channel_name(const bexec_channel_t* ac);
int bldsvc_is_debug_bexec(int aid);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_BLDSVC_SRV_H */
