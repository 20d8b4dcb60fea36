/*
 * mmake/bldr_macro.h - macro tables, definitions, references and their
 * expansion, and percent-pattern substitution.
 *
 * A macro scope is a list (ks/list.h) of tables; every lookup walks it from
 * the front and the first table holding the name with a non-null value
 * decides.  Texts returned by lookups belong to the table.
 */
#ifndef MMAKE_BLDR_MACRO_H
#define MMAKE_BLDR_MACRO_H

#include "mmake/mf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Origins of a table, as the `origin` function reports them. */
enum {
  BLDR_MACRO_ORIGIN_UNDEFINED = 0,
  BLDR_MACRO_ORIGIN_DEFAULT = 1,
  BLDR_MACRO_ORIGIN_ENVIRONMENT = 2,
  BLDR_MACRO_ORIGIN_ENV_OVERRIDE = 3,
  BLDR_MACRO_ORIGIN_FILE = 4,
  BLDR_MACRO_ORIGIN_COMMAND_LINE = 5,
  BLDR_MACRO_ORIGIN_OVERRIDE = 6,
  BLDR_MACRO_ORIGIN_AUTOMATIC = 7,
  BLDR_MACRO_ORIGIN_GNU_SCOPED = 8,
  BLDR_MACRO_ORIGIN_CALL_ARGS = 9
};
/* The word of an origin ("undefined", "default", ..., "" for 8 and 9). */
const char* bldr_macro_origin_word(int origin);

/* Macro flavors. */
enum { BLDR_MACRO_FLAVOR_STD = 0, BLDR_MACRO_FLAVOR_SUN = 1, BLDR_MACRO_FLAVOR_GNU = 2 };

/* One table: a name -> entry map in definition order. */
typedef struct bldr_macro_table {
  hash_ostr_t* hash;            /* name -> bldr_macro_entry_t; null until a first definition */
  size_t size_hint;             /* the map's starting size */
  int origin;                   /* BLDR_MACRO_ORIGIN_* */
  stg_area_t area;              /* where values are copied (MF_AREA_HEAP: the heap) */
  struct bldr_macro_lazy* lazy; /* entries still made on lookup, or null */
} bldr_macro_table_t;

typedef struct bldr_macro_entry {
  char* value; /* null counts as "not defined here" */
  int simple;  /* 1: already expanded, not expanded at reference */
  int owned;   /* the value lies in storage of the entry (cap bytes) */
  size_t cap;  /* bytes of that storage; a longer value moves it */
} bldr_macro_entry_t;

/* A pending definition: name, value and kind 0..8. */
typedef struct mf_macro_def {
  char* name;
  char* value;
  long kind;
} mf_macro_def_t;
enum {
  MF_MACDEF_PLAIN = 0,         /* "=" */
  MF_MACDEF_BSD_IMMEDIATE = 1, /* ":=" of the BSD-style dialects */
  MF_MACDEF_GNU_SIMPLE = 2,    /* ":=" of the GNU dialects */
  MF_MACDEF_SHELL = 3,         /* "!=" and ":sh=" */
  MF_MACDEF_APPEND = 4,        /* "+=" */
  MF_MACDEF_COND = 5,          /* "?=" */
  MF_MACDEF_DEFINE = 6,        /* multi-line define */
  MF_MACDEF_SCOPED_OVERRIDE = 7,
  MF_MACDEF_SCOPED_SIMPLE = 8
};

bldr_macro_table_t* bldr_macro_init_table(size_t size_hint, int origin, stg_area_t area);
int bldr_macro_term_table(bldr_macro_table_t* table);
void bldr_macro_define(bldr_macro_table_t* table, const char* name, const char* value, int simple);
void bldr_macro_define_unique(bldr_macro_table_t* table, const char* name, char* value);
const char* bldr_macro_lookup_in_table(bldr_macro_table_t* table, const char* name, int* simple);
const char* bldr_macro_lookup(list_handle_t list, const char* name, int* simple);
const char* bldr_macro_lookup_with_2_spellings(list_handle_t list, const char* name1,
                                               const char* name2, int* simple);
int bldr_macro_origin(list_handle_t list, const char* name);
bldr_macro_table_t* bldr_macro_nearest_table_for_macro(list_handle_t list, const char* name);
const char* bldr_macro_lookup_next_macro(bldr_macro_table_t* table, uint64_t* cursor, size_t size,
                                         char* name);
int bldr_macro_insert_gnu_scoped_macro_list(list_handle_t list, bldr_macro_table_t* table,
                                            stg_area_t area, list_handle_t override_defs);
int bldr_macro_compat_to_macro_flavor(mf_compat_variant_t variant);
/* Computes the value a definition stores (null: store nothing) in area;
 * 0 or the failing step's status.  A caller that defines the value and
 * frees it (area MF_AREA_HEAP) lets a macro grown by "+=" reuse its
 * entry's storage instead of leaving each longer copy in a parse area. */
int bldr_macro_perform_macro_def(const mf_macro_def_t* def, list_handle_t list, int flavor,
                                 stg_area_t area, char** value, int* simple);

/* Expansion. */
extern int bldr_macro_preserve_double_dollar;
extern int bldr_macro_have_double_dollar_tgts;
extern int bldr_macro_recurse_depth;
int bldr_macro_expand_flex_string(list_handle_t list, int flavor, mf_flex_string_t** fsp,
                                  int recursive, list_handle_t def_list, stg_area_t def_area);
int bldr_macro_expand_line_list(list_handle_t list, int flavor, const char* text, int recursive,
                                stg_area_t area, char** result, list_handle_t def_list,
                                stg_area_t def_area);
/* Expands a text of the BSD-style dialects (mode: what an undefined
 * variable does, see mmake/bsdmake.h). */
int bldr_macro_bsd_expand_line(list_handle_t list, int mode, const char* text, stg_area_t area,
                               char** result, list_handle_t def_list, stg_area_t def_area,
                               int recursive);
int bldr_macutl_expand_line_list(mf_compat_variant_t variant, list_handle_t list, int sgipmake,
                                 const char* text, int recursive, stg_area_t area, char** result,
                                 list_handle_t def_list, stg_area_t def_area);
int bldr_macro_find_in_str(int flavor, const char* text, const char* name);
int bldr_macutl_find_in_str(mf_compat_variant_t variant, int ignored, const char* text,
                            const char* name);
int bldr_macro_preparse_macro_reference(int flavor, const char* text, size_t* index);
int bldr_macutl_preparse_macro_ref(mf_compat_variant_t variant, const char* text, size_t* index);
int bldr_macro_find_tag(const char* text, size_t start, size_t end, const char* tags,
                        size_t* found);
int bldr_macro_exec_cmd(int flavor, int quiet, mf_flex_string_t** fsp);

/* Pattern substitution. */
void bldr_macro_chpat_parse_patstr(const char* pat, size_t len, const char** prefix,
                                   size_t* prefix_len, const char** suffix, size_t* suffix_len,
                                   int* no_percent);
int bldr_macro_chpat_match_pattern(const char* text, size_t word_start, size_t word_end,
                                   const char* prefix, size_t prefix_len, const char* suffix,
                                   size_t suffix_len, const char** stem, long* stem_len);
int bldr_macro_chpat(int flavor, mf_flex_string_t** value, mf_flex_string_t* pattern,
                     mf_flex_string_t* replacement, mf_flex_string_t** stem);

/* The Java class mapping of $(javaclasses DEST, SRC) (bldr_macro_java.cpp):
 * nonzero once the function was called in the process; the ".java" source
 * of an absolute ".class" pathname (a shared buffer) or null. */
int bldr_macro_efunc_have_javaclasses_mappings(void);
const char* bldr_macro_efunc_apply_javaclasses_to_class_path(const char* class_pn);
/* Test seam: drops the mapping, as in a new process. */
void bldr_macro_efunc_forget_javaclasses_mappings(void);

const imsg_catalog_t* _bldr_macro_mmake_msg_table_adr(void);

/* A table whose entries are made when first named.  `one` gives the value a
 * name would have (null: none; the text stays the context's until `done`);
 * `all` defines every entry in definition order.  Any use of the table but
 * a lookup of one name defines them all first. */
typedef struct bldr_macro_lazy_ops {
  const char* (*one)(void* ctx, const char* name);
  void (*all)(void* ctx, bldr_macro_table_t* table);
  void (*done)(void* ctx);
} bldr_macro_lazy_ops_t;
void bldr_macro_set_lazy(bldr_macro_table_t* table, const bldr_macro_lazy_ops_t* ops, void* ctx);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_BLDR_MACRO_H */
