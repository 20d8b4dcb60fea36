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

#ifdef __cplusplus
class SUM_Timeline;
class SUM_Baseline;
/* The history tree below a timeline (its stream's line, then its
 * baselines one level deeper) and below a baseline (its line, then the
 * timelines based on it one level deeper); 0 or a failure status. */
int sumcmd_list_timeline_recurse(const SUM_Timeline& timeline, int include_obsolete, int depth);
int sumcmd_list_baseline_recurse(const SUM_Baseline& baseline, int include_obsolete, int depth,
                                 int skip_obsolete_check);
#endif

#endif /* SUMCMD_SUMCMD_BASELINE_H */
