/*
 * mmake/mf_cmd_line.h - the make program's command line, MAKEFLAGS and
 * environment options.
 */
#ifndef MMAKE_MF_CMD_LINE_H
#define MMAKE_MF_CMD_LINE_H

#include "mmake/mf.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MF_MAKEFLAGS_MAX 64700 /* characters of a MAKEFLAGS text */

/* The command-line record (zeroed on entry; arrays and texts in the
 * caller's area). */
typedef struct mf_cmd_line_opts {
  char* program;        /* first argument of the merged vector */
  char** makefiles;     /* -f, --file, --makefile */
  char** bos_specs;     /* environment specs first, then -A */
  long no_default_bos;  /* -N */
  char** inc_dirs;      /* -I, --include-dir */
  char** goals;         /* operands without "=" */
  char** macro_defs;    /* operands with "=" */
  long par_count_given; /* -J accepted */
  long par_count;       /* -J, TVANE_CONC, TOLVANE_BLD_CONC */
  char* bldhost_file;   /* -B: the build-host file, or null */
  long print_database;  /* -p, --print-data-base */
  char* engine_letters; /* b e r N w and long-option letters (64-byte buffer) */
  char* build_letters;  /* F M O R T U V c i k n q s u (64-byte buffer) */
  mf_compat_variant_t variant;
  long variant_from_cmdline; /* -C given */
  long debug_level;          /* 1 for -v, 2 for -d / --debug */
  long p_flag;               /* -P */
  long reserved1, reserved2;
  long print_directory;
  long no_print_directory;
  long build_session;
  char* directory; /* GNU-style directory, or null */
} mf_cmd_line_opts_t;

int mf_parse_cmd_line_and_evs(int argc, char** argv, stg_area_t area, mf_cmd_line_opts_t* opts);
int mf_parse_opt_included(const char* makeflags, int letter, const char* long_name,
                          const char* value);
int mf_parse_add_flag_to_makeflags(char* makeflags, int letter, const char* long_name,
                                   const char* value, size_t size, int dash);
char* mf_parse_remove_nonstandard_flags(const char* makeflags);
char* mf_parse_get_noopt_makeflags(const char* makeflags);
int mf_parse_warn_undef_set(void);
/* Stores the variant after an options spec changed it. */
int mf_set_compat_variant_post_bos(mf_compat_variant_t variant, mf_cmd_line_opts_t* opts,
                                   mf_st_handle_t* h);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_MF_CMD_LINE_H */
