/*
 * cmd/cmd_elem_args.h - argument records of the element, version and
 * metadata commands (element and branch creation, listings, ...).
 *
 * Same conventions as cmd/cmd_args.h: revision word, memory area, then the
 * fields in record order; every word no option sets is zero.
 */
#ifndef CMD_CMD_ELEM_ARGS_H
#define CMD_CMD_ELEM_ARGS_H

#include "cmd/cmd_args.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called by mkelem on a file problem at an element's pathname (code 3, or 4
 * when an existing file cannot be moved aside); zero fails that element. */
typedef int (*cmd_mkelem_file_fn)(int code, const char* pname, void* ctx);

#define CMD_MKELEM_ARGS_REVISION 12
typedef struct cmd_mkelem_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;       /* operands: at least one */
  char* eltype;               /* -eltype */
  int32_t nwarn;              /* -nwarn */
  int32_t nco;                /* -nco */
  int32_t ci;                 /* -ci */
  int32_t rm;                 /* -rm */
  int32_t ptime;              /* -ptime */
  int32_t master;             /* -master */
  int32_t create_option;      /* zero from the parser; other callers' */
  int32_t mkpath;             /* -mkpath */
  int32_t option_words[3];    /* zero from the parser; other callers' */
  cmd_mkelem_file_fn file_fn; /* zero from the parser */
  void* file_ctx;             /* zero from the parser */
  cmd_comment_t comment;
  int32_t work;       /* zero; the command clears it */
  int32_t ci_parents; /* -mkpath with -ci */
  char* rolemap;      /* -rolemap */
  int32_t srfm;       /* -srfm */
  int32_t restore;    /* -restore */
  char aside_sep;     /* zero from the parser: ".mkelem" */
  char aside_pad[3];
} cmd_mkelem_args_t;

#define CMD_MKBRANCH_ARGS_REVISION 2
typedef struct cmd_mkbranch_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* the operands after the branch type */
  char* version;        /* -version */
  char* brtype;         /* first operand */
  int32_t nwarn;        /* -nwarn */
  int32_t nco;          /* -nco */
  int32_t ptime;        /* -ptime */
  cmd_comment_t comment;
  int32_t spare;
} cmd_mkbranch_args_t;

#define CMD_LS_ARGS_REVISION 1
typedef struct cmd_ls_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* operands; may be empty */
  int32_t recurse;      /* -recurse */
  int32_t directory;    /* -directory */
  int32_t visible;      /* -visible */
  int32_t vob_only;     /* -vob_only */
  int32_t view_only;    /* -view_only */
  int32_t nxname;       /* -nxname */
  cmd_format_t format;  /* -short 1, -long 2 */
  int32_t dump;         /* -dump */
  int32_t spare;
} cmd_ls_args_t;

#define CMD_LSCHECKOUT_ARGS_REVISION 3
typedef struct cmd_lscheckout_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* operands; may be empty */
  char* user;           /* -user, or the caller's login for -me */
  char* brtype;         /* -brtype */
  int32_t cview;        /* -cview */
  int32_t recurse;      /* -recurse */
  int32_t directory;    /* -directory */
  int32_t all;          /* -all */
  int32_t avobs;        /* -avobs */
  int32_t areplicas;    /* -areplicas */
  int32_t spare;
  cmd_format_t format; /* -short 1, -long 2, -fmt 4 with its string */
  int32_t graphical;   /* -graphical */
} cmd_lscheckout_args_t;

/* One action of find and findmerge, in the order given on the line.  The
 * invocation of "-exec"/"-ok" is stored as typed; parsers never run it. */
enum {
  CMD_FIND_PRINT = 0,
  CMD_FIND_EXEC = 1,
  CMD_FIND_OK = 2,
  /* findmerge only */
  CMD_FIND_MERGE = 3,
  CMD_FIND_OKMERGE = 4,
  CMD_FIND_GMERGE = 5,
  CMD_FIND_OKGMERGE = 6,
  CMD_FIND_CO = 7
};
typedef struct cmd_find_action {
  int32_t kind;
  char* argument; /* null for -print, or when the invocation was missing */
} cmd_find_action_t;

#define CMD_FIND_ARGS_REVISION 3
typedef struct cmd_find_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;       /* the leading operands, or "." with -all */
  int32_t all;                /* -all */
  int32_t avobs;              /* -avobs */
  int32_t follow;             /* -follow */
  int32_t depth;              /* -depth */
  int32_t nrecurse;           /* -nrecurse */
  int32_t directory;          /* -directory */
  int32_t cview;              /* -cview */
  int32_t visible;            /* -visible */
  int32_t nvisible;           /* -nvisible */
  int32_t dbid;               /* -dbid */
  cmd_str_vec_t kinds;        /* -kind list */
  char* user;                 /* -user */
  char* group;                /* -group */
  char* name;                 /* -name */
  char* types;                /* -type letters, at most 99 */
  char* element;              /* -element */
  char* branch;               /* -branch */
  char* version;              /* -version */
  cmd_find_action_t* actions; /* in line order */
  int32_t action_count;
  int32_t nxname; /* -nxname, or -kind */
} cmd_find_args_t;

/* Called by findmerge with all arguments 0 as it proceeds; zero from the
 * parser. */
typedef void (*cmd_findmerge_progress_fn)(int, int, int);

#define CMD_FINDMERGE_ARGS_REVISION 3
typedef struct cmd_findmerge_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;       /* the leading operands, or "." with -all */
  int32_t all;                /* -all */
  int32_t avobs;              /* -avobs */
  int32_t follow;             /* -follow */
  int32_t graphical;          /* -graphical */
  int32_t depth;              /* -depth */
  int32_t directory;          /* -directory */
  int32_t nrecurse;           /* -nrecurse */
  int32_t visible;            /* -visible */
  int32_t discard_contrib;    /* no option: a merged target's saved copy is deleted */
  char* user;                 /* -user */
  char* group;                /* -group */
  char* name;                 /* -name */
  char* types;                /* -type letters, at most 99 */
  char* element;              /* -element */
  cmd_find_action_t* actions; /* in line order */
  int32_t action_count;
  int32_t nxname;      /* -nxname */
  char* fversion;      /* -fversion */
  char* ftag;          /* -ftag */
  char* btag;          /* -btag or -fbtag */
  int32_t fbtag;       /* the base tag came with -fbtag */
  int32_t flatest;     /* -flatest */
  int32_t fcsets;      /* -fcsets */
  int32_t nzero;       /* -nzero */
  int32_t nback;       /* -nback */
  int32_t whynot;      /* -whynot */
  char* log;           /* -log */
  cmd_format_t format; /* -short 1, -long 2 */
  int32_t query;       /* 9 -query, 11 -qall, 12 -abort, 13 -qntrivial */
  int32_t serial;      /* 5 with -serial_format */
  int32_t reserved;    /* -reserved */
  int32_t unreserved;  /* -unreserved */
  int32_t nmaster;     /* -nmaster */
  cmd_findmerge_progress_fn progress;
  cmd_comment_t comment;
  int32_t comment_asked; /* zero; the command clears it */
  int32_t blank_ignore;  /* -blank_ignore */
} cmd_findmerge_args_t;

/* Callbacks of findfixes: the element about to be walked (nonzero skips
 * it), then each version reported for it. */
typedef int (*cmd_findfixes_elem_fn)(void* repo, void* elem, const char* pname, void* data);
typedef int (*cmd_findfixes_ver_fn)(void* repo, void* ver, const char* version_id, void* data);

#define CMD_FINDFIXES_ARGS_REVISION 0
typedef struct cmd_findfixes_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* the leading operands */
  int32_t all;          /* -all */
  int32_t avobs;        /* -avobs */
  int32_t follow;       /* -follow */
  int32_t depth;        /* -depth */
  int32_t nrecurse;     /* -nrecurse */
  int32_t directory;    /* -directory */
  int32_t visible;      /* -visible */
  int32_t nvisible;     /* -nvisible */
  char* fversion;       /* -fversion */
  char* tversion;       /* -tversion */
  cmd_findfixes_elem_fn elem_fn;
  void* elem_data;
  cmd_findfixes_ver_fn ver_fn;
  void* ver_data;
} cmd_findfixes_args_t;

#define CMD_LSHISTORY_ARGS_REVISION 5
typedef struct cmd_lshistory_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;  /* pathnames or object selectors; may be empty */
  int32_t graphical;     /* -graphical */
  int32_t nopreferences; /* -nopreferences */
  int32_t pname;         /* -pname */
  int32_t recurse;       /* -recurse */
  int32_t directory;     /* -directory */
  int32_t all;           /* -all */
  int32_t avobs;         /* -avobs */
  int32_t local;         /* -local */
  int32_t minor;         /* -minor */
  int32_t nco;           /* -nco */
  int32_t eventid;       /* -eventid */
  char* since;           /* -since */
  char* user;            /* -user, or the caller's login for -me */
  char* brtype;          /* -branch */
  cmd_format_t format;   /* -short 1, -long 2, -fmt 4 with its string */
  int32_t last;          /* -last: 0 when not given, else at least 1 */
} cmd_lshistory_args_t;

#define CMD_LSVTREE_ARGS_REVISION 1
typedef struct cmd_lsvtree_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* at least one */
  char* branch;         /* -branch */
  int32_t graphical;    /* -graphical */
  int32_t nrecurse;     /* -nrecurse */
  int32_t all;          /* -all */
  int32_t merge;        /* -merge */
  int32_t nco;          /* -nco */
  int32_t nmerge;       /* -nmerge */
  int32_t obsolete;     /* -obsolete */
  char* passthrough;    /* zero from the parser */
  int32_t short_form;   /* -short */
} cmd_lsvtree_args_t;

#define CMD_XLSVTREE_ARGS_REVISION 1
typedef struct cmd_xlsvtree_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* at least one */
  int32_t all;          /* -all */
  int32_t nmerge;       /* -nmerge */
  int32_t nco;          /* -nco */
  char* passthrough;    /* zero from the parser */
} cmd_xlsvtree_args_t;

/* Output formats of diff. */
enum {
  CMD_DIFF_DEFAULT = 0,
  CMD_DIFF_COLUMNS = 4,
  CMD_DIFF_SERIAL = 5,
  CMD_DIFF_DIFF = 6,
  CMD_DIFF_HSTACK = 7,
  CMD_DIFF_VSTACK = 8
};

#define CMD_DIFF_ARGS_REVISION 3
typedef struct cmd_diff_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* at least one */
  int32_t predecessor;  /* -predecessor */
  int32_t graphical;    /* -graphical */
  int32_t window;       /* 3 for -tiny */
  int32_t format;       /* CMD_DIFF_* */
  int32_t columns;      /* -columns n */
  char* options;        /* -options, handed on unchanged */
  int32_t prompt;       /* -prompt */
} cmd_diff_args_t;

#define CMD_ANNOTATE_ARGS_REVISION 0
typedef struct cmd_annotate_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* at least one */
  char* out;            /* -out */
  int32_t rm;           /* -rm */
  int32_t all;          /* -all */
  int32_t nco;          /* -nco */
  int32_t nheader;      /* -nheader */
  int32_t ndata;        /* -ndata */
  int32_t force;        /* -force */
  cmd_format_t format;  /* -short 1, -long 2, -fmt 4 */
  char* line_fmt;       /* -fmt values; null when absent or "-" */
  char* header_fmt;
  char* elide_fmt;
  char* rm_fmt; /* -rmfmt; null when "-" */
  int32_t dump; /* -dump */
} cmd_annotate_args_t;

/* Query modes of merge and xmerge; 0 when none is given (the command
 * then uses CMD_MERGE_QDEFAULT). */
enum {
  CMD_MERGE_QUERY = 9,
  CMD_MERGE_QDEFAULT = 10,
  CMD_MERGE_QALL = 11,
  CMD_MERGE_ABORT = 12,
  CMD_MERGE_QNTRIVIAL = 13
};

#define CMD_MERGE_ARGS_REVISION 5
typedef struct cmd_merge_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t contributors; /* at least one */
  int32_t version;            /* -version: operands are version selectors */
  char* to;                   /* -to */
  char* base;                 /* -base */
  char* out;                  /* -out */
  int32_t spare1;
  int32_t graphical;       /* -graphical */
  int32_t manual_override; /* zero from the parser; other callers' */
  int32_t ndata;           /* -ndata */
  int32_t narrows;         /* -narrows */
  int32_t replace;         /* -replace */
  int32_t insert;          /* -insert */
  int32_t delete_;         /* -delete */
  int32_t query;           /* CMD_MERGE_*, or 0 */
  int32_t window;          /* 3 for -tiny, or 0 */
  int32_t format;          /* CMD_DIFF_COLUMNS/SERIAL/DIFF, or 0 */
  int32_t columns;         /* -columns n */
  char* options;           /* -options */
  int32_t rm_moved;        /* zero from the parser; other callers' */
  cmd_comment_t comment;
  int32_t spare2;
} cmd_merge_args_t;

#define CMD_XMERGE_ARGS_REVISION 3
typedef struct cmd_xmerge_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t contributors; /* at least one */
  int32_t version;            /* -version */
  char* to;                   /* -to */
  char* base;                 /* -base */
  char* out;                  /* -out */
  int32_t words[2];           /* zero from the parser */
  int32_t ndata;              /* -ndata */
  int32_t narrows;            /* -narrows */
  int32_t replace;            /* -replace */
  int32_t insert;             /* -insert */
  int32_t delete_;            /* -delete */
  int32_t query;              /* CMD_MERGE_*, or 0 */
  int32_t window;             /* 3 for -tiny */
  int32_t stacking;           /* CMD_DIFF_HSTACK/VSTACK, or 0 */
  char* options;              /* -options */
  cmd_comment_t comment;
  int32_t spare;
} cmd_xmerge_args_t;

#define CMD_RMMERGE_ARGS_REVISION 0
typedef struct cmd_rmmerge_args {
  int32_t revision;
  stg_area_t area;
  char* from; /* first operand */
  char* to;   /* second operand */
  cmd_comment_t comment;
  int32_t spare;
} cmd_rmmerge_args_t;

/* Scope of a new type: 1 -global, 0 -ordinary; the parser presets 3 and
 * leaves it there only with -replace. */
enum { CMD_TYPE_ORDINARY = 0, CMD_TYPE_GLOBAL = 1, CMD_TYPE_SCOPE_UNSTATED = 3 };

#define CMD_MKELTYPE_ARGS_REVISION 3
typedef struct cmd_mkeltype_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t names;   /* at least one */
  char* supertype;       /* -supertype */
  char* manager;         /* -manager */
  cmd_str_vec_t attypes; /* -attype values */
  int32_t ptime;         /* -ptime */
  int32_t replace;       /* -replace */
  int32_t scope;
  int32_t acquire;   /* -acquire */
  int32_t mergetype; /* 0 auto, 1 user, 2 never, 3 copy */
  cmd_comment_t comment;
  int32_t spare;
} cmd_mkeltype_args_t;

#define CMD_MKBRTYPE_ARGS_REVISION 2
typedef struct cmd_mkbrtype_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t names; /* at least one */
  int32_t constraint;  /* 2 for -pbranch, or 0 */
  int32_t replace;     /* -replace */
  int32_t scope;
  int32_t acquire; /* -acquire */
  cmd_comment_t comment;
  int32_t spare;
} cmd_mkbrtype_args_t;

#define CMD_MKLBTYPE_ARGS_REVISION 3
typedef struct cmd_mklbtype_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t names; /* at least one */
  int32_t constraint;  /* 2 for -pbranch, or 0 */
  int32_t replace;     /* -replace */
  int32_t shared;      /* -shared */
  int32_t scope;
  int32_t acquire; /* -acquire */
  cmd_comment_t comment;
  int32_t spare;
} cmd_mklbtype_args_t;

#define CMD_MKATTYPE_ARGS_REVISION 3
typedef struct cmd_mkattype_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t names;    /* at least one */
  int32_t value_scope;    /* 1 -vpelement, 2 -vpbranch, 3 -vpversion */
  char* vtype;            /* -vtype, not checked by the parser */
  char* default_value;    /* -default */
  char* low;              /* -gt or -ge */
  int32_t low_exclusive;  /* 1 for -gt */
  char* high;             /* -lt or -le */
  int32_t high_exclusive; /* 1 for -lt */
  cmd_str_vec_t enums;    /* -enum values */
  int32_t replace;        /* -replace */
  int32_t shared;         /* -shared */
  int32_t scope;
  int32_t acquire; /* -acquire */
  cmd_comment_t comment;
  int32_t spare;
} cmd_mkattype_args_t;

#define CMD_MKHLTYPE_ARGS_REVISION 5
typedef struct cmd_mkhltype_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t names;   /* at least one */
  cmd_str_vec_t attypes; /* -attype values */
  int32_t from_scope;    /* 1 -fpelement, 2 -fpbranch, 3 -fpversion */
  int32_t to_scope;      /* 1 -tpelement, 2 -tpbranch, 3 -tpversion */
  int32_t replace;       /* -replace */
  int32_t shared;        /* -shared */
  int32_t scope;
  int32_t acquire; /* -acquire */
  cmd_comment_t comment;
  int32_t spare;
} cmd_mkhltype_args_t;

int cmd_mkelem(cmd_mkelem_args_t* args);
int cmd_findmerge(cmd_findmerge_args_t* args);
int cmd_mkbranch(cmd_mkbranch_args_t* args);
int cmd_ls(cmd_ls_args_t* args);
int cmd_lscheckout(cmd_lscheckout_args_t* args);
int cmd_find(cmd_find_args_t* args);
int cmd_mkeltype(cmd_mkeltype_args_t* args);
int cmd_mkbrtype(cmd_mkbrtype_args_t* args);
int cmd_mklbtype(cmd_mklbtype_args_t* args);
int cmd_mkattype(cmd_mkattype_args_t* args);
int cmd_mkhltype(cmd_mkhltype_args_t* args);
int cmd_merge(cmd_merge_args_t* args);
int cmd_xmerge(cmd_xmerge_args_t* args);
int cmd_rmmerge(cmd_rmmerge_args_t* args);
int cmd_diff(cmd_diff_args_t* args);
int cmd_annotate(cmd_annotate_args_t* args);
int cmd_lshistory(cmd_lshistory_args_t* args);
int cmd_lsvtree(cmd_lsvtree_args_t* args);
int cmd_xlsvtree(cmd_xlsvtree_args_t* args);
int cmd_findfixes(cmd_findfixes_args_t* args);

/* The callbacks findfixes installs (exported by libcmdsyn). */
int cmdsyn_findfixes_save_element(void* repo, void* elem, const char* pname, void* data);
int cmdsyn_findfixes_print_version(void* repo, void* ver, const char* version_id, void* data);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_ELEM_ARGS_H */
