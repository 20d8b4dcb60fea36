/*
 * ks/fileutl.h - files, temporary files, system and time helpers.
 *
 * Temporary files live in one private directory per process, created on
 * first use with mode 0700 under $TMPDIR (or /tmp) and removed with its
 * files when the process that made it exits normally.
 */
#ifndef KS_FILEUTL_H
#define KS_FILEUTL_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* stat(2); 0, or -1 with errno. */
int fileutl_stat(const char* path, struct stat* st);
/* Copies a file, replacing the target (which gets the source's permission
 * bits, at most 0777, never set-id).  The option bits are accepted for the
 * callers that pass them and do not change the copy.  0, or -4 after
 * printing the failure. */
int fileutl_cp(const char* from, const char* to, unsigned options);
int fileutl_rename(const char* from, const char* to); /* 0 or -1 with errno */
int fileutl_rm(const char* path);                     /* 0 or -1 with errno */
/* The CRC-32 (IEEE 802.3, as zip and PNG use it) of the file's bytes,
 * read in blocks.  0, or -1 with errno. */
int fileutl_crc(const char* path, uint32_t* crc);
/* The same CRC-32 of len bytes in memory. */
uint32_t fileutl_crc_buffer(const void* buf, size_t len);
/* The CRC-32 of the bytes summed so far (crc, 0 for none) followed by
 * len more: fileutl_crc_buffer(ab) is fileutl_crc_more(fileutl_crc_buffer(a), b). */
uint32_t fileutl_crc_more(uint32_t crc, const void* buf, size_t len);
/* Splits path into its directory and last component (either output may be
 * null).  "a/b/c" gives "a/b" and "c"; "c" gives "." and "c"; "/c" gives "/"
 * and "c".  0, or nonzero when an output was cut. */
int fileutl_strip_leaf(const char* path, char* dir, size_t dir_size, char* leaf, size_t leaf_size);
/* Nonzero when host names this machine ("localhost", the host name, or the
 * host name's first label). */
int fileutl_is_localhost(const char* host);
/* Creates a temporary file (mode 0600) open for binary update.  With a
 * name buffer the file's path is stored there and the file stays until
 * removed (or the process exits); without one the file is anonymous.
 * `ext` is an optional suffix such as ".txt".  Null with errno on failure. */
FILE* fileutl_tmpfile_ext_binary(char* name, size_t name_size, const char* ext);
/* Nonzero when path names an existing file of any kind (follow nonzero:
 * through a final symbolic link). */
int fileutl_exists(const char* path, int follow);
/* Creates an empty temporary file (mode 0600) in the private directory,
 * closes it and stores its path in name.  0, or -1 with errno. */
int fileutl_tmpfile_ext(char* name, size_t name_size, const char* ext);
/* The per-process private directory (created on first use), or null. */
const char* fileutl_private_tmpdir(void);

/* Backward line reader: hands out the lines of an open file from the last
 * to the first.  Start flushes the stream and reads through its
 * descriptor (the stream's position is not used); the flags are accepted
 * for callers that pass them.  Null with errno on failure. */
typedef struct fileutl_bw fileutl_bw_t;
fileutl_bw_t* fileutl_bw_start(FILE* f, int flags);
/* The previous line with its newline, NUL-terminated in buf.  A line longer
 * than size - 1 bytes comes in pieces, its end first.  1 with a line, 0 at
 * the start of the file, -1 with errno on a read error. */
int fileutl_bw_fgets(char* buf, size_t size, fileutl_bw_t* bw);
void fileutl_bw_stop(fileutl_bw_t* bw); /* null accepted */

/* The host that serves path: on this system only local storage is
 * served, so 0 with this host's name when path exists here, nonzero (and
 * an empty host) when it does not. */
int server_validate_hostname(const char* path, char* host, size_t host_size);

/* fsync(2) of a descriptor; 0 or -1 with errno. */
int sysutl_fsync(int fd);
/* Login name of the process's effective user (from the user database,
 * never from the environment); "uid<N>" when the user has no entry. */
const char* sysutl_myloginname(void);

/* Current time of day, seconds and microseconds. */
void date_get_timeval(struct timeval* tv);

/* The current directory into buf; 0, or -1 with errno. */
int fileutl_getcwd(char* buf, size_t size);
/* The true pathname of an existing path (absolute, links resolved) into
 * buf; 0, or -1 with errno (ERANGE when it does not fit). */
int fileutl_get_true_pname(const char* path, char* buf, size_t size);
/* A pathname with its mapped drive prefix expanded; no drive maps exist
 * here, so the text is copied.  0, or -1 (ERANGE) when it does not fit. */
int fileutl_expand_mapped_pn(const char* path, char* buf, size_t size);
/* Removes "." components and folds ".." with the component before it, in
 * place; a ".." at the root or at the start of a relative path stays. */
void fileutl_remove_embedded_dots(char* path);
/* The absolute object pathname of path: its absolute form (fileutl_abspn). */
int fileutl_absobjpn(const char* path, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* KS_FILEUTL_H */
