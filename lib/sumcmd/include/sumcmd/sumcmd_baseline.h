/*
 * sumcmd/sumcmd_baseline.h - the "sumcmd/baseline" catalog the baseline
 * commands share.  The commands, sumcmd_chbl, sumcmd_rmbl and sumcmd_lsbl,
 * are declared with their records in cmd/sumcmd_args.h.
 */
#ifndef SUMCMD_SUMCMD_BASELINE_H
#define SUMCMD_SUMCMD_BASELINE_H

#include <stddef.h>
#include <stdint.h>

#include "ks/imsg.h"

#ifdef __cplusplus
extern "C" {
#endif

const imsg_catalog_t* _sumcmd_baseline_sumcmd_msg_table_adr(void);

struct vob_vob_h_t_struct;
/* A baseline's "-fmt" property (codes 9, 13, 25, 26, 43, 48, 49, 64, 69,
 * 94) into buf (the caller cleared it; at most size bytes).  Nothing for
 * an object that is no baseline or another code; 0, 1001 or the model's
 * status. */
int sumcmd_bl_sprint_prop(struct vob_vob_h_t_struct* vob, uint32_t dbid, int code,
                          const char* modifiers, size_t size, char* buf);
/* The baseline lines of describe and lsbl -long; 0, 1001 or the model's
 * status. */
int sumcmd_bl_print_obj_info(struct vob_vob_h_t_struct* vob, uint32_t dbid);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
class SUM_Timeline;
class SUM_Baseline;
class SUM_BaselineList;
class MakeBaselinesCb;
class LabelBaselinesCb;
struct sumcmd_mkbl_args;
/* mkbl's regular mode, for the web back end too: the baselines of the
 * view's stream (the record's view tag as given); created is cleared and
 * receives every baseline made.  0, 1001 or a status of the model. */
int sumcmd_create_regular_baselines(struct sumcmd_mkbl_args* args, SUM_BaselineList& created);
/* What mkbl and chbl print of the model's notifications. */
void sumcmd_mkbl_created_cb(MakeBaselinesCb& cb, int& answer);
void sumcmd_bl_label_cb(LabelBaselinesCb& cb, int& answer);
/* The history tree below a timeline (its stream's line, then its
 * baselines one level deeper) and below a baseline (its line, then the
 * timelines based on it one level deeper); 0 or a failure status. */
int sumcmd_list_timeline_recurse(const SUM_Timeline& timeline, int include_obsolete, int depth);
int sumcmd_list_baseline_recurse(const SUM_Baseline& baseline, int include_obsolete, int depth,
                                 int skip_obsolete_check);
#endif

#endif /* SUMCMD_SUMCMD_BASELINE_H */
