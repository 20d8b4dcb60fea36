/*
 * ks/ks_msg.h - the kernel-services library's own message catalog
 * (library "ks", catalog "ks"), used for failures it prints itself.
 */
#ifndef KS_KS_MSG_H
#define KS_KS_MSG_H

#include "ks/imsg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { KS_MSG_OPEN = 0, KS_MSG_CREATE = 1, KS_MSG_READ = 2, KS_MSG_WRITE = 3, KS_MSG_TMPFILE = 4 };
const imsg_catalog_t* _ks_ks_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif /* KS_KS_MSG_H */
