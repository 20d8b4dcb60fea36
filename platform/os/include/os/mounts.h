/*
 * os/mounts.h - what kind of storage holds a pathname: a removable block
 * device, or a network file system mounted "soft" (whose writes may be
 * dropped when the server is slow).  View creation refuses both.
 */
#ifndef OS_MOUNTS_H
#define OS_MOUNTS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the file system holding path (or its nearest existing ancestor)
 * lies on a block device that sysfs marks removable, else 0.  sysfs_root
 * is "/sys" when null. */
int os_path_is_removable(const char* path, const char* sysfs_root);
/* 1 when path (made absolute by the caller) lies on an NFS mount with the
 * "soft" option, as the mount table says (mountinfo: the table's
 * pathname, "/proc/self/mountinfo" when null), else 0. */
int os_path_is_softmnt(const char* path, const char* mountinfo);
/* The same answer from the n bytes of a mount table's text. */
int os_mountinfo_is_soft(const char* text, size_t n, const char* path);

#ifdef __cplusplus
}
#endif

#endif /* OS_MOUNTS_H */
