/*
 * vob/vob_wkf_bl.h - timelines and baselines of the change method's
 * first-class objects: a timeline's entries, a component's own list of
 * baselines, a baseline's description, change set and change permission.
 *
 * A timeline entry as the library hands it out (16 bytes, little-endian):
 *
 *   OFFSET  SIZE  DESCRIPTION
 *        0     8  event time of the entry (seconds, signed)
 *        8     4  kind: 1 foundation arc, 2 integration arc, 3 baseline
 *       12     4  id: the baseline (kind 3) or the hyperlink of the arc
 *
 * Arrays come back in the caller's area.  The other calls of the method's
 * objects are in vob/vob_wkf.h.
 */
#ifndef VOB_VOB_WKF_BL_H
#define VOB_VOB_WKF_BL_H

#include <stdint.h>

#include "ks/stg.h"
#include "vob/vob.h"
#include "vob/vob_wkf.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VOB_TL_FOUNDATION_ARC = 1,
  VOB_TL_INTEGRATION_ARC = 2,
  VOB_TL_BASELINE = 3,
};
/* Well-known hyperlink types of timelines: a baseline is the foundation of
 * a timeline (32), a baseline was delivered into one (23). */
enum { VOB_WKOBJ_HLTYPE_DELIVER = 23, VOB_WKOBJ_HLTYPE_FOUNDATION = 32 };

typedef struct vob_timeline_s {
  int64_t etime;
  int32_t kind;
  uint32_t dbid;
} vob_timeline_t;

/* One activity of a baseline's change set and its modification count. */
typedef struct vob_wkf_bl_pair_s {
  uint32_t activity;
  uint32_t mod_count;
} vob_wkf_bl_pair_t;

/* ---- timelines ---- */
/* A new timeline of the stream (unnamed); the well-known hyperlink types 23
 * and 32 are made in the repository when it has none yet. */
int vob_wkf_timeline_create(vob_vob_h_t_struct* h, int unused, uint32_t stream,
                            vob_event_info_t* event, uint32_t* timeline);
int vob_wkf_timeline_delete(vob_vob_h_t_struct* h, uint32_t timeline, vob_event_info_t* event);
/* The entries, oldest first. */
int vob_wkf_timeline_get_timelines(vob_vob_h_t_struct* h, uint32_t timeline, stg_area_t area,
                                   vob_timeline_t** entries, int* count);
/* The stream of a timeline; 1002 when it has none. */
int vob_wkf_timeline_get_stream(vob_vob_h_t_struct* h, uint32_t timeline, uint32_t* stream);
/* Adds an entry of the kind for the object (a hyperlink for kinds 1 and 2,
 * a baseline for 3) at position index, or at the end for -1. */
int vob_wkf_timeline_add_obj_dup(vob_vob_h_t_struct* h, uint32_t timeline, int32_t kind,
                                 uint32_t obj, int32_t index, vob_event_info_t* event);

/* ---- components and baselines ---- */
/* A new baseline named name (never empty) with its title, recorded in the
 * timeline or component owner (owner_mtype 40 or 35): its entry goes to
 * position insert_at (-1: the end), and then the entries at the positions
 * listed in reorder (counted before the insertion) move, in that order, to
 * just behind it.  The change set is the list of pairs. */
int vob_wkf_baseline_create(vob_vob_h_t_struct* h, const char* name, const char* title,
                            int32_t owner_mtype, uint32_t owner, const char* info_text, int npairs,
                            const vob_wkf_bl_pair_t* pairs, int32_t insert_at, int nreorder,
                            const int32_t* reorder, vob_event_info_t* event, uint32_t* baseline);
/* The baseline of that name (either scheme); 1002, silently, when none. */
int vob_wkf_baseline_lookup_name(vob_vob_h_t_struct* h, const char* name, uint32_t* baseline);
int vob_wkf_baseline_set_desc(vob_vob_h_t_struct* h, uint32_t baseline, const char* title,
                              vob_event_info_t* event);
/* The title written by set_desc (the name until one is written). */
int vob_wkf_baseline_get_desc(vob_vob_h_t_struct* h, uint32_t baseline, stg_area_t area,
                              char** title);
/* The information text ("bl_info" document). */
int vob_wkf_baseline_set_info_text(vob_vob_h_t_struct* h, uint32_t baseline, const char* text,
                                   vob_event_info_t* event);
int vob_wkf_baseline_get_cset_list(vob_vob_h_t_struct* h, uint32_t baseline, stg_area_t area,
                                   vob_wkf_bl_pair_t** pairs, int* count);
/* Whether this process may change the baseline: ids holds the baseline and,
 * for kind 2, its stream.  The rule of vob_chkpnt_check_permission: 0 for
 * the superuser or the owner of the repository's storage, 1063 otherwise. */
int vob_wkf_baseline_check_permission(vob_vob_h_t_struct* h, int kind, const uint32_t* ids);

/* ---- timelines of older repositories (activity objects, metatype 28) ---- */
int vob_act_get_timeline(vob_vob_h_t_struct* h, uint32_t act, stg_area_t area,
                         vob_timeline_t** entries, int* count);
/* As vob_wkf_timeline_add_obj_dup, with the entry's time given. */
int vob_act_timeline_add_obj(vob_vob_h_t_struct* h, uint32_t act, int32_t kind, uint32_t obj,
                             int32_t index, int64_t time, int unused1, int unused2);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_WKF_BL_H */
