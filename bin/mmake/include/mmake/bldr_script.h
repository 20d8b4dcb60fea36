/*
 * mmake/bldr_script.h - a target's actual build script: the template
 * expanded with the target's automatic macros and the make program's
 * tables, search-path substitution, the script hash, and the comparison
 * and difference against a script a configuration record holds.
 *
 * A script is a list of instance scripts; an instance script is a list of
 * bldr_script_line_t * (text and attribute).  A recorded script is an array
 * of strings, one per instance script, its lines ended by newlines.
 */
#ifndef MMAKE_BLDR_SCRIPT_H
#define MMAKE_BLDR_SCRIPT_H

#include <stdint.h>

#include "ks/hash.h"
#include "mmake/mf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Longest line that substitution accepts, and longest word of a line. */
enum { BLDR_SCRIPT_MAX_LINE = 80000, BLDR_SCRIPT_MAX_WORD = 1023 };

typedef struct bldr_script_line {
  const char* text; /* may hold embedded newlines */
  uint32_t attr;    /* BLDR_SCRIPT_LINE_ALWAYS: runs even when scripts are not run */
} bldr_script_line_t;
enum { BLDR_SCRIPT_LINE_ALWAYS = 1 };

/* The actual lines of one instance (and, in the BSD-style dialects, the
 * lines after "..." in *deferred); 0, or 1 on failure with both null.
 * macros_used, when given, collects the definitions the lines referred to
 * (texts "name=value" in area). */
int bldr_script_compute_actual(list_handle_t tmpl, const char* tgt_pn, const char* imp_dep,
                               list_handle_t ood_list, list_handle_t dep_list,
                               list_handle_t bogus_list, const char* member, int32_t inst_flags,
                               stg_area_t area, list_handle_t macros_used, const char* stem,
                               list_handle_t* actual, list_handle_t* deferred);
/* Releases an instance script or a whole script made in area (in the heap
 * the lines and their texts; elsewhere only the handles go). */
void bldr_script_free_lines(list_handle_t* lines, stg_area_t area);
void bldr_script_free(list_handle_t* script, stg_area_t area);
/* An empty heap list for a script or its lines, one a released script left
 * when there is one. */
list_handle_t bldr_script_new_list(void);
/* Whether .POSIX was given (zarv then does not run $(MAKE) lines always). */
void bldr_script_set_posix(int posix);

/* Substitution table: hash_str keyed by makefile name, the slot holding a
 * const char * found pathname.  0 or -1 after a message. */
int bldr_script_vpath_subst(list_handle_t script, hash_table_t* subst, stg_area_t area,
                            list_handle_t* out);
int bldr_script_vpath_subst_line(char* line, size_t size, hash_table_t* subst);
list_handle_t bldr_script_copy_lists(list_handle_t script, stg_area_t area);

int bldr_script_hash(list_handle_t script, uint32_t* hash);
/* 0 equal, 1 different. */
int bldr_script_compare(list_handle_t script, const char* const* recorded, int count);
/* Prints the difference of the recorded first string and the script. */
void bldr_script_diff(list_handle_t script, const char* const* recorded, int count);

const imsg_catalog_t* _bldr_script_mmake_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_BLDR_SCRIPT_H */
