/*
 * mmake/mf.h - the makefile reader's public face: compatibility variants,
 * the parse handle, the parse entries and accessors, the environment
 * record, the process-wide make state and the make utilities.
 *
 * Statuses: 0 success, 1001 failure after a message, 1002 "does not
 * exist".  Memory area MF_AREA_HEAP (handle 1) is the process heap: results
 * made there are freed one by one by their owner.
 */
#ifndef MMAKE_MF_H
#define MMAKE_MF_H

#include <stddef.h>
#include <stdint.h>

#include "ks/hash_ostr.h"
#include "ks/imsg.h"
#include "ks/list.h"
#include "ks/stg.h"
#include "mmake/mf_flex.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  MF_ST_OK = 0,
  MF_ST_ERROR = 1001,
  MF_ST_NOT_FOUND = 1002,
  MF_ST_STALE = 1052,
  MF_ST_TOO_BIG = 1084
};

#define MF_AREA_HEAP ((stg_area_t)1)
/* The kernel area of a make-engine area handle (the heap is null there). */
stg_area_t mf_area(stg_area_t area);
void* mf_area_alloc(stg_area_t area, size_t size);
char* mf_area_strdup(stg_area_t area, const char* text);
char* mf_area_strndup(stg_area_t area, const char* text, size_t n);

typedef unsigned long mf_compat_variant_t;
enum {
  MF_COMPAT_VARIANT_STD = 0,
  MF_COMPAT_VARIANT_SGISMAKE = 1,
  MF_COMPAT_VARIANT_PGNU = 2,
  MF_COMPAT_VARIANT_SUN = 3,
  MF_COMPAT_VARIANT_SGIPMAKE = 4,
  MF_COMPAT_VARIANT_BSDNETR2 = 5,
  MF_COMPAT_VARIANT_GNU = 7,
  MF_COMPAT_VARIANT_ZARV = 8
};
#define MF_GNUMAKE_VARIANT(v) ((v) == MF_COMPAT_VARIANT_PGNU || (v) == MF_COMPAT_VARIANT_GNU)
/* The mode name of a variant ("std", "gnu", ...; "none" for 6 and others). */
const char* mf_compat_variant_name(mf_compat_variant_t v);

typedef struct mf_tgt_table mf_tgt_table_t;
typedef struct bldr_opts* bldr_opts_handle_t;
typedef struct mf_stat_cache mf_stat_cache_t;

/* One parse's result, owned by the caller of the parse entries until
 * mf_require_free_mf_st. */
typedef struct mf_st_handle {
  list_handle_t macro_tables;  /* bldr_macro_table_t *, lookup order */
  mf_stat_cache_t* stat_cache; /* null in a handle of mf_parse_bos alone */
  stg_area_t area;             /* values, lists, MAKEFLAGS copy */
  mf_tgt_table_t* tgt_table;   /* null in a handle of mf_parse_bos alone */
  bldr_opts_handle_t opts;     /* build options */
  mf_compat_variant_t variant;
  long silent, ignore, not_parallel, posix, siblings_affect_reuse;
  list_handle_t makefiles_read; /* process-wide list; null for mf_parse_bos */
  long makefiles_affect_reuse, javac;
  char* makeflags; /* MAKEFLAGS in force (copy in area) */
} mf_st_handle_t;

/* Parse entries. */
int mf_parse_ext(char** makefiles, char** macro_defs, const char* make_pn, int sub_make,
                 char** inc_dirs, char** goals, int unused, mf_compat_variant_t variant,
                 mf_st_handle_t** handle);
int mf_parse(char** makefiles, char** macro_defs, const char* make_pn, int sub_make, int unused,
             mf_compat_variant_t variant, mf_st_handle_t** handle);
int mf_parse_bos(char** makefiles, char** bos_names, char** macro_defs, int skip_default_bos,
                 mf_compat_variant_t variant, mf_st_handle_t** handle);
void mf_require_free_mf_st(mf_st_handle_t** handle);
/* The makefile readers give back their automata and look-ahead, as a
 * program that reads no more makefiles may: a later read builds them anew. */
void mf_release_scanners(void);
int mf_macro_expand_str(mf_st_handle_t* h, const char* text, stg_area_t area, char** result);
int mf_macro_validate_def(const char* def);
int mf_macro_table(mf_st_handle_t* h, list_handle_t* list);
void mfc_record_makefile_read(const char* name);

/* Environment record. */
int mf_initialize_getenv(void);
const char* mf_getenv(const char* name);
int mf_printenv(void);
void mf_finalize_getenv(void);

int mf_set_can_perform_parallel_builds(int value);
int mf_can_perform_parallel_builds(void);

/* Verbosity and the trace gate. */
extern int mf_verbosity;
extern int mf_initialized;
int mf_utl_init_verbosity(void);
int mf_set_verbosity(unsigned verbosity);
/* Nonzero when a trace line of `level` of `category` is to be printed. */
int mf_trace_gate(const char* category, int level);

/* Utilities. */
char* mf_utl_area_putenv_def(const char* name, const char* value, stg_area_t area);
char* mf_utl_make_putenv_def(const char* name, const char* value);
int mf_utl_setenv(const char* name, const char* value);
int mf_utl_putenv_var(const char* name, const char* value, int force);
int mf_utl_obj_exists(const char* pn);
int mf_utl_get_dtm(const char* pn, int follow, int64_t* dtm);
int mf_utl_fetch_shcmd_output(const char* cmd, stg_area_t area, int* exit_status, char** output);
/* As mf_utl_fetch_shcmd_output, running the argument vector of the words
 * of shell (a program and its flags, split at blanks and tabs), "-c" and
 * cmd, so the command text reaches one shell as written. */
int mf_utl_fetch_argv_output(const char* shell, const char* cmd, stg_area_t area, int* exit_status,
                             char** output);
char** mf_utl_list_to_parray(list_handle_t list, stg_area_t area);
list_handle_t mf_utl_cntd_parray_to_list(char** array, size_t count, stg_area_t area,
                                         unsigned flags);
int mf_utl_replace_or_append_macro_value(list_handle_t defs, const char* def);
void mf_utl_glob_expand_list(list_handle_t list, stg_area_t area);
void mf_utl_imsg_print_bigstr(int kind, const char* text);
void mf_utl_imsg_print_bigstr_nl(int kind, const char* text);
void mf_utl_imsg_print_shared_bigstr(int kind, const char* program, const char* text);
void mf_utl_imsg_print_shared_bigstr_nl(int kind, const char* program, const char* text);
list_handle_t mf_parse_start_str_list(char* s);
list_handle_t mf_parse_add_to_str_list(list_handle_t list, char* s);

/* Test seam: when set, shell commands of macro expansion are answered by
 * this function instead of a shell (output as a heap text, exit status);
 * returning nonzero means the command could not be started. */
typedef int (*mf_utl_shcmd_seam_t)(const char* cmd, char** output, int* exit_status);
void mf_utl_set_shcmd_seam(mf_utl_shcmd_seam_t seam);

/* Message catalogs. */
const imsg_catalog_t* _mf_mmake_msg_table_adr(void);
const imsg_catalog_t* _mfc_mmake_msg_table_adr(void);
const imsg_catalog_t* _mf_utl_mmake_msg_table_adr(void);
const imsg_catalog_t* _mf_init_mmake_msg_table_adr(void);
const imsg_catalog_t* _mf_parser_mmake_msg_table_adr(void);
const imsg_catalog_t* _tolvmake_mmake_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Accessors over lists and build options (the target-table accessors come
 * with the target table). */
typedef struct bldr_macro_table bldr_macro_table_t;
typedef struct mf_macro_def mf_macro_def_t;
typedef struct bldr_opts_cursor bldr_opts_cursor_t;
int mf_get_next_special_value(list_handle_t list, int* cursor, size_t size, char* buffer);
const char* mf_get_next_macro(bldr_macro_table_t* table, uint64_t* cursor, size_t size, char* name);
int mf_get_next_mf_tgt_scoped_def(mf_st_handle_t* h, bldr_opts_cursor_t** cursor, size_t size,
                                  char* buffer, mf_macro_def_t* def);
int mf_get_next_bos_tgt_scoped_def(mf_st_handle_t* h, bldr_opts_cursor_t** cursor, size_t size,
                                   char* buffer, mf_macro_def_t* def);
int mfc_set_compat_variant_post_bos(mf_compat_variant_t variant, mf_st_handle_t* h);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_MF_H */
