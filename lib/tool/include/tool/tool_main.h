/*
 * tool/tool_main.h - the command loop shared by the integration tools
 * (cmireg, pxmreg, nimbotool) and their program entry.
 *
 * tool_main runs the one command given on the program's command line, or
 * reads command lines from standard input and runs them one after another
 * (a prompt when standard input is a terminal), each through the
 * command-syntax library with the tool's own name and procedure tables.
 *
 *   prog [-e] [-status]          the loop; -e stops at the first failure,
 *                                -status prints "Command %d returned
 *                                status %d" after each command
 *   prog command args...         one command
 *
 * A line ending in an odd number of "^" goes on on the next line (the last
 * "^" becomes a blank).  A command fails when its status is neither 0 nor
 * 1033; on the command line every non-zero status fails.  At a terminal a
 * read waits 300 s, then closes idle repository connections and waits on;
 * an interrupt drops the line being typed and prompts anew (one that comes
 * while a command runs is reported when the command ends), and more than 8
 * interrupts or non-local exits within 10 seconds end the program.  Without
 * a terminal an interrupt or a non-local exit ends the tool with status 1.
 */
#ifndef TOOL_TOOL_MAIN_H
#define TOOL_TOOL_MAIN_H

#include "cmd/cmdsyn.h"
#include "ks/imsg.h"

/* Statuses a loop counts as success. */
enum { TOOL_ST_DIFFERENT = 1033 };

/* Runs the tool; 0 on success, 1 on failure (the program's exit status). */
int tool_main(int argc, char** argv, const cmdsyn_flag_entry_t* names,
              const cmdsyn_proc_entry_t* procs, const char* program);

/* One tool program: its name, its tables and what its main sets up around
 * the loop.  Any hook may be null. */
typedef struct tool_program {
  const char* name;                 /* "cmireg", "pxmreg", "nimbotool" */
  const cmdsyn_flag_entry_t* names; /* the command-name table */
  const cmdsyn_proc_entry_t* procs; /* the procedure table */
  int (*global_init)(void);         /* before anything else; non-zero ends with 1 */
  void (*global_cleanup)(void);     /* last, after the loop */
  long (*com_init)(void);           /* the COM start; 0 (S_OK) asks for com_uninit */
  void (*com_uninit)(void);
} tool_program_t;

/* The program entry of every tool: the kernel start, the program name as
 * the messages' application name, the user's locale, metering around the
 * loop, the tool's hooks; ends the process with tool_main's result. */
[[noreturn]] void tool_program_main(int argc, char** argv, const tool_program_t* program);

/* The loop's catalog "tool_subsys" (library "tool_lib", facility 55). */
const imsg_catalog_t* _tool_main_tool_msg_table_adr(void);
enum {
  TOOL_MSG_PROMPT = 0,    /* "%s> " */
  TOOL_MSG_INTERRUPT = 1, /* newline, "Interrupt" emphasised, newline */
  TOOL_MSG_TOO_MANY_SIGNALS = 2,
  TOOL_MSG_NO_AREA = 4,
  TOOL_MSG_READ_TROUBLE = 5,   /* system error text */
  TOOL_MSG_STATUS = 8,         /* counter, 0 or 1 */
  TOOL_MSG_PROMPT_NUMBERED = 9 /* "%s %d> " */
};

#endif /* TOOL_TOOL_MAIN_H */
