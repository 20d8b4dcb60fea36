/*
 * sumcmd/sumcmd_utl.h - what every method command shares: resolving an
 * object selector relative to the working directory's project repository,
 * making sure the working directory lies in one, and the "sumcmd/utl"
 * catalog.
 */
#ifndef SUMCMD_SUMCMD_UTL_H
#define SUMCMD_SUMCMD_UTL_H

#include <stddef.h>
#include <stdint.h>

#include "ks/imsg.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vob_vob_h_t_struct;

/* The selector as an object of the kind (vob) in the repository (null:
 * the project repository at ".", else the one the selector names); the
 * object's name into buf.  The repository library's status (0 found,
 * 1002 not found); nothing is printed.  dbid may be null. */
int sumcmd_resolve_obj(const char* selector, int kind, struct vob_vob_h_t_struct* vob,
                       struct vob_vob_h_t_struct** out_vob, uint32_t* dbid, size_t size, char* buf);
/* The project repository the working directory lies in; 1001 after the
 * message otherwise. */
int sumcmd_resolve_curr_pvob_dir(struct vob_vob_h_t_struct** out_vob);

const imsg_catalog_t* _sumcmd_utl_sumcmd_msg_table_adr(void);
const imsg_catalog_t* _sumcmd_folder_sumcmd_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif /* SUMCMD_SUMCMD_UTL_H */
