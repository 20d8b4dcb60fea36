/*
 * tbs/file_type.h - file-typing rules: the candidate element types of a
 * file, best first.
 *
 * Rule files are the files named "*.magic" (in name order) in each folder
 * of the search path MAGIC_PATH (folders separated by ":"; unset: the
 * product's etc/magic folder).  A rule is one line:
 *
 *   type-name [type-name ...] : test [test ...]
 *
 * Tests: "-name PATTERN" (the leaf name matches the wildcard pattern),
 * "-dir", "-file", "-text" (a regular file whose first 1024 bytes hold no
 * NUL), "-binary", "-any".  A rule applies when all its tests hold; the
 * first rule that applies gives the candidates.  "#" starts a comment
 * line; a line that is no rule is skipped.
 */
#ifndef TBS_FILE_TYPE_H
#define TBS_FILE_TYPE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The candidates for path: at most `max` names (-2: all of the rule) in
 * a new vector of *count heap texts (free with tbs_file_type_free).  0,
 * or 1002 when no rule applies or there is no search path. */
int tbs_file_type(const char* path, int max, char*** types, int* count);
void tbs_file_type_free(char** types, int count);
/* The candidates that the rule text (the lines of one rule file) gives
 * for a file of the leaf name, kind ('d' directory, 't' text file, 'b'
 * binary file); the same results. */
int tbs_file_type_rules(const char* rules, size_t size, const char* leaf, char kind, int max,
                        char*** types, int* count);
/* The search path of the rules into buf: 0, or 1 when MAGIC_PATH is set
 * to an empty text (no search path) or the text does not fit. */
int tbs_file_type_path(char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* TBS_FILE_TYPE_H */
