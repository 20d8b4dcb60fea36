// cmd_sumcmd.h - libcmd's calls of the method commands, through the table
// that libsumcmd fills (cmd/sumcmd_hooks.h).  Each answers as its empty
// entry says when libsumcmd is not loaded.
#pragma once

#include <stdint.h>

#include "cmd/sumcmd_hooks.h"

int cmd__sumcmd_checkvob_wkf(cmd_checkvob_args_t* args);
int cmd__sumcmd_chmaster_stream(cmd_chmaster_args_t* args);
int cmd__sumcmd_is_sum_branch(struct vob_vob_h_t_struct* vob, uint32_t branch, int32_t* is_sum);
int cmd__sumcmd_ls_print_vob_info(struct vob_vob_h_t_struct* vob);
/* The checkout helper's block. */
#define CMD_SUMCMD_CO_HELPER_SIZE 64
void cmd__sumcmd_co_helper_ctor(void* helper);
void cmd__sumcmd_co_helper_dtor(void* helper);
int cmd__sumcmd_ls_print_activity_info(const char* name, struct vob_vob_h_t_struct* vob,
                                       uint32_t dbid, int form, void* area);
int cmd__sumcmd_ls_print_folder_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                                     void* area);
int cmd__sumcmd_ls_print_project_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                                      void* area);
int cmd__sumcmd_ls_print_stream_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                                     void* area);
int cmd__sumcmd_bl_print_obj_info(struct vob_vob_h_t_struct* vob, uint32_t dbid, int form,
                                  void* area);
int cmd__sumcmd_ls_sprint_prop(struct vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                               const char* modifiers, size_t size, char** buf);
int cmd__sumcmd_bl_sprint_prop(struct vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                               const char* modifiers, size_t size, char* out);
int cmd__sumcmd_comp_sprint_prop(struct vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                                 const char* modifiers, size_t size, char* out);
int cmd__sumcmd_ls_sprint_plevels(struct vob_vob_h_t_struct* vob, const char* modifiers,
                                  size_t size, char* out);

// The table as libsumcmd left it, for the tests of the table.
const cmd_sumcmd_hooks_t* cmd__sumcmd_hooks(void);
