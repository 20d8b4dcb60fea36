// Fuzz harness of the tvdb call driver: any script, run after a fresh
// database was created and opened with an update transaction, must end
// with a status, never a crash or a hang.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tvdb/call.h"
#include "ks/imsg.h"

namespace fs = std::filesystem;

namespace {
fs::path home() {
  static fs::path h = [] {
    char tmpl[] = "/tmp/dbcall-fuzz-XXXXXX";
    fs::path p = mkdtemp(tmpl);
    fs::create_directories(p / "lib");
    fs::create_directories(p / "etc");
    for (const char* t : {"vob_db_80.dbd", "vob_db_54.dbd"})
      fs::copy_file(fs::path(TOLVANE_SCHEMA_DIR) / t, p / "lib" / t);
    setenv("TOLVANE_HOME", p.c_str(), 1);
    imsg_set_sink([](int, const char*, void*) {}, nullptr);
    return p;
  }();
  return h;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  fs::path dir = home() / "db";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string script = "create 80\nopen_no_trans\nstart 2 1\n";
  script.append((const char*)data, size);
  FILE* in = fmemopen(script.data(), script.size(), "r");
  FILE* out = fopen("/dev/null", "w");
  if (in && out) db_call_driver(dir.c_str(), in, out);
  if (in) fclose(in);
  if (out) fclose(out);
  return 0;
}
