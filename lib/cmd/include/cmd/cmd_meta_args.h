/*
 * cmd/cmd_meta_args.h - argument records of the namespace, removal, type
 * maintenance, label, attribute, hyperlink and trigger commands.
 *
 * Same conventions as cmd/cmd_args.h: revision word, memory area, then the
 * fields in record order; every word no option sets is zero.
 */
#ifndef CMD_CMD_META_ARGS_H
#define CMD_CMD_META_ARGS_H

#include "cmd/cmd_args.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMD_MKDIR_ARGS_REVISION 2
typedef struct cmd_mkdir_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* the operands: at least one */
  int32_t nco;          /* -nco */
  int32_t master;       /* -master */
  char* rolemap;        /* -rolemap */
  cmd_comment_t comment;
} cmd_mkdir_args_t;

#define CMD_LN_ARGS_REVISION 2
typedef struct cmd_ln_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* every operand but the last */
  char* target;         /* the last operand */
  int32_t slink;        /* -slink */
  int32_t force;        /* -force */
  int32_t nco;          /* -nco */
  int32_t link_flag;    /* zero from the parser; other callers' */
  cmd_comment_t comment;
} cmd_ln_args_t;

#define CMD_MV_ARGS_REVISION 0
typedef struct cmd_mv_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* every operand but the last */
  char* target;         /* the last operand */
  cmd_comment_t comment;
} cmd_mv_args_t;

#define CMD_RMNAME_ARGS_REVISION 1
typedef struct cmd_rmname_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;
  int32_t force; /* -force */
  int32_t nco;   /* -nco */
  cmd_comment_t comment;
} cmd_rmname_args_t;

/* rmelem and rmbranch share one layout. */
#define CMD_RMELEM_ARGS_REVISION 0
#define CMD_RMBRANCH_ARGS_REVISION 0
typedef struct cmd_rmelem_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;
  int32_t force; /* -force */
  cmd_comment_t comment;
} cmd_rmelem_args_t;
typedef cmd_rmelem_args_t cmd_rmbranch_args_t;

#define CMD_RMVER_ARGS_REVISION 2
typedef struct cmd_rmver_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;
  char* version;      /* -version */
  char* low_version;  /* -vrange, first */
  char* high_version; /* -vrange, second */
  int32_t xbranch;    /* -xbranch */
  int32_t xlabel;     /* -xlabel */
  int32_t xattr;      /* -xattr */
  int32_t xhlink;     /* -xhlink */
  int32_t xtask;      /* -xtask */
  int32_t data;       /* -data */
  int32_t force;      /* -force */
  cmd_comment_t comment;
} cmd_rmver_args_t;

#define CMD_LSTYPE_ARGS_REVISION 7
typedef struct cmd_lstype_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t selectors; /* the operands; may be empty */
  char* kind;              /* -kind */
  char* invob;             /* -invob */
  cmd_format_t format;     /* -short and -nostatus 1, -long 2, -fmt 4 */
  char* out;               /* zero here; the policy and role-map listings' */
  char* principal;         /* zero here; the policy and role-map listings' */
  int32_t me;              /* zero here; the policy and role-map listings' */
  int32_t obsolete;        /* -obsolete */
  int32_t local;           /* -local */
  int32_t graphical;       /* -graphical */
  int32_t nostatus;        /* -nostatus */
  int32_t unsorted;        /* -unsorted */
} cmd_lstype_args_t;

#define CMD_RMTYPE_ARGS_REVISION 1
typedef struct cmd_rmtype_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t names; /* at least one */
  int32_t rmall;       /* -rmall */
  int32_t force;       /* -force */
  int32_t ignore;      /* -ignore */
  cmd_comment_t comment;
  int32_t spare;
} cmd_rmtype_args_t;

#define CMD_CHTYPE_ARGS_REVISION 1
typedef struct cmd_chtype_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t objects; /* the operands after the type: at least one */
  char* type;            /* the first operand */
  int32_t force;         /* -force */
  int32_t pname;         /* -pname */
  cmd_comment_t comment;
  int32_t spare;
} cmd_chtype_args_t;

#define CMD_CPTYPE_ARGS_REVISION 0
typedef struct cmd_cptype_args {
  int32_t revision;
  stg_area_t area;
  char* existing;  /* the first operand */
  char* new_type;  /* the second operand */
  int32_t replace; /* -replace */
  cmd_comment_t comment;
  int32_t spare;
} cmd_cptype_args_t;

#define CMD_MKLABEL_ARGS_REVISION 2
typedef struct cmd_mklabel_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* first form: the operands after the label type */
  char* version;        /* -version */
  char* lbtype;         /* first operand, or the last word of -config */
  int32_t recurse;      /* -recurse */
  int32_t follow;       /* -follow */
  int32_t silent;       /* -silent */
  cmd_comment_t comment;
  int32_t spare;
  cmd_str_vec_t dos; /* -config: the derived-object pathnames */
  char* select;      /* -select */
  char* name;        /* -name */
  char* types;       /* -type letters, at most 99 */
  int32_t ci;        /* -ci */
  int32_t replace;   /* -replace */
  int32_t spare2;
} cmd_mklabel_args_t;

#define CMD_RMLABEL_ARGS_REVISION 1
typedef struct cmd_rmlabel_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;
  char* version;   /* -version */
  char* lbtype;    /* the first operand */
  int32_t recurse; /* -recurse */
  int32_t follow;  /* -follow */
  int32_t silent;  /* -silent */
  cmd_comment_t comment;
  int32_t spare;
} cmd_rmlabel_args_t;

#define CMD_MKATTR_ARGS_REVISION 2
typedef struct cmd_mkattr_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* first form: the operands after type and value */
  int32_t pname;        /* -pname */
  char* version;        /* -version */
  char* config;         /* -config: one derived-object pathname */
  char* select;         /* -select */
  char* name;           /* -name */
  char* types;          /* -type letters, at most 99 */
  int32_t ci;           /* -ci */
  char* attype;         /* the first operand */
  char* value;          /* the second operand, unless -file or -default */
  char* value_file;     /* -file */
  int32_t use_default;  /* -default */
  int32_t replace;      /* -replace */
  int32_t recurse;      /* -recurse */
  cmd_comment_t comment;
  int32_t spare;
} cmd_mkattr_args_t;

#define CMD_RMATTR_ARGS_REVISION 3
typedef struct cmd_rmattr_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;
  int32_t pname;   /* -pname */
  char* version;   /* -version */
  char* attype;    /* the first operand */
  int32_t recurse; /* -recurse */
  cmd_comment_t comment;
  int32_t spare;
} cmd_rmattr_args_t;

#define CMD_MKHLINK_ARGS_REVISION 2
typedef struct cmd_mkhlink_args {
  int32_t revision;
  stg_area_t area;
  char* hltype;    /* the first operand */
  char* from;      /* the second operand */
  char* from_text; /* -ftext */
  char* to;        /* the third operand, or null */
  char* to_text;   /* -ttext */
  int32_t unidir;  /* -unidir */
  int32_t tpname;  /* -tpname */
  int32_t fpname;  /* -fpname */
  int32_t acquire; /* -acquire */
  cmd_comment_t comment;
  int32_t spare;
} cmd_mkhlink_args_t;

#define CMD_RMHLINK_ARGS_REVISION 0
typedef struct cmd_rmhlink_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t hlinks; /* at least one */
  cmd_comment_t comment;
  int32_t spare;
} cmd_rmhlink_args_t;

#define CMD_MKTRIGGER_ARGS_REVISION 0
typedef struct cmd_mktrigger_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t objects; /* the operands after the trigger type */
  char* trtype;          /* the first operand */
  int32_t recurse;       /* -recurse */
  int32_t nattach;       /* -nattach */
  int32_t ninherit;      /* -ninherit */
  int32_t force;         /* -force */
  cmd_comment_t comment;
  int32_t spare;
} cmd_mktrigger_args_t;

/* The two flags stand in the opposite order from mktrigger's record. */
#define CMD_RMTRIGGER_ARGS_REVISION 0
typedef struct cmd_rmtrigger_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t objects;
  char* trtype;     /* the first operand */
  int32_t recurse;  /* -recurse */
  int32_t ninherit; /* -ninherit */
  int32_t nattach;  /* -nattach */
  cmd_comment_t comment;
  int32_t spare;
} cmd_rmtrigger_args_t;

#define CMD_DESCRIBE_ARGS_REVISION 7
typedef struct cmd_describe_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t operands; /* pathnames, type selectors or object selectors */
  int32_t graphical;      /* -graphical */
  int32_t pname;          /* -pname */
  int32_t type;           /* -type */
  cmd_str_vec_t aattr;    /* -aattr list */
  cmd_str_vec_t ahlink;   /* -ahlink list */
  cmd_str_vec_t ihlink;   /* -ihlink list */
  cmd_str_vec_t alabel;   /* -alabel list */
  char* version;          /* -version */
  int32_t eacl;           /* -eacl */
  int32_t cview;          /* -cview */
  int32_t cact;           /* -cact and -cwork */
  int32_t predecessor;    /* -predecessor */
  int32_t ancestor;       /* -ancestor */
  int32_t local;          /* -local */
  int32_t aliases;        /* -aliases not followed by -all */
  int32_t all_aliases;    /* -aliases -all */
  cmd_format_t format;    /* -short 1, -long 2, -fmt 4 with its string */
} cmd_describe_args_t;

#define CMD_DUMP_ARGS_REVISION 1
typedef struct cmd_dump_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t operands;
  int32_t pname;       /* -pname */
  cmd_format_t format; /* -long 2, else 0 */
} cmd_dump_args_t;

#define CMD_SETTASK_ARGS_REVISION 0
typedef struct cmd_settask_args {
  int32_t revision;
  stg_area_t area;
  char* view;                 /* -view */
  char* task;                 /* the first operand of the plain form */
  cmd_str_vec_t add_tasks;    /* -add_tasks list */
  cmd_str_vec_t remove_tasks; /* -remove_tasks list */
  char* provider;             /* -provider */
  char* pname;                /* -pname */
  char* brtype;               /* -brtype */
  int32_t find;               /* -find */
  int32_t none;               /* -none */
} cmd_settask_args_t;

#define CMD_CHTASK_ARGS_REVISION 0
typedef struct cmd_chtask_args {
  int32_t revision;
  stg_area_t area;
  char* view;                 /* -view */
  cmd_str_vec_t remove_tasks; /* -remove_tasks list */
  cmd_str_vec_t add_tasks;    /* -add_tasks list */
  cmd_str_vec_t pnames;       /* the operands */
} cmd_chtask_args_t;

#define CMD_LSTASK_ARGS_REVISION 0
typedef struct cmd_lstask_args {
  int32_t revision;
  stg_area_t area;
  char* view;    /* -view */
  int32_t cview; /* -cview */
} cmd_lstask_args_t;

#define CMD_LSPROVIDER_ARGS_REVISION 1
typedef struct cmd_lsprovider_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t names;    /* the operands */
  cmd_str_vec_t vobs;     /* -vob list */
  cmd_str_vec_t replicas; /* -replica list */
  cmd_str_vec_t pnames;   /* -pname list */
  cmd_str_vec_t brtypes;  /* -brtype list */
  cmd_str_vec_t streams;  /* -stream list */
  cmd_format_t format;    /* -short 1, -long 2 */
} cmd_lsprovider_args_t;

/* Kinds of the object a provider is bound to. */
enum {
  CMD_PROVIDER_VOB = 4,
  CMD_PROVIDER_BRTYPE = 8,
  CMD_PROVIDER_REPLICA = 14,
  CMD_PROVIDER_STREAM = 36
};

#define CMD_MKCMPROVIDER_ARGS_REVISION 0
typedef struct cmd_mkcmprovider_args {
  int32_t revision;
  stg_area_t area;
  char* object;          /* the value of -vob, -replica, -brtype or -stream */
  int32_t kind;          /* CMD_PROVIDER_* */
  int32_t replace;       /* -replace */
  char* name;            /* the one operand */
  char* type;            /* -type */
  char* version;         /* -version */
  char* description;     /* -description */
  cmd_str_vec_t details; /* -connection or -context list */
  cmd_str_vec_t options; /* -options list */
  char* enable;          /* -enable */
  char* data;            /* -data */
} cmd_mkcmprovider_args_t;

#define CMD_RMPROVIDER_ARGS_REVISION 0
typedef struct cmd_rmprovider_args {
  int32_t revision;
  stg_area_t area;
  char* object; /* as in mkcmprovider */
  int32_t kind;
  char* name; /* the one operand */
} cmd_rmprovider_args_t;

/* One action of a trigger type, stored as typed: the parser never runs or
 * expands it. */
enum {
  CMD_TRACTION_EXEC = 1,
  CMD_TRACTION_MKLABEL = 2,
  CMD_TRACTION_MKATTR = 3,
  CMD_TRACTION_MKHLINK = 4,
  CMD_TRACTION_EXECUNIX = 5,
  CMD_TRACTION_EXECWIN = 6
};
typedef struct cmd_mktrtype_action {
  int32_t kind;   /* CMD_TRACTION_* */
  char* argument; /* null when the option's value was missing */
} cmd_mktrtype_action_t;

/* One restriction: an object kind and one selector of that kind. */
typedef struct cmd_mktrtype_restriction {
  int32_t kind; /* object kind the selector names */
  char* selector;
  int32_t objsel_kind; /* 0, or the method object's selector kind */
} cmd_mktrtype_restriction_t;

#define CMD_MKTRTYPE_ARGS_REVISION 2
typedef struct cmd_mktrtype_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t names;                      /* at least one */
  int32_t when;                             /* 1 -preop, 2 -postop */
  int32_t trigger_kind;                     /* 1 -type, 2 -element, 3 -wkfobject */
  int32_t all;                              /* -all, or -type */
  cmd_str_vec_t opkinds;                    /* the values of -preop or -postop */
  cmd_mktrtype_restriction_t* restrictions; /* in line order */
  int32_t restriction_count;
  cmd_str_vec_t users;            /* the values of -nusers */
  cmd_mktrtype_action_t* actions; /* in line order */
  int32_t action_count;
  int32_t print;   /* -print */
  int32_t replace; /* -replace */
  cmd_comment_t comment;
  int32_t spare;
} cmd_mktrtype_args_t;

#define CMD_MKPOLICY_ARGS_REVISION 0
typedef struct cmd_mkpolicy_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t policies; /* the operands */
  int32_t replace;        /* -replace */
  int32_t spare[2];
  int32_t create_options[2]; /* zero from the parser; handed on unchanged */
  char* rolemap;             /* -rolemap: the controlling role map */
  char* file;                /* -set */
  cmd_comment_t comment;
} cmd_mkpolicy_args_t;

#define CMD_RMPOLICY_ARGS_REVISION 0
typedef struct cmd_rmpolicy_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t policies;
  int32_t spare[2];
  cmd_comment_t comment;
} cmd_rmpolicy_args_t;

#define CMD_CHPOLICY_ARGS_REVISION 0
typedef struct cmd_chpolicy_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t principals; /* the values of -add, -remove or -modify */
  cmd_str_vec_t kinds;      /* the values of -kind */
  cmd_str_vec_t policies;   /* the operands */
  int32_t add;              /* -add */
  int32_t remove;           /* -remove */
  int32_t modify;           /* -modify */
  char* permission;         /* -permission */
  int32_t validate_pools;   /* -validate_pools */
  cmd_comment_t comment;
} cmd_chpolicy_args_t;

/* cppolicy and cprolemap share one layout. */
#define CMD_CPPOLICY_ARGS_REVISION 0
#define CMD_CPROLEMAP_ARGS_REVISION 0
typedef struct cmd_cppolicy_args {
  int32_t revision;
  stg_area_t area;
  char* existing;  /* the first operand */
  char* new_name;  /* the second operand */
  int32_t replace; /* -replace */
  char* rolemap;   /* -rolemap */
  cmd_comment_t comment;
} cmd_cppolicy_args_t;
typedef cmd_cppolicy_args_t cmd_cprolemap_args_t;

#define CMD_MKROLEMAP_ARGS_REVISION 0
typedef struct cmd_mkrolemap_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t rolemaps; /* the operands */
  int32_t replace;        /* -replace */
  int32_t spare[2];
  int32_t create_options[2]; /* zero from the parser; handed on unchanged */
  char* file;                /* -set */
  char* policy;              /* -policy */
  char* rolemap;             /* -rolemap: the controlling role map */
  cmd_comment_t comment;
} cmd_mkrolemap_args_t;

#define CMD_RMROLEMAP_ARGS_REVISION 0
typedef struct cmd_rmrolemap_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t rolemaps;
  int32_t spare[4];
  cmd_comment_t comment;
} cmd_rmrolemap_args_t;

#define CMD_CHROLEMAP_ARGS_REVISION 0
typedef struct cmd_chrolemap_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t rolemaps;   /* the operands */
  int32_t add;              /* -add */
  int32_t remove;           /* -remove */
  char* role;               /* -role_name */
  cmd_str_vec_t principals; /* the values of -add or -remove */
  int32_t validate_pools;   /* -validate_pools */
  cmd_comment_t comment;
} cmd_chrolemap_args_t;

int cmd_mkdir(cmd_mkdir_args_t* args);
int cmd_ln(cmd_ln_args_t* args);
int cmd_mv(cmd_mv_args_t* args);
int cmd_rmname(cmd_rmname_args_t* args);
int cmd_rmelem(cmd_rmelem_args_t* args);
int cmd_rmbranch(cmd_rmbranch_args_t* args);
int cmd_rmver(cmd_rmver_args_t* args);
int cmd_lstype(cmd_lstype_args_t* args);
int cmd_rmtype(cmd_rmtype_args_t* args);
int cmd_chtype(cmd_chtype_args_t* args);
int cmd_cptype(cmd_cptype_args_t* args);
int cmd_mklabel(cmd_mklabel_args_t* args);
int cmd_rmlabel(cmd_rmlabel_args_t* args);
int cmd_mkattr(cmd_mkattr_args_t* args);
int cmd_rmattr(cmd_rmattr_args_t* args);
int cmd_mkhlink(cmd_mkhlink_args_t* args);
int cmd_rmhlink(cmd_rmhlink_args_t* args);
int cmd_mktrigger(cmd_mktrigger_args_t* args);
int cmd_rmtrigger(cmd_rmtrigger_args_t* args);
int cmd_describe(cmd_describe_args_t* args);
int cmd_mkpolicy(cmd_mkpolicy_args_t* args);
int cmd_rmpolicy(cmd_rmpolicy_args_t* args);
int cmd_chpolicy(cmd_chpolicy_args_t* args);
int cmd_cppolicy(cmd_cppolicy_args_t* args);
int cmd_mkrolemap(cmd_mkrolemap_args_t* args);
int cmd_rmrolemap(cmd_rmrolemap_args_t* args);
int cmd_chrolemap(cmd_chrolemap_args_t* args);
int cmd_cprolemap(cmd_cprolemap_args_t* args);
int cmd_mktrtype(cmd_mktrtype_args_t* args);
int cmd_dump(cmd_dump_args_t* args);
int cmd_settask(cmd_settask_args_t* args);
int cmd_chtask(cmd_chtask_args_t* args);
int cmd_lstask(cmd_lstask_args_t* args);
int cmd_lsprovider(cmd_lsprovider_args_t* args);
int cmd_mkcmprovider(cmd_mkcmprovider_args_t* args);
int cmd_rmprovider(cmd_rmprovider_args_t* args);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_META_ARGS_H */
