/*
 * vob/vob_diffchkpnt.h - the comparison of two points in a component's
 * history: which activities one side holds that the other does not, or
 * holds with more changes.
 *
 * A side is a timeline with a baseline on it (or -2 for the timeline's
 * latest state, with an offset to stop before), plus change-set pairs that
 * stand for changes no baseline has recorded yet.  Each side's history is
 * collected in one walk back along its timeline and through every
 * foundation and integration arc, down to the component's main timeline:
 * the highest count each activity reaches on that side.  The answer lists
 * each activity whose counts differ, once.
 */
#ifndef VOB_VOB_DIFFCHKPNT_H
#define VOB_VOB_DIFFCHKPNT_H

#include <stdint.h>

#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Kinds of a difference: 0 none, 1 only in the first side, 2 only in the
 * second, 3 more changes in the first, 4 more in the second. */
typedef int32_t vob_diffchkpnt_kind_t;
enum { VOB_DIFFCHKPNT_ABSENT = 0xFFFFFFFFu };
enum { VOB_DIFFCHKPNT_LATEST = -2 };

typedef struct vob_diffchkpnt_pair_s {
  uint32_t activity;
  uint32_t mod_count;
} vob_diffchkpnt_pair_t;

typedef struct vob_diffchkpnt_side_s {
  vob_vob_h_t_struct* tl_vob; /* null with timeline 0: an empty side */
  uint32_t timeline;
  int32_t baseline;  /* a baseline on the timeline, or -2 for its latest state */
  int32_t tl_offset; /* with -2: only the entries before this offset; -1 all */
  vob_vob_h_t_struct* act_vob;
  const vob_diffchkpnt_pair_t* pairs; /* ignored when tl_offset is given */
  int npairs;
} vob_diffchkpnt_side_t;

typedef struct vob_diffchkpnt_s vob_diffchkpnt_t;

/* Walks both sides; the no-merge flag is accepted and has no effect. */
int vob_diffchkpnt_diff(const vob_diffchkpnt_side_t* first, const vob_diffchkpnt_side_t* second,
                        int no_merge, vob_diffchkpnt_t** out);
/* 1 when an arc's baseline could not be reached on either side. */
int vob_diffchkpnt_is_incomplete(vob_diffchkpnt_t* d, int* incomplete);
/* The offset of the newest entry of the main timeline that each side's
 * history reaches; -1 when it does not reach it. */
int vob_diffchkpnt_timeline_indices(vob_diffchkpnt_t* d, vob_vob_h_t_struct* main_vob,
                                    uint32_t main_timeline, int32_t* first, int32_t* second);
/* The next differing activity and its two counts (0xFFFFFFFF: not in that
 * side); first_only leaves out activities only the second side holds.
 * 1002 after the last. */
int vob_diffchkpnt_next_diff(vob_diffchkpnt_t* d, int first_only, vob_vob_h_t_struct** act_vob,
                             uint32_t* activity, vob_diffchkpnt_kind_t* kind, uint32_t* first_count,
                             uint32_t* second_count);
int vob_diffchkpnt_termdiff(vob_diffchkpnt_t* d);

/* Each version's element, branch and version number, in one request. */
int vob_ver_get_details(vob_vob_h_t_struct* h, int count, const uint32_t* vers, uint32_t* elems,
                        uint32_t* branches, uint32_t* numbers);
/* Each element's component root directory element (CRDE, 0: none), in one
 * request. */
int vob_elem_get_crdes(vob_vob_h_t_struct* h, int count, const uint32_t* elems, uint32_t* crdes);
/* Each version's branch type (the type of its branch), in one request. */
int vob_ver_get_branch_types(vob_vob_h_t_struct* h, int count, const uint32_t* vers,
                             uint32_t* brtypes);
/* Each version's element (when elems is not null), whether it is a
 * checkout (checked_out[i] 1), its branch and number as vob_ver_get_branch
 * and vob_ver_get_ver_num give them, and (when crdes is not null) its
 * element's component root directory element (0: none): one read of each
 * version record, in one request. */
int vob_ver_get_places(vob_vob_h_t_struct* h, int count, const uint32_t* vers, uint32_t* elems,
                       int* checked_out, uint32_t* branches, int32_t* numbers, uint32_t* crdes);

#ifdef __cplusplus
}
#endif

#endif
