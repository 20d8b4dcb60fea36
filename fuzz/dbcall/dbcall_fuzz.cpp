// Fuzz harness of the tvdb call driver: any script, run after a fresh
// database was created and opened with an update transaction, must end
// with a status, never a crash or a hang.  A dump goes to the harness's
// own directory whatever directory the script names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dbk/dbk_config.h"
#include "tvdb/call.h"
#include "ks/imsg.h"

namespace fs = std::filesystem;

namespace {
// The harness's home, removed when the process exits.
char made[32];

fs::path home() {
  static fs::path h = [] {
    strcpy(made, "/tmp/dbcall-fuzz-XXXXXX");
    fs::path p = mkdtemp(made);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(made, ec);
    });
    fs::create_directories(p / "lib");
    fs::create_directories(p / "etc");
    fs::create_directories(p / "dump");
    for (const char* t : {"vob_db_80.dbd", "vob_db_54.dbd", "vob_db_53.dbd"})
      fs::copy_file(fs::path(TOLVANE_SCHEMA_DIR) / t, p / "lib" / t);
    setenv("TOLVANE_HOME", p.c_str(), 1);
    imsg_set_sink([](int, const char*, void*) {}, nullptr);
    return p;
  }();
  return h;
}

// The script with the word after every dump_open replaced by the
// harness's dump directory, so that no input writes outside it.  Each line
// is rebuilt from its words (up to a NUL, as the driver reads it), so that
// the driver splits it as this does.
std::string confined(const std::string& script, const std::string& dump) {
  std::istringstream in(script);
  std::string out, line;
  while (std::getline(in, line)) {
    std::istringstream words(line.substr(0, line.find('\0')));
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    for (size_t i = 0; i + 1 < w.size(); i++)
      if (w[i] == "dump_open") w[i + 1] = dump;
    for (const std::string& x : w) out += x + " ";
    out += "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  fs::path dir = home() / "db";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::remove_all(home() / "dump");
  fs::create_directories(home() / "dump");
  // The engine's current schema: 80, or 53 in the schema-53 build (dbcall53).
  std::string script =
      "create " + std::to_string(DBK_SCHEMA_VERSION) + "\nopen_no_trans\nstart 2 1\n";
  script += confined(std::string((const char*)data, size), (home() / "dump").string());
  FILE* in = fmemopen(script.data(), script.size(), "r");
  FILE* out = fopen("/dev/null", "w");
  if (in && out) db_call_driver(dir.c_str(), in, out);
  if (in) fclose(in);
  if (out) fclose(out);
  return 0;
}
