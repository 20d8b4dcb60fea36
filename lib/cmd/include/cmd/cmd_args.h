/*
 * cmd/cmd_args.h - argument records of the command entry points.
 *
 * The parsers of libcmdsyn fill these records; the web back end and the
 * automation library fill them too and call the entry points directly, so
 * the layouts are shared contracts.  Every record begins with its revision
 * (the layout number, fixed per command) and the memory area that the
 * strings and vectors in it come from; every field not set by an option or
 * operand is zero.  The record lives for one call of the entry point.
 */
#ifndef CMD_CMD_ARGS_H
#define CMD_CMD_ARGS_H

#include <stdint.h>

#include "ks/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operand list: the vector first, then the count. */
typedef struct cmd_str_vec {
  char** vec;
  int32_t count;
} cmd_str_vec_t;

/* Comment modes of cmd_comment_t. */
enum {
  CMD_COMMENT_DEFAULT = 0, /* the command applies its default mode */
  CMD_COMMENT_FILE = 1,    /* -cfile */
  CMD_COMMENT_NONE = 2,    /* -nc */
  CMD_COMMENT_QUERY = 3,   /* -cq */
  CMD_COMMENT_QEACH = 4,   /* -cqe */
  CMD_COMMENT_TEXT = 5     /* -c */
};

typedef struct cmd_comment {
  char* text;   /* -c value */
  char* file;   /* -cfile value */
  int32_t mode; /* CMD_COMMENT_* */
} cmd_comment_t;

/* Output form: 0 default, 1 -short, 2 -long, 4 -fmt with its format. */
enum { CMD_FORMAT_DEFAULT = 0, CMD_FORMAT_SHORT = 1, CMD_FORMAT_LONG = 2, CMD_FORMAT_FMT = 4 };
typedef struct cmd_format {
  int32_t form;
  char* fmt;
} cmd_format_t;

/* How checkout treats an element that is not loaded in the user's copy
 * area; the parser leaves 0, the web back end chooses. */
typedef enum checkout_unloaded_elem_handling {
  CHECKOUT_UNLOADED_NONE = 0,
  CHECKOUT_UNLOADED_LOAD = 1,  /* load the element, then check it out */
  CHECKOUT_UNLOADED_NOLOAD = 2 /* check it out without loading it */
} checkout_unloaded_elem_handling_t;

/* The caller's version-choice handler, called as the built-in one is (the
 * repository library's vob_co_choice_fn): the element's pathname, the
 * handler's data, the candidates, an unused word, whether the element is
 * hijacked and where a "use the hijacked file" answer goes.  Returns the
 * 0-based candidate, -1 to refuse the checkout, -2 to let the checkout
 * choose alone. */
struct vob_co_candidate;
typedef int (*cmd_checkout_choice_fn)(const char* pname, void* data, int count,
                                      const struct vob_co_candidate* cands, void* unused,
                                      int hijacked, int* use_hijack);

#define CMD_CHECKOUT_ARGS_REVISION 8
typedef struct cmd_checkout_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;                       /* operands: at least one */
  char* branch;                               /* -branch */
  char* out;                                  /* -out */
  cmd_str_vec_t merge_versions;               /* -merge sub-arguments */
  int32_t unreserved;                         /* -unreserved */
  int32_t reserved;                           /* -reserved */
  int32_t ndata;                              /* -ndata */
  int32_t ptime;                              /* -ptime */
  int32_t nwarn;                              /* -nwarn */
  int32_t version;                            /* -version */
  int32_t query;                              /* -query */
  int32_t nquery;                             /* -nquery */
  checkout_unloaded_elem_handling_t unloaded; /* 0 from the parser */
  int32_t usehijack;                          /* -usehijack */
  int32_t latest_only;           /* 0 from the parser; the automation library sets it */
  cmd_checkout_choice_fn choice; /* 0 from the parser */
  void* choice_ctx;              /* 0 from the parser */
  int32_t nmaster;               /* -nmaster */
  int32_t srfm;                  /* -srfm */
  cmd_comment_t comment;
  int32_t spare; /* zero; not read */
} cmd_checkout_args_t;

#define CMD_CHECKIN_ARGS_REVISION 3
typedef struct cmd_checkin_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames; /* checked-out elements, or activity selectors */
  char* from;           /* -from */
  int32_t keep;         /* -keep */
  int32_t rm;           /* -rm */
  int32_t cr;           /* -cr */
  int32_t ptime;        /* -ptime */
  int32_t identical;    /* -identical */
  int32_t nwarn;        /* -nwarn */
  uint32_t vnumber;     /* -vnumber; 0 when not given */
  int32_t cact;         /* -cact or -cwork */
  int32_t atomic;       /* -atomic */
  cmd_comment_t comment;
  int32_t work; /* zero from the parser; the command's own */
} cmd_checkin_args_t;

#define CMD_UNCHECKOUT_ARGS_REVISION 2
typedef struct cmd_uncheckout_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;
  int32_t keep;  /* -keep */
  int32_t rm;    /* -rm */
  int32_t cact;  /* -cact or -cwork */
  int32_t nsrfm; /* -nsrfm */
} cmd_uncheckout_args_t;

#define CMD_RESERVE_ARGS_REVISION 1
typedef struct cmd_reserve_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;
  int32_t cact; /* -cact or -cwork */
  cmd_comment_t comment;
  int32_t spare;
} cmd_reserve_args_t;

#define CMD_UNRESERVE_ARGS_REVISION 1
typedef struct cmd_unreserve_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;
  char* view;   /* -view [hostname:]view-storage-dir-pname */
  int32_t cact; /* -cact or -cwork */
  cmd_comment_t comment;
  int32_t spare;
} cmd_unreserve_args_t;

/* Entry points of libcmd: 0, 1001 after a printed failure, or another
 * status of the command.  They never print the command's usage text. */
int cmd_checkout(cmd_checkout_args_t* args);
int cmd_checkin(cmd_checkin_args_t* args);
int cmd_uncheckout(cmd_uncheckout_args_t* args);
int cmd_reserve(cmd_reserve_args_t* args);
int cmd_unreserve(cmd_unreserve_args_t* args);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_ARGS_H */
