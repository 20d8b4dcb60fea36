/*
 * mmake/bsdmake.h - the BSD-style dialects' variable references
 * ($c, $(name:modifiers), ${name:modifiers}), their conditional expressions,
 * the glob matcher of ":M"/":N" and one-shell job scripts.
 *
 * Statuses: 0 success, 1001 failure after a message, 1002 undefined.
 */
#ifndef MMAKE_BSDMAKE_H
#define MMAKE_BSDMAKE_H

#include "mmake/mf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What an undefined variable does: yields nothing, is an error, or the
 * reference is copied as written. */
enum { BSDMAKE_MODE_EMPTY = 0, BSDMAKE_MODE_ERROR = 1, BSDMAKE_MODE_KEEP = 2 };

/* Evaluates the reference at text (text[0] is the "$").  *len receives the
 * reference length (meaningful with 0 and 1002); on 0 *result the value in
 * area, else null.  With def non-null *def receives "name=stored value"
 * ("name=" when undefined) in def_area. */
int bsdmake_var_eval(list_handle_t list, const char* text, int mode, stg_area_t area, char** result,
                     size_t* len, char** def, stg_area_t def_area, int recursive);
/* Expands every reference of text; 0 with *result in area, or 1001. */
int bsdmake_var_expand_line(list_handle_t list, const char* text, int mode, stg_area_t area,
                            char** result, list_handle_t def_list, stg_area_t def_area,
                            int recursive);
/* 0 when a reference of text has exactly that name, 1002 when none has,
 * 1001 after an unclosed reference. */
int bsdmake_var_find_in_str(const char* text, const char* name);
/* 1 when the whole string matches the glob pattern. */
int Str_Match(const char* string, const char* pattern);

/* One script for "/bin/sh" or "/bin/csh" from a build script (lines ending
 * in newlines).  0 with *result valid until the next call (the module owns
 * it), or 1001 with null. */
int bsdmake_job_one_shell_script(const char* shell, const char* script, int silent, int ignore,
                                 int skip_first, const char** result);
/* "-" then "e" unless ignoring, then "v" unless silent, as a heap copy. */
int bsdmake_job_shell_flags(const char* shell, int silent, int ignore, char** result);

/* The condition evaluator bsdmake_cond_eval_expr is declared with the
 * conditional directives in mmake/mf_io.h. */

const imsg_catalog_t* _bsdmake_mmake_msg_table_adr(void);
const imsg_catalog_t* _bsdmake_job_mmake_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_BSDMAKE_H */
