/*
 * os/proc.h - random bytes and programs run with argument vectors.
 *
 * Programs are started with posix_spawn from an explicit path and an
 * argument vector: no shell ever parses the arguments.
 */
#ifndef OS_PROC_H
#define OS_PROC_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* n bytes from the kernel's random source; 0 or -1 with errno.  Small draws
 * come from bytes read ahead for the process, never shared with a forked
 * child and never handed out twice. */
int os_random_bytes(void* buf, size_t n);

/* Starts path with argv (argv[0] first, null-terminated) and the current
 * environment; 0 with *pid, or -1 with errno. */
int os_spawn(const char* path, char* const argv[], pid_t* pid);
/* Waits for pid; 0 with *status the exit status (128 + signal number when
 * killed), or -1 with errno. */
int os_wait(pid_t pid, int* status);
/* os_spawn then os_wait. */
int os_run(const char* path, char* const argv[], int* status);

#ifdef __cplusplus
}
#endif

#endif /* OS_PROC_H */
