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

#include <mutex>
#include <string>
#include <vector>

/* The paths of the loaded libraries whose file name is file (none when it
 * is not loaded), asked of the loader's list without the file system: no
 * search of the library path as a dlopen with RTLD_NOLOAD makes. */
std::vector<std::string> os_dl_loaded(const char* file);

/* A library of the product's own loaded on first use from the folder of
 * one of its files: opened once (os_dl_open_beside) however many threads
 * ask, and kept for the life of the process, so the entry points bound
 * from it stay valid.  A static object per library, e.g.
 * os_dl_late lib{"libcmdsum.so", "libcmd"}. */
struct os_dl_late {
  /* on_load, when given, runs once inside the load with the new handle:
   * whatever must be done before any caller uses the library. */
  os_dl_late(const char* file, const char* owner, void (*on_load)(void* handle) = nullptr)
      : file(file), owner(owner), on_load(on_load) {}
  os_dl_late(const os_dl_late&) = delete;
  os_dl_late& operator=(const os_dl_late&) = delete;

  const char* const file;  /* the library's file name */
  const char* const owner; /* the library loading it: named when its folder is not known */
  void (*const on_load)(void* handle);
  std::once_flag once;
  void* handle = nullptr;
  std::string error; /* why the load failed; empty when it did not */
};
/* lib's handle, loaded on the first call from the folder of the loaded
 * file holding anchor; null when the load failed, lib.error saying why
 * ("the folder of <owner> is not known" when the loader cannot say). */
void* os_dl_late_open(os_dl_late& lib, const void* anchor);
/* The entry point name: the process's own definition first (a program
 * linking the library, or a test's recording stand-in, takes its place),
 * else handle's; null when neither has it. */
void* os_dl_late_sym(void* handle, const char* name);
#endif

#endif /* OS_DL_H */
