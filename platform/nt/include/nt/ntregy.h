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

#ifdef __cplusplus
}
#endif

#endif /* NT_NTREGY_H */
