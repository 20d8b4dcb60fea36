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
/* The method lines of a description block (form 0 default, 1 short, 2
 * long); 0 or the failing status (1001 for folders, projects, streams). */
int sumcmd_ls_print_activity_info(const char* name, struct vob_vob_h_t_struct* vob, uint32_t dbid,
                                  int form, void* area);
int sumcmd_ls_print_folder_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                                void* area);
int sumcmd_ls_print_project_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                                 void* area);
int sumcmd_ls_print_stream_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                                void* area);
/* The repository's promotion levels appended to out (size bytes in all),
 * joined by ", " (modifier C), a newline (N) or a blank; 0 or the status. */
int sumcmd_ls_sprint_plevels(struct vob_vob_h_t_struct* vob, const char* modifiers, size_t size,
                             char* out);
/* One page of the task query of a stream (cmi/cmi_query.h): 0, 1002 when
 * the stream has no provider, else 1001. */
struct cmi_query_result;
int sumcmd_lsact_cmi_query(struct vob_vob_h_t_struct* vob, uint32_t stream, const char* provider,
                           struct cmi_query_result** results, void** session, void** cursor,
                           int32_t* count, int32_t area);

#ifdef __cplusplus
}
#endif

#endif /* SUMCMD_SUMCMD_H */
