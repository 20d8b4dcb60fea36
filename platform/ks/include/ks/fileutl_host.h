/*
 * ks/fileutl_host.h - where a storage pathname lives: host-qualified and
 * network forms, host comparison, local-or-network tests and file-system
 * statistics.
 *
 * One "/" separates components.  "//host/path" is the network form of a
 * pathname: the path "/path" on the host "host"; there are no drive
 * letters.  Every call that fills a buffer takes its size and answers
 * FILEUTL_ST_TOO_SMALL rather than write past it.
 */
#ifndef KS_FILEUTL_HOST_H
#define KS_FILEUTL_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { FILEUTL_ST_TOO_SMALL = 1084 };

/* 1 when path is in the network form "//host/..." with a non-empty host. */
int fileutl_is_unc_pn(const char* path);
/* 1 when path is absolute (a local "/..." or the network form). */
int fileutl_is_abspn(const char* path);
/* The first "/" of path, or null. */
const char* fileutl_find_pname_sep_left(const char* path);

/* The host-qualified form "//<this host><absolute path>" of a local path,
 * or path itself when it is already in the network form.  0, or -1 with
 * errno (ERANGE when it does not fit, ENOENT for an empty path). */
int fileutl_where(const char* path, char* buf, size_t size);
/* Splits the network form into host and host path.  0, or -1 with errno
 * (EINVAL when path is not in the network form, ERANGE when a part does
 * not fit). */
int fileutl_strip_hostname(const char* path, char* host, size_t host_size, char* hpath,
                           size_t hpath_size);
/* Host, host path and global (network) path of a directory: a network
 * path names its own host; a local absolute path is on this host and its
 * global path is its host-qualified form.  0, or -1 with errno. */
int fileutl_path_locate(const char* path, char* host, size_t host_size, char* hpath,
                        size_t hpath_size, char* gpath, size_t gpath_size);

/* 1 when the two names denote the same host: equal ignoring case, equal
 * in their first label when only one is qualified, or both this host. */
int fileutl_hosts_equal(const char* a, const char* b);

/* File-system statistics, 48 bytes:
 *   OFFSET  SIZE  DESCRIPTION
 *   0       4     file-system type word
 *   4       4     block size in bytes
 *   8       8     blocks in all
 *   16      8     free blocks
 *   24      8     blocks free to unprivileged users
 *   32      8     file nodes in all
 *   40      8     free file nodes */
typedef struct fileutl_statfs_rec {
  uint32_t type;
  uint32_t bsize;
  uint64_t blocks;
  uint64_t bfree;
  uint64_t bavail;
  uint64_t files;
  uint64_t ffree;
} fileutl_statfs_rec_t;
/* 0, or -1 with errno. */
int fileutl_statfs(const char* path, fileutl_statfs_rec_t* rec);

/* The disk usage of the tree at path, in bytes: the blocks allocated to
 * every file and folder in it (each inode once, symbolic links not
 * followed below the root, other file systems not entered).  0, or -1 with errno (the
 * tree's root cannot be read; an unreadable folder inside it also fails,
 * so a size is never quietly short). */
int fileutl_du(const char* path, double* bytes);
/* The file system holding path: its host (this host's name) and location
 * (the folder where it is mounted).  0, or -1 with errno (ERANGE when a
 * part does not fit its buffer). */
int fileutl_get_location(const char* path, char* host, size_t host_size, char* location,
                         size_t location_size);

#ifdef __cplusplus
}
#endif

#endif /* KS_FILEUTL_HOST_H */
