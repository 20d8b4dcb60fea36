/*
 * vob/vob.h - the repository client library.
 *
 * Repositories are stored in-process by the product's own database engine:
 * a storage directory whose db/ is an engine database, registered in the
 * registry (a repository object entry and a tag entry).  A repository is
 * opened once per process and its handle stays valid until the process ends
 * (or vob_ob_close_all).  Every call that touches a repository is one
 * database transaction, always ended; every change writes its event in the
 * same transaction, with the identity of the process's operating-system
 * user.
 *
 * Statuses: 0 success; 1001 a failure whose message went to the product log
 * (or the user, where a call says so); 1002 the thing asked for does not
 * exist; 1043 a feature level too low; 1072 a bad argument (null handle,
 * object or result, a selector that does not parse), logged as an internal
 * error; VOB_ST_LOCK_TIMEOUT and VOB_ST_AREA_LOCKED for the engine's area
 * locks.
 *
 * Batches: a call of a `*_next_*` family takes the address of a cursor
 * that starts null, a capacity, an array and a count.  A batch that returns
 * entries leaves the cursor non-null, the last batch too; the walk then ends
 * with a count of 0 and the cursor back to null.  A caller that stops early
 * closes the cursor with vob_ob_cursor_close.
 */
#ifndef VOB_VOB_H
#define VOB_VOB_H

#include <stddef.h>
#include <stdint.h>

#include "ks/stg.h"
#include "tbs/oid.h"
#include "vob/resolve.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- statuses ---- */
enum {
  VOB_ST_OK = 0,
  VOB_ST_FAIL = 1001,
  VOB_ST_NOT_FOUND = 1002,
  VOB_ST_FL_TOO_LOW = 1043,
  VOB_ST_EXISTS = 1067,
  VOB_ST_INVALID = 1072,
  VOB_ST_LOCK_TIMEOUT = 1074, /* an area lock was not granted in time */
  VOB_ST_AREA_LOCKED = 1075   /* the area is locked persistently */
};

/* The feature level this client speaks, and the schema of new databases. */
#define VOB_CLIENT_FL 10
/* The lowest feature level a new repository may have: below 7 it keeps the
 * change method's objects in their older form (vob/vob_wkf.h). */
#define VOB_MIN_FL 6
#define VOB_SCHEMA 80

/* ---- handles ---- */
typedef struct vob_vob_h_t_struct vob_vob_h_t_struct;
typedef struct vob_cursor_h_t_struct vob_cursor_h_t_struct;

/* ---- object kinds (metatypes) ----
 * 0 outside every repository, 1 repository, 2 directory element, 3
 * directory version, 4 tree element, 5 file element, 6 derived object
 * version, 7 symbolic link, 8 version, 9 derived object, 10 hyperlink, 11
 * branch, 12 pool, 13 element type, 14 branch type, 15 attribute type, 16
 * hyperlink type, 17 trigger type, 18 replica type, 19 view-private object,
 * 20 label type, 22 view derived object, 24 replica, 26 non-shareable
 * derived object, 27 activity type, 28 method object, 29 state type, 33
 * checkpoint, 35 component, 36 folder, 37 project, 38 activity, 39 stream,
 * 40 timeline, 41 baseline, 43 policy, 44 role map. */
typedef int32_t vob_mtype_t;
#define VOB_MT_MAX 44

int vob_utl_mtype_is_version(vob_mtype_t m); /* 3, 6, 8 */
int vob_utl_mtype_is_do(vob_mtype_t m);      /* 6, 9, 22, 26 */
int vob_utl_mtype_is_elem(vob_mtype_t m);    /* 2, 4, 5 */

/* ---- object-selector kinds ---- */
typedef int32_t vob_objsel_kind_t;
enum {
  VOB_OBJSEL_NONE = 0,
  VOB_OBJSEL_OID = 1, /* "oid:<object identifier>" */
  VOB_OBJSEL_VOB = 4,
  VOB_OBJSEL_HLINK = 5,
  VOB_OBJSEL_ATTYPE = 7,
  VOB_OBJSEL_BRTYPE = 8,
  VOB_OBJSEL_ELTYPE = 9,
  VOB_OBJSEL_HLTYPE = 10,
  VOB_OBJSEL_LBTYPE = 11,
  VOB_OBJSEL_POOL = 12,
  VOB_OBJSEL_TRTYPE = 13,
  VOB_OBJSEL_REPLICA = 14,
  VOB_OBJSEL_ACTIVITY = 18,
  VOB_OBJSEL_FOLDER = 34,
  VOB_OBJSEL_PROJECT = 35,
  VOB_OBJSEL_STREAM = 36,
  VOB_OBJSEL_COMPONENT = 37,
  VOB_OBJSEL_BASELINE = 38,
  VOB_OBJSEL_POLICY = 44,
  VOB_OBJSEL_ROLEMAP = 45
};

/* ---- well-known objects (platform/vob/README.md lists them all) ---- */
typedef int32_t vob_wkobj_t;
enum {
  VOB_WKOBJ_VOB = 1,
  VOB_WKOBJ_ROOT_DIR = 2,
  VOB_WKOBJ_MAIN_BRTYPE = 3,
  VOB_WKOBJ_ELTYPE_FILE = 4,
  VOB_WKOBJ_ELTYPE_DIRECTORY = 5,
  VOB_WKOBJ_ELTYPE_TEXT_FILE = 6,
  VOB_WKOBJ_ELTYPE_BINARY_DELTA = 7,
  VOB_WKOBJ_ELTYPE_COMPRESSED = 8,
  VOB_WKOBJ_LBTYPE_LATEST = 9,
  VOB_WKOBJ_LBTYPE_CHECKEDOUT = 10,
  VOB_WKOBJ_LBTYPE_BACKSTOP = 11,
  VOB_WKOBJ_HLTYPE_MERGE = 12,
  VOB_WKOBJ_LOST_FOUND = 17,
  VOB_WKOBJ_THIS_REPLICA = 21,
  VOB_WKOBJ_HLTYPE_ADMIN_VOB = 35,
  VOB_WKOBJ_HLTYPE_USE_BASELINE = 67,
  VOB_WKOBJ_HLTYPE_CHECKPOINT = 69,
  VOB_WKOBJ_FEATURE_LEVEL = 70
};

/* ---- repository kinds ---- */
typedef int32_t vob_vob_type_t;
enum { VOB_TYPE_ORDINARY = 1, VOB_TYPE_PROJECT = 2 };

/* ---- events ---- */
typedef int32_t vob_evkind_t;
enum {
  VOB_EVKIND_NONE = 0,
  VOB_EVKIND_CREATE = 1,
  VOB_EVKIND_MODIFY = 2,
  VOB_EVKIND_CHECKOUT = 3,
  VOB_EVKIND_CHECKIN = 4,
  VOB_EVKIND_DESTROY = 5,
  VOB_EVKIND_IMPORT = 6,
  VOB_EVKIND_LOCK = 7,
  VOB_EVKIND_UNLOCK = 8,
  VOB_EVKIND_MAX = 8
};
typedef int32_t vob_op_t;
enum {
  VOB_OP_NONE = 0,
  VOB_OP_MKVOB = 1,
  VOB_OP_RENAME = 2,
  VOB_OP_CHMASTER = 3,
  VOB_OP_MKHLINK = 4,
  VOB_OP_RMHLINK = 5,
  VOB_OP_MKTYPE = 6,
  VOB_OP_CHEVENT = 7,
  VOB_OP_MAX = 7
};

/* The event record handed to every change.  vob_event_info_get_curr zeroes
 * it and fills it for the repository; the caller sets the comment, kind and
 * operation.  The identity words are informative: the event written always
 * names the process's own user. */
typedef struct vob_event_info {
  int32_t filled;    /* 1 once vob_event_info_get_curr filled it */
  vob_evkind_t kind; /* 0: the call's own kind */
  int32_t uid;       /* the process's user and group */
  int32_t gid;
  int32_t time; /* seconds when filled */
  int32_t reserved[3];
  char* comment; /* null: no comment */
  int32_t reserved2;
  vob_op_t op;
} vob_event_info_t;

/* An event as read back; texts live in the caller's area. */
typedef struct vob_event {
  uint32_t event; /* its identifier in the repository */
  vob_evkind_t kind;
  int64_t time; /* seconds, the stored 32-bit time widened */
  vob_op_t op;
  uint32_t ref_obj;
  char* login;
  char* group;
  char* host;
  char* comment;
  char* fullname; /* the user's full name as recorded ("" when none) */
} vob_event_t;

/* ---- locks ---- */
#define VOB_LOCK_OBSOLETE 0x1u /* bit of the lock word */
typedef struct vob_lock_info {
  int32_t locked;   /* 1 for a lock read back */
  int32_t nusers;   /* users the lock exempts */
  int32_t obsolete; /* the lock marks the object obsolete */
  char** users;     /* released by vob_ob_free_lock_info */
} vob_lock_info_t;

/* ---- file status as stored (132 bytes, the engine's block) ---- */
typedef struct vob_fstat_db {
  int32_t w[4];
  uint8_t owner[34]; /* counted security identifier */
  uint8_t group[34];
  uint8_t pad[4];
  uint64_t v64;
  int32_t rest[9];
} vob_fstat_db_t;

/* ---- hyperlinks ---- */
/* A hyperlink named in one repository: the handle is the hyperlink object
 * there (or its arrow, for the far end of a link between repositories). */
typedef struct vob_hlink_ref {
  vob_vob_h_t_struct* vob;
  uint32_t hlink;
} vob_hlink_ref_t;

typedef struct vob_arrow_info {
  uint32_t hlink_type; /* the type's dbid in the answering repository */
  tbs_oid_t hlink_vob_oid;
  tbs_oid_t hlink_oid;
  tbs_oid_t from_vob_oid;
  tbs_oid_t from_oid;
  tbs_oid_t to_vob_oid;
  tbs_oid_t to_oid;
} vob_arrow_info_t;

typedef struct vob_hlink_info {
  uint32_t hlink;
  uint32_t hlink_type;
  vob_vob_h_t_struct* from_vob; /* null when that repository cannot be opened */
  uint32_t from_dbid;
  vob_vob_h_t_struct* to_vob;
  uint32_t to_dbid;
  /* Per end: not connected (its object cannot be reached), and then
   * whether the object is missing (1) rather than its repository (0). */
  int32_t from_unconnected;
  int32_t from_missing;
  int32_t to_unconnected;
  int32_t to_missing;
  uint32_t arrow_number; /* the arrow record's number: the hyperlink's dbid here */
  int32_t from_end_only; /* 1: made with no to end (its to end is the null identifier) */
} vob_hlink_info_t;

/* Result list of vob_hlink_create_wk_usebls: 16-byte head, then count
 * 32-bit entries (the new hyperlinks). */
typedef struct vob_hlink_list {
  int32_t count;
  int32_t entry_size; /* 4 */
  stg_area_t area;
  uint32_t entries[1];
} vob_hlink_list_t;

/* ---- creation, opening, registry ---- */
/* Creates a repository: storage directory, database, replica identity,
 * registry entries and the initial objects.  schema 0 means 80; feature
 * level 0 means 7, else VOB_MIN_FL to VOB_CLIENT_FL.  The storage is built
 * beside its target and renamed into place before the tag is registered;
 * what a killed create left is cleared by the next create or remove. */
int vob_ob_create_fl_schema(const char* storage, const char* tag, const char* comment,
                            int32_t feature_level, int32_t schema, vob_vob_h_t_struct** out);
/* Unregisters a repository (by tag or storage path) and removes its
 * storage.  Its handle in this process is closed.  A tag is found through the
 * registry alone, so a repository whose storage no longer opens goes too;
 * one registered on another host is refused (1001). */
int vob_ob_remove_vob(const char* tag_or_storage);
/* Opens by tag, storage path, a path below a tag, "vobuuid:<family>" or a
 * bare family or replica UUID; flags ignored. */
int vob_resolve_vob(const char* name, int flags, vob_vob_h_t_struct** out);
int vob_ob_vob_oid_to_vobh(const tbs_oid_t* family, vob_vob_h_t_struct** out, int* flag);
int vob_ob_register_replica(const tbs_uuid_t* replica, tbs_oid_t unused_oid, const char* unused1,
                            const char* unused2, int flags, vob_vob_h_t_struct** out);
int vob_ob_mount_pname_to_vobh(const char* pname, vob_vob_h_t_struct** out);
/* Stops the lock manager the library started for this user and product
 * home; 1002 when it runs none, 1001 (with a message) when the process its
 * pid file names is not the one serving its name. */
int vob_ob_stop_lockmgr(void);
/* Closes every handle of the process (tests, program exit). */
void vob_ob_close_all(void);
/* Between commands of a command loop: the handles are idle then, so they
 * are all closed (a later command opens what it needs again). */
void vob_ob_close_idle(void);
/* The cache actions a command loop asks for around its commands (1 at its
 * start, 3 after each command).  The stand-in keeps no caches a command
 * could leave stale: 0. */
int vob_ob_all_cache_action(int unused, int action, int flag);
/* A scan over most of a repository's objects (on 1) holds up to pages
 * database pages in this process's cache until the matching call with on
 * 0; calls nest. */
void vob_ob_bulk_pages(int on, int pages);

/* ---- the repository as a whole ---- */
int vob_ob_get_tag(vob_vob_h_t_struct* h, int flags, size_t size, char* buf);
int vob_ob_get_replica_oid(vob_vob_h_t_struct* h, tbs_oid_t* oid);
int vob_ob_get_vob_oid(vob_vob_h_t_struct* h, tbs_oid_t* oid);
int vob_ob_get_vob_type(vob_vob_h_t_struct* h, vob_vob_type_t* type);
int vob_ob_is_replicated(vob_vob_h_t_struct* h, int* answer);
int vob_ob_get_feature_level(vob_vob_h_t_struct* h, int* level);
int vob_ob_get_wk_obj(vob_vob_h_t_struct* h, vob_wkobj_t number, uint32_t* dbid);
int vob_ob_get_storage(vob_vob_h_t_struct* h, size_t size, char* buf);
int vob_ob_get_mount_dir_pname(vob_vob_h_t_struct* h, size_t size, char* buf);
int vob_ob_get_root_nsdir_elem(vob_vob_h_t_struct* h, uint32_t* dbid);
int vob_ob_next_objs(vob_vob_h_t_struct* h, vob_mtype_t mtype, vob_cursor_h_t_struct** cursor,
                     int max, uint32_t* dbids, int* count);
int vob_ob_cursor_close(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor);
int vob_ob_free_lock_info(vob_vob_h_t_struct* h, vob_lock_info_t* info);

/* ---- objects ---- */
int vob_obj_exists(vob_vob_h_t_struct* h, uint32_t dbid, int* found);
int vob_obj_is_dir(vob_vob_h_t_struct* h, uint32_t dbid, int* answer);
int vob_obj_get_mtype(vob_vob_h_t_struct* h, uint32_t dbid, vob_mtype_t* mtype);
int vob_obj_get_mtypes(vob_vob_h_t_struct* h, const uint32_t* dbids, int count,
                       vob_mtype_t* mtypes);
/* Kinds and OIDs in one read; the kinds answer that read's later questions. */
int vob_obj_get_mtypes_oids(vob_vob_h_t_struct* h, const uint32_t* dbids, int count,
                            vob_mtype_t* mtypes, tbs_oid_t* oids);
int vob_obj_get_type(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t* type);
int vob_obj_get_oid(vob_vob_h_t_struct* h, uint32_t dbid, tbs_oid_t* oid);
int vob_obj_oid_to_dbid(vob_vob_h_t_struct* h, const tbs_oid_t* oid, uint32_t* dbid);
/* The object of an OID and its kind, in one read; statuses as oid_to_dbid. */
int vob_obj_oid_get_mtype(vob_vob_h_t_struct* h, const tbs_oid_t* oid, uint32_t* dbid,
                          vob_mtype_t* mtype);
/* The same for many OIDs in one read: dbid and kind 0 where an OID names
   nothing; any other failure fails the call. */
int vob_obj_oids_get_mtypes(vob_vob_h_t_struct* h, int count, const tbs_oid_t* oids,
                            uint32_t* dbids, vob_mtype_t* mtypes);
int vob_obj_get_name(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf);
int vob_obj_get_master(vob_vob_h_t_struct* h, uint32_t dbid, int flags, uint32_t* replica);
int vob_obj_get_lock(vob_vob_h_t_struct* h, uint32_t dbid, int flags1, int flags2,
                     vob_lock_info_t* info);
/* Locks an object (users: names it exempts); a change with its event. */
int vob_obj_set_lock(vob_vob_h_t_struct* h, uint32_t dbid, int nusers, const char* const* users,
                     int obsolete, vob_event_info_t* event);
int vob_obj_get_fstat_db(vob_vob_h_t_struct* h, uint32_t dbid, int flags, vob_fstat_db_t* st);
int vob_obj_get_any_name(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag, int flags,
                         size_t size, char* buf);
int vob_obj_get_selector(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf);
int vob_obj_get_uselector(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf);
int vob_obj_get_selector_kind(vob_vob_h_t_struct* h, uint32_t dbid, vob_objsel_kind_t* kind);
int vob_obj_set_name(vob_vob_h_t_struct* h, uint32_t dbid, int flags, const char* name, int flags2,
                     vob_event_info_t* event, int unused1, int unused2);
int vob_obj_set_master_int(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t replica, int unused1,
                           int unused2, int unused3, vob_event_info_t* event, int flag);
int vob_obj_find_event(vob_vob_h_t_struct* h, uint32_t dbid, vob_evkind_t kind, stg_area_t area,
                       vob_event_t* event);
int vob_obj_find_eventh(vob_vob_h_t_struct* h, uint32_t dbid, vob_evkind_t kind, uint32_t* event);
int vob_obj_next_attrs(vob_vob_h_t_struct* h, uint32_t dbid, vob_cursor_h_t_struct** cursor,
                       int max, uint32_t* attr_types, int* count);
/* The trigger types of an object's attached list. */
int vob_obj_next_triggers(vob_vob_h_t_struct* h, uint32_t dbid, vob_cursor_h_t_struct** cursor,
                          int max, uint32_t* trtypes, int* count);

/* ---- events ---- */
int vob_event_info_get_curr(vob_vob_h_t_struct* h, stg_area_t area, vob_event_info_t* event);
int vob_event_info_get_def_or_curr(vob_vob_h_t_struct* h, stg_area_t area, vob_event_info_t* event);
int vob_event_info_free(vob_event_info_t* event);
/* mode 3 replaces the comment, 1 appends to it. */
int vob_event_change_comment(vob_vob_h_t_struct* h, uint32_t event, const char* comment,
                             const char* view_tag, int mode);

/* ---- versions, branches, elements, types, pools, directories ---- */
int vob_ver_is_checked_out(vob_vob_h_t_struct* h, uint32_t dbid, int* answer);
int vob_ver_get_elem(vob_vob_h_t_struct* h, uint32_t ver, uint32_t* elem);
int vob_ver_next_labels(vob_vob_h_t_struct* h, uint32_t ver, vob_cursor_h_t_struct** cursor,
                        int max, uint32_t* lbtypes, int* count);
int vob_branch_get_elem(vob_vob_h_t_struct* h, uint32_t bra, uint32_t* elem);
int vob_type_get_name(vob_vob_h_t_struct* h, uint32_t type, size_t size, char* buf);

/* Directory entries of a directory version: names copied into the area. */
int vob_nsdir_next_entries(vob_vob_h_t_struct* h, uint32_t dirver, vob_cursor_h_t_struct** cursor,
                           int max, stg_area_t area, char** names, uint32_t* dbids, int* count);
/* 0 when the directory version may be changed (it is checked out), 1001
 * when it is not. */
int vob_nsdir_check_writable(vob_vob_h_t_struct* h, uint32_t dirver);
/* A version by its branch path and number ("/main/3", "/main/dev/LATEST"). */
int vob_elem_idstr_to_version(vob_vob_h_t_struct* h, uint32_t elem, const char* idstr,
                              uint32_t* ver);
/* The pool's kind: its first setting word. */
int vob_pool_get_poolkind(vob_vob_h_t_struct* h, uint32_t pool, int32_t* kind);
/* Hyperlinks a version inherits from its predecessors (type 0: any). */
typedef struct vob_inh_hlink {
  uint32_t ver; /* the version that holds the hyperlink */
  uint32_t hltype;
  tbs_oid_t hlink_oid;
  int32_t depth; /* predecessor steps from the version asked about */
} vob_inh_hlink_t;
int vob_ver_next_inh_hlinks(vob_vob_h_t_struct* h, uint32_t ver, uint32_t type,
                            vob_cursor_h_t_struct** cursor, int max, vob_inh_hlink_t* out,
                            int* count);

/* ---- names in a view ----
 * The view library answers these through the view hooks (vob/vob_view.h):
 * a pathname in a copy area names what the view loads there (the element;
 * vob_resolve_l_vob_obj and vob_resolve_general the loaded version), and an
 * object's pathname in a view is its copy-area name ("@@" and the version
 * for a version other than the one loaded).  A pathname in no view, a
 * view-private name and a null or empty tag answer as with no view: only a
 * repository's tag names something (its root directory) and an object has
 * no other pathname; checkouts are those the checkout records hold. */
int vob_obj_to_pname(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag, size_t size,
                     char* buf);
int vob_obj_to_pname_flags(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag, int flags,
                           size_t size, char* buf);
/* The tag of the view a path lies in (the view hooks' answer); 1002 when it
 * lies in no view. */
int vob_utl_get_view_from_path(const char* pname, size_t size, char* view_tag);
/* The pathnames under which a view sees an object (none outside a view). */
int vob_utl_get_visible_pnames(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag,
                               stg_area_t area, char*** pnames, int* count);
int vob_utl_get_significant_pnames(vob_vob_h_t_struct* h, uint32_t dbid, const char* view_tag,
                                   stg_area_t area, char*** pnames, int* count);
/* The element's checkout (of a branch) in the view; a null or empty tag is
 * "in no view".  1002 when there is none. */
int vob_elem_get_ckout(vob_vob_h_t_struct* h, uint32_t elem, const char* view_tag, uint32_t* ver);
int vob_elem_get_ckout_branch(vob_vob_h_t_struct* h, uint32_t branch, const char* view_tag,
                              uint32_t* ver);
/* The element's checkout in the view made by a process killed before the
 * view loaded it (the view still records its predecessor): pname, the
 * element's path in the view, becomes the checkout's writable copy (a
 * hijacked copy is kept beside it as ".hijacked") and the view records the
 * checkout.  *ckout is the checkout; *finished says whether the view needed
 * this.  1002 when the element has no checkout in the view. */
int vob_elem_finish_ckout(vob_vob_h_t_struct* h, uint32_t elem, const char* pname,
                          const char* view_tag, uint32_t* ckout, int* finished);
/* The version the view loads for the element (else the one it selects);
 * 1002 when none, or for a null tag (no set view). */
int vob_elem_get_view_version(vob_vob_h_t_struct* h, uint32_t elem, const char* view_tag, int flags,
                              uint32_t* ver);
int vob_resolve_elem(const char* pname, int flags, vob_vob_h_t_struct** vob, uint32_t* elem);
int vob_resolve_nsdir(const char* pname, int flags, vob_vob_h_t_struct** vob, uint32_t* dir);
int vob_resolve_l_vob_obj(const char* pname, int flags, vob_vob_h_t_struct** vob, uint32_t* dbid);
/* vob_resolve_general on a selector already split (vob_utl_parse_objsel). */
int vob_resolve_general_parsed(vob_objsel_kind_t kind, const char* name, const char* vob_part,
                               vob_objsel_kind_t want, vob_vob_h_t_struct* h, int options,
                               vob_vob_h_t_struct** out_vob, uint32_t* out_dbid);

/* ---- resolution and selectors ---- */
/* A type of the metatype by name (16 hyperlink types, ...). */
int vob_resolve_type(vob_vob_h_t_struct* h, vob_mtype_t mtype, const char* name, int unused1,
                     int unused2, uint32_t* dbid);
/* Resolves "[kind:]name[@repository]"; kind 0 takes the selector's own kind.
 * The repository part defaults to h (which may then not be null). */
int vob_resolve_general(const char* selector, vob_objsel_kind_t kind, vob_vob_h_t_struct* h,
                        int options, vob_vob_h_t_struct** out_vob, uint32_t* out_dbid, int unused1,
                        int unused2);
int vob_utl_parse_objsel(const char* selector, int flags, vob_objsel_kind_t* kind, char* name,
                         size_t name_size, char* vob, size_t vob_size);
int vob_utl_create_objsel(vob_objsel_kind_t kind, const char* name, const char* vob, size_t size,
                          char* buf);
/* 0 when the lock applies to the user (null: the process's user), 1 when
 * it exempts the user, 1072 for a null record. */
int vob_utl_lock_excludes_user(const vob_lock_info_t* info, const char* user);

/* ---- conversions ---- */
const char* vob_utl_mtype_to_str(vob_mtype_t m);
vob_objsel_kind_t vob_utl_mtype_to_objsel_kind(vob_mtype_t m);
vob_mtype_t vob_utl_objsel_kind_to_mtype(vob_objsel_kind_t k);
const char* vob_utl_objsel_kind_to_str(vob_objsel_kind_t k);
const char* vob_utl_evkind_to_str(vob_evkind_t k);
const char* vob_utl_op_to_str(vob_op_t op);
/* A type that every repository has, by metatype and name (the well-known
 * types): its number, or 1002. */
int vob_utl_find_global_type(vob_mtype_t mtype, const char* name, vob_wkobj_t* number);

/* ---- hyperlinks ---- */
int vob_hltype_create(vob_vob_h_t_struct* h, const char* name, int u1, int u2, int u3, int u4,
                      int u5, int u6, int u7, const char* view_tag, vob_event_info_t* event,
                      uint32_t* type);
int vob_hltype_map_get_wk_obj(vob_vob_h_t_struct* h, vob_wkobj_t number, uint32_t* type);
/* A hyperlink from an object to another, or with to_h null to none: its
 * arrow's to end is then the null identifier, and its information shows
 * no to object (none missing). */
int vob_hlink_create(vob_vob_h_t_struct* from_h, uint32_t from, uint32_t from_type, int u1, int u2,
                     vob_vob_h_t_struct* to_h, uint32_t to, uint32_t to_type, int u3, int u4,
                     int u5, int u6, const char* from_view_tag, const char* to_view_tag,
                     vob_event_info_t* event, uint32_t* hlink);
int vob_hlink_create_wk(vob_vob_h_t_struct* from_h, uint32_t from, vob_vob_h_t_struct* to_h,
                        uint32_t to, vob_wkobj_t type, const char* from_view_tag,
                        const char* to_view_tag, vob_event_info_t* event, uint32_t* hlink);
int vob_hlink_create_wk_usebls(vob_vob_h_t_struct* from_h, uint32_t from,
                               vob_vob_h_t_struct* const* to_h, const uint32_t* to, int count,
                               vob_wkobj_t type, const char* from_view_tag, const char* to_view_tag,
                               vob_event_info_t* event, vob_hlink_list_t* result);
int vob_hlink_delete(const vob_hlink_ref_t* h1, const vob_hlink_ref_t* h2, const char* view_tag,
                     vob_event_info_t* event);
int vob_hlink_delete_wkf(const vob_hlink_ref_t* h1, const vob_hlink_ref_t* h2, const char* view_tag,
                         vob_event_info_t* event);
int vob_hlink_hlinkh_get_arrow(vob_vob_h_t_struct* h, uint32_t hlink, vob_arrow_info_t* arrow);
/* end 0 the from end, 1 the to end. */
int vob_hlink_hlinkh_get_one_obj(vob_vob_h_t_struct* h, uint32_t hlink, int end, int flags,
                                 vob_vob_h_t_struct** vob, uint32_t* dbid, int* unavailable);
int vob_hlink_hlinkh_get_info(vob_vob_h_t_struct* h, uint32_t hlink, stg_area_t area,
                              vob_hlink_info_t* info);
int vob_hlink_hlinkh_delete(vob_vob_h_t_struct* h, uint32_t hlink, const char* view_tag,
                            vob_event_info_t* event);
/* direction 1: leaving the object, 0: arriving at it. */
int vob_obj_has_hlink(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t type, int direction,
                      int* answer);
int vob_obj_find_hlink(vob_vob_h_t_struct* h, uint32_t dbid, vob_vob_h_t_struct* to_h, uint32_t to,
                       uint32_t type, vob_hlink_ref_t* h1, vob_hlink_ref_t* h2);
int vob_obj_find_wk_hlink(vob_vob_h_t_struct* h, uint32_t dbid, vob_vob_h_t_struct* to_h,
                          uint32_t to, vob_wkobj_t type, vob_hlink_ref_t* h1, vob_hlink_ref_t* h2);
int vob_obj_next_hlinks(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t type, int direction,
                        vob_cursor_h_t_struct** cursor, int max, uint32_t* hlinks, int* count);
int vob_obj_next_batch_hlinks(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t type, int direction,
                              vob_cursor_h_t_struct** cursor, int max, uint32_t* hlinks,
                              int* count);
int vob_obj_next_hlink_objs_always_true(vob_vob_h_t_struct* h, uint32_t dbid, uint32_t type,
                                        int direction, vob_cursor_h_t_struct** cursor, int max,
                                        vob_vob_h_t_struct** vobs, uint32_t* dbids,
                                        int* unavailable, int* count);

/* ---- reformatting a repository's database ----
 * A dump is made by the engine tool of the database's schema ("tvdb53" for
 * 53, "tvdb" for 54 and 80, from the product's bin/), a load by the tool of
 * the target schema.  While a tool works, a handle's database is closed and
 * opened again afterwards; its cursors end. */
/* The repository in storage (or at hpath when given) prepared for a
 * reformat; host, when given, must be this host (1001).  A repository of a
 * schema this engine opens gives its usual handle; any other gives a handle
 * for the reformat calls and the schema queries only.  What a killed load
 * left is tidied first (see vob_ob_load_schema).  1002 when no repository
 * is there. */
int vob_ob_reformat(const char* storage, const char* host, const char* hpath,
                    vob_vob_h_t_struct** out);
/* Dumps the database into the folder `to` (null: <storage>/db.dump), built
 * beside it and renamed into place; an earlier dump there is replaced, any
 * other existing file or folder is refused (1067).  The folder is recorded
 * in <storage>/db.dumpdir for the load. */
int vob_ob_dump(vob_vob_h_t_struct* h, const char* to);
/* Loads the recorded dump into a new database of `schema` (0: 80; 53, 54
 * and 80 only, else 1072 with nothing changed) in <storage>/db.new and
 * swaps it with <storage>/db in one exchange; the old database is then
 * kept as <storage>/db.<date> or, with rm, removed.  A failed or killed
 * load leaves the old database in use; a database a killed load left in
 * db.new is kept under a db.<date> name by the next reformat call, never
 * deleted.  The event is not used: the load carries the dumped events. */
int vob_ob_load_schema(vob_vob_h_t_struct* h, int rm, vob_event_info_t* event, int32_t schema);

/* ---- events, properties and checkouts read by the -fmt renderer ---- */
/* The property number of a -fmt property name ("name", "title", "master",
 * "contrib_acts", "contrib_bls", "locked", ...); 0 for an unknown name. */
int vob_utl_str_to_property(const char* name);
/* An event's description ("create version", "checkout version", ...). */
const char* vob_utl_event_to_str(vob_vob_h_t_struct* h, vob_evkind_t kind, vob_op_t op,
                                 vob_mtype_t mtype);
/* The same for one object, into buf (size bytes); 0 or 1001. */
int vob_utl_event_to_str_obj(vob_vob_h_t_struct* h, vob_evkind_t kind, vob_op_t op, uint32_t dbid,
                             vob_mtype_t mtype, size_t size, char* buf);
const char* vob_utl_master_kind_to_str(int32_t kind);
/* A stored event by its identifier; texts in the area. */
int vob_event_get_info(vob_vob_h_t_struct* h, uint32_t event, stg_area_t area, vob_event_t* out);
/* One event of a history walk, newest first.  elem is the element of an
 * element, branch or version (0 for any other object); the time is the
 * stored seconds widened to 64 bits. */
typedef struct vob_event_rec {
  uint32_t event;
  vob_evkind_t kind;
  int64_t time;
  uint32_t obj;
  vob_mtype_t mtype;
  uint32_t elem;
  vob_op_t op;
} vob_event_rec_t;
/* History walks, newest first, in batches (the cursor rules above):
 * elem_next_events the events of an element, its branches and versions;
 * obj_next_events those of one object; ob_next_events every event of the
 * repository.  An element's walk finds the events that name their element,
 * as every event this library writes on an element, branch or version does. */
int vob_elem_next_events(vob_vob_h_t_struct* h, uint32_t elem, vob_cursor_h_t_struct** cursor,
                         int max, vob_event_rec_t* out, int* count);
int vob_obj_next_events(vob_vob_h_t_struct* h, uint32_t obj, vob_cursor_h_t_struct** cursor,
                        int max, vob_event_rec_t* out, int* count);
int vob_ob_next_events(vob_vob_h_t_struct* h, vob_cursor_h_t_struct** cursor, int max,
                       vob_event_rec_t* out, int* count);
/* "event:<n>" or "<n>" of an event of this repository; 1002 when none. */
int vob_resolve_event(vob_vob_h_t_struct* h, const char* text, uint32_t* event);
/* The process's default event identity and time (until cleared): user,
 * group, full name and host (null keeps the process's own) and a time
 * (both words 0: now).  Another user or group than the process's own is
 * taken only from a privileged process (else 1001). */
int vob_event_info_set_default(const char* user, const char* group, const char* name,
                               const char* host, int32_t time_lo, int32_t time_hi);
int vob_event_info_clear_default(void);
/* The default's texts (null when unset or not given). */
const char* vob_event_info_default_host(void);
const char* vob_event_info_default_name(void);
/* Whether the command holds an open read of the repository; ends it. */
int vob_ob_is_in_trans(vob_vob_h_t_struct* h, int* answer);
int vob_ob_end_trans(vob_vob_h_t_struct* h);
/* Whether a reserved checkout waits for mastership (pending) and whether
 * it is local; one replica per repository: never pending. */
int vob_obj_has_pending_res_ckout(vob_vob_h_t_struct* h, uint32_t ckout, int* pending, int* local);
/* The repository's text-mode flag (the msdos property): 0 here, where
 * text files keep their line ends as written. */
int vob_obj_get_msdos_flag(vob_vob_h_t_struct* h, uint32_t dbid, int* flag);
/* The domain the process's user belongs to: 1002 when the repository
 * records none for it. */
int vob_domain_lookup_curr(vob_vob_h_t_struct* h, uint32_t* domain);
/* Names of the tasks bound to a version, in batches of at most 64 (texts
 * in the area). */
int vob_ver_get_tasks(vob_vob_h_t_struct* h, uint32_t ver, vob_cursor_h_t_struct** cursor, int max,
                      stg_area_t area, char** tasks, int* count);

/* ---- one change over several calls (vob_core.cpp) ----
 * Between vob_change_begin and vob_change_end the handle's calls make one
 * change of the repository, written (and synced once) by
 * vob_change_end(h, 1) and dropped by vob_change_end(h, 0); reads in between
 * see the change so far.  A failing change call drops what the calls before
 * it wrote (the engine keeps no part of a change); calls after it start a
 * new one.  Pairs nest: only the outermost end writes.  For short runs of
 * this library's own calls: a change holds the repository's write lock. */
int vob_change_begin(vob_vob_h_t_struct* h);
int vob_change_end(vob_vob_h_t_struct* h, int keep);
/* 1 when, inside a change, a failing call has dropped what the change's
 * calls wrote (a failure before any write leaves the change as it was). */
int vob_change_dropped(vob_vob_h_t_struct* h);
/* The steps after the last written change that failed (each said when it
 * failed): the change stands, but an operand it served did not finish. */
int vob_change_after_failures(vob_vob_h_t_struct* h);
/* Inside a change: fn(arg) runs once the change is written, in order with
 * what the change's calls left to be done after it (asked before the first
 * call, before all of it); never when the change is dropped or wrote
 * nothing.  Outside a change it runs at once. */
int vob_change_on_written(vob_vob_h_t_struct* h, void (*fn)(void*), void* arg);
/* Inside a change: the next element vob_elem_create_cat_pname_update makes
 * has its first version checked in by the same change at once, from the
 * data the caller holds, and nothing reads its version 0 meanwhile.  Its
 * version 0's container may then be written outside the pool and is put
 * there before the write only if the change still names it. */
int vob_change_next_elem_checked_in(vob_vob_h_t_struct* h);
/* While held (pairs nest), the storage files a written change leaves
 * behind are removed by a helper thread while the caller goes on, one
 * change's files at a time; the last release waits for them.  A process
 * that ends meanwhile leaves them as litter, as one killed between a
 * change and its removals does. */
void vob_litter_hold(vob_vob_h_t_struct* h, int hold);

/* ---- find queries (vob_query_eval.cpp; the language in README.md) ----
 * A query evaluated at a level: VOB_QUERY_ELEM on the element obj (a match
 * is obj itself), VOB_QUERY_BRANCH on each branch of the element obj (or on
 * the branch obj), VOB_QUERY_VERSION on versions (every version of the
 * element obj, those of the branch obj, or the version obj).  The matching
 * objects go to a malloc'd array (*matches, free() it; null when none) in
 * version-tree order, at most max of them (0: no limit).  A query that does
 * not parse: 1072 after "Invalid query ..." and nothing read. */
enum { VOB_QUERY_ELEM = 1, VOB_QUERY_BRANCH = 2, VOB_QUERY_VERSION = 3 };
int vob_elem_eval_query_level(vob_vob_h_t_struct* h, uint32_t obj, int level, const char* query,
                              int max, uint32_t** matches, int* count);

/* The name vob_obj_get_any_name gives outside a view, read from the
 * object's record alone (its kind, OID and name in one read). */
int vob_obj_get_plain_name(vob_vob_h_t_struct* h, uint32_t dbid, size_t size, char* buf);
/* vob_obj_get_plain_name of ids[0..n), many to an engine call: sts[i] its
 * status and bufs + i * size its name, as its own call gives them. */
int vob_objs_get_plain_names(vob_vob_h_t_struct* h, int n, const uint32_t* ids, size_t size,
                             char* bufs, int* sts);
/* What vob_obj_get_plain_name reads of each of ids[0..n), many to an engine
 * call: mtypes[i], oids[i] and names + i * VOB_IDENT_NAME_ROOM, sts[i] 0
 * when read (a null id is not read); vob_obj_ident_plain_name then makes
 * the name from them. */
enum { VOB_IDENT_NAME_ROOM = 1024 };
int vob_objs_get_idents(vob_vob_h_t_struct* h, int n, const uint32_t* ids, int32_t* mtypes,
                        tbs_oid_t* oids, char* names, int* sts);
/* The name vob_obj_get_plain_name gives, from what vob_objs_get_idents read. */
int vob_obj_ident_plain_name(vob_vob_h_t_struct* h, int32_t mtype, const tbs_oid_t* oid,
                             const char* name, size_t size, char* buf);
/* vob_obj_get_name of ids[0..n), many to an engine call: sts[i] its status
 * and bufs + i * size its name, as its own call gives them. */
int vob_objs_get_names(vob_vob_h_t_struct* h, int n, const uint32_t* ids, size_t size, char* bufs,
                       int* sts);
/* Whether the object may hold a lock record: 0 when the shared read's list
 * of the repository's locked objects (kept when they are few) shows it holds
 * none, so that vob_obj_get_lock would answer not found; else 1 (ask
 * vob_obj_get_lock).  Never fails. */
int vob_obj_may_be_locked(vob_vob_h_t_struct* h, uint32_t dbid);
/* Has ids[0..n) described (kind, name, identity) many to an engine call and
 * kept for the shared read, so that their kind, name and selector calls
 * that follow in it read nothing more; an object whose read fails is left
 * to its own calls.  A listing calls it ahead of its lines. */
int vob_objs_describe(vob_vob_h_t_struct* h, int n, const uint32_t* ids);

#ifdef __cplusplus
}

#include <string>
#include <vector>

/* Every repository tag the registry holds, in its order. */
std::vector<std::string> vob_registered_tags();

/* vob_litter_hold over a scope on each handle added (once each); the
 * scope's end releases them, waiting for their removals. */
class vob_litter_scope {
 public:
  vob_litter_scope() = default;
  ~vob_litter_scope() {
    for (vob_vob_h_t_struct* h : held_) vob_litter_hold(h, 0);
  }
  vob_litter_scope(const vob_litter_scope&) = delete;
  vob_litter_scope& operator=(const vob_litter_scope&) = delete;
  void add(vob_vob_h_t_struct* h) {
    if (!h) return;
    for (vob_vob_h_t_struct* o : held_)
      if (o == h) return;
    held_.push_back(h);
    vob_litter_hold(h, 1);
  }

 private:
  std::vector<vob_vob_h_t_struct*> held_;
};
#endif

#endif /* VOB_VOB_H */
