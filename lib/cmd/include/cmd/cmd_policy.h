/*
 * cmd/cmd_policy.h - the policy file that mkpolicy -set reads and
 * lspolicy -out writes.
 */
#ifndef CMD_CMD_POLICY_H
#define CMD_CMD_POLICY_H

#include <stdio.h>

#include "vob/vob_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads a policy file from the stream ("#" comments, "[kind]" section
 * headers, one access-list entry a line; each line bounded) into *table,
 * whose ACLs it owns from then on (vob_policy_free_info's loop releases
 * them; a null ACL: no section of that kind).  file_name names the file in
 * messages.  0, or a status after the message that names the fault (1001,
 * or the status of a read error); nothing is left in *table then. */
int cmd_policy_read_stream(FILE* in, const char* file_name, vob_policy_info_t* table);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_POLICY_H */
