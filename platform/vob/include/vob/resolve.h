/*
 * vob/resolve.h - resolving a path name to its absolute form.
 *
 * Resolution is lexical: a relative name is joined to the current
 * directory and "." and ".." components are folded; symbolic links are not
 * followed.  The flags are accepted and change nothing here.
 */
#ifndef VOB_RESOLVE_H
#define VOB_RESOLVE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 and buf filled; -1 with errno (ERANGE: does not fit, ENOENT: empty). */
int vob_resolve_abspn_cond(const char* pn, char* buf, size_t size, unsigned flags);

#ifdef __cplusplus
}
#endif

#endif /* VOB_RESOLVE_H */
