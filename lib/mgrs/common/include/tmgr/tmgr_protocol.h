/*
 * tmgr/tmgr_protocol.h - the command-line protocol the type managers share.
 *
 * The repository server starts a type manager once per operation, under
 * the operation's name, with positional arguments; the result is the exit
 * status.  This module takes the operation from the program's name, finds
 * it in the manager's table, checks that its positional arguments are
 * present and runs it.  Each manager keeps its own messages: the table
 * runner calls back for a missing argument and leaves an unknown operation
 * to the caller.
 */
#ifndef TMGR_TMGR_PROTOCOL_H
#define TMGR_TMGR_PROTOCOL_H

#include <stdio.h>

#include <string>

/* Arguments of one run: argv[1..] of the program. */
struct tmgr_args {
  const char* op;
  int argc;
  char** argv;
  void (*missing)(const char* op); /* reports a missing argument */
};

/* Thrown by tmgr_arg (and by a manager's own argument checks) once the
 * usage error has been reported; tmgr_run turns it into exit status 1. */
struct tmgr_usage_error {};

struct tmgr_op {
  const char* name;
  int need; /* positional arguments that must be present */
  int (*run)(const tmgr_args&);
};

/* How the operation name is cut from the program's leaf name. */
enum tmgr_ext_rule {
  TMGR_EXT_ANY, /* the last extension, whatever it is */
  TMGR_EXT_EXE  /* the first ".exe" or ".EXE" */
};

/* Argument i (from 1; 0 gives null), or a reported usage error. */
const char* tmgr_arg(const tmgr_args& a, int i);

/* The operation named by argv[0]. */
std::string tmgr_operation(const char* argv0, tmgr_ext_rule rule);

/* Runs the operation `op` from the table: its exit status, 1 after a usage
 * error.  *found is cleared (and 1 returned) when the table lacks it. */
int tmgr_run(const std::string& op, int argc, char** argv, const tmgr_op* ops, size_t nops,
             void (*missing)(const char* op), bool* found);

/* Exit status of an operation result: 0 gives `success`, 2 gives 2, any
 * other 1. */
int tmgr_status(int rc, int success);

/* The one-line version banner "%-33s %s (%s)\n". */
void tmgr_banner(FILE* f, const char* name, const char* version);

#endif /* TMGR_TMGR_PROTOCOL_H */
