// ntregy_values.cpp - registry values by key path, over the registry
// stand-in (winreg): the calls the settings and credential code makes.
#include <cstring>
#include <string>

#include "nt/ntregy.h"

namespace {

// The product's keys below a root.
const char kCommonKey[] = "SOFTWARE\\Quintor Software\\Tolvane";

}  // namespace

extern "C" {

const char* ntregy_get_common_key(void) {
  return kCommonKey;
}

int ntregy_get_handle(HKEY root, const char* key_path, DWORD access, HKEY* key) {
  if (!key) return ERROR_INVALID_PARAMETER;
  *key = nullptr;
  return RegOpenKeyExA(root, key_path, 0, access, key);
}

int ntregy_close_key(HKEY key) {
  return key ? RegCloseKey(key) : ERROR_SUCCESS;
}

int ntregy_get_value(HKEY root, const char* key_path, const char* value_name, char* buffer,
                     size_t size, HKEY* key) {
  HKEY k = nullptr;
  if (key) *key = nullptr;
  if (!buffer || size == 0) return ERROR_INVALID_PARAMETER;
  int rc = RegOpenKeyExA(root, key_path, 0, KEY_READ, &k);
  if (rc != ERROR_SUCCESS) return rc;
  if (key) *key = k;
  DWORD type = REG_NONE;
  DWORD got = static_cast<DWORD>(size - 1);
  rc = RegQueryValueExA(k, value_name, nullptr, &type, reinterpret_cast<uint8_t*>(buffer), &got);
  if (!key) RegCloseKey(k);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ) return ERROR_FILE_NOT_FOUND;
  // Stored with or without its terminator: the text is the bytes up to it.
  buffer[got] = '\0';
  return ERROR_SUCCESS;
}

int ntregy_create_value(HKEY root, const char* key_path, const char* value_name, const char* data,
                        size_t length, DWORD type, HKEY* key) {
  NTREGY_VALUE v = {value_name, data, length};
  (void)type;
  return ntregy_create_values(root, key_path, 1, &v, key);
}

int ntregy_create_values(HKEY root, const char* key_path, size_t count, const NTREGY_VALUE* values,
                         HKEY* key) {
  if (key) *key = nullptr;
  if (count && !values) return ERROR_INVALID_PARAMETER;
  WINREG_VALUE one[16];
  if (count > sizeof one / sizeof one[0]) return ERROR_INVALID_PARAMETER;
  std::string owned[16];
  for (size_t i = 0; i < count; ++i) {
    // A REG_SZ value is stored with its terminator.
    owned[i].assign(values[i].data ? values[i].data : "", values[i].data ? values[i].length : 0);
    one[i].name = values[i].name;
    one[i].type = REG_SZ;
    one[i].data = reinterpret_cast<const uint8_t*>(owned[i].c_str());
    one[i].size = static_cast<DWORD>(owned[i].size() + 1);
  }
  int rc = winreg_set_values(root, key_path, static_cast<DWORD>(count), one);
  if (rc == ERROR_SUCCESS && key) rc = RegOpenKeyExA(root, key_path, 0, KEY_ALL_ACCESS, key);
  return rc;
}

int ntregy_enum_subkeys(HKEY key, DWORD index, char* name, DWORD* length) {
  return RegEnumKeyExA(key, index, name, length, nullptr, nullptr, nullptr, nullptr);
}

int ntregy_del_key(HKEY key, const char* sub_key) {
  if (!sub_key || !*sub_key) return ERROR_INVALID_PARAMETER;
  return RegDeleteKeyA(key, sub_key);
}

}  // extern "C"
