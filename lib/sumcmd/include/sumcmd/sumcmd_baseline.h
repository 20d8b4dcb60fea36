/*
 * sumcmd/sumcmd_baseline.h - the "sumcmd/baseline" catalog the baseline
 * commands share.  The commands, sumcmd_chbl, sumcmd_rmbl and sumcmd_lsbl,
 * are declared with their records in cmd/sumcmd_args.h.
 */
#ifndef SUMCMD_SUMCMD_BASELINE_H
#define SUMCMD_SUMCMD_BASELINE_H

#include "ks/imsg.h"

#ifdef __cplusplus
extern "C" {
#endif

const imsg_catalog_t* _sumcmd_baseline_sumcmd_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif /* SUMCMD_SUMCMD_BASELINE_H */
