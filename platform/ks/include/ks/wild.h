/*
 * ks/wild.h - wildcard expansion of command lines and file names, and
 * file-name patterns.
 *
 * The line is split into items as the command-line parsing service splits
 * it (blanks separate, quotes group, a backslash takes the next character).
 * An item holding an unquoted "*", "?" or "[" is a pattern: it is replaced
 * by the names it matches, sorted, relative to a directory.  Every other
 * item is kept as written.  The expanded line quotes each generated name
 * that holds a blank, a quote or a backslash, so that splitting it again
 * gives the same names.
 */
#ifndef KS_WILD_H
#define KS_WILD_H

#include <stddef.h>

#include "ks/list.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  WILD_OK = 0,
  WILD_ERROR = -1,   /* the line cannot be split (an unclosed quote) or no memory */
  WILD_NO_MATCH = -6 /* a pattern matched no name */
};

/* Expands `line` against directory `dir` (null or "" for the current one).
 * *out receives the expanded line on the heap (stg_free releases it), or
 * null when nothing was expanded and the line stands as it is.  On a
 * nonzero result *out is null. */
int wild_glob(const char* line, const char* dir, char** out);

/* Nonzero when `text` holds an unquoted wildcard character. */
int wild_has_wildcard(const char* text);

/* File-name patterns: a name, or a prefix and a suffix around one "%"
 * that stands for any (possibly empty) stem.  1 when name matches. */
int fileutl_patt_match(const char* pattern, const char* name);
/* 1 when name matches some pattern (char *) of the list. */
int fileutl_patt_list_match(list_handle_t patterns, const char* name);
/* The first pattern of the list that name matches, or null. */
const char* fileutl_patt_list_matched_cell(list_handle_t patterns, const char* name);

/* Absolute form of path (relative ones joined to the current directory,
 * "." and ".." components folded lexically) into buf.  0, or -1 with errno
 * (ERANGE when it does not fit). */
int fileutl_abspn(const char* path, char* buf, size_t size);

/* Leaf-name patterns: "*" any run, "?" any one character, "[set]" one of
 * the set (ranges "a-z", a leading "!" negates), a backslash quotes the
 * next character.  wild_compile_pattern writes the compiled form into
 * `compiled` (size bytes) and returns its length, or -1 for a pattern
 * that is malformed (an unclosed set, a trailing backslash, an empty set)
 * or does not fit.  wild_match returns 1 when name matches; flags bit 0
 * makes "*" and "?" stop at "/". */
int wild_compile_pattern(const char* pattern, char* compiled, size_t size);
int wild_match(const char* compiled, const char* name, int flags);

#ifdef __cplusplus
}
#endif

#endif /* KS_WILD_H */
