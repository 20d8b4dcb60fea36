/*
 * vob/vob_ver.h - elements, branches, versions and their data; checkout,
 * checkin and uncheckout; labels, attributes, types, locks and the query
 * language (platform/vob/README.md describes the storage and the query
 * language).
 *
 * The conventions of vob/vob.h hold: a change is one transaction with its
 * event; reads share the command's read transaction; statuses 0, 1001,
 * 1002, 1067, 1072; batches through cursors.  Calls that take a view tag
 * answer through the view hooks (vob/vob_view.h); a null or empty tag, or
 * no hooks, is "in no view": the call acts on the pathnames it is given.
 */
#ifndef VOB_VOB_VER_H
#define VOB_VOB_VER_H

#include <stddef.h>
#include <stdint.h>

#include "vob/vob.h"
#include "vob/vob_view.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  /* Nothing to change: a checkin identical to its predecessor (without
   * identical), two versions whose data differ (compare). */
  VOB_ST_NO_CHANGE = 1033
};

/* ---- element types and their managers ---- */
/* The type manager that stores versions of an element type ("text_file_delta",
 * "binary_delta"); directories have none (1002). */
int vob_type_find_mgr_name(vob_vob_h_t_struct* h, uint32_t eltype, size_t size, char* buf);
/* The same, with the type that names the manager in *naming_type: an
 * element type keeps its own manager here, so that is eltype itself. */
int vob_type_find_mgr_name_ex(vob_vob_h_t_struct* h, uint32_t eltype, uint32_t* naming_type,
                              size_t size, char* buf);
/* The metatype of the elements of a type: 2 for directory types, 5 otherwise. */
int vob_eltype_get_elem_mtype(vob_vob_h_t_struct* h, uint32_t eltype, vob_mtype_t* mtype);
/* The merge kind of an element type: 0 text merge, 1 copy (binary), 2 never,
 * 3 only by the user.  A kind set on the type wins over its manager's. */
int vob_eltype_get_mergetype(vob_vob_h_t_struct* h, uint32_t eltype, int* mergetype);
/* Sets the type's own merge kind (1, 2 or 3 as above; 0 lets its manager
 * decide again).  One transaction with its event; kept by a redefinition
 * and carried by a copy of the type. */
int vob_eltype_set_mergetype(vob_vob_h_t_struct* h, uint32_t eltype, int mergetype,
                             vob_event_info_t* event);

/* ---- type creation, removal, look-up ---- */
/* An element type; mgr: its type manager (null: "text_file_delta"); supertype 0
 * or an element type whose manager it takes when mgr is null. */
int vob_eltype_create(vob_vob_h_t_struct* h, const char* name, uint32_t supertype, const char* mgr,
                      vob_event_info_t* event, uint32_t* type);
int vob_brtype_create(vob_vob_h_t_struct* h, const char* name, int one_per_elem,
                      vob_event_info_t* event, uint32_t* type);
/* A branch type made global (global 1) or ordinary (0) in its creating
 * transaction; one_per_elem as above; pop must be 0; op: the operation its
 * creation event records (0: that of a type's creation); text is taken
 * and ignored (the event carries the comment). */
int vob_brtype_create_with_pop(vob_vob_h_t_struct* h, const char* name, int global,
                               int one_per_elem, int pop, vob_op_t op, const char* text,
                               vob_event_info_t* event, uint32_t* type);
int vob_lbtype_create(vob_vob_h_t_struct* h, const char* name, int one_per_elem,
                      vob_event_info_t* event, uint32_t* type);
/* vtype: 1 integer, 2 real, 3 time, 4 string, 5 opaque. */
int vob_attype_create(vob_vob_h_t_struct* h, const char* name, int32_t vtype,
                      vob_event_info_t* event, uint32_t* type);
int vob_trtype_create(vob_vob_h_t_struct* h, const char* name, const char* action,
                      vob_event_info_t* event, uint32_t* type);
/* Removes a type that nothing uses (1001 with a message otherwise). */
int vob_type_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event);
int vob_eltype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event);
int vob_brtype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event);
int vob_lbtype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event);
int vob_attype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event);
int vob_hltype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event);
int vob_trtype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event);
/* A type by metatype and name; 1002 when there is none. */
int vob_type_lookup(vob_vob_h_t_struct* h, vob_mtype_t mtype, const char* name, uint32_t* type);
/* Objects of a type: versions carrying a label type, branches of a branch type,
 * objects with an attribute of the type, elements of an element type. */
int vob_type_next_objs(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                       int max, uint32_t* objs, int* count);
/* The type of the metatype by name, made (with the event) when missing. */
int vob_type_auto_mktype(vob_vob_h_t_struct* h, vob_mtype_t mtype, const char* name,
                         vob_event_info_t* event, uint32_t* type);
/* 0 an ordinary type, 1 a global type, 2 a local copy of a global type (see
 * the administrative hierarchy below); kinds other than element, branch,
 * attribute, hyperlink and label types are ordinary. */
int vob_type_get_globalness(vob_vob_h_t_struct* h, uint32_t type, int* global);

/* ---- elements and branches ---- */
/* Creates a file or directory element of the type and catalogs it under name
 * in the checked-out directory version dirver; the element gets its main
 * branch and an empty version 0 (its container made by the type's manager). */
int vob_elem_create_cat_pname_update(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                                     uint32_t eltype, vob_event_info_t* event, uint32_t* elem,
                                     uint32_t* ver0);
int vob_elem_get_main_branch(vob_vob_h_t_struct* h, uint32_t elem, uint32_t* branch);
/* The element's branch by branch path ("/main/dev") or by branch type name
 * ("dev"); 1002 when there is none. */
int vob_elem_get_branch(vob_vob_h_t_struct* h, uint32_t elem, const char* name, uint32_t* branch);
/* Sprouts a branch of the type from version ver, with its version 0. */
int vob_elem_create_branch(vob_vob_h_t_struct* h, uint32_t ver, uint32_t brtype,
                           vob_event_info_t* event, uint32_t* branch);
/* Removes an element: its versions, branches, names and container. */
int vob_elem_delete(vob_vob_h_t_struct* h, uint32_t elem, vob_event_info_t* event);
/* The same, told one name the element has (in directory version dirver):
 * that directory is then not searched for its names. */
int vob_elem_delete_at(vob_vob_h_t_struct* h, uint32_t elem, uint32_t dirver, const char* name,
                       vob_event_info_t* event);
/* Removes versions (never version 0 of a branch, nor a checkout). */
int vob_elem_delete_vers(vob_vob_h_t_struct* h, uint32_t elem, const uint32_t* vers, int count,
                         vob_event_info_t* event);
/* With data set, only the versions' contents go: the version records stay
 * (version 0 too) and reading one of them gives 1002. */
int vob_elem_delete_vers_ext(vob_vob_h_t_struct* h, uint32_t elem, const uint32_t* vers, int count,
                             int data, vob_event_info_t* event);
int vob_branch_delete(vob_vob_h_t_struct* h, uint32_t branch, vob_event_info_t* event);

int vob_branch_get_ver(vob_vob_h_t_struct* h, uint32_t branch, int32_t num, uint32_t* ver);
int vob_branch_get_latest_ver(vob_vob_h_t_struct* h, uint32_t branch, uint32_t* ver);
int vob_branch_get_pred_ver(vob_vob_h_t_struct* h, uint32_t branch, uint32_t* ver);
/* "/main/dev": the branch path from the main branch. */
int vob_branch_get_pname(vob_vob_h_t_struct* h, uint32_t branch, size_t size, char* buf);
int vob_branch_next_vers(vob_vob_h_t_struct* h, uint32_t branch, vob_cursor_h_t_struct** cursor,
                         int max, uint32_t* vers, int* count);
int vob_branch_next_sub_branches(vob_vob_h_t_struct* h, uint32_t branch,
                                 vob_cursor_h_t_struct** cursor, int max, uint32_t* branches,
                                 int* count);

/* ---- versions ---- */
int vob_ver_get_branch(vob_vob_h_t_struct* h, uint32_t ver, uint32_t* branch);
int vob_ver_get_ver_num(vob_vob_h_t_struct* h, uint32_t ver, int32_t* num);
/* "/main/dev/3"; a checkout gives "/main/dev/CHECKEDOUT". */
int vob_ver_get_idstr(vob_vob_h_t_struct* h, uint32_t ver, size_t size, char* buf);
int vob_ver_get_pred_ver(vob_vob_h_t_struct* h, uint32_t ver, uint32_t* pred);
/* 1 when anc is ver or one of its predecessors (merges not followed). */
int vob_ver_is_anc_ver(vob_vob_h_t_struct* h, uint32_t anc, uint32_t ver, int* answer);
/* The common ancestor of two versions of one element (predecessor and merge
 * arrows followed); the base of a three-way merge. */
int vob_ver_find_anc_ver(vob_vob_h_t_struct* h, uint32_t v1, uint32_t v2, uint32_t* anc);
/* A version's data: the path of its cleartext in <storage>/c/, constructed
 * from the container when it is not there. */
int vob_ver_get_data_pname(vob_vob_h_t_struct* h, uint32_t ver, size_t size, char* buf);
/* The same data opened: *fd a read-only descriptor of the cleartext (the
 * caller closes it; -1 on failure) and *sb its status. */
struct stat;
int vob_ver_open_data(vob_vob_h_t_struct* h, uint32_t ver, int* fd, struct stat* sb);
/* Between begin and end (nested, per thread) a checked-in version's
 * cleartext (while its file is there) and its version id, once found, are
 * answered again without reading the database: one command step that
 * compares, names and then merges the same few versions.  A write dropped
 * meanwhile forgets them all (the numbers of what it made go to others). */
void vob_ver_keep_begin(void);
void vob_ver_keep_end(void);
/* The cleartext paths the open keep has found, saved (null when no keep is
 * open) to be handed to a later keep of the same versions: loaded into the
 * keep open then, each still answers only while its file is there. */
typedef struct vob_ver_kept vob_ver_kept_t;
vob_ver_kept_t* vob_ver_keep_save(void);
void vob_ver_keep_load(const vob_ver_kept_t* kept);
void vob_ver_kept_free(vob_ver_kept_t* kept);
/* Records merge arrows (hyperlinks of type Merge) from each version to ver. */
int vob_ver_create_merges(vob_vob_h_t_struct* h, uint32_t ver, const uint32_t* from, int count,
                          vob_event_info_t* event);
/* The Merge hyperlink from one version to another; 1002 when none. */
int vob_ver_find_merge(vob_vob_h_t_struct* h, uint32_t from, uint32_t to, uint32_t* hlink);

/* ---- checkouts ---- */
#define VOB_UTL_CO_MAX_VERS 2
/* Checkout flags (the command's flag word). */
enum {
  VOB_CO_UNRESERVED = 0x0001,
  VOB_CO_RESERVED = 0x0002,
  VOB_CO_NWARN = 0x0004,
  VOB_CO_NDATA = 0x0008,
  VOB_CO_BRANCH = 0x0020,
  VOB_CO_VERSION = 0x0040,
  VOB_CO_USE_HIJACK = 0x0080,
  VOB_CO_NMASTER = 0x0200,
  VOB_CO_PTIME = 0x0800,
  VOB_CO_SRFM = 0x2000,
  VOB_CO_REQMASTER = 0x4000
};
/* Candidate flags, in the record's order. */
enum {
  VOB_CAND_MKBRANCH_EXISTS = 0x01,  /* the branch the config spec would create exists */
  VOB_CAND_NOT_CHECKOUTABLE = 0x02, /* the version cannot be checked out */
  VOB_CAND_HIJACK_MERGE = 0x04,     /* a hijacked file would need a merge */
  VOB_CAND_NOT_AFTER_UPDATE = 0x08, /* no longer loaded after an update */
  VOB_CAND_NOT_LATEST = 0x10,       /* not the latest of its branch */
  VOB_CAND_NOT_LOADED = 0x20,       /* not loaded in the view */
  VOB_CAND_RESERVED_ELSEWHERE = 0x40,
  VOB_CAND_MASTERED_ELSEWHERE = 0x80
};
typedef struct vob_co_candidate {
  char display[1024];
  char branch[1024];
  char version_id[1024];
  char created_by[128];
  char created_on[64];
  char reserved_by[256]; /* the view holding a reserved checkout of the branch */
  char master[256];      /* the replica mastering the branch */
  uint32_t ver;
  uint32_t flags; /* VOB_CAND_* */
} vob_co_candidate_t;
/* The version-choice handler: 0-based index, -1 refuse, -2 choose alone. */
typedef int (*vob_co_choice_fn)(const char* pname, void* data, int count,
                                const vob_co_candidate_t* cands, void* unused, int hijacked,
                                int* use_hijack);
/* The candidates a checkout of the element (on branch, or at version ver)
 * would offer, at most VOB_UTL_CO_MAX_VERS. */
int vob_utl_co_candidates(vob_vob_h_t_struct* h, uint32_t elem, uint32_t branch, uint32_t ver,
                          const char* view_tag, int flags, vob_co_candidate_t* cands, int* count);
/* Checks out: sprouts the view's -mkbranch first, records the checkout with
 * the view's identity, records merges, and (unless VOB_CO_NDATA) writes the
 * predecessor's data, writable, to out_pname (a temporary file beside it,
 * renamed; a link there is replaced, never followed). */
int vob_utl_checkout_pvt(vob_vob_h_t_struct* h, const char* pname, const char* out_pname,
                         uint32_t elem, uint32_t branch, uint32_t ver, const char* view_tag,
                         int flags, const uint32_t* merge_vers, int nmerge, vob_event_info_t* event,
                         vob_co_choice_fn choice, void* choice_data, int pop, uint32_t* ckout);
/* Checks in the branch's checkout of the view: the data of from (else of
 * pname) is stored through the type's manager as the next version (or
 * vnumber when > 0).  keep: a copy of the file is left as pname.keep.
 * identical 0 refuses a version equal to its predecessor (1033). */
int vob_utl_checkin(vob_vob_h_t_struct* h, const char* pname, const char* from, uint32_t elem,
                    uint32_t branch, const char* view_tag, int warn, int cr, int ptime, int keep,
                    int identical, int32_t vnumber, vob_event_info_t* event, uint32_t* newver);
typedef struct vob_atomic_ci_entry {
  int32_t word;
  vob_vob_h_t_struct* vob;
  uint32_t elem;
  uint32_t branch;
  char pname[1024];
  char view_tag[256];
  char view_host[256];
  char view_storage[1024];
  tbs_uuid_t view_uuid;
  vob_event_info_t event;
  int32_t keep;
  uint32_t newver; /* filled */
} vob_atomic_ci_entry_t;
/* Checks in every entry or none. */
int vob_utl_atomic_checkin(vob_atomic_ci_entry_t* entries, int count, int warn, int cr, int ptime,
                           int identical);
/* Cancels the branch's checkout of the view; keep: the file is saved as
 * pname.keep first; then the predecessor's data is written back to pname
 * (unless the checkout was made with ndata and no file is there). */
int vob_utl_uncheckout_srfm(vob_vob_h_t_struct* h, const char* pname, uint32_t elem,
                            uint32_t branch, int nsrfm, int keep, const char* view_tag,
                            vob_event_info_t* event);
int vob_branch_get_ckout_ver(vob_vob_h_t_struct* h, uint32_t branch, const char* view_tag,
                             uint32_t* ver);
int vob_branch_reserve(vob_vob_h_t_struct* h, uint32_t branch, const char* view_tag,
                       vob_event_info_t* event);
int vob_branch_unreserve_int(vob_vob_h_t_struct* h, uint32_t branch, const char* view_tag,
                             vob_event_info_t* event);
typedef struct vob_ckout_info {
  uint32_t ver;
  uint32_t branch;
  uint32_t pred;
  int32_t reserved;
  tbs_uuid_t view_uuid;
  char view_host[256];
  char view_storage[1024];
  int32_t pred_num; /* the predecessor's number, kept when that version is removed (-1: none) */
} vob_ckout_info_t;
int vob_ver_get_ckout_info(vob_vob_h_t_struct* h, uint32_t ver, vob_ckout_info_t* info);
int vob_ver_ckout_get_master(vob_vob_h_t_struct* h, uint32_t ver, uint32_t* replica);
/* Checkouts of an element (view_tag null: of every view). */
int vob_elem_next_ckouts(vob_vob_h_t_struct* h, uint32_t elem, const char* view_tag,
                         vob_cursor_h_t_struct** cursor, int max, uint32_t* vers, int* count);
int vob_ob_next_ckouts(vob_vob_h_t_struct* h, const char* view_tag, vob_cursor_h_t_struct** cursor,
                       int max, uint32_t* vers, int* count);
/* The series of a command's operands (first, last); kept for the events. */
int vob_utl_set_series_next_op(int first, int last);
/* Requests for mastership: enabled at the local replica or at a given one
 * (vob_obj_enable_reqmaster_replica, vob_replica.h). */
int vob_ob_srfm_enabled(vob_vob_h_t_struct* h, int* enabled);
int vob_obj_reqmaster_is_enabled_replica(vob_vob_h_t_struct* h, uint32_t replica, int* enabled);
/* The view's current activity (1002 in no view or without one). */
int vob_utl_view_get_activity(vob_vob_h_t_struct* h, const char* view_tag, uint32_t* activity);
/* A request for mastership's triggers: fire_pre and fire_post fire the
 * pre- and post-operation triggers of op (0: reqmaster) on obj as
 * vob_trig_fire_obj does; fire_pre answers 1001 when an action refused.
 * The session calls keep no state and succeed. */
int vob_ms_trig_reqmaster(vob_vob_h_t_struct* h);
int vob_ms_trig_fire_pre_triggers(vob_vob_h_t_struct* h, uint32_t obj, int op);
int vob_ms_trig_fire_post_triggers(vob_vob_h_t_struct* h, uint32_t obj, int op);
int vob_ms_trig_end_session(void);

/* ---- names in directories ---- */
int vob_nsdir_catalog_obj(vob_vob_h_t_struct* h, uint32_t dirver, const char* name, uint32_t obj,
                          vob_event_info_t* event);
int vob_nsdir_uncatalog_obj(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                            vob_event_info_t* event);
int vob_nsdir_lookup_obj(vob_vob_h_t_struct* h, uint32_t dirver, const char* name, uint32_t* obj);

/* ---- labels ---- */
/* Applies the label types to ver; replace moves a label that another version
 * of the element carries. */
int vob_ver_add_labels(vob_vob_h_t_struct* h, uint32_t ver, const uint32_t* lbtypes, int count,
                       int replace, vob_event_info_t* event);
int vob_ver_drop_labels(vob_vob_h_t_struct* h, uint32_t ver, const uint32_t* lbtypes, int count,
                        vob_event_info_t* event);
int vob_ver_has_label(vob_vob_h_t_struct* h, uint32_t ver, uint32_t lbtype, int* answer);
int vob_elem_get_label_ver(vob_vob_h_t_struct* h, uint32_t elem, uint32_t lbtype, uint32_t* ver);
int vob_branch_get_label_ver(vob_vob_h_t_struct* h, uint32_t branch, uint32_t lbtype,
                             uint32_t* ver);

/* ---- attributes ---- */
typedef struct vob_attr_value {
  int32_t vtype; /* 1 integer, 2 real, 3 time, 4 string, 5 opaque */
  int32_t i;
  double r;
  int64_t t;   /* seconds */
  char* s;     /* string or opaque bytes, malloc'd */
  int32_t len; /* bytes of s */
} vob_attr_value_t;
void vob_attr_value_free(vob_attr_value_t* v);
/* Parses a value as the command line gives it: integers (decimal, 0x hex),
 * reals, times "YYYY-MM-DDTHH:MM:SS[Z]", strings in double quotes in which
 * \" stands for a quote (every other character, a backslash too, for
 * itself).  1072 (and a message) for text that is not a value of the
 * type. */
int vob_val_str_to_value(int32_t vtype, const char* text, vob_attr_value_t* out);
/* The value as text (strings quoted, their quotes escaped: it parses back
 * to the same value). */
int vob_val_value_to_str(const vob_attr_value_t* v, size_t size, char* buf);
/* Mode 0 as vob_val_value_to_str; mode 1 gives a string's raw text between
 * two quotes, nothing escaped. */
int vob_val_value_to_str_mode(const vob_attr_value_t* v, int mode, size_t size, char* buf);
/* Releases what a conversion or a read put into the value. */
void vob_val_free_value(vob_attr_value_t* v);
int vob_attype_get_vtype(vob_vob_h_t_struct* h, uint32_t attype, int32_t* vtype);
int vob_obj_add_attr(vob_vob_h_t_struct* h, uint32_t obj, uint32_t attype,
                     const vob_attr_value_t* value, vob_event_info_t* event);
int vob_obj_drop_attr(vob_vob_h_t_struct* h, uint32_t obj, uint32_t attype,
                      vob_event_info_t* event);
int vob_obj_get_attr(vob_vob_h_t_struct* h, uint32_t obj, uint32_t attype, vob_attr_value_t* value);

/* An attribute type's value description: its kind, default, bounds and
 * enumeration.  vob_attype_get_info fills it from the repository,
 * vob_attype_strs_to_vinfo from texts; both allocate on the heap (the area
 * arguments are taken and ignored) and vob_attype_free_info releases it. */
typedef struct vob_attype_info {
  int32_t vtype;           /* 1 integer, 2 real, 3 time, 4 string, 5 opaque */
  vob_attr_value_t* deflt; /* null: no default */
  vob_attr_value_t* lower; /* null: no lower bound */
  int32_t lower_exclusive; /* non-zero: the bound itself is outside */
  vob_attr_value_t* upper; /* null: no upper bound */
  int32_t upper_exclusive; /* ditto */
  vob_attr_value_t* enums; /* the allowed values, enum_count of them */
  int32_t enum_count;
} vob_attype_info_t;
typedef vob_attype_info_t vob_attype_vinfo_t;
int vob_attype_get_info(vob_vob_h_t_struct* h, uint32_t attype, stg_area_t area,
                        vob_attype_info_t* info);
void vob_attype_free_info(vob_attype_info_t* info);
void vob_attype_free_vinfo(vob_attype_vinfo_t* info);
/* Builds a description from texts as the command line gives them: the value
 * type's name ("integer", "real", "time", "string", "opaque"), the default,
 * the bounds (only for integer, real and time) and the enumeration, each
 * null or empty when absent.  1072 with a message for an unknown type name, a
 * text that is no value of the type, bounds on an unordered type, a lower
 * bound above the upper one, bounds together with an enumeration, or a
 * default that the bounds or the enumeration exclude. */
int vob_attype_strs_to_vinfo(const char* vtype_name, const char* deflt, const char* lower,
                             int lower_exclusive, const char* upper, int upper_exclusive,
                             const char* const* enums, int enum_count, stg_area_t area,
                             vob_attype_vinfo_t* info);
/* Replaces an attribute type's default, bounds and enumeration (the value
 * kind stays: a description of another kind is refused with 1072); occurs,
 * global, master kind and view_tag are taken and ignored.  Values objects
 * already carry are not checked again. */
int vob_attype_redefine(vob_vob_h_t_struct* h, uint32_t attype, int occurs, int global, int unused,
                        int master_kind, const vob_attype_vinfo_t* info, const char* view_tag,
                        vob_event_info_t* event);

/* ---- triggers: a type onto or off an object's attached list ---- */
int vob_obj_add_trigger(vob_vob_h_t_struct* h, uint32_t obj, uint32_t trtype,
                        vob_event_info_t* event);
int vob_obj_drop_trigger(vob_vob_h_t_struct* h, uint32_t obj, uint32_t trtype,
                         vob_event_info_t* event);

/* ---- locks ---- */
/* Locks an object; users (nusers of them) are exempted. */
int vob_obj_lock(vob_vob_h_t_struct* h, uint32_t obj, int nusers, const char* const* users,
                 int obsolete, vob_event_info_t* event);
int vob_obj_unlock(vob_vob_h_t_struct* h, uint32_t obj, vob_event_info_t* event);
/* 1 when the object is locked for the process's user: the object itself,
 * or (for elements, branches and versions) its element, branch, type or the
 * repository. */
int vob_ob_is_locked(vob_vob_h_t_struct* h, uint32_t obj, int* locked);
int vob_ob_next_locked_objs(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                            uint32_t* objs, int* count);

/* ---- resolution and queries ---- */
/* A version by element and version id ("/main/3", "/main/dev/LATEST",
 * "LABEL", "/main/CHECKEDOUT" is refused); 1072 for an id that does not parse,
 * 1002 for one that names nothing. */
int vob_resolve_ver_idstr(vob_vob_h_t_struct* h, uint32_t elem, const char* idstr, uint32_t* ver);
/* Checks the syntax of a version id only: 0 or 1072. */
int vob_utl_parse_ver_idstr(const char* idstr);
/* What follows "@@" in an extended pathname, as steps: a branch path with
 * its version number, LATEST or CHECKEDOUT ("/main/3"), a name that
 * directory version holds ("f.c"), whose element takes a branch path in
 * turn; the last step may be a branch path alone ("/main/dev").  Each step
 * is an offset and a length in rest.  This reading is by the text alone: a
 * label after a branch path reads as a branch name (vob_resolve_xpn tells
 * them apart).  0; 1072 for text that is no such path (an empty component
 * before the end, "." or "..", a number with no branch before it, rest not
 * starting with "/"); 1084 for more than max steps. */
enum { VOB_XPN_VERSION = 1, VOB_XPN_BRANCH = 2, VOB_XPN_NAME = 3 };
typedef struct vob_xpn_step {
  int kind;
  size_t off, len;
} vob_xpn_step_t;
int vob_utl_parse_xpn(const char* rest, int max, vob_xpn_step_t* steps, int* count);
/* The part after "@@" with its "." components dropped and each ".."
 * taking the component before it away ("/main/3/sub/../f.c" is
 * "/main/3/f.c"); a trailing "/" stays.  1072 for an empty component before
 * the end, a ".." with nothing before it or rest not starting with "/";
 * 1084 when out (size bytes) is too small. */
int vob_utl_clean_xpn(const char* rest, size_t size, char* out);
/* Resolves a version-extended pathname as vob_resolve_l_vob_obj does (*vob
 * and *dbid, either may be null) and says how: *rest (size bytes) the
 * cleaned part after "@@", steps the steps taken in it (a version step's
 * text is the branch path and what chose the version: a number, LATEST,
 * CHECKEDOUT or a label; "/REL" for a label of the element).  1002 for a
 * name without "@@" or one that names nothing; 1084 when rest or max is
 * too small. */
int vob_resolve_xpn(const char* pname, size_t size, char* rest, int max, vob_xpn_step_t* steps,
                    int* count, vob_vob_h_t_struct** vob, uint32_t* dbid);
/* Evaluates a query (README) on a version; *answer 1 when it holds.  1072
 * for a query that does not parse. */
int vob_elem_eval_query(vob_vob_h_t_struct* h, uint32_t ver, const char* query, int* answer);
/* Checks the syntax of a query only: 0 or 1072 (and the reason). */
int vob_utl_parse_query(const char* query, size_t size, char* reason);

/* ---- compare and merge ---- */
/* Contributor i is the file pnames[i] when that is given (non-null and not
 * empty), else the data of version vers[i].  eltype (0: text) chooses how:
 * a type whose merge kind is text goes through the text comparison engine
 * (line by line), any other compares bytes.  options: blank-separated words
 * "-blank_ignore" (blanks do not count), "-headers_only", "-status_only" (no
 * report); others are refused with 1072.  There is no graphical display here:
 * graphical and window_size are taken and ignored. */
/* Compares 2 to 32 contributors, each with the first; *same 1 when all are
 * the same.  Text differences are printed in format (0 diff, 1 serial, 2
 * side by side in columns). */
int vob_utl_compare(vob_vob_h_t_struct* h, uint32_t eltype, int graphical, const char* options,
                    int window_size, int format, int columns, int count, const char* const* pnames,
                    const uint32_t* vers, int* same);
/* Merges 1 to 31 contributors against the base (base_pname, else base_ver;
 * neither: the first contributor is the base) into out_pname, written beside
 * it and renamed over it only when the merge is complete.  query is the
 * merge mode: 0 decide where possible and ask otherwise, 1 ask always, 2
 * decide where possible and abort otherwise, 3 decide only for the last
 * contributor, 4 ask about every nontrivial change.  Bytes merge when every
 * contributor that changed the base has the same data; otherwise, as when the
 * user aborts, *aborted is 1, the status 0 and out_pname untouched. */
int vob_utl_merge(vob_vob_h_t_struct* h, uint32_t eltype, int graphical, const char* base_pname,
                  uint32_t base_ver, const char* out_pname, int query, const char* options,
                  int window_size, int format, int columns, int count, const char* const* pnames,
                  const uint32_t* vers, const char* view_tag, int* aborted);
/* The same merge of a file (not a directory), its result left under a
 * temporary name of this process beside out_pname (in made, of made_size
 * bytes) for the caller to rename where it belongs; nothing is left when
 * the merge fails or is aborted. */
int vob_utl_merge_beside(vob_vob_h_t_struct* h, uint32_t eltype, const char* base_pname,
                         uint32_t base_ver, const char* out_pname, int query, const char* options,
                         int count, const char* const* pnames, const uint32_t* vers,
                         size_t made_size, char* made, int* aborted);

/* ---- symbolic links, parents, annotation and the repository as a whole ---- */
/* A symbolic link catalogued under name in the checked-out directory
 * version; its text is kept as given (never followed here). */
int vob_slink_create_cat_update(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                                const char* text, vob_event_info_t* event, uint32_t* slink);
int vob_slink_get_text(vob_vob_h_t_struct* h, uint32_t slink, size_t size, char* buf);
/* The directory versions that catalog an object. */
int vob_obj_next_parent_nsdirs(vob_vob_h_t_struct* h, uint32_t obj, vob_cursor_h_t_struct** cursor,
                               int max, uint32_t* dirvers, int* count);
/* The file status stored with a version (its owner and mode when checked in). */
int vob_obj_get_stored_fstat_db(vob_vob_h_t_struct* h, uint32_t dbid, vob_fstat_db_t* st);
/* 1 when the object's lock marks it obsolete. */
int vob_obj_get_obsolete(vob_vob_h_t_struct* h, uint32_t dbid, int* obsolete);
/* 1 for the superuser and for the repository's owner. */
int vob_ob_is_privileged(vob_vob_h_t_struct* h, int* privileged);
int vob_ob_get_schema_version(vob_vob_h_t_struct* h, int32_t* version);
/* Bytes of the database directory. */
int vob_ob_get_db_size(vob_vob_h_t_struct* h, int64_t* bytes);
/* The open repository stored in a storage directory. */
int vob_ob_stg_pname_to_vobh(const char* storage, vob_vob_h_t_struct** out);
int vob_ob_stg_pname_to_replica_uuid(const char* storage, tbs_uuid_t* replica);
/* 1 while the replica waits for a restore to complete (its storage holds
 * the marker VOB_RECOVERY_MARKER), else 0. */
int vob_replica_is_awaiting_recovery(vob_vob_h_t_struct* h, int* awaiting);
/* A text version with each line's origin, written to a file beside the
 * cleartexts (the text manager's annotate); its path. */
int vob_ver_get_annotated_data(vob_vob_h_t_struct* h, uint32_t ver, size_t size, char* buf);
/* Writes a text version's annotated data into the file out (replaced
 * beside and renamed): one line per line of text, "I <oid> text" for a line
 * and the version that brought it; VOB_ANN_DELETED adds the lines deleted on
 * the way as "D <oid>,<deleter oid> text", VOB_ANN_ALL also those of other
 * branches as "U <oid> text".  1072 for a version without text deltas. */
enum { VOB_ANN_PLAIN = 0, VOB_ANN_DELETED = 1, VOB_ANN_ALL = 2 };
int vob_ver_write_annotated_data(vob_vob_h_t_struct* h, uint32_t ver, int mode, const char* out);
/* An element's branch by branch path or type name (vob_elem_get_branch). */
int vob_resolve_branch(vob_vob_h_t_struct* h, uint32_t elem, const char* path, uint32_t* branch);

/* ---- more of the same families ---- */
int vob_actype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event);
int vob_rptype_delete(vob_vob_h_t_struct* h, uint32_t type, vob_event_info_t* event);
int vob_attype_next_objs(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                         int max, uint32_t* objs, int* count);
int vob_brtype_next_objs(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                         int max, uint32_t* objs, int* count);
/* The branches of a branch type, read from the branch records' key on their
 * type (in element order) instead of a walk over every object. */
int vob_brtype_next_branches(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                             int max, uint32_t* branches, int* count);
/* The elements that carry a branch of the type, each with that branch, in
 * element order, read off the same key: *count is -1 when they are more
 * than max. */
int vob_brtype_get_elems(vob_vob_h_t_struct* h, uint32_t type, int max, uint32_t* elems,
                         uint32_t* branches, int* count);
int vob_trtype_next_objs(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                         int max, uint32_t* objs, int* count);
/* Hyperlinks of a type (their arrows in this repository). */
int vob_hltype_next_hlinks(vob_vob_h_t_struct* h, uint32_t type, vob_cursor_h_t_struct** cursor,
                           int max, uint32_t* hlinks, int* count);
/* Labelled versions of an element, with the label types. */
int vob_elem_next_label_vers(vob_vob_h_t_struct* h, uint32_t elem, vob_cursor_h_t_struct** cursor,
                             int max, uint32_t* vers, uint32_t* lbtypes, int* count);
/* Removes a symbolic link's name from the checked-out directory version, and
 * the link when no other name remains. */
int vob_slink_delete(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                     vob_event_info_t* event);
/* Moves a name from one checked-out directory version to another (or renames
 * it within one), in one transaction. */
int vob_utl_move(vob_vob_h_t_struct* h, uint32_t from_dirver, const char* from_name,
                 uint32_t to_dirver, const char* to_name, vob_event_info_t* event);
/* "hlink:<OID>@<repository>". */
int vob_hlink_get_idstr(vob_vob_h_t_struct* h, uint32_t hlink, size_t size, char* buf);
/* A version of an element by version id (vob_resolve_ver_idstr). */
int vob_resolve_ver(vob_vob_h_t_struct* h, uint32_t elem, const char* idstr, uint32_t* ver);
/* 1 for a version a tree listing shows: version 0 of a branch, the latest,
 * one with labels, sub-branches or merge arrows. */
int vob_ver_is_interesting(vob_vob_h_t_struct* h, uint32_t ver, int* answer);
/* Changes the type of an element (to one with the same manager) or a branch. */
int vob_elem_change_type(vob_vob_h_t_struct* h, uint32_t elem, uint32_t eltype,
                         vob_event_info_t* event);
int vob_branch_change_type(vob_vob_h_t_struct* h, uint32_t branch, uint32_t brtype,
                           vob_event_info_t* event);
/* The owner's security identifier (counted, at most 34 bytes). */
int vob_ob_get_vob_owner_sid(vob_vob_h_t_struct* h, uint8_t sid[34]);
/* The operation word's number (vob_utl_op_to_str read backwards); 1072. */
int vob_utl_str_to_op(const char* word, vob_op_t* op);
/* A database of another schema than 80 needs a reformat: 1. */
int vob_ob_needs_reformat(vob_vob_h_t_struct* h, int* needs);
/* Waits until none of the repositories' objects is locked for this user,
 * at most timeout_ms; 1074 when the time runs out. */
int vob_utl_wait4_unlock_voblist(vob_vob_h_t_struct* const* vobs, int count, int timeout_ms);

/* ---- type definitions ---- */
typedef struct vob_trtype_action {
  int32_t kind; /* 1 to 6 */
  char* text;
} vob_trtype_action_t;
typedef struct vob_trtype_restriction {
  int32_t mtype;
  uint32_t dbid;
} vob_trtype_restriction_t;
/* A trigger type's definition; lists malloc'd on read (vob_trtype_free_info). */
typedef struct vob_trtype_info {
  int32_t all;     /* 1: fires for every object of its kind */
  int32_t print;   /* 1: its actions are printed as they run */
  int32_t kind;    /* 1 type trigger, 2 element trigger, 3 WKF object trigger */
  uint32_t ops[5]; /* operation n (1 to 134) is bit n - 1 */
  int32_t action_count;
  vob_trtype_action_t* actions;
  int32_t user_count; /* users the trigger does not fire for */
  char** users;
  int32_t restriction_count;
  vob_trtype_restriction_t* restrictions;
  int32_t firing; /* 1 before the operation; 2 (or 0) after its commit */
} vob_trtype_info_t;
/* with_lists 0 leaves the actions, users and restrictions out. */
int vob_trtype_get_info(vob_vob_h_t_struct* h, uint32_t trtype, int with_lists,
                        vob_trtype_info_t* info);
void vob_trtype_free_info(vob_trtype_info_t* info);
/* Replaces a trigger type's definition (kind 1 to 3, action kinds 1 to 6). */
int vob_trtype_redefine(vob_vob_h_t_struct* h, uint32_t trtype, const vob_trtype_info_t* info,
                        vob_event_info_t* event);
/* Replaces an element type's supertype (0: none) and manager (null: the
 * supertype's, else unchanged); the manager of a type with elements never
 * changes (1001). */
int vob_eltype_redefine(vob_vob_h_t_struct* h, uint32_t eltype, uint32_t supertype, const char* mgr,
                        vob_event_info_t* event);
/* The administrative hierarchy: a repository names its administrative
 * repository by an AdminVOB hyperlink from its repository object to that
 * repository's object.  A type of kind 13 to 16 or 20 there may be global;
 * a client's local copy of it is a type of the same name with a
 * GlobalDefinition hyperlink (well-known object 24) to the global type.
 *
 * find_gtype: the global type a local copy names (1002 for any other type).
 * get_admin_vobs: the administrative repositories, the direct ones or with
 * recursive the whole chain upward, each once and never the repository
 * itself; ones that cannot be opened are left out.  The array is malloc'd
 * (the third argument, a memory area, is not read).
 * get_global_hierarchy: for a global type or a local copy, the global
 * type's repository and dbid and the local copies that name it (two
 * malloc'd arrays); 1002 for an ordinary type. */
int vob_type_find_gtype(vob_vob_h_t_struct* h, uint32_t type, vob_vob_h_t_struct** gvob,
                        uint32_t* gtype);
int vob_ob_get_admin_vobs(vob_vob_h_t_struct* h, int recursive, int area, int* count,
                          vob_vob_h_t_struct*** vobs);
int vob_ob_get_global_hierarchy(vob_vob_h_t_struct* h, uint32_t type, vob_vob_h_t_struct** gvob,
                                uint32_t* gtype, int* count, vob_vob_h_t_struct*** vobs,
                                uint32_t** copies);
/* Marks a type of kind 13 to 16 or 20 global (1) or ordinary (0); a local
 * copy keeps its scope (1072). */
int vob_type_set_global(vob_vob_h_t_struct* h, uint32_t type, int global, vob_event_info_t* event);
/* The local copy in h of a global branch or label type of one of h's
 * administrative repositories: made with its GlobalDefinition hyperlink
 * when missing (the hyperlink type too), or the existing copy.  1072 for a
 * type that is not such a global type (or of another kind), 1067 when h
 * has an unrelated type of that name.  Making the copy fires h's mktype
 * triggers; a refusing one leaves nothing made (1001). */
int vob_type_make_local_copy(vob_vob_h_t_struct* h, vob_vob_h_t_struct* gvob, uint32_t gtype,
                             vob_event_info_t* event, uint32_t* copy);

/* ---- names, dumps, copies and the repository's administration ---- */
/* The extended name of an object: "<tag>/<path>@@/main/3" for a version,
 * "<tag>/<path>@@/main/dev" for a branch, "<tag>/<path>@@" for an element
 * (the path through the newest directory versions that catalog it), the
 * selector for anything else; 1002 for an element catalogued nowhere. */
int vob_obj_get_name_ext(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf);
/* The extended names of count objects into names[] (copies in the area);
 * names[i] is null for an object that has none.  0 unless an argument is bad. */
int vob_obj_get_name_exts(vob_vob_h_t_struct* h, const uint32_t* dbids, int count, stg_area_t area,
                          char** names);
/* Prints an object's record to standard output: identity, kind, name, type,
 * master and creation event; format 2 adds its attributes, labels, lock,
 * hyperlinks and, for versions and branches, their place in the tree. */
int vob_obj_dump(vob_vob_h_t_struct* h, uint32_t dbid, int format);
/* The views referencing a derived object (by OID) with their reference
 * counts, max at a time (a batch walk; the whole list is read at the first
 * batch, in one read of the counts' area). */
int vob_do_oid_next_ref_views(vob_vob_h_t_struct* h, const tbs_oid_t* oid,
                              vob_cursor_h_t_struct** cursor, int max, tbs_uuid_t* views,
                              int32_t* counts, int* count);
/* Copies a type (element, branch, label, attribute, hyperlink or trigger
 * type) from one repository to another under name (null: its own name).
 * flags: VOB_DUP_REPLACE redefines a type of that name whose definition
 * differs; VOB_DUP_SAME_OID makes the copy under the source's OID, and a
 * target object with that OID already counts as the copy (0, *made 0).
 * 1067 when the name is taken (with REPLACE: by a type of the same
 * definition; with SAME_OID: by another object).  view_tag and rolemap are
 * taken and ignored; trigger restrictions that name objects are not
 * carried (they name the source's objects). */
/* VOB_DUP_FIND_SAME: a target type of that name and the same definition
 * counts as the copy (0, *made 0). */
enum { VOB_DUP_FIND_SAME = 0x1, VOB_DUP_REPLACE = 0x2, VOB_DUP_SAME_OID = 0x40 };
int vob_dup_copy_type(vob_vob_h_t_struct* target, vob_vob_h_t_struct* source, uint32_t type,
                      const char* name, int flags, const char* view_tag, vob_event_info_t* event,
                      uint32_t rolemap, int* made, uint32_t* copy);
/* Copies made under the OIDs of another repository's objects (relocation).
 * Each finds an object of the OID first and then makes nothing (*created
 * 0).  An element comes with its main branch and version 0 (OIDs given),
 * catalogued as name in dirver, which need not be checked out; a branch
 * sprouts from from_ver with its version 0; a version is appended to its
 * branch as number num (its next number when that is higher, or num <= 0).
 * Files get their data from vob_dup_copy_ver_data: the source element's
 * containers copied and named for the copy's versions that have none yet. */
int vob_dup_create_elem(vob_vob_h_t_struct* h, const tbs_oid_t* oid, uint32_t eltype,
                        const tbs_oid_t* main_oid, const tbs_oid_t* ver0_oid, uint32_t dirver,
                        const char* name, vob_event_info_t* event, int* created, uint32_t* elem);
int vob_dup_create_branch(vob_vob_h_t_struct* h, const tbs_oid_t* oid, uint32_t brtype,
                          uint32_t from_ver, const tbs_oid_t* ver0_oid, vob_event_info_t* event,
                          int* created, uint32_t* branch);
int vob_dup_create_version(vob_vob_h_t_struct* h, const tbs_oid_t* oid, uint32_t branch,
                           int32_t num, vob_event_info_t* event, int* created, uint32_t* ver);
int vob_dup_create_slink(vob_vob_h_t_struct* h, const tbs_oid_t* oid, const char* text,
                         uint32_t dirver, const char* name, vob_event_info_t* event, int* created,
                         uint32_t* slink);
/* Removes a symbolic link with every name it has, checked out or not. */
int vob_dup_remove_slink(vob_vob_h_t_struct* h, uint32_t slink, vob_event_info_t* event);
int vob_dup_copy_ver_data(vob_vob_h_t_struct* h, uint32_t elem, vob_vob_h_t_struct* source,
                          uint32_t source_elem);
/* Drops the cached cleartexts of every version of the count file elements
 * elems: a moved element's source no longer needs them, and a read makes
 * one again.  Under vob_litter_hold they go behind the caller.  Nothing
 * goes when one of elems is not a file element. */
int vob_dup_drop_cleartexts(vob_vob_h_t_struct* h, const uint32_t* elems, int count);
/* The versions of an activity's change set, each with its repository (the
 * activity's own, or the far end of a hyperlink); view_tag non-empty keeps
 * only that view's checkouts.  The arrays are malloc'd (free both); *spare
 * is 0. */
int vob_utl_get_change_set(vob_vob_h_t_struct* h, uint32_t activity, const char* view_tag,
                           int flags, int unused, vob_vob_h_t_struct*** vobs, uint32_t** vers,
                           int* count, int* spare);
/* Reads, in one read, the kinds of those of the count objects whose kind is
 * not kept and the elements of the versions among them, and keeps both for
 * the rest of that read, as vob_utl_get_change_set keeps its entries': naming
 * the objects one by one then reads neither again.  Only speeds what follows. */
int vob_utl_keep_kinds(vob_vob_h_t_struct* h, const uint32_t* dbids, int count);
/* 1 when the repository is replicated and this replica masters some object
 * (removing it would orphan them); a repository of one replica answers 0. */
int vob_utl_replica_masters_objects(vob_vob_h_t_struct* h, int* answer);
/* Removes the repository (registry entries and storage) as vob_ob_remove_vob
 * does; only its owner (the storage directory's) or the superuser may. */
int vob_ob_delete_user(vob_vob_h_t_struct* h, int flags);
/* Whether the superuser of another host may change the repository; kept in
 * the storage (no remote access exists in this library, so nothing here
 * consults it).  Only the owner or the superuser may set it. */
int vob_ob_set_remote_privileged(vob_vob_h_t_struct* h, int allow);
int vob_ob_get_remote_privileged(vob_vob_h_t_struct* h, int* allow);
/* Repository properties protectvob changes; only the owner (the storage
 * directory's) or the superuser may change them.
 * set_mod_master: types may carry the mod-master property from now on (kept
 * in the storage; vob_ob_is_mod_master_enabled answers 1 after it).
 * set_min_client_flevel: the lowest feature level a client must have.
 * set_atomic_checkin: checkins of several versions are always atomic here,
 * so enabling succeeds and disabling fails (1001).
 * set_srfm: one replica, so no request for mastership is ever sent:
 * disabling succeeds and enabling fails (1001). */
int vob_ob_set_mod_master(vob_vob_h_t_struct* h);
int vob_ob_set_min_client_flevel(vob_vob_h_t_struct* h, int32_t level);
int vob_ob_set_atomic_checkin(vob_vob_h_t_struct* h, int enable);
int vob_ob_set_srfm(vob_vob_h_t_struct* h, int enable);
/* A principal's text: "user:LOGIN", "group:NAME", "role:NAME" or
 * "everyone"; its kind (tbs/acl.h) and the name after the colon.  1072 for
 * anything else (control characters, an empty or too long name), 1002 for a
 * user or group this host does not know. */
int vob_utl_parse_principal(const char* text, uint32_t* kind, uint8_t sid[34], size_t size,
                            char* name);
/* Objects of the kind whose access lists name the principal: "user:LOGIN",
 * "group:NAME", "role:NAME" or "everyone".  Policies (43) and role maps (44)
 * carry access lists; other kinds answer none.  The list is malloc'd. */
int vob_ob_next_acl_objs_prin(vob_vob_h_t_struct* h, vob_mtype_t kind, const char* principal,
                              stg_area_t area, uint32_t** objs, int* count);
/* A role map's effective access lists (its policy's, with the roles
 * replaced by their members): every kind (*kind null or 0) or the one kind
 * *kind names (2 reads as 5).  Each entry's list is a packed copy,
 * released with vob_rolemap_effective_acl_free_info. */
typedef struct vob_eacl_entry {
  int32_t kind;
  struct tbs_sid_acl* acl;
} vob_eacl_entry_t;
typedef struct vob_eacl_info {
  int32_t count;
  vob_eacl_entry_t entries[8];
} vob_eacl_info_t;
int vob_rolemap_get_effective_acl_info(vob_vob_h_t_struct* h, uint32_t rolemap, int unused,
                                       int32_t* kind, int unused2, vob_eacl_info_t* info);
void vob_rolemap_effective_acl_free_info(vob_eacl_info_t* info);
/* Removes container files of the source pool that no version names (a
 * killed checkin leaves one) and that are at least min_age seconds old.  It
 * works inside a write transaction, and a change names a new container only
 * after checking under that same lock that the file is still there, so a
 * writer racing the scrub fails cleanly instead of losing data. */
int vob_ob_scrub_containers(vob_vob_h_t_struct* h, int min_age, int* removed);

/* ---- names changed in place, interests and sub-branches of versions ---- */
/* vob_nsdir_catalog_obj and vob_nsdir_uncatalog_obj, and the symbolic link
 * of vob_slink_create_cat_update; with need_ckout 0 a directory version
 * that is not checked out is changed in place (the caller checked the
 * user's privilege). */
int vob_nsdir_catalog_obj_ext(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                              uint32_t obj, int need_ckout, vob_event_info_t* event);
int vob_nsdir_uncatalog_obj_ext(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                                int need_ckout, vob_event_info_t* event);
int vob_slink_create_cat_update_ext(vob_vob_h_t_struct* h, uint32_t dirver, const char* name,
                                    const char* text, int need_ckout, vob_event_info_t* event,
                                    uint32_t* slink);
/* Interest bits of a version. */
enum {
  VOB_VER_INTEREST_HLINKS = 1,
  VOB_VER_INTEREST_LABELS = 2,
  VOB_VER_INTEREST_SUBBRANCHES = 4,
  VOB_VER_INTEREST_ATTRS = 8,
  VOB_VER_INTEREST_TASKS = 16
};
/* The interest bits of mask that the version has (hyperlinks of any type,
 * merge arrows included).  Task associations belong to the integration
 * layer and are never recorded on a version here: bit 16 stays clear. */
int vob_ver_get_interests(vob_vob_h_t_struct* h, uint32_t ver, int mask, int* flags);
/* The branches sprouted from a version. */
int vob_ver_next_sub_branches(vob_vob_h_t_struct* h, uint32_t ver, vob_cursor_h_t_struct** cursor,
                              int max, uint32_t* branches, int* count);

/* ---- a version's tracker task references (feature level 7 and above;
 * 1043 below), read with vob_ver_get_tasks ----
 * Adding a reference already there, or removing one that is not there,
 * changes nothing. */
int vob_ver_add_task(vob_vob_h_t_struct* h, uint32_t ver, const char* task,
                     vob_event_info_t* event);
int vob_ver_rm_task(vob_vob_h_t_struct* h, uint32_t ver, const char* task, vob_event_info_t* event);
/* Universal selectors ("kind:name@vobuuid:<uuid>", or "oid:<oid>@..." with
 * the OID in either text form), count of them, into one repository handle
 * and database id each; flags bit 0: quiet.  The first failure is
 * answered. */
int vob_resolve_univ_selectors(const char* const* selectors, int flags, int count,
                               vob_vob_h_t_struct** vobs, uint32_t* dbids);

/* ---- labels in batches, trigger lists ---- */
/* One label type onto (or off) up to 64 versions of one repository in one
 * transaction, each version with its own status in statuses[]: add gives
 * 0 with prev[i] the version that carried the label before (0 none, the
 * version itself when it was already there; with replace a label on
 * another version of the element moves, without it that version fails
 * with 1067); drop gives 1002 for a version that does not carry it.  A
 * batch the engine refuses as a whole goes again one version at a time, so
 * one bad version fails alone; the result is 0 unless a batch of one
 * failed.  view_tag is taken and ignored. */
int vob_vers_add_label(vob_vob_h_t_struct* h, const uint32_t* vers, int count, uint32_t lbtype,
                       int replace, const char* view_tag, vob_event_info_t* event, uint32_t* prev,
                       int* statuses);
int vob_vers_drop_label(vob_vob_h_t_struct* h, const uint32_t* vers, int count, uint32_t lbtype,
                        const char* view_tag, vob_event_info_t* event, int* statuses);
/* An object's attached list (attached 1) or, for a directory element, its
 * inheritance list (attached 0).  Adding a type already there succeeds
 * unchanged; dropping one that is not there gives 1002; the inheritance
 * list of anything but a directory element gives 1072.  force and view_tag
 * are taken and ignored. */
int vob_obj_add_trigger_list(vob_vob_h_t_struct* h, uint32_t obj, uint32_t trtype, int attached,
                             int force, const char* view_tag, vob_event_info_t* event);
int vob_obj_drop_trigger_list(vob_vob_h_t_struct* h, uint32_t obj, uint32_t trtype, int attached,
                              const char* view_tag, vob_event_info_t* event);
int vob_obj_next_trigger_list(vob_vob_h_t_struct* h, uint32_t obj, int attached,
                              vob_cursor_h_t_struct** cursor, int max, uint32_t* trtypes,
                              int* count);
/* The objects whose attached list (attached 1) or inheritance list
 * (attached 0) holds the trigger type. */
int vob_trtype_next_list_objs(vob_vob_h_t_struct* h, uint32_t trtype, int attached,
                              vob_cursor_h_t_struct** cursor, int max, uint32_t* objs, int* count);

/* Ends the command's shared reads (its end, before a prompt or a wait). */
void vob_ob_end_reads(void);
/* A command's end of its shared reads: while a caller holds them
 * (vob_ob_hold_command_reads) only those past the age a read is shared for,
 * of any repository, else vob_ob_end_reads. */
void vob_ob_end_command_reads(void);
/* While held (on 1, nested, each ended by on 0), the commands a caller runs
 * one after another leave their shared reads open for the next (renewed as
 * they age, ended by any change, prompt or wait); the last hold's end ends
 * them. */
void vob_ob_hold_command_reads(int on);
/* While a listing names thousands of objects of open repositories (on 1,
 * nested, each ended by on 0), the page cache holds more pages, so each
 * index page is read once rather than once a folder. */
void vob_ob_listing_pages(int on);
/* The same with a cache of `pages` pages, for a listing that finds most
 * records near the last ones and few by their keys (the first of a nest
 * sets the size). */
void vob_ob_listing_pages_sized(int on, int pages);

/* ---- triggers: operation codes, definitions and firing ---- */
/* The operation codes a trigger type watches (1 to 134): element
 * operations such as 10 checkout, 11 mkelem, 12 mkbranch, 13 checkin, 27
 * uncheckout, type
 * operations, and the method's object operations.  str_to_code: 0 when the
 * word names no operation; code_to_str: null for a code without a name. */
enum {
  VOB_TRIG_OP_MKTYPE = 5,
  VOB_TRIG_OP_RMTYPE = 6,
  VOB_TRIG_OP_RNTYPE = 7,
  VOB_TRIG_OP_LOCK = 8,
  VOB_TRIG_OP_UNLOCK = 9,
  VOB_TRIG_OP_CHECKOUT = 10,
  VOB_TRIG_OP_MKELEM = 11,
  VOB_TRIG_OP_MKBRANCH = 12,
  VOB_TRIG_OP_CHECKIN = 13,
  VOB_TRIG_OP_RMELEM = 14,
  VOB_TRIG_OP_RMBRANCH = 15,
  VOB_TRIG_OP_RMVER = 16,
  VOB_TRIG_OP_RMNAME = 17,
  VOB_TRIG_OP_CHTYPE = 18,
  VOB_TRIG_OP_MKLABEL = 19,
  VOB_TRIG_OP_MKATTR = 20,
  VOB_TRIG_OP_MKHLINK = 21,
  VOB_TRIG_OP_RMLABEL = 23,
  VOB_TRIG_OP_RMATTR = 24,
  VOB_TRIG_OP_RMHLINK = 25,
  VOB_TRIG_OP_UNCHECKOUT = 27,
  VOB_TRIG_OP_PROTECT = 30,
  VOB_TRIG_OP_CHEVENT = 44,
  VOB_TRIG_OP_CHMASTER = 49,
  VOB_TRIG_OP_REQMASTER = 111,
  VOB_TRIG_OP_MAX = 134
};
int vob_trig_str_to_code(const char* word);
const char* vob_trig_code_to_str(int code);
/* A trigger type made with its whole definition in one transaction (the
 * definition as vob_trtype_redefine takes it). */
int vob_trtype_create_def(vob_vob_h_t_struct* h, const char* name, const vob_trtype_info_t* info,
                          vob_event_info_t* event, uint32_t* type);
/* Fires the element trigger types that watch operation code op on element
 * elem: those attached to it and those defined for all elements, each
 * whose restrictions admit the element's type and branch's type and whose
 * exempted users leave out this process's user.  pre 1 runs before the
 * operation: an execute action exiting non-zero blocks it (1001 after a
 * message naming the trigger type).  pre 0 runs after the operation's
 * commit; failures there are told and answer 0.  Execute actions run as
 * "/bin/sh -c <text>" with TOLVANE_OP_KIND, TOLVANE_TRTYPE, TOLVANE_PN,
 * TOLVANE_XPN and TOLVANE_ID_STR set (the command line exported by the
 * dispatcher is inherited as it is, its passwords masked).  The command's
 * shared reads end before an action runs.  A signal that would end the
 * process while an action runs ends the action's process group first.
 * branch (0: none) and ver (0: none) are the operation's, for the
 * branch-type restrictions and the environment. */
int vob_trig_fire(vob_vob_h_t_struct* h, uint32_t elem, uint32_t branch, uint32_t ver, int op,
                  int pre, const char* pname);
/* The pre-operation triggers of mkelem for an element of type eltype about
 * to be made under the name pname in the directory version dirver (0:
 * none): an element that does not exist yet is watched by the trigger
 * types defined for all elements and by those on the directory element's
 * inheritance list, which the new element takes on. */
int vob_trig_fire_mkelem(vob_vob_h_t_struct* h, uint32_t dirver, uint32_t eltype,
                         const char* pname);
/* What a metadata operation tells its triggers besides its object: its
 * type (for the trigger types' restrictions by label, attribute or
 * hyperlink type, and TOLVANE_LBTYPE, TOLVANE_ATTYPE, TOLVANE_HLTYPE) and
 * its texts (TOLVANE_VAL, TOLVANE_FTEXT, TOLVANE_TTEXT, TOLVANE_FXPN,
 * TOLVANE_TXPN).  Zero and null fields are not told. */
typedef struct vob_trig_args {
  uint32_t lbtype, attype, hltype;
  const char* value;
  const char* ftext;
  const char* ttext;
  const char* fxpn;
  const char* txpn;
} vob_trig_args_t;
/* The triggers of operation op on any object, read before the operation
 * so that its post-operation triggers fire after a removal too: a
 * version, branch or element is watched by the element trigger types of
 * its element (as vob_trig_fire says); a type object (element, branch,
 * attribute, hyperlink, trigger, replica or label type) by the type
 * trigger types whose inclusion list names it or every type of its kind
 * (a type trigger watching MODIFY_TYPE fires around every operation on an
 * existing type: rmtype, rntype, lock, unlock, mkattr, rmattr, mkhlink,
 * rmhlink, protect, chevent and chmaster); anything else by none.  Besides the variables of
 * vob_trig_fire, the actions are told TOLVANE_MTYPE, TOLVANE_ELTYPE, TOLVANE_BRTYPE, TOLVANE_USER
 * and TOLVANE_VOB_PN where they have a value. fire_prepared with pre 1 answers 1001 when an action
 * refused; with pre 0 it always answers 0.  fire_obj is prepare, fire and free in one; its
 * post-operation form answers 0 whatever happened. */
typedef struct vob_trig_prep vob_trig_prep_t;
/* Whether any element or type trigger type of the repository watches op:
 * a batch of many objects asks once and skips the per-object reads when
 * nothing can fire. */
int vob_trig_watched(vob_vob_h_t_struct* h, int op, int* answer);
int vob_trig_prepare(vob_vob_h_t_struct* h, uint32_t obj, int op, const char* pname,
                     const vob_trig_args_t* args, vob_trig_prep_t** prep);
/* The triggers of making a type of kind (element, branch, attribute,
 * hyperlink, trigger, replica or label type) named name: before it exists
 * the type is watched by the type trigger types whose inclusion list names
 * every type of its kind.  The post-operation triggers fire on the new type
 * (vob_trig_fire_obj with VOB_TRIG_OP_MKTYPE). */
int vob_trig_prepare_mktype(vob_vob_h_t_struct* h, vob_mtype_t kind, const char* name,
                            vob_trig_prep_t** prep);
int vob_trig_fire_prepared(vob_trig_prep_t* prep, int pre);
void vob_trig_prep_free(vob_trig_prep_t* prep);
int vob_trig_fire_obj(vob_vob_h_t_struct* h, uint32_t obj, int op, int pre, const char* pname,
                      const vob_trig_args_t* args);
/* ---- locks placed by the lock command; replicas awaiting recovery ---- */
/* The file in a repository's storage that marks its replica as waiting for
 * a restore to complete. */
#define VOB_RECOVERY_MARKER "replica.recovering"
/* Locks an object: obsolete marks it obsolete, users (nusers) are exempt.
 * An object already locked is refused (1067) unless replace is set, when
 * the old lock gives way to the new one in the same change. */
int vob_obj_lock_ext(vob_vob_h_t_struct* h, uint32_t obj, int obsolete, int replace, int nusers,
                     const char* const* users, const char* view_tag, vob_event_info_t* event);
/* Sets or clears the marker of vob_replica_is_awaiting_recovery. */
int vob_replica_set_awaiting_recovery(vob_vob_h_t_struct* h, int awaiting);

/* ---- storage pools ----
 * A pool is an object of kind 12 with a folder in the storage: s/<name>
 * for a source pool (kind 1), d/<name> for a derived-object pool (2),
 * c/<name> for a cleartext pool (3); with a link pathname the folder is a
 * symbolic link to that (existing) directory.  The implicit default pools
 * (VOB_DEFAULT_POOLS) are not objects and their names are refused.  Settings:
 * the kind, the maximum and reclaim sizes (kilobytes), the age (hours) and
 * the alert command; a scrubbed pool of kind 2 or 3 gets 96 hours when no
 * age is given. */
#define VOB_DEFAULT_POOLS "sdft", "cdft", "ddft"
int vob_pool_create(vob_vob_h_t_struct* h, const char* name, int32_t kind, const char* ln,
                    const char* mount, int32_t max_size, int32_t reclaim_size, int32_t age,
                    const char* alert, const char* view_tag, vob_event_info_t* event,
                    uint32_t* pool);
/* Stores the four settings (the kind stays). */
int vob_pool_update(vob_vob_h_t_struct* h, uint32_t pool, int32_t max_size, int32_t reclaim_size,
                    int32_t age, const char* alert, const char* view_tag, vob_event_info_t* event);
/* 0 when no element keeps its data in the pool; 1001 with a message
 * otherwise. */
int vob_pool_check_used(vob_vob_h_t_struct* h, uint32_t pool);
/* Removes an unused pool and its (empty) folder. */
int vob_pool_delete(vob_vob_h_t_struct* h, uint32_t pool, const char* view_tag,
                    vob_event_info_t* event);
/* The folder of the pool is present and is a directory (or a link to one):
 * 0, else 1001 with a message.  name: the pool's name. */
int vob_pool_check_fs_acls(vob_vob_h_t_struct* h, const char* name);
/* Makes the pool (of kind 1 or 3) the element's pool of that kind.  With
 * all_versions and a source pool the containers of every version move
 * there: each is copied beside its new place, synced and renamed into it,
 * the change naming the new containers commits, and only then are the old
 * files removed, so a kill leaves every version readable. */
int vob_elem_change_pool(vob_vob_h_t_struct* h, uint32_t elem, uint32_t pool, int all_versions,
                         const char* view_tag, vob_event_info_t* event);
/* The container holding a version, relative to the storage ("" for a
 * directory version). */
int vob_ver_get_container_pname(vob_vob_h_t_struct* h, uint32_t ver, size_t size, char* buf);

/* ---- protection of objects ----
 * owner and group: counted security identifiers, null to keep them; mask
 * and value: the mode bits to change (18 bits used; a mask of all ones
 * changes none).  modmaster 1 or 2 is taken for label types only (1072
 * otherwise).  Root, the repository's owner or the object's owner may
 * change it; only the first two give it another owner (1001 with a
 * message otherwise).  An object without a stored status starts from the
 * repository's owner and group. */
int vob_obj_protect_sid_flags(vob_vob_h_t_struct* h, uint32_t obj, const uint8_t* owner,
                              const uint8_t* group, uint32_t mask, uint32_t value,
                              const char* view_tag, vob_event_info_t* event, int modmaster);
/* The role map (kind 44) that protects the object. */
int vob_obj_set_rolemap(vob_vob_h_t_struct* h, uint32_t obj, uint32_t rolemap, const char* view_tag,
                        vob_event_info_t* event);
/* 0: giving the object the role map never takes away the caller's own
 * access to the repository object here. */
int vob_rolemap_warn_if_protecting_vob_acl(vob_vob_h_t_struct* h, uint32_t obj, uint32_t rolemap);

/* ---- re-protecting a repository's storage ----
 * vob_ob_protectvob_scan gives one storage pool a call (its folder
 * relative to the storage, "s/sdft", ...), whether it is local and whether
 * every entry already has the new owner and group (null: kept); 1002 once
 * every pool was given.  The first call makes the scan and refuses (1001
 * with a message) a caller who is neither root nor the storage's owner.
 * vob_ob_protectvob then frees the scan: with cancel nothing changes, else
 * the pools that need it (all with all_pools), the rest of the storage and
 * the owner recorded in the repository get the new owner and group; the
 * walk never follows a symbolic link. */
typedef struct vob_protectvob_scan vob_protectvob_scan_t;
int vob_ob_protectvob_scan(vob_vob_h_t_struct* h, const uint8_t* owner, const uint8_t* group,
                           vob_protectvob_scan_t** scan, size_t size, char* pool, int* local,
                           int* correct);
int vob_ob_protectvob(vob_vob_h_t_struct* h, vob_protectvob_scan_t* scan, int cancel,
                      int all_pools);

/* While a command removes many elements of open repositories in long
 * changes (on 1, nested, each ended by on 0), the page cache holds more
 * pages, so each page a change alters is logged about once. */
void vob_ob_removal_pages(int on);

/* ---- version names in bulk ----
 * For each of count OIDs what vob_obj_oid_to_dbid and then
 * vob_ver_get_idstr (into a buffer of size bytes) answer, from one engine
 * call a batch: vers[i] the object (0 when the lookup failed, statuses[i]
 * then its status), else statuses[i] the name's status and the name at
 * names + i * size. */
int vob_ver_get_idstrs_by_oid(vob_vob_h_t_struct* h, int count, const tbs_oid_t* oids,
                              uint32_t* vers, int* statuses, size_t size, char* names);

/* vob_elem_next_ckouts for the view whose identity (as the view hooks'
 * view_by_tag gave it) is view, not null: a caller asking for many
 * elements of one view resolves its tag once. */
int vob_elem_next_ckouts_of_view(vob_vob_h_t_struct* h, uint32_t elem, const vob_view_ident_t* view,
                                 vob_cursor_h_t_struct** cursor, int max, uint32_t* vers,
                                 int* count);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_VER_H */
