/*
 * cmd/cmd_check.h - exports of the checkout family beyond the command entry
 * points of cmd/cmd_args.h: checkout with a pass-through value for the
 * repository library, the batch checkout of findmerge, and the checkout
 * list that the web back end and the automation library read.
 */
#ifndef CMD_CMD_CHECK_H
#define CMD_CMD_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include "cmd/cmd_args.h"
#include "cmd/cmd_elem_args.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* cmd_checkout with `pop` handed unchanged to the repository library's
 * private checkout.  0, or 1001 when an operand failed. */
int cmd_checkout_with_pop(cmd_checkout_args_t* args, int pop);

/* Checks out records[i] (element pathnames[i]) for every statuses[i] of
 * 1000, inside one integration session; statuses[i] becomes 0 or 1001.
 * first_batch and last_batch place the records in the series of a longer
 * run.  A failed checkout ends the batch.  0 or 1001.  The checkouts of one
 * repository are written in one change, with a record's choice handler
 * asked inside it (it must not ask the user); a kill may leave them out of
 * the view's activity, which the caller takes them into again. */
int cmd_checkouts_with_pop(cmd_checkout_args_t** records, const char** pnames, int pop, int count,
                           int first_batch, int last_batch, int* statuses);

/* One listed checkout; every text lives in the listing's area. */
typedef struct cmd_lsco_rec {
  char* pname;             /* the element's pathname in the view */
  vob_vob_h_t_struct* vob; /* its repository */
  uint32_t elem;
  vob_ckout_info_t ckout; /* branch, holding view and checked-out version */
  vob_event_t event;      /* the checkout event */
} cmd_lsco_rec_t;

/* The checkouts of one pathname as args selects them (user, branch type,
 * view, -all, -avobs, -areplicas, -directory), without printing and without
 * recursing: with args->recurse the subdirectory names come back for the
 * caller to list.  Results live in args->area.  quiet 1: no "Not an
 * element" message.  0 or a status. */
int cmd_lscheckout_get_list(cmd_lscheckout_args_t* args, const char* pname, int quiet,
                            cmd_lsco_rec_t** recs, int* count, char*** subdirs, int* nsubdirs);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_CHECK_H */
