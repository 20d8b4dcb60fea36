/*
 * mmake/bldr_host.h - the build-host file: which hosts a parallel build's
 * executors may run on.  Plain text, one entry a line:
 *
 *   # text              a comment ("#include" followed by a blank is not)
 *   #include <path>     another build-host file read at this place; the
 *                       path may hold make-variable references
 *   -idle N[%]          the idle share (0 to 100) the following hosts need
 *   -random             this file's entries in a random order
 *   host [ignored...]   a host; one listed twice runs two executors
 *
 * Lines are split like command lines (blanks, quotes, backslashes) and must
 * be shorter than 1023 characters with their newline.
 */
#ifndef MMAKE_BLDR_HOST_H
#define MMAKE_BLDR_HOST_H

#include <stddef.h>
#include <stdint.h>

#include "ks/imsg.h"
#include "ks/list.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { BLDR_HOST_NAME_MAX = 256, BLDR_HOST_INCLUDE_DEPTH = 16 };

typedef struct bldr_host_file_ops {
  /* Expands the make-variable references of an include path into *out
   * (stg_malloc'ed); 0 or nonzero.  Null: the path is taken as written. */
  int (*expand)(void* ctx, const char* text, char** out);
  /* The canonical name of a host into out; 0, or nonzero for a name that
   * does not resolve.  Null: name resolution. */
  int (*canonical)(void* ctx, const char* name, char* out, size_t size);
  /* Receives each host, in the order the executors should use them. */
  void (*add)(void* ctx, const char* host, int idle);
  void* ctx;
} bldr_host_file_ops_t;

/* Reads the file and its includes.  *idle is the required idle share the
 * file starts from (50 for the options record's file) and comes back as
 * the file's last -idle value.  0, or 1001 after a message; hosts handed
 * to `add` before a failure stay handed. */
int bldr_host_file_read(const char* pname, int* idle, const bldr_host_file_ops_t* ops);
/* The largest -idle value read so far (-1 before any). */
int bldr_host_file_max_idle(void);
void bldr_host_file_reset_max_idle(void);

/* ---- the build-host manager ----
 * Which host each executor of a parallel build runs on: the hosts of the
 * build-host file (or this host as often as the concurrency allows), or a
 * target's own TVANE_BLD_HOSTS, with what each host's build server last
 * answered.  Statuses: 0, 1001 after a message, 1002 no acceptable host. */
typedef enum bldr_host_chan_state {
  HOST_CLOSED = 0, /* no executor */
  HOST_IDLE = 1,   /* executor started and free */
  HOST_BUSY = 2,   /* executor building a target */
  HOST_ERROR = 3   /* channel eliminated */
} bldr_host_chan_state_t;

int bldr_host_init(void);
void bldr_host_term(void);
int bldr_host_initialised(void);
/* 0 a host is reserved for the next select, 1 none acceptable now, -1 no
 * host at all or a failure.  mactabs: the target's macro tables or null. */
int bldr_host_is_available(const char* tgt_name, list_handle_t mactabs);
int bldr_host_select(const char* tgt_name, list_handle_t mactabs, int* bexec_handle_p);
void bldr_host_release(int bexec_handle);
void bldr_host_mark_error(int bexec_handle);
void bldr_host_claim_bexec_startup_failed(int bexec_handle);
void bldr_host_reaim_bexecs(int old_handle, int new_handle);
void bldr_host_reaim_dead_bexec(int old_handle, int new_handle);
int bldr_host_term_idle_hosts(void);
int bldr_host_target_build_needs_specific_host(const char* tgt_name, list_handle_t mactabs);
void bldr_host_print_statistics(const char* tgt_name, list_handle_t mactabs, int refresh,
                                int print_all, int* count_p);
const char* bldr_host_chan_state_name(int state);
const imsg_catalog_t* _bldr_host_mmake_msg_table_adr(void);

/* The host's broker: permission (1 granted), idle share, seconds until it
 * may be asked again, program folder and separator.  0, 1004 (no idle
 * statistics; no message), or 1001 after a message. */
int bldr_remote_host_request(const char* host, int* request_status_p, int* current_idle_p,
                             int64_t* recheck_secs_p, size_t exec_path_size, char* exec_path,
                             size_t sep_size, char* sep);

/* Test seams: the clock in seconds and the broker request (null: the
 * real ones). */
typedef int64_t (*bldr_host_clock_fn_t)(void);
typedef int (*bldr_host_request_fn_t)(const char* host, int* request_status_p, int* current_idle_p,
                                      int64_t* recheck_secs_p, size_t exec_path_size,
                                      char* exec_path, size_t sep_size, char* sep);
void bldr_host_set_clock(bldr_host_clock_fn_t fn);
void bldr_host_set_request_fn(bldr_host_request_fn_t fn);
/* A host's status record for tests: 0 and the fields, 1002 unknown. */
int bldr_host_status_of(const char* host, int* state, int* idle, int64_t* recheck, int* builds,
                        int* errors);
/* The channels of the file host list (for tests): count, and per channel
 * its host, state and required idle through the out arrays (may be null). */
int bldr_host_file_channels(int max, const char** hosts, int* states, int* required);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_BLDR_HOST_H */
