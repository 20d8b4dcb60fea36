/*
 * cmd/cmdsyn.h - command syntax and dispatch (libcmdsyn).
 *
 * One command line (cmdsyn_exec) or argument vector (cmdsyn_execv) is
 * looked up in the command-name table, checked against the running
 * edition and handed to its option parser, which fills the command's
 * argument record (cmd/cmd_args.h) and calls the command's entry point.
 *
 * Results of the dispatchers and of every parser: 0 success, 1001 failure
 * whose message has been printed, any other status unchanged from the
 * code called.  One command runs at a time in a process.
 */
#ifndef CMD_CMDSYN_H
#define CMD_CMDSYN_H

#include <stdint.h>

#include "ks/clp.h"
#include "ks/imsg.h"
#include "ks/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A row of the command-name table or of an option table: {name in
 * minimal-prefix notation, value, flags}; the row {null, -1, 0} ends it. */
typedef clp_flag_entry_t cmdsyn_flag_entry_t;

enum {
  CMDSYN_ROW_ALIAS = 2,    /* name-table flag: an alias the help listing skips */
  CMDSYN_EDITION_FULL = 1, /* procedure flag: the command exists in the full product */
  CMDSYN_EDITION_ELTV = 2  /* procedure flag: the command exists in the eltv edition */
};

/* Help flags handed to a parser. */
enum {
  CMDSYN_HELP_FLAG = 1,   /* "-help" after the command word, or the help listing */
  CMDSYN_HELP_COMMAND = 2 /* "help <command>" */
};

enum { CMDSYN_ST_FAILED = 1001 };

/* Parser of one command: the option-parsing handle positioned after the
 * command word (and after "-help"), the caller's memory area, help flags. */
typedef int (*cmdsyn_parser_fn)(clp_hdl_t* hdl, stg_area_t area, unsigned help);

typedef struct cmdsyn_proc_entry {
  cmdsyn_parser_fn parser;
  unsigned flags; /* CMDSYN_EDITION_* */
} cmdsyn_proc_entry_t;

#define CMDSYN_NAME_COUNT 171
#define CMDSYN_PROC_COUNT 166
extern const cmdsyn_proc_entry_t cmdsyn_proc_table[CMDSYN_PROC_COUNT];

/* The memory area value that names the heap pseudo-area. */
#define CMDSYN_HEAP_AREA ((stg_area_t)(uintptr_t)1)

/* Size of the buffer that holds "TOLVANE_CMDLINE=<value>". */
#define CMDSYN_CMDLINE_ENV "TOLVANE_CMDLINE"
#define CMDSYN_CMDLINE_SIZE 32000

int cmdsyn_exec(char* line, stg_area_t area);
/* argv[0] is the program's name and is skipped; argv[1] is the command word. */
int cmdsyn_execv(int argc, char** argv, stg_area_t area);
/* As above with a caller's own pair of tables.  The line is changed in
 * place (white space stripped). */
int cmdsyn_exec_dispatch(char* line, stg_area_t area, const cmdsyn_flag_entry_t* names,
                         const cmdsyn_proc_entry_t* procs);
int cmdsyn_execv_dispatch(int argc, char** argv, stg_area_t area, const cmdsyn_flag_entry_t* names,
                          const cmdsyn_proc_entry_t* procs);
/* The run step shared by both dispatchers. */
int cmdsyn_run_command(const cmdsyn_proc_entry_t* procs, clp_hdl_t* hdl, stg_area_t area);

/* Edition check of one procedure row: 0 and *disallowed 1 when the row's
 * bit for the running edition is clear, else 0; or the edition query's
 * status. */
int cmdsyn_cmd_disallowed(cmdsyn_parser_fn parser, unsigned flags, int* disallowed);

const cmdsyn_flag_entry_t* cmdsyn_get_cmdflags(void);
void cmdsyn_set_setview_info(void* info);
int cmdsyn_argv_to_objsels(int mtype, void* arg, char** names, int count, stg_area_t area);

int libcmdsyn_print_verid(void);

/* Message catalogs. */
#define CMDSYN_MSG_COUNT 450
#define CMDSYN_MS_MSG_COUNT 10
const imsg_catalog_t* _cmdsyn_cmd_msg_table_adr(void);
const imsg_catalog_t* _cmdsyn_ms_master_cmd_msg_table_adr(void);

/* Indexes of "cmdsyn" texts named by the dispatcher and the parsers. */
enum {
  CMDSYN_MSG_CONFLICT = 0,
  CMDSYN_MSG_UNRECOGNIZED_CMD = 2,
  CMDSYN_MSG_TOO_MANY = 4,
  CMDSYN_MSG_WILD_TROUBLE = 5,
  CMDSYN_MSG_WILD_NO_MATCH = 6,
  CMDSYN_MSG_VIEW_DIR_REQUIRED = 9,
  CMDSYN_MSG_PNAME_REQUIRED = 12,
  CMDSYN_MSG_ELEM_REQUIRED = 14,
  CMDSYN_MSG_BRANCH_REQUIRED = 15,
  CMDSYN_MSG_VERSION_SEL_REQUIRED = 20,
  CMDSYN_MSG_VALUE_REQUIRED = 24,
  CMDSYN_MSG_STRING_REQUIRED = 26,
  CMDSYN_MSG_NMASTER_UNRESERVED = 254,
  CMDSYN_USAGE_QUIT = 159,
  CMDSYN_USAGE_UNCHECKOUT = 134,
  CMDSYN_USAGE_CHECKIN = 135,
  CMDSYN_USAGE_CHECKOUT = 136,
  CMDSYN_USAGE_RESERVE = 137,
  CMDSYN_USAGE_UNRESERVE = 138
};

/* The help command of any command set: with no command named, every
 * non-alias row of `names` allowed in the running edition prints its
 * usage (help flags 1), in table order. */
int cmdsyn_help_dispatch(clp_hdl_t* hdl, stg_area_t area, unsigned help,
                         const cmdsyn_flag_entry_t* names, const cmdsyn_proc_entry_t* procs);
/* The reference-page command of any command set; `mode` picks the
 * reference set (cmd/cmd_session_args.h CMD_MAN_*); `doc_dir` is not used. */
int cmdsyn_man_dispatch(clp_hdl_t* hdl, stg_area_t area, unsigned help,
                        const cmdsyn_flag_entry_t* names, const char* default_topic,
                        const char* prefix, const char* doc_dir, int mode);

/* Parsers without a command-name row, called by the graphical front ends:
 * help flag 2 prints the usage, help flag 1 alone prints nothing. */
int cmdsyn_xlsvtree(clp_hdl_t* hdl, stg_area_t area, unsigned help);
int cmdsyn_xmerge(clp_hdl_t* hdl, stg_area_t area, unsigned help);
/* protectview has no command-name row either: callers reach it directly. */
int cmdsyn_protectview(clp_hdl_t* hdl, stg_area_t area, unsigned help);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMDSYN_H */
