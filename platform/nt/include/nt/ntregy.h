/*
 * nt/ntregy.h - driver parameters of the versioning file system.
 *
 * This platform has no versioning file-system driver; its parameters read
 * as 0 (parameter 23, the case settings: 0 means case-sensitive).
 */
#ifndef NT_NTREGY_H
#define NT_NTREGY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { NTREGY_KFS_PARAM_CASE = 23 };

/* 0 and the value stored (size bytes, at most 8), or nonzero for an
 * unknown parameter or a bad size. */
int ntregy_get_kfs_param(int param, void* value, size_t size, int flags);

/* Persistent repository tags, mounted again at log-on: one tag per line
 * in the user's file $HOME/.tolvane_persistent_vobs (rewritten beside
 * itself and renamed).  Adding a tag listed already changes nothing; a
 * null tag removes every tag.  0, or 1001 when the file cannot be read or
 * written (or HOME is unset). */
int ntregy_add_persistent_vob(const char* tag);
int ntregy_remove_persistent_vob(const char* tag);
/* The listed tags, one per line, into a new malloc text (null when none). */
int ntregy_list_persistent_vobs(char** text);

#ifdef __cplusplus
}
#endif

#endif /* NT_NTREGY_H */
