// Harness for the machine's registry file, the one class lookups read: the
// input is the whole file under the product home; the keys below
// HKEY_CLASSES_ROOT and HKEY_LOCAL_MACHINE are enumerated and read, and one
// value written (which moves a damaged file aside and rewrites a sound one).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_dir.h"

#include "com/tvcom.h"
#include "winreg/winreg.h"

namespace {

std::string fuzz_dir() {
  static std::string dir = [] {
    static fuzzdir::private_dir made("winreg_fuzz-");
    std::string s = made.dir();
    setenv("TOLVANE_HOME", s.c_str(), 1);
    mkdir((s + "/etc").c_str(), 0755);
    mkdir((s + "/lib").c_str(), 0755);
    CoInitialize(nullptr);
    return s;
  }();
  return dir;
}

void walk(HKEY key, int depth) {
  char name[64];
  for (DWORD i = 0; i < 8; ++i) {
    DWORD n = sizeof name;
    if (RegEnumKeyExA(key, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (key == HKEY_CLASSES_ROOT) {
      // A program id's class, as a class lookup reads it.
      BSTR progid = tvcom_bstr_from_ansi(name);
      CLSID clsid;
      if (CLSIDFromProgID(progid, &clsid) == S_OK) {
        IUnknown* object = nullptr;
        // The home's lib/ is empty: no library of the input is ever loaded.
        if (CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                             reinterpret_cast<void**>(&object)) == S_OK)
          object->Release();
      }
      SysFreeString(progid);
    }
    HKEY sub = nullptr;
    if (RegOpenKeyExA(key, name, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    uint8_t buf[16];
    DWORD size = sizeof buf, type = 0;
    (void)RegQueryValueExA(sub, nullptr, nullptr, &type, buf, &size);
    if (depth < 3) walk(sub, depth + 1);
    RegCloseKey(sub);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = fuzz_dir() + "/etc/registry";
  std::remove((file + ".damaged").c_str());
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  chmod(file.c_str(), 0644);
  walk(HKEY_CLASSES_ROOT, 0);
  walk(HKEY_LOCAL_MACHINE, 0);
  HKEY k = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Fuzz\\Key", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                      nullptr) == ERROR_SUCCESS) {
    const uint8_t v[] = "x";
    RegSetValueExA(k, "V", 0, REG_SZ, v, sizeof v);
    RegCloseKey(k);
  }
  walk(HKEY_CLASSES_ROOT, 0);
  std::remove(file.c_str());
  return 0;
}
