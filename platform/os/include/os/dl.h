/*
 * os/dl.h - shared libraries loaded at run time.
 *
 * Libraries are loaded only by absolute path, with every symbol bound at
 * load (RTLD_NOW) and kept out of the global namespace (RTLD_LOCAL): the
 * loader's own search (working directory, LD_LIBRARY_PATH, run paths) never
 * picks the file, so nothing outside the caller's folder can stand in for it.
 */
#ifndef OS_DL_H
#define OS_DL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Loads the library at path.  The handle, or null with the loader's text
 * in err (size bytes, NUL-terminated when size > 0); a path that is not
 * absolute is refused without touching the file system. */
void *os_dl_open(const char *path, char *err, size_t size);
/* The address of an exported symbol, or null when it is missing. */
void *os_dl_sym(void *handle, const char *name);
/* Releases a handle from os_dl_open; 0, or -1 when the loader refused. */
int os_dl_close(void *handle);

#ifdef __cplusplus
}
#endif

#endif /* OS_DL_H */
