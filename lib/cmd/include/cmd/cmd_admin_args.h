/*
 * cmd/cmd_admin_args.h - argument records of the repository, view and
 * server administration commands.
 *
 * Same conventions as cmd/cmd_args.h: revision word, memory area, then the
 * fields in record order; every word no option sets is zero.
 */
#ifndef CMD_CMD_ADMIN_ARGS_H
#define CMD_CMD_ADMIN_ARGS_H

#include "cmd/cmd_args.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMD_LOCK_ARGS_REVISION 3
typedef struct cmd_lock_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t operands; /* pathnames or object selectors */
  int32_t pname;          /* -pname */
  cmd_str_vec_t nusers;   /* -nusers: the exempt users */
  int32_t version;        /* -version */
  int32_t obsolete;       /* -obsolete */
  int32_t replace;        /* -replace */
  cmd_comment_t comment;
} cmd_lock_args_t;

/* The version flag stands before the pathname flag, unlike lock's. */
#define CMD_UNLOCK_ARGS_REVISION 2
typedef struct cmd_unlock_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t operands;
  int32_t version; /* -version */
  int32_t pname;   /* -pname */
  cmd_comment_t comment;
} cmd_unlock_args_t;

#define CMD_LSLOCK_ARGS_REVISION 3
typedef struct cmd_lslock_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t operands; /* may be empty */
  int32_t pname;          /* -pname */
  int32_t all;            /* -all */
  int32_t obsolete;       /* -obsolete */
  int32_t local;          /* -local */
  cmd_format_t format;    /* -short 1, -long 2, -fmt 4 */
} cmd_lslock_args_t;

/* Pool kinds of mkpool. */
enum { CMD_POOL_SOURCE = 1, CMD_POOL_DERIVED = 2, CMD_POOL_CLEARTEXT = 3 };
/* Update mask of mkpool -update. */
enum { CMD_POOL_UPDATE_SIZE = 3, CMD_POOL_UPDATE_AGE = 4, CMD_POOL_UPDATE_ALERT = 8 };

#define CMD_MKPOOL_ARGS_REVISION 1
typedef struct cmd_mkpool_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pools;    /* the operands */
  int32_t kind;           /* CMD_POOL_*, 0 with -update */
  char* ln;               /* -ln */
  char* mount;            /* -mount */
  int32_t max_kbytes;     /* -size, first */
  int32_t reclaim_kbytes; /* -size, second */
  int32_t age_hours;      /* -age */
  char* alert;            /* -alert */
  int32_t update_mask;    /* CMD_POOL_UPDATE_*, only with -update */
  cmd_comment_t comment;
} cmd_mkpool_args_t;

#define CMD_CHPOOL_ARGS_REVISION 0
typedef struct cmd_chpool_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* the operands after the pool */
  char* pool;           /* the first operand */
  int32_t force;        /* -force */
  cmd_comment_t comment;
} cmd_chpool_args_t;

#define CMD_LSPOOL_ARGS_REVISION 2
typedef struct cmd_lspool_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pools; /* may be empty */
  char* invob;         /* -invob */
  cmd_format_t format; /* -short 1, -long 2, -fmt 4 */
  int32_t obsolete;    /* -obsolete */
} cmd_lspool_args_t;

#define CMD_RMPOOL_ARGS_REVISION 1
typedef struct cmd_rmpool_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pools;
  cmd_comment_t comment;
} cmd_rmpool_args_t;

#define CMD_EDCS_ARGS_REVISION 1
typedef struct cmd_edcs_args {
  int32_t revision;
  stg_area_t area;
  int32_t overwrite; /* -overwrite */
  int32_t rename;    /* -rename */
  int32_t ctime;     /* -ctime */
  int32_t ptime;     /* -ptime */
  char* tag;         /* -tag; null: the current view */
  char* pname;       /* the optional operand */
} cmd_edcs_args_t;

#define CMD_CATCS_ARGS_REVISION 0
typedef struct cmd_catcs_args {
  int32_t revision;
  stg_area_t area;
  char* tag; /* -tag; null: the current view */
} cmd_catcs_args_t;

/* Where setcs takes the new config spec from. */
enum { CMD_SETCS_FILE = 0, CMD_SETCS_CURRENT = 1, CMD_SETCS_DEFAULT = 2, CMD_SETCS_STREAM = 3 };
#define CMD_SETCS_ARGS_REVISION 3
typedef struct cmd_setcs_args {
  int32_t revision;
  stg_area_t area;
  char* tag;            /* -tag; null: the current view */
  int32_t source;       /* CMD_SETCS_* */
  char* pname;          /* the operand, with CMD_SETCS_FILE */
  int32_t dynamic_hint; /* zero from the parser */
  int32_t force;        /* -force */
  int32_t overwrite;    /* -overwrite */
  int32_t rename;       /* -rename */
  int32_t ctime;        /* -ctime */
  int32_t ptime;        /* -ptime */
} cmd_setcs_args_t;

#define CMD_SETEVENT_ARGS_REVISION 0
typedef struct cmd_setevent_args {
  int32_t revision;
  stg_area_t area;
  int32_t unset; /* -unset */
  char* time;    /* -time */
  char* user;    /* -user */
  char* group;   /* -group */
  char* name;    /* -name: the user's full name */
  char* host;    /* -host */
} cmd_setevent_args_t;

/* Operations of reqmaster. */
enum {
  CMD_REQMASTER_DENY = 0,
  CMD_REQMASTER_ALLOW = 1,
  CMD_REQMASTER_ENABLE = 2,
  CMD_REQMASTER_DISABLE = 3,
  CMD_REQMASTER_ACL_GET = 4,
  CMD_REQMASTER_ACL_EDIT = 5,
  CMD_REQMASTER_ACL_SET = 6,
  CMD_REQMASTER_REQUEST = 7
};
#define CMD_REQMASTER_ARGS_REVISION 1
typedef struct cmd_reqmaster_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t objects; /* the operands */
  int32_t operation;     /* CMD_REQMASTER_* */
  int32_t list;          /* -list */
  int32_t instances;     /* -instances */
  char* acl_file;        /* -acl -set */
  cmd_comment_t comment;
} cmd_reqmaster_args_t;

#define CMD_LSMASTER_ARGS_REVISION 1
typedef struct cmd_lsmaster_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t replicas; /* the operands */
  cmd_str_vec_t kinds;    /* -kind */
  int32_t all_replicas;   /* the first -inreplicas element is "-all" */
  cmd_str_vec_t contact;  /* -inreplicas */
  cmd_format_t format;    /* -fmt 4 */
  char* view;             /* -view */
} cmd_lsmaster_args_t;

#define CMD_CHMASTER_ARGS_REVISION 4
typedef struct cmd_chmaster_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t objects;  /* after the new master; all with -default */
  int32_t pname;          /* -pname */
  char* master;           /* the first operand, unless -default */
  int32_t all;            /* -all */
  int32_t obsolete_given; /* -obsolete_replica */
  char* obsolete;         /* -obsolete_replica value */
  cmd_format_t format;    /* -long 2 */
  int32_t use_default;    /* -default */
  int32_t stream;         /* -stream */
  int32_t override;       /* -override */
  char* view;             /* -view */
  cmd_comment_t comment;
  int32_t comment_asked; /* zero; the command sets it */
} cmd_chmaster_args_t;

#define CMD_REGISTER_ARGS_REVISION 7
typedef struct cmd_register_args {
  int32_t revision;
  stg_area_t area;
  int32_t view;        /* -view */
  int32_t vob;         /* -vob */
  int32_t viewstorage; /* -viewstorage */
  int32_t vobstorage;  /* -vobstorage */
  char* pname;         /* the one operand */
  char* host;          /* -host */
  char* hpath;         /* -hpath */
  char* gpath;         /* never set by the parser */
  char* region;        /* -region */
  int32_t replace;     /* -replace */
  int32_t process;     /* -process */
  int32_t wkfproject;  /* -wkfproject */
} cmd_register_args_t;

#define CMD_UNREGISTER_ARGS_REVISION 2
typedef struct cmd_unregister_args {
  int32_t revision;
  stg_area_t area;
  int32_t view;        /* -view */
  int32_t vob;         /* -vob */
  int32_t viewstorage; /* -viewstorage */
  int32_t vobstorage;  /* -vobstorage */
  char* pname;         /* the one operand */
  char* uuid;          /* -uuid */
  void* registry;      /* never set by the parser */
  char* region;        /* -region */
} cmd_unregister_args_t;

#define CMD_MKREGION_ARGS_REVISION 1
typedef struct cmd_mkregion_args {
  int32_t revision;
  stg_area_t area;
  char* tag;       /* -tag */
  char* tcomment;  /* -tcomment */
  int32_t replace; /* -replace */
  void* registry;  /* never set by the parser */
} cmd_mkregion_args_t;

#define CMD_RMREGION_ARGS_REVISION 1
typedef struct cmd_rmregion_args {
  int32_t revision;
  stg_area_t area;
  char* tag;      /* -tag */
  int32_t rmall;  /* -rmall */
  char* password; /* -password, as typed */
  void* registry; /* never set by the parser */
} cmd_rmregion_args_t;

#define CMD_LSREGION_ARGS_REVISION 1
typedef struct cmd_lsregion_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t patterns; /* may be empty */
  cmd_format_t format;    /* -short 1, -long 2 */
  int32_t dump;           /* -dump */
} cmd_lsregion_args_t;

#define CMD_PROTECT_ARGS_REVISION 3
typedef struct cmd_protect_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t operands; /* pathnames or object selectors */
  int32_t pname;          /* -pname */
  int32_t recurse;        /* -recurse */
  int32_t directory;      /* -directory */
  int32_t file;           /* -file */
  char* chmod;            /* -chmod */
  char* chown;            /* -chown */
  char* chgrp;            /* -chgrp */
  char* chrolemap;        /* -chrolemap */
  int32_t force;          /* -force */
  int32_t modmaster;      /* -modmaster */
  int32_t nmodmaster;     /* -nmodmaster */
  cmd_comment_t comment;
} cmd_protect_args_t;

#define CMD_PROTECTVOB_ARGS_REVISION 6
typedef struct cmd_protectvob_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t operands;      /* storage directories or pathnames in repositories */
  char* chown;                 /* -chown */
  char* chgrp;                 /* -chgrp */
  cmd_str_vec_t add_groups;    /* -add_group */
  cmd_str_vec_t delete_groups; /* -delete_group */
  int32_t force;               /* -force */
  int32_t enable_modmaster;    /* -enable_modmaster */
  int32_t remote_admin;        /* 1 -remote_admin, 2 -nremote_admin */
  int32_t atomic_checkin;      /* 1 -atomic_checkin, 2 -natomic_checkin */
  int32_t enable_acls;         /* -enable_acls */
  int32_t acl_level;           /* 8 with -enable_acls */
  int32_t min_flevel_given;    /* -min_client_flevel */
  int32_t min_flevel;          /* its value */
  int32_t srfm;                /* 1 -srfm, 2 -nsrfm */
  int32_t evil_twin;           /* 1 -evil_twin, 2 -evil_twin_warn, 3 -nevil_twin */
  int32_t evil_twin_case;      /* 1 -evil_twin_case_sens, 2 -nevil_twin_case_sens */
} cmd_protectvob_args_t;

#define CMD_PROTECTVIEW_ARGS_REVISION 0
typedef struct cmd_protectview_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t operands;      /* view storage directories */
  char* chown;                 /* -chown */
  char* chgrp;                 /* -chgrp */
  cmd_str_vec_t add_groups;    /* -add_group */
  cmd_str_vec_t delete_groups; /* -delete_group */
  int32_t force;               /* -force */
  char* chmod;                 /* -chmod */
} cmd_protectview_args_t;

/* Edit modes of chevent. */
enum { CMD_CHEVENT_APPEND = 1, CMD_CHEVENT_INSERT = 2, CMD_CHEVENT_REPLACE = 3 };
#define CMD_CHEVENT_ARGS_REVISION 1
typedef struct cmd_chevent_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t objects; /* event ids, pathnames or object selectors */
  int32_t event;         /* -event */
  int32_t pname;         /* -pname */
  char* invob;           /* -invob */
  int32_t mode;          /* CMD_CHEVENT_*, 0 unless given */
  cmd_comment_t comment;
} cmd_chevent_args_t;

/* In the update and get records the count comes before the array. */
#define CMD_UPDATE_ARGS_REVISION 5
typedef struct cmd_update_args {
  int32_t revision;
  stg_area_t area;
  int32_t force;         /* -force */
  int32_t graphical;     /* -graphical */
  int32_t print;         /* -print */
  int32_t ctime;         /* -ctime */
  int32_t ptime;         /* -ptime */
  int32_t overwrite;     /* -overwrite */
  int32_t noverwrite;    /* -noverwrite */
  int32_t rename;        /* -rename */
  int32_t add_loadrules; /* -add_loadrules */
  char* log;             /* -log */
  int32_t pname_count;
  char** pnames;
  int32_t dump; /* -dump */
} cmd_update_args_t;

#define CMD_GET_ARGS_REVISION 2
typedef struct cmd_get_args {
  int32_t revision;
  stg_area_t area;
  char* to; /* -to */
  int32_t pname_count;
  char** pnames;
} cmd_get_args_t;

#define CMD_MKTAG_ARGS_REVISION 5
typedef struct cmd_mktag_args {
  int32_t revision;
  stg_area_t area;
  int32_t vob;           /* -vob */
  int32_t view;          /* -view, or the first-release syntax */
  char* tag;             /* -tag, or the second first-release operand */
  char* pname;           /* the storage-directory operand */
  char* host;            /* -host */
  char* gpath;           /* -gpath */
  int32_t registry;      /* zero from the parser */
  char* region;          /* -region */
  int32_t is_public;     /* -public */
  cmd_str_vec_t options; /* -options: mount options */
  char* password;        /* -password */
  char* tcomment;        /* -tcomment */
  int32_t replace;       /* -replace */
  int32_t nstart;        /* -nstart */
  int32_t ncaexported;   /* zero from the parser */
  char* uuid;            /* -uuid */
  int32_t ngpath;        /* -ngpath */
} cmd_mktag_args_t;

#define CMD_RMTAG_ARGS_REVISION 2
typedef struct cmd_rmtag_args {
  int32_t revision;
  stg_area_t area;
  int32_t vob;        /* -vob */
  int32_t view;       /* -view, or the first-release syntax */
  cmd_str_vec_t tags; /* the operands */
  int32_t registry;   /* zero from the parser */
  char* region;       /* -region */
  char* password;     /* -password */
  int32_t all;        /* -all */
} cmd_rmtag_args_t;

/* Checksum modes of mkview. */
enum { CMD_MKVIEW_CKSUM = 1, CMD_MKVIEW_CKSUM_ONLY = 2 };
#define CMD_MKVIEW_ARGS_REVISION 9
typedef struct cmd_mkview_args {
  int32_t revision;
  stg_area_t area;
  char* vws;              /* dynamic: the operand; snapshot: -vws */
  char* host;             /* -host */
  char* hpath;            /* -hpath */
  char* gpath;            /* -gpath */
  char* tag;              /* -tag */
  int32_t tag_replace;    /* zero from the parser */
  char* ln;               /* null from the parser */
  char* tmode;            /* -tmode */
  char* region;           /* -region */
  char* tcomment;         /* -tcomment */
  int32_t ncaexported;    /* zero from the parser */
  int32_t cache_size;     /* -cachesize, times 1024 */
  int32_t snapshot;       /* -snapshot, or the eltv edition */
  char* snapshot_pname;   /* snapshot: the operand */
  int32_t ptime;          /* -ptime */
  char* stream;           /* -stream: the record goes to sumcmd_mkview */
  int32_t shareable_dos;  /* -shareable_dos */
  int32_t nshareable_dos; /* -nshareable_dos */
  int32_t cksum;          /* CMD_MKVIEW_CKSUM* */
  int32_t snapshot_link;  /* zero from the parser */
  int32_t create_flag8;   /* zero from the parser */
  char* stgloc;           /* -stgloc */
  int32_t colocated;      /* -colocated_server */
  int32_t create_flags28; /* zero from the parser */
} cmd_mkview_args_t;

#define CMD_CHVIEW_ARGS_REVISION 0
typedef struct cmd_chview_args {
  int32_t revision;
  stg_area_t area;
  char* tag; /* the operand; null with -cview */
  int32_t cache_given;
  int32_t cache_size; /* -cachesize, times 1024 */
  int32_t dos_given;
  int32_t shareable_dos; /* 1 -shareable_dos, 0 -nshareable_dos */
  int32_t access_given;
  int32_t readonly; /* 1 -readonly, 0 -readwrite */
  int32_t stream_given;
  int32_t force; /* -force */
  char* stream;  /* -stream */
} cmd_chview_args_t;

#define CMD_MKVOB_DEFAULT_FLEVEL 2147483647
#define CMD_MKVOB_DEFAULT_SCHEMA 80
#define CMD_MKVOB_ARGS_REVISION 9
typedef struct cmd_mkvob_args {
  int32_t revision;
  stg_area_t area;
  char* pname;           /* the operand */
  char* host;            /* -host */
  char* hpath;           /* -hpath */
  char* gpath;           /* -gpath */
  char* tag;             /* -tag: an absolute pathname */
  char* region;          /* -region */
  int32_t is_public;     /* -public */
  cmd_str_vec_t options; /* -options: mount options */
  char* password;        /* -password */
  char* tcomment;        /* -tcomment */
  int32_t process;       /* -process */
  int32_t wkfproject;    /* -wkfproject */
  int32_t flevel;        /* -flevel, CMD_MKVOB_DEFAULT_FLEVEL */
  int32_t spare;
  cmd_comment_t comment;
  char* stgloc;          /* -stgloc; "-auto" in the eltv edition by default */
  int32_t nremote_admin; /* -nremote_admin */
  int32_t schema;        /* -schema, CMD_MKVOB_DEFAULT_SCHEMA */
} cmd_mkvob_args_t;

#define CMD_LSVOB_ARGS_REVISION 4
typedef struct cmd_lsvob_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t vobs;  /* tag patterns, or storage pathnames */
  int32_t storage;     /* -storage */
  int32_t registry;    /* zero from the parser */
  char* region;        /* -region */
  char* host;          /* -host */
  char* uuid;          /* -uuid or -family */
  int32_t graphical;   /* -graphical */
  cmd_format_t format; /* -short 1, -long 2 */
  int32_t dump;        /* -dump */
  int32_t family;      /* 1 -family, 0 -uuid */
  int32_t quick;       /* -quick */
} cmd_lsvob_args_t;

#define CMD_RMVOB_ARGS_REVISION 1
typedef struct cmd_rmvob_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t vobs; /* storage-directory pathnames */
  int32_t force;      /* -force */
  int32_t by_tag;     /* zero from the parser */
} cmd_rmvob_args_t;

#define CMD_REFORMATVOB_NO_SCHEMA 2147483647
#define CMD_REFORMATVOB_ARGS_REVISION 4
typedef struct cmd_reformatvob_args {
  int32_t revision;
  stg_area_t area;
  char* pname;    /* the operand */
  char* host;     /* -host */
  char* hpath;    /* -hpath */
  int32_t phase;  /* 1 -dump, 2 -load, 0 both */
  char* dump_dir; /* null from the parser */
  int32_t rm;     /* -rm */
  int32_t force;  /* -force */
  int32_t schema; /* -schema, CMD_REFORMATVOB_NO_SCHEMA */
} cmd_reformatvob_args_t;

#define CMD_LSVIEW_ARGS_REVISION 5
typedef struct cmd_lsview_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t views; /* tag patterns or storage pathnames; {null} with -cview */
  int32_t storage;     /* -storage */
  int32_t registry;    /* zero from the parser */
  char* region;        /* -region */
  char* host;          /* -host */
  char* uuid;          /* -uuid */
  cmd_format_t format; /* -short 1, -long 2 */
  int32_t dump;        /* -dump */
  int32_t properties;  /* -properties */
  int32_t full;        /* -full */
  int32_t text_mode;   /* -text_mode */
  int32_t age;         /* -age */
  int32_t quick;       /* -quick */
} cmd_lsview_args_t;

#define CMD_RMVIEW_ARGS_REVISION 3
typedef struct cmd_rmview_args {
  int32_t revision;
  stg_area_t area;
  char* pname;   /* the operand */
  char* tag;     /* -tag */
  char* uuid;    /* -uuid */
  char* vob;     /* -vob */
  int32_t force; /* -force */
  int32_t avobs; /* -avobs */
  int32_t all;   /* -all */
} cmd_rmview_args_t;

#define CMD_STARTVIEW_ARGS_REVISION 0
typedef struct cmd_startview_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t tags;
} cmd_startview_args_t;

#define CMD_ENDVIEW_ARGS_REVISION 0
typedef struct cmd_endview_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t tags;
  int32_t server; /* -server */
} cmd_endview_args_t;

#define CMD_PWV_ARGS_REVISION 2
typedef struct cmd_pwv_args {
  int32_t revision;
  stg_area_t area;
  int32_t wdview;   /* -wdview */
  int32_t setview;  /* -setview */
  int32_t root;     /* -root */
  int32_t kfsroot;  /* -kfsroot */
  int32_t is_short; /* -short */
} cmd_pwv_args_t;

/* Kinds of lsprivate; all three together are stored as 0. */
enum { CMD_LSPRIVATE_CO = 1, CMD_LSPRIVATE_DO = 2, CMD_LSPRIVATE_OTHER = 4 };
#define CMD_LSPRIVATE_ARGS_REVISION 3
typedef struct cmd_lsprivate_args {
  int32_t revision;
  stg_area_t area;
  char* tag;           /* -tag */
  char* invob;         /* -invob */
  int32_t kinds;       /* CMD_LSPRIVATE_* mask */
  cmd_format_t format; /* -short 1, -long 2 */
  int32_t dump;        /* -dump */
  int32_t size;        /* -size */
  int32_t age;         /* -age */
  void* callbacks;     /* null from the parser */
  cmd_str_vec_t dirs;  /* the operands */
} cmd_lsprivate_args_t;

#define CMD_RECOVERVIEW_ARGS_REVISION 2
typedef struct cmd_recoverview_args {
  int32_t revision;
  stg_area_t area;
  int32_t synchronize; /* -synchronize */
  char* pname;         /* the operand, without -tag */
  char* tag;           /* -tag */
  char* vob;           /* -vob */
  char* directory;     /* -directory */
  int32_t force;       /* -force */
} cmd_recoverview_args_t;

#define CMD_REFORMATVIEW_ARGS_REVISION 0
typedef struct cmd_reformatview_args {
  int32_t revision;
  stg_area_t area;
  char* pname;   /* the operand, without -tag */
  char* tag;     /* -tag */
  int32_t phase; /* 1 -dump, 2 -load, 0 neither */
} cmd_reformatview_args_t;

#define CMD_LSDO_ARGS_REVISION 2
typedef struct cmd_lsdo_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* may be empty */
  int32_t recurse;      /* -recurse */
  cmd_format_t format;  /* -short 1, -long 2, -fmt 4 */
  int32_t me;           /* -me */
  int32_t sname;        /* -sname */
  int32_t stime;        /* -stime */
  int32_t zero;         /* -zero */
  int32_t nshareable;   /* -nshareable_dos */
} cmd_lsdo_args_t;

#define CMD_WINKIN_ARGS_REVISION 1
typedef struct cmd_winkin_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t dos;  /* at least one */
  int32_t print;      /* -print */
  int32_t noverwrite; /* -noverwrite */
  int32_t siblings;   /* -siblings */
  int32_t adirs;      /* -adirs */
  int32_t recurse;    /* -recurse */
  int32_t ci;         /* -ci */
  char* select;       /* -select */
  char* out;          /* -out */
} cmd_winkin_args_t;

#define CMD_RMDO_ARGS_REVISION 0
typedef struct cmd_rmdo_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* the operands, or "." */
  int32_t all;          /* -all */
  int32_t zero;         /* -zero */
  char* before;         /* -before */
  char* since;          /* -since */
} cmd_rmdo_args_t;

/* catcr and diffcr share one layout; diffcr leaves catcr's fields zero. */
#define CMD_CATCR_ARGS_REVISION 2
#define CMD_DIFFCR_ARGS_REVISION 2
typedef struct cmd_catcr_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t dos;     /* at least one */
  int32_t is_union;      /* -union (catcr) */
  int32_t recurse;       /* -recurse, -makefile */
  int32_t flat;          /* -flat */
  int32_t ci;            /* -ci */
  char* select;          /* -select */
  int32_t element_only;  /* -element_only */
  int32_t view_only;     /* -view_only */
  int32_t critical_only; /* -critical_only */
  char* types;           /* -type letters, at most 99 */
  char* name;            /* -name */
  cmd_format_t format;   /* -short 1, -long 2 */
  int32_t dump;          /* -dump (catcr) */
  int32_t wd;            /* -wd */
  int32_t nxname;        /* -nxname */
  int32_t zero;          /* -zero (catcr) */
  int32_t makefile;      /* -makefile (catcr) */
  int32_t check;         /* -check (catcr) */
  int32_t follow;        /* -follow */
  int32_t scripts_only;  /* -scripts_only (catcr) */
} cmd_catcr_args_t;
typedef cmd_catcr_args_t cmd_diffcr_args_t;

#define CMD_RELOCATE_ARGS_REVISION 1
typedef struct cmd_relocate_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* every operand but the last */
  char* target;         /* the last operand */
  char* log;            /* -log */
  int32_t qall;         /* -qall */
  int32_t update;       /* -update */
  int32_t force;        /* -force */
} cmd_relocate_args_t;

/* Object kinds of space. */
enum { CMD_SPACE_VOB = 0, CMD_SPACE_VIEW = 1, CMD_SPACE_DIRECTORY = 2 };
#define CMD_SPACE_ARGS_REVISION 2
typedef struct cmd_space_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t operands; /* tags or pathnames */
  char* host;             /* -host, or the eltv server's host */
  int32_t kind;           /* CMD_SPACE_* */
  char* region;           /* -region */
  int32_t generate;       /* -generate */
  int32_t update;         /* -update */
  int32_t scrub;          /* -scrub days */
  int32_t avobs;          /* -avobs */
  int32_t all;            /* -all */
  int32_t data;           /* -data */
  int64_t file;           /* -file */
} cmd_space_args_t;

#define CMD_DOSPACE_REFERENCES_N (-2)
#define CMD_DOSPACE_REFERENCES_ANY 42424242 /* -references not given */
#define CMD_DOSPACE_TOP_ALL (-1)
#define CMD_DOSPACE_ARGS_REVISION 0
typedef struct cmd_dospace_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t tags; /* the operands */
  char* region;       /* -region */
  int32_t generate;   /* -generate */
  int32_t update;     /* -update */
  int32_t scrub;      /* -scrub days */
  int32_t dump;       /* -dump */
  char* since;        /* -since */
  char* before;       /* -before */
  int32_t references; /* 0, 1, CMD_DOSPACE_REFERENCES_N or _ANY */
  int32_t top;        /* -top, or CMD_DOSPACE_TOP_ALL */
  int32_t size;       /* -size */
  char* pool;         /* -pool */
  int32_t data;       /* -data */
  int64_t file;       /* -file */
} cmd_dospace_args_t;

#define CMD_GETLOG_ARGS_REVISION 3
typedef struct cmd_getlog_args {
  int32_t revision;
  stg_area_t area;
  int32_t graphical;   /* -graphical */
  int32_t selection;   /* 0 the named logs, 1 -all, 2 -inquire */
  cmd_str_vec_t logs;  /* the operands */
  int32_t time_mode;   /* 0 -last, 1 -full, 2 -since, 3 -around */
  char* date;          /* -since or -around */
  int32_t number;      /* -last lines, or -around seconds */
  int32_t target_kind; /* 0 none, 1 -cview, 2 -tag, 3 -host, 4 -vob */
  char* target;        /* -tag, -host or -vob */
} cmd_getlog_args_t;

/* Operations of getcache. */
enum {
  CMD_GETCACHE_KFS = 0,
  CMD_GETCACHE_VIEW = 1,
  CMD_GETCACHE_SITE = 2,
  CMD_GETCACHE_HOST = 3,
  CMD_GETCACHE_VIEW_RESET = 4,
  CMD_GETCACHE_KFS_RESET = 5,
  CMD_GETCACHE_KFS_PERSISTENT = 6
};
#define CMD_GETCACHE_ARGS_REVISION 1
typedef struct cmd_getcache_args {
  int32_t revision;
  stg_area_t area;
  int32_t operation; /* CMD_GETCACHE_* */
  int32_t all;       /* -all */
  int32_t is_short;  /* -short */
  int32_t site;      /* -site */
  char* tag;         /* the operand */
} cmd_getcache_args_t;

/* The KFS number settings of setcache, in record order; -1 when not given. */
enum {
  CMD_KFS_MNMAX,
  CMD_KFS_DIRDNC,
  CMD_KFS_REGDNC,
  CMD_KFS_NOENTDNC,
  CMD_KFS_VOBFREEMAX,
  CMD_KFS_CVPFREEMAX,
  CMD_KFS_RPCHANDLES,
  CMD_KFS_READDIR_BLOCKS,
  CMD_KFS_VOBFREEMIN,
  CMD_KFS_CVPFREEMIN,
  CMD_KFS_SCALEFACTOR = 17,
  CMD_KFS_EXPECTED_ZONE_COUNT = 18,
  CMD_KFS_COUNT = 19
};
#define CMD_SETCACHE_ARGS_REVISION 5
typedef struct cmd_setcache_args {
  int32_t revision;
  stg_area_t area;
  int32_t target;          /* 0 KFS, 1 a view, 2 the site, 3 the host */
  int32_t cache_size;      /* -cachesize, times 1024 */
  int32_t persistent;      /* -persistent or -persistent_only */
  int32_t persistent_only; /* -persistent_only */
  int32_t use_default;     /* -default */
  int32_t kfs[CMD_KFS_COUNT];
  int32_t acache;   /* 1 -acache, 2 -nacache */
  int32_t cto;      /* 1 -cto, 2 -ncto */
  int32_t dncache;  /* 1 -dncache, 2 -ndncache */
  int32_t rdrcache; /* 1 -rdrcache, 2 -nrdrcache */
  int32_t rlcache;  /* 1 -rlcache, 2 -nrlcache */
  int32_t rvcache;  /* 1 -rvcache, 2 -nrvcache */
  char* tag;        /* the operand */
  char* password;   /* -password, as typed */
  char* zone;       /* -zone */
} cmd_setcache_args_t;

#define CMD_LSCLIENTS_ARGS_REVISION 0
typedef struct cmd_lsclients_args {
  int32_t revision;
  stg_area_t area;
  char* host;          /* -host, or the eltv server's host */
  char* client_kind;   /* -type, as typed */
  cmd_format_t format; /* 1 -short, 2 -long */
} cmd_lsclients_args_t;

#define CMD_HOSTINFO_ARGS_REVISION 1
typedef struct cmd_hostinfo_args {
  int32_t revision;
  stg_area_t area;
  int32_t is_long;     /* -long */
  int32_t properties;  /* -properties */
  int32_t full;        /* -full */
  cmd_str_vec_t hosts; /* the operands, or the local host */
} cmd_hostinfo_args_t;

#define CMD_CHFLEVEL_ARGS_REVISION 2
typedef struct cmd_chflevel_args {
  int32_t revision;
  stg_area_t area;
  int32_t override_; /* -override */
  int32_t force;     /* -force */
  int32_t master;    /* -master */
  int32_t mode;      /* 0 -family (default), 1 -replica, 2 -auto */
  int32_t level;     /* the feature level */
  char* selector;    /* repository or replica selector */
} cmd_chflevel_args_t;

/* Scheduler operations. */
enum {
  CMD_SCHED_EDIT = 1,
  CMD_SCHED_GET = 2,
  CMD_SCHED_SET = 3,
  CMD_SCHED_EDIT_ACL = 4,
  CMD_SCHED_GET_ACL = 5,
  CMD_SCHED_SET_ACL = 6,
  CMD_SCHED_GET_TASKS = 7,
  CMD_SCHED_GET_JOB = 8,
  CMD_SCHED_RUN = 10,
  CMD_SCHED_KILL = 11,
  CMD_SCHED_WAIT = 12,
  CMD_SCHED_STATUS = 13,
  CMD_SCHED_DELETE = 14
};
#define CMD_SCHEDULER_ARGS_REVISION 0
typedef struct cmd_scheduler_args {
  int32_t revision;
  stg_area_t area;
  char* host;        /* -host, or the eltv server's host */
  int32_t operation; /* CMD_SCHED_*, 0 when none */
  int32_t force;     /* -force */
  char* argument;    /* job id or name, or definition file */
} cmd_scheduler_args_t;

#define CMD_SERVERADMIN_ARGS_REVISION 1
typedef struct cmd_serveradmin_args {
  int32_t revision;
  stg_area_t area;
  int32_t action; /* 1 -enable, 2 -disable */
  char* server;   /* the operand */
} cmd_serveradmin_args_t;

/* Modes of checkvob. */
enum {
  CMD_CHECKVOB_PNAMES = 0,
  CMD_CHECKVOB_POOL = 1,
  CMD_CHECKVOB_HLINKS = 2,
  CMD_CHECKVOB_GLOBAL = 3,
  CMD_CHECKVOB_WKF = 4,
  CMD_CHECKVOB_EVIL_TWIN = 5,
  CMD_CHECKVOB_ROLEMAP = 6
};
#define CMD_CHECKVOB_ARGS_REVISION 0
typedef struct cmd_checkvob_args {
  int32_t revision;
  stg_area_t area;
  char* view;              /* -view */
  char* log;               /* -log */
  int32_t ignore;          /* -ignore */
  int32_t fix;             /* -fix */
  int32_t force;           /* -force */
  int32_t checks;          /* 1 -data, 2 -protections, 4 -debris */
  int32_t mode;            /* CMD_CHECKVOB_* */
  int32_t setup;           /* -setup */
  int32_t pool_parts;      /* 1 -source, 2 -cleartext, 4 -derived */
  char* pool_pname;        /* the operand in pool mode */
  int32_t lock_pool;       /* -lockpool */
  int32_t oselect;         /* -oselect */
  cmd_str_vec_t pnames;    /* the operands in mode 0 */
  int32_t lock;            /* -lock in mode 0 */
  int32_t cleartext;       /* -cleartext outside pool mode */
  cmd_str_vec_t selectors; /* the operands in modes 2 and 4 */
  int32_t pname;           /* -pname */
  int32_t to;              /* -to */
  int32_t from;            /* -from */
  char* hltype;            /* -hltype */
  int32_t acquire;         /* -acquire */
  int32_t protections;     /* -protections in global mode */
  int32_t lock_state;      /* 1 -lock, 2 -unlock in global mode */
  char* global_selector;   /* the operand in global mode */
  int32_t verbose;         /* -verbose */
  int32_t vob_only;        /* -vob_only */
  int32_t pxm_only;        /* -pxm_only */
  char* pxm_dbname;        /* -pxm_dbname */
  int32_t project;         /* -project */
  int32_t activity;        /* -activity */
  char* display_name;      /* the value of -project or -activity */
  char* component;         /* -component */
  int32_t hldisp;          /* -hldisp */
  int32_t trssize;         /* from -trssize */
  char* vob_tag;           /* the operand in modes 5 and 6 */
  int32_t resume_repair;   /* set by chproject -resume only: no option sets it */
} cmd_checkvob_args_t;

#define CMD_LSREPLICA_ARGS_REVISION 3
typedef struct cmd_lsreplica_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t replicas; /* the operands */
  char* invob;            /* -invob */
  cmd_format_t format;    /* -short, -long, -fmt */
  int32_t siblings;       /* -siblings */
  int32_t all_replicas;   /* -inreplicas whose first value is "-all" */
  cmd_str_vec_t contact;  /* the values of -inreplicas */
  int32_t ghosts;         /* -ghosts */
} cmd_lsreplica_args_t;

#define CMD_LSSITE_ARGS_REVISION 0
typedef struct cmd_lssite_args {
  int32_t revision;
  stg_area_t area;
  int32_t inquire; /* -inquire */
  char* setting;   /* the operand, or null */
} cmd_lssite_args_t;

#define CMD_SETSITE_PASSWORD_SIZE 255
#define CMD_SETSITE_ARGS_REVISION 1
typedef struct cmd_setsite_args {
  int32_t revision;
  stg_area_t area;
  char* password; /* -password, or an empty 255-byte area buffer */
  char* setting;  /* name=value or name= */
  int32_t scope;  /* zero from the parser */
} cmd_setsite_args_t;

#define CMD_MKSTORAGE_ARGS_REVISION 2
typedef struct cmd_mkstorage_args {
  int32_t revision;
  stg_area_t area;
  int32_t view;     /* -view */
  int32_t vob;      /* -vob */
  char* name;       /* first operand */
  char* comment;    /* -comment */
  char* pname;      /* second operand */
  int32_t ngpath;   /* -ngpath */
  char* host;       /* -host */
  char* hpath;      /* -hpath */
  char* gpath;      /* -gpath */
  int32_t registry; /* zero from the parser */
  char* region;     /* -region */
  int32_t force;    /* -force */
  int32_t private_; /* -private */
} cmd_mkstorage_args_t;

#define CMD_LSSTORAGE_ARGS_REVISION 2
typedef struct cmd_lsstorage_args {
  int32_t revision;
  stg_area_t area;
  int32_t view;        /* -view */
  int32_t vob;         /* -vob */
  cmd_str_vec_t names; /* name patterns, or pathnames with -storage */
  int32_t storage;     /* -storage */
  char* host;          /* -host */
  int32_t registry;    /* zero from the parser */
  char* region;        /* -region */
  int32_t alternate;   /* zero from the parser */
  cmd_format_t format; /* -short, -long */
  int32_t dump;        /* -dump */
} cmd_lsstorage_args_t;

#define CMD_RMSTORAGE_ARGS_REVISION 1
typedef struct cmd_rmstorage_args {
  int32_t revision;
  stg_area_t area;
  char* name;       /* the operand, or the -storage pathname */
  int32_t storage;  /* -storage */
  int32_t registry; /* zero from the parser */
  char* region;     /* -region */
  int32_t all;      /* -all */
} cmd_rmstorage_args_t;

int cmd_lsreplica(cmd_lsreplica_args_t* args);
int cmd_lssite(cmd_lssite_args_t* args);
int cmd_setsite(cmd_setsite_args_t* args);
int cmd_mkstorage(cmd_mkstorage_args_t* args);
int cmd_lsstorage(cmd_lsstorage_args_t* args);
int cmd_rmstorage(cmd_rmstorage_args_t* args);
int cmd_lsclients(cmd_lsclients_args_t* args);
int cmd_hostinfo(cmd_hostinfo_args_t* args);
int cmd_chflevel(cmd_chflevel_args_t* args);
int cmd_scheduler(cmd_scheduler_args_t* args);
int cmd_serveradmin(cmd_serveradmin_args_t* args);
int cmd_checkvob(cmd_checkvob_args_t* args);
/* The pathname (mode 0) and pool (mode 1) checks of checkvob, and their
 * argument tests (0, or 1072 after the message). */
int cmd_checkvob_pname(cmd_checkvob_args_t* args);
int cmd_checkvob_pool(cmd_checkvob_args_t* args);
int cmd_checkvob_pname_check_args(cmd_checkvob_args_t* args);
int cmd_checkvob_pool_check_args(cmd_checkvob_args_t* args);
int cmd_lock(cmd_lock_args_t* args);
int cmd_unlock(cmd_unlock_args_t* args);
int cmd_lslock(cmd_lslock_args_t* args);
int cmd_mkpool(cmd_mkpool_args_t* args);
int cmd_chpool(cmd_chpool_args_t* args);
int cmd_lspool(cmd_lspool_args_t* args);
int cmd_rmpool(cmd_rmpool_args_t* args);
int cmd_edcs(cmd_edcs_args_t* args);
int cmd_catcs(cmd_catcs_args_t* args);
int cmd_setcs(cmd_setcs_args_t* args);
int cmd_setevent(cmd_setevent_args_t* args);
int cmd_reqmaster(cmd_reqmaster_args_t* args);
int cmd_lsmaster(cmd_lsmaster_args_t* args);
int cmd_chmaster(cmd_chmaster_args_t* args);
int cmd_register(cmd_register_args_t* args);
int cmd_unregister(cmd_unregister_args_t* args);
int cmd_mkregion(cmd_mkregion_args_t* args);
int cmd_rmregion(cmd_rmregion_args_t* args);
int cmd_lsregion(cmd_lsregion_args_t* args);
int cmd_protect(cmd_protect_args_t* args);
int cmd_protectvob(cmd_protectvob_args_t* args);
int cmd_protectview(cmd_protectview_args_t* args);
int cmd_chevent(cmd_chevent_args_t* args);
int cmd_update(cmd_update_args_t* args);
int cmd_get(cmd_get_args_t* args);
int cmd_mktag(cmd_mktag_args_t* args);
int cmd_rmtag(cmd_rmtag_args_t* args);
int cmd_mkview(cmd_mkview_args_t* args);
int cmd_chview(cmd_chview_args_t* args);
int cmd_mkvob(cmd_mkvob_args_t* args);
int cmd_lsvob(cmd_lsvob_args_t* args);
int cmd_rmvob(cmd_rmvob_args_t* args);
int cmd_reformatvob(cmd_reformatvob_args_t* args);
int cmd_lsview(cmd_lsview_args_t* args);
int cmd_rmview(cmd_rmview_args_t* args);
int cmd_startview(cmd_startview_args_t* args);
int cmd_endview(cmd_endview_args_t* args);
int cmd_pwv(cmd_pwv_args_t* args);
int cmd_lsprivate(cmd_lsprivate_args_t* args);
int cmd_recoverview(cmd_recoverview_args_t* args);
int cmd_reformatview(cmd_reformatview_args_t* args);
int cmd_lsdo(cmd_lsdo_args_t* args);
int cmd_winkin(cmd_winkin_args_t* args);
int cmd_rmdo(cmd_rmdo_args_t* args);
int cmd_catcr(cmd_catcr_args_t* args);
int cmd_diffcr(cmd_diffcr_args_t* args);
int cmd_relocate(cmd_relocate_args_t* args);
int cmd_space(cmd_space_args_t* args);
int cmd_dospace(cmd_dospace_args_t* args);
int cmd_getlog(cmd_getlog_args_t* args);
int cmd_getcache(cmd_getcache_args_t* args);
int cmd_setcache(cmd_setcache_args_t* args);
/* The method command that resolves mkview's stream, completes the record
 * and calls cmd_mkview with it. */
int sumcmd_mkview(cmd_mkview_args_t* args);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_ADMIN_ARGS_H */
