/*
 * mmake/bldr_opts.h - the build options of a parse: pattern lists,
 * parallel-interference sets, target attributes, target-scoped
 * definitions, the export state of variables and the environment lists of
 * build scripts; and the build engine's services the makefile reader uses
 * (target-scoped bindings, script path separator, Java targets).
 */
#ifndef MMAKE_BLDR_OPTS_H
#define MMAKE_BLDR_OPTS_H

#include "mmake/bldr_macro.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BLDR_OPTS_HANDLE_NULL ((bldr_opts_handle_t)0)

enum {
  BLDR_OPTS_PATT_DEP_IGNORED = 0,
  BLDR_OPTS_PATT_SIB_IGNORED = 1,
  BLDR_OPTS_PATT_NO_DO_FOR_SIB = 2,
  BLDR_OPTS_PATT_INCR_REPOSITORY_SIB = 3,
  BLDR_OPTS_PATT_INCR_TGT = 4,
  BLDR_OPTS_PATT_NO_WINK_IN = 5,
  BLDR_OPTS_PATT_NO_CMP_SCRIPT = 6,
  BLDR_OPTS_PATT_NO_CONFIG_REC = 7,
  BLDR_OPTS_PATT_NO_CMP_NON_MF_DEPS = 8,
  BLDR_OPTS_PATT_MAKEFILES_IN_CONFIG_REC = 9,
  BLDR_OPTS_PATT_JAVA_TGTS = 10,
  BLDR_OPTS_PATT_DIR_IGNORED = 11,
  BLDR_OPTS_PATT_DIR_AFFECTS = 12,
  BLDR_OPTS_PATT_NO_CONFIG_MATCH_SLINKS = 13,
  BLDR_OPTS_PATT_NO_SIB_DO_CONTAINED_IN = 14,
  BLDR_OPTS_PATT_DO_OID_IGNORED = 15,
  BLDR_OPTS_PATT_NO_PRINT_CMP_SCRIPT = 16,
  BLDR_OPTS_PATT_COUNT = 17
};
enum { BLDR_OPTS_TGT_ATTR_PHONY = 16 };
enum { BLDR_OPTS_ORIGIN_MF = 0, BLDR_OPTS_ORIGIN_BOS = 1 };
enum { BLDR_OPTS_VAR_EXPORTED = 0, BLDR_OPTS_VAR_UNEXPORTED = 1, BLDR_OPTS_VAR_RECORDED = 2 };

/* A recorded target-scoped definition. */
typedef struct bldr_opts_scoped_def {
  char *target, *name, *value;
  long kind;
} bldr_opts_scoped_def_t;

/* A parallel-interference set. */
typedef struct bldr_opts_interference_set {
  int32_t any_pair;
  list_handle_t patterns;
} bldr_opts_interference_set_t;

typedef struct bldr_opts_cursor bldr_opts_cursor_t;

bldr_opts_handle_t bldr_opts_init(mf_compat_variant_t variant, bldr_macro_table_t** env_table);
/* Releases the handle's tables (its record goes with the parse's area). */
void bldr_opts_term(bldr_opts_handle_t h);
int bldr_opts_set_compat_variant_post_bos(mf_compat_variant_t variant, bldr_opts_handle_t h);
int bldr_opts_spec_parse(list_handle_t specs);
bldr_macro_table_t* bldr_opts_env_table(bldr_opts_handle_t h);

void bldr_opts_add_patt_list(bldr_opts_handle_t h, int index, list_handle_t list);
list_handle_t bldr_opts_get_patt_list(bldr_opts_handle_t h, int index);
void bldr_opts_add_tgt_attrs(bldr_opts_handle_t h, uint32_t bits, list_handle_t list);
uint32_t bldr_opts_get_tgt_attrs(bldr_opts_handle_t h, const char* target);
void bldr_opts_add_parallel_interference_set(bldr_opts_handle_t h, list_handle_t patt_list,
                                             int any_pair);
list_handle_t bldr_opts_get_parallel_interference_sets(bldr_opts_handle_t h);
int bldr_opts_member_of_parallel_interference_set(bldr_opts_handle_t h, const char* tgt_pn,
                                                  list_handle_t* sets);
int bldr_opts_parallel_interference_sets_alias(bldr_opts_handle_t h, const char* tgt1,
                                               list_handle_t sets1, const char* tgt2,
                                               list_handle_t sets2);

void bldr_opts_tgt_scoped_macro_def(bldr_opts_handle_t h, int origin, list_handle_t targets,
                                    mf_macro_def_t* def, int* immediate);
int bldr_opts_get_next_tgt_scoped_macdef(bldr_opts_handle_t h, bldr_opts_cursor_t** cursor,
                                         int origin, size_t size, char* buffer,
                                         mf_macro_def_t* result, const char* target);

void bldr_opts_record_variable(bldr_opts_handle_t h, const char* name);
void bldr_opts_export_variable(bldr_opts_handle_t h, const char* name);
void bldr_opts_unexport_variable(bldr_opts_handle_t h, const char* name);
/* The export state of a name, or -1 when it has none. */
int bldr_opts_variable_state(bldr_opts_handle_t h, const char* name);
int bldr_opts_set_export_default(bldr_opts_handle_t h, int value);
int bldr_opts_get_mand_evs(bldr_opts_handle_t h, const char* target, list_handle_t* list);
int bldr_opts_get_cond_evs(bldr_opts_handle_t h, const char* target, list_handle_t* list);
int bldr_opts_get_crit_evs(bldr_opts_handle_t h, const char* target, list_handle_t* list);
int bldr_opts_exporting_macro_defs(void);

void bldr_opts_insert_override(bldr_macro_table_t* table, list_handle_t definitions);

char* bldr_opts_collapse_double_dollar(const char* name);
/* With build 0 enters the leaf of every path name of text in the map of the
 * two spellings of dollar names (mode 1: file-system spelling, mode 0:
 * makefile spelling) and returns null; with build 1 returns a new heap
 * text with each leaf replaced by its other spelling. */
char* bldr_opts_mf_pname_ht_action(const char* text, bldr_opts_handle_t h, int mode, int build);
int bldr_opts_unique_mfs_name(const char* name, bldr_opts_handle_t h);

/* Build-engine services. */
extern const char* bldr_pname_sep_string_for_scripts;
extern char bldr_pname_sep_char_for_scripts;
int bldr_tgt_is_java_tgt(const char* target);
list_handle_t bldr_ctl_push_tgt_scoped_bindings(bldr_opts_handle_t h, const char* target,
                                                mf_compat_variant_t variant, stg_area_t area);
void bldr_ctl_pop_tgt_scoped_bindings(list_handle_t saved, int kind);
/* The current expansion list (the parse's tables, or a pushed list). */
list_handle_t bldr_ctl_get_expansion_list(void);
void bldr_ctl_set_expansion_list(list_handle_t list);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_BLDR_OPTS_H */
