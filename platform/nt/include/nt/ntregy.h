/*
 * nt/ntregy.h - driver parameters of the versioning file system, the
 * persistent repository tags and registry values by key path.
 *
 * This platform has no versioning file-system driver; its parameters read
 * as 0 (parameter 23, the case settings: 0 means case-sensitive).
 */
#ifndef NT_NTREGY_H
#define NT_NTREGY_H

#include <stddef.h>

#include "winreg/winreg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { NTREGY_KFS_PARAM_CASE = 23 };

/* 0 and the value stored (size bytes, at most 8), or nonzero for an
 * unknown parameter or a bad size. */
int ntregy_get_kfs_param(int param, void* value, size_t size, int flags);

/* Persistent repository tags, mounted again at log-on: one tag per line
 * in the user's file $HOME/.tolvane_persistent_vobs (rewritten beside
 * itself and renamed).  Adding a tag listed already changes nothing; a
 * null tag removes every tag.  0, or 1001 when the file cannot be read or
 * written (or HOME is unset). */
int ntregy_add_persistent_vob(const char* tag);
int ntregy_remove_persistent_vob(const char* tag);
/* The listed tags, one per line, into a new malloc text (null when none). */
int ntregy_list_persistent_vobs(char** text);

/* ---- registry values by key path (ntregy_values.cpp) ----
 * Every call answers the registry's result: ERROR_SUCCESS (0),
 * ERROR_FILE_NOT_FOUND (2) for a key or value that is not there, or
 * another ERROR_ code.  A key handle given back is closed with
 * ntregy_close_key. */

/* The product's common key below a root: "SOFTWARE\Quintor Software\Tolvane". */
const char* ntregy_get_common_key(void);
/* Opens an existing key. */
int ntregy_get_handle(HKEY root, const char* key_path, DWORD access, HKEY* key);
int ntregy_close_key(HKEY key);
/* Reads a string value into buffer (size bytes, terminated); a value that
 * does not fit, or is no string, is not read.  *key (when key is not null)
 * receives the opened key, for the caller to close. */
int ntregy_get_value(HKEY root, const char* key_path, const char* value_name, char* buffer,
                     size_t size, HKEY* key);
/* Creates the key path when needed and stores length bytes of data as a
 * string value (with its terminator); *key as above. */
int ntregy_create_value(HKEY root, const char* key_path, const char* value_name, const char* data,
                        size_t length, DWORD type, HKEY* key);
/* One string value of ntregy_create_values. */
typedef struct NTREGY_VALUE {
  const char* name;
  const char* data;
  size_t length;
} NTREGY_VALUE;
/* As ntregy_create_value for up to 16 values, stored in one change: a
 * failure stores none of them. */
int ntregy_create_values(HKEY root, const char* key_path, size_t count, const NTREGY_VALUE* values,
                         HKEY* key);
/* The name of sub-key number index of an open key (*length: room in, length
 * out); ERROR_NO_MORE_ITEMS past the last. */
int ntregy_enum_subkeys(HKEY key, DWORD index, char* name, DWORD* length);
/* Deletes a sub-key with everything below it: 0, 2 when absent. */
int ntregy_del_key(HKEY key, const char* sub_key);

#ifdef __cplusplus
}
#endif

#endif /* NT_NTREGY_H */
