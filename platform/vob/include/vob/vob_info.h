/*
 * vob/vob_info.h - the reads that description blocks print: repository
 * settings, object and type details, policies and role maps, pools,
 * derived objects, hyperlink texts, replicas, the older process schema's
 * objects, and the conversions of their values to words.
 *
 * Each read shares the command's read transaction.  Where this library
 * keeps no such data (one replica per repository, no shared derived
 * objects, no process-schema objects, no policies stored) a call answers
 * as for a repository that has none: it says so at its declaration.
 */
#ifndef VOB_VOB_INFO_H
#define VOB_VOB_INFO_H

#include <stddef.h>
#include <stdint.h>

#include "ks/credutl.h"
#include "ks/stg.h"
#include "tbs/acl.h"
#include "tbs/oid.h"
#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- repository settings ---- */
/* Checkins of several versions are always atomic here: 1. */
int vob_ob_atomic_checkin_enabled(vob_vob_h_t_struct* h, int* enabled);
/* Evil-twin detection: mode 1 enabled, 2 enabled with warning, 3 disabled,
 * 4 not supported; case_sensitive 1 for an exact name comparison. */
typedef struct vob_evil_twin {
  int32_t mode;
  int32_t case_sensitive;
} vob_evil_twin_t;
int vob_ob_evil_twin_get_info(vob_vob_h_t_struct* h, vob_evil_twin_t* info);
int vob_ob_evil_twin_set_info(vob_vob_h_t_struct* h, const vob_evil_twin_t* info);
/* ACL enforcement: 2 ACLs enforced, other values not. */
int vob_ob_get_acl_enforcement(vob_vob_h_t_struct* h, int32_t* level);
int vob_ob_set_acl_enforcement(vob_vob_h_t_struct* h, int32_t level);
int vob_ob_get_min_client_flevel(vob_vob_h_t_struct* h, int32_t* level);
/* Mod-master types are enabled (1) once protectvob enabled them
 * (vob_ob_set_mod_master); one replica per repository: privileged users of
 * other replicas are never allowed (0). */
int vob_ob_is_mod_master_enabled(vob_vob_h_t_struct* h, int* enabled);
int vob_ob_remote_privileged_allowed(vob_vob_h_t_struct* h, int* allowed);
/* The views that hold objects of the repository (cursor walk of dbids). */
int vob_ob_next_views(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                      uint32_t* views, int* count);
int vob_ob_view_get_info(vob_vob_h_t_struct* h, uint32_t view, size_t host_size, char* host,
                         size_t path_size, char* path, tbs_uuid_t* uuid);
/* Views that reference shared derived objects: none here (the walk ends at
 * once). */
int vob_ob_next_do_views(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                         tbs_uuid_t* uuids, int* count);
/* The repository's owner, group and further groups, released with
 * credutl_free_whole_credentials. */
int vob_ob_get_vob_owner_creds(vob_vob_h_t_struct* h, credutl_whole_credentials_t** out);
int vob_ob_set_vob_owner_creds(vob_vob_h_t_struct* h, const credutl_whole_credentials_t* creds);

/* ---- objects ---- */
/* The well-known number of the object; 1002 when it is none. */
int vob_obj_find_wkobj(vob_vob_h_t_struct* h, uint32_t dbid, vob_wkobj_t* number);
/* 1 for an object the repository was created with (a well-known one). */
int vob_obj_is_predefined(vob_vob_h_t_struct* h, uint32_t dbid, int* answer);
/* No type is restricted to its master (0); requests for mastership are
 * denied as vob_obj_deny_reqmaster (vob_replica.h) recorded. */
int vob_obj_get_mod_master(vob_vob_h_t_struct* h, uint32_t dbid, int* answer);
int vob_obj_reqmaster_is_denied_object(vob_vob_h_t_struct* h, uint32_t dbid, int* denied);
int vob_obj_reqmaster_is_denied_instances(vob_vob_h_t_struct* h, uint32_t dbid, int* denied);

/* ---- types ---- */
/* Instance mastership of a type: 1 shared, 2 unshared (always, here). */
int vob_type_get_master_kind(vob_vob_h_t_struct* h, uint32_t type, int32_t* kind);
/* Occurrence constraint: 0 none (types here carry none). */
int vob_type_get_occurs(vob_vob_h_t_struct* h, uint32_t type, int32_t* occurs);
int vob_hltype_get_occurs(vob_vob_h_t_struct* h, uint32_t type, int32_t* from, int32_t* to);
int vob_type_next_attr_types(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                             int max, uint32_t* attypes, int* count);
int vob_type_next_supertypes(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                             int max, uint32_t* supers, int* count);
/* An element type's element kind and preserve-time flag (0 here). */
int vob_eltype_get_info(vob_vob_h_t_struct* h, uint32_t type, vob_mtype_t* elem_mtype,
                        int32_t* preserve_time);
typedef struct vob_actype_info {
  int32_t namegen_rule;
  char* namegen_format; /* in the area */
  uint32_t proc_elem;   /* 0 none */
  char* proc_ver_sel;   /* in the area, "" none */
} vob_actype_info_t;
/* Activity types of the process schema: none here (1002). */
int vob_actype_get_info(vob_vob_h_t_struct* h, uint32_t type, stg_area_t area,
                        vob_actype_info_t* info);

/* ---- policies and role maps ---- */
/* A policy's ACLs by ACL kind, in the order 1 (repository), 5 (element),
 * 43 (policy), 44 (role map); a null ACL: the policy has none of it. */
typedef struct vob_policy_info {
  tbs_sid_acl_t* acls[4];
} vob_policy_info_t;
typedef struct vob_acl_entry {
  int32_t kind;
  tbs_sid_acl_t* acl; /* the policy's; may be null */
} vob_acl_entry_t;
typedef struct vob_rolemap_info {
  uint32_t policy; /* the policy it implements */
  tbs_rolemap_acl_t* acl;
} vob_rolemap_info_t;
/* The policy's ACLs and the role map's policy and bindings, copied out of
 * the repository (1072 for an object of another kind). */
int vob_policy_get_info(vob_vob_h_t_struct* h, uint32_t policy, vob_policy_info_t** out);
void vob_policy_free_info(vob_policy_info_t* info); /* null accepted; frees the ACLs */
int vob_rolemap_get_info(vob_vob_h_t_struct* h, uint32_t rolemap, vob_rolemap_info_t** out);
void vob_rolemap_free_info(vob_rolemap_info_t* info);
/* The entry of one ACL kind; 1002 when the policy has none of it, 1072 for
 * a kind outside 1, 5, 43, 44. */
int vob_utl_get_obj_acl_from_policy_info(int32_t kind, const vob_policy_info_t* info,
                                         vob_acl_entry_t* entry);
/* The names of the rights of one ACL kind: count, the names (bit n at
 * index n) and the full mask. */
int vob_policy_get_app_perms(int32_t kind, int* count, const char* const** names, uint32_t* full);
/* The ACL kind of a policy section's word ("VOB", "Element", "Policy",
 * "Rolemap", any case); 0 when the word names none. */
int32_t vob_utl_str_to_policy_acl_type(const char* word);
/* The object kind of a word: its kind name ("branch type") or selector
 * word ("brtype"), any case; 0 when none. */
vob_mtype_t vob_utl_str_to_mtype(const char* word);

/* Policies and role maps made, redefined and removed, each one change
 * with its event.  The reserved words are handed on and unused here.  A
 * null ACL of the info: the policy has none of that kind.  rolemap or
 * controlling: the role map that governs the new object itself (0 none).
 * create and redefine give 1067 for a name in use, and 1050 when the
 * definition was stored but some role map's effective ACL could not be
 * made.  delete refuses (1001, after a message) a policy that a role map
 * implements and a role map that still governs objects. */
int vob_policy_create(vob_vob_h_t_struct* h, const char* name, int32_t reserved1, int32_t reserved2,
                      const vob_policy_info_t* info, uint32_t rolemap, vob_event_info_t* event,
                      uint32_t* policy);
int vob_policy_redefine(vob_vob_h_t_struct* h, uint32_t policy, int32_t reserved1,
                        int32_t reserved2, const vob_policy_info_t* info, uint32_t rolemap,
                        const char* view_tag, vob_event_info_t* event);
/* 0: no repository ACL here is ever changed behind the caller's back. */
int vob_policy_warn_if_modifying_vob_acl(vob_vob_h_t_struct* h, uint32_t policy,
                                         const vob_policy_info_t* info);
/* Containers carry no ACLs of their own here: 0 for a policy (role map). */
int vob_policy_reprotect_containers(vob_vob_h_t_struct* h, uint32_t policy);
int vob_policy_delete(vob_vob_h_t_struct* h, uint32_t policy, vob_event_info_t* event);
/* A role map implements a policy (required at create; at redefine 0 keeps
 * the info's). */
int vob_rolemap_create(vob_vob_h_t_struct* h, const char* name, int32_t reserved1,
                       int32_t reserved2, uint32_t policy, uint32_t controlling,
                       const vob_rolemap_info_t* info, vob_event_info_t* event, uint32_t* rolemap);
int vob_rolemap_redefine(vob_vob_h_t_struct* h, uint32_t rolemap, int32_t reserved1,
                         int32_t reserved2, uint32_t policy, uint32_t controlling,
                         const vob_rolemap_info_t* info, const char* view_tag,
                         vob_event_info_t* event);
int vob_rolemap_warn_if_modifying_vob_acl(vob_vob_h_t_struct* h, uint32_t rolemap,
                                          const vob_rolemap_info_t* info, uint32_t policy);
int vob_rolemap_reprotect_containers(vob_vob_h_t_struct* h, uint32_t rolemap);
int vob_rolemap_delete(vob_vob_h_t_struct* h, uint32_t rolemap, vob_event_info_t* event);

/* ---- pools ---- */
/* kind 1 source, 2 derived, 3 cleartext; alert: the alert command (""). */
int vob_pool_get_info(vob_vob_h_t_struct* h, uint32_t pool, int32_t* kind, int32_t* max_size,
                      int32_t* reclaim_size, int32_t* age, size_t alert_size, char* alert);
/* The pool's storage directory. */
int vob_pool_get_pname(vob_vob_h_t_struct* h, uint32_t pool, size_t size, char* buf);
/* The element's pool of a kind (1, 2, 3); 1002 when it has none. */
int vob_elem_get_pool(vob_vob_h_t_struct* h, uint32_t elem, int32_t kind, uint32_t* pool);

/* ---- derived objects (more in vob/vob_do.h): whether it is shared, has
 * file-system data and its pool (0 for the default pool) ---- */
int vob_do_get_info(vob_vob_h_t_struct* h, uint32_t dbid, int32_t* shared, int32_t* has_data,
                    uint32_t* pool);
int vob_do_get_ref(vob_vob_h_t_struct* h, uint32_t dbid, int32_t* refs);

/* ---- hyperlinks ---- */
int vob_hlink_get_info(vob_vob_h_t_struct* h, uint32_t hlink, stg_area_t area,
                       vob_hlink_info_t* info);
/* "<type>@<hyperlink> <from> -> <to>" in the area; an absent name prints
 * as "?".  Single-ended: end 0 "<type>@<hyperlink> -> <name>", else
 * "<type>@<hyperlink> <name> ->". */
int vob_hlink_fmt_info(const vob_hlink_info_t* info, const char* from, const char* to,
                       stg_area_t area, char** text);
int vob_hlink_fmt_single_ended_info(const vob_hlink_info_t* info, int end, const char* name,
                                    stg_area_t area, char** text);

/* ---- replicas ---- */
int vob_replica_get_feature_level(vob_vob_h_t_struct* h, uint32_t replica, int32_t* level);
/* Whether the replica is reachable (vob_replica_set_connected): 1 unless
 * marked otherwise. */
int vob_replica_is_connected(vob_vob_h_t_struct* h, uint32_t replica, int* connected);

/* ---- the older process schema: activities, their children and checkpoints;
 * other objects none here (1002) ---- */
typedef struct vob_act_info {
  char* title;
  uint32_t role;
  int32_t user_count;
  uint32_t* users;
  tbs_uuid_t procdef;
  uint32_t state;
  int64_t planned_start, planned_end;
  int64_t planned_effort; /* -1 unset */
  int64_t actual_start, actual_end;
  int64_t actual_effort; /* -1 unset */
  int32_t priority;      /* 0 unset */
  char* config_spec;
  char* view;
  uint32_t parent;
  stg_area_t area; /* the area holding the record (null: the heap) */
} vob_act_info_t;
/* A legacy activity's fields (bits of fields: 0x1 title, 0x4 role, 0x8
 * users, 0x10 planned effort, 0x20 planned start, 0x40 planned end, 0x80
 * configuration specification, 0x1000 actual effort, 0x2000 view, 0x4000
 * priority, 0x10000 actual start, 0x20000 actual end, 0x40000 parent,
 * 0x80000 process definition, 0x100000 state), in the area (null: the
 * heap, released with vob_act_free_info); out may be null.  *cset_count:
 * the change-set count. */
int vob_act_get_info(vob_vob_h_t_struct* h, uint32_t act, uint32_t fields, stg_area_t area,
                     vob_act_info_t** out, int32_t* cset_count);
void vob_act_free_info(vob_act_info_t* info);
/* Changes the fields the mask names (the bits of vob_act_get_info) to the
 * values given, in one transaction with its event; the other arguments are
 * not read.  version and flags are taken and unused.  A title is written
 * first, as vob_act_set_title writes it (in a transaction of its own). */
int vob_act_update(vob_vob_h_t_struct* h, uint32_t act, uint32_t mask, const char* title,
                   const char* config_spec, uint32_t role, const uint32_t* users,
                   int32_t user_count, uint32_t state, int64_t planned_start, int64_t planned_end,
                   int64_t planned_effort, int64_t actual_start, int64_t actual_end,
                   int64_t actual_effort, int32_t priority, uint32_t parent, const char* view,
                   const tbs_uuid_t* procdef, uint32_t version, uint32_t flags,
                   vob_event_info_t* event);
/* The config-spec field alone (mask 0x80). */
int vob_act_update_cspec(vob_vob_h_t_struct* h, uint32_t act, const char* text,
                         vob_event_info_t* event);
int vob_act_get_role_map(vob_vob_h_t_struct* h, uint32_t act, uint32_t role, stg_area_t area,
                         uint32_t** users, int* count);
int vob_act_next_child_activities(vob_vob_h_t_struct* h, uint32_t act,
                                  vob_cursor_h_t_struct** cursor, int max, uint32_t* acts,
                                  int* count);
int vob_act_next_mapped_roles(vob_vob_h_t_struct* h, uint32_t act, vob_cursor_h_t_struct** cursor,
                              int max, uint32_t* roles, int* count);
typedef struct vob_chkpnt_info {
  uint32_t activity;
  char* title;
  char* config_spec;
} vob_chkpnt_info_t;
typedef struct vob_cset_entry {
  uint32_t activity;
  int32_t count;
} vob_cset_entry_t;
int vob_chkpnt_get_info(vob_vob_h_t_struct* h, uint32_t chk, stg_area_t area,
                        vob_chkpnt_info_t* info);
int vob_chkpnt_get_cset_list(vob_vob_h_t_struct* h, uint32_t chk, stg_area_t area,
                             vob_cset_entry_t** entries, int* count);
typedef struct vob_user_identity {
  uint32_t domain;
  char* login;
  char* identity;
} vob_user_identity_t;
typedef struct vob_user_info {
  char* full_name;
  char* email;
  int32_t identity_count;
  vob_user_identity_t* identities;
} vob_user_info_t;
int vob_user_get_info(vob_vob_h_t_struct* h, uint32_t user, stg_area_t area, vob_user_info_t* info);
int vob_domain_get_info(vob_vob_h_t_struct* h, uint32_t domain, stg_area_t area, char** id);
/* The version a process definition is kept in; 1002 when the repository
 * holds no definition of that identifier. */
int vob_procdef_fetch_version(vob_vob_h_t_struct* h, const tbs_uuid_t* procdef, uint32_t* ver);
/* The headline of a method activity (malloc'd, released with stg_free). */
int vob_wkf_activity_get_headline(vob_vob_h_t_struct* h, uint32_t act, char** headline);
/* The activities a version belongs to (heap arrays, stg_free): none here
 * (count 0). */
int vob_utl_get_activities(vob_vob_h_t_struct* h, uint32_t ver, int flags,
                           vob_vob_h_t_struct*** vobs, uint32_t** acts, int* count);
/* Where a view lives, by its uuid: the repository's record of it; 1002
 * when the repository knows no such view. */
int vob_utl_get_view_host_info(const tbs_uuid_t* uuid, int flags, vob_vob_h_t_struct* h,
                               size_t host_size, char* host, size_t path_size, char* path);

/* ---- values and words ---- */
/* vtype 1 integer, 2 real, 3 time, 4 string, 5 opaque. */
int vob_val_vtype_to_str(int32_t vtype, size_t size, char* buf);
/* "<low> .. <high>" of two integer bounds. */
int vob_val_range_to_str(int32_t low, int32_t high, size_t size, char* buf);
double vob_utl_duration_to_days(int64_t seconds);
const char* vob_utl_globalness_to_str(int32_t g);
const char* vob_utl_mergetype_to_str(int32_t m);
const char* vob_utl_namegen_rule_to_str(int32_t r);
const char* vob_utl_occurs_to_str(int32_t o);
/* 1 "VOB", 5 "Element", 43 "Policy", 44 "Rolemap"; null otherwise. */
const char* vob_utl_policy_acl_type_to_str(int32_t kind);
const char* vob_utl_poolkind_to_str(int32_t k);
const char* vob_utl_sched_priority_to_str(int32_t p);
/* Trigger firing: 1 "pre-operation", 2 "post-operation". */
const char* vob_utl_trkind_to_str(int32_t k);

/* ---- role maps and policies: which implement which, what they govern ---- */
/* The object's role map; 1002 when it has none. */
int vob_obj_get_rolemap(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t* rolemap);
/* The policy a role map implements; 1002 when none. */
int vob_rolemap_get_policy(vob_vob_h_t_struct* h, uint32_t rolemap, uint32_t* policy);
/* Role maps implementing a policy, and objects a role map governs, in
 * batches. */
int vob_policy_next_rolemaps(vob_vob_h_t_struct* h, uint32_t policy, vob_cursor_h_t_struct** cursor,
                             int max, uint32_t* rolemaps, int* count);
int vob_rolemap_next_objs(vob_vob_h_t_struct* h, uint32_t rolemap, vob_cursor_h_t_struct** cursor,
                          int max, uint32_t* objs, int* count);

/* ---- the change method's objects: texts, parents and children ---- */
typedef struct vob_wkf_activity_info {
  char* headline;
  uint32_t stream; /* the stream it belongs to (0: none) */
  uint32_t cset_count;
  uint32_t state;
} vob_wkf_activity_info_t;
typedef struct vob_wkf_baseline_info {
  uint32_t owner;     /* timeline or component */
  int32_t owner_kind; /* 40 timeline, 35 component */
  char* text;         /* the baseline's text */
  char* text2;
} vob_wkf_baseline_info_t;
typedef struct vob_wkf_stream_info {
  char* text;
  uint32_t parent;     /* stream or project */
  int32_t parent_kind; /* 39 stream, 37 project */
  int32_t is_template;
} vob_wkf_stream_info_t;
/* Texts go to the area; parents are 1002 when there is none. */
int vob_wkf_activity_get_info(vob_vob_h_t_struct* h, uint32_t act, stg_area_t area,
                              vob_wkf_activity_info_t* info);
int vob_wkf_activity_get_parent(vob_vob_h_t_struct* h, uint32_t act, uint32_t* stream);
int vob_wkf_baseline_get_info(vob_vob_h_t_struct* h, uint32_t baseline, stg_area_t area,
                              vob_wkf_baseline_info_t* info);
/* The information texts (vob_wkf_baseline_info_t.text) of many baselines
 * in one read, into the area; fails as vob_wkf_baseline_get_info does on
 * the first that cannot be read (texts then hold nothing). */
int vob_wkf_baselines_get_texts(vob_vob_h_t_struct* h, int count, const uint32_t* baselines,
                                stg_area_t area, char** texts);
int vob_wkf_folder_get_parent(vob_vob_h_t_struct* h, uint32_t folder, uint32_t* parent);
int vob_wkf_folder_get_child_folders(vob_vob_h_t_struct* h, uint32_t folder,
                                     vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                     int* count);
int vob_wkf_folder_get_child_projects(vob_vob_h_t_struct* h, uint32_t folder,
                                      vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                      int* count);
int vob_wkf_project_get_parent(vob_vob_h_t_struct* h, uint32_t project, uint32_t* folder);
int vob_wkf_project_next_child_streams(vob_vob_h_t_struct* h, uint32_t project,
                                       vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                       int* count);
/* Every stream of the project, its integration stream first, then the
 * streams made from it (at any depth). */
int vob_wkf_project_next_all_streams(vob_vob_h_t_struct* h, uint32_t project,
                                     vob_cursor_h_t_struct** cursor, int max, uint32_t* out,
                                     int* count);
int vob_wkf_stream_get_info(vob_vob_h_t_struct* h, uint32_t stream, stg_area_t area,
                            vob_wkf_stream_info_t* info);

/* ---- a view's references in the repository ---- */
/* The caller may not remove the view's references. */
#define VOB_ST_NOT_PERMITTED 1051
/* The repository's record of the view with the UUID: 1002 when the
 * repository knows no such view. */
int vob_ob_view_uuid_to_view(vob_vob_h_t_struct* h, const tbs_uuid_t* uuid, uint32_t* view);
/* Removes what the repository holds for the view: its checkouts (each as an
 * uncheckout would, with an event on the element) in one update, then its
 * counts of derived objects in another; the record of the view itself
 * stays, naming it for later listings.  Only the
 * view's recorded owner (the owner that the identity of the storage named
 * by the record gives, when that storage still exists and is the view's),
 * the repository's owner or root may: else 1051 and nothing changes.
 * *removed (may be null): the number of checkouts removed. */
/* Takes the view's counts of derived objects to 0 where the repository has
 * no record of the view (a view that only winked objects in).  For the
 * owner that the identity of the view storage at storage names, the
 * repository's owner or root: else 1051 and nothing changes. */
int vob_ob_drop_view_do_counts(vob_vob_h_t_struct* h, const tbs_uuid_t* uuid, const char* storage);
int vob_ob_delete_view_refs(vob_vob_h_t_struct* h, uint32_t view, vob_event_info_t* event,
                            int* removed);

/* The next baselines of the repository in identifier order (the listing
 * vob_ob_next_objs gives for VOB_MTYPE_WKF_BASELINE) with their information
 * texts, in one walk: texts[i] in the area, null for a baseline whose text
 * vob_wkf_baselines_get_texts cannot read (which is not reported).  The
 * cursor contract is vob_ob_next_objs's. */
int vob_wkf_baselines_next_texts(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                                 uint32_t* baselines, stg_area_t area, char** texts, int* count);

/* The same walk with oids[i] each baseline's OID as vob_obj_get_oid gives
 * it (the null OID for a baseline without its object record, or whose
 * record is of another kind). */
int vob_wkf_baselines_next_text_oids(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                                     uint32_t* baselines, tbs_oid_t* oids, stg_area_t area,
                                     char** texts, int* count);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_INFO_H */
