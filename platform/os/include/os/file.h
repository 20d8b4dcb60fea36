/*
 * os/file.h - 64-bit file I/O and byte-range locks on Linux.
 *
 * Locks are open-file-description locks (F_OFD_SETLK): they belong to the
 * open file description, not to the process, so closing another descriptor
 * of the same file does not drop them, and two descriptions conflict even
 * inside one process.  They are released when the last descriptor of the
 * description is closed.
 */
#ifndef OS_FILE_H
#define OS_FILE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* open(2) with O_CLOEXEC added; -1 with errno. */
int os_open(const char* path, int flags, mode_t mode);
/* Reads up to n bytes at off, retrying short reads; the count (short only
 * at end of file) or -1 with errno. */
ssize_t os_pread_full(int fd, void* buf, size_t n, int64_t off);
/* Writes all n bytes at off (or at the current position for
 * os_write_full); 0 or -1 with errno (ENOSPC for a write that made no
 * room). */
int os_pwrite_full(int fd, const void* buf, size_t n, int64_t off);
int os_write_full(int fd, const void* buf, size_t n);
/* The file's size; 0 or -1 with errno. */
int os_file_size(int fd, int64_t* size);
/* fsync(2) / fdatasync(2) retried on EINTR; 0 or -1 with errno. */
int os_fsync(int fd);
int os_fdatasync(int fd);
/* Starts writing the file's dirty pages to the device without waiting
 * (sync_file_range(2) with SYNC_FILE_RANGE_WRITE): a hint that lets several
 * files' writes overlap before each is synced; it makes nothing durable.
 * 0 or -1 with errno. */
int os_start_writeback(int fd);
/* fsync (data_only: fdatasync) of each of fds[0..n) (-1 skipped), up to
 * four at once: each file is as durable as by its own call, but the device
 * flushes that wait together are served as one instead of one after
 * another.  errs[k] (when given) gets 0 or the errno of fds[k]'s sync; 0
 * when every sync succeeded, else -1 with errno of one that failed. */
int os_sync_all(const int* fds, size_t n, int data_only, int* errs);

enum { OS_LOCK_UNLOCK = 0, OS_LOCK_READ = 1, OS_LOCK_WRITE = 2 };

/* Locks (or unlocks) len bytes from off (len 0: to the end of the file,
 * however it grows).  With wait, blocks until granted (EINTR ends the
 * wait); without, fails at once with EAGAIN when another description holds
 * a conflicting lock.  0 or -1 with errno. */
int os_lock_range(int fd, int mode, int64_t off, int64_t len, int wait);
/* 1 when another description holds a lock conflicting with mode on the
 * range, 0 when not, -1 with errno. */
int os_lock_conflicts(int fd, int mode, int64_t off, int64_t len);

/* Copies in from its current position to end of file onto out at its
 * current position, retrying short and interrupted transfers.  0, or -1
 * with errno and *write_failed (when not null) telling a failed write
 * from a failed read. */
int os_copy_fd(int in, int out, int* write_failed);

#ifdef __cplusplus
}

#include <string>

/* Appends to out everything from fd's current position to end of file,
 * retrying interrupted reads.  With max nonzero, fails with EFBIG once more
 * than max bytes were read (reading at most max + 1).  0, or -1 with errno;
 * what was read stays in out. */
int os_read_all(int fd, std::string& out, size_t max = 0);

#include <string_view>
#include <vector>

/* The lines of a text read whole, without their newlines: the last line
 * may lack one, and a final newline starts no further line.  Views into
 * text. */
std::vector<std::string_view> os_text_lines(std::string_view text);

/* The real name of path (as realpath gives it), kept process-wide by name
 * while a status of the name finds the same file (device and inode): a
 * command names thousands of files in a few folders, and each resolution
 * reads every component's link.  A folder that is no link, in a parent
 * already kept, is the parent's answer and its own name.  False (real
 * untouched) when path does not resolve; such a name is asked again. */
bool os_real_path_kept(const std::string& path, std::string* real);
#endif

#endif /* OS_FILE_H */
