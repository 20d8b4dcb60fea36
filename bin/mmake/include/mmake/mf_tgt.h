/*
 * mmake/mf_tgt.h - the target table that one makefile parse produces:
 * entries (one per name), rule instances, the special lists (suffixes,
 * search paths, vpath directives, pattern rules, main and recursive
 * targets) and the accessors the build engine reads them through.
 */
#ifndef MMAKE_MF_TGT_H
#define MMAKE_MF_TGT_H

#include <stdint.h>

#include "ks/list.h"
#include "ks/stg.h"
#include "mmake/mf.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mf_tgt_ent mf_tgt_ent_t;

typedef struct mf_tgt_inst {
  list_handle_t bld_script; /* command lines (interned), or null */
  list_handle_t dep_list;   /* dependency names (table keys), or null */
  list_handle_t bogus_dep_list;
  list_handle_t script_dep_list; /* built on first request */
  const char* imp_dep;
  const char* tgt_base_pname;
  const char* member_name; /* archive member of the instance */
  list_handle_t cotargets;
  mf_tgt_ent_t* entry;
  /* The two words side by side: no padding after either. */
  int32_t inst_flags;
  int32_t java_cycle_member;
} mf_tgt_inst_t;

enum {
  MF_TGT_INST_PATTERN = 1,
  MF_TGT_INST_DEFAULT = 2,
  MF_TGT_INST_TERMINAL = 4,
  MF_TGT_INST_INFERRED = 8
};

/* A makefile's every name has an entry: its flags (0 or 1; validation -1,
 * 0 or 1) take a byte each, so an entry is five words. */
struct mf_tgt_ent {
  list_handle_t instances;
  int8_t defined_as_target, is_a_dependency, multiple_valid, multiple_defined, implicit_target,
      inference_done, archive_tgt, has_script;
  const char* tgt_act_pn;
  int8_t validation, declared_phony, declared_precious, sibs_affect_reuse;
  const char* static_stem;
};

typedef struct mf_tgt_pattern_rule {
  const char* pattern;
  mf_tgt_inst_t* inst;
} mf_tgt_pattern_rule_t;

typedef struct mf_tgt_vpath {
  const char* pattern;
  list_handle_t dirs;
} mf_tgt_vpath_t;

typedef struct mf_tgt_suff_path {
  list_handle_t dirs;
  int32_t merged;
} mf_tgt_suff_path_t;

/* Table and current handle. */
mf_tgt_table_t* mf_tgt_set_tgt_table_handle(mf_tgt_table_t* table);
mf_tgt_table_t* mf_tgt_set_tgt_table_handle_from_st_handle(mf_st_handle_t* st);
mf_tgt_table_t* mf_tgt_fetch_tgt_table_handle(void);
list_handle_t mf_tgt_copy_dep_list(mf_tgt_table_t* table, list_handle_t list, int dedupe);
mf_compat_variant_t mf_tgt_table_variant(mf_tgt_table_t* table);
stg_area_t mf_tgt_table_area(mf_tgt_table_t* table);

/* Entries: null when the name is not in the table. */
mf_tgt_ent_t* mf_tgt_lookup(mf_tgt_table_t* table, const char* name);
/* Walks the names in insertion order: *cursor starts at 0; null at the end. */
const char* mf_tgt_next_name(mf_tgt_table_t* table, size_t* cursor, mf_tgt_ent_t** entry);
mf_tgt_ent_t* mf_tgt_fetch_tgt_handle(const char* tgt_pn);
int mf_tgt_mult_instances_valid(mf_tgt_table_t* table, mf_tgt_ent_t* entry);
int mf_tgt_is_archive(mf_tgt_table_t* table, mf_tgt_ent_t* entry);
int mf_tgt_has_script(mf_tgt_table_t* table, mf_tgt_ent_t* entry);
int mf_tgt_is_implicit_target(mf_tgt_table_t* table, mf_tgt_ent_t* entry);
int mf_tgt_precious_tgt(mf_tgt_table_t* table, mf_tgt_ent_t* entry);
int mf_tgt_is_phony(mf_tgt_ent_t* entry);
int mf_tgt_is_precious(mf_tgt_ent_t* entry);
const char* mf_tgt_act_pn(mf_tgt_table_t* table, mf_tgt_ent_t* entry);
int mf_tgt_is_undefined_phony_dependency(const char* tgt_pn);
int mf_tgt_has_cotargets(mf_tgt_table_t* table, const char* tgt_pn, list_handle_t* cotargets);
int mf_tgt_is_recurs_make(mf_tgt_table_t* table, const char* name);

/* Instances (cursor 0 starts; 0 as a result ends). */
int mf_tgt_next_instance(mf_tgt_table_t* table, mf_tgt_ent_t* entry, int cursor);
list_handle_t mf_tgt_get_bld_script(mf_tgt_table_t* table, mf_tgt_ent_t* entry, int cursor);
list_handle_t mf_tgt_get_dep_list(mf_tgt_table_t* table, mf_tgt_ent_t* entry, int cursor);
list_handle_t mf_tgt_get_bogus_dep_list(mf_tgt_table_t* table, mf_tgt_ent_t* entry, int cursor);
const char* mf_tgt_get_imp_dep(mf_tgt_table_t* table, mf_tgt_ent_t* entry, int cursor);
const char* mf_tgt_get_tgt_base_pname(mf_tgt_table_t* table, mf_tgt_ent_t* entry, int cursor);
const char* mf_tgt_get_member_name(mf_tgt_table_t* table, mf_tgt_ent_t* entry, int cursor);
int mf_tgt_get_inst_flags(mf_tgt_table_t* table, mf_tgt_ent_t* entry, int cursor);
void mf_tgt_set_dep_list(mf_tgt_table_t* table, mf_tgt_ent_t* entry, int cursor,
                         list_handle_t list);
list_handle_t mf_tgt_get_script_dep_list(mf_tgt_table_t* table, mf_tgt_ent_t* entry, int cursor);

/* Goals, lists and walks. */
list_handle_t mf_tgt_default_goal_list(mf_tgt_table_t* table);
list_handle_t mf_tgt_root_tgt_list(mf_tgt_table_t* table);
list_handle_t mf_tgt_suffix_list(mf_tgt_table_t* table);
list_handle_t mf_tgt_pattern_rules(mf_tgt_table_t* table); /* of mf_tgt_pattern_rule_t * */
list_handle_t mf_tgt_vpath_list(mf_tgt_table_t* table);    /* of mf_tgt_vpath_t * */
list_handle_t mf_tgt_path_list(mf_tgt_table_t* table);
list_handle_t mf_tgt_main_tgt_list(mf_tgt_table_t* table);
list_handle_t mf_tgt_recursive_makes(mf_tgt_table_t* table);
const char* mf_tgt_null_suffix(mf_tgt_table_t* table);
/* The suffix search path of `suffix`, or null. */
mf_tgt_suff_path_t* mf_tgt_suffix_path(mf_tgt_table_t* table, const char* suffix);
/* Walks the suffixes that have a search path, in declaration order. */
const char* mf_tgt_next_suffix_path(mf_tgt_table_t* table, size_t* cursor,
                                    mf_tgt_suff_path_t** path);
int mf_tgt_next_implicit_tgt(mf_tgt_table_t* table, size_t* iterator, size_t size, char* buffer,
                             mf_tgt_ent_t** entry);

/* File location.  Existence statuses: 0 exists, 1002 does not, another
 * value an error.  Search lists are new heap lists of the table's interned
 * directory names: the caller destroys the list, never its items. */
int mf_tgt_obj_exists(const char* name);
list_handle_t mf_tgt_search_list(mf_tgt_table_t* table, const char* name);
list_handle_t mf_tgt_vpath_dirs(mf_tgt_table_t* table, const char* name);
/* 0 (located set), 1002 not found, 1001 out of memory, or the probe's
 * error.  The GNU form counts a mentioned dependency as known too. */
int mf_tgt_locate_dep(mf_tgt_table_t* table, const char* name, const char** located);
int mf_tgt_locate_gnu_dep(mf_tgt_table_t* table, const char* name, const char** located);
/* 1 found as named, 2 a search candidate is a table target, 3 a search
 * candidate exists (located is then valid until the next call), 0 not
 * found, -1 error. */
int mf_tgt_va_file(const char* name, mf_tgt_table_t* table, int search, int table_check,
                   const char** located);

/* Validation: 0 valid (entry set), 1 neither a target nor a file, 2
 * invalid.  The result is kept in the entry, so a name is validated once. */
int mf_tgt_validate_tgt(mf_tgt_table_t* table, const char* tgt_pn, mf_tgt_ent_t** entry);
void mf_tgt_claim_tgt_was_validated(mf_tgt_table_t* table, const char* tgt_pn);
/* 0 with the implied dependency of the name, non-zero when none. */
int mf_tgt_get_inference_dep(mf_tgt_table_t* table, const char* tgt_pn, const char** imp_dep);
/* The parse handle's accessors: 0, 1002 (not a target nor a file) or 1001. */
int mf_get_tgt_handle(mf_st_handle_t* h, const char* tgt_pn, mf_tgt_ent_t** entry);
int mf_tgt_inference_dep(mf_st_handle_t* h, mf_tgt_ent_t* entry, size_t size, char* buffer);

/* Target groups and the Java source of a .class target. */
int mf_tgt_sibs_affect_reuse(mf_tgt_table_t* table, const char* tgt_pn);
void mf_tgt_claim_sibs_affect_reuse(mf_tgt_table_t* table, const char* tgt_pn);
void mf_tgt_require_tgt_group_consistency(mf_tgt_table_t* table, const char* tgt_pn);
int mf_tgt_sibling_ignored_for_reuse(const char* tgt_pn);
int mf_tgt_no_do_for_sibling(const char* tgt_pn);
int mf_tgt_no_wink_in(const char* tgt_pn);
void mf_tgt_dissolve_tgt_group(mf_tgt_table_t* table, mf_tgt_ent_t* entry);
void mf_tgt_require_class_java_dependency(mf_tgt_table_t* table, const char* class_tgt_pn,
                                          const char* java_abs_pn);
int mf_tgt_lookup_class_java_dependency(mf_tgt_table_t* table, const char* class_tgt_pn,
                                        const char** java_abs_pn);

void mf_tgt_set_java_audits(void);
int mf_tgt_get_java_audits(void);

/* Automatic macros of one target and instance (mf_tgt_automac.cpp): a new
 * table of origin "automatic" in area (null on failure); the caller ends it
 * with bldr_macro_term_table.  special_macdef: 1 when "name=value" defines
 * an automatic macro of the dialect. */
struct bldr_macro_table* mf_tgt_create_special_mactab(
    mf_compat_variant_t variant, const char* tgt_pn, const char* imp_dep, list_handle_t ood_list,
    list_handle_t dep_list, list_handle_t extra_ood_list, const char* member, int32_t inst_flags,
    stg_area_t area, const char* stem);
/* The same table over the caller's lists as they stand: they must outlive
 * the table and stay unchanged while it lives (no copy of their items is
 * made unless a macro needs them). */
struct bldr_macro_table* mf_tgt_create_special_mactab_over(
    mf_compat_variant_t variant, const char* tgt_pn, const char* imp_dep, list_handle_t ood_list,
    list_handle_t dep_list, list_handle_t extra_ood_list, const char* member, int32_t inst_flags,
    stg_area_t area, const char* stem);
/* Every live table made over borrowed lists copies their items now. */
void mf_tgt_take_borrowed_lists(void);
int mf_tgt_special_macdef(const char* text, mf_compat_variant_t variant);

/* Dependency-list expansion (mf_tgt_deps.cpp): the instance's dependency
 * texts expanded with the target's automatic macros, globbed (also in the
 * search directories), split and entered in the table; null when nothing
 * remains or after a failure. */
list_handle_t mf_tgt_expand_dep_list(mf_tgt_table_t* table, mf_tgt_ent_t* entry, int cursor,
                                     const char* tgt_pn, list_handle_t deps, stg_area_t area);

/* .JAVAC class-dependency cycle groups (mf_tgt_javac.cpp): 0 when the group
 * exists afterwards, 1001 after an internal error. */
int mf_tgt_require_java_class_dependency_cycle_target_group(mf_tgt_table_t* table,
                                                            list_handle_t members,
                                                            list_handle_t cycle_deps);
const char* mf_tgt_java_cycle_member_build_script_end_string(void);

/* Debug dumps on standard output. */
void mf_tgt_dump_list_ent(list_handle_t list);
int mf_tgt_dump_tgt_ent(mf_tgt_ent_t* entry);

/* Rule definitions (on the table under construction). */
int mf_tgt_depends_rule(list_handle_t targets, list_handle_t deps, list_handle_t script,
                        int double_colon, const char* stem);
void mf_tgt_static_pattern_rule(list_handle_t targets, const char* pattern,
                                list_handle_t dep_patterns, list_handle_t script, int double_colon);
/* `name` is the table's key for the entry (kept, not copied). */
void mf_tgt_utl_declare_target(const char* name, mf_tgt_ent_t* entry, stg_area_t area,
                               int as_target, int multiple_valid, const char* stem);
mf_tgt_inst_t* mf_tgt_create_inst_desc(mf_tgt_table_t* table, mf_tgt_ent_t* entry,
                                       list_handle_t deps, list_handle_t script,
                                       const char* imp_dep);
void mf_tgt_augment_inst(mf_tgt_table_t* table, const char* tgt, mf_tgt_inst_t* inst,
                         list_handle_t script, list_handle_t deps);
list_handle_t mf_tgt_copy_cmd_list(mf_tgt_table_t* table, list_handle_t script);
list_handle_t mf_tgt_utl_copy_dep_list(mf_tgt_table_t* table, list_handle_t deps, int dedupe);
const char* mf_tgt_enter_dep_in_table(mf_tgt_table_t* table, const char* name);
int mf_tgt_is_real_tgt(const char* name, mf_compat_variant_t variant);
void mf_tgt_strip_redundant_prefix(list_handle_t list, mf_compat_variant_t variant);
int mf_tgt_utl_targets_belong_to_same_mf_group(mf_tgt_table_t* table, const char* t1,
                                               const char* t2);

/* Archive members. */
int mf_tgt_split_lib_member(const char* name, char* lib, size_t lib_size, char* member,
                            size_t member_size, mf_compat_variant_t variant);
int mf_tgt_must_split_archive_list(const char* text, mf_compat_variant_t variant);
int mf_tgt_chk_archive_tgt(mf_tgt_table_t* table, const char* name, list_handle_t deps,
                           list_handle_t script, const char** key);
int mf_tgt_archive_def(mf_tgt_table_t* table, const char* lib, const char* member,
                       list_handle_t deps, list_handle_t script, const char** key);

/* Special declarations (on the table under construction). */
int mf_tgt_def_suffixes(const char* name, list_handle_t list);
int mf_tgt_def_precious(const char* name, list_handle_t list);
int mf_tgt_declare_phony_targets(list_handle_t list);
int mf_tgt_def_main_tgt(const char* name, list_handle_t list);
int mf_tgt_def_recurs(const char* name, list_handle_t list);
int mf_tgt_def_null_tgt(const char* name, list_handle_t list);
int mf_tgt_all_path(list_handle_t list);
int mf_tgt_suff_path(const char* suffix, list_handle_t list);
int mf_tgt_gnu_vpath(const char* pattern, list_handle_t dirs);

/* The parse handle's accessors over its target table (statuses 0 and 1001;
 * cursors start at 0 and come back 0 at the end). */
int mf_next_root_tgt(mf_st_handle_t* h, int* cursor, size_t size, char* buffer);
int mf_next_default_goal_tgt(mf_st_handle_t* h, int* cursor, size_t size, char* buffer);
int mf_next_tgt_rule(mf_st_handle_t* h, mf_tgt_ent_t* e, int* inst);
int mf_tgt_rule_script(mf_st_handle_t* h, mf_tgt_ent_t* e, int inst, size_t size, char* buffer);
int mf_tgt_rule_next_dep(mf_st_handle_t* h, mf_tgt_ent_t* e, int inst, int* cursor, size_t size,
                         char* buffer);
int mf_get_special_handle(mf_st_handle_t* h, const char* name, list_handle_t* list);
int mf_next_implicit_tgt(mf_st_handle_t* h, size_t* cursor, size_t size, char* buffer,
                         mf_tgt_ent_t** entry);
int mf_double_colon_tgt(mf_st_handle_t* h, mf_tgt_ent_t* e);
int mf_tgt_declared_precious(mf_st_handle_t* h, mf_tgt_ent_t* e);

extern mf_tgt_table_t* mf_tgt_parse_table;
/* Nonzero: the scanners print every rule matched and token returned. */
extern int mf_scan_trace_tokens;
/* Nonzero: the parse driver prints the logical lines of the makefiles
 * (after conditionals and includes) with file and line instead of parsing. */
extern int mf_tgt_print_lines;
extern int mf_tgt_parsing_builtins;

const imsg_catalog_t* _mf_tgt_mmake_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_MF_TGT_H */
