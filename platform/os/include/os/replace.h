/*
 * os/replace.h - files rewritten whole under a lock, so a kill never tears
 * them and two writers never lose each other's change.
 *
 * A writer takes the write lock of "<dir>/<name>.lock" for its whole
 * read-change-write cycle, removes what killed writers left behind
 * ("<name>.tmp.*": only lock holders create them) and replaces the file:
 * a temporary "<name>.tmp.<pid>.<random>" beside it, synced, renamed over
 * it, and the folder synced so the rename itself survives a crash.
 */
#ifndef OS_REPLACE_H
#define OS_REPLACE_H

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Creates dir and every missing parent with mode; 0 or -1 with errno (the
 * failing path in *failed when it is not null). */
int os_make_dirs(const char* dir, mode_t mode, char* failed, size_t failed_size);

/* Opens (creating with mode) path and takes an open-file-description write
 * lock on the whole file.  With wait, blocks until granted; without, fails
 * with EAGAIN when another description holds it.  The descriptor (closing
 * it drops the lock) or -1 with errno and nothing left open: EINTR when a
 * signal ended the wait, ELOOP when path is a symbolic link (never
 * followed), EINVAL when it is not a regular file (a FIFO, a device: opened
 * without waiting, never read).  Any failure means the lock is NOT held. */
int os_lock_file(const char* path, mode_t mode, int wait);

/* Removes "<dir>/<name>.tmp.*", the temporary files of writers killed
 * while they held the name's lock; call it holding that lock.  The count
 * removed, or -1 with errno when the folder cannot be read. */
int os_remove_stale_tmp(const char* dir, const char* name);

/* A new regular file in dir with no name yet (O_TMPFILE added to flags),
 * so that data written whole gets its name in one step (os_link_unnamed)
 * and a writer killed meanwhile leaves nothing behind.  The descriptor, or
 * -1 with errno: ENOENT when dir is missing, EOPNOTSUPP where the system
 * makes no such file or has no /proc to name it through. */
int os_open_unnamed(const char* dir, int flags, mode_t mode);

/* Gives fd's unnamed file the name path; a name already there is kept
 * (EEXIST).  0, or -1 with errno. */
int os_link_unnamed(int fd, const char* path);

/* The same two relative to the directory descriptor dfd (AT_FDCWD: as
 * above): dir "." makes the file in dfd's own directory, and name is one
 * entry of it, so that a caller holding the directory open never walks its
 * path again. */
int os_open_unnamed_at(int dfd, const char* dir, int flags, mode_t mode);
int os_link_unnamed_at(int fd, int dfd, const char* name);

/* Called between the stages of a replacement ("mid": half the data
 * written; "before_rename"), so tests can kill a writer there. */
typedef void (*os_replace_stage_fn)(const char* stage);

/* Replaces "<dir>/<name>" with the n bytes of data (file mode mode) as
 * described above; the caller holds the name's lock.  *st (when not null)
 * gets the new file's fstat.  0, or -1 with errno: before the rename the
 * target is as it was and no temporary is left; -1 after it only when the
 * folder could not be synced (the new text is in place, not yet durable). */
int os_replace_file(const char* dir, const char* name, const void* data, size_t n, mode_t mode,
                    struct stat* st, os_replace_stage_fn stage);

/* As os_replace_file, with the data written by fill(fd, ctx) onto the new
 * file's descriptor (0, or -1 with errno), so that a large file is written
 * a piece at a time rather than made whole in memory first.  stage gets
 * "before_rename" only. */
typedef int (*os_replace_fill_fn)(int fd, void* ctx);
int os_replace_file_fill(const char* dir, const char* name, mode_t mode, struct stat* st,
                         os_replace_stage_fn stage, os_replace_fill_fn fill, void* ctx);

/* As os_replace_file_fill without the folder's sync: the new data is
 * synced before its name points at it, so a kill never tears the file, but
 * the rename survives a crash of the host only once the folder is synced
 * (os_sync_folder, or a later replacement in it).  For a write whose
 * folder the caller's next step syncs anyway. */
int os_replace_file_fill_unsynced_name(const char* dir, const char* name, mode_t mode,
                                       os_replace_fill_fn fill, void* ctx);

/* fsync of the folder dir, so the renames in it survive a crash; a file
 * system that does not sync folders is no fault.  0, or -1 with errno. */
int os_sync_folder(const char* dir);

/* As os_replace_file without its two syncs: a kill still never tears the
 * file, but a crash of the host may lose the new text or leave the file
 * empty.  For files whose loss costs little (a cache, a listing's record)
 * and which the caller syncs later in a group. */
int os_replace_file_unsynced(const char* dir, const char* name, const void* data, size_t n,
                             mode_t mode);

/* Output to a descriptor that writes to a regular file (standard output
 * sent to a file, say), done so that a kill never tears that file: the
 * file's pathname gets, beside it and renamed, what the file held ahead of
 * fd's offset (all of it when fd appends) followed by the n bytes of data,
 * with the file's mode; fd is then moved to the new file's end.  1 when so
 * written; 0 when fd writes to no file that its pathname still names (a
 * terminal, a pipe, a removed or hard-linked file) or the folder refuses a
 * new file there: nothing written, the caller writes through fd; -1 with
 * errno when writing failed, the file left as it was. */
int os_replace_output(int fd, const void* data, size_t n, os_replace_stage_fn stage);

#ifdef __cplusplus
}
#endif

#endif /* OS_REPLACE_H */
