/*
 * os/stgprot.h - re-protecting a storage directory tree: owner, group and
 * mode bits of every entry, never through a symbolic link.
 *
 * The walk does not follow links (a link in the storage cannot redirect a
 * change to what it names): a link's own owner and group change, its mode
 * never does, and each entry is changed by name relative to the directory
 * the walk found it in, without following a final link.
 */
#ifndef OS_STGPROT_H
#define OS_STGPROT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct server_protect_spec {
  int64_t uid;        /* new owner; -1 keeps it */
  int64_t gid;        /* new group; -1 keeps it */
  uint32_t mask;      /* mode bits to change (07777 at most; 0: none) */
  uint32_t value;     /* their values for files */
  uint32_t dir_value; /* their values for directories */
} server_protect_spec_t;

/* Re-protects root and everything below it.  0, or -1 with errno of the
 * first entry that could not be changed (the walk changes the others);
 * *failures (when given) counts them. */
int server_protect_tree(const char* root, const server_protect_spec_t* spec, int* failures);
/* One entry, its final link not followed; 0 or -1 with errno. */
int server_protect_fsobj(const char* path, const server_protect_spec_t* spec);
/* Whether the file system of path keeps access-control lists that the
 * storage protection must carry: never here (0 in *answer). */
int nt_fs_has_acl(const char* path, int* answer);

#ifdef __cplusplus
}
#endif

#endif /* OS_STGPROT_H */
