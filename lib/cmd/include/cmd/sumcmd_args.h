/*
 * cmd/sumcmd_args.h - argument records of the method commands that the
 * command parsers fill.
 *
 * Same conventions as cmd/cmd_args.h: revision word, memory area, then the
 * fields in record order; every word no option sets is zero.
 */
#ifndef CMD_SUMCMD_ARGS_H
#define CMD_SUMCMD_ARGS_H

#include "cmd/cmd_args.h"
#include "cmd/cmd_elem_args.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SUMCMD_MKACTIVITY_ARGS_REVISION 2
typedef struct sumcmd_mkactivity_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t activities; /* the operands (none allowed) */
  char* stream;             /* -in */
  char* headline;           /* -headline */
  int32_t nset;             /* -nset */
  int32_t force;            /* -force */
  cmd_str_vec_t tasks;      /* -tasks */
  cmd_comment_t comment;
} sumcmd_mkactivity_args_t;

#define SUMCMD_RMACTIVITY_ARGS_REVISION 1
typedef struct sumcmd_rmactivity_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t activities; /* the operands */
  int32_t force;            /* -force */
  cmd_comment_t comment;
} sumcmd_rmactivity_args_t;

#define SUMCMD_SETACTIVITY_ARGS_REVISION 2
typedef struct sumcmd_setactivity_args {
  int32_t revision;
  stg_area_t area;
  int32_t none;        /* -none */
  char* view;          /* -view */
  char* activity;      /* the operand */
  cmd_str_vec_t tasks; /* -tasks */
  cmd_comment_t comment;
} sumcmd_setactivity_args_t;

#define SUMCMD_CHACTIVITY_ARGS_REVISION 2
typedef struct sumcmd_chactivity_args {
  int32_t revision;
  stg_area_t area;
  char* headline;           /* -headline */
  cmd_str_vec_t activities; /* operands that are activity selectors */
  char* from;               /* -fcsets */
  char* to;                 /* -tcsets */
  int32_t ovaction;         /* -ovaction */
  int32_t unset;            /* -unset */
  int32_t cact;             /* -cact */
  cmd_str_vec_t versions;   /* operands with -fcsets */
  char* view;               /* -view */
  cmd_str_vec_t add_tasks;  /* -add_tasks */
  cmd_str_vec_t rm_tasks;   /* -remove_tasks */
  int32_t rmall;            /* -rmall */
  cmd_comment_t comment;
} sumcmd_chactivity_args_t;

#define SUMCMD_MKCOMP_ARGS_REVISION 1
typedef struct sumcmd_mkcomp_args {
  int32_t revision;
  stg_area_t area;
  char* root;      /* -root; absent with -nroot */
  char* component; /* the operand */
  cmd_comment_t comment;
} sumcmd_mkcomp_args_t;

#define SUMCMD_RMCOMP_ARGS_REVISION 1
typedef struct sumcmd_rmcomp_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t components; /* the operands */
  int32_t force;            /* -force */
  cmd_comment_t comment;
} sumcmd_rmcomp_args_t;

/* The format string of this record is its last field. */
#define SUMCMD_LSCOMP_ARGS_REVISION 1
typedef struct sumcmd_lscomp_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t components; /* the operands (none allowed) */
  char* invob;              /* -invob */
  int32_t form;             /* 1 -short, 2 -long, 4 -fmt */
  int32_t obsolete;         /* -obsolete */
  int32_t tree;             /* -tree */
  char* fmt;                /* -fmt */
} sumcmd_lscomp_args_t;

#define SUMCMD_SETPLEVEL_ARGS_REVISION 1
typedef struct sumcmd_setplevel_args {
  int32_t revision;
  stg_area_t area;
  char* invob;          /* -invob */
  char* default_level;  /* -default */
  cmd_str_vec_t levels; /* the operands, in order */
  cmd_comment_t comment;
} sumcmd_setplevel_args_t;

#define SUMCMD_MKFOLDER_ARGS_REVISION 1
typedef struct sumcmd_mkfolder_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t folders; /* the operands (none allowed) */
  char* parent;          /* -in */
  cmd_comment_t comment;
} sumcmd_mkfolder_args_t;

#define SUMCMD_RMFOLDER_ARGS_REVISION 1
typedef struct sumcmd_rmfolder_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t folders; /* the operands */
  int32_t force;         /* -force */
  cmd_comment_t comment;
} sumcmd_rmfolder_args_t;

#define SUMCMD_CHFOLDER_ARGS_REVISION 1
typedef struct sumcmd_chfolder_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t folders; /* the operands: folders to move */
  char* to;              /* -to: the new parent folder */
  cmd_comment_t comment;
} sumcmd_chfolder_args_t;

#define SUMCMD_MKPROJECT_ARGS_REVISION 5
typedef struct sumcmd_mkproject_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t projects;  /* the operands (none allowed) */
  char* folder;            /* -in */
  int32_t spare;           /* zero from the parser */
  cmd_str_vec_t modcomps;  /* -modcomp */
  cmd_str_vec_t policies;  /* -policy */
  cmd_str_vec_t npolicies; /* -npolicy */
  cmd_str_vec_t spolicies; /* -spolicy */
  char* model;             /* -model, unchecked */
  cmd_str_vec_t blname;    /* -blname_template */
  char* connection;        /* -connection */
  char* pxm_database;      /* -pxmenable */
  cmd_comment_t comment;
  int32_t template_; /* -template */
  char* custom;      /* -custom */
} sumcmd_mkproject_args_t;

/* rmproject and rmstream share one layout. */
#define SUMCMD_RMPROJECT_ARGS_REVISION 1
#define SUMCMD_RMSTREAM_ARGS_REVISION 1
typedef struct sumcmd_rmproject_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t selectors; /* the operands */
  int32_t force;           /* -force */
  cmd_comment_t comment;
  int32_t template_; /* -template */
} sumcmd_rmproject_args_t;
typedef sumcmd_rmproject_args_t sumcmd_rmstream_args_t;

#define SUMCMD_CHPROJECT_ARGS_REVISION 5
typedef struct sumcmd_chproject_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t projects;  /* the operands */
  char* to;                /* -to: the new folder */
  int32_t spare;           /* zero from the parser */
  cmd_str_vec_t amodcomps; /* -amodcomp */
  cmd_str_vec_t dmodcomps; /* -dmodcomp */
  char* rebase_level;      /* -rebase_level */
  cmd_str_vec_t policies;  /* -policy */
  cmd_str_vec_t npolicies; /* -npolicy */
  cmd_str_vec_t spolicies; /* -spolicy */
  int32_t pxm_enable;      /* -pxmenable or -connection */
  char* pxm_database;      /* -pxmenable */
  char* connection;        /* -connection */
  int32_t pxm_disable;     /* -npxmenable */
  cmd_str_vec_t blname;    /* -blname_template */
  int32_t force;           /* -force */
  int32_t suspend;         /* -suspend */
  int32_t resume;          /* -resume */
  char* view;              /* -view */
  char* log;               /* -log */
  int32_t cview;           /* -cview */
  cmd_comment_t comment;
  int32_t template_; /* -template */
  char* custom;      /* -custom */
} sumcmd_chproject_args_t;

#define SUMCMD_MKSTREAM_ARGS_REVISION 3
typedef struct sumcmd_mkstream_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t streams;   /* the operands (none allowed) */
  char* parent;            /* -in */
  int32_t spare;           /* zero from the parser */
  int32_t integration;     /* -integration, or -template */
  int32_t readonly;        /* -readonly */
  char* target;            /* -target */
  cmd_str_vec_t baselines; /* -baseline */
  cmd_str_vec_t amodcomps; /* -amodcomp */
  cmd_str_vec_t policies;  /* -policy */
  cmd_str_vec_t npolicies; /* -npolicy */
  cmd_comment_t comment;
  int32_t template_; /* -template */
} sumcmd_mkstream_args_t;

#define SUMCMD_CHSTREAM_ARGS_REVISION 4
typedef struct sumcmd_chstream_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t streams;     /* the operands */
  int32_t spare;             /* zero from the parser */
  char* target;              /* -target */
  int32_t ntarget;           /* -ntarget */
  cmd_str_vec_t policies;    /* -policy */
  cmd_str_vec_t npolicies;   /* -npolicy */
  int32_t generate;          /* -generate */
  cmd_str_vec_t recommended; /* -recommended baselines */
  cmd_str_vec_t amodcomps;   /* -amodcomp */
  cmd_str_vec_t dmodcomps;   /* -dmodcomp */
  int32_t rec_default;       /* -recommended -default */
  int32_t nrecommended;      /* -nrecommended */
  int32_t cview;             /* -cview */
  cmd_comment_t comment;
  int32_t template_; /* -template */
} sumcmd_chstream_args_t;

#define SUMCMD_MKBL_ARGS_REVISION 3
typedef struct sumcmd_mkbl_args {
  int32_t revision;
  stg_area_t area;
  char* view;                /* -view */
  cmd_str_vec_t components;  /* -component */
  cmd_str_vec_t activities;  /* -activities */
  cmd_str_vec_t adepends;    /* -adepends_on */
  cmd_str_vec_t ddepends;    /* -ddepends_on */
  int32_t label_mode;        /* 0 -nlabel or -clone, 1 -incremental (default), 2 -full, 3 -import */
  char* clone_source;        /* -clone */
  cmd_str_vec_t label_types; /* the operands with -import */
  char* basename;            /* the operand without -import */
  int32_t clone;             /* -clone */
  int32_t identical;         /* -identical */
  int32_t nact;              /* -nact */
  cmd_comment_t comment;
} sumcmd_mkbl_args_t;

#define SUMCMD_RMBL_ARGS_REVISION 1
typedef struct sumcmd_rmbl_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t baselines; /* the operands */
  int32_t force;           /* -force */
  int32_t ignore;          /* -ignore */
  cmd_comment_t comment;
} sumcmd_rmbl_args_t;

#define SUMCMD_CHBL_ARGS_REVISION 1
typedef struct sumcmd_chbl_args {
  int32_t revision;
  stg_area_t area;
  char* level;             /* -level */
  cmd_str_vec_t baselines; /* the operands */
  int32_t label_mode;      /* 0, or 1 -incremental, 2 -full */
  int32_t nrecurse;        /* -nrecurse */
  cmd_comment_t comment;
} sumcmd_chbl_args_t;

#define SUMCMD_LSBL_ARGS_REVISION 2
typedef struct sumcmd_lsbl_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t baselines; /* the operands (none allowed) */
  cmd_format_t format;     /* -short, -long, -fmt */
  char* stream;            /* -stream */
  char* component;         /* -component */
  int32_t obsolete;        /* -obsolete */
  int32_t tree;            /* -tree */
  char* level;             /* -level */
  char* gtlevel;           /* -gtlevel */
  char* ltlevel;           /* -ltlevel */
  int32_t cview;           /* -cview, or nothing names the baselines */
  int32_t member_of;       /* -member_of */
  int32_t recurse;         /* -recurse */
} sumcmd_lsbl_args_t;

#define SUMCMD_DIFFBL_ARGS_REVISION 1
typedef struct sumcmd_diffbl_args {
  int32_t revision;
  stg_area_t area;
  int32_t baselines;   /* -baselines */
  int32_t activities;  /* -activities */
  int32_t versions;    /* -versions */
  int32_t nrecurse;    /* -nrecurse */
  int32_t first_only;  /* -first_only */
  char* first;         /* first operand */
  char* second;        /* second operand; absent with -predecessor */
  int32_t graphical;   /* -graphical */
  int32_t predecessor; /* -predecessor */
  int32_t nmerge;      /* -nmerge */
  int32_t elements;    /* -elements */
} sumcmd_diffbl_args_t;

/* The listing record of lsactivity, lsfolder, lsproject and lsstream. */
enum {
  SUMCMD_KIND_ACTIVITY = 34,
  SUMCMD_KIND_FOLDER = 55,
  SUMCMD_KIND_PROJECT = 56,
  SUMCMD_KIND_STREAM = 57
};
#define SUMCMD_LSSUMOBJECT_ARGS_REVISION 3
typedef struct sumcmd_lssumobject_args {
  int32_t revision;
  stg_area_t area;
  int32_t kind;           /* SUMCMD_KIND_* */
  cmd_format_t format;    /* -short, -long, -fmt */
  int32_t obsolete;       /* -obsolete */
  int32_t tree;           /* -tree */
  int32_t ancestor;       /* -ancestor */
  uint32_t depth;         /* -depth */
  char* invob;            /* -invob */
  char* container;        /* -in */
  char* provider;         /* -provider */
  int32_t cact;           /* -cact */
  int32_t view_given;     /* -view or -cview */
  char* view;             /* -view */
  cmd_str_vec_t objects;  /* the operands */
  int32_t contrib;        /* -contrib */
  int32_t from_pxm_query; /* -from_pxm_query */
  char* user;             /* -user, or the caller's login name with -me */
  int32_t recurse;        /* -recurse */
  int32_t template_;      /* -template */
  int32_t custom;         /* -custom */
  int32_t find;           /* -find */
} sumcmd_lssumobject_args_t;

/* Merge actions of deliver and rebase: find action kinds 5 (-gmerge) and
 * 2 (-ok), without an argument. */
#define SUMCMD_DELIVER_ARGS_REVISION 4
typedef struct sumcmd_deliver_args {
  int32_t revision;
  stg_area_t area;
  int32_t preview;            /* -preview */
  cmd_format_t format;        /* -short, -long, -fmt */
  char* stream;               /* -stream */
  char* to;                   /* -to: the integration view tag */
  char* target;               /* -target */
  int32_t force;              /* -force */
  int32_t resume;             /* -resume */
  cmd_str_vec_t components;   /* -component */
  cmd_str_vec_t baselines;    /* -baseline */
  cmd_str_vec_t activities;   /* -activities */
  int32_t cact;               /* -cact */
  cmd_find_action_t* actions; /* always stored */
  int32_t action_count;
  int32_t complete;   /* -complete */
  int32_t cancel;     /* -cancel */
  int32_t graphical;  /* -graphical */
  int32_t status;     /* -status */
  int32_t reset;      /* -reset */
  int32_t rmviewref;  /* -rmviewref */
  int32_t query_mode; /* 9 -query, 11 -qall, 12 -abort, 13 -qntrivial */
  int32_t serial;     /* 5 with -serial_format */
  int32_t further[4]; /* zero from the parser */
} sumcmd_deliver_args_t;

#define SUMCMD_REBASE_ARGS_REVISION 2
typedef struct sumcmd_rebase_args {
  int32_t revision;
  stg_area_t area;
  int32_t preview;            /* -preview */
  cmd_format_t format;        /* -short, -long; no -fmt */
  char* view;                 /* -view: the development view tag */
  char* stream;               /* -stream */
  int32_t force;              /* -force */
  int32_t resume;             /* -resume */
  cmd_str_vec_t baselines;    /* -baseline */
  cmd_str_vec_t dbaselines;   /* -dbaseline */
  int32_t recommended;        /* -recommended */
  cmd_find_action_t* actions; /* stored only when not empty */
  int32_t action_count;
  int32_t complete;   /* -complete */
  int32_t cancel;     /* -cancel */
  int32_t graphical;  /* -graphical */
  int32_t status;     /* -status */
  int32_t reset;      /* -reset */
  int32_t rmviewref;  /* -rmviewref */
  int32_t query_mode; /* as for deliver */
  int32_t serial;     /* 5 with -serial_format */
  int32_t further[4]; /* zero from the parser */
} sumcmd_rebase_args_t;

int sumcmd_mkactivity(sumcmd_mkactivity_args_t* args);
int sumcmd_rmactivity(sumcmd_rmactivity_args_t* args);
int sumcmd_setactivity(sumcmd_setactivity_args_t* args);
/* The web back end's form: policy replaces the 1 setactivity hands on. */
int sumcmd_setactivity_tvrc(sumcmd_setactivity_args_t* args, int policy);
int sumcmd_chactivity(sumcmd_chactivity_args_t* args);
int sumcmd_mkcomp(sumcmd_mkcomp_args_t* args);
int sumcmd_rmcomp(sumcmd_rmcomp_args_t* args);
int sumcmd_lscomp(sumcmd_lscomp_args_t* args);
int sumcmd_setplevel(sumcmd_setplevel_args_t* args);
int sumcmd_mkfolder(sumcmd_mkfolder_args_t* args);
int sumcmd_rmfolder(sumcmd_rmfolder_args_t* args);
int sumcmd_chfolder(sumcmd_chfolder_args_t* args);
int sumcmd_mkproject(sumcmd_mkproject_args_t* args);
int sumcmd_rmproject(sumcmd_rmproject_args_t* args);
int sumcmd_chproject(sumcmd_chproject_args_t* args);
int sumcmd_mkstream(sumcmd_mkstream_args_t* args);
int sumcmd_rmstream(sumcmd_rmstream_args_t* args);
int sumcmd_chstream(sumcmd_chstream_args_t* args);
int sumcmd_mkbl(sumcmd_mkbl_args_t* args);
int sumcmd_rmbl(sumcmd_rmbl_args_t* args);
int sumcmd_chbl(sumcmd_chbl_args_t* args);
int sumcmd_lsbl(sumcmd_lsbl_args_t* args);
/* Sets *usage_request to 1 when it refused an option combination after
 * its own message, so that the caller prints the usage text. */
int sumcmd_diffbl(sumcmd_diffbl_args_t* args, int* usage_request);
int sumcmd_lssumobject(sumcmd_lssumobject_args_t* args);
int sumcmd_deliver(sumcmd_deliver_args_t* args);
int sumcmd_rebase(sumcmd_rebase_args_t* args);

#ifdef __cplusplus
}
#endif

#endif /* CMD_SUMCMD_ARGS_H */
