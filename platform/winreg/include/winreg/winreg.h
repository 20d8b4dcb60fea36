/*
 * winreg/winreg.h - the registry stand-in: keys and values kept in a file.
 *
 * The calls keep the registry's names and results so that the programs that
 * read settings through registry keys link and behave as they would against
 * the system registry.  Two files hold the keys:
 *   HKEY_CURRENT_USER   $XDG_CONFIG_HOME/tolvane/user-registry (or
 *                       ~/.config/tolvane/...), mode 0600;
 *   HKEY_LOCAL_MACHINE  <product home>/etc/registry, mode 0644, written only
 *                       by root or the owner of <home>/etc, and read only
 *                       when one of them owns it and nobody else may write
 *                       it (it names the libraries in-process classes load
 *                       from); otherwise it reads as empty;
 *   HKEY_CLASSES_ROOT   HKEY_LOCAL_MACHINE\Software\Classes.
 * Key names compare without regard to ASCII case, as registry keys do;
 * value names likewise.
 *
 * The file is read at every call and rewritten whole at every change
 * (os/replace.h: a synced temporary beside it, a rename, a synced folder)
 * under the write lock of a companion ".lock" file, so several processes
 * may share it and a kill never tears it.  A change whose lock cannot be
 * taken is refused (ERROR_ACCESS_DENIED) and writes nothing.
 * A damaged file reads as empty; the first change then moves it aside to
 * "<file>.damaged" rather than overwrite what a person might recover.
 *
 * File layout (text, one record per line):
 *   "TOLVANE-REGISTRY 1"                    first line
 *   "K <path>"                              a key; path parts joined by '\'
 *   "V <name> <type> <hex data>"            a value of the key above it
 * <path> and <name> escape bytes below 0x21, above 0x7e and '%' as %XX;
 * an empty name (the key's default value) is written as "%".
 */
#ifndef WINREG_WINREG_H
#define WINREG_WINREG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct winreg__key* HKEY;
typedef int32_t LONG;
typedef uint32_t DWORD;

#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(uintptr_t)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(uintptr_t)0x80000002u)

enum {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_MORE_DATA = 234,
  ERROR_NO_MORE_ITEMS = 259
};

/* Value types. */
enum { REG_NONE = 0, REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

/* Options and dispositions of RegCreateKeyExA. */
enum { REG_OPTION_NON_VOLATILE = 0 };
enum { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };
#define KEY_ALL_ACCESS 0xF003Fu
#define KEY_READ 0x20019u

/* Opens sub_key (parts separated by '\') below root, creating every missing
 * part; the disposition says which happened when it is not null. */
LONG RegCreateKeyExA(HKEY root, const char* sub_key, DWORD reserved, char* cls, DWORD options,
                     DWORD access, void* security, HKEY* result, DWORD* disposition);
/* Opens an existing key; ERROR_FILE_NOT_FOUND when it is absent. */
LONG RegOpenKeyExA(HKEY root, const char* sub_key, DWORD options, DWORD access, HKEY* result);
LONG RegCloseKey(HKEY key);
/* Stores size bytes of data under name (null or "" is the default value). */
LONG RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const uint8_t* data,
                    DWORD size);
/* Reads a value: *type and the bytes into data (room for *size bytes); *size
 * becomes the value's size.  ERROR_MORE_DATA when it does not fit (nothing
 * copied), ERROR_FILE_NOT_FOUND when the key or value is absent.  data may
 * be null to ask the size only. */
LONG RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, uint8_t* data,
                      DWORD* size);
/* The name of sub-key number index (from 0, in the order of the names
 * without case) into name (room for *name_size bytes); *name_size becomes
 * its length.  ERROR_MORE_DATA when it does not fit (*name_size is then the
 * room needed), ERROR_NO_MORE_ITEMS past the last.  No key has a class. */
LONG RegEnumKeyExA(HKEY key, DWORD index, char* name, DWORD* name_size, DWORD* reserved, char* cls,
                   DWORD* cls_size, void* last_write);
/* Removes one value or one key with everything below it. */
LONG RegDeleteValueA(HKEY key, const char* name);
LONG RegDeleteKeyA(HKEY root, const char* sub_key);

/* One value of a winreg_set_values change. */
typedef struct WINREG_VALUE {
  const char* name; /* null or "" is the default value */
  DWORD type;
  const uint8_t* data;
  DWORD size;
} WINREG_VALUE;
/* Creates sub_key (null for the key itself) below key and stores every
 * value in one change of the file: a failure writes none of them. */
LONG winreg_set_values(HKEY key, const char* sub_key, DWORD count, const WINREG_VALUE* values);

/* The paths of the current user's and of the machine's registry file. */
const char* winreg_user_file(void);
const char* winreg_machine_file(void);

#ifdef __cplusplus
}
#endif

#endif /* WINREG_WINREG_H */
