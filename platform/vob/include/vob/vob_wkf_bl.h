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

/* ---- version maps and baseline removal (vob_vermap.cpp) ----
 * A version map is a label type of the repository that holds the versions.
 * A full map labels every version it selects.  An incremental map labels
 * only the versions it adds over its base map (another map of the same
 * repository, or none when it stands on the empty initial map): it carries
 * the process variable "SUM_Vermap_Incremental" = "1" and, with a base,
 * "SUM_Vermap_Base" = the base's id in decimal.  A map that others stand
 * on counts them in "SUM_Vermap_Derived".  vob_vermap_lookup_ver follows
 * the chain: the map's own label first, then each base in turn.
 *
 * Every call is one transaction: a map is made, promoted or removed whole
 * or not at all. */
/* A new incremental map named name over base (0: the empty map) labelling
 * the versions (at most one per element; a later one of an element
 * replaces an earlier one).  An existing label type of that name: 1067. */
int vob_vermap_create(vob_vob_h_t_struct* h, const char* name, uint32_t base, const uint32_t* vers,
                      int count, vob_event_info_t* event, uint32_t* vermap);
/* The same with each version's element given by the caller (elems[i] 0:
 * read from the version), so a map over thousands of versions whose
 * elements the caller holds is not read for them again. */
int vob_vermap_create_elems(vob_vob_h_t_struct* h, const char* name, uint32_t base,
                            const uint32_t* vers, const uint32_t* elems, int count,
                            vob_event_info_t* event, uint32_t* vermap);
/* 1 in *incremental for an incremental map; *base its base (0: none). */
int vob_vermap_get_info(vob_vob_h_t_struct* h, uint32_t vermap, int* incremental, uint32_t* base);
/* Makes an incremental map full: every version its chain selects gets its
 * own label and the map stops standing on its base.  A full map: no-op. */
int vob_vermap_promote(vob_vob_h_t_struct* h, uint32_t vermap, vob_event_info_t* event);
/* *ok 0 when the map cannot go: another map stands on it. */
int vob_vermap_check_delete(vob_vob_h_t_struct* h, uint32_t vermap, int* ok);
/* Removes the map with its labels; 1001 with a message when another map
 * stands on it. */
int vob_vermap_delete(vob_vob_h_t_struct* h, uint32_t vermap, vob_event_info_t* event);
/* Gives the map back as a plain label type: promoted, without the map's
 * variables (refused as delete is while another map stands on it). */
int vob_vermap_export(vob_vob_h_t_struct* h, uint32_t vermap, vob_event_info_t* event);
/* The label type becomes a full map as it is (name and labels kept);
 * a label type that is a map already: 1001. */
int vob_vermap_import_lbtype(vob_vob_h_t_struct* h, uint32_t lbtype, vob_event_info_t* event,
                             uint32_t* vermap);
/* A new full map named name with the labels of the label type, which
 * stays as it is. */
int vob_vermap_import_lbtype_copy(vob_vob_h_t_struct* h, uint32_t lbtype, const char* name,
                                  vob_event_info_t* event, uint32_t* vermap);
/* Removes a baseline (either scheme) and its entry from its timeline's or
 * component's list, in one transaction. */
int vob_wkf_baseline_delete(vob_vob_h_t_struct* h, uint32_t baseline, vob_event_info_t* event);
/* The older scheme's form: the same removal. */
int vob_chkpnt_delete(vob_vob_h_t_struct* h, uint32_t chkpnt, void* unused,
                      vob_event_info_t* event);
/* The older scheme's creation: vob_wkf_baseline_create on a timeline. */
int vob_chkpnt_create_and_reorder(vob_vob_h_t_struct* h, const char* name, const char* title,
                                  uint32_t timeline, int unused1, const char* info_text, int npairs,
                                  const vob_wkf_bl_pair_t* pairs, int unused2, int32_t insert_at,
                                  int nreorder, const int32_t* reorder, vob_event_info_t* event,
                                  uint32_t* chkpnt);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_WKF_BL_H */
