/*
 * sumcmd/sumcmd_component.h - the component commands' property printer of
 * "-fmt" texts (codes 41, the initial baseline, and 75, the root
 * directory) and the "sumcmd/component" catalog.  The commands themselves,
 * sumcmd_mkcomp, sumcmd_rmcomp and sumcmd_lscomp, are declared with their
 * records in cmd/sumcmd_args.h.
 */
#ifndef SUMCMD_SUMCMD_COMPONENT_H
#define SUMCMD_SUMCMD_COMPONENT_H

#include <stddef.h>
#include <stdint.h>

#include "ks/imsg.h"

#ifdef __cplusplus
extern "C" {
#endif

struct vob_vob_h_t_struct;

/* The property's text into buf (at most size bytes): empty for an object
 * that is no component and for other codes; 0, 1084 when the root
 * directory does not fit, or the method model's status. */
int sumcmd_comp_sprint_prop(struct vob_vob_h_t_struct* vob, uint32_t dbid, int code,
                            const char* modifiers, size_t size, char* buf);

const imsg_catalog_t* _sumcmd_component_sumcmd_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif /* SUMCMD_SUMCMD_COMPONENT_H */
