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
void* os_dl_open(const char* path, char* err, size_t size);
/* os_dl_open for code found in a product's own folders, once the file is
 * known to be safe to run.  path must lie in a folder at or under root, and
 * root, every folder from it down to the library and the library itself
 * must belong to root (uid 0) or to root's owner and be writable by neither
 * group nor others, so no other user can have put or changed code there.
 * Symbolic links are resolved first: a link is followed only to a regular
 * file in the library's own folder.  Refused: null, with the reason, naming
 * the file or folder at fault, in err. */
void* os_dl_open_trusted(const char* root, const char* path, char* err, size_t size);
/* The address of an exported symbol, or null when it is missing. */
void* os_dl_sym(void* handle, const char* name);
/* Releases a handle from os_dl_open; 0, or -1 when the loader refused. */
int os_dl_close(void* handle);
/* The folder, absolute and with its links resolved, of the loaded file
 * (the program or a library) whose code or data holds addr: where a library
 * finds the libraries it loads on first use.  0, or -1 with buf emptied
 * when the loader cannot say or the name does not fit in size bytes. */
int os_dl_folder_of(const void* addr, char* buf, size_t size);
/* Loads file from the folder of the loaded file holding addr (see
 * os_dl_folder_of; named as the loader named it when that file is no link,
 * so the new library's "$ORIGIN" is the string its neighbour's was), its
 * symbols bound lazily as the loader binds a program's own libraries at
 * start: for libraries a product loads on first use, where binding a whole
 * tree at once would cost more than the calls it makes.  The handle, or null with the loader's text
 * (or the path) in err; err is left empty when the folder itself is not known. */
void* os_dl_open_beside(const void* addr, const char* file, char* err, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* OS_DL_H */
