/*
 * vob/vob_wkf.h - the change method's objects as the method model reads and
 * makes them: project repositories, projects, streams, components and
 * activities; activities' change sets and modification counts; component
 * root directories (the CRDE of an element); named process variables;
 * checkpoints of older repositories and version maps.
 *
 * Two storage schemes answer the same calls.  A repository of feature level
 * 7 and above shows the objects as first-class (activity 38, component 35,
 * stream 39, timeline 40, baseline 41); below 7 the same objects show as
 * older activity objects (28) of well-known activity types and checkpoints
 * (33).  The vob_act_* forms accept only the older kinds, the vob_wkf_*
 * forms only the first-class ones (1072 otherwise); platform/vob/README.md
 * draws how change sets are stored.
 *
 * Statuses and batches as in vob/vob.h.
 */
#ifndef VOB_VOB_WKF_H
#define VOB_VOB_WKF_H

#include <stddef.h>
#include <stdint.h>

#include "ks/stg.h"
#include "tbs/oid.h"
#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- well-known objects of the method ---- */
enum {
  VOB_WKOBJ_HLTYPE_CHANGE_SET = 25,    /* activity -> a version of its change set */
  VOB_WKOBJ_HLTYPE_STREAM_BRTYPE = 26, /* stream -> a branch type it owns */
  VOB_WKOBJ_ROOT_FOLDER = 33,          /* the folder every project lives under */
  VOB_WKOBJ_ACTYPE_ACTIVITY = 34,      /* older activity objects' type */
  VOB_WKOBJ_ACTYPE_FOLDER = 55,        /* ... of folders */
  VOB_WKOBJ_ACTYPE_PROJECT = 56,       /* ... of projects */
  VOB_WKOBJ_ACTYPE_STREAM = 57,        /* ... of streams */
  VOB_WKOBJ_ACTYPE_COMPONENT = 61,     /* ... of components */
  VOB_WKOBJ_ACTYPE_TIMELINE = 62,      /* ... of stream timelines */
  VOB_WKOBJ_ACTYPE_FOLDER_OBJ = 63,    /* ... of the folders streams and the repository keep */
  VOB_WKOBJ_COMPONENT_FOLDER = 65,     /* parent of older component objects */
  VOB_WKOBJ_HLTYPE_COMP_ROOT = 66,     /* component -> its root directory element */
  VOB_WKOBJ_ATTYPE_PLEVEL = 77         /* promotion levels: enumeration and default */
};

/* ---- making a repository ready for the method ----
 * Makes, where missing, the hyperlink types ChangeSet (25) and
 * ComponentRootDir (66) that both ends of a change-set or root-directory
 * link need; with project set also the method's types, the root folder,
 * the component folder, the promotion-level attribute type (levels
 * REJECTED, INITIAL, BUILT, TESTED, RELEASED, default INITIAL) and the
 * record that makes the repository a project repository.  One transaction;
 * a second call changes nothing. */
int vob_wkf_ob_init(vob_vob_h_t_struct* h, int project, vob_event_info_t* event);
/* Binds a branch type (of any open repository) to the stream that owns it:
 * a StreamBranchType (26) hyperlink from the stream, the type made in
 * either repository where missing.  A branch type has one owner: a second
 * binding is refused with 1001. */
int vob_wkf_stream_bind_brtype(vob_vob_h_t_struct* h, uint32_t stream, vob_vob_h_t_struct* brtype_h,
                               uint32_t brtype, vob_event_info_t* event, uint32_t* hlink);

/* ---- making method objects (one transaction each, with its event) ----
 * Names must not be empty (1072) nor taken by an object of the kind
 * (1067).  A stream is the project's integration stream when it is the
 * first, else a child of it.  A component is made with its initial
 * baseline (initial_name, first entry of the component's own list). */
int vob_wkf_project_create(vob_vob_h_t_struct* h, const char* name, vob_event_info_t* event,
                           uint32_t* project);
int vob_wkf_stream_create(vob_vob_h_t_struct* h, const char* name, uint32_t project,
                          vob_event_info_t* event, uint32_t* stream);
/* A stream below the parent: the project for its integration stream, else
 * the stream it is made from; is_template marks a stream template. */
int vob_wkf_stream_create_in(vob_vob_h_t_struct* h, const char* name, uint32_t parent,
                             int is_template, vob_event_info_t* event, uint32_t* stream);
/* Removes a stream that has no child streams nor activities (1001 with a
 * message otherwise), with its folder objects. */
int vob_wkf_stream_delete(vob_vob_h_t_struct* h, uint32_t stream, vob_event_info_t* event);
int vob_wkf_component_create(vob_vob_h_t_struct* h, const char* name, const char* initial_name,
                             vob_event_info_t* event, uint32_t* component, uint32_t* initial);
int vob_wkf_activity_create(vob_vob_h_t_struct* h, const char* name, const char* title,
                            uint32_t stream, vob_event_info_t* event, uint32_t* activity);

/* ---- streams and projects ---- */
/* The project a stream belongs to. */
int vob_wkf_stream_get_project(vob_vob_h_t_struct* h, uint32_t stream, uint32_t* project);
/* The activities of a stream, in batches. */
int vob_wkf_stream_next_child_activities(vob_vob_h_t_struct* h, uint32_t stream,
                                         vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                         int* count);
/* The projects of the repository, in batches. */
int vob_wkf_project_next_all(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                             uint32_t* out, int* count);

/* ---- change sets ----
 * Records the version in the activity's change set: raises the activity's
 * modification count by one and records the version with that count, its
 * element's OID hash and whether it is checked out.  A version already
 * recorded is recorded again in its place (a checkin after its checkout).
 * The view tag is taken and ignored. */
int vob_wkf_activity_cset_add_ver(vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h,
                                  uint32_t ver, int checked_out, const char* view_tag,
                                  vob_event_info_t* event);
int vob_act_cset_add_ver(vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h,
                         uint32_t ver, int checked_out, const char* view_tag,
                         vob_event_info_t* event);
/* Inside a change of h, not nested in another (VOB_ST_FAIL then, and
 * nothing is gathered): the change sets the change's add and drop calls
 * alter are read once, held, and written once just before the change is
 * (a dropped change drops them).  Until then the change-set calls of this
 * header see them and other readers (checks, listings) the sets as stored:
 * for a change that does nothing else with change sets. */
int vob_change_gather_csets(vob_vob_h_t_struct* h);
/* Drops the version from the change set (1002 when it is not there). */
int vob_wkf_activity_cset_rm_ver(vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h,
                                 uint32_t ver, int checked_out, const char* view_tag,
                                 vob_event_info_t* event);
int vob_act_cset_rm_ver(vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h,
                        uint32_t ver, int checked_out, const char* view_tag,
                        vob_event_info_t* event);
int vob_wkf_activity_has_changeset(vob_vob_h_t_struct* h, uint32_t act, int* has);
int vob_act_has_changeset(vob_vob_h_t_struct* h, uint32_t act, int* has);
/* The versions of the change set in recorded order (checkouts only when
 * co_only): two heap arrays of count entries that the caller releases with
 * stg_free (both null when count is 0).  Entries whose version cannot be
 * reached are left out and set *unreadable to 1. */
int vob_wkf_activity_cset_get_vers(vob_vob_h_t_struct* h, uint32_t act, int co_only, int unused1,
                                   int unused2, vob_vob_h_t_struct*** vobs, uint32_t** vers,
                                   int* count, int* unreadable);
int vob_act_cset_get_vers(vob_vob_h_t_struct* h, uint32_t act, int co_only, int unused1,
                          int unused2, vob_vob_h_t_struct*** vobs, uint32_t** vers, int* count,
                          int* unreadable);
int vob_wkf_activity_cset_has_cos(vob_vob_h_t_struct* h, uint32_t act, int* has);
int vob_wkf_activity_cset_has_cis(vob_vob_h_t_struct* h, uint32_t act, int* has);
int vob_act_cset_has_cos(vob_vob_h_t_struct* h, uint32_t act, int* has);
int vob_act_cset_has_cis(vob_vob_h_t_struct* h, uint32_t act, int* has);
/* The entries recorded with a modification count in low..high (both
 * included): their hyperlinks (in h) and element hashes, in the area
 * (heap when null), in recorded order.  *unused is set to 0. */
int vob_wkf_activity_cset_in_range(vob_vob_h_t_struct* h, uint32_t act, uint32_t low, uint32_t high,
                                   stg_area_t area, uint32_t** hlinks, uint32_t** hashes,
                                   int* count, int* unused);
int vob_act_cset_in_range(vob_vob_h_t_struct* h, uint32_t act, uint32_t low, uint32_t high,
                          stg_area_t area, uint32_t** hlinks, uint32_t** hashes, int* count,
                          int* unused);
int vob_wkf_activity_get_mod_count(vob_vob_h_t_struct* h, uint32_t act, uint32_t* count);
/* Per component touched: the root directory element's OID, its
 * repository's family OID and the highest count recorded for a version
 * below that root, in the order first recorded; arrays in the area (heap
 * when null).  Versions of elements in no component are left out. */
int vob_wkf_activity_get_vob_modcnts(vob_vob_h_t_struct* h, uint32_t act, stg_area_t area,
                                     tbs_oid_t** crdes, tbs_oid_t** vob_oids, uint32_t** counts,
                                     int* count);
int vob_act_get_vob_modcnts(vob_vob_h_t_struct* h, uint32_t act, stg_area_t area, tbs_oid_t** crdes,
                            tbs_oid_t** vob_oids, uint32_t** counts, int* count);
/* The objects at one end (0 from, 1 to) of count hyperlinks of h, into
 * the caller's arrays; an end that cannot be reached is a null handle and
 * dbid 0 and counts in *missing.  flags is taken and ignored. */
int vob_hlink_hlinkhs_get_objs(vob_vob_h_t_struct* h, const uint32_t* hlinks, int count, int end,
                               int flags, vob_vob_h_t_struct** vobs, uint32_t* dbids, int* missing);

/* ---- elements and their component roots ---- */
/* The element of each version and that element's CRDE (0: in no
 * component), into the caller's arrays. */
int vob_ver_get_elems_crdes(vob_vob_h_t_struct* h, int count, const uint32_t* vers, uint32_t* elems,
                            uint32_t* crdes);
/* For count branches: each one's element and that element's component root
 * directory element (0 when it has none).  flag is not read. */
int vob_branch_get_elems_crdes(vob_vob_h_t_struct* h, int flag, int count, const uint32_t* branches,
                               uint32_t* elems, uint32_t* crdes);
int vob_elem_get_crde(vob_vob_h_t_struct* h, uint32_t elem, uint32_t* crde);
int vob_elem_set_crde(vob_vob_h_t_struct* h, uint32_t elem, uint32_t crde, vob_event_info_t* event);

/* ---- components ---- */
typedef struct vob_wkf_component_baseline {
  int64_t time; /* when it was entered, seconds */
  uint32_t baseline;
} vob_wkf_component_baseline_t;
/* The component's own baseline list (its initial baseline first), in the
 * area (heap when null). */
int vob_wkf_component_get_baseline(vob_vob_h_t_struct* h, uint32_t component, stg_area_t area,
                                   vob_wkf_component_baseline_t** records, int* count);

/* ---- named process variables ----
 * A variable that does not exist reads 1002; values are texts. */
int vob_obj_get_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name, stg_area_t area,
                            char** value);
int vob_obj_set_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                            const char* value, vob_event_info_t* event);
int vob_obj_delete_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                               vob_event_info_t* event);
int vob_act_get_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name, stg_area_t area,
                            char** value);
int vob_act_set_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                            const char* value, vob_event_info_t* event);
/* The variable name of each of the n objects in one read: values[i] its
 * text (in area, heap when null), or null where the object has none.  Any
 * other failure ends the read and is returned. */
int vob_wkf_objs_get_process_var(vob_vob_h_t_struct* h, int n, const uint32_t* objs,
                                 const char* name, stg_area_t area, char** values);

/* ---- what the metadata repair reads and changes (vob_wkf_repair.cpp) ---- */
/* One line of an activity's "ACT_VOB_MODCNT" variable: format 1 is
 * vob-oid "=" count, format 2 root-oid ";" vob-oid "=" count (a ";"
 * anywhere in the text makes every line format 2).  bad is set for a line
 * whose field is missing, over-long or no OID; its identifiers are null.
 * The texts hold the fields as written (cut to the field size). */
#define VOB_MODCNT_FIELD_MAX 51
typedef struct vob_modcnt_entry {
  int32_t format;
  int32_t bad;
  tbs_oid_t vob_oid;
  tbs_oid_t root_oid; /* null in format 1 */
  char vob_text[VOB_MODCNT_FIELD_MAX + 1];
  char root_text[VOB_MODCNT_FIELD_MAX + 1];
} vob_modcnt_entry_t;
/* Splits size bytes of text into entries (a malloc array the caller
 * frees; null when count is 0).  Empty lines are skipped. */
int vob_act_parse_vob_modcnt(const char* text, size_t size, vob_modcnt_entry_t** entries,
                             int* count);
/* Drops every line of the activity's "ACT_VOB_MODCNT" whose identifiers
 * are these (null identifiers match bad lines); 1002 when none is. */
int vob_act_drop_vob_modcnt(vob_vob_h_t_struct* h, uint32_t act, const tbs_oid_t* vob_oid,
                            const tbs_oid_t* root_oid, vob_event_info_t* event);
/* A first-class composite baseline's dependency document ("bl_info"). */
int vob_wkf_baseline_set_dep_list(vob_vob_h_t_struct* h, uint32_t baseline, const char* xml,
                                  vob_event_info_t* event);
/* A change set's entries as stored: kind 1 checked in, 2 checked out;
 * hlink is the Change hyperlink in the activity's repository.  A malloc
 * array the caller frees (null when count is 0). */
typedef struct vob_act_cset_entry {
  uint32_t mod_count;
  uint32_t elem_hash;
  uint32_t kind;
  uint32_t hlink;
} vob_act_cset_entry_t;
int vob_act_get_cset_list(vob_vob_h_t_struct* h, uint32_t act, vob_act_cset_entry_t** entries,
                          int* count);

/* ---- checkpoints (older baselines) ---- */
/* what 1 replaces the title, 2 the information text (the dependency
 * document, given as the sixth argument); the others are taken and
 * ignored. */
int vob_chkpnt_update(vob_vob_h_t_struct* h, uint32_t chk, int what, const char* title, int unused1,
                      const char* unused2, int unused3, vob_event_info_t* event);
/* 0 when the process's user may change the objects (kind 1 baselines, 2
 * streams): the superuser or the owner of the repository's storage; 1063
 * otherwise. */
int vob_chkpnt_check_permission(vob_vob_h_t_struct* h, int kind, const uint32_t* ids, int count);

/* ---- a view's set activity ----
 * Kept in the project repository as the activity of the view's record
 * there; a checkout or checkin in the view adds the version to that
 * activity's change set by itself (an uncheckout drops it).  act 0 unsets;
 * an object that is no activity is refused (1072), a tag that names no
 * view gives 1002. */
int vob_wkf_view_set_activity(vob_vob_h_t_struct* pvob, const char* view_tag, uint32_t act,
                              vob_event_info_t* event);
/* 1002 when the view has no activity set in the repository. */
int vob_wkf_view_get_activity(vob_vob_h_t_struct* pvob, const char* view_tag, uint32_t* act);
/* The view's set activity for an element: found in the project repository
 * of the element's component (through its root directory's
 * ComponentRootDir hyperlink).  1002 for an element in no component or a
 * view without an activity there. */
int vob_utl_elem_get_view_activity(vob_vob_h_t_struct* h, uint32_t elem, const char* view_tag,
                                   vob_vob_h_t_struct** pvob, uint32_t* act);

/* ---- version maps ----
 * A version map is a label type: the element's version that carries it;
 * 1002 when none does. */
int vob_vermap_lookup_ver(vob_vob_h_t_struct* h, uint32_t vermap, uint32_t elem, uint32_t* ver);

/* ---- the end of activities and components; headlines, tasks ----
 * (vob_wkf_life.cpp) Removing an activity or a component needs the
 * repository owner or the superuser (1051 for anyone else).  An
 * activity's removal drops its view association and its tasks too; the
 * component's leaves its baselines, root and CRDEs as they are. */
int vob_wkf_activity_delete(vob_vob_h_t_struct* h, uint32_t act, vob_event_info_t* event);
/* An older activity object (28); the three words and the tag are taken
 * and ignored. */
int vob_act_delete(vob_vob_h_t_struct* h, uint32_t obj, int unused1, int unused2, int unused3,
                   const char* view_tag, vob_event_info_t* event);
int vob_wkf_component_delete(vob_vob_h_t_struct* h, uint32_t component, vob_event_info_t* event);
int vob_wkf_activity_set_headline(vob_vob_h_t_struct* h, uint32_t act, const char* title,
                                  vob_event_info_t* event);
/* The older activity object's title. */
int vob_act_set_title(vob_vob_h_t_struct* h, uint32_t act, const char* title,
                      vob_event_info_t* event);
/* 1 in *member when the version is in the activity's change set. */
int vob_wkf_activity_ver_in_cset(vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h,
                                 uint32_t ver, int* member);
int vob_act_ver_in_cset(vob_vob_h_t_struct* h, uint32_t act, vob_vob_h_t_struct* ver_h,
                        uint32_t ver, int* member);
int vob_wkf_activity_cset_is_empty(vob_vob_h_t_struct* h, uint32_t act, int* empty);
int vob_act_cset_is_empty(vob_vob_h_t_struct* h, uint32_t act, int* empty);
/* 1 when a trigger type's restriction list names the object. */
int vob_obj_refd_by_trtype(vob_vob_h_t_struct* h, uint32_t obj, int* referenced);
/* An activity's tasks, by URI (empty URIs refused): set replaces them
 * all (count 0 clears).  get reads up to max (1..64) into the caller's
 * array, heap texts released with vob_wkf_activity_free_tasks; a call
 * that leaves the cursor null ends the listing and its batch is empty. */
int vob_wkf_activity_set_tasks(vob_vob_h_t_struct* h, uint32_t act, int count,
                               const char* const* uris);
int vob_wkf_activity_add_task(vob_vob_h_t_struct* h, uint32_t act, const char* uri);
int vob_wkf_activity_rm_task(vob_vob_h_t_struct* h, uint32_t act, const char* uri);
int vob_wkf_activity_clear_tasks(vob_vob_h_t_struct* h, uint32_t act);
int vob_wkf_activity_get_tasks(vob_vob_h_t_struct* h, uint32_t act, vob_cursor_h_t_struct** cursor,
                               int max, char** uris, int* count);
void vob_wkf_activity_free_tasks(vob_vob_h_t_struct* h, int count, char** uris);
/* A component root catalogued in the repository root, recorded in the
 * root's namespace under its entry name (kept as a named variable of the
 * repository root directory); get answers 1002 for none.  The tag is
 * taken and ignored. */
int vob_nsdir_define_component(vob_vob_h_t_struct* h, const char* entry, uint32_t root,
                               vob_event_info_t* event);
int vob_nsdir_undefine_component(vob_vob_h_t_struct* h, const char* entry, vob_event_info_t* event,
                                 const char* view_tag);
int vob_nsdir_get_component(vob_vob_h_t_struct* h, const char* entry, uint32_t* root);
/* The view an activity is set in (0 for none), and unsetting a view's
 * activity by the view's identity (a view unknown here, or with no
 * activity, changes nothing). */
int vob_wkf_activity_get_view(vob_vob_h_t_struct* h, uint32_t act, uint32_t* view);
/* The same for an activity of either scheme. */
int vob_wkf_activity_get_view_any(vob_vob_h_t_struct* h, uint32_t act, uint32_t* view);
/* The identity of a view record of the repository. */
int vob_wkf_view_get_uuid(vob_vob_h_t_struct* h, uint32_t view, tbs_uuid_t* uuid);
int vob_wkf_view_unset_activity(vob_vob_h_t_struct* pvob, const tbs_uuid_t* view_uuid,
                                vob_event_info_t* event);

/* ---- the tree of folders, projects and streams (vob_wkf_tree.cpp) ----
 * Both schemes keep the same records, so these calls answer either; the
 * vob_act_* forms take only the older kinds (28 of the folder, project or
 * stream activity type), the vob_wkf_* forms the first-class ones.
 * Names follow vob_obj_set_name: no control character, blank, double
 * quote, "@", "/" or ":" (1072).  Moves refuse (1001, with a message) a
 * parent that is no folder, the object itself or a folder below it, and
 * the root folder is never moved nor removed. */
/* 1087: the named variable no longer holds what the caller read. */
#define VOB_ST_PVAR_CHANGED 1087
int vob_wkf_folder_create(vob_vob_h_t_struct* h, const char* name, uint32_t parent,
                          vob_event_info_t* event, uint32_t* folder);
int vob_wkf_folder_set_parent(vob_vob_h_t_struct* h, uint32_t folder, uint32_t parent,
                              vob_event_info_t* event);
int vob_wkf_folder_has_children(vob_vob_h_t_struct* h, uint32_t folder, int* has);
/* Refuses the root folder and a folder with children (1001). */
int vob_wkf_folder_delete(vob_vob_h_t_struct* h, uint32_t folder, vob_event_info_t* event);
int vob_wkf_folder_get_project_templates(vob_vob_h_t_struct* h, uint32_t folder,
                                         vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                         int* count);
int vob_wkf_project_set_parent(vob_vob_h_t_struct* h, uint32_t project, uint32_t folder,
                               vob_event_info_t* event);
/* Whether the project has streams. */
int vob_wkf_project_has_children(vob_vob_h_t_struct* h, uint32_t project, int* has);
/* Refuses a project with streams (1001). */
int vob_wkf_project_delete(vob_vob_h_t_struct* h, uint32_t project, vob_event_info_t* event);
int vob_wkf_project_next_child_stream_templates(vob_vob_h_t_struct* h, uint32_t project,
                                                vob_cursor_h_t_struct** cursor, int max,
                                                uint32_t* out, int* count);
/* A project repository's project template: a project of the given name
 * filed as the template of the folder (not among its projects).  One
 * transaction; a second template of the folder is refused with 1001. */
int vob_wkf_project_template_create(vob_vob_h_t_struct* h, const char* name, uint32_t folder,
                                    vob_event_info_t* event, uint32_t* project);
/* A project made straight in the folder (first-class scheme), in one
 * transaction: no moment at which it sits in the root folder. */
int vob_wkf_project_create_in(vob_vob_h_t_struct* h, const char* name, uint32_t folder,
                              vob_event_info_t* event, uint32_t* project);
/* What the repository keeps of a project, in either scheme. */
typedef struct vob_wkf_project_info {
  uint32_t folder;     /* its folder (0: filed in none) */
  int32_t is_template; /* 1 for the repository's project template */
  int32_t has_streams;
} vob_wkf_project_info_t;
int vob_wkf_project_get_info(vob_vob_h_t_struct* h, uint32_t project, vob_wkf_project_info_t* info);
/* The stream a stream was made from; 1002 for an integration stream. */
int vob_wkf_stream_get_parent_stream(vob_vob_h_t_struct* h, uint32_t stream, uint32_t* parent);
int vob_wkf_stream_has_child_streams(vob_vob_h_t_struct* h, uint32_t stream, int* has);
/* Whether baselines were made in the stream; its timelines, max at a time. */
int vob_wkf_stream_has_child_baselines(vob_vob_h_t_struct* h, uint32_t stream, int* has);
int vob_wkf_stream_has_child_activities(vob_vob_h_t_struct* h, uint32_t stream, int* has);
int vob_wkf_stream_next_timelines(vob_vob_h_t_struct* h, uint32_t stream,
                                  vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                  int* count);
/* The streams made from the stream: depth 0 direct ones, else at every
 * depth (parents before their children). */
int vob_wkf_stream_next_child_streams(vob_vob_h_t_struct* h, uint32_t stream, int depth,
                                      vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                      int* count);
/* The older scheme's node calls.  vob_act_create makes a folder node
 * (type: the folder activity type, 55) under a folder node; the title is
 * taken and ignored.  vob_act_move moves a folder or project node under
 * a folder node. */
int vob_act_create(vob_vob_h_t_struct* h, const char* name, const char* title, uint32_t type,
                   uint32_t parent, vob_event_info_t* event, uint32_t* out);
int vob_act_move(vob_vob_h_t_struct* h, uint32_t act, uint32_t parent, vob_event_info_t* event);
/* Makes a new older-scheme node active: the node must be a folder,
 * project or stream node (1001 for anything else).  This library keeps no
 * process states for method nodes, so a node is active from its making:
 * *answer becomes 1 and nothing is written.  The tag and the event are
 * taken and ignored. */
int vob_act_auto_trans_active(vob_vob_h_t_struct* h, uint32_t act, const char* view_tag,
                              vob_event_info_t* event, int* answer);
/* Every node of the activity type below the node (at any depth), in
 * batches: the streams below a project for the stream type. */
int vob_ob_next_activities(vob_vob_h_t_struct* h, uint32_t type, uint32_t below,
                           vob_cursor_h_t_struct** cursor, int max, uint32_t* out, int* count);
/* *admin: 1 when the process's user administers the repository's method
 * objects: the repository's owner, the superuser, or a member of the group
 * named by the first line of the product home's "etc/method_admin_group"
 * (read only when the superuser or the repository's owner owns that file
 * and nobody else may write it). */
int vob_ob_is_method_admin(vob_vob_h_t_struct* h, int* admin);
/* The group name that file's text holds: its first line (up to a line
 * feed, a carriage return or the end), NUL-terminated into name; 1001 for
 * an empty line, one holding a NUL or one too long for name_size. */
int vob_wkf_parse_admin_group(const char* text, size_t size, char* name, size_t name_size);
/* Whether the process's user may change each of the method objects: the
 * object's creator or a method administrator (vob_ob_is_method_admin); 0,
 * or 1063 for the first object refused. */
int vob_obj_wkf_check_permission(vob_vob_h_t_struct* h, int count, const uint32_t* ids);
int vob_act_check_permission(vob_vob_h_t_struct* h, int count, const uint32_t* ids);
/* *local: 1 when this process's replica (vob_ob_get_wk_obj of the
 * replica, which TOLVANE_REPLICA may name) masters the object; its master
 * and this replica into the others (either may be null). */
int vob_obj_has_local_mastership(vob_vob_h_t_struct* h, uint32_t obj, int* local, uint32_t* master,
                                 uint32_t* current);
/* Sets the named variable to value when it holds expected (null: when it
 * does not exist), in one transaction; 1087 when it holds anything else. */
int vob_obj_test_and_set_process_var(vob_vob_h_t_struct* h, uint32_t obj, const char* name,
                                     const char* expected, const char* value,
                                     vob_event_info_t* event);

/* ---- an activity's change set with its versions' places ---- */
/* One entry of the change set as recorded, with the version its hyperlink
 * reaches (null vob when none can be reached, as
 * vob_wkf_activity_cset_get_vers leaves such an entry out) and, when
 * placed is 1, what vob_ver_get_places reads of that version: its element,
 * branch, number and checkout flag. */
typedef struct vob_wkf_cset_place {
  uint32_t count; /* the activity's modification count when recorded */
  uint32_t kind;  /* 1 checked in, 2 checked out */
  vob_vob_h_t_struct* vob;
  uint32_t ver;
  int placed;
  int checked_out;
  uint32_t elem, branch;
  int32_t number;
} vob_wkf_cset_place_t;
/* The activity's change set in recorded order (older: the activity is the
 * older kind of object, as the vob_act_ calls check), with the activity's
 * modification count (into *mod_count when not null, as
 * vob_wkf_activity_get_mod_count reads it): the entries, their ends and
 * the places of the versions held in h in one read of h; each other
 * repository's versions placed in one request, a request that fails
 * leaving its versions unplaced.  Rows in the area (heap when null).  Any
 * failure of the read of h fails the call. */
int vob_wkf_activity_get_cset_places(vob_vob_h_t_struct* h, uint32_t act, int older,
                                     stg_area_t area, vob_wkf_cset_place_t** rows, int* count,
                                     uint32_t* mod_count);
/* The same for n activities of h in one read of h: the rows of acts[i]
 * (counts[i] of them, after those of acts[i - 1]) with its modification
 * count in mod_counts[i].  The read stops at the first activity whose read
 * fails: *read says how many were read (the caller asks the others alone,
 * which gives their failures). */
int vob_wkf_activities_get_cset_places(vob_vob_h_t_struct* h, int n, const uint32_t* acts,
                                       int older, stg_area_t area, vob_wkf_cset_place_t** rows,
                                       int* counts, uint32_t* mod_counts, int* read);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_WKF_H */
