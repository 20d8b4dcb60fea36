/*
 * os/clone.h - a private copy of a file under a new name: a reflink where
 * the file system offers one, else a byte copy.  Never a hard or symbolic
 * link, so a later write to either file leaves the other as it was.
 */
#ifndef OS_CLONE_H
#define OS_CLONE_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Copies src to dst: written to a temporary beside dst (never following a
 * link there), synced, given mode and src's modification time, and renamed
 * over dst, so a kill leaves dst as it was or whole.  *cloned (when not
 * null) tells a reflink from a copy.  0, or -1 with errno and no temporary
 * left behind. */
int os_clone_file(const char* src, const char* dst, mode_t mode, int* cloned);

#ifdef __cplusplus
}
#endif

#endif /* OS_CLONE_H */
