/*
 * vob/vob_check.h - feature levels, and the checking engine of checkvob:
 * sessions over elements and storage pools, hyperlinks with a missing end,
 * evil twins, role-map protection and the global-type scans.
 */
#ifndef VOB_VOB_CHECK_H
#define VOB_VOB_CHECK_H

#include <stdint.h>

#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- feature levels ---- */
/* The highest feature level of this release; INT32_MAX asks for it. */
#define VOB_FL_HIGHEST 9
/* Raises the family level (this replica's with it when lower).  A level
 * below the current one, or above the release's, is refused (1072); the
 * current level again changes nothing. */
int vob_ob_raise_feature_level(vob_vob_h_t_struct* h, int32_t level, int override_,
                               vob_event_info_t* event);
/* Raises a replica's level (replica 0: this replica); the same refusals. */
int vob_replica_raise_feature_level(vob_vob_h_t_struct* h, uint32_t replica, int32_t level,
                                    int master, vob_event_info_t* event);

/* ---- checking sessions ----
 * A session writes into its log directory ("NUL": none), made by the
 * session's first object: "session.log", one line per finding, and
 * "debris/", where fix moves unreferenced containers (nothing is deleted).
 * Check word: 1 data, 2 protections, 4 debris, 8 (reserved); 0 means all.
 * A limit is a time (seconds): data missing from versions made since then
 * may be given up by fix; VOB_CK_NEVER allows none.  A session returns 0
 * when nothing is left wrong, 1001 when a finding remains (each is in the
 * log and on standard error), or the status of a failure. */
#define VOB_CK_NEVER ((int64_t)0x7FFFFFFF)
typedef struct vob_ck_stats {
  int32_t objects;   /* objects looked at */
  int32_t missing;   /* referenced containers not there */
  int32_t debris;    /* containers nothing references */
  int32_t fixed;     /* findings repaired */
  int32_t protect;   /* containers with a wrong mode */
  int32_t spare[14]; /* 76 bytes in all */
} vob_ck_stats_t;

/* Prepares the session of one element: the log directory made (first), the
 * element's line recorded.  Nothing is checked. */
int vob_ck_elem_setup(vob_vob_h_t_struct* h, const char* view_tag, uint32_t elem, int fix,
                      int force, int ignore, const char* log, int first, const char* line);
/* Checks the containers of every version of the element; *new_debris the
 * containers a fix left unreferenced (none here: nothing is replaced). */
int vob_ck_elem_session(vob_vob_h_t_struct* h, const char* view_tag, uint32_t elem, int checks,
                        int lock, int fix, int force, int64_t limit, int ignore, const char* log,
                        int first, int32_t* new_debris);
/* A derived object: they keep no data here, so there is nothing to check. */
int vob_ck_do_session(vob_vob_h_t_struct* h, const char* view_tag, uint32_t dobj, int checks,
                      int fix, int force, const char* log, int first);
/* Pool kinds: 1 source, 2 derived, 3 cleartext. */
int vob_ck_pool_setup(vob_vob_h_t_struct* h, const char* view_tag, const char* log, int first,
                      int fix, int force, int ignore, int kind, int trs_size);
/* Checks every pool of one kind: referenced containers that are missing,
 * containers nothing references (with fix moved to the log's "debris/"),
 * and, with the protections check, containers others may write.  Files
 * changed within the last hour are left alone: a change may be writing
 * them.  Missing
 * source data is never repaired here: there is nothing to restore it from. */
int vob_ck_pool_session(vob_vob_h_t_struct* h, const char* view_tag, const char* log, int first,
                        int fix, int force, int64_t limit, int ignore, int lock_pool, int kind,
                        int unused1, int unused2, int trs_size, int checks, int data_log,
                        int unused3, vob_ck_stats_t* stats);
/* The repository of a storage directory or of a pathname in one. */
int vob_resolve_vob_stg_or_pn(const char* text, vob_vob_h_t_struct** out);

/* ---- hyperlinks ---- */
/* status[0] the hyperlink, [1] its from end, [2] its to end: 0 when
 * there, 1002 when the object is gone, 1001 when its repository cannot be
 * opened. */
int vob_hlink_get_end_status(vob_vob_h_t_struct* h, uint32_t hlink, int32_t status[3]);
/* The same for count hyperlinks at once (status: three words each), read
 * from this repository's own records: known[i] 0 where they cannot tell (an
 * end in another repository, a record not as a hyperlink's), and then
 * vob_hlink_get_end_status tells that one.  Nonzero: none is known. */
int vob_hlinks_get_end_status(vob_vob_h_t_struct* h, const uint32_t* hlinks, int count,
                              int32_t* status, int* known);
/* The version at the to end of each of count hyperlinks of h and its
 * branch, read in one read of this repository's records: vers[i] and
 * branches[i] 0 where they cannot tell (an end in another repository or
 * gone, a record not as a hyperlink's, an end that is no version), and
 * then vob_hlink_hlinkh_get_one_obj and vob_ver_get_branch tell that one.
 * Nonzero: the read failed, and none is known. */
int vob_hlinks_get_to_vers(vob_vob_h_t_struct* h, const uint32_t* hlinks, int count, uint32_t* vers,
                           uint32_t* branches);
/* The hyperlinks at both ends of an object in one read, room for max in
 * each: to[] those it is the to end of, from[] those it is the from end
 * of, each as vob_obj_next_hlinks lists them.  *whole 0 when either has
 * more: vob_obj_next_hlinks then lists them. */
int vob_obj_both_hlinks(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t type, int max, uint32_t* to,
                        int* n_to, uint32_t* from, int* n_from, int* whole);

/* ---- evil twins ---- */
typedef struct vob_evil_twin_found {
  uint32_t dir;     /* the directory element */
  uint32_t twin1;   /* the element entered first under the name */
  uint32_t twin2;   /* another element entered under it later */
  uint32_t dirver1; /* a version of the directory that holds twin1 */
  uint32_t dirver2; /* one that holds twin2 */
  char name[256];   /* the name both were entered under */
} vob_evil_twin_found_t;
/* One result at a time: *found 1 with a result, 0 at the end (the cursor
 * is then closed). */
int vob_ob_find_evil_twins(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor,
                           vob_evil_twin_found_t* out, int* found);

/* ---- role maps ---- */
/* Gives objects without a role map the repository's default one; 1002 when
 * the repository has none (none is defined in this build). */
int vob_ob_verify_default_rolemap(vob_vob_h_t_struct* h, vob_event_info_t* event);

/* ---- global types ---- */
/* The repositories whose AdminVOB hyperlink names h (malloc'd array). */
int vob_ob_get_client_vobs(vob_vob_h_t_struct* h, int* count, vob_vob_h_t_struct*** vobs);
/* Types of the global type's kind and name in its client repositories that
 * are not local copies of it (they eclipse it), at most limit counted. */
int vob_utl_check_type_eclipse(vob_vob_h_t_struct* gvob, uint32_t gtype, int limit, int* count);
/* The same, counting those that could become local copies (branch and
 * label types: only they have local copies here). */
int vob_utl_check_type_eclipse_acquire(vob_vob_h_t_struct* gvob, uint32_t gtype, int limit,
                                       int* count);
/* Makes every acquirable eclipsing type a local copy of the global type
 * (its GlobalDefinition hyperlink), one change each. */
int vob_type_acquire_locals(vob_vob_h_t_struct* gvob, uint32_t gtype, vob_event_info_t* event);
/* Renames an object of its own repository, whatever its scope. */
int vob_obj_set_name_ordinary(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                              vob_event_info_t* event);
/* Removes the object's own lock (never one it inherits). */
int vob_obj_unlock_ordinary(vob_vob_h_t_struct* h, uint32_t obj, vob_event_info_t* event);
int vob_obj_set_fstat_db(vob_vob_h_t_struct* h, uint32_t obj, const vob_fstat_db_t* st,
                         vob_event_info_t* event);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_CHECK_H */
