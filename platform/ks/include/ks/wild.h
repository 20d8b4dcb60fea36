/*
 * ks/wild.h - file-name wildcard expansion and file-name patterns.
 */
#ifndef KS_WILD_H
#define KS_WILD_H

#include <stddef.h>

#include "ks/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Expands the wildcards of pattern (glob(3): "*", "?", "[...]"; hidden
 * names only when the pattern's component starts with ".") relative to dir
 * (null or "." for the current directory; an absolute pattern ignores it).
 * *result receives a heap text (stg_free) of the matches in sorted order,
 * separated by one blank, or a copy of the pattern when nothing matches.
 * 0, or -1 on exhaustion (*result null). */
int wild_glob(const char *pattern, const char *dir, char **result);

/* File-name patterns: a name, or a prefix and a suffix around one "%"
 * that stands for any (possibly empty) stem.  1 when name matches. */
int fileutl_patt_match(const char *pattern, const char *name);
/* 1 when name matches some pattern (char *) of the list. */
int fileutl_patt_list_match(list_handle_t patterns, const char *name);
/* The first pattern of the list that name matches, or null. */
const char *fileutl_patt_list_matched_cell(list_handle_t patterns, const char *name);

/* Absolute form of path (relative ones joined to the current directory,
 * "." and ".." components folded lexically) into buf.  0, or -1 with errno
 * (ERANGE when it does not fit). */
int fileutl_abspn(const char *path, char *buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* KS_WILD_H */
