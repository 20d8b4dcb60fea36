/*
 * txtdeltamgr_cmdline.h - the command line of the text type manager, read
 * whole before anything runs.
 *
 * The operation is the leaf of argv[0] without its extension; its
 * positional arguments are checked in order (object identifiers 1 to 99
 * bytes without white space or control characters, hexadecimal stamps,
 * decimal numbers), then its options and, for delete_branches_versions,
 * the lists after the two paths.  A command line that fails is reported
 * (its messages printed) while it is read, so running starts only from a
 * command that is complete and checked.
 */
#ifndef TFD_TXTDELTAMGR_CMDLINE_H
#define TFD_TXTDELTAMGR_CMDLINE_H

#include <stdint.h>

#include <vector>

/* The operations, in the order of the program's table. */
enum tdm_op {
  TDM_OP_CREATE_ELEMENT,
  TDM_OP_CREATE_BRANCH,
  TDM_OP_CREATE_VERSION,
  TDM_OP_CONSTRUCT_VERSION,
  TDM_OP_ANNOTATE,
  TDM_OP_DELETE_BRANCHES_VERSIONS,
  TDM_OP_GET_CONT_INFO,
  TDM_OP_DUMP_DELTA_CONTAINER
};

/* What the command line asks for. */
enum tdm_action {
  TDM_ACT_RUN,        /* run `op` with the arguments below */
  TDM_ACT_BANNER,     /* print the program's version line */
  TDM_ACT_BANNER_ALL, /* the program's and the libraries' version lines */
  TDM_ACT_EXIT        /* nothing to run: exit with `status` (messages printed) */
};

enum { TDM_MAX_POSITIONALS = 10, TDM_MAX_OPTIONS = 2 };

/* Option flags by operation (the rows of its option table). */
enum { TDM_F_ALL = 0, TDM_F_ANCESTORS = 1, TDM_F_CHECK = 0 };

/* One checked command line.  Filled by tdm_parse_command, which clears it
 * first; the texts point into the argv it was given, so the command lives
 * no longer than that vector. */
struct tdm_command {
  tdm_action action = TDM_ACT_EXIT;
  int status = 1;                             /* TDM_ACT_EXIT: the exit status */
  tdm_op op = TDM_OP_CREATE_ELEMENT;          /* TDM_ACT_RUN: the operation */
  const char* text[TDM_MAX_POSITIONALS] = {}; /* positionals by position from 0 */
  uint64_t value[TDM_MAX_POSITIONALS] = {};   /* stamps and numbers, by position */
  int flags[TDM_MAX_OPTIONS] = {};            /* options set, by row of the operation's table */
  std::vector<char*> branches, versions;      /* delete_branches_versions: the lists */
};

/* Reads argv[0..argc-1] into *cmd.  Usage errors print their messages (and
 * a bare dump_delta_container its usage line on standard output) and give
 * TDM_ACT_EXIT with status 1. */
void tdm_parse_command(int argc, char** argv, tdm_command* cmd);

#endif /* TFD_TXTDELTAMGR_CMDLINE_H */
