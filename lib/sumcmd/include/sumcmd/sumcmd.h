/*
 * sumcmd/sumcmd.h - the services of the method commands (libsumcmd) that
 * the command layer calls through its table (cmd/sumcmd_hooks.h), with the
 * same contracts as the table's entries.  The method commands' own entry
 * points, sumcmd_<command>, are declared with their argument records in
 * cmd/sumcmd_args.h and cmd/cmd_admin_args.h.
 */
#ifndef SUMCMD_SUMCMD_H
#define SUMCMD_SUMCMD_H

#include <stddef.h>
#include <stdint.h>

#include "cmd/cmd_admin_args.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vob_vob_h_t_struct; /* a repository handle of libvob */

int sumcmd_checkvob_wkf(cmd_checkvob_args_t* args);
int sumcmd_chmaster_stream(cmd_chmaster_args_t* args);
int sumcmd_is_sum_branch(struct vob_vob_h_t_struct* vob, uint32_t branch, int32_t* is_sum);
/* 1 in *is_sum when a stream owns the branch type, else 0. */
int sumcmd_is_sum_brtype(struct vob_vob_h_t_struct* vob, uint32_t brtype, int32_t* is_sum);
/* The checkout helper: its branch question answers as sumcmd_is_sum_branch. */
void sumcmd_co_helper_ctor(void* helper);
void sumcmd_co_helper_dtor(void* helper);
int sumcmd_ls_print_vob_info(struct vob_vob_h_t_struct* vob);
/* The "-fmt" property of a method object into *buf (the format engine's
 * growable text, at least size bytes); 0, or 1001 when the model fails. */
int sumcmd_ls_sprint_prop(struct vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                          const char* modifiers, size_t size, char** buf);

#ifdef __cplusplus
}
#endif

#endif /* SUMCMD_SUMCMD_H */
