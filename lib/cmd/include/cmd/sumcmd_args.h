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

#ifdef __cplusplus
extern "C" {
#endif

#define SUMCMD_MKACTIVITY_ARGS_REVISION 2
typedef struct sumcmd_mkactivity_args {
    int32_t revision;
    stg_area_t area;
    cmd_str_vec_t activities; /* the operands (none allowed) */
    char *stream;             /* -in */
    char *headline;           /* -headline */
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
    int32_t none;             /* -none */
    char *view;               /* -view */
    char *activity;           /* the operand */
    cmd_str_vec_t tasks;      /* -tasks */
    cmd_comment_t comment;
} sumcmd_setactivity_args_t;

#define SUMCMD_CHACTIVITY_ARGS_REVISION 2
typedef struct sumcmd_chactivity_args {
    int32_t revision;
    stg_area_t area;
    char *headline;           /* -headline */
    cmd_str_vec_t activities; /* operands that are activity selectors */
    char *from;               /* -fcsets */
    char *to;                 /* -tcsets */
    int32_t ovaction;         /* -ovaction */
    int32_t unset;            /* -unset */
    int32_t cact;             /* -cact */
    cmd_str_vec_t versions;   /* operands with -fcsets */
    char *view;               /* -view */
    cmd_str_vec_t add_tasks;  /* -add_tasks */
    cmd_str_vec_t rm_tasks;   /* -remove_tasks */
    int32_t rmall;            /* -rmall */
    cmd_comment_t comment;
} sumcmd_chactivity_args_t;

#define SUMCMD_MKCOMP_ARGS_REVISION 1
typedef struct sumcmd_mkcomp_args {
    int32_t revision;
    stg_area_t area;
    char *root;               /* -root; absent with -nroot */
    char *component;          /* the operand */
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
    char *invob;              /* -invob */
    int32_t form;             /* 1 -short, 2 -long, 4 -fmt */
    int32_t obsolete;         /* -obsolete */
    int32_t tree;             /* -tree */
    char *fmt;                /* -fmt */
} sumcmd_lscomp_args_t;

#define SUMCMD_SETPLEVEL_ARGS_REVISION 1
typedef struct sumcmd_setplevel_args {
    int32_t revision;
    stg_area_t area;
    char *invob;              /* -invob */
    char *default_level;      /* -default */
    cmd_str_vec_t levels;     /* the operands, in order */
    cmd_comment_t comment;
} sumcmd_setplevel_args_t;

int sumcmd_mkactivity(sumcmd_mkactivity_args_t *args);
int sumcmd_rmactivity(sumcmd_rmactivity_args_t *args);
int sumcmd_setactivity(sumcmd_setactivity_args_t *args);
int sumcmd_chactivity(sumcmd_chactivity_args_t *args);
int sumcmd_mkcomp(sumcmd_mkcomp_args_t *args);
int sumcmd_rmcomp(sumcmd_rmcomp_args_t *args);
int sumcmd_lscomp(sumcmd_lscomp_args_t *args);
int sumcmd_setplevel(sumcmd_setplevel_args_t *args);

#ifdef __cplusplus
}
#endif

#endif /* CMD_SUMCMD_ARGS_H */
