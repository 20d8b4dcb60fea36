/*
 * mmake/bldr_host.h - the build-host file: which hosts a parallel build's
 * executors may run on.  Plain text, one entry a line:
 *
 *   # text              a comment ("#include" followed by a blank is not)
 *   #include <path>     another build-host file read at this place; the
 *                       path may hold make-variable references
 *   -idle N[%]          the idle share (0 to 100) the following hosts need
 *   -random             this file's entries in a random order
 *   host [ignored...]   a host; one listed twice runs two executors
 *
 * Lines are split like command lines (blanks, quotes, backslashes) and must
 * be shorter than 1023 characters with their newline.
 */
#ifndef MMAKE_BLDR_HOST_H
#define MMAKE_BLDR_HOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { BLDR_HOST_NAME_MAX = 256, BLDR_HOST_INCLUDE_DEPTH = 16 };

typedef struct bldr_host_file_ops {
  /* Expands the make-variable references of an include path into *out
   * (stg_malloc'ed); 0 or nonzero.  Null: the path is taken as written. */
  int (*expand)(void* ctx, const char* text, char** out);
  /* The canonical name of a host into out; 0, or nonzero for a name that
   * does not resolve.  Null: name resolution. */
  int (*canonical)(void* ctx, const char* name, char* out, size_t size);
  /* Receives each host, in the order the executors should use them. */
  void (*add)(void* ctx, const char* host, int idle);
  void* ctx;
} bldr_host_file_ops_t;

/* Reads the file and its includes.  *idle is the required idle share the
 * file starts from (50 for the options record's file) and comes back as
 * the file's last -idle value.  0, or 1001 after a message; hosts handed
 * to `add` before a failure stay handed. */
int bldr_host_file_read(const char* pname, int* idle, const bldr_host_file_ops_t* ops);
/* The largest -idle value read so far (-1 before any). */
int bldr_host_file_max_idle(void);
void bldr_host_file_reset_max_idle(void);

#ifdef __cplusplus
}
#endif

#endif /* MMAKE_BLDR_HOST_H */
