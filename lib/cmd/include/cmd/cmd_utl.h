/*
 * cmd/cmd_utl.h - the command support layer of libcmd: message catalogs,
 * object kinds, object resolution, event records and object names, view
 * lookup, metadata lists, pathnames and find checks, comment defaults and
 * prompts, repository lists, host, region and registry checks, replica
 * uuids and storage-location choice.
 *
 * Statuses: 0 success; 1001 failed and already reported; 1002 not found
 * or not applicable (often silent); 1033 partial result (unreadable
 * entries skipped); 1062 memory exhausted; 1072 bad argument (an internal
 * error has been logged); 1084 a result does not fit its buffer; 1085 a
 * verdict, not a failure; any other value is a called library's status.
 *
 * Memory areas: results are taken from the caller's area and live until
 * the area is freed.  CMD_AREA_HEAP (1) is the heap pseudo-area: blocks
 * from it are released one by one, and the services that refuse it say so.
 *
 * One command runs at a time in a process: the module state (tool-main
 * flag, view-tag cache, remembered user, group and pattern, the
 * "<id-unknown>" text) is not locked.
 */
#ifndef CMD_CMD_UTL_H
#define CMD_CMD_UTL_H

#include <stddef.h>
#include <stdint.h>

#include "ks/credutl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "tbs/oid.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- statuses ---- */
enum {
  CMD_ST_OK = 0,
  CMD_ST_FAIL = 1001,
  CMD_ST_NOT_FOUND = 1002,
  CMD_ST_NOT_OBJECT = 1003,
  CMD_ST_PARTIAL = 1033,
  CMD_ST_NO_MEMORY = 1062,
  CMD_ST_NO_ACCESS = 1063,
  CMD_ST_BAD_ARG = 1072,
  CMD_ST_TOO_SMALL = 1084,
  CMD_ST_VERDICT = 1085
};

#define CMD_AREA_HEAP ((stg_area_t)1)

/* ---- catalogs ---- */
enum {
  CMD_FACILITY = 54,
  CMD_MSG_COUNT = 1931,
  CMD_MSADM_FACILITY = 182,
  CMD_MSADM_MSG_COUNT = 150,
  CMD_MS_MASTER_FACILITY = 181,
  CMD_MS_MASTER_MSG_COUNT = 41,
  CMD_MS_UTL_FACILITY = 60,
  CMD_MS_UTL_MSG_COUNT = 16
};
const imsg_catalog_t* _cmd_cmd_msg_table_adr(void);
const imsg_catalog_t* _cmd_msadm_cmd_msg_table_adr(void);
const imsg_catalog_t* _cmd_ms_master_cmd_msg_table_adr(void);
const imsg_catalog_t* _cmd_ms_utl_cmd_msg_table_adr(void);

/* ---- object kinds: vob_mtype_t of vob/vob.h, values 0 to 44 ---- */
enum {
  CMD_MT_NULL = 0,
  CMD_MT_VOB = 1,
  CMD_MT_NSDIR_ELEM = 2,
  CMD_MT_NSDIR_VERSION = 3,
  CMD_MT_TREE_ELEM = 4,
  CMD_MT_FILE_ELEM = 5,
  CMD_MT_DO_VERSION = 6,
  CMD_MT_SLINK = 7,
  CMD_MT_VERSION = 8,
  CMD_MT_DO = 9,
  CMD_MT_HLINK = 10,
  CMD_MT_BRANCH = 11,
  CMD_MT_POOL = 12,
  CMD_MT_ELEM_TYPE = 13,
  CMD_MT_BRANCH_TYPE = 14,
  CMD_MT_ATTR_TYPE = 15,
  CMD_MT_HLINK_TYPE = 16,
  CMD_MT_TRIGGER_TYPE = 17,
  CMD_MT_REPLICA_TYPE = 18,
  CMD_MT_VIEW_PVT = 19,
  CMD_MT_LABEL_TYPE = 20,
  CMD_MT_VIEW_ABO = 21,
  CMD_MT_VIEW_DO = 22,
  CMD_MT_VIEW_ABO_NLC = 23,
  CMD_MT_REPLICA = 24,
  CMD_MT_VIEW_DB = 25,
  CMD_MT_NSHAREABLE_DO = 26,
  CMD_MT_ACTIVITY_TYPE = 27,
  CMD_MT_CG_ACTIVITY = 28,
  CMD_MT_STATE_TYPE = 29,
  CMD_MT_STATE = 30,
  CMD_MT_ROLE = 31,
  CMD_MT_USER = 32,
  CMD_MT_CHECKPOINT = 33,
  CMD_MT_DOMAIN = 34,
  CMD_MT_WKF_COMPONENT = 35,
  CMD_MT_FOLDER = 36,
  CMD_MT_PROJECT = 37,
  CMD_MT_ACTIVITY = 38,
  CMD_MT_STREAM = 39,
  CMD_MT_TIMELINE = 40,
  CMD_MT_BASELINE = 41,
  CMD_MT_WKF_LEGACY_OBJ = 42,
  CMD_MT_POLICY = 43,
  CMD_MT_ROLEMAP = 44,
  CMD_MT_MAX = 44
};
/* 1 for 2, 3, 5, 6, 8, 9, 11, 26. */
int cmd_mtype_is_pathname_kind(vob_mtype_t m);
/* 1 for 1, 10, 12 to 18, 20, 24, 27 to 44. */
int cmd_mtype_is_named_kind(vob_mtype_t m);
/* 1 for 3, 6, 8. */
int cmd_mtype_is_version(vob_mtype_t m);

/* ---- object resolution ---- */
enum { CMD_RESOLVE_QUIET = 1, CMD_RESOLVE_PNAMES = 2, CMD_RESOLVE_LIB_QUIET = 32 };

/* The resolved object of a name that may be a non-shareable derived
 * object; filled by the cmd_resolve_*catobj* services.  Lives on the
 * caller's stack; every field is set by the filling call. */
typedef struct cmd_catobj {
  char name[1024];         /* the name as given, cut to fit */
  int32_t pname_permitted; /* the caller's pathname-permitted argument */
  char pname[1024];        /* the object's pathname in the view ("" unknown) */
  char view_tag[256];      /* "" when unknown */
  vob_mtype_t kind;        /* 0: no repository object */
  vob_vob_h_t_struct* vob; /* repository (the caller's handle for a view DO) */
  tbs_oid_t oid;           /* the object's identifier */
  int32_t has_dbid;        /* 1 when identity holds dbids */
  union {
    struct {
      uint32_t dbid; /* the object */
      uint32_t elem; /* its element (0: none) */
      uint32_t spare[2];
    } db;
    tbs_uuid_t view_uuid; /* kind 26: the view holding it */
  } identity;
  vob_fstat_db_t do_fstat; /* a derived object's status as the view reports it */
} cmd_catobj_t;

int cmd_resolve_general(const char* name, vob_objsel_kind_t def_kind, int flags, int hint,
                        vob_vob_h_t_struct** vob, uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind,
                        size_t pname_size, char* pname, size_t tag_size, char* tag);
int cmd_resolve_obj_long(const char* name, int quiet, int pnames_ok, vob_vob_h_t_struct** vob,
                         uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind, size_t pname_size,
                         char* pname);
/* mode: 0 none, 1 a non-shareable derived object only, 2 that first, 3 as 2
 * and then a plain pathname. */
int cmd_resolve_catobj(const char* name, int pname_permitted, int quiet, int mode, int hint,
                       cmd_catobj_t* rec);
int cmd_resolve_new_catobj_for_vob_do(const char* name, int pname_permitted, const char* pname,
                                      vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t kind,
                                      const char* view_tag, cmd_catobj_t* rec);
int cmd_resolve_new_catobj_for_view_do(const char* name, int pname_permitted, const char* pname,
                                       void* view, vob_vob_h_t_struct* handle, const tbs_oid_t* oid,
                                       cmd_catobj_t* rec);

/* The element of a checkout, or an activity.  The view's tag, host,
 * storage path and uuid come from the name's view unless skip_view_check. */
int cmd_resolve_checkout(const char* name, int skip_view_check, int allow_activities,
                         vob_vob_h_t_struct** vob, uint32_t* elem, uint32_t* activity,
                         uint32_t* ckout_ver, int hint, size_t pname_size, char* pname,
                         size_t tag_size, char* tag, size_t host_size, char* host, size_t stg_size,
                         char* stg, tbs_uuid_t* view_uuid);
/* The version the element at pname is checked out from in pname's view;
 * 1001 without a message when there is none. */
int cmd_resolve_ckout_do_pred_ver(const char* pname, uint32_t* ver);
/* Resolution for copy-area views: hijacked says the file was changed in
 * the copy area without a checkout; lookup is the view's lookup flag. */
int cmd_resolve_ws_obj(const char* name, int* hijacked, int* lookup, vob_vob_h_t_struct** vob,
                       uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind, size_t pname_size,
                       char* pname);
int cmd_resolve_vob_obj_idstr_long(const char* name, const char* idstr, int must_be_elem,
                                   int must_be_ver, int quiet, vob_vob_h_t_struct** vob,
                                   uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind,
                                   size_t pname_size, char* pname);
struct view_handle;
/* One ls operand: its directory and leaf, and the view handle of that
 * directory kept open across operands (*view is reused while the
 * directory equals prev_dir). */
int cmd_resolve_pname_for_ls(const char* name, void* ws, const char* ws_pname, int split,
                             const char* prev_dir, int hint, struct view_handle** view,
                             vob_vob_h_t_struct** vob, uint32_t* dbid, uint32_t* elem,
                             vob_mtype_t* kind, int* ext_flag, size_t dir_size, char* dir,
                             size_t leaf_size, char* leaf);

/* ---- events and names ---- */
/* An event for output.  In memory only; texts live in `area`. */
typedef struct cmd_event_rec {
  stg_area_t area; /* area holding the texts (null: none) */
  int32_t kind;    /* 1 create, 3 checkout, ... (vob_evkind_t) */
  int32_t time;    /* seconds since 1970; 0 unknown */
  int32_t time_hi; /* the second word of the time (kept, never dropped) */
  char* user;
  char* group;
  char* fullname;
  char* host; /* "UnknownHost" counts as absent where said */
  char* comment;
  void* spare;
  int32_t op; /* vob_op_t */
} cmd_event_rec_t;

int cmd_event_create(vob_vob_h_t_struct* vob, const char* comment, stg_area_t area,
                     cmd_event_rec_t* event);
void cmd_utl_make_do_null_create_event(cmd_event_rec_t* event);
/* The creation event of a derived object: from the object (vob, dbid) or,
 * without one, from oid, view_uuid and st when all are given, else from
 * resolving pname.  The time is the status's modification time (v64: low
 * word, then high word); with time_only nothing else is read. */
int cmd_utl_make_do_create_event(vob_vob_h_t_struct* vob, uint32_t dbid, const tbs_oid_t* oid,
                                 const tbs_uuid_t* view_uuid, const char* pname,
                                 const vob_fstat_db_t* st, stg_area_t area, int time_only,
                                 cmd_event_rec_t* event);
const char* cmd_event_id_unknown_str(void);
const char* cmd_event_name_unknown_str(void);
void cmd_event_get_names(vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t mtype,
                         const char* name, const void* view, size_t size1, char* name_out,
                         size_t size2, char* ext_out);
int cmd_event_get_kind_str(vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t mtype,
                           const char** kind);

/* ---- views ---- */
int cmd_utl_is_tool_main(void);
int cmd_utl_set_tool_main(int value);
int cmd_utl_get_view_info(const char* pname, int quiet, size_t tag_size, char* tag,
                          size_t host_size, char* host, size_t hpath_size, char* hpath,
                          size_t gpath_size, char* gpath, tbs_uuid_t* view_uuid);
int cmd_utl_get_view_tag(const char* pname, int quiet, size_t size, char* tag);
int cmd_utl_view_tag_to_pname(const char* tag, size_t size, char* pname);
int cmd_utl_view_uuid_to_tag(const tbs_uuid_t* view_uuid, size_t size, char* tag);
typedef struct cmd_view_list_entry {
  char* tag;
  char* stg_pname;
  int32_t active; /* a view of that tag is present under this host's view root */
} cmd_view_list_entry_t;
int cmd_utl_get_views(stg_area_t area, cmd_view_list_entry_t** views, int* count);

/* ---- metadata lists ---- */
typedef struct cmd_attr_entry {
  uint32_t attr_type;
  uint32_t pad;
  uint8_t value[16]; /* reserved for the value record */
} cmd_attr_entry_t;
int cmd_utl_get_pools(stg_area_t area, vob_vob_h_t_struct* vob, uint32_t** objs, char*** names,
                      int* count);
int cmd_utl_get_specific_pools(stg_area_t area, vob_vob_h_t_struct* vob, int pool_kind,
                               uint32_t** objs, char*** names, int* count);
int cmd_utl_get_replicas(stg_area_t area, vob_vob_h_t_struct* vob, uint32_t** objs, char*** names,
                         int* count);
int cmd_utl_get_labels(vob_vob_h_t_struct* vob, uint32_t ver, int max, stg_area_t area,
                       uint32_t** labels, int* count);
int cmd_utl_get_attrs(vob_vob_h_t_struct* vob, uint32_t obj, uint32_t attr_type, int max,
                      stg_area_t area, cmd_attr_entry_t** attrs, int* count);
int cmd_utl_get_hlinks(vob_vob_h_t_struct* vob, uint32_t obj, uint32_t hltype, int kind,
                       stg_area_t area, vob_hlink_info_t** hlinks, int* count);
int cmd_utl_get_batch_hlinks(vob_vob_h_t_struct* vob, uint32_t obj, uint32_t hltype, int kind,
                             stg_area_t area, int batch, vob_hlink_info_t** hlinks, int* count);
int cmd_utl_get_inh_hlinks(vob_vob_h_t_struct* vob, uint32_t ver, uint32_t hltype, stg_area_t area,
                           vob_inh_hlink_t** hlinks, int* count);
int cmd_utl_get_triggers(vob_vob_h_t_struct* vob, uint32_t obj, int own, stg_area_t area,
                         uint32_t** triggers, int* count);
/* The global type behind a type selector: *found 1 with the repository
 * and type that hold it.  repo_pname (optional) receives the selector's
 * repository part. */
int cmd_utl_find_global_alternate_type(const char* selector, vob_objsel_kind_t kind,
                                       size_t name_size, char* name, vob_mtype_t* obj_kind,
                                       size_t path_size, char* repo_pname,
                                       vob_vob_h_t_struct** global_vob, uint32_t* global_type,
                                       int* found);
int cmd_utl_find_global_alternate(const char* selector, size_t name_size, char* name,
                                  vob_mtype_t* obj_kind, size_t path_size, char* repo_pname,
                                  vob_vob_h_t_struct** global_vob, uint32_t* global_type,
                                  int* found);

/* ---- pathnames, directories and find checks ---- */
typedef struct cmd_nsdir_entry {
  uint32_t cookie; /* the entry's position; the last of a batch continues the walk */
  uint32_t dbid;   /* the object the name stands for */
  char* name;      /* in the caller's area */
} cmd_nsdir_entry_t;
int cmd_utl_read_nsdir_ext(vob_vob_h_t_struct* vob, uint32_t dir, const char* dir_pname, int sort,
                           stg_area_t area, cmd_nsdir_entry_t** entries, vob_mtype_t** kinds,
                           int* count, vob_vob_h_t_struct** vob_out);
int cmd_utl_read_nsdir(vob_vob_h_t_struct* vob, uint32_t dir, const char* dir_pname, int sort,
                       stg_area_t area, cmd_nsdir_entry_t** entries, vob_mtype_t** kinds,
                       int* count);
int cmd_utl_get_subdir_names(const char* dir_pname, stg_area_t area, char*** names, int* count);
int cmd_utl_acts_like_a_dir(const char* pname, const char* ws_pname, vob_mtype_t kind, void* ws,
                            int* flag);
int cmd_utl_check_usid_gsid(const char* user, const char* group, const vob_fstat_db_t* st,
                            int* matches);
int cmd_utl_check_leafname(const char* pname, const char* pattern);
/* The object's pathname in the view of view_pname (the current view when
 * null or empty).  quiet and mode are the caller's; the landed repository
 * library names without them. */
int cmd_utl_get_vob_ext_pname(const char* view_pname, vob_vob_h_t_struct* vob, uint32_t dbid,
                              int quiet, int mode, size_t size, char* pname);
int cmd_utl_get_vob_pname_flags(const char* view_pname, vob_vob_h_t_struct* vob, uint32_t dbid,
                                int quiet, int mode, size_t size, char* pname);
int cmd_utl_get_visible_pnames(vob_vob_h_t_struct* vob, uint32_t dbid, const char* view_tag,
                               stg_area_t area, char*** pnames, int* count);
int cmd_utl_get_significant_pnames(vob_vob_h_t_struct* vob, uint32_t dbid, const char* view_tag,
                                   stg_area_t area, char*** pnames, int* count);
/* Resolves pname through symbolic links to an element. */
int cmd_utl_lookup_slink(const char* pname, vob_vob_h_t_struct** vob, uint32_t* dbid,
                         uint32_t* elem, vob_mtype_t* kind, size_t size, char* resolved);
/* 0 when the directory version may change; 1001 after a message when not. */
int cmd_utl_check_dir_writable(vob_vob_h_t_struct* vob, uint32_t dir, const char* pname);
/* "name@repository" without a kind prefix. */
int cmd_utl_get_selector_no_kind(vob_vob_h_t_struct* vob, uint32_t dbid, size_t size,
                                 char* selector);

/* ---- prompts, comment defaults and permission text ---- */
enum {
  CMD_CMT_NONE_GIVEN = 0,
  CMD_CMT_FILE = 1,
  CMD_CMT_NC = 2,
  CMD_CMT_CQ = 3,
  CMD_CMT_CQE = 4,
  CMD_CMT_C = 5
};
/* entry: the address of the command's cmd_<command> entry point. */
int cmd_utl_comment_default(const void* entry);
int cmd_utl_prompt_text(const char* prompt, const char* dflt, int mode, stg_area_t area,
                        char** text);
/* mode: permission bits (0x800 set-user, 0x400 set-group, 0777); owner and
 * group: counted security identifiers. */
void cmd_utl_format_fstat(uint32_t mode, const uint8_t* owner, const uint8_t* group, char* user,
                          size_t user_size, char* grp, size_t grp_size, char uperm[4],
                          char gperm[4], char operm[4]);

/* ---- repository lists ---- */
int cmd_utl_get_avobs(stg_area_t area, int use_view_prefix, char*** names, int* count);
int cmd_utl_get_avobs_free(char*** names, int count);
int cmd_utl_get_free(char*** names, int count);
int cmd_utl_get_host_vobs(stg_area_t area, const char* host, const char* region, char*** tags,
                          int* count);
int cmd_utl_get_host_views(stg_area_t area, const char* host, const char* region, char*** tags,
                           int* count);
/* The repository's root directory as reached from the view of pname. */
int cmd_utl_get_vobroot_dir(const char* pname, char root[1024], vob_vob_h_t_struct** vob);
int cmd_utl_get_vobroot_ext_dir(const char* pname, char root[1024], vob_vob_h_t_struct** vob);
/* The prefix that turns a repository tag into a pathname in the view of
 * the current directory ("" when none is needed). */
int cmd_utl_get_current_view_root(char root[1024]);
struct ws_handle;
int cmd_utl_get_ws_info(struct view_handle* view, int* is_snapshot, struct ws_handle** ws);
int cmd_utl_update_make_log_pname(struct ws_handle* ws, int preview, size_t size, char* buf);
/* Opens a view by tag (null: the set or current view). */
int cmd_utl_view_tag_to_handle(const char* tag, size_t tag_size, char* tag_out, size_t stg_size,
                               char* stg_out, struct view_handle** view);
/* The TOLVANE_AVOBS splitter: tokens of value at blanks, semicolons, commas
 * and tabs, each joined to prefix (null: none), as an area list. */
int cmd_utl_split_avobs(stg_area_t area, const char* value, const char* prefix, char*** names,
                        int* count);

/* ---- host, region and registry checks ---- */
int cmd_utl_check_hostpaths(const char* region, const void* ignored1, const char* host,
                            const char* hpath, const char* gpath, const void* ignored2);
int cmd_utl_validate_region(const char* region, const void* registry);
int cmd_utl_validate_rgy_string(const char* text);
int cmd_utl_valid_vob_tag_syntax(const char* region, const char* tag);
/* 1 when tag is a usable repository tag: an absolute pathname of one or
 * more components, none empty, "." or "..", printable, under 1024 bytes;
 * *single then tells whether it has exactly one component.  0 otherwise. */
int cmd_utl_is_valid_vob_tag_syntax(const char* tag, int* single);
int cmd_utl_is_ok_view_tag(const char* tag);
struct adm_hostinfo_rec;
int cmd_utl_hostinfo(const char* host, int msg_kind, struct adm_hostinfo_rec* record);
int cmd_utl_is_hetero_server(const char* host, int32_t* hetero);
int cmd_utl_path_locate(const char* stg_pname, int strip_leaf, int force_local, char* host,
                        char* hpath, char* gpath);
typedef struct hash_table hash_table_t;
hash_table_t* cmd_utl_host_cache_create(void);
int cmd_utl_hosts_equal_cached(const char* host, const char* other, hash_table_t* cache);
/* How many verdicts the caches have computed (not answered from a cache);
 * for tests and statistics. */
long cmd_utl_host_cache_computed(void);

/* ---- replica sets ---- */
typedef char cmd_utl_host_t[64];
/* Every replica of the repository (of type rptype when nonzero), skipping
 * *excluded when given and deleted replicas; parallel area arrays. */
int cmd_utl_expand_rptype(vob_vob_h_t_struct* vob, uint32_t rptype, stg_area_t area,
                          const uint32_t* excluded, int* count, uint32_t** objs, char*** names,
                          cmd_utl_host_t** hosts);
typedef struct cmd_utl_replica_info {
  vob_vob_h_t_struct* vob;
  tbs_oid_t vob_oid;
  tbs_oid_t replica_oid;
  uint32_t replica; /* well-known object 21 */
  char* host;       /* 64 bytes in the area */
  char* hpath;      /* 1024 bytes */
  char* stg_pname;  /* 1024 bytes */
} cmd_utl_replica_info_t;
int cmd_utl_get_replica_info(stg_area_t area, vob_vob_h_t_struct* vob, char name[256],
                             cmd_utl_replica_info_t* info);
int cmd_utl_validate_replicas_to_dbids(stg_area_t area, int nsel, const char* const* selectors,
                                       int same_type, int no_dups, int allow_rptypes,
                                       vob_vob_h_t_struct* def_vob, uint32_t excluded, int* count,
                                       uint32_t** objs, char*** names, cmd_utl_host_t** hosts,
                                       vob_vob_h_t_struct*** vobs, uint32_t* rptype,
                                       int* excluded_found);
int cmd_utl_replicas_to_dbids(stg_area_t area, int nsel, const char* const* selectors,
                              int same_type, int no_dups, int allow_rptypes,
                              vob_vob_h_t_struct* def_vob, int* count, uint32_t** objs,
                              char*** names, cmd_utl_host_t** hosts, vob_vob_h_t_struct*** vobs,
                              uint32_t* rptype);

/* ---- replica uuids ---- */
int cmd_utl_get_rep_vob_uuids(const void* registry, const char* host, int local,
                              tbs_uuid_t** family_uuids, tbs_uuid_t** replica_uuids, int* count);
void cmd_utl_free_rep_vob_uuids(tbs_uuid_t* family_uuids, tbs_uuid_t* replica_uuids);
int cmd_utl_vob_uuid_to_tag(const void* registry, const char* region, const tbs_uuid_t* family,
                            char tag[1024]);
int cmd_utl_vob_uuid_to_vobh(const void* registry, const tbs_uuid_t* family,
                             vob_vob_h_t_struct** vob);

/* ---- storage locations ---- */
struct stgloc_entry;
int cmd_utl_get_view_stgloc_entrs(const void* registry, const char* region,
                                  struct stgloc_entry** entries, int* count);
void cmd_utl_free_view_stgloc_entrs(struct stgloc_entry** entries, int count);
int cmd_utl_get_view_stgloc_info(const void* registry, const char* region, int hetero_allowed,
                                 struct stgloc_entry** entries, int** status_words, int* count,
                                 int* chosen);
void cmd_utl_free_view_stgloc_info(struct stgloc_entry** entries, int** status_words, int count);
int cmd_utl_get_vob_stgloc_info(const void* registry, const char* region,
                                struct stgloc_entry** entries, double** free_space, int* count,
                                int* chosen);
void cmd_utl_free_vob_stgloc_info(struct stgloc_entry** entries, double** free_space, int count);
int cmd_utl_get_vob_loc_by_stgloc(const void* registry, const char* region, const char* loc_name,
                                  const char* vob_pname, char* host, size_t host_size, char* hpath,
                                  size_t hpath_size, char* gpath, size_t gpath_size);

/* ---- object naming and printing ---- */
/* Output forms: CMD_FORMAT_DEFAULT, _SHORT, _LONG (cmd/cmd_args.h). */
/* A pathname in a view for file-system objects (the context's view, else
 * the current one), a selector for everything else. */
int cmd_print_get_name(vob_vob_h_t_struct* vob, uint32_t dbid, const char* context, size_t size,
                       char* buf);
/* A hyperlink's one-line text, in the area.  single_ended: only the end
 * that end selects (0 the to-end, else the from-end). */
int cmd_print_fmt_hlink(const vob_hlink_info_t* info, int end, const char* context,
                        int single_ended, stg_area_t area, char** text);
/* The protection table of an object's status. */
void cmd_print_protection_info(const vob_fstat_db_t* st, vob_mtype_t kind);
typedef struct cmd_replica_info {
  const char* host;       /* "" when unknown */
  int32_t preserve;       /* 1 identities and permissions, 3 permissions only */
  int32_t recovering;     /* the replica itself awaits recovery */
  int32_t expects_update; /* another replica is expected to send it one */
  int32_t flevel;         /* -1 unknown */
  int32_t connected;
} cmd_replica_info_t;
void cmd_print_replica_info(int form, const cmd_replica_info_t* info);
/* The description block of one object: the lines every kind shares, then
 * its kind's section.  name: as the user gave it; pname: for derived
 * objects and checked-out versions; elem: 0 leaves out the element-type
 * line of versions and branches. */
int cmd_print_obj_info(const char* name, const char* pname, vob_vob_h_t_struct* vob, uint32_t dbid,
                       uint32_t elem, vob_mtype_t kind, int form, stg_area_t area);

/* ---- type information and ACL printing ---- */
struct vob_policy_info;
struct vob_rolemap_info;
struct vob_trtype_info;
typedef struct cmd_eltype_info {
  vob_mtype_t elem_kind;
  int32_t preserve_time;
  int32_t mergetype;
  uint32_t* attypes;
  int32_t attype_count;
} cmd_eltype_info_t;
typedef struct cmd_attype_info {
  int32_t vtype;
  int32_t has_default;
  int32_t low[2], high[2]; /* range bounds: first word nonzero means set */
  int32_t enum_count;
  char** enum_values; /* value texts */
  char* default_value;
} cmd_attype_info_t;
typedef struct cmd_hltype_info {
  uint32_t* attypes;
  int32_t attype_count;
  int32_t from_occurs, to_occurs;
} cmd_hltype_info_t;
typedef struct cmd_trtype_info {
  int32_t all, print;
  int32_t trkind; /* firing kind word of vob_utl_trkind_to_str */
  int32_t scope;  /* 1 type, 2 element, 3 WKF object trigger */
  uint32_t ops[5];
  int32_t action_count;
  int32_t* action_kinds;
  char** action_texts;
  int32_t user_count;
  char** users;
  int32_t restriction_count;
  vob_mtype_t* restriction_kinds;
  uint32_t* restriction_objs;
} cmd_trtype_info_t;
typedef struct cmd_actype_info {
  int32_t namegen_rule;
  char* namegen_format;
  uint32_t proc_elem;
  char* proc_ver_sel;
} cmd_actype_info_t;
typedef struct cmd_type_info {
  char name[256];
  vob_vob_h_t_struct* vob;
  uint32_t dbid;
  vob_mtype_t kind;
  int32_t occurs;
  uint32_t supertype;
  char* mgr;        /* null: none */
  uint32_t mgr_def; /* the type the manager is inherited from; 0 its own */
  int32_t globalness;
  void* kind_info; /* cmd_*_info_t by kind, vob_policy_info_t, vob_rolemap_info_t */
} cmd_type_info_t;
int cmd_utl_get_named_objs(stg_area_t area, const char* principal, vob_vob_h_t_struct* vob,
                           vob_mtype_t kind, int local_only, int pool_kind, uint32_t** dbids,
                           char*** names, int* count);
int cmd_utl_get_types(stg_area_t area, vob_vob_h_t_struct* vob, vob_mtype_t kind, int local_only,
                      uint32_t** dbids, char*** names, int* count);
int cmd_utl_get_acl_types_prin(stg_area_t area, vob_vob_h_t_struct* vob, vob_mtype_t kind,
                               int local_only, const char* principal, uint32_t** dbids,
                               char*** names, int* count);
int cmd_utl_get_type_info(const char* name, vob_vob_h_t_struct* vob, uint32_t dbid,
                          vob_mtype_t kind, int spare, stg_area_t area, cmd_type_info_t* info);
/* Prints the type section; 0 always. */
int cmd_utl_print_type_info(stg_area_t area, const cmd_type_info_t* info);
struct vob_acl_entry;
typedef struct cmd_acl_list {
  int32_t count;
  struct vob_acl_entry* entries;
} cmd_acl_list_t;
void cmd_utl_print_acl_list(const cmd_acl_list_t* list, int heading, int width, int indent);
/* Writes a policy's (kind 43) or a role map's ACLs to the stream. */
int cmd_utl_output_tv_acl(void* stream, vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t kind,
                          stg_area_t area);

/* ---- view and repository display ---- */
int cmd_utl_show_vob_ownership(vob_vob_h_t_struct* vob, const void* ignored, int indent);
int cmd_utl_show_view_ownership(struct view_handle* view, int indent);
void cmd_utl_do_print_views(vob_vob_h_t_struct* vob, uint32_t dbid, tbs_uuid_t view_uuid,
                            int host_info);
typedef struct cmd_cache_pair {
  int32_t id;
  int32_t value;
} cmd_cache_pair_t;
/* The value of the last pair with identifier 46 (0 when none). */
uint32_t cmd_utl_print_view_cache_sizes(const cmd_cache_pair_t* pairs, int count, int is_new);
int cmd_utl_show_view_nshareable_dos_prop(struct view_handle* view);
int cmd_utl_show_view_writeable_prop(struct view_handle* view);
/* The drive changes since the masks given (bit 0 drive A). */
void cmd_utl_report_nt_drives(uint32_t mounted_before, uint32_t reached_before);
/* The lines of cmd_utl_report_nt_drives for given before and after
 * masks. */
void cmd_utl_report_drive_changes(uint32_t mounted_before, uint32_t reached_before,
                                  uint32_t mounted_now, uint32_t reached_now);
typedef struct cmd_scan {
  int (*end)(struct cmd_scan* scan);
} cmd_scan_t;
int cmd_utl_end_scan(cmd_scan_t* scan);

/* ---- task queries and activities of a version ---- */
int cmd_utl_cmi_resolve(vob_vob_h_t_struct** vob, const char* ver_pname, const char* brtype_sel,
                        uint32_t* brtype);
int cmd_utl_cmi_query(vob_vob_h_t_struct* vob, const char* query, uint32_t brtype, int flags,
                      void** results, void** session, void** cursor, int* count);
int cmd_utl_print_activities_of_ver(vob_vob_h_t_struct* vob, uint32_t ver, int selector_form,
                                    const char* heading, int heading_indent, int line_indent);
int cmd_utl_print_act(vob_vob_h_t_struct* vob, uint32_t act, int indent);

/* ---- the -fmt renderer, event printing and version trees ---- */
/* Growable text buffers are those of ks/strfmt.h (strfmt_gbuf_*). */
typedef struct cmd_fmt_ctx {
  vob_vob_h_t_struct* vob; /* may be null: only directives needing none render */
  uint32_t dbid;
  vob_mtype_t mtype;
  const char* kind_name; /* null: the meta-type's word */
  const char* name;
  const char* ext_name;
  const char* context_pname; /* may be null */
  int32_t indent;
  int32_t lock_sel;
  cmd_event_rec_t* event; /* may be null: event letters render nothing */
  int32_t failed;         /* set when the buffer could not grow */
  /* Non-null while ext_name is still to be read (a named object's
   * selector, read on first use into this buffer of
   * CMD_FMT_EXT_NAME_SIZE bytes): most formats never show it. */
  char* ext_pending;
} cmd_fmt_ctx_t;
#define CMD_FMT_EXT_NAME_SIZE 1024
/* Renders format into *buffer (a growable buffer of at least size bytes,
 * replaced when it grows).  0, or 1001 when the meta-type cannot be read,
 * the buffer cannot grow or the format engine fails. */
int cmd_utl_format_event(vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t mtype,
                         const char* name, const char* ext_name, const char* context_pname,
                         int indent, int lock_sel, cmd_event_rec_t* event, const char* format,
                         int size, char** buffer);
int cmd_utl_format_event_kind(vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t mtype,
                              const char* kind_name, const char* name, const char* ext_name,
                              const char* context_pname, int indent, int lock_sel,
                              cmd_event_rec_t* event, const char* format, int size, char** buffer);
/* The tail of a pathname that fits limit characters ("..." and the
 * separator before it when there is room); the whole text when only the
 * last component would fit. */
void cmd_event_shorten_pname(const char* text, int limit, size_t size, char* out);
/* An event record from a stored event (texts in area). */
void cmd_event_from_stored(const vob_event_t* stored, stg_area_t area, cmd_event_rec_t* event);
/* Flags of cmd_utl_print_event. */
enum {
  CMD_EVPRINT_NO_EVKIND = 1,
  CMD_EVPRINT_NO_KIND = 2,
  CMD_EVPRINT_NO_LABELS = 4,
  CMD_EVPRINT_NO_COMMENT = 16,
  CMD_EVPRINT_NO_GROUP = 32,
  CMD_EVPRINT_NO_HOST = 64,
  CMD_EVPRINT_NO_FULLNAME = 256,
  CMD_EVPRINT_NO_BYVIEW = 512,
  CMD_EVPRINT_DETAILS = 1024,
  CMD_EVPRINT_SELECTOR = 2048
};
/* form: CMD_FORMAT_* or 3 (describe heading). */
int cmd_utl_print_event(vob_vob_h_t_struct* vob, uint32_t dbid, vob_mtype_t mtype, int lock_sel,
                        const char* name, int name_final, const char* context_pname, int indent,
                        cmd_event_rec_t* event, int form, const char* format, int flags,
                        const void* view);
/* Version trees. */
typedef struct cmd_vtree_branch cmd_vtree_branch_t;
typedef struct cmd_vtree_ver {
  uint32_t ver; /* 0: to be dropped */
  const vob_ckout_info_t* ckout;
  cmd_vtree_branch_t** subs;
  int32_t nsubs;
  uint32_t* labels;
  int32_t nlabels;
  vob_hlink_info_t* merges_out;
  int32_t nmerges_out;
  vob_hlink_info_t* merges_in;
  int32_t nmerges_in;
} cmd_vtree_ver_t;
struct cmd_vtree_branch {
  uint32_t branch;
  cmd_vtree_ver_t** vers;
  int32_t nvers;
};
int cmd_utl_get_vtree(vob_vob_h_t_struct* vob, uint32_t elem, uint32_t branch, int recurse,
                      int prune, int with_ckouts, int label_limit, int merges_out, int merges_in,
                      stg_area_t area, cmd_vtree_branch_t** root);
int cmd_utl_print_vtree(const char* elem_pname, vob_vob_h_t_struct* vob,
                        const cmd_vtree_branch_t* root, int compress, int spare, int label_limit,
                        int merges_out, int merges_in, int show_view, int include_obsolete);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_UTL_H */
