// Harness for the registry file reader and the settings read through it:
// any file content gives keys and values or an empty store, and the
// program's settings load from it (their defaults where it is damaged).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "fuzz_dir.h"

#include "winreg/winreg.h"
#include "xmlc/message.h"
#include "xmlc/settings.h"

namespace {
struct Quiet : CMessageSink {
  int show_box(const std::string&, const std::string&, unsigned) override { return 0; }
  void debug_output(const std::string&) override {}
} quiet;
std::string g_dir;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static fuzzdir::private_dir made("winreg_fuzz.");
  g_dir = made.dir();
  setenv("XDG_CONFIG_HOME", g_dir.c_str(), 1);
  mkdir((g_dir + "/tolvane").c_str(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CMessage::state().sink = &quiet;
  const std::string file = winreg_user_file();
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "a\\b", 0, KEY_READ, &k) == ERROR_SUCCESS) {
    uint8_t buf[260];
    DWORD n = sizeof buf, type = 0;
    RegQueryValueExA(k, "v", nullptr, &type, buf, &n);
    RegQueryValueExA(k, nullptr, nullptr, &type, nullptr, &n);
    RegCloseKey(k);
  }
  CSettings settings;
  settings.load_all(xmlc_program_key());
  unlink(file.c_str());
  unlink((file + ".damaged").c_str());
  return 0;
}
