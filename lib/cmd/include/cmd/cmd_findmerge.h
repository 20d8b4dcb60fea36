/*
 * cmd/cmd_findmerge.h - the findmerge engine's entry points for other
 * deliverables: the callback record through which deliver and rebase follow
 * every step, the change-set key and its sort, and the branch-type test of
 * an element query.
 */
#ifndef CMD_CMD_FINDMERGE_H
#define CMD_CMD_FINDMERGE_H

#include <stddef.h>
#include <stdint.h>

#include "cmd/cmd_elem_args.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vob_vob_h_t_struct;

/* One version of a change set: repository, element, version, kind (3 for a
 * directory version). */
typedef struct fcset_key {
  struct vob_vob_h_t_struct* vob;
  uint32_t elem;
  uint32_t ver;
  int32_t kind;
} fcset_key_t;

/* Version-control steps. */
typedef enum cmd_findmerge_verctl {
  CMD_FM_VC_START = 0,     /* before the element's pathname is made */
  CMD_FM_VC_PNAME = 1,     /* after it */
  CMD_FM_VC_ACTIONS = 2,   /* the element's actions ended (success word) */
  CMD_FM_VC_CHECKOUT = 3,  /* a checkout ended (success word) */
  CMD_FM_VC_DONE = 4,      /* the element is finished */
  CMD_FM_VC_CKOUT_DIR = 5, /* catalogued only in a checked-out directory */
  CMD_FM_VC_INVISIBLE = 6  /* not visible in the view */
} cmd_findmerge_verctl_t;

/* Merge steps. */
enum {
  CMD_FM_MERGE_INIT = 0,
  CMD_FM_MERGE_NONE = 1,
  CMD_FM_MERGE_NEEDED = 2,
  CMD_FM_MERGE_BY_USER = 3,
  CMD_FM_MERGE_DONE = 4,
  CMD_FM_MERGE_GDONE = 5,
  CMD_FM_MERGE_AUTO_FAILED = 7,
  CMD_FM_MERGE_GFAILED = 8,
  CMD_FM_MERGE_NEVER = 9,
  /* left by the merge procedure */
  CMD_FM_MERGE_DEFER = 10,
  CMD_FM_MERGE_COPY = 11,
  CMD_FM_MERGE_ARROW_ONLY = 12
};

typedef struct cmd_findmerge_verctl_info {
  void* context;
  int32_t success; /* success word, or the mode word of step 0 */
  int32_t step;    /* cmd_findmerge_verctl_t */
  struct vob_vob_h_t_struct* vob;
  uint32_t cset_ver;
  const char* pname;
  uint32_t elem;
  int32_t kind;
} cmd_findmerge_verctl_info_t;

typedef struct cmd_findmerge_info {
  void* context;
  int32_t step;
  struct vob_vob_h_t_struct* vob;
  uint32_t elem;
  const char* pname;
  uint32_t to_ver; /* the element itself for step 9 */
  uint32_t from_ver;
  uint32_t base_ver;
  int32_t kind;
} cmd_findmerge_info_t;

struct cmd_findmerge_cb;
typedef void (*cmd_findmerge_verctl_fn)(struct cmd_findmerge_cb* cb, int* stop);
typedef void (*cmd_findmerge_merge_fn)(cmd_findmerge_info_t* info, int* merged, int* stop);

typedef struct cmd_findmerge_cb {
  cmd_findmerge_verctl_info_t verctl;
  int32_t reserved;
  cmd_findmerge_verctl_fn verctl_fn;
  cmd_findmerge_info_t merge;
  cmd_findmerge_merge_fn merge_fn;
  void* merge_context;
} cmd_findmerge_cb;

/* Sorts keys in place: by repository handle, directories first, by
 * element, versions descending. */
void cmd_findmerge_sort_cset(fcset_key_t* keys, int count);

/* The step-procedure calls: fill the step words and call the procedure;
 * 0 (go on) without a record or procedure. */
int cmd_findmerge_invoke_verctl_cb(cmd_findmerge_cb* cb, int success, int step);
int cmd_findmerge_invokeall_verctl_cb(cmd_findmerge_cb* cb, int success, int step,
                                      struct vob_vob_h_t_struct* vob, uint32_t cset_ver,
                                      const char* pname, uint32_t elem, int kind);
void cmd_findmerge_init_merge_cb(cmd_findmerge_cb* cb, struct vob_vob_h_t_struct* vob,
                                 uint32_t elem, const char* pname, uint32_t to, uint32_t from,
                                 uint32_t base, int kind);
int cmd_findmerge_invoke_merge_cb(cmd_findmerge_cb* cb, int step, int* merged);

/* Checks out the to-version of one element for findmerge (0 when it is
 * already the checkout).  pop is handed to the checkout unchanged. */
int cmd_findmerge_do_checkout_with_pop(cmd_findmerge_args_t* args, const char* pname,
                                       const char* to_xpname, struct vob_vob_h_t_struct* vob,
                                       uint32_t elem, uint32_t to, cmd_findmerge_cb* cb, int pop,
                                       int* result);
int cmd_findmerge_do_checkout(cmd_findmerge_args_t* args, const char* pname, const char* to_xpname,
                              struct vob_vob_h_t_struct* vob, uint32_t elem, uint32_t to,
                              cmd_findmerge_cb* cb, int* result);
/* Many elements in one checkout batch: every statuses[i] of 1000 is checked
 * out (pnames[i] 1024 bytes); each slot gets 0 or its failure. */
int cmd_findmerge_do_checkouts_with_pop(cmd_findmerge_args_t* args,
                                        struct vob_vob_h_t_struct** vobs, const uint32_t* elems,
                                        const uint32_t* tos, char (*pnames)[1024], int* statuses,
                                        int count, int pop);

/* Status codes of the method-aware entry points (each then returns 1001). */
enum {
  CMD_FM_WKF_CKOUT_DIR = 1, /* catalogued only in a checked-out directory */
  CMD_FM_WKF_FAILED = 2,    /* could not be examined or merged */
  CMD_FM_WKF_STOPPED = 3,   /* a step procedure asked to stop */
  CMD_FM_WKF_INVISIBLE = 4, /* not visible in the integration view */
  CMD_FM_WKF_DEFERRED = 5   /* not merged; the merge procedure deferred it */
};

/* Decides one change-set element in the integration view and merges it
 * unless check_only.  query: 9 to 13 as for merge; serial: output form. */
int cmd_findmerge_wkf(stg_area_t area, const char* view_tag, tbs_uuid_t view_uuid, fcset_key_t key,
                      int check_only, int graphical, int ask, int query, int serial, int* status,
                      cmd_findmerge_cb cb, int* needs_co, int* needs_merge);
/* Decides only: the from-version, base and from-pathname (1024 bytes);
 * base_to, when given, gets the to-version whose common ancestor with the
 * from-version the base was found to be (0 when the base is not one). */
int cmd_findmerge_wkf_needs_co_merge(stg_area_t area, const char* view_tag, tbs_uuid_t view_uuid,
                                     fcset_key_t key, cmd_findmerge_cb cb, int* status,
                                     int* needs_co, int* needs_merge, uint32_t* from,
                                     uint32_t* base, uint32_t* base_to, char* from_pname);
/* Merges an element decided before; base_to as the decision gave it (0 when
 * unknown). */
int cmd_findmerge_wkf_merge(stg_area_t area, const char* view_tag, tbs_uuid_t view_uuid,
                            fcset_key_t key, uint32_t from, uint32_t base, uint32_t base_to,
                            const char* from_pname, int graphical, int ask, int query, int serial,
                            cmd_findmerge_cb cb, int* status);

#ifdef __cplusplus
}
#endif

#endif
