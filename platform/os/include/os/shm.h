/*
 * os/shm.h - named shared memory (shm_open + mmap), mode 0600.
 *
 * Names are "/" followed by 1 to 250 characters without another "/".
 */
#ifndef OS_SHM_H
#define OS_SHM_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct os_shm {
  void* addr;  /* mapping, read-write, shared */
  size_t size; /* bytes mapped */
} os_shm_t;

/* Creates a segment of size bytes, zero-filled (refused when it exists and
 * excl is set; otherwise an existing one is opened and sized).  0 or -1
 * with errno. */
int os_shm_create(const char* name, size_t size, int excl, os_shm_t* out);
/* Maps an existing segment at its current size.  0 or -1 with errno. */
int os_shm_open(const char* name, os_shm_t* out);
/* Unmaps (the segment stays until unlinked). */
void os_shm_close(os_shm_t* shm);
int os_shm_unlink(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* OS_SHM_H */
